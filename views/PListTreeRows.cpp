#include "views/PListTreeRows.h"

#include "plist/wynPList.h"

#include <algorithm>
#include <iterator>
#include <utility>

void TPListTreeRows::Build(TwynPListObject* ARoot)
{
    Clear();
    if (!ARoot)
        return;
    quint64 count = 0;
    ForEachNode(ARoot, [&count](const TwynPListObject*, int) { ++count; });
    FObjects.reserve(count);
    FEnds.resize(count);

    // Rows whose subtree is still open, one per level: a row's subtree ends when the walk
    // comes back up to the row's own depth.
    std::vector<quint32> open;
    ForEachNode(ARoot, [this, &open](const TwynPListObject* node, int depth) {
        const auto here = quint32(FObjects.size());
        while (open.size() > size_t(depth)) {
            FEnds[open.back()] = here;
            open.pop_back();
        }
        FObjects.push_back(const_cast<TwynPListObject*>(node));
        open.push_back(here);
    });
    for (const quint32 row : open)
        FEnds[row] = GetCount();
}

void TPListTreeRows::BuildShape(std::vector<quint32> AEnds)
{
    Clear();
    FEnds = std::move(AEnds);
}

void TPListTreeRows::Clear()
{
    std::vector<TwynPListObject*>().swap(FObjects);
    std::vector<quint32>().swap(FEnds);
    FCollapsed.clear();
    FRanges.clear();
    FHidden = 0;
}

quint32 TPListTreeRows::GetParent(quint32 ARow) const
{
    const TwynPListObject* owner = FObjects[ARow]->GetOwner();
    if (!owner || ARow == 0)
        return kNoRow;
    for (quint32 row = ARow; row-- > 0;) {
        if (FObjects[row] == owner)
            return row;
    }
    return kNoRow;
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
    const auto last = FCollapsed.lower_bound(FEnds[ARow]);
    if (first == last)
        return;
    FCollapsed.erase(first, last);
    UpdateHidden();
}

void TPListTreeRows::CollapseSubtree(quint32 ARow)
{
    const size_t before = FCollapsed.size();
    const quint32 end = FEnds[ARow];
    auto hint = FCollapsed.lower_bound(ARow);
    for (quint32 row = ARow; row < end; ++row) {
        if (HasChildren(row))
            hint = std::next(FCollapsed.insert(hint, row)); // rows come in order
    }
    if (FCollapsed.size() != before)
        UpdateHidden();
}

void TPListTreeRows::CollapseRows(const std::vector<quint32>& ARows)
{
    for (const quint32 row : ARows) {
        if (HasChildren(row))
            FCollapsed.insert(row);
    }
    UpdateHidden();
}

void TPListTreeRows::UpdateHidden()
{
    FRanges.clear();
    FHidden = 0;
    for (const quint32 row : FCollapsed) {
        if (!FRanges.empty() && row < FRanges.back().End)
            continue; // inside a subtree that is hidden already
        FRanges.push_back({row + 1, FEnds[row], FHidden});
        FHidden += FEnds[row] - (row + 1);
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
    return IsExpanded(ARow) ? ARow + 1 : FEnds[ARow];
}

quint32 TPListTreeRows::ShownAncestor(quint32 ARow) const
{
    const auto it = std::upper_bound(FRanges.begin(), FRanges.end(), ARow,
                                     [](quint32 row, const THiddenRange& range) { return row < range.Begin; });
    if (it == FRanges.begin() || ARow >= (it - 1)->End)
        return ARow;
    return (it - 1)->Begin - 1;
}

int VerticalMoveTarget(int AKey, int ACurrent, int ACount, int APage)
{
    switch (AKey) {
    case Qt::Key_Up:
        return ACurrent < 0 ? 0 : std::max(0, ACurrent - 1);
    case Qt::Key_Down:
        return ACurrent < 0 ? 0 : std::min(ACount - 1, ACurrent + 1);
    case Qt::Key_PageUp:
        return std::max(0, ACurrent - APage);
    case Qt::Key_PageDown:
        return std::min(ACount - 1, std::max(0, ACurrent) + APage);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return ACount - 1;
    default:
        return -1;
    }
}

int NodeDepth(const TwynPListObject* ANode)
{
    int depth = 0;
    for (const TwynPListObject* owner = ANode->GetOwner(); owner; owner = owner->GetOwner())
        ++depth;
    return depth;
}

bool HasNextSibling(const TwynPListObject* ANode)
{
    const TwynPListObject* owner = ANode->GetOwner();
    return owner && owner->GetItems(owner->GetCount() - 1) != ANode;
}
