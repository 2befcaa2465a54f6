#include "platform/gui/JvwynProgressDialog.h"

#include "platform/JvwynProgressThread.h"
#include "platform/gui/JvwynFileNameLabel2.h"
#include "platform/gui/MessageBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int ClientWidth = 340;
constexpr int Margin = 8;
constexpr int RowGap = 4;

} // namespace

TJvwynProgressDialogForm::TJvwynProgressDialogForm(QWidget* AOwner, TJvwynProgressThread* AThread, bool AModalMode)
    : TJvwynForm(AOwner)
    , FThread(AThread)
    , FModalMode(AModalMode)
    , FTimer(new QTimer(this))
{
    FTimer->setInterval(TickInterval);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(FTimer); });
    FTimer->start();

    // With a button: a plain dialog frame with a close box only. Without: a tool window
    // with no close box, which closes only when the work is done.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FThread && !FThread->GetButtonCaption().isEmpty())
        flags |= Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    else
        flags |= Qt::Tool;
    setWindowFlags(flags);

    resize(ClientWidth, height());
    CreateControls(Margin, true);
    CenterWindowOnMonitor(this);
    RegisterLangClient(this);
    TimerTick(nullptr);
}

TJvwynProgressDialogForm::~TJvwynProgressDialogForm()
{
    UnregisterLangClient(this);
    StopThread();
    if (FThread) {
        const QString error = FThread->GetErrorMessage();
        if (!error.isEmpty())
            MessageDlg(error, TMsgDlgType::mtError, mbOK);
        if (!FModalMode)
            delete FThread;
    }
}

void TJvwynProgressDialogForm::CreateControls(int ATop, bool ACreateLabels)
{
    if (!FThread)
        return;
    int y = ATop;
    const int rowWidth = ClientWidth - 2 * Margin;

    for (int i = 0, n = FThread->GetFileNameLabelCount(); i < n; ++i) {
        auto* row = new TJvwynFileNameLabel2(this);
        row->setGeometry(Margin, y, rowWidth, row->sizeHint().height());
        FFileNameLabelList.append(row);
        y += row->height() + RowGap;
    }
    if (ACreateLabels) {
        for (int i = 1, n = FThread->GetLabelCount(); i < n; ++i) {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->move(Margin, y);
            label->resize(label->sizeHint().width(), label->fontMetrics().height());
            FLabelList.append(label);
            y += label->height() + RowGap;
        }
    }
    for (int i = 0, n = FThread->GetProgressCount(); i < n; ++i) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setGeometry(Margin, y, rowWidth, bar->sizeHint().height());
        FProgressList.append(bar);
        y += bar->height() + RowGap;
    }
    const QString caption = FThread->GetButtonCaption();
    if (!caption.isEmpty()) {
        FButton = new QPushButton(caption, this);
        FButton->resize(qMax(75, FButton->sizeHint().width()), FButton->sizeHint().height());
        FButton->move((ClientWidth - FButton->width()) / 2, y);
        FButton->setDefault(true);
        connect(FButton, &QPushButton::clicked, this, &TJvwynProgressDialogForm::StopButtonClick);
        y += FButton->height() + RowGap;
    }
    setFixedSize(ClientWidth, y + RowGap);
}

void TJvwynProgressDialogForm::UpdateControls(QObject* ASender)
{
    if (FThread->GetLabelCount() > 0)
        setWindowTitle(FThread->GetLabelText(0));
    for (int i = 0; i < FFileNameLabelList.size(); ++i) {
        FFileNameLabelList[i]->SetPrefix(FThread->GetFileNamePrefix(i));
        FFileNameLabelList[i]->SetCaption(FThread->GetFileName(i));
    }
    for (int j = 0; j < FLabelList.size(); ++j) {
        QLabel* label = FLabelList[j];
        label->setText(FThread->GetLabelText(j + 1));
        label->resize(label->sizeHint().width(), label->height());
    }
    for (int k = 0; k < FProgressList.size(); ++k) {
        const int percent = FThread->GetProgress(k);
        QProgressBar* bar = FProgressList[k];
        if (percent < 0) {
            bar->setRange(0, 0); // a marquee until the first progress
        } else {
            bar->setRange(0, 100);
            bar->setValue(percent);
        }
    }
    if (FButton)
        FButton->setText(FThread->GetButtonCaption());
    if (ASender && FThread->GetFinished())
        done(mrOk);
}

void TJvwynProgressDialogForm::TimerTick(QObject* ASender)
{
    if (FThread)
        UpdateControls(ASender);
}

void TJvwynProgressDialogForm::ReloadLang()
{
    TimerTick(nullptr);
}

void TJvwynProgressDialogForm::StopButtonClick()
{
    if (FThread)
        FThread->Terminate();
    done(mrAbort);
}

void TJvwynProgressDialogForm::done(int AResult)
{
    if (FClosing)
        return;
    FClosing = true;
    StopThread();
    if (!FModalMode)
        setAttribute(Qt::WA_DeleteOnClose);
    TJvwynForm::done(AResult);
    FClosing = false;
}

void TJvwynProgressDialogForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Escape presses the button; without one, the window cannot be dismissed by key.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        if (FButton)
            FButton->click();
        AEvent->accept();
        return;
    }
    TJvwynForm::keyPressEvent(AEvent);
}

void TJvwynProgressDialogForm::StopThread()
{
    FTimer->stop();
    if (FThread && FThread->GetStarted()) {
        FThread->Terminate();
        FThread->WaitFor();
    }
}

void WaitWithProgressDialog(TJvwynProgressThread* AThread, quint32 ADelayMs, int APollMs)
{
    if (!AThread->WaitFor(ADelayMs) && !AThread->GetFinished()) {
        TJvwynProgressDialogForm dialog(nullptr, AThread, true);
        // The window looks at the thread once a second; this closes it as soon as the
        // thread is done, so a long task does not wait up to a second more.
        QTimer finished;
        finished.setInterval(APollMs);
        QObject::connect(&finished, &QTimer::timeout, &dialog, [&] {
            if (AThread->GetFinished())
                dialog.done(mrOk);
        });
        finished.start();
        dialog.exec();
    }
    AThread->WaitFor();
}
