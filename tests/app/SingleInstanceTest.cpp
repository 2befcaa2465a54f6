// One window per settings file: a start hands its path to the window listening under the
// settings' name; a socket left behind by a window that is gone is taken over, a live one
// never.

#include "app/PListSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A start run on its own thread (a start is another process; it blocks while it waits),
// while this thread's event loop serves the window's side.
bool HandOverFromAnotherStart(const QString& AName, const QString& APath)
{
    std::atomic<int> result{-1};
    std::thread start([&] { result = TPListSingleInstance(AName).HandOver(APath, 3000) ? 1 : 0; });
    const bool answered = QTest::qWaitFor([&] { return result >= 0; }, 10000);
    start.join();
    return answered && result == 1;
}

// What a window that was killed leaves behind: a socket file nobody listens on.
void LeaveStaleSocket(const QString& APath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(APath);
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(APath));
}

} // namespace

TEST(SingleInstance, TheNameBelongsToTheUserAndTheSettingsFile)
{
    QTemporaryDir dir;
    const QString a = TPListSingleInstance::ServerName(QStringLiteral("/opt/a/lodestar.config"));
    EXPECT_NE(a, TPListSingleInstance::ServerName(QStringLiteral("/opt/b/lodestar.config")));
    EXPECT_EQ(a, TPListSingleInstance::ServerName(QStringLiteral("/opt/a/../a/lodestar.config")));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("lodestar-%1-").arg(::getuid())));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(QFileInfo(TPListSingleInstance::ServerName(QStringLiteral("/opt/a/lodestar.config"))).path(), dir.path());
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, AStartHandsItsPathToTheWindowThatListens)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("socket"));
    EXPECT_FALSE(TPListSingleInstance(name).HandOver(QStringLiteral("/x"), 1000)); // nobody listens

    TPListSingleInstance window(name);
    ASSERT_TRUE(window.Listen());
    QStringList received;
    QObject::connect(&window, &TPListSingleInstance::PathReceived, [&](const QString& APath) { received << APath; });
    const QString odd = QStringLiteral("/tmp/a\nfolder/\u00e9t\u00e9 \U0001F600.plist");
    EXPECT_TRUE(HandOverFromAnotherStart(name, odd));
    EXPECT_TRUE(HandOverFromAnotherStart(name, QString())); // no path: the window comes to the front
    EXPECT_EQ(received, (QStringList{odd, QString()}));

    // A live window keeps the name.
    TPListSingleInstance other(name);
    EXPECT_FALSE(other.Listen());
    EXPECT_TRUE(window.IsListening());
    EXPECT_TRUE(HandOverFromAnotherStart(name, QStringLiteral("/y")));
    EXPECT_EQ(received.size(), 3);
}

TEST(SingleInstance, ASocketLeftBehindIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("socket"));
    LeaveStaleSocket(name);
    EXPECT_FALSE(TPListSingleInstance(name).HandOver(QStringLiteral("/x"), 1000));

    TPListSingleInstance window(name);
    ASSERT_TRUE(window.Listen());
    QString received;
    QObject::connect(&window, &TPListSingleInstance::PathReceived, [&](const QString& APath) { received = APath; });
    EXPECT_TRUE(HandOverFromAnotherStart(name, QStringLiteral("/z.plist")));
    EXPECT_EQ(received, QStringLiteral("/z.plist"));
}

TEST(SingleInstance, ASocketOfAnotherUserIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a socket to another user";
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("socket"));
    LeaveStaleSocket(name);
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    EXPECT_FALSE(TPListSingleInstance(name).HandOver(QStringLiteral("/secret.plist"), 1000));
    TPListSingleInstance window(name);
    EXPECT_FALSE(window.Listen());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}
