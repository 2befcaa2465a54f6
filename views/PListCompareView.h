#pragma once
// Two documents side by side, each under its file's path: the open document (A, borrowed
// from the window's source) on the left, a second file (B, read by the view's own source)
// on the right, their rows
// aligned (TPListCompareRows). Removed, added and changed rows carry a background colour
// and a symbol in a narrow margin column; a gap row stands where a side has no entry.
//
// A bar above the two sides counts the differences and tells which one is focused; F7 and
// Shift+F7 go to the next and previous one, and "Only differences" folds every subtree
// that holds none. Both sides share the rows, the focused row, the folding and the scroll
// positions; each side tells its own listeners (a hex pane) its own node of the focused
// row, nullptr on a gap. The keyboard focus decides which side is the active one, whose
// node the view's own listeners (the status bar) are told.
//
// Either file read again after it changed on disk, or the left one shown another way (a
// keyed archive as its objects, which the right one follows), compares again, keeping the
// focused row by its path; a different document on the left, a second file that is gone,
// or Escape ends the comparison. A large comparison runs on a worker behind the progress window
// while both sources lend their documents, and can be stopped, which ends it too.

#include "platform/wynLang.h"
#include "views/PListCompareRows.h"
#include "views/PListSource.h"
#include "views/PListTree.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QHeaderView;
class THeaderPressWatch;
class QLabel;
class QStandardItemModel;
class QToolButton;
class TPListCompareView;
class TStatusLabel;

// One side of a comparison: paints that side's nodes of the shared rows.
class TPListCompareSide : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Columns: the margin with the symbol, then Type, Name and Value.
    static constexpr int kColumnCount = 4;
    static constexpr int kMarginColumn = 0;

    TPListCompareSide(TPListCompareView* AView, int ASide);
    ~TPListCompareSide() override;

    int GetSide() const { return FSide; }
    TPListCompareView* GetView() const { return FView; }
    QHeaderView* GetHeader() const { return FHeader; }

    // Listeners of this side's focused node (hex panes, the status bar), told as a tree's are.
    void AddClient(IPListTreeClient* AClient);
    void RemoveClient(IPListTreeClient* AClient);
    TwynPListObject* GetFocusedObject() const;
    // An empty Name or Value cell that shows an index or a count, as in the tree.
    bool IsAnnotated(quint32 ARow, int AColumn) const;
    // Ctrl+C: the focused cell's whole text on this side on the clipboard (nothing on a gap).
    void CopyCell() const;

    // The text a cell shows for a row (a long payload cut short); the margin's symbol.
    QString GetCellText(quint32 ARow, int AColumn) const;
    // What a screen reader hears of a cell's row: its state on this side ("Removed", ...,
    // "Not in this document" on a gap), empty for a row that is the same on both sides.
    QString GetRowState(quint32 ARow) const;

    int GetRowHeight() const { return FRowHeight; }
    int RowsPerPage() const;
    // The visible row at a point of the viewport, or -1.
    int RowAt(int AY) const;
    QRect CellRect(int AVisible, int AColumn) const;

    void NotifyClients();
    void RowsChanged();
    // Sizes the columns of a new comparison: Type to its expanded rows as the tree does,
    // Name to the rows at the top, Value taking what is left of the view.
    void FitColumns();
    // Fits a column to both sides' contents (a double click on the divider after it).
    void FitColumn(int AColumn);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    bool viewportEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    friend class TPListCompareView;
    void UpdateGeometries();
    void PostAccessibleFocus();
    QRect BranchRect(int AVisible, quint32 ARow) const;
    // What this side's texts need of a column: Type for every expanded row, another column
    // for the rows shown from AFirstVisible on.
    int TypeColumnContentWidth() const;
    int ColumnContentWidth(int AColumn, int AFirstVisible) const;

    TPListCompareView* FView;
    int FSide;
    QHeaderView* FHeader = nullptr;
    QStandardItemModel* FHeaderModel = nullptr;
    int FRowHeight = 18;
    TPListTreeClients FClients;
    THeaderPressWatch* FHeaderPress = nullptr; // owned by the header
    QPixmap FLentView; // the viewport as it was when a document was lent
};

class TPListCompareView : public QWidget, public ILangClient {
    Q_OBJECT
public:
    explicit TPListCompareView(QWidget* AOwner = nullptr);
    // Ends the comparison first.
    ~TPListCompareView() override;

    // Compares ASource's document with the file AFileNameB. False, with nothing compared,
    // when ASource holds no property list, when B cannot be read (the source's error box)
    // or is no property list (a box says so), or when the user stops the comparison.
    bool Start(TPListSource* ASource, const QString& AFileNameB);
    // Back to no comparison; emits Ended when one was running.
    void End();
    bool IsComparing() const { return FComparing; }

    TPListCompareSide* GetSide(int ASide) const { return FSides[ASide]; }
    TPListSource* GetSourceB() const { return FSourceB; }
    const TPListCompareRows& GetRows() const { return FRows; }
    TPListCompareRows& GetRows() { return FRows; }
    // Either document lent to another worker (a copy, an export): nothing is read then.
    bool IsDocumentLent() const;

    // The shown rows (collapsed subtrees left out), as in the tree.
    int GetRowCount() const { return int(FRows.GetShape().GetVisibleCount()); }
    quint32 RowAtVisible(int AVisible) const { return FRows.GetShape().RowAtVisible(quint32(AVisible)); }
    // The focused row among all rows (kNoRow for none), its place among the shown rows
    // (-1 for none) and the focused column (1 to 3).
    quint32 GetFocusedRow() const { return FFocusedRow; }
    int GetFocusedVisible() const;
    int GetFocusedColumn() const { return FFocusedColumn; }
    void SetFocusedCell(int AVisible, int AColumn);
    // Focuses a row: its folded ancestors unfold and it is scrolled into the middle.
    void ShowRow(quint32 ARow);
    void SetRowExpanded(int AVisible, bool AExpanded);
    // "*" and "-", Expand all and Collapse all: the focused row and every row below it
    // unfolded or folded, on both sides; the whole comparison when that row has no children.
    bool CanExpandOrCollapseAll() const;
    void ExpandAll();
    void CollapseAll();

    quint64 GetDifferenceCount() const { return FRows.GetDifferenceRows().size(); }
    // The focused difference's number from 1, or 0 when the focused row is none.
    size_t GetFocusedDifference() const;
    bool CanGoToNextDifference() const;
    bool CanGoToPreviousDifference() const;
    void GoToNextDifference();
    void GoToPreviousDifference();
    // Indexes of array elements and sizes of containers in their empty cells, as the tree's
    // option of the same name; on at first.
    bool GetIndexesAndCounts() const { return FIndexesAndCounts; }
    void SetIndexesAndCounts(bool AOn);
    void SetOnlyDifferences(bool AValue);

    // Listeners of the focused row on the active side (the status bar): its node there,
    // or the other side's on a gap; told again when the active side changes.
    void AddActiveClient(IPListTreeClient* AClient);
    void RemoveActiveClient(IPListTreeClient* AClient);

    void ReloadLang() override;

    // A comparison of fewer nodes than this (both documents together) runs on the spot.
    static inline quint64 SyncNodes = 200000;
    // How long the window waits for the worker before the progress window shows.
    static inline quint32 ProgressDelayMs = 2000;

Q_SIGNALS:
    void Started();
    void Ended();

private:
    friend class TPListCompareSide;
    // A source's document was replaced (AReload: the same file read again).
    class TSourceClient : public IPListClient {
    public:
        TSourceClient(TPListCompareView* AView) : FView(AView) {}
        void SetPList(TwynPList*) override { FView->DocumentChanged(false); }
        void ReloadPList(TwynPList*) override { FView->DocumentChanged(true); }

    private:
        TPListCompareView* FView;
    };

    // Reads the second file; false, with the reason told, when it holds no property list.
    bool LoadSecond(const QString& AFileName);
    void DocumentChanged(bool AReload);
    // Ends the comparison from the event loop, unless another one began meanwhile.
    void EndSoon();
    // Compares the two documents again; false when stopped or when a side holds none.
    bool Compare(bool AKeepFocus);
    void ClearRows();
    // Fits the columns to a new comparison once the view has its size.
    void FitColumnsWhenShown();
    void FocusRow(quint32 ARow, int AColumn);
    void SetSubtreeExpanded(bool AExpanded);
    void ScrollToFocus();
    // Scrolls the focused row into the middle of the view.
    void CentreFocus();
    void RowsChanged();
    void UpdateBar();
    void SetActiveSide(int ASide);
    TwynPListObject* GetActiveObject() const;
    void NotifyClients();
    void LoanChanged(bool ALent);
    // The focused row's place, level by level from the top: its text and its place among
    // its aligned siblings; and the row nearest such a place.
    struct TPathStep {
        QString Part;
        quint32 Index;
    };
    std::vector<TPathStep> FocusedPath() const;
    quint32 FindRowByPath(const std::vector<TPathStep>& APath) const;

    QWidget* FBar = nullptr;
    QLabel* FCountLabel = nullptr;
    QLabel* FPositionLabel = nullptr;
    QToolButton* FPreviousButton = nullptr;
    QToolButton* FNextButton = nullptr;
    QCheckBox* FOnlyDifferencesBox = nullptr;
    TPListCompareSide* FSides[2] = {nullptr, nullptr};
    TStatusLabel* FFileLabels[2] = {nullptr, nullptr}; // each side's file

    QPointer<TPListSource> FSourceA;
    QString FFileNameA; // the file compared on the left
    TPListSource* FSourceB = nullptr; // owned as a child QObject
    TSourceClient FClientA{this};
    TSourceClient FClientB{this};
    QMetaObject::Connection FLoanA;
    QMetaObject::Connection FLoanB;
    bool FComparing = false;
    bool FBusy = false; // starting, comparing or ending: source notices are ours
    quint64 FSession = 0; // counts the comparisons started

    TPListCompareRows FRows;
    quint32 FFocusedRow = TPListTreeRows::kNoRow;
    int FFocusedColumn = 1;
    bool FOnlyDifferences = false;
    bool FIndexesAndCounts = true;
    bool FFitPending = false;
    // The Type column was sized by hand (dragging its divider on either side): comparisons
    // started later keep its width until a double click on the divider fits it again.
    bool FTypeColumnByHand = false;
    int FActiveSide = 0;
    TPListTreeClients FActiveClients;
    TLangClientRegistration FLangRegistration;
};
