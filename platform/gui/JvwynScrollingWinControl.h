#pragma once
// A scrolling control that paints itself: a single sunken border, a paint hook over the
// viewport, scroll bars that follow the thumb while it is dragged and are enabled with
// the control, and a wheel that scrolls by lines (WheelLineStep pixels per line, the
// desktop's lines per notch), by pages with Ctrl, and horizontally with Shift.
//
// Scroll positions are pixels, the vertical one in steps of VertScrollUnit pixels (a
// line, say): each bar's maximum is the content extent less the page.

#include <QAbstractScrollArea>

class QPainter;

class TJvwynScrollingWinControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TJvwynScrollingWinControl(QWidget* AOwner = nullptr);

protected:
    // Paints ADirty (viewport coordinates). The base fills it with the control's colour.
    virtual void Paint(QPainter& ACanvas, const QRect& ADirty);
    // Pixels one wheel line scrolls.
    virtual int WheelLineStep() const { return 1; }
    // Pixels one step of the vertical bar stands for.
    virtual int VertScrollUnit() const { return 1; }

    // Whether a bar is shown (its policy is "always on").
    bool IsHorzScrollBarShown() const;
    bool IsVertScrollBarShown() const;
    // Shows or hides a bar; a shown bar gets range (content extent) and page (visible extent).
    void SetHorzScrollBar(bool AShown, int ARange, int APage);
    void SetVertScrollBar(bool AShown, int ARange, int APage);

    void paintEvent(QPaintEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void scrollContentsBy(int dx, int dy) override;
};
