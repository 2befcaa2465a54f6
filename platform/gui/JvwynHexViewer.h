#pragma once
// A hex dump of a byte range: per line an offset column, 16 bytes as hex digit pairs and
// the same bytes as characters (printable ASCII as it is, every other byte as ".").
// The byte under the mouse pointer is highlighted in both halves with a tint of the
// palette's selection colour.
//
// Bytes can be selected in either half: a click selects one byte, a drag or Shift with
// the arrow, Home, End and page keys extends the selection from it (Ctrl+Home and
// Ctrl+End go to the ends), Ctrl+A selects all. The selection shows in the palette's
// selection colours in both halves. Ctrl+C copies it as hex pairs ("48 65 6C"); the
// context menu also offers Copy as text (the characters as shown) and Select all.
// Showing another range or none clears the selection. Line geometry:
// platform/gui/HexViewerLayout.h.
//
// The viewer never copies or owns the bytes: the range given to ShowStream must stay
// valid until the viewer shows another one, is cleared or is destroyed. Showing another
// range keeps the scroll positions (within the new ranges) and the cursor offset.

#include "platform/gui/HexViewerLayout.h"
#include "platform/gui/JvwynScrollingWinControl.h"

#include <QByteArrayView>
#include <QPixmap>
#include <QString>

class TJvwynHexViewer : public TJvwynScrollingWinControl {
    Q_OBJECT
public:
    explicit TJvwynHexViewer(QWidget* AOwner = nullptr);
    ~TJvwynHexViewer() override;

    // Shows no bytes. The scroll bars stay as they are.
    void Clear();
    // Shows ABytes (possibly none at all: an empty stream).
    void ShowStream(QByteArrayView ABytes);
    bool HasStream() const { return FHasStream; }
    QByteArrayView GetStream() const { return FStream; }

    // What the offset column adds to each line's offset in the shown bytes (where the
    // bytes lie in a file, say); 0 unless set. Repaints when it changes.
    qint64 GetOffsetBase() const { return FOffsetBase; }
    void SetOffsetBase(qint64 ABase);

    // A caption the viewer keeps for its owner but does not draw; a new value recomputes
    // the metrics and repaints.
    QString GetOffsetString() const { return FOffsetString; }
    void SetOffsetString(const QString& AValue);

    // Geometry, in viewport coordinates (scroll positions applied).
    // The offset of the byte at a point, or -1.
    qint64 ByteAtPoint(int X, int Y) const;
    QRect CursorRect(qint64 ALen, qint64 APos) const;

    THexMetrics GetMetrics() const { return FMetrics; }
    int GetLineWidth() const { return HexLineWidth(FMetrics.CharWidth); }
    // The viewer's width at which a line shows whole beside a vertical scroll bar.
    int WholeLineWidth() const;
    // The highlighted bytes: none until the mouse first moves over the viewer.
    qint64 GetCursorPos() const { return FCursorPos; }
    int GetCursorLen() const { return FCursorLen; }
    // The horizontal scroll position in pixels and the line at the top of the view, and
    // the character a byte is shown as.
    int GetHorzScrollPos() const { return HorzPos(); }
    qint64 GetTopLine() const { return TopLine(); }
    static QChar ByteChar(quint8 AByte);

    // The selection: its first byte and length (-1 and 0 when nothing is selected); the
    // caret is the end that moves, the anchor the one that stays, and CaretInChars tells
    // the half the selection was made in.
    qint64 GetSelStart() const;
    qint64 GetSelLength() const;
    qint64 GetCaret() const { return FCaret; }
    bool IsCaretInChars() const { return FCaretInChars; }
    // Selects from AAnchor to ACaret, both included and held within the stream; a negative
    // caret (or no bytes) clears the selection. Brings the caret into view.
    void SetSelection(qint64 AAnchor, qint64 ACaret, bool AInChars = false);
    void SelectAll();
    // The selected bytes as upper-case hex pairs between blanks, or as the characters
    // the character half shows; empty without a selection.
    QString SelectionAsHex() const;
    QString SelectionAsText() const;
    // Puts SelectionAsHex or SelectionAsText on the clipboard (nothing without a selection).
    void CopySelection();
    void CopySelectionAsText();

protected:
    void Paint(QPainter& ACanvas, const QRect& ADirty) override;
    int WheelLineStep() const override { return FMetrics.LineHeight; }
    // The vertical bar counts lines.
    int VertScrollUnit() const override { return FMetrics.LineHeight; }

    void changeEvent(QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    void UpdateMetrics();
    void AdjustScrollBars(bool ARepaint);
    // Draws the lines meeting the pixmap, whose top-left corner is content point
    // (AOriginX, AOriginY).
    void DrawLines(QPainter& APainter, int AOriginX, qint64 AOriginY, int AHeight) const;
    // The horizontal scroll position in pixels, and the line at the top of the view.
    int HorzPos() const;
    qint64 TopLine() const;
    bool InCursor(qint64 AOffset) const { return AOffset >= FCursorPos && AOffset < FCursorPos + FCursorLen; }
    bool InSelection(qint64 AOffset) const { return FCaret >= 0 && AOffset >= qMin(FAnchor, FCaret) && AOffset <= qMax(FAnchor, FCaret); }
    void ClearSelection();
    // Repaints the lines of the former and the new selection and tells assistive technology.
    void SelectionChanged(qint64 AFormerStart, qint64 AFormerLength);
    void ScrollToCaret();
    // The selected bytes, each made text by AByteText and joined by ASeparator.
    template <class F>
    QString SelectionText(F AByteText, QStringView ASeparator) const;

    QPixmap FCanvasBitmap;
    QByteArrayView FStream;
    bool FHasStream = false;
    qint64 FCursorPos = -1;
    int FCursorLen = 0;
    THexMetrics FMetrics;
    bool FUpd = false;
    bool FDigitsFillCells = false; // every hex digit is exactly cw wide
    QString FOffsetString;
    qint64 FOffsetBase = 0;
    qint64 FAnchor = -1;
    qint64 FCaret = -1;
    bool FCaretInChars = false;
    bool FDragging = false;
};
