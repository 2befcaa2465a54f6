/*
 * Shows two property lists side by side as one list of aligned rows: the view owns the rows, the
 * folding and the focused cell, and the two sides paint their halves of it. Start loads the second
 * document into the view's own source, hooks both sources and calls Compare, which builds the rows
 * on the spot or on a worker while both documents are lent. The rows point into the documents, so
 * ClearRows has to run before a document goes. Focus moves go through FocusRow, which scrolls,
 * tells the clients, repaints and updates the bar. FBusy mutes the notices that the view's own
 * work on the sources brings about.
 */
#include "views/PListCompareView.h"

#include "platform/Exceptions.h"
#include "platform/JvwynProgressThread.h"
#include "platform/ShownText.h"
#include "platform/gui/JvwynProgressDialog.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PlainToolTip.h"
#include "plist/wynPList.h"
#include "views/PListRowArea.h"
#include "views/PListStatusBar.h"
#include "views/PListTreeColors.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QScopeGuard>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <new>

namespace {

// Doubles as the header's minimum section size, so a text column cannot be dragged narrower than
// the margin.
constexpr int kMarginWidth = 18;
constexpr int kTextMargin = kCellTextMargin;
// Column 0 is the margin with the difference sign; focus, fitting and captions start at this
// column.
constexpr int kFirstTextColumn = 1;
// The narrowest a new comparison makes its Name and Value columns.
constexpr int kLeastNameWidth = 60;
constexpr int kLeastValueWidth = 100;
// Indexed by column number, so the order has to match the columns. ReloadLang starts at
// kFirstTextColumn and does not look up the first entry.
const char* const kCaptionKeys[] = {"", "TableHeaderType", "TableHeaderName", "TableHeaderValue"};
// How often the caller looks whether the worker is done while the progress window shows.
constexpr int kFinishedPollMs = 50;

// Judged by the background the rows are painted on. QColor lightness runs from 0 to 255, so a base
// of 30 counts as dark and one of 240 as light.
bool IsDarkPalette(const QPalette& APalette)
{
    return APalette.color(QPalette::Base).lightness() < 128;
}

// A difference's background: pale on a light palette, deep on a dark one, so that the
// palette's own text colour reads on it either way.
QColor MarkColor(TPListDiffOp AOp, const QPalette& APalette)
{
    const bool dark = IsDarkPalette(APalette);
    switch (AOp) {
    case TPListDiffOp::Removed:
        return dark ? QColor(0x6b, 0x2b, 0x2b) : QColor(0xff, 0xd6, 0xd6);
    case TPListDiffOp::Added:
        return dark ? QColor(0x25, 0x5a, 0x2e) : QColor(0xd3, 0xf5, 0xd3);
    case TPListDiffOp::Changed:
        return dark ? QColor(0x5c, 0x4d, 0x1c) : QColor(0xff, 0xee, 0xb0);
    case TPListDiffOp::Same:
        break;
    }
    // An invalid colour means no mark: paintEvent tests isValid before it fills the row, and takes
    // the base colour as the background instead.
    return QColor();
}

// The sign that tells a difference without its colour. Rows that are the same get an empty string,
// for which nothing is drawn.
QString MarkSymbol(TPListDiffOp AOp)
{
    switch (AOp) {
    case TPListDiffOp::Removed:
        return QStringLiteral("\u2212");
    case TPListDiffOp::Added:
        return QStringLiteral("+");
    case TPListDiffOp::Changed:
        return QStringLiteral("~");
    case TPListDiffOp::Same:
        break;
    }
    return QString();
}

// The root of the document a source hands its views (an archive as its objects, when so
// shown), or nullptr.
const TwynPListObject* ShownRoot(const TPListSource* ASource)
{
    // No source, no document and a document without a root all end in nullptr, so callers need a
    // single test.
    const TwynPList* document = ASource ? ASource->GetShownPList() : nullptr;
    return document ? document->GetRoot() : nullptr;
}

// Compares two documents on a worker and builds the aligned rows; stopping it leaves no rows.
class TPListCompareThread : public TJvwynProgressThread {
public:
    TPListCompareThread(const TwynPListObject& A, const TwynPListObject& B)
        : TJvwynProgressThread(false), FA(A), FB(B)
    {
    }

    // Two steps: the comparison, whose progress is known, and a second one for which GetProgress
    // gives -1 instead of a figure.
    qint32 GetLabelCount() const override { return 2; }
    QString GetLabelText(qint32 Index) const override
    {
        return LangText(Index == 0 ? QStringLiteral("CompareComparing") : QStringLiteral("FilteringWait"));
    }
    qint32 GetProgress(qint32 Index) const override
    {
        // The stored fraction becomes a whole percentage, cut and not rounded: 0.426 gives 42.
        return Index == 0 ? qint32(FProgress.load() * 100.0) : -1;
    }
    // After WaitFor: whether the rows are whole, and the rows, handed over once.
    bool GetCompared() const { return FCompared; }
    bool GetOutOfMemory() const { return FOutOfMemory; }
    TPListCompareRows TakeRows() { return std::move(FRows); }

protected:
    // Ends in one of three states that Compare tells apart: compared, out of memory, or neither of
    // them when the work was stopped.
    void DoWork() override
    {
        StartTiming();
        try {
            TPListComparison comparison;
            if (!ComparePLists(FA, FB, comparison, &GetTerminatedFlag(), &FProgress))
                return;
            FRows.Build(comparison, &GetTerminatedFlag());
            // Build is given the same stop flag, so the rows count as whole only if the flag is
            // still unset once Build has returned.
            FCompared = !GetTerminated();
        } catch (const std::bad_alloc&) {
            // Whatever was built before memory ran out is dropped, so half a comparison cannot be
            // taken over.
            FRows.Clear();
            FOutOfMemory = true; // told on the window's thread
        }
    }

private:
    // Not owned. Both roots have to outlive the worker, which is why Compare lends the documents
    // for as long as the worker exists.
    const TwynPListObject& FA;
    const TwynPListObject& FB;
    TPListCompareRows FRows; // the worker's own until it is done
    // Atomic because ComparePLists writes it on the worker while the window's thread may be
    // reading it for the progress shown.
    std::atomic<double> FProgress{0.0};
    bool FCompared = false;
    bool FOutOfMemory = false;
};

// Compares on the spot; raises std::bad_alloc.
void CompareAtOnce(const TwynPListObject& A, const TwynPListObject& B, TPListCompareRows& ARows)
{
    TPListComparison comparison;
    // Without a stop flag or a progress value this runs to its end or throws; the calling thread
    // waits for it.
    ComparePLists(A, B, comparison);
    ARows.Build(comparison);
}

} // namespace

// --- one side ------------------------------------------------------------------------------

TPListCompareSide::TPListCompareSide(TPListCompareView* AView, int ASide)
    : QAbstractScrollArea(AView), FView(AView), FSide(ASide)
{
    setObjectName(ASide == 0 ? QStringLiteral("CompareSideA") : QStringLiteral("CompareSideB"));
    // A model without rows: it gives the header its columns and captions. The rows themselves come
    // from the view and are painted by hand.
    FHeaderModel = new QStandardItemModel(0, kColumnCount, this);
    FHeader = NewRowHeader(this, FHeaderModel);
    FHeader->setMinimumSectionSize(kMarginWidth);
    FHeader->setSectionResizeMode(kMarginColumn, QHeaderView::Fixed);
    FHeader->resizeSection(kMarginColumn, kMarginWidth);
    // Starting widths that hold until FitColumns sizes the columns for a comparison.
    for (int column = kFirstTextColumn; column < kColumnCount; ++column)
        FHeader->resizeSection(column, column == kColumnCount - 1 ? 200 : 80);
    // Also runs for widths set from code. The press watch tells a drag from those, so fitting a
    // column is not mistaken for a choice by hand. The connection is made after the starting
    // widths are set, because the handler reads FHeaderPress, which is assigned further down.
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int AColumn) {
        if (AColumn == kFirstTextColumn && FHeaderPress->IsPressed())
            FView->FTypeColumnByHand = true; // dragged
        UpdateGeometries();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, &TPListCompareSide::FitColumn);
    FHeaderPress = new THeaderPressWatch(FHeader);
    // Leaves a strip above the viewport for the header, which is not part of the scrolled area.
    setViewportMargins(0, kRowHeaderHeight, 0, 0);
    // Both sides always keep their scroll bars, so that their rows stay level when only one
    // side's columns are wider than its view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FRowHeight = RowHeightFor(this);
}

TPListCompareSide::~TPListCompareSide() = default;

void TPListCompareSide::AddClient(IPListTreeClient* AClient)
{
    FClients.Add(AClient, GetFocusedObject());
}

void TPListCompareSide::RemoveClient(IPListTreeClient* AClient)
{
    FClients.Remove(AClient);
}

// Gives nullptr when no row is focused, while a document is lent, or when this side has a gap in
// the focused row. The rows hold const pointers because comparing only reads; the cast is there
// for the clients, whose interface takes a plain pointer.
TwynPListObject* TPListCompareSide::GetFocusedObject() const
{
    const quint32 row = FView->GetFocusedRow();
    if (row == TPListTreeRows::kNoRow || FView->IsDocumentLent())
        return nullptr;
    return const_cast<TwynPListObject*>(FView->GetRows().GetRow(row).Side(FSide));
}

void TPListCompareSide::NotifyClients()
{
    FClients.Notify(GetFocusedObject());
}

// The one source of cell text for painting, tooltips and column fitting. The loan is tested first
// because the rows' objects must not be read during it; a row past the end and a gap both give an
// empty text.
QString TPListCompareSide::GetCellText(quint32 ARow, int AColumn) const
{
    if (FView->IsDocumentLent() || ARow >= FView->GetRows().GetCount())
        return QString();
    const TPListCompareRow& row = FView->GetRows().GetRow(ARow);
    // Only a row with Head set shows the sign. Other rows of the same difference get the
    // background colour without it.
    if (AColumn == kMarginColumn)
        return row.Head ? MarkSymbol(row.Op) : QString();
    const TwynPListObject* object = row.Side(FSide);
    if (!object)
        return QString();
    // The annotation helpers count the text columns from 0, hence AColumn - 1: Name, column 2
    // here, is passed as 1. The index is asked for this side, as an item's place can differ
    // between the two documents.
    if (IsAnnotated(ARow, AColumn))
        return NodeAnnotation(object, AColumn - 1, int(row.Index(FSide)));
    switch (AColumn) {
    case 1:
        return HeadText(object->GetType_());
    case 2:
        return ShownPayloadText(object->GetName());
    case 3:
        return ShownPayloadText(object->GetData());
    default:
        return QString();
    }
}

// Does not check the range itself: ARow must be an existing row. Callers make sure of that first,
// GetCellText by its own check and CopyCell by having a focused object.
bool TPListCompareSide::IsAnnotated(quint32 ARow, int AColumn) const
{
    const TwynPListObject* object = FView->GetRows().GetRow(ARow).Side(FSide);
    return FView->GetIndexesAndCounts() && object && HasNodeAnnotation(object, AColumn - 1);
}

// Copies the object's own strings and not the text made for display, except in an annotated cell,
// where the annotation shown is what gets copied.
void TPListCompareSide::CopyCell() const
{
    // A gap or a missing focus leaves the clipboard as it was, and from here on the focused row is
    // known to exist.
    const TwynPListObject* object = GetFocusedObject();
    if (!object)
        return;
    QString text;
    // An annotated cell is sent to -1, a value no column has, so the cases below stay free for the
    // document's own strings.
    switch (IsAnnotated(FView->GetFocusedRow(), FView->GetFocusedColumn()) ? -1 : FView->GetFocusedColumn()) {
    case -1:
        text = GetCellText(FView->GetFocusedRow(), FView->GetFocusedColumn());
        break;
    case 1:
        text = object->GetType_();
        break;
    case 2:
        text = object->GetNameAsString();
        break;
    default:
        text = object->GetDataAsString();
        break;
    }
    // A string with half a surrogate pair is not valid UTF-16 and could not be converted properly
    // for another program, so such halves are replaced first.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ReplaceUnpairedSurrogates(text));
}

// The gap is tested before the kind of difference: an Added row with no object on this side is
// told as a gap here and as added on the other side.
QString TPListCompareSide::GetRowState(quint32 ARow) const
{
    if (ARow >= FView->GetRows().GetCount())
        return QString();
    const TPListCompareRow& row = FView->GetRows().GetRow(ARow);
    if (!row.Side(FSide))
        return LangText(QStringLiteral("CompareGap"));
    switch (row.Op) {
    case TPListDiffOp::Removed:
        return LangText(QStringLiteral("CompareRemoved"));
    case TPListDiffOp::Added:
        return LangText(QStringLiteral("CompareAdded"));
    case TPListDiffOp::Changed:
        return LangText(QStringLiteral("CompareChanged"));
    case TPListDiffOp::Same:
        break;
    }
    return QString();
}

int TPListCompareSide::RowsPerPage() const
{
    return PageRowCount(this, FRowHeight);
}

// Callers take a negative result to mean that there is no row at that height.
int TPListCompareSide::RowAt(int AY) const
{
    return RowAtY(this, AY, FRowHeight, FView->GetRowCount());
}

// AVisible is a position among the rows not hidden by folding, counted from the top of the list.
// It is not a row number; RowAtVisible turns the one into the other.
QRect TPListCompareSide::CellRect(int AVisible, int AColumn) const
{
    return RowCellRect(this, FHeader, AVisible, AColumn, FRowHeight);
}

// The square that holds the fold arrow, one indent wide, after one indent for each level. With the
// cell at 18, an indent of 20 and depth 3 it starts at 78. The product is worked out in 64 bits
// and capped at half of INT_MAX, so that adding the width cannot overflow for very deep rows.
QRect TPListCompareSide::BranchRect(int AVisible, quint32 ARow) const
{
    const QRect cell = CellRect(AVisible, kFirstTextColumn);
    const int indent = style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
    const qint64 left = cell.left() + qint64(FView->GetRows().GetRow(ARow).Depth) * indent;
    return QRect(int(std::min<qint64>(left, INT_MAX / 2)), cell.top(), indent, cell.height());
}

int TPListCompareSide::TypeColumnContentWidth() const
{
    const TPListCompareRows& rows = FView->GetRows();
    // The leading :: picks the free function. Without it the name would find this method, which
    // takes no arguments, and the call would not compile.
    return ::TypeColumnContentWidth(this, rows.GetShape(), [&](quint32 ARow) { return rows.GetRow(ARow).Side(FSide); });
}

// AFirstVisible matters to the Name and Value columns and has no effect on Type.
int TPListCompareSide::ColumnContentWidth(int AColumn, int AFirstVisible) const
{
    if (AColumn == kFirstTextColumn)
        return TypeColumnContentWidth();
    return TextColumnContentWidth(this, FView->GetRows().GetShape(), AFirstVisible,
                                  [&](quint32 ARow) { return GetCellText(ARow, AColumn); });
}

void TPListCompareSide::FitColumn(int AColumn)
{
    // The margin keeps its fixed width. During a loan the texts cannot be read, so there is
    // nothing to measure.
    if (AColumn < kFirstTextColumn || AColumn >= kColumnCount || FView->IsDocumentLent())
        return;
    // The sides share their widths: the wider side's texts count.
    const int top = verticalScrollBar()->value();
    const int content =
        std::max(ColumnContentWidth(AColumn, top), FView->GetSide(1 - FSide)->ColumnContentWidth(AColumn, top));
    // The caption has to fit as well: with texts 40 wide and a caption that needs 65, the column
    // becomes 65. The other side's header follows through the view's connection.
    FHeader->resizeSection(AColumn, std::max(FHeader->sectionSizeHint(AColumn), content));
    if (AColumn == kFirstTextColumn)
        FView->FTypeColumnByHand = false; // fitted again: new comparisons fit it too
}

void TPListCompareSide::FitColumns()
{
    // Type as the tree fits it on a new document (unless sized by hand), within a share of
    // the pane the tree would have (a side alone is too narrow for deep rows). Name fits the rows at the top within
    // half of what is left, so that Value, the rest of the side, shows as much.
    const int pane = std::max(FView->width(), 300);
    const int room = std::max(viewport()->width(), 300);
    int widths[kColumnCount] = {kMarginWidth, 0, 0, 0};
    if (FView->FTypeColumnByHand) {
        // A width dragged by hand is kept for later comparisons, until a double click on the
        // handle fits the column again.
        widths[kFirstTextColumn] = FHeader->sectionSize(kFirstTextColumn);
    } else {
        const int typeContent = std::max(TypeColumnContentWidth(), FView->GetSide(1 - FSide)->TypeColumnContentWidth());
        widths[kFirstTextColumn] = TypeColumnFittedWidth(FHeader, kFirstTextColumn, typeContent, pane);
    }
    const int nameContent = std::max(ColumnContentWidth(2, 0), FView->GetSide(1 - FSide)->ColumnContentWidth(2, 0));
    // With a pane of 1000, a side of 480 and Type at 120, Name may take the smaller of 250 and
    // (480 - 18 - 120) / 2 = 171. Texts 300 wide then get 171, and Value gets the 171 that are
    // left.
    const int nameRoom = std::min(pane / 4, (room - widths[0] - widths[1]) / 2);
    // In a narrow side nameRoom can fall below the least width or even below zero. The inner max
    // keeps the upper bound from dropping under the lower one, which std::clamp does not allow.
    widths[2] = std::clamp(nameContent, kLeastNameWidth, std::max(kLeastNameWidth, nameRoom));
    widths[3] = std::max(kLeastValueWidth, room - widths[0] - widths[1] - widths[2]);
    // Setting this side's header is enough: the view's sectionResized connections carry the widths
    // over to the other side.
    for (int column = kFirstTextColumn; column < kColumnCount; ++column)
        FHeader->resizeSection(column, widths[column]);
}

// Has to run after a change in the number of visible rows, the row height or the column widths.
// The row height is refreshed first because the scroll ranges are worked out from it.
void TPListCompareSide::UpdateGeometries()
{
    FRowHeight = RowHeightFor(this);
    FitRowArea(this, FHeader, FView->GetRowCount(), FRowHeight);
}

void TPListCompareSide::RowsChanged()
{
    UpdateGeometries();
    viewport()->update();
    // Folding renumbers the visible rows, and with them the accessible children, so assistive
    // tools are told to forget the cells they know.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

// Called on both sides when the focus moves; only the side that has the keyboard focus reports it.
void TPListCompareSide::PostAccessibleFocus()
{
    const int visible = FView->GetFocusedVisible();
    if (!QAccessible::isActive() || !hasFocus() || visible < 0)
        return;
    // Accessible cells are numbered row by row over the visible rows: with four columns, visible
    // row 5 and column 2 give child 22. The child number is an int, so a cell beyond INT_MAX is
    // not reported.
    const qint64 child = qint64(visible) * kColumnCount + FView->GetFocusedColumn();
    if (child > INT_MAX)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(int(child));
    QAccessible::updateAccessibility(&event);
}

void TPListCompareSide::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    UpdateGeometries();
    // Only the first side acts, since fitting its columns sizes the other side's too. The flag is
    // cleared before the fit, so a resize event arriving during it does not start another one.
    if (FSide == 0 && FView->FFitPending && isVisible() && viewport()->height() >= 4 * FRowHeight) {
        // The first size a new comparison is shown at: columns and the focused row's place.
        FView->FFitPending = false;
        FitColumns();
        FView->CentreFocus();
    }
}

void TPListCompareSide::changeEvent(QEvent* AEvent)
{
    QAbstractScrollArea::changeEvent(AEvent);
    if (RowLayoutChanged(this, AEvent))
        RowsChanged();
}

void TPListCompareSide::scrollContentsBy(int, int)
{
    FollowRowScroll(this, FHeader);
}

// Paints in layers, one row at a time: the difference's colour, the hatching of a gap, the
// selection, the fold arrow, the text and last the focus frame. Later layers rely on the earlier
// ones being there.
void TPListCompareSide::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(AEvent->rect(), pal.brush(QPalette::Base));
    // The rows' objects must not be read during a loan, so the picture that LoanChanged took is
    // drawn instead.
    if (FView->IsDocumentLent()) {
        painter.drawPixmap(0, 0, FLentView);
        return;
    }
    const TPListCompareRows& rows = FView->GetRows();
    const TPListTreeRows& shape = rows.GetShape();
    const int count = FView->GetRowCount();
    // The vertical scroll bar counts rows and not pixels, so its value is the first visible row.
    const int top = verticalScrollBar()->value();
    if (top >= count)
        return;
    // Both sides show the selected row, but the one without the keyboard focus shows it in the
    // inactive colours.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QFontMetrics metrics = fontMetrics();
    const int indent = style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
    // Gap hatching: the text colour, faint, so it shows on any mark colour.
    QColor gapLines = pal.color(group, QPalette::Text);
    gapLines.setAlpha(70);

    // The row number is looked up once for the top row; after that NextVisible steps over folded
    // subtrees. The step is part of the loop header, so a row skipped by continue still moves it
    // on.
    quint32 row = shape.RowAtVisible(quint32(top));
    for (int visible = top; visible < count && (visible - top) * FRowHeight <= AEvent->rect().bottom();
         ++visible, row = shape.NextVisible(row)) {
        const TPListCompareRow& aligned = rows.GetRow(row);
        const TwynPListObject* object = aligned.Side(FSide);
        const bool selected = row == FView->GetFocusedRow();
        const QColor mark = MarkColor(aligned.Op, pal);
        // As wide as the viewport and not just the columns, so the mark also covers the space
        // right of the last column.
        const QRect line(0, (visible - top) * FRowHeight, viewport()->width(), FRowHeight);
        if (!line.intersects(AEvent->rect()))
            continue;
        if (mark.isValid())
            painter.fillRect(line, mark);
        if (!object) // a gap: hatched, so it reads as "nothing here" without its colour
            painter.fillRect(line, QBrush(gapLines, Qt::BDiagPattern));

        for (int column = 0; column < kColumnCount; ++column) {
            const QRect cell = CellRect(visible, column);
            if (cell.width() <= 0 || !cell.intersects(AEvent->rect()))
                continue;
            const bool focusedCell = selected && column == FView->GetFocusedColumn();
            // The margin keeps the mark's colour behind its sign, and a gap keeps its hatching,
            // even in the selected row.
            if (selected && column != kMarginColumn && object)
                painter.fillRect(cell, pal.brush(group, QPalette::Highlight));
            QRect content = cell;
            if (column == kFirstTextColumn) {
                const qint64 depthLeft = qint64(aligned.Depth) * indent;
                // An arrow that would start beyond the column is not drawn at all. The comparison
                // also makes sure that depthLeft fits an int before it is cast below.
                if (object && shape.HasChildren(row) && depthLeft < cell.width()) {
                    QStyleOption option;
                    option.initFrom(this);
                    option.rect = QRect(cell.left() + int(depthLeft), cell.top(), indent, cell.height());
                    option.state = QStyle::State_Enabled | QStyle::State_Item | QStyle::State_Children;
                    if (shape.IsExpanded(row))
                        option.state |= QStyle::State_Open;
                    painter.save();
                    // Keeps an arrow that is partly outside a narrow Type column from being drawn
                    // over the Name column.
                    painter.setClipRect(cell);
                    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
                    painter.restore();
                }
                // The text starts one indent after the arrow's place, and in rows without children
                // too, so siblings line up. In a cell from 18 to 117 with an indent of 20, depth 3
                // starts at 98; depth 10 would start at 238 and is capped at 118, which leaves a
                // width of 0 and so no text.
                content.setLeft(int(std::min<qint64>(cell.left() + depthLeft + indent, cell.right() + 1)));
            }
            content.adjust(kTextMargin, 0, -kTextMargin, 0);
            const QString text = GetCellText(row, column);
            if (content.width() > 0 && !text.isEmpty()) {
                QFont font = painter.font();
                // Set for each text, because the painter keeps its font and the margin's bold
                // would otherwise carry over to the next cells.
                font.setBold(column == kMarginColumn);
                painter.setFont(font);
                // A selected cell takes the highlight's text colour. An annotation elsewhere takes
                // the fainter placeholder colour, adjusted to the background really behind it,
                // which is the mark's colour in a row that differs.
                QColor pen = pal.color(group, QPalette::Text);
                if (selected && column != kMarginColumn && object)
                    pen = pal.color(group, QPalette::HighlightedText);
                else if (IsAnnotated(row, column)) // an index or a count: an annotation, not the document's text
                    pen = LegibleTextColor(pal.color(group, QPalette::PlaceholderText),
                                           mark.isValid() ? mark : pal.color(group, QPalette::Base));
                painter.setPen(pen);
                const Qt::Alignment align = column == kMarginColumn ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
                // The sign is centred in the full cell, since the text margins would take up too
                // much of the narrow margin column.
                painter.drawText(column == kMarginColumn ? cell : content, int(align) | Qt::TextSingleLine,
                                 metrics.elidedText(text, Qt::ElideRight, std::max(content.width(), 0)));
            }
            // Drawn whether or not the cell has an object, so the keyboard position can still be
            // seen on a gap.
            if (focusedCell && hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell.adjusted(0, 0, -1, -1);
                focus.backgroundColor = pal.color(group, QPalette::Highlight);
                focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
    }
}

bool TPListCompareSide::viewportEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(AEvent);
        const int visible = RowAt(help->pos().y());
        const int column = FHeader->logicalIndexAt(help->pos().x());
        if (visible >= 0 && column >= 0) {
            const quint32 row = FView->RowAtVisible(visible);
            const QRect cell = CellRect(visible, column);
            const QString text = column == kMarginColumn ? GetRowState(row) : GetCellText(row, column);
            // A text gets a tooltip once it is wider than half its cell: in a cell 100 wide, a
            // text of 60 shows one and a text of 50 does not. The margin's row state is shown at
            // any width, as the sign alone does not spell it out.
            if (!text.isEmpty() && (column == kMarginColumn || fontMetrics().horizontalAdvance(text) > cell.width() / 2)) {
                // Given the cell's rectangle, Qt hides the tip as soon as the pointer leaves that
                // cell.
                QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        AEvent->ignore();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(AEvent);
}

// Copy and F7 are handled before the test for an empty list. Vertical moves come next, and what
// remains works on the focused row's folding or on the column.
void TPListCompareSide::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->matches(QKeySequence::Copy)) {
        CopyCell();
        AEvent->accept();
        return;
    }
    if (AEvent->key() == Qt::Key_F7) {
        // The keypad flag is ignored. F7 with modifiers other than Shift is accepted but does
        // nothing.
        const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier)
            FView->GoToNextDifference();
        else if (modifiers == Qt::ShiftModifier)
            FView->GoToPreviousDifference();
        AEvent->accept();
        return;
    }
    const int count = FView->GetRowCount();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    const TPListTreeRows& shape = FView->GetRows().GetShape();
    const int current = FView->GetFocusedVisible();
    const quint32 row = FView->GetFocusedRow();
    // A negative result means the key is not one that moves between rows, so the keys below get
    // their turn.
    const int moved = VerticalMoveTarget(AEvent->key(), current, count, RowsPerPage());
    if (moved >= 0) {
        FView->SetFocusedCell(moved, FView->GetFocusedColumn());
        AEvent->accept();
        return;
    }
    // The cases change these two, and they are applied together at the end. Folding or unfolding
    // the focused row leaves its own position as it is, so target can stay at current; without a
    // focused row, Left and Right start at the first one.
    int target = current;
    int column = FView->GetFocusedColumn();
    switch (AEvent->key()) {
    case Qt::Key_Left:
        if (current < 0)
            target = 0;
        else if (shape.HasChildren(row) && shape.IsExpanded(row))
            FView->SetRowExpanded(current, false);
        else if (column > kFirstTextColumn)
            --column;
        break;
    case Qt::Key_Right:
        if (current < 0)
            target = 0;
        else if (shape.HasChildren(row) && !shape.IsExpanded(row))
            FView->SetRowExpanded(current, true);
        else if (column < kColumnCount - 1)
            ++column;
        break;
    case Qt::Key_Plus:
        if (current >= 0)
            FView->SetRowExpanded(current, true);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Asterisk:
        if (current >= 0) {
            AEvent->key() == Qt::Key_Minus ? FView->CollapseAll() : FView->ExpandAll();
            target = FView->GetFocusedVisible(); // the focused row may have moved up
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    // When neither the row nor the column changed, FocusRow returns at once and the clients are
    // not told again.
    if (target >= 0)
        FView->SetFocusedCell(target, column);
    AEvent->accept();
}

void TPListCompareSide::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    const int visible = RowAt(pos.y());
    if (visible < 0) {
        QAbstractScrollArea::mousePressEvent(AEvent);
        return;
    }
    const quint32 row = FView->RowAtVisible(visible);
    const TPListTreeRows& shape = FView->GetRows().GetShape();
    // A press on the fold arrow does not select the row. The focus moves only if the folding hides
    // the focused row.
    if (AEvent->button() == Qt::LeftButton && shape.HasChildren(row) && BranchRect(visible, row).contains(pos)) {
        FView->SetRowExpanded(visible, !shape.IsExpanded(row));
        return;
    }
    // In the margin, or right of the last column where the header gives -1, the row is selected
    // and the focused column stays.
    const int column = FHeader->logicalIndexAt(pos.x());
    FView->SetFocusedCell(visible, column >= kFirstTextColumn ? column : FView->GetFocusedColumn());
}

// The second press of a double click arrives here and not in mousePressEvent, so two quick clicks
// on a fold arrow toggle the row twice.
void TPListCompareSide::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    const int visible = RowAt(AEvent->position().toPoint().y());
    if (AEvent->button() != Qt::LeftButton || visible < 0)
        return;
    const quint32 row = FView->RowAtVisible(visible);
    const TPListTreeRows& shape = FView->GetRows().GetShape();
    if (shape.HasChildren(row))
        FView->SetRowExpanded(visible, !shape.IsExpanded(row));
}

void TPListCompareSide::focusInEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    viewport()->update();
    // The side focused last stays the active one when the focus leaves the view, so
    // GetActiveObject still has a side to ask first.
    FView->SetActiveSide(FSide);
    if (QAccessible::isActive())
        QTimer::singleShot(0, this, [this] { PostAccessibleFocus(); });
}

void TPListCompareSide::focusOutEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    viewport()->update();
}

// --- the view ------------------------------------------------------------------------------

TPListCompareView::TPListCompareView(QWidget* AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("CompareView"));
    // The second document lives in a source of the view's own, while the first one's source
    // belongs to the caller of Start.
    FSourceB = new TPListSource(this);
    FSourceB->setObjectName(QStringLiteral("CompareSource"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    FBar = new QWidget(this);
    FBar->setObjectName(QStringLiteral("CompareBar"));
    auto* bar = new QHBoxLayout(FBar);
    bar->setContentsMargins(4, 2, 4, 2);
    FCountLabel = new QLabel(FBar);
    FCountLabel->setObjectName(QStringLiteral("CompareCount"));
    FCountLabel->setTextFormat(Qt::PlainText);
    FPositionLabel = new QLabel(FBar);
    FPositionLabel->setObjectName(QStringLiteral("ComparePosition"));
    FPositionLabel->setTextFormat(Qt::PlainText);
    FPreviousButton = new QToolButton(FBar);
    FPreviousButton->setObjectName(QStringLiteral("ComparePrevious"));
    FPreviousButton->setArrowType(Qt::UpArrow);
    // A click on the arrows must not take the keyboard focus away from the side being read.
    FPreviousButton->setFocusPolicy(Qt::NoFocus);
    FNextButton = new QToolButton(FBar);
    FNextButton->setObjectName(QStringLiteral("CompareNext"));
    FNextButton->setArrowType(Qt::DownArrow);
    FNextButton->setFocusPolicy(Qt::NoFocus);
    FOnlyDifferencesBox = new QCheckBox(FBar);
    FOnlyDifferencesBox->setObjectName(QStringLiteral("CompareOnlyDifferences"));
    bar->addWidget(FCountLabel);
    bar->addSpacing(12);
    bar->addWidget(FPreviousButton);
    bar->addWidget(FNextButton);
    bar->addWidget(FPositionLabel);
    bar->addStretch(1);
    bar->addWidget(FOnlyDifferencesBox);
    layout->addWidget(FBar);
    connect(FPreviousButton, &QToolButton::clicked, this, &TPListCompareView::GoToPreviousDifference);
    connect(FNextButton, &QToolButton::clicked, this, &TPListCompareView::GoToNextDifference);
    connect(FOnlyDifferencesBox, &QCheckBox::toggled, this, &TPListCompareView::SetOnlyDifferences);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("CompareSplitter"));
    // Neither side can be dragged to nothing, since a comparison needs both in view.
    splitter->setChildrenCollapsible(false);
    for (int side = 0; side < 2; ++side) {
        // Each side under its file's path (shortened in the middle when it does not fit).
        auto* pane = new QWidget(splitter);
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        paneLayout->setSpacing(1);
        FFileLabels[side] = new TStatusLabel(pane);
        FFileLabels[side]->setObjectName(side == 0 ? QStringLiteral("CompareFileA") : QStringLiteral("CompareFileB"));
        FFileLabels[side]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // the sides share the width
        FSides[side] = new TPListCompareSide(this, side);
        paneLayout->addWidget(FFileLabels[side]);
        paneLayout->addWidget(FSides[side], 1);
        splitter->addWidget(pane);
        splitter->setStretchFactor(side, 1);
    }
    layout->addWidget(splitter, 1);

    // The sides scroll and size their columns in step.
    for (int side = 0; side < 2; ++side) {
        TPListCompareSide* from = FSides[side];
        TPListCompareSide* to = FSides[1 - side];
        // Connected in both directions, which does not go round in circles: a scroll bar given the
        // value it already has sends no signal. The same holds for the header sections below.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(), &QScrollBar::setValue);
        connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
                &QScrollBar::setValue);
        connect(from->GetHeader(), &QHeaderView::sectionResized, to, [to](int AColumn, int, int ASize) {
            to->GetHeader()->resizeSection(AColumn, ASize);
        });
    }

    // Escape anywhere in the view ends it. F7 and Shift+F7 are the sides' keys, so that a
    // window's own commands on those keys reach the view from anywhere without a clash.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TPListCompareView::End);
    // Escape works while the focus is in the view or one of its children, and leaves the rest of
    // the window alone.
    escape->setContext(Qt::WidgetWithChildrenShortcut);

    FLangRegistration.Register(this);
    UpdateBar();
}

TPListCompareView::~TPListCompareView()
{
    // Taken back first, so that a change of language cannot reach a view that is being taken down.
    FLangRegistration.Reset();
    // The first source is not the view's and may live on, so it must not keep pointers to the
    // client inside this view.
    End();
}

// A loan made by the view's own comparison does not count: FBusy is set for that time and the rows
// are already empty, so there is nothing to keep hands off.
bool TPListCompareView::IsDocumentLent() const
{
    return !FBusy && ((FSourceA && FSourceA->IsLent()) || FSourceB->IsLent());
}

void TPListCompareView::ReloadLang()
{
    for (TPListCompareSide* side : FSides) {
        side->FHeaderModel->setHeaderData(TPListCompareSide::kMarginColumn, Qt::Horizontal, QString());
        for (int column = kFirstTextColumn; column < TPListCompareSide::kColumnCount; ++column)
            side->FHeaderModel->setHeaderData(column, Qt::Horizontal,
                                              LangText(QString::fromLatin1(kCaptionKeys[column])));
        side->setAccessibleName(LangText(side->GetSide() == 0 ? QStringLiteral("CompareFirstDocument")
                                                              : QStringLiteral("CompareSecondDocument")));
    }
    FBar->setAccessibleName(LangText(QStringLiteral("CompareBar")));
    FOnlyDifferencesBox->setText(LangText(QStringLiteral("CompareOnlyDifferences")));
    FPreviousButton->setToolTip(LangText(QStringLiteral("ComparePrevious")) + QStringLiteral(" (Shift+F7)"));
    FPreviousButton->setAccessibleName(LangText(QStringLiteral("ComparePrevious")));
    FNextButton->setToolTip(LangText(QStringLiteral("CompareNext")) + QStringLiteral(" (F7)"));
    FNextButton->setAccessibleName(LangText(QStringLiteral("CompareNext")));
    // The count and the position are translated texts too and have to be made again.
    UpdateBar();
}

// --- starting and ending ---------------------------------------------------------------------

bool TPListCompareView::Start(TPListSource* ASource, const QString& AFileNameB)
{
    // Ends the running comparison even if the new one then cannot start, so a result of false
    // leaves the view with no comparison.
    End();
    if (!ShownRoot(ASource) || ASource->IsLent())
        return false;
    // Set before the file is loaded, so that both documents are shown the same way, as archived
    // objects or as plain data.
    FSourceB->SetArchiveAsObjects(ASource->GetArchiveAsObjects());
    if (!LoadSecond(AFileNameB))
        return false;
    // Makes a delayed End that was posted for an earlier comparison recognise that it is out of
    // date.
    ++FSession;
    FSourceA = ASource;
    FFileNameA = ASource->GetPListFileName();
    // The sources are hooked only once the second document is there, so the early returns above
    // have nothing to undo.
    FSourceA->AddClient(&FClientA);
    FSourceB->AddClient(&FClientB);
    FLoanA = connect(FSourceA, &TPListSource::LoanChanged, this, &TPListCompareView::LoanChanged);
    FLoanB = connect(FSourceB, &TPListSource::LoanChanged, this, &TPListCompareView::LoanChanged);
    // Set before Compare for two reasons: End does nothing without it and could not undo a failed
    // comparison, and UpdateBar would leave the count empty.
    FComparing = true;
    FFileLabels[0]->SetFullText(FFileNameA);
    FFileLabels[1]->SetFullText(AFileNameB);
    // A comparison that was stopped or ran out of memory is undone by End, which emits Ended;
    // Started is emitted only after success.
    if (!Compare(false)) {
        End();
        return false;
    }
    Q_EMIT Started();
    return true;
}

bool TPListCompareView::LoadSecond(const QString& AFileName)
{
    FBusy = true; // the source's notices are not a comparison's yet
    // Resets the flag on every way out, and after the message box, so notices stay muted while the
    // box is open.
    const auto notBusy = qScopeGuard([this] { FBusy = false; });
    // The same name again would not be read again: start from none.
    FSourceB->SetPListFileName(QString());
    FSourceB->SetPListFileName(AFileName);
    const TwynPList* document = FSourceB->GetPList();
    if (document && document->GetRoot())
        return true;
    FSourceB->SetPListFileName(QString());
    if (document) { // read, but not a property list (a failure's box was the source's)
        const QString name = HeadText(ReplaceUnpairedSurrogates(QFileInfo(AFileName).fileName()), 255);
        MessageDlg(LangText(QStringLiteral("FileNotPList")).replace(QLatin1String("%s"), name), TMsgDlgType::mtError,
                   mbOK, this);
    }
    return false;
}

void TPListCompareView::End()
{
    if (!FComparing)
        return;
    // Unloading the second document below would otherwise come back as a change to deal with. The
    // rows go first because they point into both documents.
    FBusy = true;
    ClearRows();
    disconnect(FLoanA);
    disconnect(FLoanB);
    if (FSourceA)
        FSourceA->RemoveClient(&FClientA);
    FSourceB->RemoveClient(&FClientB);
    FSourceB->SetPListFileName(QString());
    FSourceA = nullptr;
    FComparing = false;
    for (TStatusLabel* label : FFileLabels)
        label->SetFullText(QString());
    FBusy = false;
    // FComparing is false by now, so the bar turns empty. Ended comes last, when the view is idle
    // again, so a receiver may start a new comparison.
    UpdateBar();
    Q_EMIT Ended();
}

void TPListCompareView::DocumentChanged(bool AReload)
{
    // Drops the notices the view caused itself and those that come while no comparison runs.
    if (FBusy || !FComparing)
        return;
    const bool bothThere = ShownRoot(FSourceA) && ShownRoot(FSourceB);
    if (bothThere && !AReload && FSourceA->GetPListFileName() == FFileNameA
        && FSourceA->GetArchiveAsObjects() != FSourceB->GetArchiveAsObjects()) {
        // The same file on the left shown another way (an archive as its objects, or not):
        // the second is shown that way too.
        FBusy = true;
        // Changing the setting can send a notice of its own; FBusy keeps it from entering this
        // method again.
        FSourceB->SetArchiveAsObjects(FSourceA->GetArchiveAsObjects());
        FBusy = false;
        // From here on it is treated like a reload: compare again and keep the focused row.
        AReload = true;
    }
    if (!AReload || !bothThere) {
        // Another document on the left, or a file gone: nothing left to compare. The rows
        // point into the document that goes, so they go first.
        ClearRows();
        EndSoon();
        return;
    }
    if (!Compare(true))
        EndSoon();
}

void TPListCompareView::EndSoon()
{
    // Not while a source is telling its clients: once it is done.
    const quint64 session = FSession;
    // The number is captured so that the timer ends only the comparison it was meant for. If it
    // was posted in session 3 and Start has since made it 4, nothing happens.
    QTimer::singleShot(0, this, [this, session] {
        if (session == FSession)
            End();
    });
}

// When a document is lent to somebody else, each side keeps a picture of its viewport for
// paintEvent to draw. The end of the loan drops the picture and the live rows are painted again.
void TPListCompareView::LoanChanged(bool ALent)
{
    if (FBusy)
        return;
    for (TPListCompareSide* side : FSides) {
        side->FLentView = ALent ? side->viewport()->grab() : QPixmap();
        side->viewport()->update();
    }
}

// --- comparing -----------------------------------------------------------------------------

bool TPListCompareView::Compare(bool AKeepFocus)
{
    // Taken while the old rows still stand: ClearRows below drops the focus and scrolls to the
    // top, so the path and both scroll positions have to be saved first.
    const std::vector<TPathStep> path = AKeepFocus ? FocusedPath() : std::vector<TPathStep>();
    const int top = FSides[0]->verticalScrollBar()->value();
    const int left = FSides[0]->horizontalScrollBar()->value();
    ClearRows();
    if (!ShownRoot(FSourceA) || !ShownRoot(FSourceB))
        return false;
    const TwynPListObject& rootA = *ShownRoot(FSourceA);
    const TwynPListObject& rootB = *ShownRoot(FSourceB);

    FBusy = true;
    bool outOfMemory = false;
    try {
        // The guard sits inside the try block, so FBusy is off again before the error box opens
        // and before the new rows are shown.
        const auto notBusy = qScopeGuard([this] { FBusy = false; });
        // Small documents are compared at once, without loans or a progress window. If SyncNodes
        // were 1000, documents of 400 and 500 nodes would go here, and 400 and 600 would go to the
        // worker.
        if (CountNodes(rootA, SyncNodes) + CountNodes(rootB, SyncNodes) < SyncNodes) {
            CompareAtOnce(rootA, rootB, FRows);
        } else {
            // Both documents are read on the worker: they are lent for that time.
            const QPointer<TPListSource> sourceA(FSourceA);
            // The first source is not the view's and could be deleted while the progress window
            // handles events, so it is held by a QPointer and tested before its loan is ended.
            sourceA->BeginLoan();
            FSourceB->BeginLoan();
            const auto endLoans = qScopeGuard([this, &sourceA] {
                FSourceB->EndLoan();
                if (sourceA)
                    sourceA->EndLoan();
            });
            // Declared after the guard that ends the loans and so destroyed before it runs: the
            // worker is gone before the documents are given back, also on an early return or an
            // exception.
            std::unique_ptr<TPListCompareThread> worker;
            try {
                worker = MakeThread<TPListCompareThread>(rootA, rootB);
            } catch (const EThread&) {
                // No thread to spare: the window waits for the comparison.
                CompareAtOnce(rootA, rootB, FRows);
            }
            if (worker) {
                WaitWithProgressDialog(worker.get(), ProgressDelayMs, kFinishedPollMs);
                outOfMemory = worker->GetOutOfMemory();
                // Neither compared nor out of memory means it was stopped. That needs no message,
                // and the rows stay empty as ClearRows left them.
                if (!worker->GetCompared() && !outOfMemory)
                    return false;
                FRows = worker->TakeRows();
            }
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        FRows.Clear();
        MessageDlg(OutOfMemoryMessage(), TMsgDlgType::mtError, mbOK, this);
        return false;
    }
    // Folded before the sides are told, so they work out their scroll ranges once, for the rows
    // really shown.
    if (FOnlyDifferences)
        FRows.FoldSame();
    RowsChanged();

    if (AKeepFocus) {
        // Only now do the scroll bars have the new rows' ranges; set any earlier, the old
        // positions would be cut to an empty list's range.
        for (TPListCompareSide* side : FSides) {
            side->verticalScrollBar()->setValue(top);
            side->horizontalScrollBar()->setValue(left);
        }
        const quint32 row = FindRowByPath(path);
        if (row != TPListTreeRows::kNoRow) {
            // The row as it was: unfolded (when "Only differences" folded it), where it was.
            for (quint32 hiding = FRows.GetShape().ShownAncestor(row); hiding != row;
                 hiding = FRows.GetShape().ShownAncestor(row))
                FRows.GetShape().SetExpanded(hiding, true);
            RowsChanged();
            FocusRow(row, FFocusedColumn);
        }
    } else if (!FRows.GetDifferenceRows().empty()) {
        // A new comparison opens at its first difference, or at the root when the documents do not
        // differ.
        FitColumnsWhenShown();
        ShowRow(FRows.GetDifferenceRows().front());
    } else if (FRows.GetCount() > 0) {
        FitColumnsWhenShown();
        FocusRow(0, FFocusedColumn);
    }
    // FocusRow updates the bar as well, but it is not called when there was no focused row to
    // keep.
    UpdateBar();
    return true;
}

void TPListCompareView::FitColumnsWhenShown()
{
    // The same test as in resizeEvent, and the two have to agree: with rows 20 high, a side lower
    // than 80 waits for the resize that makes it tall enough. Fitting to an unsettled size would
    // give wrong widths.
    FFitPending = !FSides[0]->isVisible() || FSides[0]->viewport()->height() < 4 * FSides[0]->GetRowHeight();
    if (!FFitPending)
        FSides[0]->FitColumns();
}

// The focus is dropped and the clients are told before the rows go, so no client is left holding
// an object of a document about to be freed. The focused column is kept for the next comparison.
void TPListCompareView::ClearRows()
{
    FFocusedRow = TPListTreeRows::kNoRow;
    NotifyClients();
    FRows.Clear();
    for (TPListCompareSide* side : FSides)
        side->verticalScrollBar()->setValue(0);
    RowsChanged();
}

void TPListCompareView::RowsChanged()
{
    for (TPListCompareSide* side : FSides)
        side->RowsChanged();
}

// Describes the focused row from the root down, each step by its path part and its place among its
// siblings, so that FindRowByPath can find it again in rows built anew. Empty when no row is
// focused.
std::vector<TPListCompareView::TPathStep> TPListCompareView::FocusedPath() const
{
    std::vector<TPathStep> path;
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return path;
    // Up through the rows: a row's parent is the nearest row above it that is shallower.
    const TPListTreeRows& shape = FRows.GetShape();
    quint32 row = FFocusedRow;
    for (;;) {
        const TPListCompareRow& here = FRows.GetRow(row);
        // A row has an object on at least one side, so where A has a gap B is there to name it.
        const TwynPListObject* object = here.A ? here.A : here.B;
        quint32 parent = TPListTreeRows::kNoRow;
        // Runs from the row just above down to 0. The test comes before the decrement because the
        // counter is unsigned; for row 0 the loop is not entered and the parent stays kNoRow.
        for (quint32 above = row; above-- > 0;) {
            if (FRows.GetRow(above).Depth < here.Depth) {
                parent = above;
                break;
            }
        }
        quint32 index = 0;
        if (parent != TPListTreeRows::kNoRow) {
            // GetEnd jumps over a sibling's whole subtree. With the parent at 0 and children at 1,
            // 4 and 5, row 5 is reached in two jumps and gets index 2.
            for (quint32 sibling = parent + 1; sibling < row; sibling = shape.GetEnd(sibling))
                ++index;
        }
        path.push_back({object->GetOwner() ? object->GetPathPart() : QString(), index});
        if (parent == TPListTreeRows::kNoRow)
            break;
        row = parent;
    }
    // The steps were gathered from the focused row upwards, while the search goes downwards.
    std::reverse(path.begin(), path.end());
    return path;
}

// Follows the path as far as it still exists: if a step finds no match, the row reached so far is
// returned, so a deleted item hands its focus to the nearest surviving ancestor. The root is taken
// as matching without comparing its part.
quint32 TPListCompareView::FindRowByPath(const std::vector<TPathStep>& APath) const
{
    if (APath.empty() || FRows.GetCount() == 0)
        return TPListTreeRows::kNoRow;
    const TPListTreeRows& shape = FRows.GetShape();
    quint32 found = 0;
    for (size_t level = 1; level < APath.size(); ++level) {
        // Among the children with this part, the one whose place is nearest the old one.
        quint32 best = TPListTreeRows::kNoRow;
        quint32 bestDistance = 0;
        quint32 index = 0;
        for (quint32 child = found + 1; child < shape.GetEnd(found); child = shape.GetEnd(child), ++index) {
            // Both places are unsigned, so the smaller is taken from the larger; a plain
            // difference could wrap round.
            const quint32 distance = index > APath[level].Index ? index - APath[level].Index : APath[level].Index - index;
            if (best != TPListTreeRows::kNoRow && index > APath[level].Index && distance >= bestDistance)
                break; // every later child lies farther still
            const TPListCompareRow& row = FRows.GetRow(child);
            const TwynPListObject* object = row.A ? row.A : row.B;
            // With an old place of 4 and matching children at 2 and 5, the first is taken at
            // distance 2 and then replaced by the second at distance 1. At equal distance the
            // earlier one stays. The part is compared last, as it is the costly test.
            if ((best == TPListTreeRows::kNoRow || distance < bestDistance) && object->GetPathPart() == APath[level].Part) {
                best = child;
                bestDistance = distance;
            }
        }
        if (best == TPListTreeRows::kNoRow)
            break;
        found = best;
    }
    return found;
}

// --- focus and folding -----------------------------------------------------------------------

int TPListCompareView::GetFocusedVisible() const
{
    // -1 stands for no focused row, and also for a focused row that is hidden in a fold.
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return -1;
    const quint32 visible = FRows.GetShape().VisibleOf(FFocusedRow);
    return visible == TPListTreeRows::kNoRow ? -1 : int(visible);
}

// A position outside the list clears the focus; it is not moved to the nearest row.
void TPListCompareView::SetFocusedCell(int AVisible, int AColumn)
{
    const quint32 row = AVisible >= 0 && AVisible < GetRowCount() ? RowAtVisible(AVisible) : TPListTreeRows::kNoRow;
    FocusRow(row, AColumn);
}

void TPListCompareView::FocusRow(quint32 ARow, int AColumn)
{
    // The margin cannot take the focus: column 0 becomes column 1.
    const int column = std::clamp(AColumn, kFirstTextColumn, TPListCompareSide::kColumnCount - 1);
    if (ARow == FFocusedRow && column == FFocusedColumn)
        return;
    FFocusedRow = ARow;
    FFocusedColumn = column;
    // Scrolled first, so that the cell is in view by the time the clients and assistive tools hear
    // of it.
    ScrollToFocus();
    NotifyClients();
    for (TPListCompareSide* side : FSides) {
        side->viewport()->update();
        side->PostAccessibleFocus();
    }
    UpdateBar();
}

// Scrolls no farther than needed. With 20 rows to a page and the top at 0, visible row 25 moves
// the top to 6, which makes it the last row shown. The other side follows through the connected
// scroll bars.
void TPListCompareView::ScrollToFocus()
{
    const int visible = GetFocusedVisible();
    if (visible < 0)
        return;
    QScrollBar* vertical = FSides[FActiveSide]->verticalScrollBar();
    const int page = FSides[FActiveSide]->RowsPerPage();
    if (visible < vertical->value())
        vertical->setValue(visible);
    else if (visible >= vertical->value() + page)
        vertical->setValue(visible - page + 1);
}

void TPListCompareView::ShowRow(quint32 ARow)
{
    if (ARow >= FRows.GetCount())
        return;
    TPListTreeRows& shape = FRows.GetShape();
    bool expanded = false;
    // ShownAncestor gives the row itself once nothing hides it. Until then each pass unfolds the
    // ancestor that hides it, from the outside in, so the loop ends after at most one pass for
    // each level.
    for (quint32 hiding = shape.ShownAncestor(ARow); hiding != ARow; hiding = shape.ShownAncestor(ARow)) {
        shape.SetExpanded(hiding, true);
        expanded = true;
    }
    if (expanded)
        RowsChanged();
    FocusRow(ARow, FFocusedColumn);
    CentreFocus();
}

void TPListCompareView::CentreFocus()
{
    const int visible = GetFocusedVisible();
    // With 20 rows to a page, visible row 50 puts the top at 40. Near either end the scroll bar
    // limits the value to its range, and the row is then not centred.
    if (visible >= 0)
        FSides[0]->verticalScrollBar()->setValue(visible - FSides[0]->RowsPerPage() / 2);
}

void TPListCompareView::SetRowExpanded(int AVisible, bool AExpanded)
{
    if (AVisible < 0 || AVisible >= GetRowCount())
        return;
    FRows.GetShape().SetExpanded(RowAtVisible(AVisible), AExpanded);
    RowsChanged();
    if (FFocusedRow != TPListTreeRows::kNoRow) {
        // Folding may have hidden the focused row; the focus then moves up to the ancestor that
        // still shows.
        const quint32 shown = FRows.GetShape().ShownAncestor(FFocusedRow);
        if (shown != FFocusedRow)
            FocusRow(shown, FFocusedColumn);
    }
}

bool TPListCompareView::CanExpandOrCollapseAll() const
{
    // Row 0 is the root: when it has no children there is nothing to fold.
    return FComparing && !IsDocumentLent() && FRows.GetCount() > 0 && FRows.GetShape().HasChildren(0);
}

void TPListCompareView::ExpandAll()
{
    SetSubtreeExpanded(true);
}

void TPListCompareView::CollapseAll()
{
    SetSubtreeExpanded(false);
}

void TPListCompareView::SetSubtreeExpanded(bool AExpanded)
{
    if (!CanExpandOrCollapseAll())
        return;
    // The focused row's subtree, as the tree does; the whole comparison when it has none.
    TPListTreeRows& shape = FRows.GetShape();
    const bool focusedHasChildren = FFocusedRow != TPListTreeRows::kNoRow && shape.HasChildren(FFocusedRow);
    const quint32 row = focusedHasChildren ? FFocusedRow : 0;
    if (AExpanded)
        shape.ExpandSubtree(row);
    else
        shape.CollapseSubtree(row);
    RowsChanged();
    if (FFocusedRow != TPListTreeRows::kNoRow)
        FocusRow(shape.ShownAncestor(FFocusedRow), FFocusedColumn);
    // Needed even if the focused row is still the same: FocusRow then returns early, but the rows
    // above it may have been folded or unfolded and have shifted it out of view.
    ScrollToFocus();
}

void TPListCompareView::SetActiveSide(int ASide)
{
    if (ASide == FActiveSide)
        return;
    FActiveSide = ASide;
    // The focused row is unchanged, but the active clients may now be shown the other document's
    // object.
    NotifyClients();
}

// When the active side has a gap in the focused row, the other side's object stands in, so an
// added or removed item can be inspected from both sides.
TwynPListObject* TPListCompareView::GetActiveObject() const
{
    TwynPListObject* object = FSides[FActiveSide]->GetFocusedObject();
    return object ? object : FSides[1 - FActiveSide]->GetFocusedObject();
}

void TPListCompareView::AddActiveClient(IPListTreeClient* AClient)
{
    FActiveClients.Add(AClient, GetActiveObject());
}

void TPListCompareView::RemoveActiveClient(IPListTreeClient* AClient)
{
    FActiveClients.Remove(AClient);
}

void TPListCompareView::NotifyClients()
{
    for (TPListCompareSide* side : FSides)
        side->NotifyClients();
    FActiveClients.Notify(GetActiveObject());
}

// --- differences -----------------------------------------------------------------------------

size_t TPListCompareView::GetFocusedDifference() const
{
    // Without this test kNoRow would be looked up as if it were a row.
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return 0;
    const size_t at = FRows.DifferenceAtOrAfter(FFocusedRow);
    const std::vector<quint32>& differences = FRows.GetDifferenceRows();
    return at < differences.size() && differences[at] == FFocusedRow ? at + 1 : 0;
}

bool TPListCompareView::CanGoToNextDifference() const
{
    const std::vector<quint32>& differences = FRows.GetDifferenceRows();
    // The difference rows are in ascending order, so comparing with the last one is enough.
    return !differences.empty() && (FFocusedRow == TPListTreeRows::kNoRow || differences.back() > FFocusedRow);
}

bool TPListCompareView::CanGoToPreviousDifference() const
{
    const std::vector<quint32>& differences = FRows.GetDifferenceRows();
    return !differences.empty() && FFocusedRow != TPListTreeRows::kNoRow && differences.front() < FFocusedRow;
}

void TPListCompareView::GoToNextDifference()
{
    if (!CanGoToNextDifference())
        return;
    const std::vector<quint32>& differences = FRows.GetDifferenceRows();
    // One past the focused row, so that a difference already focused is not found again: with
    // differences at 3, 8 and 15 and the focus on 8, the search from 9 gives 15. The check above
    // guarantees that there is one to find.
    const size_t next = FFocusedRow == TPListTreeRows::kNoRow ? 0 : FRows.DifferenceAtOrAfter(FFocusedRow + 1);
    ShowRow(differences[next]);
}

void TPListCompareView::GoToPreviousDifference()
{
    if (!CanGoToPreviousDifference())
        return;
    // The entry before the first one at or after the focus: with differences at 3, 8 and 15, a
    // focus on 8 leads to 3 and a focus on 10 to 8. The check above ensures that the index is at
    // least 1.
    ShowRow(FRows.GetDifferenceRows()[FRows.DifferenceAtOrAfter(FFocusedRow) - 1]);
}

void TPListCompareView::SetIndexesAndCounts(bool AOn)
{
    if (AOn == FIndexesAndCounts)
        return;
    FIndexesAndCounts = AOn;
    // The annotations change cell texts in both sides, so both are repainted; the column widths
    // stay as they are.
    RowsChanged();
}

void TPListCompareView::SetOnlyDifferences(bool AValue)
{
    if (FOnlyDifferencesBox->isChecked() != AValue)
        FOnlyDifferencesBox->setChecked(AValue); // comes back here
    // When the call came from code, the check box has already run this method through its signal
    // and the work is done, so the outer call stops here.
    if (AValue == FOnlyDifferences)
        return;
    FOnlyDifferences = AValue;
    // Without rows the setting is just remembered; Compare folds the next rows by it.
    if (FRows.GetCount() == 0)
        return;
    // Switching it off unfolds the whole comparison, including rows that were folded by hand.
    if (AValue)
        FRows.FoldSame();
    else
        FRows.GetShape().ExpandSubtree(0);
    RowsChanged();
    if (FFocusedRow != TPListTreeRows::kNoRow) {
        const quint32 shown = FRows.GetShape().ShownAncestor(FFocusedRow);
        if (shown != FFocusedRow)
            FocusRow(shown, FFocusedColumn);
        // Folding or unfolding moves rows about, so a focused row that still shows may have left
        // the view.
        ScrollToFocus();
    }
}

// Has to be called after a change of the rows, the focus, the language or FComparing, since the
// texts and both buttons' states are worked out from these.
void TPListCompareView::UpdateBar()
{
    const quint64 count = GetDifferenceCount();
    QString text;
    if (!FComparing)
        text = QString();
    else if (count == 0)
        text = LangText(QStringLiteral("CompareNoDifferences"));
    else if (count == 1)
        text = LangText(QStringLiteral("CompareOneDifference"));
    else
        text = LangText(QStringLiteral("CompareDifferences")).arg(count);
    FCountLabel->setText(text);
    const size_t focused = GetFocusedDifference();
    // Shown only while a difference is focused; on the second of five, the numbers 2 and 5 are put
    // into the text in that order.
    FPositionLabel->setText(focused > 0 ? LangText(QStringLiteral("FindMatchOf")).arg(focused).arg(count) : QString());
    FPreviousButton->setEnabled(CanGoToPreviousDifference());
    FNextButton->setEnabled(CanGoToNextDifference());
}
