// The progress window: the rows it builds for a few thread shapes, the marquee until the
// first progress, the button, the automatic close after the thread finishes, the error box
// once at destruction, and who frees what in modal and non-modal mode.

#include "app/PListLang.h"
#include "platform/JvwynProgressThread.h"
#include "platform/gui/JvwynFileNameLabel2.h"
#include "platform/gui/JvwynProgressDialog.h"
#include "platform/wynLang.h"
#include "support/EnglishTextsTest.h"
#include "support/MessageBoxSpy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A thread of a given shape whose work waits until the test releases it.
class TShapedThread : public TJvwynProgressThread {
public:
    // Labels counts the texts and not the rows: text 0 becomes the window title, so three texts
    // give two label rows. An empty Button means no button, and an empty Error a normal end.
    struct TShape {
        int FileNames = 0;
        int Labels = 0;
        int Bars = 1;
        QString Button;
        QString Error;
    };

    explicit TShapedThread(TShape AShape, std::atomic<int>* ADestroyed = nullptr)
        : TJvwynProgressThread(false), FShape(std::move(AShape)), FDestroyed(ADestroyed) {}
    // The worker uses this class's lock, signal and shape, so it must have ended before they are
    // destroyed. Release comes first because WaitFor would otherwise wait for work that nobody
    // lets go. The count goes up only after the join, so it also tells that the worker is done.
    ~TShapedThread() override
    {
        Release();
        WaitFor();
        if (FDestroyed)
            ++*FDestroyed;
    }

    // Setting the flag under the lock closes the gap between the worker's check and its wait,
    // where a notification would be lost. Calling it again changes nothing, so the destructor can
    // call it after a test has.
    void Release()
    {
        std::lock_guard<std::mutex> guard(FLock);
        FReleased = true;
        FSignal.notify_all();
    }

    qint32 GetFileNameLabelCount() const override { return FShape.FileNames; }
    qint32 GetLabelCount() const override { return FShape.Labels; }
    qint32 GetProgressCount() const override { return FShape.Bars; }
    QString GetFileNamePrefix(qint32 Index) const override { return QStringLiteral("P%1: ").arg(Index); }
    QString GetFileName(qint32 Index) const override { return QStringLiteral("/tmp/file%1.plist").arg(Index); }
    QString GetLabelText(qint32 Index) const override { return QStringLiteral("Text %1").arg(Index); }
    QString GetButtonCaption() const override { return FShape.Button; }

protected:
    // Ends on release or on termination, and in both cases throws if the shape has an error text.
    // The exception stands for a failure in the work, which the dialog is to report later.
    void DoWork() override
    {
        std::unique_lock<std::mutex> lock(FLock);
        // Terminate sets a flag and signals nothing: look at it now and then.
        while (!FReleased && !GetTerminated())
            FSignal.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        if (!FShape.Error.isEmpty())
            throw Exception(FShape.Error);
    }

private:
    TShape FShape;
    // Belongs to the test and may be null. It must outlive the thread, as the destructor writes to
    // it.
    std::atomic<int>* FDestroyed;
    std::mutex FLock;
    std::condition_variable FSignal;
    // Read and written only under FLock.
    bool FReleased = false;
};

// Sends the events directly to the widget, so the test does not depend on keyboard focus or on an
// active window.
void PressKey(QWidget* AWidget, int AKey)
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &release);
}

class ProgressDialog : public EnglishTextsTest {};

TEST_F(ProgressDialog, RowsFollowTheThreadsShape)
{
    // The columns after the shape are the rows expected. The label count drops by one when there
    // is a caption, but stays at zero for a thread with no texts.
    const struct {
        TShapedThread::TShape Shape;
        int FileNames, Labels, Bars;
        QString Caption;
        bool HasButton;
    } cases[] = {
        {{0, 0, 0, {}, {}}, 0, 0, 0, QString(), false},
        {{0, 1, 1, {}, {}}, 0, 0, 1, QStringLiteral("Text 0"), false},
        {{2, 3, 2, QStringLiteral("Stop"), {}}, 2, 2, 2, QStringLiteral("Text 0"), true},
    };
    for (const auto& c : cases) {
        auto thread = MakeThread<TShapedThread>(c.Shape);
        // Declared after the thread, the dialog is destroyed first, so its pointer to the thread
        // stays valid for its whole life.
        TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
        EXPECT_EQ(dialog.GetFileNameLabelCount(), c.FileNames);
        EXPECT_EQ(dialog.GetLabelCount(), c.Labels);
        EXPECT_EQ(dialog.GetProgressCount(), c.Bars);
        EXPECT_EQ(dialog.windowTitle(), c.Caption);
        EXPECT_EQ(dialog.GetButton() != nullptr, c.HasButton);
        EXPECT_EQ(dialog.width(), 340);
        for (int i = 0; i < dialog.GetFileNameLabelCount(); ++i) {
            EXPECT_EQ(dialog.GetFileNameLabel(i)->GetPrefix(), QStringLiteral("P%1: ").arg(i));
            EXPECT_EQ(dialog.GetFileNameLabel(i)->GetCaption(), QStringLiteral("/tmp/file%1.plist").arg(i));
        }
        for (int j = 0; j < dialog.GetLabelCount(); ++j)
            EXPECT_EQ(dialog.GetLabel(j)->text(), QStringLiteral("Text %1").arg(j + 1));
        // Rows are stacked top to bottom inside the window.
        int bottom = 0;
        // Direct children come back in the order in which they were added, so this also requires
        // the rows to be created from top to bottom. QRect::bottom is the last pixel row inside
        // the child, not the one below it.
        for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            EXPECT_GE(child->y(), bottom);
            bottom = child->geometry().bottom();
        }
        EXPECT_LT(bottom, dialog.height());
        if (c.HasButton) {
            QPushButton* button = dialog.GetButton();
            EXPECT_EQ(button->text(), QStringLiteral("Stop"));
            EXPECT_TRUE(button->isDefault());
            EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
            // Qt::Tool is made of several bits, one of them shared with plain windows, so the
            // window type is compared as a whole after masking.
            EXPECT_NE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        }
    }
}

TEST_F(ProgressDialog, FilteringWorkerShapeIsAToolWindowWithOneLabelAndOneBar)
{
    // The signature filter's worker: caption and one label, one bar, no button.
    class TFilteringShape : public TShapedThread {
    public:
        TFilteringShape() : TShapedThread({0, 2, 1, {}, {}}) {}
        QString GetLabelText(qint32 Index) const override
        {
            return LangText(Index == 0 ? QStringLiteral("Filtering") : QStringLiteral("FilteringWait"));
        }
    };
    auto thread = MakeThread<TFilteringShape>();
    TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Filtering"));
    ASSERT_EQ(dialog.GetLabelCount(), 1);
    EXPECT_EQ(dialog.GetLabel(0)->text(), QStringLiteral("Please wait"));
    EXPECT_EQ(dialog.GetProgressCount(), 1);
    EXPECT_EQ(dialog.GetButton(), nullptr);

    // Escape does nothing without a button.
    dialog.show();
    // A QDialog normally rejects itself on Escape, so staying visible shows that the key was held
    // back.
    PressKey(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    thread->Release();
}

TEST_F(ProgressDialog, BarIsAMarqueeUntilTheFirstProgress)
{
    auto thread = MakeThread<TShapedThread>(TShapedThread::TShape{0, 0, 2, {}, {}});
    TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
    QProgressBar* bar = dialog.GetProgressBar(0);
    EXPECT_EQ(bar->maximum(), 0);
    // A range of 0 to 0 makes QProgressBar show a busy indicator. The first progress sets the
    // maximum to 100, and the fraction 0.42 becomes 42. ReloadLang refreshes the bars at once,
    // without waiting for a tick, and bar 1 stays busy because only bar 0 got a value.
    thread->SetIntProgress0(0.42);
    dialog.ReloadLang();
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 42);
    EXPECT_EQ(dialog.GetProgressBar(1)->maximum(), 0);
    thread->Release();
}

TEST_F(ProgressDialog, ModalWindowClosesAtTheTickAfterTheThreadFinished)
{
    auto thread = MakeThread<TShapedThread>(TShapedThread::TShape{});
    TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
    dialog.ReloadLang(); // no sender: never closes
    // The zero timer fires only inside exec's event loop, so the worker cannot finish before the
    // window is running.
    QTimer::singleShot(0, [&] { thread->Release(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(dialog.exec(), mrOk);
    // Closing depends on a periodic tick, so the bound is a few intervals and not an exact time.
    EXPECT_LT(elapsed.elapsed(), 5 * TJvwynProgressDialogForm::TickInterval);
    EXPECT_TRUE(thread->GetFinished());
}

TEST_F(ProgressDialog, ButtonAndEscapeTerminateAndCloseWithAbort)
{
    for (bool useEscape : {false, true}) {
        auto thread = MakeThread<TShapedThread>(TShapedThread::TShape{0, 1, 1, QStringLiteral("Stop"), {}});
        TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
        // The worker is never released here, so only the termination request can end it. If
        // closing did not terminate the thread, exec would not return with a finished worker. The
        // captured references stay valid, as exec blocks until the dialog closes.
        QTimer::singleShot(0, [&] {
            if (useEscape)
                PressKey(&dialog, Qt::Key_Escape);
            else
                dialog.GetButton()->click();
        });
        EXPECT_EQ(dialog.exec(), mrAbort);
        // Closing waited for the worker, which saw the termination request.
        EXPECT_TRUE(thread->GetTerminated());
        EXPECT_TRUE(thread->GetFinished());
    }
}

TEST_F(ProgressDialog, ErrorBoxShownOnceAtDestruction)
{
    MessageBoxSpy spy;
    {
        auto thread = MakeThread<TShapedThread>(TShapedThread::TShape{0, 0, 1, {}, QStringLiteral("Disk gone")});
        TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
        thread->Release();
        QTimer::singleShot(0, [&] { dialog.done(mrOk); });
        dialog.exec();
        // Closing the window alone reports nothing; the box comes when the block ends and the
        // dialog is destroyed. The spy is declared outside that block so that it is still there to
        // record it.
        EXPECT_TRUE(spy.Boxes.isEmpty());
    }
    ASSERT_EQ(spy.Boxes.size(), 1);
    EXPECT_EQ(spy.Boxes[0].Text, QStringLiteral("Disk gone"));
    EXPECT_EQ(spy.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(spy.Boxes[0].Buttons, TMsgDlgButtons(mbOK));
}

TEST_F(ProgressDialog, NonModalWindowFreesItselfAndTheThread)
{
    std::atomic<int> destroyed{0};
    // From release on, the dialog owns the thread, and the test keeps only a plain pointer that
    // becomes invalid once the window has closed.
    auto* thread = MakeThread<TShapedThread>(TShapedThread::TShape{}, &destroyed).release();
    QPointer<TJvwynProgressDialogForm> dialog = new TJvwynProgressDialogForm(nullptr, thread, false);
    dialog->show();
    thread->Release();
    QElapsedTimer elapsed;
    elapsed.start();
    // QPointer turns null when the dialog is deleted, which ends the loop; the time limit keeps a
    // failure from hanging the test. Deferred deletes are sent explicitly because processEvents
    // leaves them to an enclosing event loop, and none is running here.
    while (dialog && elapsed.elapsed() < 5 * TJvwynProgressDialogForm::TickInterval) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    EXPECT_TRUE(dialog.isNull());
    // Exactly one: the thread was freed, and not twice.
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ProgressDialog, ModalWindowLeavesTheThreadToItsCreator)
{
    std::atomic<int> destroyed{0};
    auto thread = MakeThread<TShapedThread>(TShapedThread::TShape{}, &destroyed);
    {
        TJvwynProgressDialogForm dialog(nullptr, thread.get(), true);
        thread->Release();
        dialog.done(mrOk);
    }
    // The dialog is gone but the thread is not: in modal mode it stays with the caller, who can
    // still ask for its state.
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_TRUE(thread->GetFinished());
}

} // namespace
