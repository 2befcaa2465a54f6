#include "platform/gui/FormPlacement.h"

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
    if (FWindow)
        FWindow->setWindowState((FWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

QRect TFormPlacement::GetNormalRect() const
{
    if (!FWindow)
        return QRect();
    if (FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        // normalGeometry is the client rectangle; move it to the frame's corner with the
        // frame the window has now (none is known before it is first shown).
        const QRect normal = FWindow->normalGeometry();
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
