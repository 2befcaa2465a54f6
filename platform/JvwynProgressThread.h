#pragma once
// Base of long-running work on a worker thread that a progress window watches.
// A descendant puts its work in DoWork and reports through the counters and the two
// progress fractions; the window polls them, and the texts and counts below, from the
// user-interface thread.
//
// Thread safety: the counters and fractions are each guarded by the object's lock,
// taken for one field at a time. The text and count getters run on the user-interface
// thread while the worker runs, so a descendant's overrides return constants or read
// through the locked properties. ErrorMessage is read only after WaitFor.
//
// Made only by MakeThread<T>(...) (platform/Thread.h), which starts the worker once the
// descendant's constructor has finished. The owner calls WaitFor before freeing it; a
// worker freed while running is stopped and waited for before any member goes.

#include "platform/Thread.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

// The whole number of seconds as "<n> sec", "<n> min" (rounded, halves up) or "<n> hour"
// (truncated) in the current language.
QString SecondsToText(qint64 seconds);

class TJvwynProgressThread : public TThread {
public:
    // A millisecond counter; only differences count, and they are taken modulo 2^32.
    using TTickSource = quint32 (*)();

    ~TJvwynProgressThread() override;

    qint32 GetCounter() const;
    void SetCounter(qint32 value);
    // Below 1: no total known; CounterStr shows "?".
    qint32 GetMaxCounter() const;
    void SetMaxCounter(qint32 value);
    // "" for a counter below 1, else "<counter>/<max>" or "<counter>/?".
    QString GetCounterStr() const;

    // Fractions from 0 to 1; -1 until first written. Writes are clamped to [0, 1],
    // and anything not >= 0 (not-a-number included) becomes 0.
    double GetIntProgress0() const;
    void SetIntProgress0(double value);
    double GetIntProgress1() const;
    void SetIntProgress1(double value);

    // Estimated time left from the time since StartTiming and IntProgress0, or the
    // "Calculated" text while there is nothing to estimate from.
    QString GetRemainedTime() const;

    virtual qint32 GetFileNameLabelCount() const;
    // Text 0 is the window caption; texts 1 to LabelCount-1 fill the text labels.
    virtual qint32 GetLabelCount() const;
    virtual qint32 GetProgressCount() const;
    virtual QString GetFileNamePrefix(qint32 Index) const;
    virtual QString GetFileName(qint32 Index) const;
    virtual QString GetLabelText(qint32 Index) const;
    // Percent of bar 0 or 1, truncated; negative (indeterminate) before the first write
    // and for any other Index.
    virtual qint32 GetProgress(qint32 Index) const;
    // Sets bar 0 or 1 from a percent through the clamping write; other indexes are ignored.
    virtual void SetProgress(qint32 Index, qint32 Percent);
    // The localised "ButtonStop" text; a descendant returning "" gets a window without a button.
    virtual QString GetButtonCaption() const;
    // Message of the exception that ended the work; empty after a normal end or EAbort.
    virtual QString GetErrorMessage() const;

    // Replaces the millisecond counter; set it before the worker starts.
    void SetTickSource(TTickSource source) { FTickSource = source; }

protected:
    explicit TJvwynProgressThread(bool ACreateSuspended);

    // Runs DoWork; an EAbort ends it silently, any other exception leaves its message.
    void Execute() override;
    virtual void DoWork() {}
    // Records when the work began, for RemainedTime. Called from the worker.
    void StartTiming();

private:
    QString FErrorMessage;
    qint32 FCounter = 0;
    qint32 FMaxCounter = 0;
    double FIntProgress0 = -1.0;
    double FIntProgress1 = -1.0;
    std::atomic<quint32> FStartTime{0};
    std::atomic<bool> FStartTimeValid{false};
    mutable std::mutex FCS;
    TTickSource FTickSource;
};
