#include "JvwynProgressThread.h"

#include "platform/wynLang.h"

#include <chrono>
#include <limits>
#include <new>

namespace {

quint32 SystemTickCount()
{
    using namespace std::chrono;
    return static_cast<quint32>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double ClampFraction(double value)
{
    if (!(value >= 0.0)) // negative or not a number
        return 0.0;
    if (value > 1.0)
        return 1.0;
    return value;
}

} // namespace

QString SecondsToText(qint64 seconds)
{
    if (seconds > 3600)
        return QString::number(seconds / 3600) + QLatin1Char(' ') + LangText(QStringLiteral("Hour"));
    if (seconds > 60)
        return QString::number((seconds + 30) / 60) + QLatin1Char(' ') + LangText(QStringLiteral("Min"));
    return QString::number(seconds) + QLatin1Char(' ') + LangText(QStringLiteral("Sec"));
}

TJvwynProgressThread::TJvwynProgressThread(bool ACreateSuspended)
    : TThread(ACreateSuspended)
    , FTickSource(&SystemTickCount)
{
}

TJvwynProgressThread::~TJvwynProgressThread() = default;

qint32 TJvwynProgressThread::GetCounter() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FCounter;
}

void TJvwynProgressThread::SetCounter(qint32 value)
{
    std::lock_guard<std::mutex> guard(FCS);
    FCounter = value;
}

qint32 TJvwynProgressThread::GetMaxCounter() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FMaxCounter;
}

void TJvwynProgressThread::SetMaxCounter(qint32 value)
{
    std::lock_guard<std::mutex> guard(FCS);
    FMaxCounter = value;
}

QString TJvwynProgressThread::GetCounterStr() const
{
    const qint32 counter = GetCounter();
    const qint32 maxCounter = GetMaxCounter();
    if (counter < 1)
        return QString();
    return QString::number(counter) + QLatin1Char('/')
        + (maxCounter < 1 ? QStringLiteral("?") : QString::number(maxCounter));
}

double TJvwynProgressThread::GetIntProgress0() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FIntProgress0;
}

void TJvwynProgressThread::SetIntProgress0(double value)
{
    std::lock_guard<std::mutex> guard(FCS);
    FIntProgress0 = ClampFraction(value);
}

double TJvwynProgressThread::GetIntProgress1() const
{
    std::lock_guard<std::mutex> guard(FCS);
    return FIntProgress1;
}

void TJvwynProgressThread::SetIntProgress1(double value)
{
    std::lock_guard<std::mutex> guard(FCS);
    FIntProgress1 = ClampFraction(value);
}

QString TJvwynProgressThread::GetRemainedTime() const
{
    if (FStartTimeValid.load(std::memory_order_acquire)) {
        const double progress = GetIntProgress0();
        if (progress > 0) {
            // Unsigned difference, so a wrap of the counter still measures right.
            const quint32 elapsed = FTickSource() - FStartTime.load(std::memory_order_relaxed);
            const double seconds = (elapsed / progress - elapsed) / 1000.0;
            // A vanishing fraction gives an estimate beyond any integer; cap it.
            const qint64 whole = seconds < 9.0e18 ? static_cast<qint64>(seconds)
                                                  : std::numeric_limits<qint64>::max();
            return SecondsToText(whole);
        }
    }
    return LangText(QStringLiteral("Calculated"));
}

qint32 TJvwynProgressThread::GetFileNameLabelCount() const
{
    return 0;
}

qint32 TJvwynProgressThread::GetLabelCount() const
{
    return 0;
}

qint32 TJvwynProgressThread::GetProgressCount() const
{
    return 1;
}

QString TJvwynProgressThread::GetFileNamePrefix(qint32) const
{
    return QString();
}

QString TJvwynProgressThread::GetFileName(qint32) const
{
    return QString();
}

QString TJvwynProgressThread::GetLabelText(qint32) const
{
    return QString();
}

qint32 TJvwynProgressThread::GetProgress(qint32 Index) const
{
    switch (Index) {
    case 0:
        return static_cast<qint32>(GetIntProgress0() * 100);
    case 1:
        return static_cast<qint32>(GetIntProgress1() * 100);
    default:
        return -1;
    }
}

void TJvwynProgressThread::SetProgress(qint32 Index, qint32 Percent)
{
    switch (Index) {
    case 0:
        SetIntProgress0(Percent / 100.0);
        break;
    case 1:
        SetIntProgress1(Percent / 100.0);
        break;
    default:
        break;
    }
}

QString TJvwynProgressThread::GetButtonCaption() const
{
    return LangText(QStringLiteral("ButtonStop"));
}

QString TJvwynProgressThread::GetErrorMessage() const
{
    return FErrorMessage;
}

void TJvwynProgressThread::Execute()
{
    try {
        DoWork();
    } catch (const EAbort&) {
        // The silent abort: the work ends with nothing to report.
    } catch (const Exception& e) {
        FErrorMessage = e.GetMessage();
    } catch (const std::bad_alloc&) {
        FErrorMessage = OutOfMemoryMessage();
    } catch (const std::exception& e) {
        FErrorMessage = QString::fromLocal8Bit(e.what());
    } catch (...) {
        FErrorMessage = QStringLiteral("Unknown exception");
    }
}

void TJvwynProgressThread::StartTiming()
{
    FStartTime.store(FTickSource(), std::memory_order_relaxed);
    FStartTimeValid.store(true, std::memory_order_release);
}
