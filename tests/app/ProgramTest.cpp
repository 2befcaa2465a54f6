// The built program run as a process: its command line, and where a real run reads its
// rules and leaves its settings (a writable and a read-only program folder, the latter
// run as an ordinary user).

#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Chmod(FDir.path(), 0777);
        ASSERT_TRUE(QDir().mkdir(App()));
        ASSERT_TRUE(QDir().mkdir(Path("home")));
        Chmod(Path("home"), 0777);
        ASSERT_TRUE(QFile::copy(QStringLiteral(LODESTAR_PROGRAM_PATH), Exe()));
    }
    void TearDown() override { ::chmod(QFile::encodeName(App()).constData(), 0755); }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString Path(const char* name) const { return Path(QLatin1String(name)); }
    QString App() const { return Path("app"); }
    QString Exe() const { return Path("app/lodestar"); }
    QString Config() const { return Path("home/config"); }
    void CopyRules() { ASSERT_TRUE(QFile::copy(QStringLiteral(LODESTAR_SOURCE_DIR "/rules.txt"), App() + QStringLiteral("/rules.txt"))); }

    // No display at all; the window, where there is one, goes to the offscreen platform.
    QProcessEnvironment Environment(bool window) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
            env.remove(QLatin1String(name));
        if (window)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), Path("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
        return env;
    }

    void Prepare(QProcess& process, bool window, bool asNobody) const
    {
        process.setProgram(Exe());
        process.setProcessEnvironment(Environment(window));
        process.setWorkingDirectory(FDir.path());
        if (asNobody && geteuid() == 0) {
            process.setChildProcessModifier([] {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    ::_exit(90);
            });
        }
    }

    TRun Finish(QProcess& process)
    {
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        TRun run;
        run.Exit = process.exitCode();
        run.Out = process.readAllStandardOutput().toStdString();
        run.Err = FErr.toStdString() + process.readAllStandardError().toStdString();
        return run;
    }

    // A command line that ends by itself.
    TRun Run(const QStringList& arguments)
    {
        QProcess process;
        Prepare(process, false, false);
        process.setArguments(arguments);
        process.start();
        FErr.clear();
        return Finish(process);
    }

    // Starts the window, waits until ready() holds, then ends the program the way the
    // session does (SIGTERM), which closes the window and saves the settings.
    TRun RunWindow(const QStringList& arguments, bool asNobody, const std::function<bool()>& ready)
    {
        QProcess process;
        Prepare(process, true, asNobody);
        process.setArguments(arguments);
        FErr.clear();
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        const QDeadlineTimer deadline(30000);
        while (!ready() && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            FErr += process.readAllStandardError();
        }
        EXPECT_TRUE(ready()) << "stderr so far: " << FErr.toStdString();
        process.terminate();
        return Finish(process);
    }

    QByteArray FErr;
    QTemporaryDir FDir;
};

TEST_F(ProgramTest, HelpAndVersionNeedNoDisplay)
{
    for (const char* option : {"--help", "-h"}) {
        const TRun help = Run({QLatin1String(option)});
        EXPECT_EQ(help.Exit, 0) << option;
        EXPECT_EQ(help.Out.rfind("Usage: lodestar [OPTION]... [FILE | FOLDER]\n", 0), 0u) << help.Out;
        EXPECT_NE(help.Out.find("--version"), std::string::npos);
        EXPECT_NE(help.Out.find("--new-window"), std::string::npos);
        EXPECT_EQ(help.Err, "");
    }
    // The first of them decides; the rest of the line is not looked at.
    const TRun version = Run({QStringLiteral("--version"), QStringLiteral("--bogus")});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, "lodestar " LODESTAR_VERSION "\n");
    EXPECT_EQ(version.Err, "");
}

TEST_F(ProgramTest, BadCommandLinesPrintTheUsageAndExitWith2)
{
    const QStringList cases[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("-x"), QStringLiteral("file.plist")},
        {QStringLiteral("a.plist"), QStringLiteral("b.plist")},
        {QStringLiteral("--"), QStringLiteral("-a"), QStringLiteral("-b")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const TRun run = Run(arguments);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind("lodestar: ", 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find("Usage: lodestar [OPTION]... [FILE | FOLDER]"), std::string::npos) << run.Err;
    }
    EXPECT_NE(Run({QStringLiteral("--bogus")}).Err.find("unknown option '--bogus'"), std::string::npos);
}

TEST_F(ProgramTest, AFileThatDoesNotExistIsReported)
{
    CopyRules();
    const QString missing = Path("missing.plist");
    const std::string expected = "lodestar: \"" + missing.toStdString() + "\" does not exist.\n";
    const TRun run = RunWindow({missing}, false, [&] { return FErr.toStdString().find(expected) != std::string::npos; });
    EXPECT_EQ(run.Exit, 0);
    // A name after "--" may begin with a dash; a file: URL counts as its path.
    const TRun dashed = RunWindow({QStringLiteral("--"), QStringLiteral("-missing")}, false,
                                  [&] { return FErr.contains("\"-missing\" does not exist."); });
    EXPECT_EQ(dashed.Exit, 0);
    const TRun url = RunWindow({QStringLiteral("file://") + missing}, false,
                               [&] { return FErr.toStdString().find(expected) != std::string::npos; });
    EXPECT_EQ(url.Exit, 0);
}

TEST_F(ProgramTest, WithoutAnyRulesFileItDoesNotStart)
{
    const std::string expected = "lodestar: The highlight rules file was not found. Lodestar looked for \"" +
                                 Config().toStdString() + "/lodestar/rules.txt\" and \"" + App().toStdString() +
                                 "/rules.txt\".\n";
    // It stops at the message box until that is closed, here by the signal.
    const TRun run = RunWindow({}, false, [&] { return FErr.toStdString().find(expected) != std::string::npos; });
    EXPECT_EQ(run.Exit, 1);
}

// The user's own rules come first: an unreadable one fails the start, naming it.
TEST_F(ProgramTest, TheUsersRulesFileComesFirst)
{
    CopyRules();
    ASSERT_TRUE(QDir().mkpath(Config() + QStringLiteral("/lodestar")));
    const QString user = Config() + QStringLiteral("/lodestar/rules.txt");
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Chmod(user, 0);
    const std::string expected = "Cannot open file \"" + user.toStdString() + "\"";
    const TRun run = RunWindow({}, true, [&] { return FErr.toStdString().find(expected) != std::string::npos; });
    EXPECT_EQ(run.Exit, 1);
}

TEST_F(ProgramTest, AWritableProgramFolderKeepsTheSettingsBesideIt)
{
    CopyRules();
    Chmod(App(), 0777);
    const QString beside = App() + QStringLiteral("/lodestar.config");
    // The settings are read (and the folder noted) before the window: wait for the window
    // by its reaction to a missing file.
    const TRun run = RunWindow({Path("missing")}, true, [&] { return FErr.contains("does not exist."); });
    EXPECT_EQ(run.Exit, 0);
    EXPECT_TRUE(QFileInfo(beside).isFile());
    EXPECT_FALSE(QFileInfo::exists(Config()));
}

TEST_F(ProgramTest, AReadOnlyProgramFolderKeepsTheSettingsInTheUserFolder)
{
    CopyRules();
    Chmod(App(), 0555);
    const TRun run = RunWindow({Path("missing")}, true, [&] { return FErr.contains("does not exist."); });
    EXPECT_EQ(run.Exit, 0);
    EXPECT_TRUE(QFileInfo(Config() + QStringLiteral("/lodestar/lodestar.config")).isFile());
    EXPECT_EQ(QDir(App()).entryList(QDir::Files), (QStringList{QStringLiteral("lodestar"), QStringLiteral("rules.txt")}));
}

TEST_F(ProgramTest, ASecondStartHandsItsFileToTheRunningWindow)
{
    CopyRules();
    const QByteArray document = "<?xml version=\"1.0\"?>\n<plist><dict><key>k</key><true/></dict></plist>\n";
    for (const char* name : {"one.plist", "two.plist"}) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document);
    }
    // The windows' socket goes to a runtime folder of this test's own.
    ASSERT_TRUE(QDir().mkdir(Path("run")));
    Chmod(Path("run"), 0700);
    const auto start = [&](QProcess& process, const QStringList& arguments) {
        Prepare(process, true, false);
        QProcessEnvironment env = process.processEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        process.setProcessEnvironment(env);
        process.setArguments(arguments);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
    };
    QProcess first;
    start(first, {Path("one.plist")});
    const QDeadlineTimer listening(30000);
    while (QDir(Path("run")).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty() && !listening.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(QDir(Path("run")).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());

    // A relative name counts from the second start's own folder; it ends as soon as the
    // window has opened the file.
    QProcess second;
    start(second, {QStringLiteral("two.plist")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), QByteArray());

    // --new-window starts a window of its own, which stays.
    QProcess third;
    start(third, {QStringLiteral("--new-window"), Path("one.plist")});
    EXPECT_FALSE(third.waitForFinished(1500));
    third.terminate();
    EXPECT_TRUE(third.waitForFinished(30000));

    // The first window saves its settings last: the file it showed last is the second one.
    FErr.clear();
    first.terminate();
    const TRun run = Finish(first);
    EXPECT_EQ(run.Exit, 0);
    QFile settings(App() + QStringLiteral("/lodestar.config"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray bytes = settings.readAll();
    // (The last file comes before the recent files, which hold both, most recent first.)
    ASSERT_TRUE(bytes.contains("two.plist"));
    EXPECT_LT(bytes.indexOf("two.plist"), bytes.indexOf("one.plist"));
    EXPECT_EQ(bytes.count("one.plist"), 1);
}

} // namespace
