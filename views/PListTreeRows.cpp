#include "views/PListTreeRows.h"

#include "plist/wynPList.h"

#include <algorithm>

void TPListTreeRows::Build(TwynPListObject* ARoot)
{
    Clear();
    if (!ARoot)
        return;
    quint64 count = 0;
    ForEachNode(ARoot, [&count](const TwynPListObject*, int) { ++count; });
    FRows.reserve(count);

    // Rows whose subtree is still open, one per level: a row's subtree ends when the walk
    // comes back up to the row's own depth.
    std::vector<quint32> open;
    ForEachNode(ARoot, [this, &open](const TwynPListObject* node, int depth) {
        const auto here = quint32(FRows.size());
        while (open.size() > size_t(depth)) {
            FRows[open.back()].End = here;
            open.pop_back();
        }
        FRows.push_back({const_cast<TwynPListObject*>(node), here + 1, open.empty() ? kNoRow : open.back(),
                         quint32(depth), kRuleUnknown});
        open.push_back(here);
    });
    for (const quint32 row : open)
        FRows[row].End = quint32(FRows.size());
}

void TPListTreeRows::Clear()
{
    std::vector<TRow>().swap(FRows);
    FCollapsed.clear();
    FRanges.clear();
    FHidden = 0;
}

bool TPListTreeRows::HasNextSibling(quint32 ARow) const
{
    const quint32 parent = FRows[ARow].Parent;
    return parent != kNoRow && FRows[ARow].End < FRows[parent].End;
}

void TPListTreeRows::SetExpanded(quint32 ARow, bool AExpanded)
{
    if (AExpanded) {
        if (FCollapsed.erase(ARow) == 0)
            return;
    } else {
        if (!HasChildren(ARow) || !FCollapsed.insert(ARow).second)
            return;
    }
    UpdateHidden();
}

void TPListTreeRows::ExpandSubtree(quint32 ARow)
{
    const auto first = FCollapsed.lower_bound(ARow);
    const auto last = FCollapsed.lower_bound(FRows[ARow].End);
    if (first == last)
        return;
    FCollapsed.erase(first, last);
    UpdateHidden();
}

void TPListTreeRows::UpdateHidden()
{
    FRanges.clear();
    FHidden = 0;
    for (const quint32 row : FCollapsed) {
        if (!FRanges.empty() && row < FRanges.back().End)
            continue; // inside a subtree that is hidden already
        FRanges.push_back({row + 1, FRows[row].End, FHidden});
        FHidden += FRows[row].End - (row + 1);
    }
}

quint32 TPListTreeRows::RowAtVisible(quint32 AVisible) const
{
    // The last hidden range that starts at or before the visible index.
    const auto it = std::upper_bound(FRanges.begin(), FRanges.end(), AVisible,
                                     [](quint32 visible, const THiddenRange& range) {
                                         return visible < range.Begin - range.HiddenBefore;
                                     });
    if (it == FRanges.begin())
        return AVisible;
    const THiddenRange& range = *(it - 1);
    return AVisible + range.HiddenBefore + (range.End - range.Begin);
}

quint32 TPListTreeRows::VisibleOf(quint32 ARow) const
{
    const auto it = std::upper_bound(FRanges.begin(), FRanges.end(), ARow,
                                     [](quint32 row, const THiddenRange& range) { return row < range.Begin; });
    if (it == FRanges.begin())
        return ARow;
    const THiddenRange& range = *(it - 1);
    if (ARow < range.End)
        return kNoRow;
    return ARow - range.HiddenBefore - (range.End - range.Begin);
}

quint32 TPListTreeRows::NextVisible(quint32 ARow) const
{
    return IsExpanded(ARow) ? ARow + 1 : FRows[ARow].End;
}

quint32 TPListTreeRows::ShownAncestor(quint32 ARow) const
{
    quint32 shown = ARow;
    for (quint32 row = FRows[ARow].Parent; row != kNoRow; row = FRows[row].Parent) {
        if (!IsExpanded(row))
            shown = row;
    }
    return shown;
}
