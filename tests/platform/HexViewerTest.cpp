/*
 * Checks a hex view at two levels. The HexLayout tests call the pure geometry functions with fixed
 * metrics: point to byte, byte range to rectangle, and client size to scroll bars. The HexViewer
 * tests then show a real widget, feed it a stream, send mouse and wheel events to its viewport,
 * and compare scroll values, cursor and painted pixels with the same geometry. Vertical scroll
 * positions count lines while horizontal ones count pixels, so the expected values convert between
 * viewport and content coordinates.
 */
#include "platform/gui/HexViewerLayout.h"
#include "platform/gui/JvwynHexViewer.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <climits>

namespace {

// Fixed cell sizes let the layout tests run without a font or a widget. The widget tests ask the
// viewer for its own metrics instead, since those depend on the system font.
constexpr int cw = 8, lh = 16;
const THexMetrics kMetrics{cw, lh};

// The viewer, shown (so its viewport is laid out) in a given client size.
struct TShownViewer {
    // Without a frame, the client size given is shared only by the viewport and the scroll bars.
    // The stream comes last, when the viewport already has its shown size. A QByteArrayView owns
    // nothing, so the caller keeps the bytes alive while the viewer shows them.
    explicit TShownViewer(QSize client, QByteArrayView bytes)
    {
        Viewer.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        Viewer.setFrameStyle(QFrame::NoFrame);
        Viewer.resize(client);
        Viewer.show();
        Viewer.ShowStream(bytes);
    }
    // The event goes straight to the viewport and is handled before sendEvent returns, so a test
    // can read the cursor on its next line. No button is held: hovering alone must move the
    // cursor.
    void MoveMouse(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, Viewer.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Viewer.viewport(), &move);
    }
    // The delta is in eighths of a degree, 120 for one notch of a common wheel, and negative
    // towards the user. It is always given on the vertical axis, so sideways scrolling has to come
    // from the modifiers.
    void Wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, Viewer.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Viewer.viewport(), &wheel);
    }
    TJvwynHexViewer Viewer;
};

// Values wrap after 255, so byte 256 is 0 again.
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
    const int lineWidth = HexLineWidth(cw);
    const int vbar = 15, hbar = 14;
    // The client size excludes bars already shown, so the decision first adds them back: 85 by 36
    // with both bars is 100 by 50 in full. One bar can force the other: 48 bytes are 3 lines and
    // do not fit in 32 pixels, the vertical bar then takes 15 pixels from an exact line width, and
    // the horizontal bar leaves 32 - 14 = 18 pixels, a page of one line.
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
        // No result means that nothing can be decided yet, which differs from a result with both
        // bars hidden; the three calls after the loop expect the former.
        const std::optional<THexScrollBars> bars = DecideHexScrollBars(c.client, {c.horzShown, c.vertShown, vbar, hbar}, c.size, kMetrics);
        ASSERT_TRUE(bars) << c.what;
        EXPECT_EQ(bars->HorzShown, c.expected.HorzShown) << c.what;
        EXPECT_EQ(bars->HorzRange, c.expected.HorzRange) << c.what;
        EXPECT_EQ(bars->HorzPage, c.expected.HorzPage) << c.what;
        EXPECT_EQ(bars->VertShown, c.expected.VertShown) << c.what;
        EXPECT_EQ(bars->VertRange, c.expected.VertRange) << c.what;
        EXPECT_EQ(bars->VertPage, c.expected.VertPage) << c.what;
    }
    EXPECT_FALSE(DecideHexScrollBars({0, 100}, {}, 10, kMetrics)) << "no width";
    EXPECT_FALSE(DecideHexScrollBars({100, 0}, {}, 10, kMetrics)) << "no height";
    EXPECT_FALSE(DecideHexScrollBars({100, 100}, {}, 10, THexMetrics{cw, 0})) << "no metrics yet";
}

TEST(HexLayout, ThePayloadOfTheLargestSizeScrollsToItsLastLine)
{
    // This is 2^31 - 1 bytes, or 2^27 lines, the last one a byte short. A page is 186 / 16 = 11
    // lines. Counting lines keeps the scroll range far below INT_MAX, whereas the pixel position
    // of the last line, 2147483632, only just fits an int.
    const qint64 size = 2147483647;
    const std::optional<THexScrollBars> bars = DecideHexScrollBars({400, 200}, {false, false, 15, 14}, size, kMetrics);
    ASSERT_TRUE(bars);
    ASSERT_TRUE(bars->VertShown);
    EXPECT_EQ(bars->VertRange, HexLineCount(size));
    EXPECT_EQ(bars->VertPage, (200 - 14) / lh);
    const qint64 lastTopLine = bars->VertRange - bars->VertPage;
    EXPECT_LE(lastTopLine, qint64(INT_MAX)) << "a scroll bar holds it";
    // Scrolled to the end, the last line on screen holds the last byte (byte 14 of its line).
    const qint64 lastLineY = (lastTopLine + bars->VertPage - 1) * lh;
    EXPECT_EQ(HexByteAtPoint(kMetrics, size, HexCharX(cw, 14), lastLineY), size - 1);
    EXPECT_EQ(HexCursorRect(kMetrics, 1, size - 1, lastTopLine).top(), (bars->VertPage - 1) * lh);
    // Byte 0 lies about 2^31 pixels above the top line. The expected edge is held at -2^24
    // instead, which keeps the widget coordinates far from int overflow.
    EXPECT_EQ(HexCursorRect(kMetrics, 1, 0, lastTopLine).bottom(), -(1 << 24) - 1) << "far above: held";
}

TEST(HexViewer, AStreamNearTwoGibibytesIsShownToItsLastByte)
{
    // Pages never touched cost nothing: only the lines on screen are read.
    const size_t size = 2147483647;
    // An anonymous mapping reads as zeros, and MAP_NORESERVE asks for no swap to back it, so a
    // stream of this size needs address space but hardly any memory.
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bytes == MAP_FAILED)
        GTEST_SKIP() << "no address space for the stream";
    {
        // The inner block destroys the viewer before munmap, as the view it was given points into
        // the mapping.
        TShownViewer shown(QSize(700, 200), QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
        TJvwynHexViewer& viewer = shown.Viewer;
        const THexMetrics m = viewer.GetMetrics();
        QScrollBar& vert = *viewer.verticalScrollBar();
        vert.setValue(vert.maximum());
        // Only whole lines count: a line cut off at the bottom edge lies beyond the last line
        // reached by scrolling.
        const int lastLineY = (viewer.viewport()->height() / m.LineHeight - 1) * m.LineHeight;
        EXPECT_EQ(viewer.ByteAtPoint(HexCharX(m.CharWidth, 14) - viewer.horizontalScrollBar()->value(), lastLineY + 1),
                  qint64(size) - 1);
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
    // A bar's maximum is the last top line, range minus page, so adding the page gives the line
    // count back: 1000 bytes are 62 full lines and one of 8 bytes.
    EXPECT_EQ(viewer.verticalScrollBar()->maximum() + viewer.verticalScrollBar()->pageStep(), 63) << "lines";
    EXPECT_EQ(viewer.verticalScrollBar()->pageStep(), viewer.viewport()->height() / m.LineHeight);
    EXPECT_EQ(viewer.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(viewer.horizontalScrollBar()->pageStep(), viewer.viewport()->width());

    // Wide enough for a line and a vertical bar: the horizontal bar goes.
    const int vbar = viewer.verticalScrollBar()->sizeHint().width();
    // Whatever the widget loses besides the vertical bar is measured here, so the resize leaves
    // the viewport exactly one line wide, the narrowest size that needs no horizontal bar.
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
    // After this the viewer has no stream, so it can outlive the second array, which is destroyed
    // first.
    viewer.Clear();
    EXPECT_FALSE(viewer.HasStream());
    EXPECT_EQ(viewer.verticalScrollBar()->value(), 5);
    EXPECT_EQ(viewer.ByteAtPoint(16 * m.CharWidth, 1), -1);
}

TEST(HexViewer, PaintsTheLinesWithTheByteUnderThePointerHighlighted)
{
    // Seventeen bytes put a single byte on the second line. Byte 0 keeps the value 0 and so has no
    // printable character, while the letters give the other tested cells something to draw.
    QByteArray bytes = Bytes(17);
    bytes[1] = 'A';
    bytes[2] = 'C';
    bytes[16] = 'B';
    TShownViewer shown(QSize(800, 120), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    QPalette palette = viewer.palette();
    const QColor base(Qt::white), text(Qt::black), highlight(0, 0, 255), highlightedText(255, 255, 0);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    viewer.setPalette(palette);
    const int cw = viewer.GetMetrics().CharWidth, lh = viewer.GetMetrics().LineHeight;
    shown.MoveMouse(QPoint(57 * cw + 1 * (cw + 1) + 2, 3)); // character cell of byte 1
    ASSERT_EQ(viewer.GetCursorPos(), 1);

    const QImage image = viewer.viewport()->grab().toImage();
    // Only exact matches count. Smoothed glyph edges have mixed colours, so the checks ask for
    // none, some or all of a cell's pixels and never for a precise number of text pixels.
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

    // Byte 1 is highlighted in both halves: no base colour left in its cells, text on them.
    for (const QRect cell : {hexCell(0, 1), charCell(0, 1)}) {
        EXPECT_EQ(count(cell, base), 0);
        EXPECT_GT(count(cell, highlight), 0);
        EXPECT_LT(count(cell, highlight), area(cell));
    }
    // The other bytes are drawn on the base colour.
    for (const QRect cell : {hexCell(0, 0), hexCell(0, 2), charCell(0, 2), QRect(0, lh, 8 * cw, lh), hexCell(1, 0), charCell(1, 0)}) {
        EXPECT_EQ(count(cell, highlight), 0);
        EXPECT_LT(count(cell, base), area(cell)) << "something is drawn";
    }
    // Blank: the gap beside the single highlighted byte, a byte below 0x20 as a character,
    // the empty slots after the one byte of the second line, and below the last line.
    for (const QRect blank : {QRect(11 * cw, 0, cw, lh), QRect(14 * cw, 0, cw, lh), charCell(0, 0), hexCell(1, 1), charCell(1, 1),
                              QRect(QPoint(0, 2 * lh), image.rect().bottomRight())})
        EXPECT_EQ(count(blank, base), area(blank));
}

TEST(HexViewer, WheelScrollsByLinesPagesAndSideways)
{
    const QByteArray bytes = Bytes(4000);
    TShownViewer shown(QSize(200, 100), bytes);
    TJvwynHexViewer& viewer = shown.Viewer;
    const int lh = viewer.GetMetrics().LineHeight;
    // This setting belongs to the application and normally follows the desktop, so the test fixes
    // it to make one notch three lines.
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
    // The horizontal bar counts pixels, so three lines become three line heights.
    EXPECT_EQ(horz.value(), 100 + 3 * lh);
    EXPECT_EQ(vert.value(), 20 + viewer.viewport()->height() / lh) << "Shift leaves the vertical position";
    viewer.setLayoutDirection(Qt::RightToLeft);
    // The same notch that moved the bar up by 3 * lh now moves it back by as much, to 100.
    shown.Wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(horz.value(), 100) << "right to left: reversed";
}
