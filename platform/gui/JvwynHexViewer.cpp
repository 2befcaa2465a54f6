#include "platform/gui/JvwynHexViewer.h"

#include "platform/gui/MenuMnemonics.h"
#include "platform/gui/MessageBox.h"
#include "platform/wynLang.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <array>
#include <climits>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The character shown for each byte: printable ASCII as it is, every other byte as ".".
const std::array<QChar, 256>& ByteChars()
{
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> chars;
        for (int b = 0; b < 256; ++b)
            chars[size_t(b)] = b >= 0x20 && b < 0x7F ? QChar(b) : QChar(u'.');
        return chars;
    }();
    return table;
}

// The hovered byte's colour: the selection colour a little over the base.
QColor HoverTint(const QPalette& APalette)
{
    const QColor base = APalette.color(QPalette::Base), mark = APalette.color(QPalette::Highlight);
    auto mix = [](int from, int to) { return from + (to - from) * 2 / 5; };
    return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()), mix(base.blue(), mark.blue()));
}

// Keys that move the caret.
bool CaretMove(const QKeyEvent* AEvent, THexMove& AMove)
{
    const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
    switch (AEvent->key()) {
    case Qt::Key_Left: AMove = THexMove::Left; return !ctrl;
    case Qt::Key_Right: AMove = THexMove::Right; return !ctrl;
    case Qt::Key_Up: AMove = THexMove::Up; return !ctrl;
    case Qt::Key_Down: AMove = THexMove::Down; return !ctrl;
    case Qt::Key_PageUp: AMove = THexMove::PageUp; return !ctrl;
    case Qt::Key_PageDown: AMove = THexMove::PageDown; return !ctrl;
    case Qt::Key_Home: AMove = ctrl ? THexMove::First : THexMove::LineStart; return true;
    case Qt::Key_End: AMove = ctrl ? THexMove::Last : THexMove::LineEnd; return true;
    default: return false;
    }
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
    ClearSelection();
    FStream = QByteArrayView();
    FHasStream = false;
    AdjustScrollBars(true);
}

void TJvwynHexViewer::ShowStream(QByteArrayView ABytes)
{
    ClearSelection();
    FStream = ABytes;
    FHasStream = true;
    AdjustScrollBars(true);
}

// --- the selection -------------------------------------------------------------------------

qint64 TJvwynHexViewer::GetSelStart() const
{
    return FCaret < 0 ? -1 : qMin(FAnchor, FCaret);
}

qint64 TJvwynHexViewer::GetSelLength() const
{
    return FCaret < 0 ? 0 : qAbs(FCaret - FAnchor) + 1;
}

void TJvwynHexViewer::ClearSelection()
{
    if (FCaret < 0)
        return;
    const qint64 start = GetSelStart(), length = GetSelLength();
    FAnchor = FCaret = -1;
    FDragging = false;
    SelectionChanged(start, length);
}

void TJvwynHexViewer::SetSelection(qint64 AAnchor, qint64 ACaret, bool AInChars)
{
    const qint64 size = FHasStream ? FStream.size() : 0;
    if (ACaret < 0 || size == 0) {
        ClearSelection();
        return;
    }
    const qint64 start = GetSelStart(), length = GetSelLength();
    FCaret = qBound<qint64>(0, ACaret, size - 1);
    FAnchor = qBound<qint64>(0, AAnchor < 0 ? ACaret : AAnchor, size - 1);
    FCaretInChars = AInChars;
    ScrollToCaret();
    SelectionChanged(start, length);
}

void TJvwynHexViewer::SelectAll()
{
    if (FHasStream && !FStream.isEmpty())
        SetSelection(FStream.size() - 1, 0, FCaretInChars);
}

void TJvwynHexViewer::SelectionChanged(qint64 AFormerStart, qint64 AFormerLength)
{
    viewport()->update(CursorRect(AFormerLength, AFormerStart));
    viewport()->update(CursorRect(GetSelLength(), GetSelStart()));
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this);
    QAccessibleTextInterface* text = face ? face->textInterface() : nullptr;
    int start = 0, end = 0;
    if (text && text->selectionCount() > 0)
        text->selection(0, &start, &end);
    QAccessibleTextSelectionEvent selectionEvent(this, start, end);
    QAccessible::updateAccessibility(&selectionEvent);
}

void TJvwynHexViewer::ScrollToCaret()
{
    if (FCaret < 0 || !IsVertScrollBarShown())
        return;
    QScrollBar* bar = verticalScrollBar();
    const qint64 line = FCaret / kHexBytesPerLine;
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= qint64(bar->value()) + bar->pageStep())
        bar->setValue(int(qMin<qint64>(line - bar->pageStep() + 1, bar->maximum())));
}

template <class F>
QString TJvwynHexViewer::SelectionText(F AByteText, QStringView ASeparator) const
{
    QString text;
    const qint64 start = GetSelStart(), length = GetSelLength();
    text.reserve(length * (2 + ASeparator.size()));
    for (qint64 i = start; i < start + length; ++i) {
        if (i > start)
            text += ASeparator;
        AByteText(text, quint8(FStream[i]));
    }
    return text;
}

QString TJvwynHexViewer::SelectionAsHex() const
{
    return SelectionText(
        [](QString& AText, quint8 AByte) {
            AText += QLatin1Char(kHexDigits[AByte >> 4]);
            AText += QLatin1Char(kHexDigits[AByte & 0xF]);
        },
        u" ");
}

QString TJvwynHexViewer::SelectionAsText() const
{
    return SelectionText([](QString& AText, quint8 AByte) { AText += ByteChar(AByte); }, u"");
}

// A selection of a huge value may not fit in memory as text: the box says so.
void TJvwynHexViewer::CopySelection()
{
    if (GetSelLength() > 0)
        ReportFailures([this] { QGuiApplication::clipboard()->setText(SelectionAsHex()); }, this);
}

void TJvwynHexViewer::CopySelectionAsText()
{
    if (GetSelLength() > 0)
        ReportFailures([this] { QGuiApplication::clipboard()->setText(SelectionAsText()); }, this);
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

int TJvwynHexViewer::WholeLineWidth() const
{
    const QMargins margins = viewportMargins();
    return GetLineWidth() + margins.left() + margins.right() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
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
    const QColor hover = HoverTint(palette());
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
                const bool selected = InSelection(offset);
                if (selected)
                    APainter.fillRect(x, y, 2 * cw, lh, selection);
                else if (InCursor(offset))
                    APainter.fillRect(x, y, 2 * cw, lh, hover);
                APainter.setPen(selected ? selectedText : normal);
                const QChar pair[2] = {QChar(kHexDigits[byte >> 4]), QChar(kHexDigits[byte & 0xF])};
                DrawDigits(APainter, fm, x, y, cw, FDigitsFillCells, pair, 2);
                // The gap between two selected bytes of a line is selected too.
                const qint64 next = offset + 1;
                if (selected && next < size && InSelection(next) && next % kHexBytesPerLine != 0)
                    APainter.fillRect(x, y, cw, lh, selection);
            } else {
                x += 2 * cw;
            }
            x += cw;
        }
        const int inLine = int(qMin<qint64>(kHexBytesPerLine, size - lineStart));
        for (int i = 0; i < inLine; ++i) {
            const bool selected = InSelection(lineStart + i);
            if (selected)
                APainter.fillRect(x, y, cw + 1, lh, selection);
            else if (InCursor(lineStart + i))
                APainter.fillRect(x, y, cw + 1, lh, hover);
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
    if (FDragging && (AEvent->buttons() & Qt::LeftButton) && FHasStream) {
        const QPoint at = AEvent->position().toPoint();
        const THexHit hit = HexNearestByte(FMetrics, FStream.size(), at.x() + HorzPos(), TopLine() * FMetrics.LineHeight + at.y());
        if (hit.Offset >= 0 && hit.Offset != FCaret)
            SetSelection(FAnchor, hit.Offset, FCaretInChars);
        AEvent->accept();
    }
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
    if (AEvent->button() != Qt::LeftButton || !FHasStream)
        return;
    const QPoint at = AEvent->position().toPoint();
    const THexHit hit = HexNearestByte(FMetrics, FStream.size(), at.x() + HorzPos(), TopLine() * FMetrics.LineHeight + at.y());
    if (hit.Offset < 0)
        return;
    const bool extend = (AEvent->modifiers() & Qt::ShiftModifier) && FCaret >= 0;
    SetSelection(extend ? FAnchor : hit.Offset, hit.Offset, hit.InChars);
    FDragging = true;
    AEvent->accept();
}

void TJvwynHexViewer::mouseReleaseEvent(QMouseEvent* AEvent)
{
    TJvwynScrollingWinControl::mouseReleaseEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton && FDragging) {
        FDragging = false;
        AEvent->accept();
    }
}

void TJvwynHexViewer::keyPressEvent(QKeyEvent* AEvent)
{
    THexMove move;
    if (AEvent->matches(QKeySequence::Copy)) {
        CopySelection();
    } else if (AEvent->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (FHasStream && CaretMove(AEvent, move)) {
        const int page = qMax(1, viewport()->height() / qMax(1, FMetrics.LineHeight));
        const qint64 caret = HexMoveCaret(FCaret, FStream.size(), move, page);
        const bool extend = (AEvent->modifiers() & Qt::ShiftModifier) && FCaret >= 0;
        SetSelection(extend ? FAnchor : caret, caret, FCaretInChars);
    } else {
        TJvwynScrollingWinControl::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

void TJvwynHexViewer::contextMenuEvent(QContextMenuEvent* AEvent)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(LangText(QStringLiteral("MenuEditCopy")), this, &TJvwynHexViewer::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    QAction* copyText = menu.addAction(LangText(QStringLiteral("HexCopyAsText")), this, &TJvwynHexViewer::CopySelectionAsText);
    menu.addSeparator();
    QAction* all = menu.addAction(LangText(QStringLiteral("HexSelectAll")), this, &TJvwynHexViewer::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    copy->setEnabled(GetSelLength() > 0);
    copyText->setEnabled(GetSelLength() > 0);
    all->setEnabled(FHasStream && !FStream.isEmpty());
    AssignMnemonics(menu.actions());
    menu.exec(AEvent->globalPos());
}
