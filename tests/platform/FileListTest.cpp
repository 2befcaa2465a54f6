/*
 * Checks TFileList against real entries in a temporary folder: order, filtering, keyboard
 * navigation, special and unreadable entries, and the item model. The list and a recorder share
 * one TShellLink, so whatever the list reports through the link lands in Log, and an empty Log
 * means it reported nothing. Tests create their entries first, then call PathChanged or press keys
 * and compare the names listed.
 */
#include "platform/ShellRecorder.h"
#include "platform/gui/FileList.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Counts the rebuilds, as a descendant that overrides FullRefresh would see them.
class TCountingList : public TFileList {
public:
    int Refreshes = 0;
    void FullRefresh() override
    {
        ++Refreshes;
        // The base class does the actual rebuild; counting alone would leave the old rows in
        // place.
        TFileList::FullRefresh();
    }
};

QStringList Names(const TFileList& AList)
{
    QStringList names;
    for (int i = 0; i < AList.GetItemCount(); ++i)
        names.append(AList.GetItem(i).Name + (AList.GetItem(i).IsFolder ? "/" : ""));
    return names;
}

void PressKey(QWidget* AWidget, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
{
    // sendEvent delivers the key at once, without focus or the event queue, so the effect can be
    // checked on the next line.
    QKeyEvent event(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(AWidget, &event);
}

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path();
        List.SetShellLink(&Link);
        Other.SetShellLink(&Link);
    }

    QTemporaryDir FDir;
    QString Root;
    QStringList Log;
    // Members are destroyed in reverse order, so the list and the recorder go before the link they
    // were given, and Log outlives the recorder that writes to it.
    TShellLink Link;
    TRecorder Other{"R", &Log};
    TCountingList List;
};

} // namespace

TEST_F(FileListTest, ListsFoldersFirstThenFilesInNaturalOrder)
{
    MakeEntries(Root, {"b", "A", "file10", "file9", "file09x", "zdir/", "Adir/", ".h"});
    EXPECT_EQ(List.GetItemCount(), 0); // empty until the first folder
    List.PathChanged(Root);
    // Runs of digits compare as numbers: 9 in file9 and 09 in file09x both come before 10. Plain
    // character order would give file09x, file10, file9.
    EXPECT_EQ(Names(List), QStringList({"Adir/", "zdir/", ".h", "A", "b", "file9", "file09x", "file10"}));
    EXPECT_EQ(List.GetItem(0).FullPath, Root + "/Adir");
    EXPECT_TRUE(Log.isEmpty()); // following the link reports nothing back
}

TEST_F(FileListTest, EveryItemPassesTheVetoAndTheMaskFilterSparesFolders)
{
    MakeEntries(Root, {"a.txt", "b.txt", "c.bin", "sub/"});
    QStringList seen;
    List.SetOnAddItem([&](TFileList* sender, const TShellListItem& item, bool& canAdd) {
        EXPECT_EQ(sender, &List);
        EXPECT_EQ(item.FullPath, Root + "/" + item.Name);
        seen.append(item.Name + (item.IsFolder ? "/" : ""));
        canAdd = item.Name != "b.txt";
    });
    List.PathChanged(Root);
    seen.sort();
    EXPECT_EQ(seen, QStringList({"a.txt", "b.txt", "c.bin", "sub/"}));
    EXPECT_EQ(Names(List), QStringList({"sub/", "a.txt", "c.bin"}));

    List.SetOnAddItem(nullptr);
    // Taken after the handler is removed, so that a rebuild caused by the removal would not be
    // counted.
    const int before = List.Refreshes;
    List.SetFilter("*.TXT");
    EXPECT_EQ(List.Refreshes, before + 1);
    // The upper-case mask matches a.txt and b.txt, so case is ignored, and sub stays although it
    // does not match.
    EXPECT_EQ(Names(List), QStringList({"sub/", "a.txt", "b.txt"}));
    List.SetFilter("*.TXT"); // same value: no rebuild
    EXPECT_EQ(List.Refreshes, before + 1);
    EXPECT_EQ(List.GetFilter(), QStringLiteral("*.TXT"));
}

TEST_F(FileListTest, KeyboardSelectsEntersAndGoesUp)
{
    MakeEntries(Root, {"sub/inner.txt", "top.txt"});
    List.PathChanged(Root);
    List.setCurrentIndex(List.model()->index(0, 0)); // "sub", chosen by the user
    EXPECT_EQ(Log, QStringList({"R:" + Root + "|sub"}));

    Log.clear();
    PressKey(&List, Qt::Key_Return);
    EXPECT_EQ(List.GetFolder(), Root + "/sub");
    EXPECT_EQ(Names(List), QStringList({"inner.txt"}));
    EXPECT_EQ(Log, QStringList({"R:" + Root + "/sub"}));

    Log.clear();
    PressKey(&List, Qt::Key_Down);
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("inner.txt"));
    EXPECT_EQ(Log, QStringList({"R:" + Root + "/sub|inner.txt"}));

    // A new file shows after F5; the selection stays.
    MakeEntries(Root, {"sub/another.txt"});
    // Log is not cleared again before Backspace, so the single entry expected there also shows
    // that F5 reported nothing.
    Log.clear();
    PressKey(&List, Qt::Key_F5);
    EXPECT_EQ(Names(List), QStringList({"another.txt", "inner.txt"}));
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("inner.txt"));

    PressKey(&List, Qt::Key_Backspace);
    EXPECT_EQ(List.GetFolder(), Root);
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("sub")); // where we came from
    EXPECT_EQ(Log, QStringList({"R:" + Root}));

    PressKey(&List, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(List.GetFolder(), QFileInfo(Root).path());

    // The link's selection from elsewhere is shown without being reported back.
    Log.clear();
    // The folder arrives with a trailing slash, but GetFolder returns it without one.
    List.FileChanged(Root + "/", "top.txt");
    EXPECT_EQ(List.GetFolder(), Root);
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("top.txt"));
    EXPECT_TRUE(Log.isEmpty());
}

TEST_F(FileListTest, SpecialFilesAreListedWithoutOpeningThem)
{
    MakeEntries(Root, {"plain"});
    // Opening a pipe for reading blocks until a writer appears, so a list that opened its entries
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Root + "/pipe").constData(), 0600), 0);
    List.PathChanged(Root);
    EXPECT_EQ(Names(List), QStringList({"pipe", "plain"}));
}

TEST_F(FileListTest, AnUnreadableFolderListsEmpty)
{
    MakeEntries(Root, {"locked/secret.txt"});
    const QByteArray locked = QFile::encodeName(Root + "/locked");
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    // Mode 0 does not stop a user such as root. If the folder still opens, its mode is put back
    // before the test is skipped.
    if (DIR* probe = ::opendir(locked.constData())) {
        ::closedir(probe);
        ::chmod(locked.constData(), 0700);
        GTEST_SKIP() << "this user reads every folder";
    }
    List.PathChanged(Root + "/locked");
    // An unreadable folder is still entered and shown empty, unlike a missing path, which leaves
    // the list as it was.
    EXPECT_EQ(List.GetFolder(), Root + "/locked");
    EXPECT_EQ(List.GetItemCount(), 0);
    ::chmod(locked.constData(), 0700);
}

TEST_F(FileListTest, TheModelKeepsItsContractThroughRebuilds)
{
    MakeEntries(Root, {"a.plist", "b.txt", "sub/", "sub/inner.plist"});
    // Attached before the first folder is listed, the tester watches every later change, and in
    // Fatal mode a broken model rule ends the process.
    QAbstractItemModelTester tester(List.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    List.PathChanged(Root);
    List.SetFilter("*.plist");
    EXPECT_EQ(Names(List), QStringList({"sub/", "a.plist"}));
    List.PathChanged(Root + "/sub");
    EXPECT_EQ(Names(List), QStringList({"inner.plist"}));
    List.PathChanged(Root + "/missing"); // not a folder: the list stays as it was
    List.FullRefresh();
    // Row 0 is there only if the refresh read sub again and not the missing path.
    const QModelIndex first = List.model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), List.GetItem(0).Name);
    EXPECT_FALSE(first.data(Qt::DecorationRole).isNull());
}
