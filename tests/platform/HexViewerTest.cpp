/*
 * Checks a hex viewer on two levels. The layout functions are called directly with fixed cell
 * sizes and plain numbers, covering hit testing, caret moves, cursor rectangles and the scroll bar
 * decision. The widget itself is then shown through TShownViewer, which feeds it a stream and
 * sends mouse and wheel events to its viewport; results are read back from its getters, its scroll
 * bars, the clipboard and the painted pixels. Widget tests ask GetMetrics for the cell size,
 * because there the font decides it. The viewer is handed a view that owns no bytes, so the array
 * behind it must live as long as the viewer shows it.
 */
#include "app/PListLang.h"
#include "platform/gui/HexViewerLayout.h"
#include "platform/gui/JvwynHexViewer.h"
#include "platform/wynLang.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <climits>

namespace {

// A line of 16 bytes is laid out in these cells: the offset column takes cells 0 to 7, the digits
// of byte k start at cell 9 + 3k, and the characters start at cell 57 = 9 + 3 * 16. A character
// cell is cw + 1 pixels wide, so character 3 starts at 57 * 8 + 3 * 9 = 483.
constexpr int cw = 8, lh = 16;
const THexMetrics kMetrics{cw, lh};

// The viewer, shown (so its viewport is laid out) in a given client size.
struct TShownViewer {
    // The stream is given last, once the viewer has its font, size and a laid-out viewport, so the
    // scroll bars are decided from real measurements. The caller keeps the bytes alive.
    explicit TShownViewer(QSize client, QByteArrayView bytes)
    {
        Viewer.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Without a frame no border takes part of the client size a test asks for.
        Viewer.setFrameStyle(QFrame::NoFrame);
        Viewer.resize(client);
        Viewer.show();
        Viewer.ShowStream(bytes);
    }
    // Sends a move with no button held, which is a hover and not a drag. The position is in
    // viewport coordinates, and sendEvent returns after the event is handled, so the cursor can be
    // read at once.
    void MoveMouse(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, Viewer.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Viewer.viewport(), &move);
    }
    // The delta goes in as the angle, where 120 is one notch and a negative value turns the wheel
    // towards the user. The pixel delta stays null, so the angle is what the viewer has to go by.
    void Wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, Viewer.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewer.viewport(), &wheel);
    }
    TJvwynHexViewer Viewer;
};

// Byte i holds the low eight bits of i, so the values start over after 255: byte 256 is 0 again.
// In the first 256 bytes the value equals the offset, which makes expected hex text easy to
// derive.
QByteArray Bytes(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

TEST(HexLayout, ByteAtPoint)
{
    const struct {
        const char* where;
        int x, y;
        qint64 expected;
    } cases[] = {
        {"offset column", 3, 2, -1},
        {"gap after the offset column", 8 * cw + 2, 2, -1},
        {"first digit of byte 0", 9 * cw, 0, 0},
        {"second digit of byte 0", 11 * cw - 1, lh - 1, 0},
        {"gap after byte 0", 11 * cw, 2, -1},
        {"first digit of byte 1", 12 * cw, 2, 1},
        {"second digit of byte 15", 56 * cw - 1, 2, 15},
        {"gap after byte 15", 56 * cw + 1, 2, -1},
        {"character 0", 57 * cw, 2, 0},
        {"character 7", 57 * cw + 7 * (cw + 1) + cw, 2, 7},
        {"last pixel of character 15", 57 * cw + 16 * (cw + 1) - 1, 2, 15},
        {"past the character part", 57 * cw + 16 * (cw + 1), 2, -1},
        {"byte 3 of line 1", 18 * cw, lh, 19},
        {"character 3 of line 1", 57 * cw + 3 * (cw + 1), lh + 5, 19},
        {"past the end of the stream", 21 * cw, lh, -1},
        {"line past the end", 9 * cw, 2 * lh, -1},
        {"above the content", 9 * cw, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexByteAtPoint(kMetrics, 20, c.x, c.y), c.expected) << c.where;
}

// Dragging selects the byte nearest the pointer, in the half it is over.
TEST(HexLayout, NearestByte)
{
    const struct {
        const char* where;
        int x, y;
        qint64 expected;
        bool inChars;
    } cases[] = {
        {"offset column: the line's first byte", 3, lh + 2, 16, false},
        {"left of the content", -40, 2, 0, false},
        {"gap after byte 0", 11 * cw, 2, 0, false},
        {"second digit of byte 15", 56 * cw - 1, 2, 15, false},
        {"gap after byte 15", 56 * cw + 1, 2, 15, false},
        {"character 0", 57 * cw, 2, 0, true},
        {"past the character part", 57 * cw + 20 * (cw + 1), 2, 15, true},
        {"above the content", 12 * cw, -30, 1, false},
        {"below the last line", 12 * cw, 9 * lh, 17, false},
        {"past the end of the stream", 30 * cw, lh, 19, false},
    };
    for (const auto& c : cases) {
        const THexHit hit = HexNearestByte(kMetrics, 20, c.x, c.y);
        EXPECT_EQ(hit.Offset, c.expected) << c.where;
        EXPECT_EQ(hit.InChars, c.inChars) << c.where;
    }
    // An empty stream has no nearest byte, so even a point on the first digit gives -1.
    EXPECT_EQ(HexNearestByte(kMetrics, 0, 9 * cw, 0).Offset, -1);
}

TEST(HexLayout, CaretMoves)
{
    // The stream has 100 bytes and a page is 3 lines, 48 bytes. Moves by a page are held to the
    // ends: 60 + 48 = 108 becomes 99, and 20 - 48 becomes 0. Moves by one line that would leave
    // the stream don't happen at all: Down from 90 would reach 106, so it stays at 90. Line end
    // from 97 stops at 99, as the last line is short. With no caret yet, -1, Right goes to byte 0.
    const struct {
        THexMove move;
        qint64 from, expected;
    } cases[] = {
        {THexMove::Left, 5, 4},       {THexMove::Left, 0, 0},         {THexMove::Right, 99, 99},
        {THexMove::Up, 20, 4},        {THexMove::Up, 4, 4},           {THexMove::Down, 4, 20},
        {THexMove::Down, 90, 90},     {THexMove::PageDown, 5, 53},    {THexMove::PageDown, 60, 99},
        {THexMove::PageUp, 60, 12},   {THexMove::PageUp, 20, 0},      {THexMove::LineStart, 37, 32},
        {THexMove::LineEnd, 37, 47},  {THexMove::LineEnd, 97, 99},    {THexMove::First, 50, 0},
        {THexMove::Last, 3, 99},      {THexMove::Right, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexMoveCaret(c.from, 100, c.move, 3), c.expected) << int(c.move) << " from " << c.from;
    // With no bytes there is no offset a caret could take, so the answer is -1 for an empty
    // stream.
    EXPECT_EQ(HexMoveCaret(0, 0, THexMove::Right, 3), -1);
}

TEST(HexLayout, CursorRect)
{
    const struct {
        const char* what;
        qint64 len, pos;
        QRect expected;
    } cases[] = {
        {"byte 0", 1, 0, QRect(QPoint(9 * cw, 0), QPoint(57 * cw + (cw + 1) - 1, lh - 1))},
        {"byte 5 of line 2", 1, 37, QRect(QPoint(24 * cw, 2 * lh), QPoint(57 * cw + 6 * (cw + 1) - 1, 3 * lh - 1))},
        {"bytes 15 and 16 span two whole lines", 2, 15, QRect(QPoint(9 * cw, 0), QPoint(57 * cw + 17 * (cw + 1) - 1, 2 * lh - 1))},
        {"no byte", 1, -1, QRect()},
        {"no length", 0, 3, QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexCursorRect(kMetrics, c.len, c.pos), c.expected) << c.what;
}

TEST(HexLayout, ScrollBarDecision)
{
    // Taken from the layout code, so that the cases sit exactly on the edge where one pixel less
    // brings in the horizontal bar.
    const int lineWidth = HexLineWidth(cw);
    const int vbar = 15, hbar = 14;
    // The client size excludes bars already shown, so their thickness is added back before
    // deciding; otherwise a bar could keep itself alive. In the last case 85 x 36 becomes 100 x
    // 50. The horizontal bar is needed and leaves 50 - 14 = 36 pixels, two lines of 16, so three
    // lines need the vertical bar as well. In the case before it, three lines don't fit in 32
    // pixels, the vertical bar takes 15 from an exact line width, and that calls for the
    // horizontal one.
    const struct {
        const char* what;
        QSize client;
        bool horzShown, vertShown;
        qint64 size;
        THexScrollBars expected;
    } cases[] = {
        {"exactly a line wide, fits in height", {lineWidth, 10 * lh}, false, false, 160, {false, 0, 0, false, 0, 0}},
        {"a line wide once the shown vertical bar goes", {lineWidth - vbar, 10 * lh}, false, true, 160, {false, 0, 0, false, 0, 0}},
        {"empty stream", {100, 100}, false, false, 0, {true, lineWidth, 100, false, 0, 0}},
        {"seventeen bytes are two lines", {lineWidth + vbar, lh}, false, false, 17, {false, 0, 0, true, 2, 1}},
        {"narrow and short: a page is at least a line", {100, lh}, false, false, 17, {true, lineWidth, 100 - vbar, true, 2, 1}},
        {"the vertical bar brings in the horizontal one", {lineWidth, 2 * lh}, false, false, 48, {true, lineWidth, lineWidth - vbar, true, 3, 1}},
        {"both shown, both still needed", {100 - vbar, 50 - hbar}, true, true, 48, {true, lineWidth, 100 - vbar, true, 3, 2}},
    };
    for (const auto& c : cases) {
        const std::optional<THexScrollBars> bars = DecideHexScrollBars(c.client, {c.horzShown, c.vertShown, vbar, hbar}, c.size, kMetrics);
        // Stops the test here, since the lines below read through the optional.
        ASSERT_TRUE(bars) << c.what;
        EXPECT_EQ(bars->HorzShown, c.expected.HorzShown) << c.what;
        EXPECT_EQ(bars->HorzRange, c.expected.HorzRange) << c.what;
        EXPECT_EQ(bars->HorzPage, c.expected.HorzPage) << c.what;
        EXPECT_EQ(bars->VertShown, c.expected.VertShown) << c.what;
        EXPECT_EQ(bars->VertRange, c.expected.VertRange) << c.what;
        EXPECT_EQ(bars->VertPage, c.expected.VertPage) << c.what;
    }
    // With no room or no line height there is nothing to decide, and the result is empty instead
    // of a pair of hidden bars.
    EXPECT_FALSE(DecideHexScrollBars({0, 100}, {}, 10, kMetrics)) << "no width";
    EXPECT_FALSE(DecideHexScrollBars({100, 0}, {}, 10, kMetrics)) << "no height";
    EXPECT_FALSE(DecideHexScrollBars({100, 100}, {}, 10, THexMetrics{cw, 0})) << "no metrics yet";
}

TEST(HexLayout, ThePayloadOfTheLargestSizeScrollsToItsLastLine)
{
    // The last byte is at offset 2147483646, which is column 14 of its line, and the stream has
    // 2^27 = 134217728 lines. Counted in pixels of 16 per line the height would be 2^31, one more
    // than an int holds; counted in lines the range fits easily.
    const qint64 size = 2147483647;
    const std::optional<THexScrollBars> bars = DecideHexScrollBars({400, 200}, {false, false, 15, 14}, size, kMetrics);
    ASSERT_TRUE(bars);
    ASSERT_TRUE(bars->VertShown);
    EXPECT_EQ(bars->VertRange, HexLineCount(size));
    EXPECT_EQ(bars->VertPage, (200 - 14) / lh);
    // A bar's highest value is its range less a page: 134217728 - 11 = 134217717, with a page of
    // (200 - 14) / 16 = 11 full lines.
    const qint64 lastTopLine = bars->VertRange - bars->VertPage;
    EXPECT_LE(lastTopLine, qint64(INT_MAX)) << "a scroll bar holds it";
    // Scrolled to the end, the last line on screen holds the last byte (byte 14 of its line).
    const qint64 lastLineY = (lastTopLine + bars->VertPage - 1) * lh;
    EXPECT_EQ(HexByteAtPoint(kMetrics, size, HexCharX(cw, 14), lastLineY), size - 1);
    // The last argument is the line at the top of the screen. The last byte is then on the page's
    // eleventh line, at 10 * 16 = 160.
    EXPECT_EQ(HexCursorRect(kMetrics, 1, size - 1, lastTopLine).top(), (bars->VertPage - 1) * lh);
    // Byte 0 lies 134217717 * 16 = 2147483472 pixels above the screen, close to the limit of int.
    // The rectangle is held so that it ends at -2^24, and QRect's inclusive bottom is one less.
    EXPECT_EQ(HexCursorRect(kMetrics, 1, 0, lastTopLine).bottom(), -(1 << 24) - 1) << "far above: held";
}

TEST(HexViewer, AStreamNearTwoGibibytesIsShownToItsLastByte)
{
    // Pages never touched cost nothing: only the lines on screen are read.
    const size_t size = 2147483647;
    // A private anonymous mapping reads as zeros, and MAP_NORESERVE asks for no swap to back it,
    // so nearly 2 GiB of address space is enough for the test.
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bytes == MAP_FAILED)
        GTEST_SKIP() << "no address space for the stream";
    {
        // The enclosing block destroys the viewer before the munmap below. The view doesn't own
        // the mapping, so a viewer that lived longer could read unmapped pages.
        TShownViewer shown(QSize(700, 200), QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
        TJvwynHexViewer& viewer = shown.Viewer;
        const THexMetrics m = viewer.GetMetrics();
        QScrollBar& vert = *viewer.verticalScrollBar();
        vert.setValue(vert.maximum());
        // The top of the last line that fits whole. A partly visible line below it doesn't count
        // towards the page, so at the bar's maximum this is the stream's last line.
        const int lastLineY = (viewer.viewport()->height() / m.LineHeight - 1) * m.LineHeight;
        // Points are in viewport coordinates, so the horizontal scroll position is taken off the
        // column's place in the content.
        EXPECT_EQ(viewer.ByteAtPoint(HexCharX(m.CharWidth, 14) - viewer.horizontalScrollBar()->value(), lastLineY + 1),
                  qint64(size) - 1);
        // Grabbing makes the viewport paint, which runs the drawing code at the far end of the
        // stream too.
        EXPECT_FALSE(viewer.viewport()->grab().isNull());
    }
    munmap(bytes, size);
}

TEST(HexViewer, ScrollBarsFollowTheStream)
{
    const QByteArray bytes = Bytes(1000);
    TShownViewer shown(QSize(300, 100), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    const THexMetrics m = viewer.GetMetrics();
    ASSERT_GT(m.CharWidth, 0);
    ASSERT_GT(m.LineHeight, 0);
    EXPECT_EQ(viewer.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // A bar's maximum plus its page step is the whole range: 1000 bytes are 62 full lines and one
    // of 8 bytes, 63 in all.
    EXPECT_EQ(viewer.verticalScrollBar()->maximum() + viewer.verticalScrollBar()->pageStep(), 63) << "lines";
    EXPECT_EQ(viewer.verticalScrollBar()->pageStep(), viewer.viewport()->height() / m.LineHeight);
    EXPECT_EQ(viewer.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(viewer.horizontalScrollBar()->pageStep(), viewer.viewport()->width());

    // Wide enough for a line and a vertical bar: the horizontal bar goes.
    const int vbar = viewer.verticalScrollBar()->sizeHint().width();
    // Whatever lies between widget and viewport apart from the vertical bar. It must be measured
    // while that bar is shown, and it lets the resize below give a viewport of exactly one line
    // width.
    const int inset = viewer.width() - viewer.viewport()->width() - vbar;
    viewer.resize(inset + viewer.GetLineWidth() + vbar, 100);
    EXPECT_EQ(viewer.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(viewer.viewport()->width(), viewer.GetLineWidth());

    // An empty stream needs no vertical bar.
    viewer.ShowStream(QByteArrayView(bytes.constData(), 0));
    EXPECT_EQ(viewer.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(HexViewer, PointerScrolledDownFiveLines)
{
    const QByteArray bytes = Bytes(1000);
    TShownViewer shown(QSize(200, 100), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    const THexMetrics m = viewer.GetMetrics();
    // The vertical bar counts lines and the horizontal one pixels, hence the cell width in one and
    // not in the other.
    viewer.verticalScrollBar()->setValue(5);
    viewer.horizontalScrollBar()->setValue(2 * m.CharWidth);
    // The top line is line 5; byte 3's first digit is 2 cells further left on screen.
    EXPECT_EQ(viewer.ByteAtPoint(18 * m.CharWidth - 2 * m.CharWidth, 1), 5 * 16 + 3);
    EXPECT_EQ(viewer.CursorRect(1, 5 * 16 + 3).topLeft(), QPoint(16 * m.CharWidth, 0));

    shown.MoveMouse(QPoint(16 * m.CharWidth, 1));
    EXPECT_EQ(viewer.GetCursorPos(), 83);
    EXPECT_EQ(viewer.GetCursorLen(), 1);

    // Another stream keeps the scroll positions and the cursor; no stream leaves the bars.
    const QByteArray other = Bytes(900);
    viewer.ShowStream(other);
    EXPECT_EQ(viewer.verticalScrollBar()->value(), 5);
    EXPECT_EQ(viewer.horizontalScrollBar()->value(), 2 * m.CharWidth);
    EXPECT_EQ(viewer.GetCursorPos(), 83);
    viewer.Clear();
    EXPECT_FALSE(viewer.HasStream());
    EXPECT_EQ(viewer.verticalScrollBar()->value(), 5);
    EXPECT_EQ(viewer.ByteAtPoint(16 * m.CharWidth, 1), -1);
}

TEST(HexViewer, PaintsTheLinesWithTheHoveredAndTheSelectedBytesMarked)
{
    // Seventeen bytes leave a single byte on the second line, so the test can also look at empty
    // slots. The letters give three cells a visible character; the other values lie outside
    // printable ASCII.
    QByteArray bytes = Bytes(17);
    bytes[1] = 'A';
    bytes[2] = 'C';
    bytes[16] = 'B';
    TShownViewer shown(QSize(800, 120), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    QPalette palette = viewer.palette();
    const QColor base(Qt::white), text(Qt::black), highlight(0, 0, 255), highlightedText(255, 255, 0);
    // Each of red and green goes from 255 towards 0 by two fifths: 255 - 102 = 153. Blue is 255 in
    // both colours and stays.
    const QColor hover(153, 153, 255); // two fifths of the way from the base to the highlight
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    viewer.setPalette(palette);
    // These hide the constants of the same name, as the painted cells have the size of the real
    // font.
    const int cw = viewer.GetMetrics().CharWidth, lh = viewer.GetMetrics().LineHeight;
    shown.MoveMouse(QPoint(57 * cw + 1 * (cw + 1) + 2, 3)); // character cell of byte 1
    ASSERT_EQ(viewer.GetCursorPos(), 1);
    // Both ends are included. The selection is kept away from the hovered byte 1, so each mark can
    // be checked by itself.
    viewer.SetSelection(5, 6); // bytes 5 and 6

    const QImage image = viewer.viewport()->grab().toImage();
    // Counts exact matches only, so the blended edge pixels of smoothed text count as neither
    // background nor text. The loops include right and bottom as QRect does, so a cell of one
    // plain colour gives exactly its area.
    auto count = [&](QRect cell, const QColor& colour) {
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    auto hexCell = [&](int line, int k) { return QRect(HexByteX(cw, k), line * lh, 2 * cw, lh); };
    auto charCell = [&](int line, int k) { return QRect(HexCharX(cw, k), line * lh, cw + 1, lh); };
    auto area = [](QRect r) { return r.width() * r.height(); };

    // Byte 1 is tinted in both halves, bytes 5 and 6 (and the gap between them) selected:
    // no base colour left in their cells, text on them.
    const std::pair<QRect, QColor> marked[] = {
        {hexCell(0, 1), hover},     {charCell(0, 1), hover},     {hexCell(0, 5), highlight},
        {hexCell(0, 6), highlight}, {charCell(0, 5), highlight}, {charCell(0, 6), highlight},
    };
    for (const auto& [cell, colour] : marked) {
        // No base colour means the mark fills the cell; fewer marked pixels than the area means
        // that text is drawn over it.
        EXPECT_EQ(count(cell, base), 0);
        EXPECT_GT(count(cell, colour), 0);
        EXPECT_LT(count(cell, colour), area(cell));
    }
    // No text falls into the gap, so here the highlight must cover each pixel.
    EXPECT_EQ(count(QRect(HexByteX(cw, 5) + 2 * cw, 0, cw, lh), highlight), cw * lh);
    // The other bytes are drawn on the base colour; a byte outside printable ASCII is ".".
    for (const QRect cell : {hexCell(0, 0), hexCell(0, 2), charCell(0, 2), QRect(0, lh, 8 * cw, lh), hexCell(1, 0),
                             charCell(1, 0), charCell(0, 0)}) {
        EXPECT_EQ(count(cell, highlight), 0);
        EXPECT_EQ(count(cell, hover), 0);
        EXPECT_LT(count(cell, base), area(cell)) << "something is drawn";
    }
    // Blank: the gaps beside the single marked byte and after the selection, the empty
    // slots after the one byte of the second line, and below the last line.
    for (const QRect blank : {QRect(11 * cw, 0, cw, lh), QRect(14 * cw, 0, cw, lh), QRect(HexByteX(cw, 6) + 2 * cw, 0, cw, lh),
                              hexCell(1, 1), charCell(1, 1), QRect(QPoint(0, 2 * lh), image.rect().bottomRight())})
        EXPECT_EQ(count(blank, base), area(blank));
}

// A drag selects in either half, Shift with the keys extends, the keys alone move; Ctrl+C
// copies hex pairs and Copy as text the characters shown.
TEST(HexViewer, SelectsByDragAndKeysAndCopies)
{
    QByteArray bytes = Bytes(40);
    bytes.replace(16, 4, "Hi! ");
    TShownViewer shown(QSize(800, 120), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    const THexMetrics m = viewer.GetMetrics();
    const int cw = m.CharWidth, lh = m.LineHeight;
    EXPECT_EQ(viewer.GetSelLength(), 0);
    EXPECT_EQ(viewer.focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    // In the hex half: from byte 14 down to byte 17 of the next line.
    const QPoint from(HexByteX(cw, 14) + 1, 2), to(HexByteX(cw, 1) + 1, lh + 2);
    QTest::mousePress(viewer.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    {
        QMouseEvent move(QEvent::MouseMove, to, viewer.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.viewport(), &move);
    }
    QTest::mouseRelease(viewer.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(viewer.GetSelStart(), 14);
    EXPECT_EQ(viewer.GetSelLength(), 4);
    EXPECT_FALSE(viewer.IsCaretInChars());
    EXPECT_EQ(viewer.SelectionAsHex(), QStringLiteral("0E 0F 48 69"));
    // The bytes 0E and 0F aren't printable and come out as dots, as they do on screen.
    EXPECT_EQ(viewer.SelectionAsText(), QStringLiteral("..Hi"));
    QTest::keyClick(&viewer, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0E 0F 48 69"));

    // Shift with the keys moves the caret's end; the keys alone leave one byte selected.
    QTest::keyClick(&viewer, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&viewer, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(viewer.SelectionAsText(), QStringLiteral("..Hi! "));
    // The two steps right took the caret from 17 to 19; a line up is 3, before the anchor at 14.
    // The selection turns round the anchor and runs from 3 to 14, twelve bytes.
    QTest::keyClick(&viewer, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(viewer.GetSelStart(), 3);
    EXPECT_EQ(viewer.GetSelLength(), 12); // bytes 3 .. 14: the anchor stays
    // Without Shift the anchor comes along: from 3 the caret goes to the end of its line, 15, and
    // that byte alone is selected. The next key extends from there to the last byte, 39, giving 39
    // - 15 + 1 = 25.
    QTest::keyClick(&viewer, Qt::Key_End);
    EXPECT_EQ(viewer.GetSelStart(), 15);
    EXPECT_EQ(viewer.GetSelLength(), 1);
    QTest::keyClick(&viewer, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(viewer.GetSelLength(), 25);

    // In the character half, with a click and Shift+click.
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(HexCharX(cw, 0) + 1, lh + 2));
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(HexCharX(cw, 2) + 1, lh + 2));
    EXPECT_TRUE(viewer.IsCaretInChars());
    EXPECT_EQ(viewer.SelectionAsText(), QStringLiteral("Hi!"));
    QTest::keyClick(&viewer, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(viewer.GetSelStart(), 0);
    EXPECT_EQ(viewer.GetSelLength(), 40);

    // Another range clears the selection.
    viewer.ShowStream(QByteArrayView(bytes).first(8));
    // The selection is dropped with the old range, whereas the hovered byte and the scroll
    // positions are kept when another stream is shown.
    EXPECT_EQ(viewer.GetSelLength(), 0);
    EXPECT_EQ(viewer.SelectionAsHex(), QString());
}

TEST(HexViewer, TheContextMenuCopiesAndSelects)
{
    // The language tables belong to the whole process, so they are closed and opened again to
    // start from a known state. The item texts expected below depend on the language set here.
    wynLangFinalize();
    wynLangInitialize();
    PListLangInitialize();
    SetLanguage(1033);
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, and
    // B is one. The length of 3 leaves out the terminating zero.
    const QByteArray bytes("A\x01" "B", 3);
    TShownViewer shown(QSize(800, 120), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    viewer.SetSelection(0, 2);
    QStringList items;
    // Must be set before the event is sent: sending it doesn't return until the menu closes, so
    // the timer has to fire inside the menu's own event loop. Started afterwards, it would come
    // too late to close the menu.
    QTimer::singleShot(0, &viewer, [&items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves just the lambda, not the test; the comparison of the items below
        // then fails as well.
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text() + QLatin1Char('|') + action->shortcut().toString();
        }
        menu->actions().at(1)->trigger(); // Copy as text
        // Triggering an action from code doesn't close the menu, so it is closed by hand to let
        // the blocked call return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewer.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(viewer.viewport(), &event);
    EXPECT_EQ(items, (QStringList{"&Copy|Ctrl+C", "Copy &as text|", "&Select all|Ctrl+A"}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A.B"));
    wynLangFinalize();
}

TEST(HexViewer, WheelScrollsByLinesPagesAndSideways)
{
    const QByteArray bytes = Bytes(4000);
    TShownViewer shown(QSize(200, 100), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    const int lh = viewer.GetMetrics().LineHeight;
    // Set explicitly because the default comes from the system. It holds for the whole
    // application, not just for this viewer.
    QApplication::setWheelScrollLines(3);
    QScrollBar& vert = *viewer.verticalScrollBar();
    QScrollBar& horz = *viewer.horizontalScrollBar();

    // The vertical bar counts lines.
    vert.setValue(20);
    shown.Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(vert.value(), 23) << "one notch towards the user: three lines down";
    shown.Wheel(120, Qt::NoModifier);
    EXPECT_EQ(vert.value(), 20);
    shown.Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(vert.value(), 20 + viewer.viewport()->height() / lh) << "Ctrl: one page";

    horz.setValue(100);
    shown.Wheel(-120, Qt::ShiftModifier);
    // The horizontal bar counts pixels, so a notch moves it by the height of three lines.
    EXPECT_EQ(horz.value(), 100 + 3 * lh);
    EXPECT_EQ(vert.value(), 20 + viewer.viewport()->height() / lh) << "Shift leaves the vertical position";
    // The same notch now goes the other way and undoes the step before, which brings the bar back
    // to 100.
    viewer.setLayoutDirection(Qt::RightToLeft);
    shown.Wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(horz.value(), 100) << "right to left: reversed";
}
