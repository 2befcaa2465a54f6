#pragma once
// The property-list tree view: one row per node of the shown document, in four columns
// (Type, Name, Value, Comment), every row expanded after each rebuild. Each row takes its
// colours and comment from the first highlight rule whose test matches the node's path.
// Focus changes go to the tree's listeners (the hex pane and the status bar).
//
// With indexes and counts on (the default), an array element's empty Name cell shows its
// index ("[13]") and an array's or a dictionary's empty Value cell its size ("13 items",
// "3 keys"), in the palette's placeholder colour. They are what the cell shows, copies and
// reads out; paths, rules and find see the document's own texts.
//
// The view scrolls sideways only when asked to: the scroll bar, Shift with the wheel, or
// moving the focus into a column that is out of view; a new document starts at the left
// edge, with the Type column fitted to its rows unless the user has sized it by hand.
//
// It listens to a document source (IPListClient), a rule list (IPListRuleClient) and the
// language table (ILangClient); every document change and every rule change rebuilds it.
// The document belongs to the source; the tree only borrows it.

#include "platform/wynLang.h"
#include "plist/PListExport.h"
#include "views/PListRuleSource.h"
#include "views/PListSource.h"
#include "views/PListTreeRows.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>

#include <unordered_map>
#include <vector>

class QHeaderView;
class THeaderPressWatch;
class QStandardItemModel;
class TwynPListData;
class TwynPListObject;

// A listener of the tree's focused value; AObject is nullptr when no row is focused.
class IPListTreeClient {
public:
    virtual ~IPListTreeClient() = default;
    virtual void OnSelectPListObject(TwynPListObject* AObject) = 0;
};

// The listeners of a focused value, kept in the order they joined and told from the last
// one back to the first. One that joins is told the focused value at once (when there is
// one), one that leaves is told nullptr, and one that leaves while the others are being
// told is told no more. The list does not own them.
class TPListTreeClients {
public:
    void Add(IPListTreeClient* AClient, TwynPListObject* AFocused);
    void Remove(IPListTreeClient* AClient);
    void Notify(TwynPListObject* AObject) const;
    void Clear() { FClients.clear(); }

private:
    std::vector<IPListTreeClient*> FClients;
};

class TPListTree;

// A payload's text as a cell shows it (at most kShownTextChars characters): a long
// payload's first bytes are rendered by a payload of the same type, which gives the start
// of the whole payload's text.
QString ShownPayloadText(const TwynPListData* AData);

// Whether an empty Name (column 1) or Value (column 2) cell of a node shows an index or a
// count instead (see above), and that text, for a node at AIndex among its owner's children.
bool HasNodeAnnotation(const TwynPListObject* ANode, int AColumn);
QString NodeAnnotation(const TwynPListObject* ANode, int AColumn, int AIndex);

// A listener's hold on the tree it follows: SetTree leaves the former tree (which tells the
// listener none) and registers with the new one (which tells it the focused value, if
// any). A tree destroyed while followed is dropped and the listener told none. The
// destructor leaves the tree.
class TPListTreeFollower {
public:
    explicit TPListTreeFollower(IPListTreeClient* AClient) : FClient(AClient) {}
    ~TPListTreeFollower() { SetTree(nullptr); }
    TPListTreeFollower(const TPListTreeFollower&) = delete;
    TPListTreeFollower& operator=(const TPListTreeFollower&) = delete;

    TPListTree* GetTree() const { return FTree; }
    void SetTree(TPListTree* ATree);

private:
    IPListTreeClient* FClient;
    TPListTree* FTree = nullptr;
    QMetaObject::Connection FTreeDestroyed;
};

class TPListTree : public QAbstractScrollArea, public IPListClient, public IPListRuleClient, public ILangClient {
    Q_OBJECT
public:
    explicit TPListTree(QWidget* AOwner = nullptr);
    // Leaves the language table, the source and the rule list; the listeners are not told.
    ~TPListTree() override;

    // Appends the listener; when a row is focused, tells it that row's value at once.
    void AddClient(IPListTreeClient* AClient);
    // Tells the listener none, then removes it; an unknown listener is only told none.
    void RemoveClient(IPListTreeClient* AClient);

    TPListSource* GetSource() const { return FSource; }
    void SetSource(TPListSource* ASource);
    TPListRuleSource* GetRuleSource() const { return FRuleSource; }
    void SetRuleSource(TPListRuleSource* ARuleSource);

    void SetPList(TwynPList* APList) override;
    // The file read again: rebuilds like SetPList, then focuses the row of the same path
    // as before (when several siblings share it, the one nearest the old place among
    // them; when it is gone, its nearest ancestor that is still there) and scrolls back to
    // where it was.
    void ReloadPList(TwynPList* APList) override;
    void OnRulesChange() override;
    // Sets the captions of the first four columns from the language table.
    void ReloadLang() override;

    // Rebuilds every row from the document: listeners are told none, the rows are
    // cleared and rebuilt, and every row is expanded. Nothing is focused afterwards.
    void Refresh();

    // The focused cell's whole text, as the cell shows it (an index or a count too), on the
    // clipboard (unpaired surrogates as U+FFFD); nothing when no row is focused.
    bool CanCopyCell() const;
    void CopyCell();
    // The focused value's path, as the status bar shows it, on the clipboard.
    bool CanCopyPath() const { return GetFocusedObject() != nullptr; }
    void CopyPath();
    // The focused row's value and everything under it on the clipboard, as a complete XML
    // property list or JSON document whose root is that value; nothing when no row is
    // focused. A large value is written on a worker behind the progress window
    // (WritePListValue); stopped there, the clipboard keeps what it had. A value the format
    // cannot hold, or memory running out, is reported in an error box.
    bool CanCopyValue() const { return GetFocusedObject() != nullptr; }
    void CopyValueAs(TPListFormat AFormat);

    // The source has lent the document to a worker (a copy, an export): meanwhile the tree
    // shows the rows as they were painted last and reads nothing from the document (cell
    // texts are empty, no rule matches).
    bool IsDocumentLent() const { return FSource && FSource->IsLent(); }

    // The header (four columns: widths are read and written by the window). A double click
    // on a divider fits the column before it to its contents (FitColumn).
    QHeaderView* GetHeader() const;
    // Sets a column as wide as its contents: for the Type column, the deepest shown row's
    // indentation and type name; for the others, the texts of the shown rows from the top
    // row in view on (at most 1,000 of them). Never narrower than the caption.
    void FitColumn(int AColumn);
    // The Type column was sized by hand (dragging its divider): documents opened later keep
    // its width. A double click on its divider fits it and clears this.
    bool IsTypeColumnByHand() const { return FTypeColumnByHand; }
    void SetTypeColumnByHand(bool AByHand) { FTypeColumnByHand = AByHand; }

    // Indexes of array elements and sizes of arrays and dictionaries in their empty cells.
    bool GetIndexesAndCounts() const { return FIndexesAndCounts; }
    void SetIndexesAndCounts(bool AOn);

    // Rows as shown: visible rows, top to bottom (collapsed subtrees are not counted).
    int GetRowCount() const;
    TwynPListObject* GetRowObject(int ARow) const;
    QString GetCellText(int ARow, int AColumn) const;
    // The rule that colours the row and fills its comment, or nullptr.
    TPListRule* GetRowRule(int ARow) const;
    // Focus: the focused row (-1 for none) and column.
    int GetFocusedRow() const;
    int GetFocusedColumn() const;
    // ARow -1 (or out of range) focuses nothing; the column is kept within 0..3.
    void SetFocusedCell(int ARow, int AColumn);
    TwynPListObject* GetFocusedObject() const;

    // Expansion of a shown row. Collapsing a row that holds the focus focuses the row.
    bool IsRowExpanded(int ARow) const;
    void SetRowExpanded(int ARow, bool AExpanded);
    // The focused row and every row below it expanded ("*") or collapsed ("-"); the whole
    // document when no row is focused or the focused row has no children (collapsing it
    // then focuses the root). Possible when the root has children.
    bool CanExpandOrCollapseAll() const;
    void ExpandAll();
    void CollapseAll();

    // The row shown at a point of the viewport, or -1.
    int RowAt(int AY) const;
    int GetRowHeight() const;

    // Every row of the document, collapsed ones included, in pre-order ("tree rows").
    const TPListTreeRows& GetRows() const { return FRows; }
    // The focused row among the tree rows, kNoRow for none.
    quint32 GetFocusedTreeRow() const { return FFocusedRow; }
    // The tree row of a node, kNoRow when it has none.
    quint32 TreeRowOf(const TwynPListObject* AObject) const;
    // Focuses a tree row: its collapsed ancestors are expanded and it is scrolled into the
    // middle of the view. AColumn -1 keeps the focused column.
    void ShowTreeRow(quint32 ARow, int AColumn = -1);
    // ShowTreeRow for a jump (a followed reference, a find): the row left goes into the
    // back history and the forward history is dropped.
    void JumpToTreeRow(quint32 ARow, int AColumn = -1);

    // Back and forward through the rows left by jumps, as in a web browser. A rebuild
    // forgets the history.
    bool CanGoBack() const { return !FBackRows.empty(); }
    void GoBack();
    bool CanGoForward() const { return !FForwardRows.empty(); }
    void GoForward();

    // The focused row is a UID of a keyed archive: GoToReference jumps to the object it
    // refers to, when that exists.
    bool CanGoToReference() const;
    void GoToReference();

    // The text a row's cell shows (a long payload cut short).
    QString GetRowDisplayText(quint32 ARow, int AColumn) const { return DisplayText(ARow, AColumn); }

Q_SIGNALS:
    // The rows were cleared (a rebuild follows): tree rows known so far mean nothing now.
    void RowsReset();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    bool viewportEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    void NotifyClients(TwynPListObject* AObject);
    void ClearRows();
    // Redraws the rows and tells assistive technology that they changed.
    void RowsChanged();
    // Tells assistive technology which cell has the focus.
    void PostAccessibleFocus();
    void UpdateGeometries();
    // AScrollSideways false: only the vertical position follows (a click, whose cell is
    // already in view).
    void FocusRow(quint32 ARow, int AColumn, bool AScrollSideways = true);
    // The row ExpandAll and CollapseAll act on, kNoRow for none.
    quint32 SubtreeRow() const;
    void SetSubtreeExpanded(bool AExpanded);
    // On a new document: the Type column fitted to its rows (at most 40 % of the
    // view), unless sized by hand; put off until the tree is shown.
    void FitTypeColumnToDocument();
    int TypeColumnContentWidth() const;
    // The row that best matches a path given level by level, with the node's place among
    // its siblings on each level (see ReloadPList), or kNoRow.
    quint32 FindRowByPath(const std::vector<QString>& AParts, const std::vector<int>& AIndexes) const;
    void ScrollToFocus(bool AScrollSideways);
    int RowsPerPage() const;
    bool GoToReferenceOf(quint32 ARow);
    void GoInHistory(std::vector<quint32>& AFrom, std::vector<quint32>& ATo);
    QString ReferenceToolTip(quint32 ARow) const;

    // Texts and rule of a row (a row in the count of all rows). RowText is the whole text
    // (copied, matched); DisplayText what a cell shows, measures and offers as a tool tip:
    // at most the first kShownTextChars characters, rendered from a long payload's start.
    QString RowText(quint32 ARow, int AColumn) const;
    QString DisplayText(quint32 ARow, int AColumn) const;
    // The index or count an empty Name or Value cell shows instead (see above), or empty.
    bool IsAnnotated(quint32 ARow, int AColumn) const;
    QString AnnotationText(quint32 ARow, int AColumn) const;
    // A node's place among its owner's children.
    int IndexInOwner(const TwynPListObject* ANode) const;
    TPListRule* RuleOf(quint32 ARow) const;
    // An error box, shown after the paint, about a rule too costly for a row's path (the
    // row counts as not matched by it).
    void ReportTooCostly(const TPListRule& ARule) const;
    QString PathOf(const TwynPListObject* AObject) const;

    // Geometry of the viewport.
    QRect CellRect(int AVisible, int AColumn) const;
    QRect BranchRect(int AVisible, quint32 ARow) const;
    int Indentation() const;
    int ColumnAt(int AX) const;

    QPointer<TPListSource> FSource;
    QPointer<TPListRuleSource> FRuleSource;
    QMetaObject::Connection FSourceDestroyed;
    QMetaObject::Connection FSourceLoan;
    QPixmap FLentView; // the viewport as it was when the document was lent
    QMetaObject::Connection FRuleSourceDestroyed;
    TwynPList* FPList = nullptr;
    TPListTreeClients FClients;

    QHeaderView* FHeader = nullptr;
    QStandardItemModel* FHeaderModel = nullptr;
    TPListTreeRows FRows;
    quint32 FFocusedRow = TPListTreeRows::kNoRow;
    int FFocusedColumn = 0;
    // The focused row's path, one entry per level from the root, taken when it was
    // focused: a reload must not depend on the old document's bytes, which a file rewritten
    // in place no longer holds.
    std::vector<QString> FFocusedPath;
    int FRowHeight = 18;
    std::vector<quint32> FBackRows;    // rows left by jumps, the latest last
    std::vector<quint32> FForwardRows; // rows gone back from, the latest last

    // Rules are matched when a row is first needed (painted, copied or asked for), which
    // shows the same as matching every row while building. The rule index (-1: none) of
    // rows matched lately, and their path texts: a node's path is its parent's path
    // followed by its own part, so the rows of a screen build on each other's paths.
    mutable std::unordered_map<quint32, qint32> FRuleCache;
    mutable std::unordered_map<const TwynPListObject*, QString> FPathCache;
    mutable qsizetype FPathCacheChars = 0;

    bool FIndexesAndCounts = true;
    // The last index found among an owner's children, for the owners of rows painted
    // lately: rows are painted top down, so the next one asked for is mostly the next child.
    mutable std::unordered_map<const TwynPListObject*, int> FIndexHints;

    bool FTypeColumnByHand = false;
    bool FTypeColumnFitPending = false;
    THeaderPressWatch* FHeaderPress = nullptr; // owned by the header
};
