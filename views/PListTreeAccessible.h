#pragma once
// The property-list tree as assistive technology sees it (through QAccessible, and on
// Linux through AT-SPI): a tree table whose column headers are the four captions and
// whose rows are the rows shown (rows under a collapsed row are not rows). Children are
// laid out as Qt lays out a tree view's: the four header cells first, then the cells row
// by row, four to a row.
//
// A document can hold millions of rows, so cell interfaces are made only when asked for
// and kept by the node's row (not by the row's place on screen), so a cell stays the same
// object while other rows are expanded or collapsed. A cell whose row is hidden or gone
// (another document, a rebuild) is deleted; so are all cells once many have been asked for.
//
// A cell's name is the text the cell shows; every cell of a row carries the row's
// expandable/expanded/collapsed state, and the first cell's description names the row's
// level ("Level 1" for the root). The focused cell is announced when it changes while the
// tree has the keyboard focus, and when the tree gains it.

#include "platform/gui/AccessibleCellCache.h"

#include <QAccessibleWidget>

#include <array>

class TPListTree;

// Installs the factory that gives TPListTree (and classes derived from it) this interface;
// the program calls it at start-up, and only the first call does anything. The tree knows
// nothing of this class: it posts its own events (rows reset, focused cell), as Qt's views do.
void InstallPListTreeAccessible();


class TPListTreeAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TPListTreeAccessible(TPListTree* ATree);
    ~TPListTreeAccessible() override;

    TPListTree* Tree() const;

    // QAccessibleInterface
    QAccessible::Role role() const override { return QAccessible::Tree; }
    QString text(QAccessible::Text AText) const override;
    int childCount() const override;
    QAccessibleInterface* child(int AIndex) const override;
    int indexOfChild(const QAccessibleInterface* AChild) const override;
    QAccessibleInterface* childAt(int X, int Y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType AType) override;

    // QAccessibleTableInterface: rows are the rows shown; the focused row is the selection.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int ARow, int AColumn) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int AColumn) const override;
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int ARow) const override;
    bool selectRow(int ARow) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* AEvent) override;

    // The header cell of a column, and the cell of a node's row (TPListTreeRows numbering)
    // in a column, made when first asked for.
    QAccessibleInterface* HeaderCell(int AColumn) const;
    QAccessibleInterface* Cell(quint32 ARow, int AColumn) const;
    // Deletes the cells whose rows are no longer shown; AAll: also those shown, but for
    // the focused row's.
    void DropCells(bool AAll);
    // How many cell interfaces exist now.
    int CachedCellCount() const { return int(FCells.Size()); }

private:
    mutable std::array<QAccessible::Id, 4> FHeaders{};
    // Cells by node row and column (row * 4 + column).
    mutable TAccessibleCellCache FCells;
};
