/*
 * Presents the hex viewer to screen readers as read-only, multi-line text. The text is not stored:
 * each query builds the lines it needs from the viewer's stream. It covers at most
 * kHexAccessibleLines lines, a window that follows the viewer's top line, and text offsets count
 * from the start of that window, so after scrolling the same offset can mean other bytes. Caret
 * and selection pass through ByteTextOffset and ByteAtTextOffset, which convert between stream
 * positions and text offsets; characterRect and offsetAtPoint convert between text offsets and
 * screen pixels.
 */
#include "platform/gui/HexViewerAccessible.h"

#include "platform/gui/AccessibleFactory.h"
#include "platform/gui/HexViewerLayout.h"
#include "platform/gui/JvwynHexViewer.h"
#include "platform/wynLang.h"

#include <QScrollBar>

#include <algorithm>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

QAccessibleInterface* Factory(const QString&, QObject* AObject)
{
    if (auto* viewer = qobject_cast<TJvwynHexViewer*>(AObject))
        return new THexViewerAccessible(viewer);
    return nullptr;
}

} // namespace

void InstallHexViewerAccessible()
{
    InstallAccessibleFactory(&Factory);
}

THexViewerAccessible::THexViewerAccessible(TJvwynHexViewer* AViewer)
    : QAccessibleWidget(AViewer, QAccessible::EditableText)
{
}

// The cast holds because the constructor accepts only a TJvwynHexViewer. The result can be null,
// so callers test it before use; LineText does not and relies on its callers.
TJvwynHexViewer* THexViewerAccessible::Viewer() const
{
    return static_cast<TJvwynHexViewer*>(widget());
}

QString THexViewerAccessible::text(QAccessible::Text AText) const
{
    // A name set on the widget itself wins; the translated default only fills an empty one.
    if (AText == QAccessible::Name && widget() && widget()->accessibleName().isEmpty())
        return LangText(QStringLiteral("AccessibleHexPaneName"));
    return QAccessibleWidget::text(AText);
}

QAccessible::State THexViewerAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    // The role given to the base class is EditableText, so this flag is what tells clients that
    // the text cannot be typed into.
    st.readOnly = true;
    st.multiLine = true;
    return st;
}

void* THexViewerAccessible::interface_cast(QAccessible::InterfaceType AType)
{
    // The cast to the text interface must come before the conversion to void*: that base has its
    // own address inside this object, and the caller turns the pointer back without any
    // adjustment.
    if (AType == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(AType);
}

qint64 THexViewerAccessible::FirstLine() const
{
    const TJvwynHexViewer* viewer = Viewer();
    if (!viewer || !viewer->HasStream())
        return 0;
    const qint64 lines = HexLineCount(viewer->GetStream().size());
    if (lines <= kHexAccessibleLines)
        return 0;
    return std::clamp<qint64>(viewer->GetTopLine(), 0, lines - kHexAccessibleLines);
}

int THexViewerAccessible::LineCount() const
{
    const TJvwynHexViewer* viewer = Viewer();
    if (!viewer || !viewer->HasStream())
        return 0;
    return int(std::min<qint64>(HexLineCount(viewer->GetStream().size()), kHexAccessibleLines));
}

// ALine counts from the start of the stream, not of the window. Byte k has its digits at columns 9
// + 3k and 10 + 3k and its character at kHexAccessibleCharColumn + k. Only the characters shrink
// on a short last line; missing bytes leave blanks in the digit columns, so columns mean the same
// on every line. No newline is included.
QString THexViewerAccessible::LineText(qint64 ALine) const
{
    const QByteArrayView bytes = Viewer()->GetStream();
    const qint64 start = ALine * kHexBytesPerLine;
    const int count = int(std::clamp<qint64>(bytes.size() - start, 0, kHexBytesPerLine));
    QString line(kHexAccessibleCharColumn + count, QLatin1Char(' '));
    const qint64 shownOffset = Viewer()->GetOffsetBase() + start; // as the viewer draws it
    // The highest digit comes first: 0x1A0 is written as 000001A0. Bits above the lowest 32 are
    // not shown.
    for (int i = 0; i < 8; ++i)
        line[i] = QLatin1Char(kHexDigits[(shownOffset >> (28 - 4 * i)) & 0xF]);
    for (int k = 0; k < count; ++k) {
        const auto byte = quint8(bytes[start + k]);
        line[9 + 3 * k] = QLatin1Char(kHexDigits[byte >> 4]);
        line[10 + 3 * k] = QLatin1Char(kHexDigits[byte & 0xF]);
        line[kHexAccessibleCharColumn + k] = TJvwynHexViewer::ByteChar(byte);
    }
    return line;
}

int THexViewerAccessible::characterCount() const
{
    const int lines = LineCount();
    if (lines == 0)
        return 0;
    // Every line but the last takes exactly kHexAccessibleLineChars, newline included, so only the
    // last one has to be built to learn its length.
    return (lines - 1) * kHexAccessibleLineChars + int(LineText(FirstLine() + lines - 1).size());
}

QString THexViewerAccessible::text(int AStart, int AEnd) const
{
    const int count = characterCount();
    // AEnd is exclusive, and a negative one means the end of the text. It is settled first because
    // it is the upper bound of the clamp on AStart.
    if (AEnd < 0 || AEnd > count)
        AEnd = count;
    AStart = std::clamp(AStart, 0, AEnd);
    if (AStart == AEnd)
        return QString();
    const qint64 first = FirstLine();
    const int lastLine = LineCount() - 1;
    QString text;
    // Dividing AEnd - 1 keeps an end that falls exactly on a line start from pulling in the next
    // line.
    for (int line = AStart / kHexAccessibleLineChars; line <= (AEnd - 1) / kHexAccessibleLineChars; ++line) {
        text += LineText(first + line);
        if (line < lastLine)
            text += QLatin1Char('\n');
    }
    const int from = AStart - (AStart / kHexAccessibleLineChars) * kHexAccessibleLineChars;
    return text.mid(from, AEnd - AStart);
}

// ALine counts within the window. Outside it the text is empty and both offsets meet at the nearer
// end of the text, which is how the before and after queries answer when there is no such line.
QString THexViewerAccessible::LineAt(int ALine, int* AStart, int* AEnd) const
{
    const int lines = LineCount();
    if (ALine < 0 || ALine >= lines) {
        *AStart = *AEnd = ALine < 0 ? 0 : characterCount();
        return QString();
    }
    *AStart = ALine * kHexAccessibleLineChars;
    QString line = LineText(FirstLine() + ALine);
    if (ALine < lines - 1)
        line += QLatin1Char('\n');
    *AEnd = *AStart + int(line.size());
    return line;
}

QString THexViewerAccessible::textAtOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                                           int* AEnd) const
{
    if (ABoundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAtOffset(AOffset, ABoundary, AStart, AEnd);
    // The offset just past the end reads the last line.
    return LineAt(std::min(AOffset, characterCount() - 1) / kHexAccessibleLineChars, AStart, AEnd);
}

QString THexViewerAccessible::textBeforeOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                                               int* AEnd) const
{
    if (ABoundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textBeforeOffset(AOffset, ABoundary, AStart, AEnd);
    // The end offset still divides to the last line, because that line has no newline. From the
    // first line this asks for line -1, which reads as empty at offset 0.
    return LineAt(std::min(AOffset, characterCount()) / kHexAccessibleLineChars - 1, AStart, AEnd);
}

QString THexViewerAccessible::textAfterOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                                              int* AEnd) const
{
    if (ABoundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAfterOffset(AOffset, ABoundary, AStart, AEnd);
    return LineAt(std::max(AOffset, 0) / kHexAccessibleLineChars + 1, AStart, AEnd);
}

QRect THexViewerAccessible::characterRect(int AOffset) const
{
    const TJvwynHexViewer* viewer = Viewer();
    if (!viewer || AOffset < 0 || AOffset >= characterCount())
        return QRect();
    const THexMetrics m = viewer->GetMetrics();
    const qint64 line = FirstLine() + AOffset / kHexAccessibleLineChars;
    const int column = AOffset % kHexAccessibleLineChars;
    const int x = column < kHexAccessibleCharColumn ? column * m.CharWidth
                                                     : HexCharX(m.CharWidth, column - kHexAccessibleCharColumn);
    // Cells in the character column are one pixel wider than the digits, and offsetAtPoint divides
    // by the same pitch.
    const int width = column < kHexAccessibleCharColumn ? m.CharWidth : m.CharWidth + 1;
    const QPoint topLeft(x - viewer->GetHorzScrollPos(), int((line - viewer->GetTopLine()) * m.LineHeight));
    return QRect(viewer->viewport()->mapToGlobal(topLeft), QSize(width, m.LineHeight));
}

int THexViewerAccessible::offsetAtPoint(const QPoint& APoint) const
{
    const TJvwynHexViewer* viewer = Viewer();
    const THexMetrics m = viewer ? viewer->GetMetrics() : THexMetrics();
    if (m.LineHeight <= 0 || m.CharWidth <= 0 || LineCount() == 0)
        return -1;
    const QPoint at = viewer->viewport()->mapFromGlobal(APoint) + QPoint(viewer->GetHorzScrollPos(), 0);
    // Tested before dividing, since division rounds toward zero and a point slightly left of or
    // above the text would land on column or row 0.
    if (at.x() < 0 || at.y() < 0)
        return -1;
    const qint64 line = viewer->GetTopLine() + at.y() / m.LineHeight - FirstLine();
    if (line < 0 || line >= LineCount())
        return -1;
    const int charsX = kHexAccessibleCharColumn * m.CharWidth;
    int column = at.x() < charsX ? at.x() / m.CharWidth
                                 : kHexAccessibleCharColumn + (at.x() - charsX) / (m.CharWidth + 1);
    const int lineLength = int(LineText(FirstLine() + line).size());
    if (column >= lineLength)
        return -1;
    return int(line) * kHexAccessibleLineChars + column;
}

void THexViewerAccessible::scrollToSubstring(int AStart, int)
{
    TJvwynHexViewer* viewer = Viewer();
    if (!viewer || AStart < 0 || AStart >= characterCount())
        return;
    // The vertical bar counts lines, as its value and page do.
    const qint64 line = FirstLine() + AStart / kHexAccessibleLineChars;
    QScrollBar* bar = viewer->verticalScrollBar();
    // A line already on the page causes no scrolling; another one is brought to the top, or as
    // near as the bar's range allows.
    if (line < bar->value() || line >= qint64(bar->value()) + bar->pageStep())
        bar->setValue(int(std::min<qint64>(line, bar->maximum())));
}

// Gives the offset of the byte's first digit, or of its character when AInChars is set; -1 when
// the byte lies outside the window. For k = 3 the digit column is 18.
int THexViewerAccessible::ByteTextOffset(qint64 AByte, bool AInChars) const
{
    const qint64 line = AByte / kHexBytesPerLine - FirstLine();
    if (AByte < 0 || line < 0 || line >= LineCount())
        return -1;
    const int k = int(AByte % kHexBytesPerLine);
    return int(line) * kHexAccessibleLineChars + (AInChars ? kHexAccessibleCharColumn + k : 9 + 3 * k);
}

qint64 THexViewerAccessible::ByteAtTextOffset(int AOffset) const
{
    if (AOffset < 0 || AOffset >= characterCount())
        return -1;
    const int column = AOffset % kHexAccessibleLineChars;
    // Columns before the first byte count as byte 0, and the blank after a byte belongs to that
    // byte: column 11 gives 0, column 12 gives 1.
    const int k = column >= kHexAccessibleCharColumn ? column - kHexAccessibleCharColumn
                                                     : std::clamp((column - 9) / 3, 0, kHexBytesPerLine - 1);
    const qint64 byte = (FirstLine() + AOffset / kHexAccessibleLineChars) * kHexBytesPerLine + std::min(k, kHexBytesPerLine - 1);
    // On a short last line, columns past the data fall back to the stream's last byte.
    return std::min<qint64>(byte, Viewer()->GetStream().size() - 1);
}

int THexViewerAccessible::selectionCount() const
{
    int start = 0, end = 0;
    selection(0, &start, &end);
    return end > start ? 1 : 0;
}

void THexViewerAccessible::selection(int ASelection, int* AStart, int* AEnd) const
{
    *AStart = *AEnd = 0;
    const TJvwynHexViewer* viewer = Viewer();
    if (ASelection != 0 || !viewer || viewer->GetSelLength() <= 0)
        return;
    // The part of the selection within the lines the text covers.
    const bool inChars = viewer->IsCaretInChars();
    const qint64 windowFirst = FirstLine() * kHexBytesPerLine;
    // Both window bounds are inclusive. Clipping to them keeps ByteTextOffset from returning -1
    // below, and a selection wholly outside the window reads as none. The end reported is
    // exclusive: the first three bytes of the window, selected as digits, give 9 to 17.
    const qint64 windowLast = std::min<qint64>((FirstLine() + LineCount()) * kHexBytesPerLine, viewer->GetStream().size()) - 1;
    const qint64 first = std::max(viewer->GetSelStart(), windowFirst);
    const qint64 last = std::min(viewer->GetSelStart() + viewer->GetSelLength() - 1, windowLast);
    if (first > last)
        return;
    *AStart = ByteTextOffset(first, inChars);
    *AEnd = ByteTextOffset(last, inChars) + (inChars ? 1 : 2);
}

void THexViewerAccessible::removeSelection(int ASelection)
{
    if (ASelection == 0 && Viewer())
        Viewer()->SetSelection(-1, -1);
}

void THexViewerAccessible::setSelection(int ASelection, int AStart, int AEnd)
{
    TJvwynHexViewer* viewer = Viewer();
    if (ASelection != 0 || !viewer)
        return;
    const qint64 first = ByteAtTextOffset(AStart);
    // AEnd is exclusive, so the last byte is the one under AEnd - 1; an empty range resolves to
    // the byte at AStart.
    const qint64 last = ByteAtTextOffset(std::max(AStart, AEnd - 1));
    if (first < 0 || last < 0)
        return;
    // The column of AStart alone decides whether the selection is made in the characters or in the
    // digits.
    viewer->SetSelection(first, last, AStart % kHexAccessibleLineChars >= kHexAccessibleCharColumn);
}

int THexViewerAccessible::cursorPosition() const
{
    const TJvwynHexViewer* viewer = Viewer();
    const int offset = viewer ? ByteTextOffset(viewer->GetCaret(), viewer->IsCaretInChars()) : -1;
    // A caret outside the window reads as offset 0.
    return std::max(offset, 0);
}

// The whole text is one run without attributes.
QString THexViewerAccessible::attributes(int AOffset, int* AStart, int* AEnd) const
{
    *AStart = 0;
    *AEnd = std::max(characterCount(), AOffset);
    return QString();
}
