#pragma once
// The hex viewer as assistive technology sees it: read-only multi-line text, one line per
// 16 bytes as the viewer draws it ("00000010 41 42 ... AB..."): 8 offset digits (the
// viewer's offset base added, as it draws them) and a blank, then per byte two hex digits
// and a blank (blanks for slots past the end), then the bytes' characters; lines end in a
// newline, the last one does not. scrollToSubstring brings the substring's first line
// into view.
//
// The viewer's selected bytes are the text's one selection: from the first selected
// byte's digits to the last one's, or from character to character when the bytes were
// selected in the character half; the caret is where the selection's moving end lies.
// Setting a selection selects the bytes of its first and last characters (a character
// of the offset column stands for the line's first byte).
//
// The text is made from the bytes when asked for. A payload can be huge, so the text
// covers at most kHexAccessibleLines lines: all of them when they fit, else that many from
// the top line in view (the offset digits tell where they are).

#include <QAccessibleWidget>

class TJvwynHexViewer;

constexpr int kHexAccessibleLines = 4096;
// Characters of a full line with its newline; the characters of the bytes start at column
// kHexAccessibleCharColumn.
constexpr int kHexAccessibleLineChars = 74;
constexpr int kHexAccessibleCharColumn = 57;

// Installs the factory that gives TJvwynHexViewer (and classes derived from it) this
// interface; the program calls it at start-up, and only the first call does anything.
void InstallHexViewerAccessible();

class THexViewerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit THexViewerAccessible(TJvwynHexViewer* AViewer);

    // QAccessibleInterface
    QString text(QAccessible::Text AText) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType AType) override;

    // QAccessibleTextInterface: the viewer's selection, no attributes.
    void selection(int ASelection, int* AStart, int* AEnd) const override;
    int selectionCount() const override;
    void addSelection(int AStart, int AEnd) override { setSelection(0, AStart, AEnd); }
    void removeSelection(int ASelection) override;
    void setSelection(int ASelection, int AStart, int AEnd) override;
    int cursorPosition() const override;
    void setCursorPosition(int APosition) override { setSelection(0, APosition, APosition + 1); }
    QString text(int AStart, int AEnd) const override;
    QString textBeforeOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                             int* AEnd) const override;
    QString textAfterOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                            int* AEnd) const override;
    QString textAtOffset(int AOffset, QAccessible::TextBoundaryType ABoundary, int* AStart,
                         int* AEnd) const override;
    int characterCount() const override;
    QRect characterRect(int AOffset) const override;
    int offsetAtPoint(const QPoint& APoint) const override;
    void scrollToSubstring(int AStart, int AEnd) override;
    QString attributes(int AOffset, int* AStart, int* AEnd) const override;

    // The lines the text covers: the first (counting from the payload's start) and how many.
    qint64 FirstLine() const;
    int LineCount() const;

private:
    TJvwynHexViewer* Viewer() const;
    // Where a byte's digits (or character) start in the text, or -1 outside it.
    int ByteTextOffset(qint64 AByte, bool AInChars) const;
    // The byte a text offset stands for, or -1.
    qint64 ByteAtTextOffset(int AOffset) const;
    // The text of a line of the payload, without its newline.
    QString LineText(qint64 ALine) const;
    // Line ALine of the text (counting within it) with its newline, and where it starts
    // and ends; an empty text for a line out of range.
    QString LineAt(int ALine, int* AStart, int* AEnd) const;
};
