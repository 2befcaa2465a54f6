/*
 * Flattens a comparison into one list of rows, writing out one-sided subtrees in full, and finds
 * where each row's subtree ends so that FShape can fold them. Build fills FRows and
 * FDifferenceRows together and sets the shape last. The difference queries and FoldSame then rely
 * on the difference rows being in ascending order and on the ends held by the shape.
 */
#include "views/PListCompareRows.h"

#include "plist/wynPList.h"

#include <algorithm>

namespace {

// How many rows are built between looks at the cancel flag.
constexpr size_t kCancelPollRows = 1 << 16;

} // namespace

void TPListCompareRows::Build(const TPListComparison& AComparison, const std::atomic<bool>* ACancel)
{
    Clear();
    FRows.reserve(AComparison.Entries.size());
    for (const TPListDiffEntry& entry : AComparison.Entries) {
        if (ACancel && FRows.size() % kCancelPollRows == 0 && ACancel->load(std::memory_order_relaxed)) {
            Clear();
            return;
        }
        // Must come before the push below: the present size is the number of the row about to be
        // added.
        if (entry.Op != TPListDiffOp::Same)
            FDifferenceRows.push_back(quint32(FRows.size()));
        FRows.push_back({entry.A, entry.B, entry.IndexA, entry.IndexB, entry.Depth, entry.Op, true});
        if (entry.Op == TPListDiffOp::Same)
            continue; // its children, if any, are entries of their own
        // A one-sided subtree: A's rows first, then B's.
        for (int side = 0; side < 2; ++side) {
            const TwynPListObject* node = side == 0 ? entry.A : entry.B;
            if (!node || node->GetCount() == 0)
                continue;
            // Children seen so far on each level of the walk: a node's place among its owner's.
            std::vector<quint32> seen;
            ForEachNode(node, [&](const TwynPListObject* child, int depth) {
                // Cutting the list to the present depth forgets the counts of deeper levels, so
                // the children of the next owner start again at 0.
                seen.resize(size_t(depth) + 1);
                // Depth 0 is the entry's own node, which already has its row.
                if (depth == 0)
                    return;
                const quint32 index = seen[size_t(depth)]++;
                const quint32 rowDepth = entry.Depth + quint32(depth);
                if (side == 0)
                    FRows.push_back({child, nullptr, index, kNoDiffIndex, rowDepth, TPListDiffOp::Removed, false});
                else
                    FRows.push_back({nullptr, child, kNoDiffIndex, index, rowDepth, TPListDiffOp::Added, false});
            });
        }
    }

    // A row's subtree ends at the next row no deeper than it.
    std::vector<quint32> ends(FRows.size());
    std::vector<quint32> open;
    for (quint32 row = 0; row < quint32(FRows.size()); ++row) {
        // The open rows are the ancestors of the present one, with depths rising towards the back.
        // For depths 0, 1, 2, 1, row 3 closes rows 2 and 1 with end 3; rows 0 and 3 stay open and
        // get end 4 after the loop.
        while (!open.empty() && FRows[open.back()].Depth >= FRows[row].Depth) {
            ends[open.back()] = row;
            open.pop_back();
        }
        open.push_back(row);
    }
    for (const quint32 row : open)
        ends[row] = quint32(FRows.size());
    FShape.BuildShape(std::move(ends));
}

void TPListCompareRows::Clear()
{
    // Swapping with an empty vector also releases the memory, which clear() would keep.
    std::vector<TPListCompareRow>().swap(FRows);
    std::vector<quint32>().swap(FDifferenceRows);
    FShape.Clear();
}

size_t TPListCompareRows::DifferenceAtOrAfter(quint32 ARow) const
{
    // With differences at rows 2 and 7, row 3 gives 1 and row 8 gives 2, the count, meaning that
    // none follows.
    return size_t(std::lower_bound(FDifferenceRows.begin(), FDifferenceRows.end(), ARow) - FDifferenceRows.begin());
}

bool TPListCompareRows::HoldsDifference(quint32 ARow) const
{
    const size_t first = DifferenceAtOrAfter(ARow);
    // The end is exclusive: with the next difference at row 7, a subtree ending at 7 holds none
    // and one ending at 8 does.
    return first < FDifferenceRows.size() && FDifferenceRows[first] < FShape.GetEnd(ARow);
}

void TPListCompareRows::FoldSame()
{
    std::vector<quint32> fold;
    for (quint32 row = 0; row < GetCount();) {
        if (FShape.HasChildren(row) && !HoldsDifference(row)) {
            fold.push_back(row);
            // Jumps over the whole folded subtree, so no row inside it is folded as well. A row
            // that holds a difference advances by one instead, so that its children are tested in
            // turn.
            row = FShape.GetEnd(row);
        } else {
            ++row;
        }
    }
    FShape.CollapseRows(fold);
}
