#include "platform/gui/FormPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

// A window maximized before it is first shown has its normal rectangle noted at the
// frame's corner, before any frame is known, while normalGeometry is the client's
// rectangle after. The rectangle as given is kept on the window, with the normal
// geometry it went with, so that reading it back gives the same place.
const char* const kGivenNormalRect = "lodestarGivenNormalRect";
const char* const kNormalGeometryThen = "lodestarNormalGeometryThen";
// The window is brought onto the screen again once it is shown.
const char* const kOnScreenAfterShow = "lodestarOnScreenAfterShow";

// A window's frame is known only once it is shown: brings the window onto the screen
// once more then, frame included, unless it is maximized by then.
class TOnScreenAfterShow : public QObject {
public:
    explicit TOnScreenAfterShow(QWidget* AWindow) : QObject(AWindow), FWindow(AWindow)
    {
        AWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AWatched == FWindow && AEvent->type() == QEvent::Show) {
            FWindow->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                if (FWindow && !(FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                    TFormPlacement(FWindow).BringOntoScreen();
                if (FWindow)
                    FWindow->setProperty(kOnScreenAfterShow, QVariant());
                deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> FWindow;
};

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

void TFormPlacement::BringOntoScreen()
{
    if (!FWindow)
        return;
    // The frame's extra size is known only once the window has been shown.
    const QSize frameExtra = FWindow->frameGeometry().size() - FWindow->geometry().size();
    const QRect frame(FWindow->pos(), FWindow->size() + frameExtra);
    QScreen* target = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            target = screen;
        }
    }
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect available = target->availableGeometry();
    const QSize size = FWindow->size().boundedTo(available.size() - frameExtra).expandedTo(FWindow->minimumSize());
    const QSize frameSize = size + frameExtra;
    const int left = qBound(available.left(), frame.left(), std::max(available.left(), available.right() + 1 - frameSize.width()));
    const int top = qBound(available.top(), frame.top(), std::max(available.top(), available.bottom() + 1 - frameSize.height()));
    FWindow->resize(size);
    FWindow->move(left, top);
    if (!FWindow->isVisible() && !FWindow->property(kOnScreenAfterShow).toBool()) {
        FWindow->setProperty(kOnScreenAfterShow, true);
        new TOnScreenAfterShow(FWindow);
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
