#pragma once
// A top-level window as the placement record sees it. Left and Top are the frame's
// top-left corner (where window managers place a window), Width and Height the client
// size; reading gives the same measures back, so a restart restores the same place.
// While the window is maximized (or minimized) the rectangle read is its normal one.

#include "platform/wynOptions.h"

#include <QPointer>
#include <QWidget>

class TFormPlacement : public IwynForm {
public:
    // AWindow is not owned; a destroyed window reads as an empty rectangle.
    explicit TFormPlacement(QWidget* AWindow) : FWindow(AWindow) {}

    void SetLeft(qint32 value) override;
    void SetTop(qint32 value) override;
    void SetWidth(qint32 value) override;
    void SetHeight(qint32 value) override;
    // Maximizes the window now, or when it is first shown if it is still hidden.
    void SetMaximizedState() override;
    // Onto the available area of the screen that holds most of the window (the primary
    // screen when none does): shrunk to fit it, then moved into it. A window not yet
    // shown is fitted again, frame included, once it shows.
    void BringOntoScreen() override;
    QRect GetNormalRect() const override;
    bool GetRestoreToMaximized() const override;

private:
    QPointer<QWidget> FWindow;
};
