// The progress worker thread: the locked counters and fractions with their clamping, the
// texts built from them, the remaining-time estimate on a tick counter the test drives,
// and the worker's life on a real thread (exceptions, abort, Terminate, start rules).

#include "platform/JvwynProgressThread.h"
#include "platform/wynLang.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace {

// The time, in milliseconds, that the code under test sees. It is atomic because a worker reads it
// in StartTiming on its own thread.
std::atomic<quint32> Tick{0};
quint32 TestTickCount()
{
    return Tick.load();
}

// A worker whose work is given as a function; it exposes StartTiming to the tests.
class TTestThread : public TJvwynProgressThread {
public:
    using TWork = std::function<void(TTestThread&)>;

    explicit TTestThread(bool createSuspended, TWork work = {})
        : TJvwynProgressThread(createSuspended)
        , FWork(std::move(work))
    {
        // Set before MakeThread lets the work begin, so a StartTiming inside the work already
        // reads Tick and not the real clock.
        SetTickSource(&TestTickCount);
    }

    using TJvwynProgressThread::StartTiming;

protected:
    // Hands the function this object, so the work can call the setters and GetTerminated. Calling
    // an empty std::function throws, so a thread made without work has to skip the call.
    void DoWork() override
    {
        if (FWork)
            FWork(*this);
    }

private:
    TWork FWork;
};

// A latch one thread opens and another waits on.
class TGate {
public:
    // FOpen changes under the lock, so a waiter can't find it false and then fall asleep after the
    // notification has passed. It stays true, so a later Wait returns at once.
    void Open()
    {
        std::lock_guard<std::mutex> guard(FLock);
        FOpen = true;
        FSignal.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FSignal.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    bool FOpen = false;
};

// Pins what the results depend on: language 1033, whose English texts are compared literally, and
// a tick counter of 0. Thread objects are locals of the test bodies, so they are gone before
// TearDown runs.
class ProgressThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wynLangInitialize();
        SetLanguage(1033);
        Tick = 0;
    }
    void TearDown() override { wynLangFinalize(); }
};

TEST_F(ProgressThreadTest, FreshObjectHasNoProgressAndTheBaseTexts)
{
    auto thread = MakeThread<TTestThread>(true);
    EXPECT_EQ(thread->GetCounter(), 0);
    EXPECT_EQ(thread->GetMaxCounter(), 0);
    // An unwritten fraction is -1.0, which tells it from a real 0.0. As a percent that reads -100,
    // while an index that names no bar gives -1.
    EXPECT_EQ(thread->GetIntProgress0(), -1.0);
    EXPECT_EQ(thread->GetIntProgress1(), -1.0);
    EXPECT_EQ(thread->GetProgress(0), -100);
    EXPECT_EQ(thread->GetProgress(1), -100);
    EXPECT_EQ(thread->GetProgress(2), -1);
    EXPECT_EQ(thread->GetProgress(-1), -1);
    EXPECT_EQ(thread->GetCounterStr(), QString());
    EXPECT_EQ(thread->GetRemainedTime(), QStringLiteral("calculated"));
    EXPECT_EQ(thread->GetButtonCaption(), QStringLiteral("Stop"));
    EXPECT_EQ(thread->GetErrorMessage(), QString());
    EXPECT_EQ(thread->GetFileNameLabelCount(), 0);
    EXPECT_EQ(thread->GetLabelCount(), 0);
    EXPECT_EQ(thread->GetProgressCount(), 1);
    EXPECT_EQ(thread->GetLabelText(0), QString());
    EXPECT_EQ(thread->GetFileName(0), QString());
    EXPECT_EQ(thread->GetFileNamePrefix(0), QString());
    EXPECT_FALSE(thread->GetStarted());
    EXPECT_FALSE(thread->GetFinished());
}

TEST_F(ProgressThreadTest, FractionWritesAreClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double written;
        double read;
        // The percent is cut, not rounded: 0.425 gives 42.5 and reads 42, and 0.999 reads 99, so a
        // nearly full bar doesn't claim 100. NaN compares false with both bounds and still has to
        // come out as 0.
        qint32 percent;
    } cases[] = {
        {-0.5, 0.0, 0},
        {1.7, 1.0, 100},
        {std::nan(""), 0.0, 0},
        {-inf, 0.0, 0},
        {inf, 1.0, 100},
        {0.0, 0.0, 0},
        {1.0, 1.0, 100},
        {0.425, 0.425, 42},
        {0.999, 0.999, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        auto thread = MakeThread<TTestThread>(true);
        thread->SetIntProgress0(c.written);
        thread->SetIntProgress1(c.written);
        EXPECT_EQ(thread->GetIntProgress0(), c.read);
        EXPECT_EQ(thread->GetIntProgress1(), c.read);
        EXPECT_EQ(thread->GetProgress(0), c.percent);
        EXPECT_EQ(thread->GetProgress(1), c.percent);
    }
}

TEST_F(ProgressThreadTest, SetProgressWritesTheBarFromAPercent)
{
    auto thread = MakeThread<TTestThread>(true);
    thread->SetProgress(0, 250);
    EXPECT_EQ(thread->GetIntProgress0(), 1.0);
    EXPECT_EQ(thread->GetProgress(0), 100);
    EXPECT_EQ(thread->GetIntProgress1(), -1.0) << "bar 1 untouched";

    thread->SetProgress(1, 50);
    EXPECT_EQ(thread->GetIntProgress1(), 0.5);
    EXPECT_EQ(thread->GetProgress(1), 50);

    // A negative percent ends at 0.0 and not at the unwritten mark -1.0, so this call can't put a
    // bar back to its fresh state.
    thread->SetProgress(0, -20);
    EXPECT_EQ(thread->GetIntProgress0(), 0.0);

    thread->SetProgress(3, 50);
    thread->SetProgress(-1, 50);
    EXPECT_EQ(thread->GetIntProgress0(), 0.0);
    EXPECT_EQ(thread->GetIntProgress1(), 0.5);
    EXPECT_EQ(thread->GetProgress(3), -1);
}

TEST_F(ProgressThreadTest, CounterStr)
{
    // The counter decides first: at zero or below the text is empty whatever the maximum is. Then
    // a maximum of zero or less counts as unknown and prints a question mark. A counter past its
    // maximum is shown unchanged, as in 12/3.
    const struct {
        qint32 counter;
        qint32 maxCounter;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {0, 10, ""},
        {-3, 5, ""},
        {5, 0, "5/?"},
        {5, -1, "5/?"},
        {5, 10, "5/10"},
        {1, 1, "1/1"},
        {12, 3, "12/3"},
    };
    auto thread = MakeThread<TTestThread>(true);
    for (const auto& c : cases) {
        thread->SetCounter(c.counter);
        thread->SetMaxCounter(c.maxCounter);
        EXPECT_EQ(thread->GetCounterStr(), QString::fromLatin1(c.text)) << c.counter << " " << c.maxCounter;
    }
}

TEST_F(ProgressThreadTest, SecondsToText)
{
    // Each smaller unit includes its upper limit: 60 is still seconds and 3600 still minutes.
    // Minutes round to the nearest with halves going up, so 89 s gives 1, 90 s (1.5) gives 2 and
    // 150 s (2.5) gives 3. Hours are cut instead: 7199 s is just under two and reads 1.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "0 sec"},     {45, "45 sec"},    {60, "60 sec"},    {61, "1 min"},
        {89, "1 min"},    {90, "2 min"},     {150, "3 min"},    {3600, "60 min"},
        {3601, "1 hour"}, {7199, "1 hour"}, {7300, "2 hour"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsToText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(ProgressThreadTest, SecondsToTextFollowsTheLanguage)
{
    SetLanguage(1031);
    const QString german = SecondsToText(45);
    EXPECT_EQ(german, QStringLiteral("45 ") + LangText(QStringLiteral("Sec")));
    EXPECT_NE(german, QStringLiteral("45 sec"));
}

TEST_F(ProgressThreadTest, RemainedTimeEstimatesFromElapsedTicks)
{
    // The estimate is elapsed * (1 - progress) / progress. For 60000 ticks at 0.25 that is 60 s *
    // 3 = 180 s, shown as 3 min. In the wrapping row the start is 4294947296 and the end is 0, and
    // unsigned 32-bit subtraction still gives 20000.
    const struct {
        quint32 start;
        quint32 elapsed;
        double progress;
        const char* text;
    } cases[] = {
        {1000, 20000, 0.5, "20 sec"},
        {1000, 60000, 0.25, "3 min"},
        {0u - 20000u, 20000, 0.5, "20 sec"}, // the tick counter wraps in between
        {5, 7200000, 0.5, "2 hour"},
        {5, 30000, 1.0, "0 sec"},
        {5, 0, 0.5, "0 sec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto thread = MakeThread<TTestThread>(true);
        Tick = c.start;
        thread->StartTiming();
        thread->SetIntProgress0(c.progress);
        Tick = c.start + c.elapsed;
        EXPECT_EQ(thread->GetRemainedTime(), QString::fromLatin1(c.text));
    }
}

TEST_F(ProgressThreadTest, RemainedTimeIsCalculatedUntilThereIsSomethingToEstimateFrom)
{
    auto thread = MakeThread<TTestThread>(true);
    thread->SetIntProgress0(0.5);
    Tick = 50000;
    EXPECT_EQ(thread->GetRemainedTime(), QStringLiteral("calculated")) << "no StartTiming";

    auto timed = MakeThread<TTestThread>(true);
    timed->StartTiming();
    Tick = 90000;
    EXPECT_EQ(timed->GetRemainedTime(), QStringLiteral("calculated")) << "progress still -1";
    // A fraction of 0 would divide by zero in the estimate, so it is treated like the unwritten
    // -1. Writing bar 1 doesn't help, as the estimate reads bar 0.
    timed->SetIntProgress0(0.0);
    EXPECT_EQ(timed->GetRemainedTime(), QStringLiteral("calculated")) << "progress 0";
    timed->SetIntProgress1(0.5);
    EXPECT_EQ(timed->GetRemainedTime(), QStringLiteral("calculated")) << "only bar 0 counts";
}

TEST_F(ProgressThreadTest, RemainedTimeForAVanishingFractionIsCappedNotUndefined)
{
    auto thread = MakeThread<TTestThread>(true);
    thread->StartTiming();
    thread->SetIntProgress0(1e-300);
    Tick = 60000;
    // 60 s divided by 1e-300 is about 6e301 s, far outside qint64, and converting such a double to
    // an integer is undefined. Capping the seconds at the largest qint64 gives 2562047788015215
    // whole hours.
    const QString expected = QString::number(std::numeric_limits<qint64>::max() / 3600) + QStringLiteral(" hour");
    EXPECT_EQ(thread->GetRemainedTime(), expected);
}

TEST_F(ProgressThreadTest, WorkerReportsThroughTheLockedFields)
{
    Tick = 7000;
    auto thread = MakeThread<TTestThread>(false, [](TTestThread& self) {
        self.StartTiming();
        self.SetMaxCounter(4);
        for (qint32 i = 1; i <= 4; ++i) {
            self.SetCounter(i);
            self.SetIntProgress0(i / 8.0);
        }
    });
    // This has to come before the tick moves, as it proves that the worker's StartTiming has read
    // 7000. The last round wrote 4 / 8.0 = 0.5, so 20000 ticks later 20 s remain.
    thread->WaitFor();
    Tick = 7000 + 20000;
    EXPECT_TRUE(thread->GetFinished());
    EXPECT_EQ(thread->GetErrorMessage(), QString());
    EXPECT_EQ(thread->GetCounterStr(), QStringLiteral("4/4"));
    EXPECT_EQ(thread->GetProgress(0), 50);
    EXPECT_EQ(thread->GetRemainedTime(), QStringLiteral("20 sec"));
}

TEST_F(ProgressThreadTest, ExceptionsInTheWorkEndItWithOrWithoutAMessage)
{
    // An exception leaving DoWork ends the worker, and its text becomes the error message. EAbort
    // is the quiet way out and leaves the message empty, as after normal work. A worker waiting
    // for its own end would block forever, so WaitFor throws there, and that exception takes the
    // same path.
    const struct {
        const char* name;
        TTestThread::TWork work;
        const char* message;
    } cases[] = {
        {"platform exception", [](TTestThread&) { throw Exception(QStringLiteral("disk on fire")); }, "disk on fire"},
        {"stream error", [](TTestThread&) { throw EReadError(); }, "Stream read error"},
        {"silent abort", [](TTestThread&) { throw EAbort(); }, ""},
        {"standard exception", [](TTestThread&) { throw std::runtime_error("out of luck"); }, "out of luck"},
        {"WaitFor on itself", [](TTestThread& self) { self.WaitFor(); }, "Cannot call WaitFor on its own thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = MakeThread<TTestThread>(false, c.work);
        thread->WaitFor();
        EXPECT_TRUE(thread->GetFinished());
        EXPECT_EQ(thread->GetErrorMessage(), QString::fromLatin1(c.message));
        EXPECT_FALSE(thread->GetFatalException()) << "nothing escapes Execute";
    }
}

TEST_F(ProgressThreadTest, TerminateDoesNotShortenWorkThatNeverPollsIt)
{
    // The first gate makes sure that Terminate finds the work begun. The second holds it there, so
    // the checks that it hasn't finished don't depend on timing. Both are declared before the
    // thread, whose lambda refers to them.
    TGate entered;
    TGate release;
    auto thread = MakeThread<TTestThread>(false, [&](TTestThread& self) {
        entered.Open();
        release.Wait();
        for (qint32 i = 1; i <= 1000; ++i)
            self.SetCounter(i);
    });
    entered.Wait();
    thread->Terminate();
    EXPECT_TRUE(thread->GetTerminated());
    EXPECT_FALSE(thread->GetFinished()) << "Terminate returns at once";
    EXPECT_FALSE(thread->WaitFor(1u)) << "the worker is held at the gate";
    release.Open();
    thread->WaitFor();
    EXPECT_TRUE(thread->GetFinished());
    EXPECT_EQ(thread->GetCounter(), 1000);
}

TEST_F(ProgressThreadTest, WorkThatPollsTerminatedStopsOnRequest)
{
    TGate entered;
    auto thread = MakeThread<TTestThread>(false, [&](TTestThread& self) {
        entered.Open();
        qint32 rounds = 0;
        // Terminate is the one way out of this loop; if the flag didn't reach the worker, WaitFor
        // below would block. Ending on request sets no error message.
        while (!self.GetTerminated())
            self.SetCounter(++rounds);
    });
    entered.Wait();
    thread->Terminate();
    thread->WaitFor();
    EXPECT_TRUE(thread->GetFinished());
    EXPECT_EQ(thread->GetErrorMessage(), QString());
}

// Copies its input in its constructor, after the base constructor has run, as the
// signature-filter worker does; the work must see the copy.
class TCopyingThread : public TJvwynProgressThread {
public:
    explicit TCopyingThread(QStringList& input)
        : TJvwynProgressThread(false)
    {
        // The order matters: the list is copied before the caller's one is emptied, and the flag
        // is set last, so work that sees it true also has the full list.
        FList = input;
        input.clear();
        FConstructed = true;
    }

    QStringList FSeen;
    bool FConstructedWhenWorkBegan = false;

protected:
    void DoWork() override
    {
        FConstructedWhenWorkBegan = FConstructed;
        FSeen = FList;
    }

private:
    QStringList FList;
    bool FConstructed = false;
};

TEST_F(ProgressThreadTest, WorkStartsOnlyAfterTheWholeConstructorChain)
{
    QStringList input{QStringLiteral("a"), QStringLiteral("b")};
    auto thread = MakeThread<TCopyingThread>(input);
    thread->WaitFor();
    EXPECT_TRUE(input.isEmpty());
    EXPECT_TRUE(thread->FConstructedWhenWorkBegan);
    EXPECT_EQ(thread->FSeen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Only MakeThread makes thread objects, so none can be left never started.
static_assert(!std::is_constructible_v<TCopyingThread, QStringList&>, "constructed only by MakeThread");
static_assert(!std::is_constructible_v<TTestThread, bool>, "constructed only by MakeThread");

// Records, when its work ends, whether its own destructor had already run by then.
class TOutlivingThread : public TJvwynProgressThread {
public:
    TOutlivingThread(TGate& running, std::atomic<bool>& destroyed, std::atomic<bool>& workSawDestroyed)
        : TJvwynProgressThread(false), FRunning(running), FDestroyed(destroyed), FWorkSawDestroyed(workSawDestroyed)
    {
    }
    // A descendant's destructor runs before its base's. If stopping the worker were left to the
    // base destructor, this flag would already be true while the work still used the references
    // below.
    ~TOutlivingThread() override { FDestroyed = true; }

protected:
    void DoWork() override
    {
        FRunning.Open();
        while (!GetTerminated())
            std::this_thread::yield();
        FWorkSawDestroyed = FDestroyed.load();
        SetCounter(1); // the base's lock
    }

private:
    TGate& FRunning;
    std::atomic<bool>& FDestroyed;
    std::atomic<bool>& FWorkSawDestroyed;
};

TEST_F(ProgressThreadTest, FreeingARunningWorkerStopsItBeforeAnyMemberGoes)
{
    TGate running;
    std::atomic<bool> destroyed{false};
    // Starts as true, so the check passes only if the work reached its end and stored false.
    std::atomic<bool> workSawDestroyed{true};
    auto thread = MakeThread<TOutlivingThread>(running, destroyed, workSawDestroyed);
    running.Wait();
    thread.reset(); // without WaitFor: the worker is still in DoWork
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(workSawDestroyed) << "the work went on after the descendant was destroyed";
}

TEST_F(ProgressThreadTest, SuspendedThreadRunsOnlyWhenStarted)
{
    std::atomic<bool> ran{false};
    auto thread = MakeThread<TTestThread>(true, [&](TTestThread&) { ran = true; });
    EXPECT_FALSE(thread->GetStarted());
    // A thread that was never started would not end, so both forms of WaitFor throw instead of
    // blocking.
    EXPECT_THROW(thread->WaitFor(), EThread);
    EXPECT_THROW(thread->WaitFor(10u), EThread);
    EXPECT_FALSE(ran);

    thread->Start();
    // Start works once per object; the second call has to throw whether the work is still running
    // or already done.
    EXPECT_THROW(thread->Start(), EThread);
    EXPECT_TRUE(thread->WaitFor(60000u));
    thread->WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread->GetFinished());
}

} // namespace
