// With the signature filter on, files that appear in the shown folder are checked without
// F5: a few on the spot, many on the worker; files judged before are not read again.

#include "browse/PListShellList.h"
#include "support/EnglishTextsTest.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kPatienceMs = 5000;
const QByteArray Signature("bplist00");

// Counts the workers and the files they test.
class TCountingShellList : public TPListShellList {
public:
    int Workers = 0;
    std::atomic<int> Tested{0};

    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < GetItemCount(); ++i)
            names.append(GetItem(i).Name);
        return names;
    }

protected:
    std::unique_ptr<TTPListShellListFullRefreshThread> CreateRefreshThread(QStringList& AList) override
    {
        ++Workers;
        return MakeThread<TCountingWorker>(AList, Tested);
    }

private:
    class TCountingWorker : public TTPListShellListFullRefreshThread {
    public:
        TCountingWorker(QStringList& AList, std::atomic<int>& ATested)
            : TTPListShellListFullRefreshThread(AList), FTested(ATested) {}

    protected:
        bool TestFile(const QString& APath) override
        {
            ++FTested;
            return TTPListShellListFullRefreshThread::TestFile(APath);
        }

    private:
        std::atomic<int>& FTested;
    };
};

class ShellListFollowTest : public EnglishTextsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        WriteFile(Path("a.plist"), Signature + "!");
        WriteFile(Path("notes.txt"), "plain text");
        List.PathChanged(Dir.path());
        List.SetSignatureFilter(true);
    }
    QString Path(const QString& AName) const { return Dir.filePath(AName); }
    bool WaitForNames(const QStringList& ANames)
    {
        return QTest::qWaitFor([&] { return List.Names() == ANames; }, kPatienceMs);
    }

    QTemporaryDir Dir;
    TCountingShellList List;
};

} // namespace

TEST_F(ShellListFollowTest, NewFilesAreCheckedOnTheSpotWhenFewAndOnTheWorkerWhenMany)
{
    ASSERT_EQ(List.Names(), QStringList{QStringLiteral("a.plist")});
    ASSERT_EQ(List.Workers, 1);
    ASSERT_EQ(List.Tested, 2);

    // A few new files: checked on the spot, only the signed one listed.
    WriteFile(Path("b.plist"), Signature + "!");
    WriteFile(Path("c.txt"), "more text");
    ASSERT_TRUE(WaitForNames({"a.plist", "b.plist"})) << List.Names().join(',').toStdString();
    // A removal and a rename: nothing is read again, nothing plain comes back.
    ASSERT_TRUE(QFile::remove(Path("a.plist")));
    ASSERT_TRUE(QFile::rename(Path("b.plist"), Path("renamed.plist")));
    ASSERT_TRUE(WaitForNames({"renamed.plist"})) << List.Names().join(',').toStdString();
    EXPECT_EQ(List.Workers, 1);

    // Many new files at once: the worker checks them.
    QStringList expected{QStringLiteral("renamed.plist")};
    const int many = int(TPListShellList::InlineCheckLimit) + 10;
    for (int i = 0; i < many; ++i) {
        const QString name = QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'));
        const bool isSigned = i % 2 == 0;
        WriteFile(Path(name), isSigned ? Signature + "?" : QByteArray("text file"));
        if (isSigned)
            expected.append(name);
    }
    expected.sort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return List.Names().size() == expected.size() && List.Workers > 1; },
                                kPatienceMs));
    QStringList names = List.Names();
    names.sort();
    EXPECT_EQ(names, expected);

    // Turned off, the list follows every file again.
    List.SetSignatureFilter(false);
    WriteFile(Path("last.txt"), "text");
    EXPECT_TRUE(QTest::qWaitFor([&] { return List.Names().contains(QStringLiteral("last.txt")); }, kPatienceMs));
}

TEST_F(ShellListFollowTest, AFileFilledInOrEmptiedAfterItAppearedIsCheckedAgain)
{
    // Stamps a file with its own modification time, so that a change shows on any file
    // system whatever the clock's grain.
    auto stamp = [&](const QString& AName, time_t ASeconds) {
        const timespec times[2] = {{ASeconds, 0}, {ASeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(AName)).constData(), times, 0), 0);
    };
    // Created empty, as a copy or a download begins: left out.
    WriteFile(Path("late.plist"), QByteArray());
    stamp("late.plist", 1000000000);
    WriteFile(Path("d.txt"), "a sign that the folder was looked at");
    ASSERT_TRUE(WaitForNames({"a.plist"}));
    QTest::qWait(3 * TFileList::FolderChangeDelayMs);
    ASSERT_EQ(List.Names(), QStringList{QStringLiteral("a.plist")});

    // Filled in later: listed without F5.
    WriteFile(Path("late.plist"), Signature + QByteArray(40, '\x01'));
    stamp("late.plist", 1000000100);
    EXPECT_TRUE(WaitForNames({"a.plist", "late.plist"})) << List.Names().join(',').toStdString();

    // Written over with text of the same size: left out again.
    WriteFile(Path("late.plist"), QByteArray(24, 't') + ' ' + QByteArray(23, 't'));
    stamp("late.plist", 1000000200);
    EXPECT_TRUE(WaitForNames({"a.plist"})) << List.Names().join(',').toStdString();
}
