#pragma once
// A worker thread object: a descendant puts its work in Execute, which runs on its own
// thread. The object is not freed when the work ends; whoever created it frees it, after
// WaitFor.
//
// Thread objects are made only by MakeThread<T>(...); constructing a descendant any
// other way does not compile (the classes are abstract until MakeThread completes them).
//
// Starting: C++ cannot safely run a descendant's virtual from a base constructor, and a
// thread started there could reach Execute before the descendant's constructor has run.
// So construction never starts the worker. MakeThread builds the whole object and then
// starts it, unless it was created suspended; Start starts a suspended thread.
//
// Destroying: owners call WaitFor first. A worker that is still running when its object
// is destroyed is told to terminate and waited for as the very first step of the
// destruction, while every descendant's members still exist.

#include "platform/Exceptions.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// Misuse of a thread object: starting it twice, waiting for a thread never started,
// waiting for the thread from itself.
class EThread : public Exception {
public:
    using Exception::Exception;
};

template <class T>
class TMadeThread;

class TThread {
public:
    using THandle = std::thread::native_handle_type;

    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the worker unless the object was created suspended.
    void AfterConstruction();
    // Starts the worker; raises EThread when it has been started already.
    void Start();

    // Asks the work to stop: sets Terminated and returns at once. Execute decides
    // whether and when it looks at the flag.
    void Terminate();
    bool GetTerminated() const { return FTerminated.load(std::memory_order_acquire); }
    // The flag itself, for work that polls an atomic of its own choosing.
    const std::atomic<bool>& GetTerminatedFlag() const { return FTerminated; }
    // True once Execute (and DoTerminate) have returned on the worker thread.
    bool GetFinished() const { return FFinished.load(std::memory_order_acquire); }
    bool GetStarted() const { return FStarted; }

    // Blocks until the worker has ended. Raises EThread for a thread never started or
    // when called from the worker itself.
    void WaitFor();
    // Blocks until the worker has ended or timeoutMs have passed; true when it has ended.
    bool WaitFor(quint32 timeoutMs);

    // The system's handle of the worker thread; only meaningful while it runs.
    THandle GetHandle() const { return FHandle; }

    // An exception that escaped Execute, kept so that it never ends the process.
    std::exception_ptr GetFatalException() const { return FFatalException; }

protected:
    explicit TThread(bool createSuspended);

    // Runs on the worker thread after Execute has returned.
    virtual void DoTerminate() {}
    virtual void Execute() = 0;

private:
    template <class T>
    friend class TMadeThread;
    // Only the class that MakeThread builds overrides this; nobody else can name the key.
    struct TMadeKey {};
    virtual void MadeByMakeThread(TMadeKey) = 0;

    // Sets Terminated and joins the worker, if it runs.
    void TerminateAndWait();
    void ThreadProc();

    bool FCreateSuspended;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFatalException;
    THandle FHandle{};

    std::thread FThread;
    std::mutex FJoinLock;
    std::mutex FEndLock;
    std::condition_variable FEndSignal;
    bool FEnded = false;
};

// The most derived class of every thread object: its destructor, which runs before any
// other, stops and joins the worker. T must not be final.
template <class T>
class TMadeThread final : public T {
public:
    template <class... Args>
    explicit TMadeThread(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
    ~TMadeThread() override { this->TerminateAndWait(); }

private:
    void MadeByMakeThread(TThread::TMadeKey) override {}
};

// Creates a thread object of class T and starts it once the whole object is built,
// unless it asks to be created suspended.
template <class T, class... Args>
std::unique_ptr<T> MakeThread(Args&&... args)
{
    std::unique_ptr<T> thread = std::make_unique<TMadeThread<T>>(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
}
