#pragma once
// The property-list tree view: one row per node of the shown document, in four columns
// (Type, Name, Value, Comment), every row expanded after each rebuild. Each row takes its
// colours and comment from the first highlight rule whose test matches the node's path.
// Focus changes go to the tree's listeners (the hex pane and the status bar).
//
// It listens to a document source (IPListClient), a rule list (IPListRuleClient) and the
// language table (ILangClient); every document change and every rule change rebuilds it.
// The document belongs to the source; the tree only borrows it.

#include "app/wynLang.h"
#include "views/PListRuleSource.h"
#include "views/PListSource.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <vector>

class QHeaderView;
class TwynPListObject;

// A listener of the tree's focused value; AObject is nullptr when no row is focused.
class IPListTreeClient {
public:
    virtual ~IPListTreeClient() = default;
    virtual void OnSelectPListObject(TwynPListObject* AObject) = 0;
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
    void OnRulesChange() override;
    // Sets the captions of the first four columns from the language table.
    void ReloadLang() override;

    // Rebuilds every row from the document: listeners are told none, the rows are
    // cleared and rebuilt, and every row is expanded. Nothing is focused afterwards.
    void Refresh();

    // The focused cell's text on the clipboard; nothing when no row is focused.
    bool CanCopyCell() const;
    void CopyCell();

    // The header (four columns: widths are read and written by the window).
    QHeaderView* GetHeader() const;

    // Rows as shown: visible rows, top to bottom (collapsed subtrees are not counted).
    int GetRowCount() const;
    TwynPListObject* GetRowObject(int ARow) const;
    QString GetCellText(int ARow, int AColumn) const;
    // The rule that colours the row and fills its comment, or nullptr.
    TPListRule* GetRowRule(int ARow) const;
    // Focus: the focused row (-1 for none) and column.
    int GetFocusedRow() const;
    int GetFocusedColumn() const;
    void SetFocusedCell(int ARow, int AColumn);
    TwynPListObject* GetFocusedObject() const;

private:
    QPointer<TPListSource> FSource;
    QPointer<TPListRuleSource> FRuleSource;
    TwynPList* FPList = nullptr;
    std::vector<IPListTreeClient*> FClients;
};
