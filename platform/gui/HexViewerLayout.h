#pragma once
// The geometry of the hex viewer, as plain arithmetic over the character-cell width cw
// and the line height lh, so it can be checked without painting.
//
// One line, in content pixels from its left edge (before horizontal scrolling):
//   offset column  0 .. 8 cw        8 upper-case hex digits
//   gap            8 cw .. 9 cw
//   byte k         9 cw + 3 k cw    2 cells of cw, then a gap cell of cw
//   character k    57 cw + k (cw+1) one cell of cw + 1
//   end of line    73 cw + 16
// Line n holds bytes 16 n .. 16 n + 15; its top edge is at n lh.

#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <optional>

struct THexMetrics {
    int CharWidth = 0;  // cw
    int LineHeight = 0; // lh
};

constexpr int kHexBytesPerLine = 16;

inline int HexLineWidth(int cw) { return 73 * cw + 16; }
inline int HexByteX(int cw, int k) { return 9 * cw + 3 * k * cw; }
inline int HexCharX(int cw, int k) { return 57 * cw + k * (cw + 1); }
inline qint64 HexLineCount(qint64 streamSize) { return (streamSize + kHexBytesPerLine - 1) / kHexBytesPerLine; }

// The offset of the byte under the content point (x, y), or -1: the offset column, a gap
// between byte cells, a point past the last character cell or past the stream's end, and
// points left of or above the content give -1. (y is 64-bit: the lines of a stream of
// gigabytes reach beyond an int of pixels.)
qint64 HexByteAtPoint(const THexMetrics& m, qint64 streamSize, int x, qint64 y);

// The byte nearest to the content point (x, y), for selecting by dragging: points left of,
// above or below the lines, in the offset column or in a gap go to the nearest byte of
// the same half, points past the stream's end to its last byte. InChars tells the half:
// the character cells and everything right of them. Offset -1 for an empty stream.
struct THexHit {
    qint64 Offset = -1;
    bool InChars = false;
};
THexHit HexNearestByte(const THexMetrics& m, qint64 streamSize, int x, qint64 y);

// Moving the caret by key. Lines hold 16 bytes; a page is APageLines lines (at least
// one). The result stays within the stream: a move past either end stops at it.
enum class THexMove { Left, Right, Up, Down, PageUp, PageDown, LineStart, LineEnd, First, Last };
qint64 HexMoveCaret(qint64 ACaret, qint64 AStreamSize, THexMove AMove, int APageLines);

// The rectangle covering bytes pos .. pos + len - 1 in both the hex part and the character
// part, in content pixels with line topLine at y 0; empty for a negative position or no
// length. Across lines it spans the whole hex and character parts of every line from the
// first to the last. Edges far above or below the top line are held at +-2^24 pixels.
QRect HexCursorRect(const THexMetrics& m, qint64 len, qint64 pos, qint64 topLine = 0);

// What the scroll bars should be for a stream. The horizontal bar counts pixels, the
// vertical one lines, so that any stream size can be scrolled to its last line: ranges
// are the content's extent and pages the extent seen (whole lines, at least one); the
// scroll maximum is range - page.
struct THexScrollBars {
    bool HorzShown = false;
    int HorzRange = 0;
    int HorzPage = 0;
    bool VertShown = false;
    qint64 VertRange = 0;
    int VertPage = 0;
};

// The bars' state when the decision is taken: which are shown (with a non-empty range),
// and the size a vertical bar takes off the width and a horizontal one off the height.
struct TScrollBarState {
    bool HorzShown = false;
    bool VertShown = false;
    int VertBarWidth = 0;
    int HorzBarHeight = 0;
};

// Decides the bars for a client area of AClient (with the bars of ABars shown). No
// decision (the bars stay as they are) when lh is 0 or the client area is empty.
// A bar is shown only when the content does not fit beside the other bar; each page is
// the extent left once the shown bars are taken off.
std::optional<THexScrollBars> DecideHexScrollBars(QSize AClient, const TScrollBarState& ABars,
                                                  qint64 AStreamSize, const THexMetrics& m);
