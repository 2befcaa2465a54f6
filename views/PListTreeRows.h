#pragma once
// The rows of the property-list tree: one row per node of the document in pre-order, and
// which rows are collapsed. A document can hold millions of nodes, so a row is only its
// node and the end of its subtree (12 bytes); depth, parent and siblings come from the
// document itself. Rows are counted in two ways: all rows (every node, "row") and the rows
// shown (collapsed subtrees left out, "visible index").

#include <QtGlobal>

#include <set>
#include <vector>

class TwynPListObject;

class TPListTreeRows {
public:
    static constexpr quint32 kNoRow = 0xFFFFFFFFu;

    // One row per node under ARoot (ARoot included), every row expanded.
    void Build(TwynPListObject* ARoot);
    // Rows without nodes, only their shape: AEnds[row] is one past the last row of the
    // row's subtree. Every row expanded; GetObject and GetParent are not to be used.
    void BuildShape(std::vector<quint32> AEnds);
    void Clear();

    quint32 GetCount() const { return quint32(FEnds.size()); }
    TwynPListObject* GetObject(quint32 ARow) const { return FObjects[ARow]; }
    // One past the last row of the row's subtree.
    quint32 GetEnd(quint32 ARow) const { return FEnds[ARow]; }
    // The parent's row (kNoRow for the root); a walk back over the rows above.
    quint32 GetParent(quint32 ARow) const;

    bool HasChildren(quint32 ARow) const { return FEnds[ARow] > ARow + 1; }
    bool IsExpanded(quint32 ARow) const { return FCollapsed.count(ARow) == 0; }
    // Collapsing a row without children changes nothing.
    void SetExpanded(quint32 ARow, bool AExpanded);
    // Expands the row and every row below it.
    void ExpandSubtree(quint32 ARow);
    // Collapses the row and every row below it that has children.
    void CollapseSubtree(quint32 ARow);
    // Collapses many rows at once (rows without children are left as they are).
    void CollapseRows(const std::vector<quint32>& ARows);

    // The rows shown, and the mapping between both counts.
    quint32 GetVisibleCount() const { return GetCount() - FHidden; }
    quint32 RowAtVisible(quint32 AVisible) const;
    // kNoRow when the row lies inside a collapsed subtree.
    quint32 VisibleOf(quint32 ARow) const;
    // The next row shown after a shown row (GetCount() after the last).
    quint32 NextVisible(quint32 ARow) const;
    // The row itself when it is shown, else the collapsed row that hides it.
    quint32 ShownAncestor(quint32 ARow) const;

private:
    void UpdateHidden();

    // A collapsed row's hidden subtree: rows [Begin, End), and how many rows the hidden
    // ranges before it hide.
    struct THiddenRange {
        quint32 Begin;
        quint32 End;
        quint32 HiddenBefore;
    };

    std::vector<TwynPListObject*> FObjects;
    std::vector<quint32> FEnds;
    std::set<quint32> FCollapsed;      // collapsed rows that have children
    std::vector<THiddenRange> FRanges; // outermost hidden ranges, in row order
    quint32 FHidden = 0;
};

// Where a vertical navigation key (Up, Down, Page Up, Page Down, Home, End) moves the focus
// among ACount shown rows from ACurrent (-1 for none), APage rows to a page; -1 for any
// other key.
int VerticalMoveTarget(int AKey, int ACurrent, int ACount, int APage);

// Tree shape read from the document: the node's depth below the root, and whether a
// later sibling follows it.
int NodeDepth(const TwynPListObject* ANode);
bool HasNextSibling(const TwynPListObject* ANode);
