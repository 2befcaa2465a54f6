// Where the settings and the highlight rules are read and written: beside the executable
// when its folder can be written, otherwise in the user's configuration folder.

#include "app/PListOptions.h"
#include "app/PListUserFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Sets (or, with nullptr, removes) an environment variable for the life of the object.
class TEnvironment {
public:
    TEnvironment(const char* name, const char* value) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~TEnvironment()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// Becomes an ordinary user in a forked child, so that permissions count even when the
// tests run as root.
void BecomeNobody()
{
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
        std::_Exit(90);
}

class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The children run as nobody: the temporary folder must let them in.
        Chmod(FDir.path(), 0777);
        ASSERT_TRUE(QDir().mkdir(App()));
        ASSERT_TRUE(QDir().mkdir(Home()));
        Chmod(Home(), 0777);
        SetPrimaryScreenSize(1920, 1080);
    }
    void TearDown() override { ::chmod(QFile::encodeName(App()).constData(), 0755); }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString App() const { return Path(QStringLiteral("app")); }
    QString Exe() const { return App() + QStringLiteral("/lodestar"); }
    QString Home() const { return Path(QStringLiteral("home")); }

    QTemporaryDir FDir;
};

TEST_F(UserFilesTest, UserConfigFolderFollowsXdgConfigHome)
{
    const TEnvironment home("HOME", QFile::encodeName(Home()).constData());
    const QString fallback = Home() + QStringLiteral("/.config/lodestar");
    const struct {
        const char* xdg;
        QString folder;
    } cases[] = {
        {"/srv/cfg", QStringLiteral("/srv/cfg/lodestar")},
        {"/srv/cfg/", QStringLiteral("/srv/cfg/lodestar")},
        {nullptr, fallback},
        {"", fallback},
        {"relative/cfg", fallback}, // only absolute paths count
    };
    for (const auto& c : cases) {
        const TEnvironment xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(UserConfigFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(UserRulesFileName(), c.folder + QStringLiteral("/rules.txt"));
    }
}

TEST_F(UserFilesTest, RulesInUse)
{
    const TEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(Home()).constData());
    const QString beside = App() + QStringLiteral("/rules.txt");
    const QString user = Home() + QStringLiteral("/lodestar/rules.txt");
    EXPECT_EQ(DefaultRulesFileName(Exe()), beside);
    EXPECT_EQ(RulesFileName(Exe()), beside); // neither exists: the default is named

    ASSERT_TRUE(QDir().mkpath(user)); // a folder of that name is no rules file
    EXPECT_EQ(RulesFileName(Exe()), beside);
    ASSERT_TRUE(QDir().rmdir(user));
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(RulesFileName(Exe()), user);
}

// A writable program folder keeps the settings beside the executable, whatever the user
// folder holds; the user folder is not even created.
TEST_F(UserFilesTest, WritableProgramFolderKeepsTheSettingsBesideIt)
{
    const TEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(Home()).constData());
    EXPECT_EQ(SettingsFileName(Exe()), App() + QStringLiteral("/lodestar.config"));
    PListOptionsInitialize(Exe());
    Options()->SetLangID(7);
    PListOptionsFinalize();
    EXPECT_TRUE(QFileInfo::exists(App() + QStringLiteral("/lodestar.config")));
    EXPECT_FALSE(QFileInfo::exists(Home() + QStringLiteral("/lodestar")));
}

// The folder the install puts the program in is never written to, even by root, so that
// removing the package leaves nothing behind.
TEST_F(UserFilesTest, TheInstalledProgramFolderIsNeverWritten)
{
    const TEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(Home()).constData());
    EXPECT_EQ(SettingsFileName(QStringLiteral(LODESTAR_INSTALL_DIR "/lodestar")),
              Home() + QStringLiteral("/lodestar/lodestar.config"));
}

// In a read-only program folder the settings go to the user folder, which is created,
// with the bytes the file beside the executable would have held; the next start reads
// them back. With XDG_CONFIG_HOME set and unset.
TEST_F(UserFilesTest, ReadOnlyProgramFolderKeepsTheSettingsInTheUserFolder)
{
    // The bytes a writable folder gets for the same settings.
    PListOptionsInitialize(Exe());
    Options()->SetLangID(7);
    Options()->SetFilter(QStringLiteral("*.plist"));
    PListOptionsFinalize();
    const QByteArray expected = ReadFile(App() + QStringLiteral("/lodestar.config"));
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_TRUE(QFile::remove(App() + QStringLiteral("/lodestar.config")));
    Chmod(App(), 0555);

    const struct {
        const char* xdg;
        QString file;
    } cases[] = {
        {"xdg", Path(QStringLiteral("home/xdg/lodestar/lodestar.config"))},
        {nullptr, Path(QStringLiteral("home/.config/lodestar/lodestar.config"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
        const TEnvironment home("HOME", QFile::encodeName(Home()).constData());
        const QByteArray xdgPath = QFile::encodeName(Home() + QLatin1Char('/') + QLatin1String(c.xdg ? c.xdg : ""));
        const TEnvironment xdg("XDG_CONFIG_HOME", c.xdg ? xdgPath.constData() : nullptr);
        EXPECT_EXIT(
            {
                BecomeNobody();
                if (SettingsFileName(Exe()) != c.file)
                    std::_Exit(3);
                PListOptionsInitialize(Exe());
                if (Options()->GetFileName() != c.file || Options()->GetIniExist())
                    std::_Exit(4);
                Options()->SetLangID(7);
                Options()->SetFilter(QStringLiteral("*.plist"));
                PListOptionsFinalize();
                // The next start reads them back from there.
                PListOptionsInitialize(Exe());
                const bool readBack = Options()->GetIniExist() && Options()->GetLangID() == 7;
                Options()->SetCanSave(false);
                PListOptionsFinalize();
                std::_Exit(readBack ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(ReadFile(c.file), expected);
        EXPECT_EQ(QDir(App()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// A settings file that can be written in a read-only folder stays in use (portable copies
// on a locked-down folder keep working); one that cannot be written gives way to the user
// folder, which then starts from the defaults.
TEST_F(UserFilesTest, ExistingSettingsFileInAReadOnlyFolder)
{
    const TEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(Home()).constData());
    const QString beside = App() + QStringLiteral("/lodestar.config");
    PListOptionsInitialize(Exe());
    PListOptionsFinalize();
    Chmod(beside, 0666);
    Chmod(App(), 0555);
    EXPECT_EXIT(
        {
            BecomeNobody();
            std::_Exit(SettingsFileName(Exe()) == beside ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    Chmod(beside, 0644);
    EXPECT_EXIT(
        {
            BecomeNobody();
            std::_Exit(SettingsFileName(Exe()) == Home() + QStringLiteral("/lodestar/lodestar.config") ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without a writable home the user folder cannot be made: nothing is saved, silently.
TEST_F(UserFilesTest, UnwritableUserFolderSavesNothing)
{
    Chmod(App(), 0555);
    Chmod(Home(), 0555);
    const TEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(Home() + QStringLiteral("/cfg")).constData());
    EXPECT_EXIT(
        {
            BecomeNobody();
            PListOptionsInitialize(Exe());
            PListOptionsFinalize();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    Chmod(Home(), 0777);
    EXPECT_FALSE(QFileInfo::exists(Home() + QStringLiteral("/cfg")));
}

} // namespace
