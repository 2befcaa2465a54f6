#pragma once
// The main window's status bar: follows a tree's focused value and shows its path. When
// panel 0 holds a control, the path becomes that control's "text" property (and, for a
// value of a decoded archive, the raw path it was decoded from its "detail" property);
// otherwise it is the bar's own simple text.
//
// TStatusLabel is the control meant for panel 0: a label that shows a long path with
// an ellipsis in the middle (its tool tip shows more of it) and copies the whole path
// from its context menu. The path is plain text, never markup.

#include "platform/gui/PanelStatusBar.h"
#include "views/PListTree.h"

#include <QLabel>
#include <QTimer>
#include <QPointer>

class TStatusLabel : public QLabel {
    Q_OBJECT
    // Shadows QLabel's property: the whole text, shown elided when it does not fit.
    Q_PROPERTY(QString text READ GetFullText WRITE SetFullText)
    // A line more for the tool tip (where a decoded value came from).
    Q_PROPERTY(QString detail READ GetDetail WRITE SetDetail)
public:
    explicit TStatusLabel(QWidget* AParent = nullptr);

    QString GetFullText() const { return FFullText; }
    void SetFullText(const QString& AText);
    QString GetDetail() const { return FDetail; }
    void SetDetail(const QString& ADetail);
    // Through this class, text() and setText() mean the whole text as well.
    QString text() const { return FFullText; }
    void setText(const QString& AText) { SetFullText(AText); }
    // Puts the whole text on the clipboard (unpaired surrogates as U+FFFD).
    void CopyText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    void UpdateShownText();

    QString FFullText;
    QString FDetail;
};

class TPListStatusBar : public TPanelStatusBar, public IPListTreeClient {
    Q_OBJECT
public:
    explicit TPListStatusBar(QWidget* AParent = nullptr);
    // Detaches from the tree first.
    ~TPListStatusBar() override;

    TPListTree* GetTree() const { return FFollower.GetTree(); }
    // Leaves the former tree (which tells the bar none) and registers with ATree (which
    // tells it the focused value, if any). A tree destroyed while followed is dropped and
    // the path emptied.
    void SetTree(TPListTree* ATree) { FFollower.SetTree(ATree); }

    void OnSelectPListObject(TwynPListObject* AObject) override;

    // Shows AText (a finished command's word, such as where an export wrote) in place of
    // the path for AMs milliseconds; a value focused meanwhile brings its path back sooner.
    void ShowMessage(const QString& AText, int AMs = MessageMs);
    static constexpr int MessageMs = 5000;

private:
    void ShowText(const QString& AText);

    TwynPListObject* FShownObject = nullptr; // whose path is shown; not owned
    QString FPath;
    QTimer FMessageTimer;
    TPListTreeFollower FFollower{this};
};
