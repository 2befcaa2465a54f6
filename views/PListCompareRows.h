#pragma once
// The aligned rows of a comparison of two documents, A and B: one row per entry of the
// comparison, in its order, each holding A's node and B's node (nullptr where that side
// has none: a gap). A container that stands on one side only (removed, added, or one side
// of a change) shows its whole subtree on that side, with gaps opposite; those rows are
// marks of the entry above them, not differences of their own.
//
// Both sides share one shape, so they fold in step: folding is the tree rows' own, over
// the aligned rows (TPListTreeRows::BuildShape).

#include "plist/PListDiff.h"
#include "views/PListTreeRows.h"

#include <vector>

class TwynPListObject;

struct TPListCompareRow {
    const TwynPListObject* A; // nullptr: a gap on A's side
    const TwynPListObject* B; // nullptr: a gap on B's side
    // Each node's place among its owner's children (kNoDiffIndex for none, or a root).
    quint32 IndexA;
    quint32 IndexB;
    quint32 Depth;
    // The entry's operation; a row inside a one-sided subtree is Removed (A's) or Added (B's).
    TPListDiffOp Op;
    // The entry's own row (a difference when Op is not Same), not a row inside a subtree.
    bool Head;

    const TwynPListObject* Side(int ASide) const { return ASide == 0 ? A : B; }
    quint32 Index(int ASide) const { return ASide == 0 ? IndexA : IndexB; }
};

class TPListCompareRows {
public:
    // ACancel, when given, stops the build once it is true (the rows are then empty).
    void Build(const TPListComparison& AComparison, const std::atomic<bool>* ACancel = nullptr);
    void Clear();

    quint32 GetCount() const { return quint32(FRows.size()); }
    const TPListCompareRow& GetRow(quint32 ARow) const { return FRows[ARow]; }

    // The rows of the differences, top to bottom.
    const std::vector<quint32>& GetDifferenceRows() const { return FDifferenceRows; }
    // The place of ARow among the differences: the first difference at or after it.
    size_t DifferenceAtOrAfter(quint32 ARow) const;
    // Whether the row's subtree (the row itself included) holds a difference.
    bool HoldsDifference(quint32 ARow) const;

    // Folding, shared by both sides.
    TPListTreeRows& GetShape() { return FShape; }
    const TPListTreeRows& GetShape() const { return FShape; }
    // Folds every row whose subtree holds no difference (an outermost one each).
    void FoldSame();

private:
    std::vector<TPListCompareRow> FRows;
    std::vector<quint32> FDifferenceRows;
    TPListTreeRows FShape;
};
