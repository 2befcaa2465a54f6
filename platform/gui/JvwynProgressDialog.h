#pragma once
// A small window built in code that watches one progress thread: it asks the thread how
// many file-name rows, text labels and progress bars it needs, builds them, copies the
// thread's texts and progress into them once a second, and closes itself at the first
// tick after the thread has finished.
//
// Modal mode: the creator shows the window with exec() and frees it afterwards, and keeps
// the thread. Non-modal mode: the creator calls show() and forgets the window, which frees
// itself when it closes and frees the thread when it is destroyed.
//
// Every close (the tick, the button, Escape, the window manager) stops the timer, asks the
// thread to terminate and waits for it. The thread's error message, if any, is shown once,
// in an error box, when the window is destroyed.

#include "platform/gui/JvwynForm.h"
#include "platform/wynLang.h"

#include <QList>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TJvwynFileNameLabel2;
class TJvwynProgressThread;

// Waits up to ADelayMs for AThread, already started, to finish. When it has not, shows the
// modal progress window, which closes as soon as the thread is done (looked at every
// APollMs) or when the user stops it. Returns after the thread has ended.
void WaitWithProgressDialog(TJvwynProgressThread* AThread, quint32 ADelayMs, int APollMs);

class TJvwynProgressDialogForm : public TJvwynForm, public ILangClient {
    Q_OBJECT
public:
    // AThread is required. The tick interval in milliseconds.
    static constexpr int TickInterval = 1000;

    TJvwynProgressDialogForm(QWidget* AOwner, TJvwynProgressThread* AThread, bool AModalMode);
    ~TJvwynProgressDialogForm() override;

    // The rows the window made; they may differ from the thread's counts (no text labels
    // for a label count of 0 or 1).
    int GetFileNameLabelCount() const { return int(FFileNameLabelList.size()); }
    int GetLabelCount() const { return int(FLabelList.size()); }
    int GetProgressCount() const { return int(FProgressList.size()); }
    TJvwynFileNameLabel2* GetFileNameLabel(int AIndex) const { return FFileNameLabelList.at(AIndex); }
    QLabel* GetLabel(int AIndex) const { return FLabelList.at(AIndex); }
    QProgressBar* GetProgressBar(int AIndex) const { return FProgressList.at(AIndex); }
    // The button, or nullptr when the thread asks for none.
    QPushButton* GetButton() const { return FButton; }
    TJvwynProgressThread* GetThread() const { return FThread; }
    bool GetModalMode() const { return FModalMode; }

    // Re-reads every text from the thread, as a tick that never closes the window.
    void ReloadLang() override;

public Q_SLOTS:
    // Asks the thread to terminate and closes the window (result Abort).
    virtual void StopButtonClick();
    void done(int AResult) override;

protected:
    // Builds the rows from ATop down; text labels only when ACreateLabels.
    virtual void CreateControls(int ATop, bool ACreateLabels);
    // Copies the thread's texts and progress into the rows. With a sender (a tick) a
    // finished thread closes the window with result OK.
    virtual void UpdateControls(QObject* ASender);
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void TimerTick(QObject* ASender);
    // Stops the timer, asks the thread to end and waits for it.
    void StopThread();

    TJvwynProgressThread* FThread;
    bool FModalMode;
    QTimer* FTimer;
    QList<TJvwynFileNameLabel2*> FFileNameLabelList;
    QList<QLabel*> FLabelList;
    QList<QProgressBar*> FProgressList;
    QPushButton* FButton = nullptr;
    bool FClosing = false;
};
