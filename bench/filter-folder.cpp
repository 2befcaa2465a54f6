// filter-folder [FILES]: the filtered file list on a generated folder of FILES small files
// (default 100000; half of them binary property lists), headless. Prints two lines:
//   files=N refresh_ms=A floor_ms=B rebuild_ms=C walk_ms=D listed=M
//   follow_turn_ms=E burst=K burst_ms=F burst_turn_ms=G followed=yes|no
// refresh_ms: a signature-filtered full rebuild of the list (walk, check on the worker,
//             refill); floor_ms: a plain loop that opens each file, reads 8 bytes and
//             closes it; rebuild_ms: a full rebuild without a filter; walk_ms: a plain
//             readdir pass that lists the names and tells files from folders; listed: the
//             files the signature filter kept. Each figure is the median of a few runs on a
//             warm cache.
// The second line is the signature-filtered list following its folder while another
// thread changes it. follow_turn_ms: the longest turn of the event loop while a file is
// added, renamed or removed every 50 ms for three seconds; burst_ms: from the end of a
// burst of K files created, renamed and removed as fast as they can be until the list
// shows the folder as it is; burst_turn_ms: the longest turn meanwhile; followed: the
// list ended equal to the folder.

#include "browse/PListShellList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Runs = 5;
constexpr int Folders = 20;

double Median(std::function<void()> AWork)
{
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const TClock::time_point start = TClock::now();
        AWork();
        times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool MakeFolder(const QString& ADir, int AFiles)
{
    for (int i = 0; i < Folders; ++i) {
        if (::mkdir(QFile::encodeName(ADir + QStringLiteral("/folder%1").arg(i)).constData(), 0755) != 0)
            return false;
    }
    const QByteArray plist = QByteArray("bplist00") + QByteArray(24, '\x01');
    const QByteArray text = QByteArray("just some text, not a property list\n");
    for (int i = 0; i < AFiles; ++i) {
        const QByteArray path = QFile::encodeName(ADir + QStringLiteral("/file%1.dat").arg(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray& data = i % 2 ? text : plist;
        const bool written = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
        ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The plain walk: names and their folder flag.
int Walk(const QByteArray& ADir, QStringList& ANames)
{
    ANames.clear();
    int folders = 0;
    DIR* dir = ::opendir(ADir.constData());
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (entry->d_type == DT_DIR)
            ++folders;
        ANames.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return folders;
}

// The longest turn of the event loop while it runs: the longest gap between two ticks of a
// timer that fires on every turn.
class TTurnMeter {
public:
    TTurnMeter()
    {
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const TClock::time_point now = TClock::now();
            Longest = std::max(Longest, std::chrono::duration<double, std::milli>(now - FLast).count());
            FLast = now;
        });
    }
    void Start()
    {
        Longest = 0;
        FLast = TClock::now();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    double Longest = 0;

private:
    QTimer FTimer;
    TClock::time_point FLast;
};

// Runs the event loop until ADone holds or ALimitMs pass; false when time ran out.
bool RunUntil(const std::function<bool()>& ADone, int ALimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ADone()) {
        if (clock.elapsed() > ALimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool WriteSmallFile(const QByteArray& APath, const QByteArray& AData)
{
    const int fd = ::open(APath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, AData.constData(), size_t(AData.size())) == ssize_t(AData.size());
    ::close(fd);
    return written;
}

// How many items the signature-filtered list should show: folders, and files that begin
// with the signature.
int ExpectedListed(const QByteArray& ADir)
{
    QStringList names;
    int expected = Walk(ADir, names);
    for (const QString& name : names) {
        const QByteArray path = ADir + '/' + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        char head[8];
        if (fd >= 0) {
            expected += ::read(fd, head, sizeof head) == 8 && std::memcmp(head, "bplist00", 8) == 0 ? 1 : 0;
            ::close(fd);
        }
    }
    return expected;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (files < 1) {
        std::fprintf(stderr, "usage: filter-folder [FILES]\n");
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid() || !MakeFolder(dir.path(), files)) {
        std::printf("FAILED cannot make the folder\n");
        return 1;
    }
    const QByteArray dirName = QFile::encodeName(dir.path());

    // The floor reads the files that the walk finds, by path.
    QStringList names;
    Walk(dirName, names);
    std::vector<QByteArray> paths;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("file")))
            paths.push_back(dirName + '/' + QFile::encodeName(name));
    }

    TPListShellList list;
    list.resize(640, 480);
    list.PathChanged(dir.path()); // also warms the cache

    int folderCount = 0;
    const double walkMs = Median([&] { folderCount = Walk(dirName, names); });

    volatile int sink = 0;
    const double floorMs = Median([&] {
        for (const QByteArray& path : paths) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char head[8];
            if (fd >= 0) {
                sink = sink + int(::read(fd, head, sizeof head));
                ::close(fd);
            }
        }
    });

    const double rebuildMs = Median([&] { list.FullRefresh(); });

    std::vector<double> refreshTimes;
    for (int i = 0; i < Runs; ++i) {
        list.SetSignatureFilter(false);
        const TClock::time_point start = TClock::now();
        list.SetSignatureFilter(true);
        refreshTimes.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    std::sort(refreshTimes.begin(), refreshTimes.end());
    const double refreshMs = refreshTimes[refreshTimes.size() / 2];
    const int listed = list.GetItemCount() - folderCount;

    std::printf("files=%d refresh_ms=%.1f floor_ms=%.1f rebuild_ms=%.1f walk_ms=%.1f listed=%d\n", files,
                refreshMs, floorMs, rebuildMs, walkMs, listed);
    std::fflush(stdout);

    // Following: a change every 50 ms, then a burst.
    const QByteArray plist = QByteArray("bplist00") + QByteArray(24, '\x01');
    list.show();
    RunUntil([] { return false; }, 1000); // the first layout and paint of the shown list
    TTurnMeter meter;
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int i = 0; i < 60; ++i) {
            const QByteArray name = dirName + "/trickle" + QByteArray::number(i);
            WriteSmallFile(name, plist);
            if (i % 3 == 1)
                ::rename(name.constData(), (name + ".renamed").constData());
            else if (i % 3 == 2)
                ::unlink(name.constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    meter.Start();
    RunUntil([&] { return done.load(); }, 60000);
    trickle.join();
    RunUntil([&] { return !list.IsFollowing(); }, 60000);
    meter.Stop();
    const double followTurnMs = meter.Longest;

    const int burst = std::min(files, 20000);
    done = false;
    int expected = 0;
    TClock::time_point burstEnd;
    std::thread burster([&] {
        for (int i = 0; i < burst; ++i) {
            const QByteArray name = dirName + "/burst" + QByteArray::number(i);
            WriteSmallFile(name, i % 2 ? plist : QByteArray("some text"));
            if (i % 3 == 1)
                ::rename(name.constData(), (name + ".renamed").constData());
            else if (i % 3 == 2)
                ::unlink(name.constData());
        }
        burstEnd = TClock::now();
        expected = ExpectedListed(dirName); // here, not on the list's thread
        done = true;
    });
    meter.Start();
    RunUntil([&] { return done.load(); }, 600000);
    burster.join();
    const bool followed = RunUntil([&] { return !list.IsFollowing() && list.GetItemCount() == expected; }, 120000);
    const double burstMs = std::chrono::duration<double, std::milli>(TClock::now() - burstEnd).count();
    meter.Stop();
    std::printf("follow_turn_ms=%.1f burst=%d burst_ms=%.1f burst_turn_ms=%.1f followed=%s\n", followTurnMs, burst,
                burstMs, meter.Longest, followed ? "yes" : "no");
    return followed ? 0 : 1;
}
