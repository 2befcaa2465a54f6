#pragma once
// The find bar under the property-list tree. Typing searches incrementally from the row
// that was focused when the search began; Enter (or FindNext) goes to the next match,
// Shift+Enter (FindPrevious) to the previous one, wrapping around at either end and
// saying so; Escape closes the bar and gives the focus back to the tree, which keeps the
// found row. Options: Match case (Alt+C), Regular expression (Alt+R, PCRE2) and Paths
// (Alt+P: match the row's path instead of its name and value).
//
// Every row is searched, collapsed ones and embedded documents included; a match is
// focused in the tree, which expands its ancestors and centres it. The matches are
// counted a slice at a time on the user-interface thread, so typing never waits for a
// large document: the first match shows as soon as it is found, the count ("3 of 17",
// "No matches") when every row has been tested. A pattern that does not compile shows
// PCRE2's message and offset in the bar; a regular expression too costly for a row (see
// TRegExpMatch) stops the search there and says so ("Pattern too costly at row N", N
// counting every row from 1), and nothing is found until the pattern changes.

#include "platform/wynLang.h"
#include "views/PListFind.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class TElidedLabel;
class TFindOptionsRow;
class QLineEdit;
class QTimer;
class QToolButton;
class TPListTree;

class TPListFindBar : public QWidget, public ILangClient {
    Q_OBJECT
public:
    explicit TPListFindBar(QWidget* AOwner = nullptr);
    ~TPListFindBar() override;

    TPListTree* GetTree() const { return FTree; }
    void SetTree(TPListTree* ATree);

    // Shows the bar with the focus in its field (its text selected); a search begins at
    // the focused row.
    void OpenBar();
    // Hides the bar and gives the focus back to the tree.
    void CloseBar();

    // The next or previous match from the focused row, wrapping around. False when there
    // is none (or nothing to search for).
    bool FindNext();
    bool FindPrevious();
    // There is a pattern that can match and a document to search.
    bool CanFind() const;

    void ReloadLang() override;

    // The parts, for tests.
    QLineEdit* GetField() const { return FField; }
    QCheckBox* GetMatchCaseBox() const { return FMatchCase; }
    QCheckBox* GetRegExpBox() const { return FRegExp; }
    QCheckBox* GetPathsBox() const { return FPaths; }
    TElidedLabel* GetStatusLabel() const { return FStatus; }
    // The count is still running.
    bool IsCounting() const;
    // Every match counted so far (all of them once the count is done).
    qint64 GetMatchCount() const;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void PatternChanged();
    void StartCount(bool AShowFirst);
    void CountSlice();
    bool Step(bool AForward);
    void ShowMatch(quint32 ARow, bool AJump);
    void UpdateStatus();
    void RowsReset();

    QPointer<TPListTree> FTree;
    QMetaObject::Connection FRowsReset;

    QLabel* FLabel = nullptr;
    QLineEdit* FField = nullptr;
    QToolButton* FPrevious = nullptr;
    QToolButton* FNext = nullptr;
    TFindOptionsRow* FOptions = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QCheckBox* FRegExp = nullptr;
    QCheckBox* FPaths = nullptr;
    TElidedLabel* FStatus = nullptr;
    QToolButton* FClose = nullptr;
    QTimer* FSliceTimer = nullptr;

    TPListFindPattern FPattern;
    TPListFindScan FScan;
    bool FPatternValid = true;
    // Where typing searches from: the row focused when the search began.
    quint32 FAnchor = 0;
    // Typing shows the first match of the count once; the first one of a search goes
    // into the tree's history, the next ones replace it.
    bool FShowFirst = false;
    bool FSearchJumped = false;
    bool FWrapped = false;
};
