/*
 * Turns the scroll bar values and header sections of a hand-painted scroll area into row and cell
 * positions, and measures how wide its columns need to be. NewRowHeader sets up the area and
 * header once. FitRowArea has to run again when the viewport size, row height, row count or column
 * widths change, because it sets the ranges that bound the values RowAtY and RowCellRect work
 * from. The fitting functions walk the rows of a tree shape and ask the caller's callbacks for
 * nodes or texts.
 */
#include "views/PListRowArea.h"

#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"
#include "views/PListTreeRows.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>
#include <vector>

namespace {

// A column fitted to its texts measures at most this many rows, as Qt's views do.
constexpr quint32 kFitRows = 1000;

// Calls AVisit(row, depth) for every row of AShape not inside a collapsed one, in order;
// the depth comes from a stack of the ends of the open rows above.
template <typename TVisit> void ForEachExpandedRow(const TPListTreeRows& AShape, TVisit AVisit)
{
    // Holds the end row (one past the last descendant) of each open ancestor, so its size is the
    // depth. If row 0 ends at 6 and a collapsed row 1 ends at 4, the visits are row 0 at depth 0,
    // then rows 1 and 4 at depth 1.
    std::vector<quint32> openEnds;
    const quint32 count = AShape.GetCount();
    for (quint32 row = 0; row < count;) {
        // Several subtrees can end at the same row, so one pop may not be enough.
        while (!openEnds.empty() && row >= openEnds.back())
            openEnds.pop_back();
        AVisit(row, int(openEnds.size()));
        if (AShape.HasChildren(row) && AShape.IsExpanded(row)) {
            openEnds.push_back(AShape.GetEnd(row));
            ++row;
        } else {
            // Jumps over a collapsed row's descendants; the walk relies on the end lying past the
            // row itself, also for a row without children.
            row = AShape.GetEnd(row);
        }
    }
}

} // namespace

THeaderPressWatch::THeaderPressWatch(QHeaderView* AHeader) : QObject(AHeader)
{
    // A scroll area's mouse events arrive at its viewport, so a filter on the header itself would
    // miss the presses.
    AHeader->viewport()->installEventFilter(this);
}

bool THeaderPressWatch::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress)
        FPressed = true;
    else if (AEvent->type() == QEvent::MouseButtonRelease)
        FPressed = false;
    // The event is only observed: the base returns false, so the header still gets it and can
    // resize its sections.
    return QObject::eventFilter(AWatched, AEvent);
}

QHeaderView* NewRowHeader(QAbstractScrollArea* AArea, QStandardItemModel* AModel)
{
    AArea->setFocusPolicy(Qt::StrongFocus);
    QWidget* viewport = AArea->viewport();
    viewport->setBackgroundRole(QPalette::Base);
    viewport->setAutoFillBackground(true);
    viewport->setAttribute(Qt::WA_OpaquePaintEvent); // the rows' painting fills every pixel

    auto* header = new QHeaderView(Qt::Horizontal, AArea);
    header->setModel(AModel);
    header->setFixedHeight(kRowHeaderHeight);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The vertical bar counts rows and the horizontal one pixels, hence steps of 1 and 20.
    AArea->verticalScrollBar()->setSingleStep(1);
    AArea->horizontalScrollBar()->setSingleStep(20);
    return header;
}

int RowHeightFor(const QWidget* AWidget)
{
    return std::max(AWidget->fontMetrics().height() + 4, 18);
}

int PageRowCount(const QAbstractScrollArea* AArea, int ARowHeight)
{
    // The division drops a partly shown last row: 305 pixels at 20 a row give 15. The minimum of 1
    // keeps the page step usable in a very low viewport.
    return std::max(1, AArea->viewport()->height() / ARowHeight);
}

void FitRowArea(QAbstractScrollArea* AArea, QHeaderView* AHeader, int ARowCount, int ARowHeight)
{
    const QRect area = AArea->viewport()->geometry();
    AHeader->setGeometry(area.left(), area.top() - kRowHeaderHeight, area.width(), kRowHeaderHeight);

    QScrollBar* vertical = AArea->verticalScrollBar();
    const int page = PageRowCount(AArea, ARowHeight);
    vertical->setPageStep(page);
    // The largest value puts the last row at the bottom of a full page: 100 rows with a page of 15
    // scroll to 85 at most.
    vertical->setRange(0, std::max(0, ARowCount - page));

    QScrollBar* horizontal = AArea->horizontalScrollBar();
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, AHeader->length() - area.width()));
    // Read after setRange, which may have pulled the value back into a smaller range.
    AHeader->setOffset(horizontal->value());
}

int RowAtY(const QAbstractScrollArea* AArea, int AY, int ARowHeight, int ARowCount)
{
    // Needs its own test, since integer division rounds towards zero and would put -5 in the first
    // shown row.
    if (AY < 0)
        return -1;
    // Scrolled to row 10 with rows of 20 pixels, y 45 gives 10 + 2 = 12. The sum is 64-bit so that
    // it cannot overflow.
    const qint64 visible = qint64(AArea->verticalScrollBar()->value()) + AY / ARowHeight;
    return visible < ARowCount ? int(visible) : -1;
}

QRect RowCellRect(const QAbstractScrollArea* AArea, const QHeaderView* AHeader, int AVisible, int AColumn,
                  int ARowHeight)
{
    // Negative for a row scrolled off above the viewport.
    const int y = (AVisible - AArea->verticalScrollBar()->value()) * ARowHeight;
    // The section position already includes the header's offset, so that offset must match the
    // horizontal bar before cells are painted.
    return QRect(AHeader->sectionViewportPosition(AColumn), y, AHeader->sectionSize(AColumn), ARowHeight);
}

void FollowRowScroll(QAbstractScrollArea* AArea, QHeaderView* AHeader)
{
    AHeader->setOffset(AArea->horizontalScrollBar()->value());
    AArea->viewport()->update();
}

bool RowLayoutChanged(QAbstractScrollArea* AArea, const QEvent* AEvent)
{
    if (AEvent->type() == QEvent::PaletteChange)
        AArea->viewport()->update();
    return AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange;
}

int TypeColumnContentWidth(const QAbstractScrollArea* AArea, const TPListTreeRows& AShape,
                           const std::function<const TwynPListObject*(quint32)>& ANodeAt)
{
    const QFontMetrics metrics = AArea->fontMetrics();
    const qint64 indent = AArea->style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, AArea);
    qint64 width = 0;
    const TwynPListObject* root = AShape.GetCount() > 0 ? ANodeAt(0) : nullptr;
    // The root alone decides how the whole tree is measured; an empty shape has no root and takes
    // the other branch, where nothing is visited.
    if (root && UnarchivedOriginOf(root)) {
        // A decoded archive's rows name their classes: each row's own type is measured.
        std::unordered_map<QString, int> advances;
        // Each distinct name is measured once and its width reused, while the indentation is added
        // row by row, as a short name deep down can need more than a long one near the root.
        ForEachExpandedRow(AShape, [&](quint32 ARow, int ADepth) {
            const TwynPListObject* node = ANodeAt(ARow);
            if (!node)
                return;
            const QString type = node->GetType_();
            auto known = advances.find(type);
            if (known == advances.end())
                known = advances.emplace(type, metrics.horizontalAdvance(type)).first;
            width = std::max(width, qint64(ADepth + 1) * indent + known->second);
        });
    } else {
        // Otherwise a type is one of the markers' names: the deepest row of each counts.
        std::array<int, 256> deepest;
        // Depth 0 is a real depth, so -1 marks a marker no row has.
        deepest.fill(-1);
        ForEachExpandedRow(AShape, [&](quint32 ARow, int ADepth) {
            if (const TwynPListObject* node = ANodeAt(ARow))
                deepest[node->GetMarker()] = std::max(deepest[node->GetMarker()], ADepth);
        });
        for (int marker = 0; marker < 256; ++marker) {
            if (deepest[size_t(marker)] >= 0)
                width = std::max(width, (deepest[size_t(marker)] + 1) * indent
                                            + metrics.horizontalAdvance(TwynPListObject::TypeName(quint8(marker))));
        }
    }
    // Adds both margins and one pixel: depth 2, an indentation of 20 and a name 50 wide give 60 +
    // 50 + 9 = 119. The cap keeps the 64-bit sum within int for very deep trees.
    return int(std::min<qint64>(width + 2 * kCellTextMargin + 1, INT_MAX / 2));
}

int TypeColumnFittedWidth(const QHeaderView* AHeader, int AColumn, int AContentWidth, int AViewWidth)
{
    // A view 500 wide allows 200; in a very narrow view the header's minimum section size takes
    // over as the limit.
    const int most = std::max(AHeader->minimumSectionSize(), int(AViewWidth * kMaxTypeColumnShare));
    return std::min(std::max(AHeader->sectionSizeHint(AColumn), AContentWidth), most);
}

int TextColumnContentWidth(const QWidget* AWidget, const TPListTreeRows& AShape, int AFirstVisible,
                           const std::function<QString(quint32)>& ATextAt)
{
    const QFontMetrics metrics = AWidget->fontMetrics();
    const quint32 count = AShape.GetCount();
    int width = 0;
    // A first row that is negative or past the shown ones starts at the end, so nothing is
    // measured and the width is 0.
    quint32 row = AFirstVisible >= 0 && quint32(AFirstVisible) < AShape.GetVisibleCount()
                      ? AShape.RowAtVisible(quint32(AFirstVisible))
                      : count;
    for (quint32 measured = 0; row < count && measured < kFitRows; row = AShape.NextVisible(row), ++measured)
        width = std::max(width, metrics.horizontalAdvance(ATextAt(row)) + 2 * kCellTextMargin + 1);
    return width;
}
