#include "Thread.h"

#include <chrono>
#include <system_error>

namespace {
// The thread object whose worker runs on this thread, if any.
thread_local const TThread* CurrentThread = nullptr;
}

TThread::TThread(bool createSuspended)
    : FCreateSuspended(createSuspended)
{
}

TThread::~TThread()
{
    // Already done by the most derived class; nothing may outlive the object.
    TerminateAndWait();
}

void TThread::TerminateAndWait()
{
    Terminate();
    std::lock_guard<std::mutex> guard(FJoinLock);
    if (FThread.joinable())
        FThread.join();
}

void TThread::AfterConstruction()
{
    if (!FCreateSuspended)
        Start();
}

void TThread::Start()
{
    if (FStarted)
        throw EThread(QStringLiteral("Thread already started"));
    FStarted = true;
    try {
        FThread = std::thread(&TThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        FStarted = false;
        throw EThread(QStringLiteral("Cannot create thread. %1").arg(QString::fromLocal8Bit(e.what())));
    }
    FHandle = FThread.native_handle();
}

void TThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
}

void TThread::WaitFor()
{
    if (!FStarted)
        throw EThread(QStringLiteral("Cannot wait for a thread that was never started"));
    if (CurrentThread == this)
        throw EThread(QStringLiteral("Cannot call WaitFor on its own thread"));
    std::lock_guard<std::mutex> guard(FJoinLock);
    if (FThread.joinable())
        FThread.join();
}

bool TThread::WaitFor(quint32 timeoutMs)
{
    if (!FStarted)
        throw EThread(QStringLiteral("Cannot wait for a thread that was never started"));
    if (CurrentThread == this)
        throw EThread(QStringLiteral("Cannot call WaitFor on its own thread"));
    std::unique_lock<std::mutex> lock(FEndLock);
    return FEndSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FEnded; });
}

void TThread::ThreadProc()
{
    CurrentThread = this;
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!FFatalException)
            FFatalException = std::current_exception();
    }
    FFinished.store(true, std::memory_order_release);
    // From here on only this base's members are touched: the owner may be destroying
    // the descendant, and this base's destructor joins before its members go.
    {
        std::lock_guard<std::mutex> guard(FEndLock);
        FEnded = true;
    }
    FEndSignal.notify_all();
}
