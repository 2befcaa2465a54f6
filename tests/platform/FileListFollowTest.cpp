// The file list follows its folder on disk without F5: files added, removed and renamed
// show up, the selection and the scroll position stay, and a renamed selected file keeps
// its selection under the new name.

#include "platform/ShellRecorder.h"
#include "platform/gui/FileList.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 5000;

QStringList Names(const TFileList& AList)
{
    QStringList names;
    for (int i = 0; i < AList.GetItemCount(); ++i)
        names.append(AList.GetItem(i).Name);
    return names;
}

class FileListFollowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        List.SetShellLink(&Link);
        Other.SetShellLink(&Link);
        List.resize(200, 120);
        List.show();
    }
    QString Path(const QString& AName) const { return Dir.filePath(AName); }
    bool WaitForNames(const QStringList& ANames)
    {
        return QTest::qWaitFor([&] { return Names(List) == ANames; }, kPatienceMs);
    }
    // Selects a row as the user does: the link hears of it.
    void Select(const QString& AName)
    {
        const int row = int(Names(List).indexOf(AName));
        ASSERT_GE(row, 0);
        List.selectionModel()->setCurrentIndex(List.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    QTemporaryDir Dir;
    QStringList Log;
    TShellLink Link;
    TRecorder Other{"R", &Log};
    TFileList List;
};

} // namespace

TEST_F(FileListFollowTest, AddedRemovedAndRenamedFilesShowKeepingTheSelection)
{
    MakeEntries(Dir.path(), {"a", "b", "c", "sub/"});
    List.PathChanged(Dir.path());
    Select(QStringLiteral("b"));
    Log.clear();

    const struct {
        const char* Change;
        std::function<void()> Make;
        QStringList Expected;
    } cases[] = {
        {"added", [&] { MakeEntries(Dir.path(), {"d"}); }, {"sub", "a", "b", "c", "d"}},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(Path("a"))); }, {"sub", "b", "c", "d"}},
        {"renamed", [&] { ASSERT_TRUE(QFile::rename(Path("c"), Path("e"))); }, {"sub", "b", "d", "e"}},
        {"folder added", [&] { MakeEntries(Dir.path(), {"new/"}); }, {"new", "sub", "b", "d", "e"}},
    };
    for (const auto& c : cases) {
        c.Make();
        EXPECT_TRUE(WaitForNames(c.Expected)) << c.Change << ": " << Names(List).join(',').toStdString();
        EXPECT_EQ(List.GetSelectedName(), QStringLiteral("b")) << c.Change;
    }
    EXPECT_TRUE(Log.isEmpty()) << Log.join(' ').toStdString(); // a kept selection is not reported again

    // The selected file renamed: the selection follows it, and the link hears of it.
    ASSERT_TRUE(QFile::rename(Path("b"), Path("f")));
    EXPECT_TRUE(WaitForNames({"new", "sub", "d", "e", "f"}));
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("f"));
    EXPECT_EQ(Log, QStringList{QStringLiteral("R:%1|f").arg(Dir.path())});

    // The selected file removed: nothing is selected.
    ASSERT_TRUE(QFile::remove(Path("f")));
    EXPECT_TRUE(WaitForNames({"new", "sub", "d", "e"}));
    EXPECT_TRUE(List.GetSelectedName().isEmpty());
}

TEST_F(FileListFollowTest, TheFileCountsFollowTheMasksAndTheFolder)
{
    MakeEntries(Dir.path(), {"a.plist", "b.plist", "notes.txt", "sub/"});
    List.PathChanged(Dir.path());
    EXPECT_EQ(List.GetFolderFileCount(), 3);
    EXPECT_EQ(List.GetListedFileCount(), 3);
    int told = 0;
    QObject::connect(&List, &TFileList::ItemsChanged, [&] { ++told; });
    List.SetFilter(QStringLiteral("*.plist"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(List.GetFolderFileCount(), 3);
    EXPECT_EQ(List.GetListedFileCount(), 2);
    // A veto hides a file from the list, not from the folder.
    List.SetOnAddItem([](TFileList*, const TShellListItem& AItem, bool& CanAdd) { CanAdd = AItem.Name != "b.plist"; });
    List.FullRefresh();
    EXPECT_EQ(List.GetFolderFileCount(), 3);
    EXPECT_EQ(List.GetListedFileCount(), 1);
    List.SetOnAddItem(nullptr);
    List.FullRefresh();

    // Followed on disk: a masked-out file and a listed one come and go, one is renamed
    // out of the masks.
    const struct {
        const char* Change;
        std::function<void()> Make;
        int Files;
        int Listed;
    } cases[] = {
        {"masked-out file added", [&] { MakeEntries(Dir.path(), {"more.txt"}); }, 4, 2},
        {"listed file added", [&] { MakeEntries(Dir.path(), {"c.plist"}); }, 5, 3},
        {"renamed out of the masks", [&] { ASSERT_TRUE(QFile::rename(Path("a.plist"), Path("a.old"))); }, 5, 2},
        {"masked-out file removed", [&] { ASSERT_TRUE(QFile::remove(Path("notes.txt"))); }, 4, 2},
        {"folder added", [&] { MakeEntries(Dir.path(), {"new/"}); }, 4, 2},
    };
    for (const auto& c : cases) {
        const int before = told;
        c.Make();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told > before && !List.IsFollowing(); }, kPatienceMs)) << c.Change;
        EXPECT_EQ(List.GetFolderFileCount(), c.Files) << c.Change;
        EXPECT_EQ(List.GetListedFileCount(), c.Listed) << c.Change;
    }
    // A pass over everything counts from scratch.
    List.SmartRefresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !List.IsFollowing(); }, kPatienceMs));
    EXPECT_EQ(List.GetFolderFileCount(), 4);
    EXPECT_EQ(List.GetListedFileCount(), 2);
}

TEST_F(FileListFollowTest, TheScrollPositionStaysAndOnlyTheShownFolderIsFollowed)
{
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names.append(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    MakeEntries(Dir.path(), names + QStringList{QStringLiteral("sub/")});
    List.PathChanged(Dir.path());
    Select(QStringLiteral("f100"));
    List.verticalScrollBar()->setValue(List.verticalScrollBar()->maximum() / 3);
    const int top = List.verticalScrollBar()->value();
    ASSERT_GT(top, 0);

    MakeEntries(Dir.path(), {"f999"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return List.GetItemCount() == 202; }, kPatienceMs));
    EXPECT_EQ(List.verticalScrollBar()->value(), top);
    EXPECT_EQ(List.GetSelectedName(), QStringLiteral("f100"));

    // Another folder shown: changes in the one left are not followed.
    List.PathChanged(Path(QStringLiteral("sub")));
    MakeEntries(Dir.path(), {"sub/inner"});
    ASSERT_TRUE(WaitForNames({"inner"}));
    MakeEntries(Dir.path(), {"f998"});
    QTest::qWait(3 * TFileList::FolderChangeDelayMs);
    EXPECT_EQ(Names(List), QStringList{QStringLiteral("inner")});
}

TEST_F(FileListFollowTest, ABurstOfChangesKeepsARenamedSelectedFileUntilItIsGone)
{
    MakeEntries(Dir.path(), {"keep", "selected", "sub/"});
    List.PathChanged(Dir.path());
    Select(QStringLiteral("selected"));
    Log.clear();

    // Another process, while the list follows: twenty thousand files come, most are
    // renamed or go again, and the selected file is renamed again and again.
    const QByteArray folder = QFile::encodeName(Dir.path()) + '/';
    QByteArray selected = "selected";
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 20000 && !failed; ++i) {
            const QByteArray name = folder + "burst" + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            failed = failed || fd < 0;
            ::close(fd);
            if (i % 3 == 0)
                failed = failed || ::rename(name.constData(), (name + ".moved").constData()) != 0;
            else if (i % 3 == 1)
                failed = failed || ::unlink(name.constData()) != 0;
            if (i % 20 == 0) {
                const QByteArray next = "renamed" + QByteArray::number(i);
                failed = failed || ::rename((folder + selected).constData(), (folder + next).constData()) != 0;
                selected = next;
            }
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000)); // the list follows meanwhile
    changer.join();
    ASSERT_FALSE(failed);

    // The list ends as the folder is, with the same file selected under its last name.
    QDir listing(Dir.path());
    listing.setSorting(QDir::NoSort);
    QStringList expected = listing.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    expected.sort();
    auto sortedNames = [&] {
        QStringList names = Names(List);
        names.sort();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return sortedNames() == expected; }, 4 * kPatienceMs))
        << List.GetItemCount() << " listed, " << expected.size() << " in the folder";
    EXPECT_EQ(List.GetSelectedName(), QString::fromUtf8(selected));
    ASSERT_FALSE(Log.isEmpty());
    EXPECT_EQ(Log.last(), QStringLiteral("R:%1|%2").arg(Dir.path(), QString::fromUtf8(selected)));

    // Renamed once more and then removed: the selection goes only with the file.
    ASSERT_EQ(::rename((folder + selected).constData(), (folder + "last").constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return List.GetSelectedName() == QLatin1String("last"); }, kPatienceMs));
    ASSERT_TRUE(QFile::remove(Path("last")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Names(List).contains(QStringLiteral("last")); }, kPatienceMs));
    EXPECT_TRUE(List.GetSelectedName().isEmpty());
}
