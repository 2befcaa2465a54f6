#include "platform/gui/FormPlacement.h"

#include <QVariant>

namespace {

// A window maximized before it is first shown has its normal rectangle noted at the
// frame's corner, before any frame is known, while normalGeometry is the client's
// rectangle after. The rectangle as given is kept on the window, with the normal
// geometry it went with, so that reading it back gives the same place.
const char* const kGivenNormalRect = "lodestarGivenNormalRect";
const char* const kNormalGeometryThen = "lodestarNormalGeometryThen";

} // namespace

void TFormPlacement::SetLeft(qint32 value)
{
    if (FWindow)
        FWindow->move(value, FWindow->y());
}

void TFormPlacement::SetTop(qint32 value)
{
    if (FWindow)
        FWindow->move(FWindow->x(), value);
}

void TFormPlacement::SetWidth(qint32 value)
{
    if (FWindow)
        FWindow->resize(value, FWindow->height());
}

void TFormPlacement::SetHeight(qint32 value)
{
    if (FWindow)
        FWindow->resize(FWindow->width(), value);
}

void TFormPlacement::SetMaximizedState()
{
    if (!FWindow)
        return;
    const bool hidden = !FWindow->isVisible();
    const QRect given(FWindow->pos(), FWindow->size());
    FWindow->setWindowState((FWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (hidden) {
        FWindow->setProperty(kGivenNormalRect, given);
        FWindow->setProperty(kNormalGeometryThen, FWindow->normalGeometry());
    }
}

QRect TFormPlacement::GetNormalRect() const
{
    if (!FWindow)
        return QRect();
    if (FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        // normalGeometry is the client rectangle; move it to the frame's corner with the
        // frame the window has now (none is known before it is first shown).
        const QRect normal = FWindow->normalGeometry();
        if (normal.isValid() && FWindow->property(kNormalGeometryThen).toRect() == normal)
            return FWindow->property(kGivenNormalRect).toRect();
        if (normal.isValid()) {
            const QPoint frameOffset = FWindow->geometry().topLeft() - FWindow->frameGeometry().topLeft();
            return QRect(normal.topLeft() - frameOffset, normal.size());
        }
    }
    return QRect(FWindow->pos(), FWindow->size());
}

bool TFormPlacement::GetRestoreToMaximized() const
{
    return FWindow && FWindow->windowState().testFlag(Qt::WindowMaximized);
}
