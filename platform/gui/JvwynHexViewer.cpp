#include "platform/gui/JvwynHexViewer.h"

#include "platform/AnsiCodePage.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <array>
#include <climits>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The character shown for each byte: a blank below 0x20, else the ANSI code page's.
const std::array<QChar, 256>& ByteChars()
{
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> chars;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            chars[size_t(b)] = b < 0x20 ? QChar(u' ') : AnsiToUnicode(&byte, 1).at(0);
        }
        return chars;
    }();
    return table;
}

// Draws c centred in a cell of width w at x (moved on by w); y is the cell's top.
void DrawCell(QPainter& p, const QFontMetrics& fm, int& x, int y, int w, QChar c)
{
    p.drawText(x + (w - fm.horizontalAdvance(c)) / 2, y + fm.ascent(), QString(c));
    x += w;
}

// Draws hex digits, each centred in a cell of width cw. When every digit is exactly cw
// wide (any fixed-pitch font), centring moves nothing and the run is drawn in one call.
void DrawDigits(QPainter& p, const QFontMetrics& fm, int& x, int y, int cw, bool digitsFillCells, const QChar* digits, int n)
{
    if (digitsFillCells) {
        p.drawText(x, y + fm.ascent(), QString(digits, n));
        x += n * cw;
        return;
    }
    for (int i = 0; i < n; ++i)
        DrawCell(p, fm, x, y, cw, digits[i]);
}

} // namespace

TJvwynHexViewer::TJvwynHexViewer(QWidget* AOwner)
    : TJvwynScrollingWinControl(AOwner)
{
    viewport()->setMouseTracking(true);
    UpdateMetrics();
}

QChar TJvwynHexViewer::ByteChar(quint8 AByte)
{
    return ByteChars()[AByte];
}

TJvwynHexViewer::~TJvwynHexViewer() = default;

void TJvwynHexViewer::Clear()
{
    FStream = QByteArrayView();
    FHasStream = false;
    AdjustScrollBars(true);
}

void TJvwynHexViewer::ShowStream(QByteArrayView ABytes)
{
    FStream = ABytes;
    FHasStream = true;
    AdjustScrollBars(true);
}

void TJvwynHexViewer::SetOffsetBase(qint64 ABase)
{
    if (ABase == FOffsetBase)
        return;
    FOffsetBase = ABase;
    viewport()->update();
}

void TJvwynHexViewer::SetOffsetString(const QString& AValue)
{
    if (AValue == FOffsetString)
        return;
    FOffsetString = AValue;
    UpdateMetrics();
}

void TJvwynHexViewer::UpdateMetrics()
{
    const QFontMetrics fm(font());
    FMetrics.CharWidth = fm.horizontalAdvance(QStringLiteral("0123456789ABCDEF")) / 16;
    FMetrics.LineHeight = fm.height();
    FDigitsFillCells = true;
    for (const char digit : QByteArrayView(kHexDigits, 16))
        FDigitsFillCells = FDigitsFillCells && fm.horizontalAdvance(QChar(digit)) == FMetrics.CharWidth;
    verticalScrollBar()->setSingleStep(qMax(1, FMetrics.LineHeight));
    horizontalScrollBar()->setSingleStep(qMax(1, FMetrics.CharWidth));
    AdjustScrollBars(true);
}

void TJvwynHexViewer::AdjustScrollBars(bool ARepaint)
{
    if (FMetrics.LineHeight == 0 || FUpd)
        return;
    if (FHasStream) {
        TScrollBarState state;
        state.HorzShown = IsHorzScrollBarShown() && horizontalScrollBar()->maximum() + horizontalScrollBar()->pageStep() > 0;
        state.VertShown = IsVertScrollBarShown() && verticalScrollBar()->maximum() + verticalScrollBar()->pageStep() > 0;
        state.VertBarWidth = verticalScrollBar()->sizeHint().width();
        state.HorzBarHeight = horizontalScrollBar()->sizeHint().height();
        const std::optional<THexScrollBars> bars = DecideHexScrollBars(viewport()->size(), state, FStream.size(), FMetrics);
        if (!bars)
            return;
        FUpd = true;
        // The vertical bar counts lines, so a payload of any size the document can hold
        // (up to 4 GiB: 2^28 lines) reaches its last line within an int.
        const int vertRange = int(qMin<qint64>(bars->VertRange, INT_MAX));
        // Showing or hiding a bar resizes the viewport, whose resize lands here again.
        struct TUpdGuard {
            bool& Flag;
            ~TUpdGuard() { Flag = false; }
        } guard{FUpd};
        SetHorzScrollBar(bars->HorzShown, bars->HorzRange, bars->HorzPage);
        SetVertScrollBar(bars->VertShown, vertRange, bars->VertPage);
    }
    if (ARepaint)
        viewport()->update();
}

int TJvwynHexViewer::HorzPos() const
{
    return IsHorzScrollBarShown() ? horizontalScrollBar()->value() : 0;
}

qint64 TJvwynHexViewer::TopLine() const
{
    return IsVertScrollBarShown() ? verticalScrollBar()->value() : 0;
}

qint64 TJvwynHexViewer::ByteAtPoint(int X, int Y) const
{
    if (!FHasStream)
        return -1;
    return HexByteAtPoint(FMetrics, FStream.size(), X + HorzPos(), TopLine() * FMetrics.LineHeight + Y);
}

QRect TJvwynHexViewer::CursorRect(qint64 ALen, qint64 APos) const
{
    return HexCursorRect(FMetrics, ALen, APos, TopLine()).translated(-HorzPos(), 0);
}

void TJvwynHexViewer::Paint(QPainter& ACanvas, const QRect& ADirty)
{
    if (ADirty.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(ADirty.size()) * ratio).toSize();
    if (FCanvasBitmap.size() != pixels)
        FCanvasBitmap = QPixmap(pixels);
    FCanvasBitmap.setDevicePixelRatio(ratio);
    FCanvasBitmap.fill(palette().color(QPalette::Base));
    {
        QPainter painter(&FCanvasBitmap);
        painter.setFont(font());
        DrawLines(painter, ADirty.left() + HorzPos(), TopLine() * FMetrics.LineHeight + ADirty.top(), ADirty.height());
    }
    ACanvas.drawPixmap(ADirty.topLeft(), FCanvasBitmap);
}

void TJvwynHexViewer::DrawLines(QPainter& APainter, int AOriginX, qint64 AOriginY, int AHeight) const
{
    if (!FHasStream)
        return;
    const int cw = FMetrics.CharWidth, lh = FMetrics.LineHeight;
    if (lh <= 0)
        return;
    const QFontMetrics fm(APainter.font());
    const QColor normal = palette().color(QPalette::Text);
    const QColor selectedText = palette().color(QPalette::HighlightedText);
    const QBrush selection = palette().brush(QPalette::Highlight);
    const std::array<QChar, 256>& chars = ByteChars();
    const qint64 size = FStream.size();

    const qint64 first = AOriginY / lh;
    const int count = (AHeight + lh - 1) / lh;
    int y = int(first * lh - AOriginY);
    for (qint64 line = first; line <= first + count; ++line, y += lh) {
        const qint64 lineStart = line * kHexBytesPerLine;
        if (lineStart >= size)
            break;
        int x = -AOriginX;
        APainter.setPen(normal);
        QChar offsetDigits[8];
        for (int i = 0; i < 8; ++i)
            offsetDigits[i] = QChar(kHexDigits[((FOffsetBase + lineStart) >> (28 - 4 * i)) & 0xF]);
        DrawDigits(APainter, fm, x, y, cw, FDigitsFillCells, offsetDigits, 8);
        x += cw;
        for (int k = 0; k < kHexBytesPerLine; ++k) {
            const qint64 offset = lineStart + k;
            if (offset < size) {
                const quint8 byte = quint8(FStream[offset]);
                const bool selected = InCursor(offset);
                if (selected)
                    APainter.fillRect(x, y, 2 * cw, lh, selection);
                APainter.setPen(selected ? selectedText : normal);
                const QChar pair[2] = {QChar(kHexDigits[byte >> 4]), QChar(kHexDigits[byte & 0xF])};
                DrawDigits(APainter, fm, x, y, cw, FDigitsFillCells, pair, 2);
                const qint64 next = offset + 1;
                if (InCursor(next) && next > FCursorPos && next % kHexBytesPerLine != 0)
                    APainter.fillRect(x, y, cw, lh, selection);
            } else {
                x += 2 * cw;
            }
            x += cw;
        }
        const int inLine = int(qMin<qint64>(kHexBytesPerLine, size - lineStart));
        for (int i = 0; i < inLine; ++i) {
            const bool selected = InCursor(lineStart + i);
            if (selected)
                APainter.fillRect(x, y, cw + 1, lh, selection);
            APainter.setPen(selected ? selectedText : normal);
            DrawCell(APainter, fm, x, y, cw + 1, chars[quint8(FStream[lineStart + i])]);
        }
    }
}

void TJvwynHexViewer::changeEvent(QEvent* AEvent)
{
    TJvwynScrollingWinControl::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        UpdateMetrics();
}

void TJvwynHexViewer::resizeEvent(QResizeEvent* AEvent)
{
    TJvwynScrollingWinControl::resizeEvent(AEvent);
    AdjustScrollBars(false);
}

void TJvwynHexViewer::mouseMoveEvent(QMouseEvent* AEvent)
{
    TJvwynScrollingWinControl::mouseMoveEvent(AEvent);
    const QRect before = CursorRect(1, FCursorPos);
    const qint64 oldPos = FCursorPos;
    const QPoint at = AEvent->position().toPoint();
    FCursorPos = ByteAtPoint(at.x(), at.y());
    FCursorLen = 1;
    if (FCursorPos != oldPos) {
        viewport()->update(before);
        viewport()->update(CursorRect(1, FCursorPos));
    }
}

void TJvwynHexViewer::mousePressEvent(QMouseEvent* AEvent)
{
    TJvwynScrollingWinControl::mousePressEvent(AEvent);
    setFocus(Qt::MouseFocusReason);
}
