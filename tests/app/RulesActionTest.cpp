// Help > "Highlight rules": opening the rules in use, and the offer to copy read-only
// default rules to the user's own file first.

#include "app/LodestarMainFormUnit.h"
#include "app/PListOptions.h"
#include "app/PListRulesAction.h"
#include "app/PListUserFiles.h"
#include "support/EnglishTextsTest.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permissions count for root only through another effective user: the test becomes
// nobody while the command runs (file access follows the effective user).
class TAsOrdinaryUser {
public:
    TAsOrdinaryUser()
    {
        if (geteuid() == 0)
            FSwitched = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~TAsOrdinaryUser()
    {
        if (FSwitched) {
            [[maybe_unused]] const int u = seteuid(0);
            [[maybe_unused]] const int g = setegid(0);
        }
    }
    TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
    TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;

private:
    bool FSwitched = false;
};

class RulesActionTest : public EnglishTextsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0777);
        // The default rules of an installed copy: a file no ordinary user may change.
        ASSERT_TRUE(QDir().mkdir(Path("app")));
        WriteFile(Default(), "\"0\",\"Dictionary\",\"00A00000\",\"20000000\",\"default\"\n");
        ::chmod(QFile::encodeName(Default()).constData(), 0444);
        ::chmod(QFile::encodeName(Path("app")).constData(), 0555);

        FAction = NewAction<TPListRulesAction>(nullptr);
        FAction->SetRulesFileName(Default());
        FAction->SetUserRulesFileName(User());
        FAction->SetOpener([this](const QUrl& url) {
            Opened.append(url.toLocalFile());
            return OpenerWorks;
        });
    }
    void TearDown() override
    {
        delete FAction;
        ::chmod(QFile::encodeName(Path("app")).constData(), 0755);
    }

    QString Path(const char* name) const { return FDir.filePath(QLatin1String(name)); }
    QString Default() const { return Path("app/rules.txt"); }
    QString User() const { return Path("config/lodestar/rules.txt"); }
    void Run()
    {
        TAsOrdinaryUser nobody;
        FAction->Execute();
    }

    QTemporaryDir FDir;
    TPListRulesAction* FAction = nullptr;
    QStringList Opened;
    bool OpenerWorks = true;
};

TEST_F(RulesActionTest, CaptionAndWritableRulesOpenAtOnce)
{
    EXPECT_EQ(FAction->text(), QStringLiteral("Highlight rules"));
    WriteFile(Path("mine.txt"), "x");
    ::chmod(QFile::encodeName(Path("mine.txt")).constData(), 0666);
    FAction->SetRulesFileName(Path("mine.txt"));
    Run(); // an unexpected box would fail the test
    EXPECT_EQ(Opened, QStringList{Path("mine.txt")});
    EXPECT_FALSE(QFileInfo::exists(User()));

    FAction->SetRulesFileName(QString());
    FAction->Update();
    EXPECT_FALSE(FAction->isEnabled());
}

TEST_F(RulesActionTest, YesCopiesTheDefaultAndOpensTheCopy)
{
    MessageBoxSpy boxes({mrYes});
    Run();
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(Default()) && boxes.Boxes[0].Text.contains(User()))
        << boxes.Boxes[0].Text.toStdString();
    EXPECT_EQ(Opened, QStringList{User()});
    EXPECT_EQ(ReadFile(User()), ReadFile(Default()));
    EXPECT_EQ(FAction->GetRulesFileName(), User());
    {
        TAsOrdinaryUser nobody;
        EXPECT_TRUE(IsWritablePath(User()));
    }

    // The copy is now the file in use: no question the second time.
    Run();
    EXPECT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(Opened, (QStringList{User(), User()}));
}

TEST_F(RulesActionTest, NoOpensTheDefaultAndCancelOpensNothing)
{
    MessageBoxSpy boxes({mrNo, mrCancel});
    Run();
    EXPECT_EQ(Opened, QStringList{Default()});
    Run();
    EXPECT_EQ(Opened, QStringList{Default()});
    EXPECT_EQ(boxes.Boxes.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(Path("config")));
    EXPECT_EQ(FAction->GetRulesFileName(), Default());
}

// A user file made since the program started (by another window) is never overwritten.
TEST_F(RulesActionTest, AnExistingUserFileIsKept)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(User()).absolutePath()));
    WriteFile(User(), "mine");
    MessageBoxSpy boxes({mrYes});
    Run();
    EXPECT_EQ(ReadFile(User()), "mine");
    EXPECT_EQ(Opened, QStringList{User()});
}

TEST_F(RulesActionTest, FailuresAreShownAsErrors)
{
    {
        // The user folder cannot be made: the copy fails and nothing opens.
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        MessageBoxSpy boxes({mrYes, mrOk});
        Run();
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0777);
        ASSERT_EQ(boxes.Boxes.size(), 2);
        EXPECT_EQ(boxes.Boxes[1].Type, TMsgDlgType::mtError);
        EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("The highlight rules could not be copied to \"%1\".").arg(User()));
        EXPECT_TRUE(Opened.isEmpty());
    }
    {
        // No program to open the file with.
        OpenerWorks = false;
        MessageBoxSpy boxes({mrNo, mrOk});
        Run();
        ASSERT_EQ(boxes.Boxes.size(), 2);
        EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("No program was found to open \"%1\".").arg(Default()));
    }
}

// The window's Help menu carries the command, pointed at the rules it loaded.
TEST_F(RulesActionTest, TheWindowOffersTheRulesItLoaded)
{
    const QString configFile = Path("lodestar.config");
    LoadOptions(&TPListOptions::Create, configFile);
    {
        TLodestarForm window(Default());
        auto* action = window.findChild<TPListRulesAction*>(QStringLiteral("HelpRulesAction"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->GetRulesFileName(), Default());
        EXPECT_EQ(action->GetUserRulesFileName(), UserRulesFileName());
        QMenu* help = window.menuBar()->findChild<QMenu*>(QStringLiteral("HelpMenuItem"));
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->actions().contains(action));
    }
    Options()->SetCanSave(false);
    SaveOptions();
}

} // namespace
