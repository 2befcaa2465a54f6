#pragma once
// A FIFO whose write end the test holds open without writing: whoever reads it waits until
// it is released. Within() releases it once a deadline passes, so that a load that waits
// on it fails the test instead of hanging it.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class THeldFifo {
public:
    explicit THeldFifo(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        EXPECT_EQ(::mkfifo(name.constData(), 0600), 0) << path.toStdString();
        // Read and write: opening does not wait, and the FIFO has a writer from here on.
        FWriter = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(FWriter, 0) << path.toStdString();
    }
    ~THeldFifo() { Release(); }
    THeldFifo(const THeldFifo&) = delete;
    THeldFifo& operator=(const THeldFifo&) = delete;

    // Writes bytes for a reader to find; the write end stays open.
    void Write(const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        EXPECT_EQ(::write(FWriter, bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    // Closes the write end: a read that waits on the FIFO ends.
    void Release()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FWriter >= 0)
            ::close(FWriter);
        FWriter = -1;
    }

    // Runs action; true when it returned within deadline. Past it, the FIFO is released.
    bool Within(std::chrono::milliseconds deadline, const std::function<void()>& action)
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool late = false;
        std::thread guard([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, deadline, [&] { return done; })) {
                late = true;
                Release();
            }
        });
        action();
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        guard.join();
        return !late;
    }

private:
    std::mutex FMutex;
    int FWriter = -1;
};
