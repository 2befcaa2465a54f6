#include "platform/gui/JvwynForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace {

QWidget* MainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

void CenterWindowOnMonitor(QWidget* AWindow)
{
    if (!AWindow)
        return;
    QWidget* reference = QApplication::activeWindow();
    if (reference == AWindow)
        reference = nullptr;
    if (!reference)
        reference = MainWindow();
    QScreen* screen = reference ? reference->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect monitor = screen->geometry();
    const QSize size = AWindow->frameGeometry().size();
    AWindow->move(monitor.left() + (monitor.width() - size.width()) / 2,
                  monitor.top() + (monitor.height() - size.height()) / 2);
}
