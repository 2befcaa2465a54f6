#include "platform/gui/HexViewerLayout.h"

qint64 HexByteAtPoint(const THexMetrics& m, qint64 streamSize, int x, qint64 y)
{
    const int cw = m.CharWidth;
    if (cw <= 0 || m.LineHeight <= 0 || x < 0 || y < 0)
        return -1;
    if (x < 9 * cw)
        return -1;
    x -= 9 * cw;
    const qint64 lineStart = y / m.LineHeight * kHexBytesPerLine;
    qint64 offset;
    if (x >= 48 * cw) {
        const int j = (x - 48 * cw) / (cw + 1);
        if (j >= kHexBytesPerLine)
            return -1;
        offset = lineStart + j;
    } else {
        const int q = x / cw;
        if (q % 3 == 2)
            return -1;
        offset = lineStart + q / 3;
    }
    return offset < streamSize ? offset : -1;
}

THexHit HexNearestByte(const THexMetrics& m, qint64 streamSize, int x, qint64 y)
{
    const int cw = m.CharWidth;
    if (cw <= 0 || m.LineHeight <= 0 || streamSize <= 0)
        return {};
    const qint64 line = qBound<qint64>(0, y < 0 ? 0 : y / m.LineHeight, HexLineCount(streamSize) - 1);
    THexHit hit;
    hit.InChars = x >= HexCharX(cw, 0);
    const int k = hit.InChars ? (x - HexCharX(cw, 0)) / (cw + 1) : (x - HexByteX(cw, 0)) / (3 * cw);
    hit.Offset = qMin(line * kHexBytesPerLine + qBound(0, x < HexByteX(cw, 0) ? 0 : k, kHexBytesPerLine - 1),
                      streamSize - 1);
    return hit;
}

qint64 HexMoveCaret(qint64 ACaret, qint64 AStreamSize, THexMove AMove, int APageLines)
{
    if (AStreamSize <= 0)
        return -1;
    if (ACaret < 0)
        return 0;
    const qint64 page = qint64(qMax(1, APageLines)) * kHexBytesPerLine;
    const qint64 lineStart = ACaret - ACaret % kHexBytesPerLine;
    qint64 to = ACaret;
    switch (AMove) {
    case THexMove::Left: to = ACaret - 1; break;
    case THexMove::Right: to = ACaret + 1; break;
    // A move by lines that would leave the stream stays on the caret's column.
    case THexMove::Up: to = ACaret >= kHexBytesPerLine ? ACaret - kHexBytesPerLine : ACaret; break;
    case THexMove::Down: to = ACaret + kHexBytesPerLine < AStreamSize ? ACaret + kHexBytesPerLine : ACaret; break;
    case THexMove::PageUp: to = ACaret - page; break;
    case THexMove::PageDown: to = ACaret + page; break;
    case THexMove::LineStart: to = lineStart; break;
    case THexMove::LineEnd: to = lineStart + kHexBytesPerLine - 1; break;
    case THexMove::First: to = 0; break;
    case THexMove::Last: to = AStreamSize - 1; break;
    }
    return qBound<qint64>(0, to, AStreamSize - 1);
}

QRect HexCursorRect(const THexMetrics& m, qint64 len, qint64 pos, qint64 topLine)
{
    constexpr qint64 kFar = qint64(1) << 24;
    if (pos < 0 || len <= 0)
        return {};
    const int cw = m.CharWidth, lh = m.LineHeight;
    const qint64 last = pos + len - 1;
    const qint64 r1 = pos / kHexBytesPerLine, r2 = last / kHexBytesPerLine;
    int k1 = 0, k2 = kHexBytesPerLine;
    if (r1 == r2) {
        k1 = int(pos % kHexBytesPerLine);
        k2 = int(last % kHexBytesPerLine);
    }
    const int left = HexByteX(cw, k1);
    const int right = 57 * cw + (k2 + 1) * (cw + 1);
    const qint64 top = qBound(-kFar, (r1 - topLine) * lh, kFar);
    const qint64 bottom = qBound(-kFar, (r2 - topLine) * lh + lh, kFar);
    return QRect(QPoint(left, int(top)), QPoint(right - 1, int(bottom - 1)));
}

std::optional<THexScrollBars> DecideHexScrollBars(QSize AClient, const TScrollBarState& ABars,
                                                  qint64 AStreamSize, const THexMetrics& m)
{
    if (m.LineHeight <= 0 || AClient.width() <= 0 || AClient.height() <= 0)
        return std::nullopt;
    // The client area with no bar shown.
    int w = AClient.width() + (ABars.VertShown ? ABars.VertBarWidth : 0);
    int h = AClient.height() + (ABars.HorzShown ? ABars.HorzBarHeight : 0);
    const int lineWidth = HexLineWidth(m.CharWidth);
    const qint64 contentHeight = HexLineCount(AStreamSize) * m.LineHeight;

    THexScrollBars bars;
    bars.HorzShown = w < lineWidth;
    if (bars.HorzShown)
        h -= ABars.HorzBarHeight;
    bars.VertShown = contentHeight > h;
    if (bars.VertShown) {
        w -= ABars.VertBarWidth;
        // A horizontal bar brought in by the vertical one also takes its height, or the
        // last lines could not be scrolled out from under it.
        if (!bars.HorzShown && w < lineWidth) {
            bars.HorzShown = true;
            h -= ABars.HorzBarHeight;
        }
    }
    if (bars.HorzShown) {
        bars.HorzRange = lineWidth;
        bars.HorzPage = w;
    }
    if (bars.VertShown) {
        bars.VertRange = HexLineCount(AStreamSize);
        bars.VertPage = qMax(1, h / m.LineHeight);
    }
    return bars;
}
