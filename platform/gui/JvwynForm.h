#pragma once
// The base of the program's dialogs, and centring a window on a monitor.

#include <QDialog>

class TJvwynForm : public QDialog {
    Q_OBJECT
public:
    explicit TJvwynForm(QWidget* AOwner = nullptr) : QDialog(AOwner) {}
};

// Moves AWindow, unchanged in size and without activating it, to the centre of a
// monitor: the monitor of the active window, else of the main window (the top-level
// window the application treats as its main one), else the primary screen. The whole
// monitor counts, not its work area.
void CenterWindowOnMonitor(QWidget* AWindow);
