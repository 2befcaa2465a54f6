#pragma once
// The rows of the property-list tree: one small record per node of the document in
// pre-order, and which rows are collapsed. A document can hold millions of nodes, so a row
// is a few numbers: its node, where its subtree ends, its parent, its depth and the index
// of its rule once that is known. Rows are counted in two ways: all rows (every node,
// "row") and the rows shown (collapsed subtrees left out, "visible index").

#include <QtGlobal>

#include <set>
#include <vector>

class TwynPListObject;

class TPListTreeRows {
public:
    static constexpr quint32 kNoRow = 0xFFFFFFFFu;
    static constexpr qint32 kRuleUnknown = -2;
    static constexpr qint32 kNoRule = -1;

    struct TRow {
        TwynPListObject* Object;
        quint32 End;    // one past the last row of the subtree
        quint32 Parent; // kNoRow for the root
        quint32 Depth;
        mutable qint32 Rule; // index into the rule list, kNoRule, or kRuleUnknown until matched
    };

    // One row per node under ARoot (ARoot included), every row expanded.
    void Build(TwynPListObject* ARoot);
    void Clear();

    quint32 GetCount() const { return quint32(FRows.size()); }
    const TRow& GetRow(quint32 ARow) const { return FRows[ARow]; }

    bool HasChildren(quint32 ARow) const { return FRows[ARow].End > ARow + 1; }
    bool HasNextSibling(quint32 ARow) const;
    bool IsExpanded(quint32 ARow) const { return FCollapsed.count(ARow) == 0; }
    // Collapsing a row without children changes nothing.
    void SetExpanded(quint32 ARow, bool AExpanded);
    // Expands the row and every row below it.
    void ExpandSubtree(quint32 ARow);

    // The rows shown, and the mapping between both counts.
    quint32 GetVisibleCount() const { return GetCount() - FHidden; }
    quint32 RowAtVisible(quint32 AVisible) const;
    // kNoRow when the row lies inside a collapsed subtree.
    quint32 VisibleOf(quint32 ARow) const;
    // The next row shown after a shown row (GetCount() after the last).
    quint32 NextVisible(quint32 ARow) const;
    // The nearest row shown that is the row itself or one of its ancestors.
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

    std::vector<TRow> FRows;
    std::set<quint32> FCollapsed;     // collapsed rows that have children
    std::vector<THiddenRange> FRanges; // outermost hidden ranges, in row order
    quint32 FHidden = 0;
};
