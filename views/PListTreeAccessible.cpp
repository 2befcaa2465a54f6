#include "views/PListTreeAccessible.h"

#include "platform/gui/AccessibleFactory.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "views/PListTree.h"
#include "views/PListTreeRows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <climits>

namespace {

constexpr int kColumns = 4;
// Cells kept at most; past this (a client walking every child of a huge tree) all but the
// focused row's cells are deleted.

// The interface of each tree that has one (QAccessible's cache owns them).
QHash<const TPListTree*, TPListTreeAccessible*>& Registry()
{
    static QHash<const TPListTree*, TPListTreeAccessible*> registry;
    return registry;
}

QAccessibleInterface* Factory(const QString&, QObject* AObject)
{
    if (auto* tree = qobject_cast<TPListTree*>(AObject))
        return new TPListTreeAccessible(tree);
    return nullptr;
}

int ColumnCountOf(const TPListTree* ATree)
{
    return std::min(ATree->GetHeader()->count(), kColumns);
}

// Index among the tree's children of a cell in a shown row; -1 past what an int holds.
int ChildIndex(int AVisible, int AColumn)
{
    const qint64 index = kColumns + qint64(AVisible) * kColumns + AColumn;
    return index <= INT_MAX ? int(index) : -1;
}

// What every cell of the tree shares: the tree as its parent, no children, no object of
// its own and no text to set.
class TTreeCell : public QAccessibleInterface {
public:
    explicit TTreeCell(TPListTree* ATree) : FTree(ATree) {}

    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FTree.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    const TPListTree* Tree() const { return FTree; }

protected:
    QPointer<TPListTree> FTree;
};

// A column caption.
class THeaderCell : public TTreeCell {
public:
    THeaderCell(TPListTree* ATree, int AColumn) : TTreeCell(ATree), FColumn(AColumn) {}

    bool isValid() const override { return FTree && FColumn < ColumnCountOf(FTree); }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }

    QString text(QAccessible::Text AText) const override
    {
        if (AText != QAccessible::Name || !isValid())
            return QString();
        return FTree->GetHeader()->model()->headerData(FColumn, Qt::Horizontal).toString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QHeaderView* header = FTree->GetHeader();
        const QPoint origin = header->mapToGlobal(QPoint(header->sectionViewportPosition(FColumn), 0));
        return QRect(origin, QSize(header->sectionSize(FColumn), header->height()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (isValid() && !FTree->GetHeader()->isVisible())
            st.invisible = true;
        return st;
    }

    int Column() const { return FColumn; }

private:
    int FColumn;
};

// A cell of a row, kept by the row's node: it is valid while that node's row is shown.
class TRowCell : public TTreeCell, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    TRowCell(TPListTree* ATree, quint32 ARow, int AColumn)
        : TTreeCell(ATree), FRow(ARow), FColumn(AColumn), FNode(ATree->GetRows().GetObject(ARow))
    {
    }

    bool isValid() const override
    {
        if (!FTree)
            return false;
        const TPListTreeRows& rows = FTree->GetRows();
        return FRow < rows.GetCount() && rows.GetObject(FRow) == FNode
            && rows.VisibleOf(FRow) != TPListTreeRows::kNoRow;
    }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QString text(QAccessible::Text AText) const override
    {
        if (!isValid())
            return QString();
        switch (AText) {
        case QAccessible::Name:
            return FTree->GetRowDisplayText(FRow, FColumn);
        case QAccessible::Description:
            if (FColumn == 0) {
                QString level = LangText(QStringLiteral("AccessibleTreeLevel"));
                const int depth = NodeDepth(FTree->GetRows().GetObject(FRow));
                return level.replace(QLatin1String("%s"), QString::number(depth + 1));
            }
            return QString();
        default:
            return QString();
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QWidget* viewport = FTree->viewport();
        const int height = FTree->GetRowHeight();
        const qint64 y = (qint64(Visible()) - FTree->verticalScrollBar()->value()) * height;
        if (y < -height || y > viewport->height())
            return QRect(); // scrolled out of sight
        const QHeaderView* header = FTree->GetHeader();
        const QPoint origin = viewport->mapToGlobal(QPoint(header->sectionViewportPosition(FColumn), int(y)));
        return QRect(origin, QSize(header->sectionSize(FColumn), height));
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        st.selectable = true;
        st.focusable = true;
        if (Visible() == FTree->GetFocusedRow()) {
            st.selected = true;
            st.focused = FColumn == FTree->GetFocusedColumn();
        }
        const TPListTreeRows& rows = FTree->GetRows();
        if (rows.HasChildren(FRow)) {
            st.expandable = true;
            st.expanded = rows.IsExpanded(FRow);
            st.collapsed = !st.expanded;
        }
        const QRect cell = rect();
        if (cell.isEmpty() || !QRect(FTree->viewport()->mapToGlobal(QPoint(0, 0)), FTree->viewport()->size()).intersects(cell))
            st.invisible = true;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        if (AType == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (AType == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && Visible() == FTree->GetFocusedRow(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        if (auto* table = Table())
            return {table->HeaderCell(FColumn)};
        return {};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isValid() ? FColumn : -1; }
    int rowIndex() const override { return isValid() ? Visible() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: focusing the cell, and expanding or collapsing its row.
    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid())
            return names;
        names << setFocusAction();
        if (FTree->GetRows().HasChildren(FRow))
            names << toggleAction();
        return names;
    }

    void doAction(const QString& AName) override
    {
        if (!isValid())
            return;
        if (AName == setFocusAction()) {
            // As a reader's "go to": the window comes to the front and the tree takes the
            // keyboard focus (announcing the cell once it has it).
            FTree->SetFocusedCell(Visible(), FColumn);
            FTree->activateWindow();
            FTree->setFocus(Qt::OtherFocusReason);
        } else if (AName == toggleAction()) {
            FTree->SetRowExpanded(Visible(), !FTree->GetRows().IsExpanded(FRow));
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    quint32 Row() const { return FRow; }
    int Column() const { return FColumn; }
    // The row's place among the rows shown (the cell must be valid).
    int Visible() const { return int(FTree->GetRows().VisibleOf(FRow)); }

private:
    TPListTreeAccessible* Table() const
    {
        return FTree ? Registry().value(FTree.data()) : nullptr;
    }

    quint32 FRow;
    int FColumn;
    const TwynPListObject* FNode; // identity only: never read through
};

} // namespace

void InstallPListTreeAccessible()
{
    InstallAccessibleFactory(&Factory);
}

// --- the tree ------------------------------------------------------------------------------

TPListTreeAccessible::TPListTreeAccessible(TPListTree* ATree) : QAccessibleWidget(ATree, QAccessible::Tree)
{
    Registry().insert(ATree, this);
}

TPListTreeAccessible::~TPListTreeAccessible()
{
    for (auto it = Registry().begin(); it != Registry().end(); ++it) {
        if (it.value() == this) {
            Registry().erase(it);
            break;
        }
    }
    for (const QAccessible::Id id : FHeaders) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
}

TPListTree* TPListTreeAccessible::Tree() const
{
    return static_cast<TPListTree*>(widget());
}

QString TPListTreeAccessible::text(QAccessible::Text AText) const
{
    if (AText == QAccessible::Name && widget() && widget()->accessibleName().isEmpty())
        return LangText(QStringLiteral("AccessibleTreeName"));
    return QAccessibleWidget::text(AText);
}

int TPListTreeAccessible::columnCount() const
{
    return Tree() ? ColumnCountOf(Tree()) : 0;
}

int TPListTreeAccessible::rowCount() const
{
    // Children are counted in an int: four per row and four headers.
    return Tree() ? std::min(Tree()->GetRowCount(), INT_MAX / kColumns - 1) : 0;
}

int TPListTreeAccessible::childCount() const
{
    return columnCount() == kColumns ? (rowCount() + 1) * kColumns : columnCount();
}

QAccessibleInterface* TPListTreeAccessible::child(int AIndex) const
{
    if (AIndex < 0 || !Tree())
        return nullptr;
    if (AIndex < kColumns)
        return HeaderCell(AIndex);
    return cellAt((AIndex - kColumns) / kColumns, (AIndex - kColumns) % kColumns);
}

int TPListTreeAccessible::indexOfChild(const QAccessibleInterface* AChild) const
{
    if (const auto* header = dynamic_cast<const THeaderCell*>(AChild))
        return header->Tree() == Tree() && header->isValid() ? header->Column() : -1;
    if (const auto* cell = dynamic_cast<const TRowCell*>(AChild)) {
        if (cell->Tree() != Tree() || !cell->isValid())
            return -1;
        return ChildIndex(cell->Visible(), cell->Column());
    }
    return -1;
}

QAccessibleInterface* TPListTreeAccessible::childAt(int X, int Y) const
{
    const TPListTree* tree = Tree();
    if (!tree)
        return nullptr;
    const QHeaderView* header = tree->GetHeader();
    const QPoint inHeader = header->mapFromGlobal(QPoint(X, Y));
    if (header->isVisible() && header->rect().contains(inHeader)) {
        const int column = header->logicalIndexAt(inHeader.x());
        return column >= 0 && column < kColumns ? HeaderCell(column) : nullptr;
    }
    const QPoint inViewport = tree->viewport()->mapFromGlobal(QPoint(X, Y));
    if (!tree->viewport()->rect().contains(inViewport))
        return nullptr;
    const int row = tree->RowAt(inViewport.y());
    const int column = header->logicalIndexAt(inViewport.x());
    return row >= 0 && column >= 0 ? cellAt(row, column) : nullptr;
}

QAccessibleInterface* TPListTreeAccessible::focusChild() const
{
    const TPListTree* tree = Tree();
    if (!tree || tree->GetFocusedRow() < 0)
        return nullptr;
    return cellAt(tree->GetFocusedRow(), tree->GetFocusedColumn());
}

void* TPListTreeAccessible::interface_cast(QAccessible::InterfaceType AType)
{
    if (AType == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(AType);
}

QAccessibleInterface* TPListTreeAccessible::cellAt(int ARow, int AColumn) const
{
    if (ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= columnCount())
        return nullptr;
    return Cell(Tree()->GetRows().RowAtVisible(quint32(ARow)), AColumn);
}

int TPListTreeAccessible::selectedCellCount() const
{
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface*> TPListTreeAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cellAt(row, column));
    }
    return cells;
}

QString TPListTreeAccessible::columnDescription(int AColumn) const
{
    if (QAccessibleInterface* header = HeaderCell(AColumn))
        return header->text(QAccessible::Name);
    return QString();
}

int TPListTreeAccessible::selectedRowCount() const
{
    return Tree() && Tree()->GetFocusedRow() >= 0 ? 1 : 0;
}

QList<int> TPListTreeAccessible::selectedRows() const
{
    if (selectedRowCount() == 0)
        return {};
    return {Tree()->GetFocusedRow()};
}

bool TPListTreeAccessible::isRowSelected(int ARow) const
{
    return ARow >= 0 && Tree() && ARow == Tree()->GetFocusedRow();
}

bool TPListTreeAccessible::selectRow(int ARow)
{
    if (ARow < 0 || ARow >= rowCount())
        return false;
    Tree()->SetFocusedCell(ARow, Tree()->GetFocusedColumn());
    return true;
}

void TPListTreeAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // Cells follow their node's row, so only the cells of rows gone from sight go.
    DropCells(false);
}

QAccessibleInterface* TPListTreeAccessible::HeaderCell(int AColumn) const
{
    if (AColumn < 0 || AColumn >= columnCount())
        return nullptr;
    QAccessible::Id& id = FHeaders[size_t(AColumn)];
    if (QAccessibleInterface* known = id ? QAccessible::accessibleInterface(id) : nullptr)
        return known;
    auto* header = new THeaderCell(Tree(), AColumn);
    id = QAccessible::registerAccessibleInterface(header);
    return header;
}

QAccessibleInterface* TPListTreeAccessible::Cell(quint32 ARow, int AColumn) const
{
    const quint64 key = quint64(ARow) * kColumns + quint64(AColumn);
    return FCells.Get(
        key, [&] { return new TRowCell(Tree(), ARow, AColumn); },
        [this] { const_cast<TPListTreeAccessible*>(this)->DropCells(true); });
}

void TPListTreeAccessible::DropCells(bool AAll)
{
    const TPListTree* tree = Tree();
    const int focused = tree ? tree->GetFocusedRow() : -1;
    FCells.Drop([&](QAccessibleInterface* ACell) {
        auto* cell = static_cast<TRowCell*>(ACell);
        return cell->isValid() && (!AAll || cell->Visible() == focused);
    });
}
