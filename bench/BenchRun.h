#pragma once
// What the plain benchmark programs share: their clock, and one way of failing: whatever
// the measured work raises prints one line "FAILED <message>" and exits with 1.

#include "platform/Exceptions.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>

inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline int Failed(const QString& message)
{
    std::printf("FAILED %s\n", message.toUtf8().constData());
    return 1;
}

// Runs work, which returns the exit status.
template <class TWork>
int RunMeasured(TWork&& work)
{
    try {
        return work();
    } catch (const Exception& e) {
        return Failed(e.GetMessage());
    } catch (const std::bad_alloc&) {
        return Failed(QStringLiteral("out of memory"));
    } catch (const std::exception& e) {
        return Failed(QString::fromUtf8(e.what()));
    }
}
