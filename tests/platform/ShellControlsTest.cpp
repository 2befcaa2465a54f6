#include "platform/ShellRecorder.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/FileList.h"
#include "platform/gui/FolderTree.h"
#include "platform/gui/ShellControls.h"
#include "support/MessageBoxSpy.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <dirent.h>
#include <sys/stat.h>

// --- the link -------------------------------------------------------------------------------

TEST(ShellLink, RelaysInRegistrationOrderToAllButTheSender)
{
    QStringList log;
    TShellLink link;
    TRecorder a("A", &log), b("B", &log), c("C", &log);
    a.SetShellLink(&link);
    b.SetShellLink(&link);
    c.SetShellLink(&link);
    link.RegisterShellControl(&a); // again: no second entry
    ASSERT_EQ(link.GetControls().size(), 3u);

    link.PathChanged(&b, "/x");
    link.FileChanged(&a, "/x", "f");
    link.PathChanged(nullptr, "/y");
    EXPECT_EQ(log, QStringList({"A:/x", "C:/x", "B:/x|f", "C:/x|f", "A:/y", "B:/y", "C:/y"}));
}

TEST(ShellLink, SkipsControlsThatLeaveDuringTheRelay)
{
    QStringList log;
    TShellLink link;
    auto c = std::make_unique<TRecorder>("C", &log);
    // A control that, when told, destroys a later one (which leaves the link as it goes).
    class TKiller : public TRecorder {
    public:
        TKiller(QStringList* ALog, std::unique_ptr<TRecorder>* AVictim) : TRecorder("K", ALog), FVictim(AVictim) {}
        void PathChanged(const QString& AFolder) override
        {
            TRecorder::PathChanged(AFolder);
            FVictim->reset();
        }
        std::unique_ptr<TRecorder>* FVictim;
    } killer(&log, &c);
    killer.SetShellLink(&link);
    c->SetShellLink(&link);

    link.PathChanged(nullptr, "/x");
    EXPECT_EQ(log, QStringList({"K:/x"}));
    EXPECT_EQ(link.GetControls().size(), 1u);
}

TEST(ShellLink, DestroyingTheLinkDetachesEveryControl)
{
    QStringList log;
    TRecorder a("A", &log);
    TFileList list;
    {
        TShellLink link;
        a.SetShellLink(&link);
        list.SetShellLink(&link);
    }
    EXPECT_EQ(a.GetShellLink(), nullptr);
    EXPECT_EQ(list.GetShellLink(), nullptr);

    // And a control destroyed first leaves the link it joined.
    TShellLink link;
    auto other = std::make_unique<TFileList>();
    other->SetShellLink(&link);
    other.reset();
    EXPECT_TRUE(link.GetControls().empty());
}

// --- the browser ------------------------------------------------------------------------------

class ShellBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path();
        MakeEntries(Root, {"a.txt", "B.TXT", "c.plist", ".hidden", "sub/", "sub.txt/"});
        QFile::link(Root + "/sub", Root + "/link-to-sub");
        QFile::link(Root + "/gone", Root + "/dangling.txt");
    }

    // The names of one full pass.
    std::set<QString> Pass(TShellBrowser& ABrowser)
    {
        std::set<QString> names;
        while (ABrowser.Next())
            names.insert(ABrowser.GetObjectName() + (ABrowser.IsFolder() ? "/" : ""));
        return names;
    }

    QTemporaryDir FDir;
    QString Root;
};

TEST_F(ShellBrowserTest, AddressesFoldersAndItems)
{
    TShellBrowser browser;
    EXPECT_EQ(browser.GetFolder(), QString());
    browser.SetFolder(Root + "/sub/../");
    EXPECT_EQ(browser.GetFolder(), Root + "/");
    EXPECT_EQ(browser.GetFolderIdList(), Root);

    const struct {
        const char* name;
        bool isFolder;
    } items[] = {{"a.txt", false}, {"sub", true}, {"link-to-sub", true}, {"dangling.txt", false}};
    for (const auto& item : items) {
        browser.SetObjectName(item.name);
        EXPECT_EQ(browser.GetObjectName(), item.name);
        EXPECT_EQ(browser.IsFolder(), item.isFolder) << item.name;
        EXPECT_EQ(browser.GetFullPath(), Root + "/" + item.name);
    }
    browser.SetFolder("/");
    EXPECT_EQ(browser.GetFolder(), QStringLiteral("/"));
    EXPECT_EQ(browser.GetObjectName(), QString()); // a new folder clears the item
}

TEST_F(ShellBrowserTest, FailuresRaiseAndLeaveTheBrowserAsItWas)
{
    TShellBrowser browser;
    browser.SetFolder(Root);
    browser.SetObjectName("a.txt");
    for (const QString& folder : {Root + "/missing", Root + "/a.txt", QString()})
        EXPECT_THROW(browser.SetFolder(folder), EShellError) << folder.toStdString();
    for (const char* item : {"missing", "sub/a", ".."})
        EXPECT_THROW(browser.SetObjectName(item), EShellError) << item;
    EXPECT_EQ(browser.GetFolderIdList(), Root);
    EXPECT_EQ(browser.GetObjectName(), QStringLiteral("a.txt"));

    TShellBrowser empty;
    EXPECT_THROW(empty.SetObjectName("a.txt"), EShellError);
}

TEST_F(ShellBrowserTest, WalksHiddenItemsAndLetsFoldersPassTheMasks)
{
    TShellBrowser browser;
    browser.SetFolder(Root);
    const std::set<QString> all = {"a.txt", "B.TXT", "c.plist", ".hidden", "sub/", "sub.txt/",
                                   "link-to-sub/", "dangling.txt"};
    EXPECT_EQ(Pass(browser), all);
    EXPECT_EQ(Pass(browser), all); // the pass after the end starts anew

    browser.SetFilter(" *.txt ; *.PLIST");
    EXPECT_EQ(browser.GetFilter(), QStringLiteral("*.txt;*.PLIST"));
    EXPECT_EQ(Pass(browser), std::set<QString>({"a.txt", "B.TXT", "c.plist", "dangling.txt", "sub/",
                                                "sub.txt/", "link-to-sub/"}));

    // A pass abandoned half-way starts from the beginning again.
    ASSERT_TRUE(browser.Next());
    browser.ResetWalk();
    EXPECT_EQ(Pass(browser).size(), 7u);

    for (const char* everything : {"*", ""}) {
        browser.SetFilter(everything);
        EXPECT_EQ(browser.GetFilter(), QStringLiteral("*"));
    }
}

TEST_F(ShellBrowserTest, AnUnreadableFolderGivesAnEmptyPass)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Root + "/sub").constData(), 0), 0);
    DIR* probe = ::opendir(QFile::encodeName(Root + "/sub").constData());
    if (probe) {
        ::closedir(probe);
        ::chmod(QFile::encodeName(Root + "/sub").constData(), 0700);
        GTEST_SKIP() << "this user reads every folder";
    }
    TShellBrowser browser;
    browser.SetFolder(Root + "/sub");
    EXPECT_FALSE(browser.Next());
    ::chmod(QFile::encodeName(Root + "/sub").constData(), 0700);
}

// --- the address combo ---------------------------------------------------------------------------

TEST(AddressCombo, GoesToTypedFoldersAndFilesAndReportsBadOnesInABox)
{
    QTemporaryDir dir;
    MakeEntries(dir.path(), {"sub/deeper/", "file.txt"});
    QStringList log;
    TShellLink link;
    TRecorder other("R", &log);
    TAddressCombo combo;
    combo.SetShellLink(&link);
    other.SetShellLink(&link);

    link.PathChanged(&other, dir.path());
    EXPECT_EQ(combo.GetFolder(), dir.path());
    EXPECT_EQ(combo.currentText(), dir.path());

    // Enter on a typed path goes there and tells the others.
    combo.setEditText(dir.path() + "/sub/deeper/");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&combo, &enter);
    EXPECT_EQ(combo.GetFolder(), dir.path() + "/sub/deeper");
    EXPECT_EQ(log, QStringList({"R:" + dir.path() + "/sub/deeper"}));

    // The drop-down: the folder and its parents up to the root, then the recent ones.
    EXPECT_EQ(combo.itemText(0), dir.path() + "/sub/deeper");
    EXPECT_EQ(combo.itemText(1), dir.path() + "/sub");
    EXPECT_EQ(combo.itemText(2), dir.path());
    EXPECT_GE(combo.findText("/"), 0);
    EXPECT_EQ(combo.GetRecentFolders().front(), dir.path() + "/sub/deeper");
    EXPECT_EQ(combo.maxVisibleItems(), 16);

    // Relative paths count from the current folder.
    EXPECT_TRUE(combo.GoToPath(".."));
    EXPECT_EQ(combo.GetFolder(), dir.path() + "/sub");

    // A file: its folder, with the file selected in it.
    log.clear();
    EXPECT_TRUE(combo.GoToPath("../file.txt"));
    EXPECT_EQ(combo.GetFolder(), dir.path());
    EXPECT_EQ(combo.currentText(), dir.path());
    EXPECT_EQ(log, QStringList({"R:" + dir.path(), "R:" + dir.path() + "|file.txt"}));
    EXPECT_TRUE(combo.GoToPath("sub"));

    log.clear();
    MessageBoxSpy boxes;
    EXPECT_FALSE(combo.GoToPath(dir.path() + "/missing"));
    EXPECT_FALSE(combo.GoToPath(dir.path() + "/file.txt/below"));
    ASSERT_EQ(boxes.Boxes.size(), 2);
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(dir.path() + "/missing"));
    EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes.Boxes[0].Buttons, TMsgDlgButtons(mbOK));
    EXPECT_EQ(combo.GetFolder(), dir.path() + "/sub");
    EXPECT_TRUE(log.isEmpty());
}

// --- the folder tree ---------------------------------------------------------------------------

TEST(FolderTree, FollowsTheLinkSilentlyAndReportsTheUsersChoice)
{
    QTemporaryDir dir;
    MakeEntries(dir.path(), {"one/two/", ".secret/"});
    QStringList log;
    TShellLink link;
    TRecorder other("R", &log);
    TFolderTree tree;
    EXPECT_EQ(tree.GetSelectedFolder(), QDir::homePath());
    tree.SetShellLink(&link);
    other.SetShellLink(&link);

    link.FileChanged(&other, dir.path() + "/one/two/", "x");
    EXPECT_EQ(tree.GetSelectedFolder(), dir.path() + "/one/two");
    EXPECT_TRUE(tree.isExpanded(tree.GetFileSystemModel()->index(dir.path() + "/one")));
    EXPECT_TRUE(log.isEmpty());

    // Hidden folders are there; picking one reports it.
    const QModelIndex secret = tree.GetFileSystemModel()->index(dir.path() + "/.secret");
    ASSERT_TRUE(secret.isValid());
    tree.setCurrentIndex(secret);
    EXPECT_EQ(log, QStringList({"R:" + dir.path() + "/.secret"}));

    EXPECT_FALSE(tree.SelectFolder(dir.path() + "/missing"));
    EXPECT_EQ(tree.GetSelectedFolder(), dir.path() + "/.secret");
}

TEST(FolderTree, AFolderRemovedByAnotherProgramLeadsToItsParentNotANeighbour)
{
    QTemporaryDir dir;
    MakeEntries(dir.path(), {"a/", "b/", "c/", "x/y/z/"});
    const QString root = QDir(dir.path()).canonicalPath();
    QStringList log;
    TShellLink link;
    TRecorder other("R", &log);
    TFolderTree tree;
    tree.SetShellLink(&link);
    other.SetShellLink(&link);
    auto waitForReport = [&] {
        for (int i = 0; i < 500 && log.isEmpty(); ++i)
            QTest::qWait(10);
    };

    // The selected folder goes: the tree and the link go to its parent.
    ASSERT_TRUE(tree.SelectFolder(root + "/b"));
    ASSERT_TRUE(QDir(root).rmdir("b"));
    waitForReport();
    EXPECT_EQ(log, QStringList({"R:" + root}));
    EXPECT_EQ(tree.GetSelectedFolder(), root);

    // A folder above the selected one goes with it: the nearest one that still exists.
    log.clear();
    ASSERT_TRUE(tree.SelectFolder(root + "/x/y/z"));
    ASSERT_TRUE(QDir(root + "/x").removeRecursively());
    waitForReport();
    EXPECT_EQ(log, QStringList({"R:" + root}));
    EXPECT_EQ(tree.GetSelectedFolder(), root);

    // A neighbour that goes changes nothing.
    log.clear();
    ASSERT_TRUE(tree.SelectFolder(root + "/a"));
    ASSERT_TRUE(QDir(root).rmdir("c"));
    QTest::qWait(300);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(tree.GetSelectedFolder(), root + "/a");
}
