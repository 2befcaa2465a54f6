// The filtered file list on real folders: the signature test, the two filter states and
// their transitions, the worker's verdicts used by the refill, files that appear after the
// walk, names that differ only in letter case, and the progress window for a slow check.

#include "app/PListLang.h"
#include "browse/PListFilterLine.h"
#include "browse/PListShellList.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/FolderTree.h"
#include "platform/gui/JvwynProgressDialog.h"
#include "platform/wynLang.h"
#include "support/EnglishTextsTest.h"
#include "support/MessageBoxSpy.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray Signature("bplist00");

// A list that counts its rebuilds and can act between the walk and the refill.
class TTestShellList : public TPListShellList {
public:
    using TPListShellList::TPListShellList;

    void FullRefresh() override
    {
        ++Rebuilds;
        TPListShellList::FullRefresh();
    }

    // The names listed, in list order.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < GetItemCount(); ++i)
            names.append(GetItem(i).Name);
        return names;
    }

    int Rebuilds = 0;
    std::function<void()> AfterWalk;
    // Runs once, on this thread, while the first worker it sees is alive.
    std::function<void()> WhileChecking;
    // Makes every test on the worker thread take this long.
    unsigned long TestDelayMs = 0;
    int WorkersCreated = 0;
    int WorkersAlive = 0;
    int MostWorkersAlive = 0;

protected:
    std::unique_ptr<TTPListShellListFullRefreshThread> CreateRefreshThread(QStringList& AList) override
    {
        ++WorkersCreated;
        if (AfterWalk)
            AfterWalk();
        auto worker = MakeThread<TSlowWorker>(AList, TestDelayMs, this);
        if (WhileChecking)
            std::exchange(WhileChecking, nullptr)();
        return worker;
    }

private:
    class TSlowWorker : public TTPListShellListFullRefreshThread {
    public:
        TSlowWorker(QStringList& APaths, unsigned long ADelayMs, TTestShellList* AOwner)
            : TTPListShellListFullRefreshThread(APaths), FDelayMs(ADelayMs), FOwner(AOwner)
        {
            FOwner->MostWorkersAlive = std::max(FOwner->MostWorkersAlive, ++FOwner->WorkersAlive);
        }
        ~TSlowWorker() override { --FOwner->WorkersAlive; }

    protected:
        bool TestFile(const QString& APath) override
        {
            if (FDelayMs)
                QThread::msleep(FDelayMs);
            return TTPListShellListFullRefreshThread::TestFile(APath);
        }

    private:
        unsigned long FDelayMs;
        TTestShellList* FOwner;
    };
};

// English texts for the worker's labels.
class SignatureTest : public EnglishTextsTest {};

class ShellList : public SignatureTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
        WriteFile(Path("a.plist"), Signature + "\x01");
        WriteFile(Path("b.txt"), Signature + QByteArray(100, 'x'));
        WriteFile(Path("c.plist"), "<?xml version=\"1.0\"?>"); // XML: listed as well
        WriteFile(Path("short.plist"), Signature);
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
        List.PathChanged(Dir.path());
        List.Rebuilds = 0;
    }

    QString Path(const char* AName) const { return Dir.filePath(QString::fromUtf8(AName)); }

    QTemporaryDir Dir;
    TTestShellList List;
};

TEST_F(SignatureTest, IsPListFileKeepsEveryFormatTheReadersKnow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* Name;
        QByteArray Data;
        bool Expected;
    } cases[] = {
        {"nine", Signature + QByteArray(1, '\0'), true},
        {"large", Signature + QByteArray(4096, '\xff'), true},
        {"eight", Signature, false},
        {"empty", QByteArray(), false},
        {"last-byte-off", QByteArray("bplist01\x01"), false},
        {"first-byte-off", QByteArray("cplist00\x01"), false},
        {"upper-case", QByteArray("BPLIST00\x01"), false},
        // A small text file that parses whole is OpenStep text: a bare word is a string.
        {"bare-word", QByteArray("bplist01x"), true},
        {"bare-data", QByteArray("<000a>"), true},
        {"braces", QByteArray("{}"), true},
        {"half-signature", QByteArray("bplis"), false},
        // An XML property list, by the reader's own test of its first bytes.
        {"xml", QByteArray("<?xml version=\"1.0\"?><plist/>"), true},
        {"xml-bom-and-space", QByteArray("\xEF\xBB\xBF\n\n   <!DOCTYPE plist PUBLIC>"), true},
        {"xml-plist-element", QByteArray(3000, ' ') + "<plist version=\"1.0\"><true/></plist>", true},
        {"xml-too-far", QByteArray(5000, ' ') + "<plist version=\"1.0\"><true/></plist>", false},
        {"html", QByteArray("<!DOCTYPE html><html></html>"), false},
        {"text", QByteArray("Just some notes about property lists."), false},
        {"openstep", QByteArray("{ Name = Lodestar; Count = 42; }"), true},
        {"json", QByteArray("{\"Name\": \"Lodestar\", \"Count\": 42}"), false},
        // Nine blanks could be an empty text property list, but the file goes on.
        {"blanks-then-prose", QByteArray(9, ' ') + QByteArray(5000, 'x'), false},
        {"many-blanks-then-prose", QByteArray(5000, ' ') + "prose", false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.Name));
        WriteFile(path, c.Data);
        EXPECT_EQ(IsPListFile(path), c.Expected) << c.Name;
    }
    // A link counts as its target.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nine")), dir.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(IsPListFile(dir.filePath(QStringLiteral("link"))));
    // What cannot be examined stays listed; a FIFO is never opened (that would block).
    EXPECT_TRUE(IsPListFile(dir.filePath(QStringLiteral("missing"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    EXPECT_FALSE(IsPListFile(dir.filePath(QStringLiteral("fifo"))));
    EXPECT_FALSE(IsPListFile(QStringLiteral("/dev/null")));
}

TEST_F(SignatureTest, UnreadableFileStaysListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("locked"));
    WriteFile(path, QByteArray("not a property list"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this user can read any file";
    }
    EXPECT_TRUE(IsPListFile(path));
}

TEST_F(SignatureTest, AFileSwappedForAFifoDoesNotHangTheCheck)
{
    // Another program keeps putting a signed file and a FIFO in turn under one name, so
    // that some checks find the file when they look at the name and the FIFO when they
    // open it. Opening a FIFO that has no writer would wait for one for ever.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("swapped"));
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray fileName = QFile::encodeName(dir.filePath(QStringLiteral("file")));
    const QByteArray fifoName = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    const QByteArray staging = QFile::encodeName(dir.filePath(QStringLiteral("staging")));
    WriteFile(QFile::decodeName(fileName), Signature + "!");
    ASSERT_EQ(::mkfifo(fifoName.constData(), 0600), 0);
    ASSERT_EQ(::link(fileName.constData(), targetName.constData()), 0);

    std::atomic<bool> stopSwapping{false};
    std::thread swapper([&] {
        for (bool fifo = true; !stopSwapping; fifo = !fifo) {
            ::link((fifo ? fifoName : fileName).constData(), staging.constData());
            ::rename(staging.constData(), targetName.constData());
        }
    });
    std::atomic<int> checks{0};
    std::atomic<bool> done{false};
    std::thread checker([&] {
        for (int i = 0; i < 50000; ++i) {
            IsPListFile(target);
            ++checks;
        }
        done = true;
    });

    // A check that makes no progress for seconds waits on the FIFO.
    int lastChecks = -1;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (checks != lastChecks) {
            lastChecks = checks;
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    stopSwapping = true;
    swapper.join();
    EXPECT_TRUE(done) << "the check hangs on the FIFO after " << checks << " checks";
    // A writer that comes and goes releases a check waiting on the FIFO.
    while (!done) {
        const int fd = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    checker.join();
}

TEST_F(SignatureTest, WorkerKeepsTestOrderAndTakesTheCallersList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Enough paths for the checks to be shared among threads; every third one signed.
    QStringList paths, signedPaths, plainPaths;
    for (int i = 0; i < 10 * int(TTPListShellListFullRefreshThread::CheckChunk); ++i) {
        paths.append(dir.filePath(QStringLiteral("f%1").arg(i)));
        const bool isSigned = i % 3 == 0;
        WriteFile(paths.last(), isSigned ? Signature + "!" : QByteArray("plain text"));
        (isSigned ? signedPaths : plainPaths).append(paths.last());
    }
    QStringList input = paths;
    auto worker = MakeThread<TTPListShellListFullRefreshThread>(input);
    EXPECT_TRUE(input.isEmpty());
    worker->WaitFor();
    EXPECT_EQ(worker->GetTrueList(), signedPaths);
    EXPECT_EQ(worker->GetFalseList(), plainPaths);
    EXPECT_EQ(worker->GetProgress(0), 100);
    EXPECT_EQ(worker->GetLabelText(0), QStringLiteral("Filtering"));
    EXPECT_EQ(worker->GetLabelText(1), QStringLiteral("Please wait"));
    EXPECT_TRUE(worker->GetButtonCaption().isEmpty());
}

TEST_F(ShellList, SignatureFilterListsFoldersAndSignedFilesOnly)
{
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "b.txt", "c.plist", "pipe", "short.plist"}));
    List.SetSignatureFilter(true);
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "b.txt", "c.plist"}));
    EXPECT_EQ(List.Rebuilds, 1);
    EXPECT_EQ(List.GetOnAddItem(), nullptr);

    // A rebuild of a new folder checks that folder.
    WriteFile(Path("sub/inner.plist"), Signature + "\x02");
    WriteFile(Path("sub/inner.txt"), "some text");
    List.PathChanged(Path("sub"));
    EXPECT_EQ(List.Names(), (QStringList{"inner.plist"}));
}

TEST_F(ShellList, TheFilterLineSaysWhatIsOnAndHowMuchItHides)
{
    TPListFilterLine line;
    line.SetShellList(&List);
    EXPECT_TRUE(line.isHidden()); // every file listed
    const struct {
        const char* Masks; // nullptr: the signature filter
        const char* Text;
    } cases[] = {
        {"*.plist", "Filter: *.plist — 3 of 5 files"},
        {nullptr, "Filter: property lists — 3 of 5 files"},
        {"*.none", "Filter: *.none — 0 of 5 files"},
        {"%1;b*", "Filter: %1;b* — 1 of 5 files"}, // the masks as typed
        {"*", nullptr},
    };
    for (const auto& c : cases) {
        if (c.Masks)
            List.SetFilter(QString::fromUtf8(c.Masks));
        else
            List.SetSignatureFilter(true);
        EXPECT_EQ(line.isHidden(), !c.Text) << c.Masks;
        if (c.Text) {
            EXPECT_EQ(line.text(), QString::fromUtf8(c.Text)) << c.Masks;
            EXPECT_EQ(line.textFormat(), Qt::PlainText);
        }
    }

    // It follows the folder: a file that appears is counted, listed or not.
    List.SetSignatureFilter(true);
    WriteFile(Path("late.txt"), "late text");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.text().endsWith(QStringLiteral("3 of 6 files")); }, 5000)) << line.text().toStdString();
    WriteFile(Path("sub/only.plist"), Signature + "!");
    List.PathChanged(Path("sub"));
    EXPECT_EQ(line.text(), QStringLiteral("Filter: property lists — 1 of 1 file"));
}

TEST_F(ShellList, FilterStatesAndTransitions)
{
    List.SetFilter(QStringLiteral("*.plist"));
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "c.plist", "short.plist"}));
    EXPECT_EQ(List.Rebuilds, 1);

    // Turning the signature filter on clears the masks.
    List.SetSignatureFilter(true);
    EXPECT_TRUE(List.GetSignatureFilter());
    EXPECT_EQ(List.GetFilter(), QStringLiteral("*"));
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "b.txt", "c.plist"}));
    EXPECT_EQ(List.Rebuilds, 2);

    // The same value again does nothing.
    List.SetSignatureFilter(true);
    EXPECT_EQ(List.Rebuilds, 2);

    // Writing the current masks turns the signature filter off and rebuilds.
    for (const QString& same : {QStringLiteral("*"), QString()}) {
        List.SetSignatureFilter(true);
        const int before = List.Rebuilds;
        List.SetFilter(same);
        EXPECT_FALSE(List.GetSignatureFilter());
        EXPECT_EQ(List.Rebuilds, before + 1) << same.toStdString();
        EXPECT_EQ(List.Names().size(), 6);
    }

    // Turning it off also clears the masks and shows every file.
    List.SetFilter(QStringLiteral("*.txt"));
    List.SetSignatureFilter(true);
    List.SetSignatureFilter(false);
    EXPECT_EQ(List.GetFilter(), QStringLiteral("*"));
    EXPECT_EQ(List.Names().size(), 6);
}

TEST_F(ShellList, ARebuildAskedForDuringACheckWaitsForItAndChecksAnew)
{
    WriteFile(Path("sub/inner.plist"), Signature + "\x02");
    WriteFile(Path("sub/inner.txt"), "some text");
    // The folder tree moves the list to another folder while the first check runs.
    List.WhileChecking = [this] { List.PathChanged(Path("sub")); };
    List.SetSignatureFilter(true);
    EXPECT_EQ(List.MostWorkersAlive, 1);
    EXPECT_EQ(List.WorkersCreated, 2);
    EXPECT_EQ(List.GetFolder(), Path("sub"));
    EXPECT_EQ(List.Names(), (QStringList{"inner.plist"}));
    EXPECT_EQ(List.WorkersAlive, 0);
}

TEST_F(ShellList, AFailedRebuildStartedByTheUserIsShownInABox)
{
    TShellLink link;
    TFolderTree tree;
    TAddressCombo combo;
    tree.SetShellLink(&link);
    combo.SetShellLink(&link);
    List.SetShellLink(&link);
    List.SetSignatureFilter(true);
    List.setCurrentIndex(List.model()->index(0, 0)); // "sub"
    List.AfterWalk = [] { throw EShellError(QStringLiteral("The folder cannot be read.")); };
    auto press = [this](int AKey) {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QApplication::sendEvent(&List, &event);
    };
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"F5", [&] { press(Qt::Key_F5); }},
        {"Enter on a folder", [&] { press(Qt::Key_Return); }},
        {"Backspace", [&] { press(Qt::Key_Backspace); }},
        {"folder tree", [&] { tree.setCurrentIndex(tree.GetFileSystemModel()->index(Path("sub"))); }},
        {"address bar", [&] { combo.GoToPath(Dir.path()); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        MessageBoxSpy boxes;
        action();
        ASSERT_EQ(boxes.Boxes.size(), 1);
        EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("The folder cannot be read."));
        EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtError);
    }
}

// Runs ABody in a child process that cannot start any more threads once it has set its
// limit with LimitThreads; gives the child's exit status (the body's result), or -1 when
// it did not end normally (terminated, crashed).
int RunInChild(const std::function<int()>& ABody)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int result = 100;
        try {
            result = ABody();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From now on this process starts no thread. The limit is not enforced for the
// superuser, who becomes "nobody" for it.
bool LimitThreads()
{
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return false;
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

TEST_F(ShellList, ACheckWithoutThreadsToSpareStillJudgesEveryFile)
{
    // Enough files for helpers to be asked for; the child may run as another user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    QStringList paths, signedPaths;
    for (int i = 0; i < 4 * int(TTPListShellListFullRefreshThread::CheckChunk); ++i) {
        paths.append(Path("many") + QString::number(i));
        WriteFile(paths.last(), i % 2 ? Signature + "!" : QByteArray("plain text"));
        if (i % 2)
            signedPaths.append(paths.last());
    }

    // The worker starts, its helpers cannot.
    class TLimitedWorker : public TTPListShellListFullRefreshThread {
    public:
        using TTPListShellListFullRefreshThread::TTPListShellListFullRefreshThread;

    protected:
        void DoWork() override
        {
            if (!LimitThreads())
                throw Exception(QStringLiteral("cannot limit the threads"));
            TTPListShellListFullRefreshThread::DoWork();
        }
    };
    EXPECT_EQ(RunInChild([&] {
        QStringList input = paths;
        auto worker = MakeThread<TLimitedWorker>(input);
        worker->WaitFor();
        if (!worker->GetErrorMessage().isEmpty())
            std::fprintf(stderr, "child: %s\n", qPrintable(worker->GetErrorMessage()));
        return worker->GetErrorMessage().isEmpty() && worker->GetTrueList() == signedPaths ? 0 : 1;
    }), 0);

    // Not even the worker can start: the list judges the files itself.
    EXPECT_EQ(RunInChild([&] {
        if (!LimitThreads())
            return 2;
        List.SetSignatureFilter(true);
        QStringList expected{"sub", "a.plist", "b.txt", "c.plist"};
        for (const QString& path : signedPaths)
            expected.append(QFileInfo(path).fileName());
        return List.Names() == expected ? 0 : 1;
    }), 0);
}

TEST_F(ShellList, FilesAppearingAfterTheWalkAreTestedOnTheSpot)
{
    List.AfterWalk = [this] {
        WriteFile(Path("late.plist"), Signature + "\x03");
        WriteFile(Path("late.txt"), "late text");
    };
    List.SetSignatureFilter(true);
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "b.txt", "c.plist", "late.plist"}));
}

TEST_F(ShellList, NamesDifferingOnlyInCaseAreJudgedApart)
{
    // The name the walk meets first gets the plain text: a look-up that ignored letter
    // case would hand it the other name's verdict.
    WriteFile(Path("Case.dat"), QByteArray());
    WriteFile(Path("case.dat"), QByteArray());
    TShellBrowser walk;
    walk.SetFolder(Dir.path());
    QStringList order;
    while (walk.Next()) {
        if (walk.GetObjectName().compare(QStringLiteral("case.dat"), Qt::CaseInsensitive) == 0)
            order.append(walk.GetObjectName());
    }
    ASSERT_EQ(order.size(), 2);
    WriteFile(Dir.filePath(order[0]), "just text, not signed");
    WriteFile(Dir.filePath(order[1]), Signature + "\x04");

    List.SetSignatureFilter(true);
    EXPECT_FALSE(List.Names().contains(order[0]));
    EXPECT_TRUE(List.Names().contains(order[1]));
}

TEST_F(ShellList, ProgressWindowOnlyForAChecksThatOutlastTheDelay)
{
    // Whatever modal window is up while the rebuild runs its own event loop.
    QPointer<QWidget> seen;
    bool refreshing = false;
    auto watch = [&] {
        QTimer::singleShot(0, [&] {
            if (refreshing)
                seen = QApplication::activeModalWidget();
        });
    };

    watch();
    refreshing = true;
    List.SetSignatureFilter(true);
    refreshing = false;
    EXPECT_TRUE(seen.isNull());
    QCoreApplication::processEvents();

    // A check that takes longer than the delay shows the window, which closes by itself
    // when the worker is done.
    List.SetSignatureFilter(false);
    List.TestDelayMs = TPListShellList::ProgressDelayMs / 4 + 100;
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        sawDialog = refreshing && qobject_cast<TJvwynProgressDialogForm*>(QApplication::activeModalWidget());
    });
    refreshing = true;
    List.SetSignatureFilter(true);
    refreshing = false;
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(List.Names(), (QStringList{"sub", "a.plist", "b.txt", "c.plist"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
