#pragma once
// The hex viewer as assistive technology sees it: read-only multi-line text, one line per
// 16 bytes as the viewer draws it ("00000010 41 42 ... AB..."): 8 offset digits (the
// viewer's offset base added, as it draws them) and a blank, then per byte two hex digits
// and a blank (blanks for slots past the end), then the bytes' characters; lines end in a
// newline, the last one does not. scrollToSubstring brings the substring's first line
// into view.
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

    // QAccessibleTextInterface: no selection, no cursor of its own, no attributes.
    void selection(int, int* AStart, int* AEnd) const override { *AStart = *AEnd = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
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
    // The text of a line of the payload, without its newline.
    QString LineText(qint64 ALine) const;
    // Line ALine of the text (counting within it) with its newline, and where it starts
    // and ends; an empty text for a line out of range.
    QString LineAt(int ALine, int* AStart, int* AEnd) const;
};
