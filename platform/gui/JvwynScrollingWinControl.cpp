#include "platform/gui/JvwynScrollingWinControl.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

void ApplyScrollBar(QAbstractScrollArea& area, QScrollBar& bar, Qt::Orientation orientation,
                    bool shown, int range, int page)
{
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (shown) {
        bar.setPageStep(qMax(1, page));
        bar.setRange(0, qMax(0, range - page));
    } else {
        bar.setRange(0, 0);
    }
    if (orientation == Qt::Horizontal && area.horizontalScrollBarPolicy() != policy)
        area.setHorizontalScrollBarPolicy(policy);
    if (orientation == Qt::Vertical && area.verticalScrollBarPolicy() != policy)
        area.setVerticalScrollBarPolicy(policy);
}

} // namespace

TJvwynScrollingWinControl::TJvwynScrollingWinControl(QWidget* AOwner)
    : QAbstractScrollArea(AOwner)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    // The control's colour is the window background of text views; every paint covers
    // its whole dirty rectangle, so Qt need not erase first.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A small inset keeps the content off the border; it shows the control's colour too.
    setViewportMargins(2, 1, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void TJvwynScrollingWinControl::Paint(QPainter& ACanvas, const QRect& ADirty)
{
    ACanvas.fillRect(ADirty, palette().brush(QPalette::Base));
}

bool TJvwynScrollingWinControl::IsHorzScrollBarShown() const
{
    return horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

bool TJvwynScrollingWinControl::IsVertScrollBarShown() const
{
    return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void TJvwynScrollingWinControl::SetHorzScrollBar(bool AShown, int ARange, int APage)
{
    ApplyScrollBar(*this, *horizontalScrollBar(), Qt::Horizontal, AShown, ARange, APage);
}

void TJvwynScrollingWinControl::SetVertScrollBar(bool AShown, int ARange, int APage)
{
    ApplyScrollBar(*this, *verticalScrollBar(), Qt::Vertical, AShown, ARange, APage);
}

void TJvwynScrollingWinControl::paintEvent(QPaintEvent* AEvent)
{
    QPainter canvas(viewport());
    Paint(canvas, AEvent->rect());
}

void TJvwynScrollingWinControl::wheelEvent(QWheelEvent* AEvent)
{
    AEvent->accept();
    const QPoint delta = AEvent->angleDelta();
    const bool shift = AEvent->modifiers() & Qt::ShiftModifier;
    const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
    // A tilted wheel (or a desktop that already turned Shift+wheel sideways) reports x.
    const bool horizontal = shift || (delta.y() == 0 && delta.x() != 0);
    const double n = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    const double lines = QApplication::wheelScrollLines();
    if (!horizontal) {
        const double amount = ctrl ? viewport()->height() * n : WheelLineStep() * lines * n;
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() - int(std::trunc(amount / qMax(1, VertScrollUnit()))));
    } else {
        const double amount = ctrl ? viewport()->width() * n : WheelLineStep() * lines * n;
        const int d = isRightToLeft() ? -1 : 1;
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - d * int(std::trunc(amount)));
    }
}

void TJvwynScrollingWinControl::changeEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::EnabledChange) {
        horizontalScrollBar()->setEnabled(isEnabled());
        verticalScrollBar()->setEnabled(isEnabled());
    }
    QAbstractScrollArea::changeEvent(AEvent);
}

void TJvwynScrollingWinControl::scrollContentsBy(int dx, int dy)
{
    // Moves what is already painted; only the uncovered strip is painted anew.
    const qint64 pixels = qint64(dy) * qMax(1, VertScrollUnit());
    if (qAbs(pixels) >= viewport()->height())
        viewport()->update(); // nothing painted stays in view
    else
        viewport()->scroll(dx, int(pixels));
}
