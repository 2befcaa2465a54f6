/*
 * Presents one side of a comparison to assistive technology as a tree that also answers table
 * queries. Factory wraps the side's widget in a TPListCompareSideAccessible, which makes a
 * TCompareCell for a row and column on request and keeps it in FCells. Two row numberings meet
 * here: clients count the rows shown, while a cell stores its place among all aligned rows, folded
 * ones included. cellAt converts the first to the second with RowAtVisible, and a cell converts
 * back with VisibleOf. Cells hold no text or state of their own but ask the side and its view at
 * each call.
 */
#include "views/PListCompareAccessible.h"

#include "platform/gui/AccessibleCellCache.h"
#include "platform/gui/AccessibleFactory.h"
#include "platform/wynLang.h"
#include "views/PListCompareView.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

#include <climits>

namespace {

constexpr int kColumns = TPListCompareSide::kColumnCount;
// Cells kept at most before all are dropped (a client walking a huge table).

class TCompareCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TCompareCell(TPListCompareSide* ASide, quint32 ARow, int AColumn) : FSide(ASide), FRow(ARow), FColumn(AColumn) {}

    bool isValid() const override
    {
        // A cell stops being valid when its widget is destroyed, when the rows become fewer than
        // its number, or when its row is no longer shown. The order matters: the view is reached
        // only through a live side, and VisibleOf is asked only about a row within the count.
        return FSide && FRow < FSide->GetView()->GetRows().GetCount()
            && FSide->GetView()->GetRows().GetShape().VisibleOf(FRow) != TPListTreeRows::kNoRow;
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FSide.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QString text(QAccessible::Text AText) const override
    {
        if (!isValid())
            return QString();
        if (AText == QAccessible::Name)
            return FSide->GetCellText(FRow, FColumn);
        if (AText == QAccessible::Description)
            return FSide->GetRowState(FRow);
        return QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // CellRect takes the row as shown, whereas GetCellText and GetRowState take the stored
        // row.
        const QRect cell = FSide->CellRect(Visible(), FColumn);
        // A cell scrolled out of view has an empty rectangle, which state() reports as invisible.
        // A partly visible cell keeps its full size, unclipped.
        if (!FSide->viewport()->rect().intersects(cell))
            return QRect();
        return QRect(FSide->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        st.selectable = true;
        st.focusable = true;
        const TPListCompareView* view = FSide->GetView();
        // Selection is by row and follows the focus: each cell of the focused row is selected, but
        // only the one in the focused column has the focus.
        if (FRow == view->GetFocusedRow()) {
            st.selected = true;
            st.focused = FColumn == view->GetFocusedColumn();
        }
        const TPListTreeRows& shape = view->GetRows().GetShape();
        if (shape.HasChildren(FRow)) {
            st.expandable = true;
            st.expanded = shape.IsExpanded(FRow);
            st.collapsed = !st.expanded;
        }
        if (rect().isEmpty())
            st.invisible = true;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        // The cast is needed because the result is a void pointer: the table cell base lies at
        // another address than the start of the object, and the caller will use the pointer as
        // that base.
        return AType == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && FRow == FSide->GetView()->GetFocusedRow(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isValid() ? FColumn : -1; }
    int rowIndex() const override { return isValid() ? Visible() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Call only after isValid(): FSide is used unchecked here, and a row not shown would give
    // kNoRow cast to int.
    int Visible() const { return int(FSide->GetView()->GetRows().GetShape().VisibleOf(FRow)); }
    int Column() const { return FColumn; }
    const TPListCompareSide* Side() const { return FSide; }

private:
    // A client may still hold a cell after the widget is gone; the QPointer is then null and
    // isValid() answers false.
    QPointer<TPListCompareSide> FSide;
    // The place among all aligned rows, so folding a row further up does not make this cell stand
    // for another one.
    quint32 FRow;
    int FColumn;
};

class TPListCompareSideAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TPListCompareSideAccessible(TPListCompareSide* ASide) : QAccessibleWidget(ASide, QAccessible::Tree) {}

    TPListCompareSide* Side() const { return static_cast<TPListCompareSide*>(widget()); }

    int childCount() const override { return rowCount() * kColumns; }
    QAccessibleInterface* child(int AIndex) const override
    {
        // Children are numbered row by row: with four columns, child 9 is row 2, column 1, and
        // indexOfChild turns that cell back into 2 * 4 + 1 = 9. An index past the end is caught by
        // cellAt.
        return AIndex < 0 ? nullptr : cellAt(AIndex / kColumns, AIndex % kColumns);
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        const auto* cell = dynamic_cast<const TCompareCell*>(AChild);
        // A cell of the opposite side is refused too, although both sides share the same row
        // numbers.
        if (!cell || cell->Side() != Side() || !cell->isValid())
            return -1;
        const qint64 index = qint64(cell->Visible()) * kColumns + cell->Column();
        return index <= INT_MAX ? int(index) : -1;
    }
    QAccessibleInterface* childAt(int X, int Y) const override
    {
        const TPListCompareSide* side = Side();
        const QPoint at = side->viewport()->mapFromGlobal(QPoint(X, Y));
        if (!side->viewport()->rect().contains(at))
            return nullptr;
        const int row = side->RowAt(at.y());
        // The logical index is the column number that cells use, whatever order the header shows
        // its sections in. It is -1 beyond the last section.
        const int column = side->GetHeader()->logicalIndexAt(at.x());
        return row >= 0 && column >= 0 ? cellAt(row, column) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const int visible = Side()->GetView()->GetFocusedVisible();
        return visible < 0 ? nullptr : cellAt(visible, Side()->GetView()->GetFocusedColumn());
    }
    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        if (AType == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(AType);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int ARow, int AColumn) const override
    {
        if (ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= kColumns)
            return nullptr;
        const quint32 row = Side()->GetView()->RowAtVisible(ARow);
        // Keyed by the stored row, not the row shown, so the same cell is found again after
        // folding has moved it. As AColumn is below kColumns, no two cells share a key: with four
        // columns, row 10, column 3 gives 43.
        const quint64 key = quint64(row) * kColumns + quint64(AColumn);
        return FCells.Get(
            key, [&] { return new TCompareCell(Side(), row, AColumn); }, [this] { FCells.Clear(); });
    }
    int selectedCellCount() const override { return selectedRowCount() * kColumns; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows()) {
            for (int column = 0; column < kColumns; ++column)
                cells.append(cellAt(row, column));
        }
        return cells;
    }
    QString columnDescription(int AColumn) const override
    {
        return Side()->GetHeader()->model()->headerData(AColumn, Qt::Horizontal).toString();
    }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return Side()->GetView()->GetFocusedVisible() >= 0 ? 1 : 0; }
    int columnCount() const override { return kColumns; }
    // Capped so that childCount() cannot overflow an int: with four columns the limit is 536870910
    // rows, which makes 2147483640 children.
    int rowCount() const override { return std::min(Side()->GetView()->GetRowCount(), INT_MAX / kColumns - 1); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int visible = Side()->GetView()->GetFocusedVisible();
        return visible >= 0 ? QList<int>{visible} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    // The test for a negative row keeps -1 from matching the negative value that stands for no
    // focused row.
    bool isRowSelected(int ARow) const override { return ARow >= 0 && ARow == Side()->GetView()->GetFocusedVisible(); }
    bool selectRow(int ARow) override
    {
        if (ARow < 0 || ARow >= rowCount())
            return false;
        // Selecting a row moves the view's focus to it and keeps the focused column, since the
        // focused row is the selection.
        Side()->GetView()->SetFocusedCell(ARow, Side()->GetView()->GetFocusedColumn());
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells and their keys hold row numbers that mean something only for the present rows, so any
    // change drops them all.
    void modelChange(QAccessibleTableModelChangeEvent*) override { FCells.Clear(); }

private:
    // Mutable because cellAt is const and yet fills the cache.
    mutable TAccessibleCellCache FCells;
};

QAccessibleInterface* Factory(const QString&, QObject* AObject)
{
    // Other objects get nullptr, which tells Qt that this factory has no interface for them.
    if (auto* side = qobject_cast<TPListCompareSide*>(AObject))
        return new TPListCompareSideAccessible(side);
    return nullptr;
}

} // namespace

void InstallPListCompareAccessible()
{
    InstallAccessibleFactory(&Factory);
}
