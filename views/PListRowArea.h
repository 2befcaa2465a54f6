#pragma once
// What the document tree and each side of a comparison share: a scroll area whose rows,
// all of one height, are painted by hand under a column header laid over the viewport's
// top margin. Scroll bar values count rows vertically and pixels sideways.

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractScrollArea;
class QEvent;
class QHeaderView;
class QStandardItemModel;
class QWidget;
class TPListTreeRows;
class TwynPListObject;

// The height of the header over the rows.
constexpr int kRowHeaderHeight = 20;
// The space left and right of a cell's text.
constexpr int kCellTextMargin = 4;
// A new document's Type column is at most this share of the view wide.
constexpr double kMaxTypeColumnShare = 0.4;

// Whether a mouse button is down on a header, so that a column resized meanwhile is the
// user's dragging. Owned by the header it watches.
class THeaderPressWatch : public QObject {
public:
    explicit THeaderPressWatch(QHeaderView* AHeader);
    bool IsPressed() const { return FPressed; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    bool FPressed = false;
};

// Sets AArea up for rows painted over the whole viewport and makes a header of AModel's
// columns, sized by hand, that neither move, sort nor stretch. The area lays it over its
// viewport with a top margin of kRowHeaderHeight (setViewportMargins is the area's own).
QHeaderView* NewRowHeader(QAbstractScrollArea* AArea, QStandardItemModel* AModel);
// The height of a row in AWidget's font.
int RowHeightFor(const QWidget* AWidget);
// How many whole rows the viewport shows, at least one.
int PageRowCount(const QAbstractScrollArea* AArea, int ARowHeight);
// Places AHeader over the viewport and fits the scroll bars to ARowCount shown rows.
void FitRowArea(QAbstractScrollArea* AArea, QHeaderView* AHeader, int ARowCount, int ARowHeight);
// The shown row at AY of the viewport, or -1 below the last of ARowCount.
int RowAtY(const QAbstractScrollArea* AArea, int AY, int ARowHeight, int ARowCount);
// A cell of a shown row, in viewport coordinates.
QRect RowCellRect(const QAbstractScrollArea* AArea, const QHeaderView* AHeader, int AVisible, int AColumn,
                  int ARowHeight);
// After a scroll: the header follows sideways and the rows are painted again.
void FollowRowScroll(QAbstractScrollArea* AArea, QHeaderView* AHeader);
// A change event of AArea: a palette change paints the rows again; true for a font or style
// change, after which the rows want laying out again.
bool RowLayoutChanged(QAbstractScrollArea* AArea, const QEvent* AEvent);

// Column fitting. ANodeAt gives the node a row shows (nullptr for none: a comparison's gap);
// ATextAt the text a row's cell shows.
//
// The width the Type column needs for every expanded row of AShape: the deepest row of each
// type, with its indentation, its branch and its type name in AArea's font.
int TypeColumnContentWidth(const QAbstractScrollArea* AArea, const TPListTreeRows& AShape,
                           const std::function<const TwynPListObject*(quint32)>& ANodeAt);
// What a new document gives its Type column of AContentWidth: at most kMaxTypeColumnShare
// of AViewWidth, never narrower than the column's caption.
int TypeColumnFittedWidth(const QHeaderView* AHeader, int AColumn, int AContentWidth, int AViewWidth);
// The width another column needs for the texts of the shown rows from AFirstVisible on (as
// many as Qt's views measure).
int TextColumnContentWidth(const QWidget* AWidget, const TPListTreeRows& AShape, int AFirstVisible,
                           const std::function<QString(quint32)>& ATextAt);
