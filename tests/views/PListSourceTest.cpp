/*
 * Checks how a property-list source loads a file and what it tells its clients while doing so. The
 * clients here write what they are handed into one shared log, so the tests can compare the order
 * of calls across clients and against the error boxes. A change of file first hands out "none" and
 * then the result: a document, a document without a root, or "none" again after an error. The last
 * test drives the source through a shell link instead of setting the file name directly.
 */
#include "views/PListSource.h"

#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/HeldFifo.h"
#include "support/MessageBoxSpy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What one client was handed: by whom, and what the document looked like then.
struct TDelivery {
    int Client;
    bool HasDocument;
    bool HasRoot;
    QString FileName;
    int BoxesSoFar;
};

// Copies what it needs during the call, because the document may be gone by the time the log is
// read. With a spy it also notes how many boxes had appeared, which places the call before or
// after the error message.
struct TRecorder : IPListClient {
    TRecorder(std::vector<TDelivery>& log, int id, const MessageBoxSpy* spy = nullptr) : Log(log), Id(id), Spy(spy) {}
    void SetPList(TwynPList* APList) override
    {
        Log.push_back({Id, APList != nullptr, APList && APList->GetRoot(), APList ? APList->GetFileName() : QString(),
                       Spy ? int(Spy->Boxes.size()) : 0});
    }
    std::vector<TDelivery>& Log;
    int Id;
    const MessageBoxSpy* Spy;
};


class PListSourceTest : public ::testing::Test {
protected:
    // The file closes when the function returns, so the bytes are on disk before a caller uses the
    // path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir Dir;
    std::vector<TDelivery> Log;
};

} // namespace

TEST_F(PListSourceTest, ClientsAreToldLastRegisteredFirstThroughEveryStep)
{
    const QString good = Write(QStringLiteral("good.bplist"), NameAlphaDocument());
    // Held by pointer so that the test can end the source while the recorders still live and can
    // log its last calls.
    auto source = std::make_unique<TPListSource>();
    TRecorder a(Log, 1), b(Log, 2);

    source->AddClient(&a);
    source->AddClient(&b);
    ASSERT_EQ(Log.size(), 2u); // each is handed "none" at once
    EXPECT_FALSE(Log[0].HasDocument);
    EXPECT_FALSE(Log[1].HasDocument);
    Log.clear();

    source->SetPListFileName(good);
    // Two rounds of two clients: 2 and 1 lose the old document, then 2 and 1 get the new one. The
    // first round takes place although nothing was loaded before.
    ASSERT_EQ(Log.size(), 4u);
    EXPECT_EQ(Log[0].Client, 2);
    EXPECT_FALSE(Log[0].HasDocument);
    EXPECT_EQ(Log[1].Client, 1);
    EXPECT_FALSE(Log[1].HasDocument);
    EXPECT_EQ(Log[2].Client, 2);
    EXPECT_TRUE(Log[2].HasRoot);
    EXPECT_EQ(Log[3].Client, 1);
    EXPECT_TRUE(Log[3].HasRoot);
    EXPECT_EQ(source->GetPList()->GetFileName(), good);
    Log.clear();

    // The same name again: no reload, nobody told.
    source->SetPListFileName(good);
    EXPECT_TRUE(Log.empty());

    // A client that joins later gets the document; one that leaves gets none first.
    TRecorder c(Log, 3);
    source->AddClient(&c);
    source->RemoveClient(&a);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].Client, 3);
    EXPECT_TRUE(Log[0].HasRoot);
    EXPECT_EQ(Log[1].Client, 1);
    EXPECT_FALSE(Log[1].HasDocument);
    Log.clear();

    source.reset();
    // Client 1 has left, so the source tells 3 and then 2 that the document is going.
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].Client, 3);
    EXPECT_FALSE(Log[0].HasDocument);
    EXPECT_EQ(Log[1].Client, 2);
    EXPECT_FALSE(Log[1].HasDocument);
}

TEST_F(PListSourceTest, FileThatIsNotAPropertyListGivesADocumentWithoutRootAndNoBox)
{
    const QString text = Write(QStringLiteral("notes.txt"), "just some text\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    // A FIFO without a writer would block whoever opens it: it must not be opened.
    for (const QString& path : {text, Dir.filePath(QStringLiteral("pipe"))}) {
        SCOPED_TRACE(path.toStdString());
        Log.clear();
        TRecorder client(Log, 1); // outlives the source, which tells it none at the end
        TPListSource source;
        source.AddClient(&client);
        // Joining has already logged one "none", which would shift the indexes checked below.
        Log.clear();

        source.SetPListFileName(path);
        // The second call hands over a document that knows its file name but has no root. This is
        // what sets a foreign file apart from a failed load, where the client gets no document.
        ASSERT_EQ(Log.size(), 2u);
        EXPECT_FALSE(Log[0].HasDocument);
        EXPECT_TRUE(Log[1].HasDocument);
        EXPECT_FALSE(Log[1].HasRoot);
        EXPECT_EQ(Log[1].FileName, path);
        EXPECT_EQ(source.GetPListFileName(), path);
    }
}

// A link to a FIFO that a writer holds open, swapped in for the open file again and again
// (as a rename loop does), is never read: every reload returns, with the file or with no
// root, and never a message.
TEST_F(PListSourceTest, AFifoSwappedInForTheFileIsNeverWaitedFor)
{
    const QString name = Write(QStringLiteral("doc.bplist"), NameAlphaDocument());
    const QString fifoPath = Dir.filePath(QStringLiteral("pipe"));
    THeldFifo fifo(fifoPath);
    const QByteArray swapped = QFile::encodeName(Dir.filePath(QStringLiteral("swapped")));
    ASSERT_EQ(::symlink(QFile::encodeName(fifoPath).constData(), swapped.constData()), 0);
    // Encoded before the thread starts, so that the loop does nothing but the system call.
    const QByteArray nameBytes = QFile::encodeName(name);

    MessageBoxSpy spy;
    TRecorder client(Log, 1, &spy);
    TPListSource source;
    source.AddClient(&client);
    source.SetPListFileName(name);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // RENAME_EXCHANGE swaps the two names in one step, so the name exists at every moment and
        // a reload finds either the file or the link, not a gap.
        while (!stop)
            ::renameat2(AT_FDCWD, nameBytes.constData(), AT_FDCWD, swapped.constData(), RENAME_EXCHANGE);
    });
    int withRoot = 0;
    int withoutRoot = 0;
    // The reloads run for one second and have ten to return. A failed ASSERT_NE leaves just the
    // lambda, so the lines that stop the thread still run.
    const bool returned = fifo.Within(std::chrono::seconds(10), [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            source.Reload();
            ASSERT_NE(source.GetPList(), nullptr);
            (source.GetPList()->GetRoot() ? withRoot : withoutRoot)++;
        }
    });
    stop = true;
    // A std::thread destroyed while joinable ends the process, so the join has to come before the
    // test returns.
    swapper.join();
    EXPECT_TRUE(returned) << "a reload waited on the FIFO";
    // Both outcomes must occur, or the swap was not exercised and the test proved nothing.
    EXPECT_GT(withRoot, 0);
    EXPECT_GT(withoutRoot, 0);
    EXPECT_TRUE(spy.Boxes.isEmpty());
}

TEST_F(PListSourceTest, FailedLoadShowsTheErrorThenHandsNone)
{
    // The signature is right, but 20 bytes in all cannot hold the 32-byte trailer of a binary
    // property list. It therefore fails as damaged and not as a foreign file.
    const QString damaged = Write(QStringLiteral("damaged.bplist"), QByteArray("bplist00") + QByteArray(12, '\x7F'));
    const QString missing = Dir.filePath(QStringLiteral("missing.bplist"));
    for (const QString& path : {damaged, missing}) {
        SCOPED_TRACE(path.toStdString());
        // The expected message comes from loading the same path directly, so the test checks that
        // the source passes it on unchanged, whatever its wording.
        QString expected;
        try {
            TwynPList().LoadFromFile(path);
        } catch (const Exception& e) {
            expected = e.GetMessage();
        }
        ASSERT_FALSE(expected.isEmpty());

        Log.clear();
        MessageBoxSpy spy;
        TRecorder client(Log, 1, &spy);
        TPListSource source;
        source.AddClient(&client);
        Log.clear();

        source.SetPListFileName(path);
        ASSERT_EQ(spy.Boxes.size(), 1);
        EXPECT_EQ(spy.Boxes[0].Text, expected);
        EXPECT_EQ(spy.Boxes[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(spy.Boxes[0].Buttons, TMsgDlgButtons(mbOK));
        // The box counts fix the order: "none" with 0 boxes, then the error, then "none" again
        // with 1 box.
        ASSERT_EQ(Log.size(), 2u);
        EXPECT_FALSE(Log[0].HasDocument);
        EXPECT_EQ(Log[0].BoxesSoFar, 0);
        EXPECT_FALSE(Log[1].HasDocument);
        EXPECT_EQ(Log[1].BoxesSoFar, 1);
        EXPECT_EQ(source.GetPList(), nullptr);

        // The name is kept: selecting the same file again does not retry it.
        source.SetPListFileName(path);
        EXPECT_EQ(spy.Boxes.size(), 1);
    }
}

TEST_F(PListSourceTest, XmlPropertyListsLoadAndTheirDamageIsShownWithLineAndColumn)
{
    const QString good = Write(QStringLiteral("good.plist"), "<?xml version=\"1.0\"?>\n<plist><dict><key>k</key><true/></dict></plist>");
    const QString damaged = Write(QStringLiteral("damaged.plist"), "<plist><array><integer>1</integer>\n  </dict></plist>");
    MessageBoxSpy spy;
    TRecorder client(Log, 1, &spy);
    TPListSource source;
    source.AddClient(&client);

    source.SetPListFileName(good);
    ASSERT_NE(source.GetPList(), nullptr);
    ASSERT_NE(source.GetPList()->GetRoot(), nullptr);
    EXPECT_EQ(source.GetPList()->GetRoot()->GetItems(0)->GetPath(), good + QStringLiteral("\\Dictionary:\\Boolean:k"));
    EXPECT_TRUE(spy.Boxes.isEmpty());

    source.SetPListFileName(damaged);
    ASSERT_EQ(spy.Boxes.size(), 1);
    EXPECT_EQ(spy.Boxes[0].Text, QStringLiteral("Line 2, column 3: unexpected end tag </dict>"));
    EXPECT_EQ(spy.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(source.GetPList(), nullptr);
}

TEST_F(PListSourceTest, FollowsTheShellLink)
{
    const QString good = Write(QStringLiteral("good.bplist"), NameAlphaDocument());
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
    TRecorder client(Log, 1);
    // Declared before the source and so destroyed after it, which keeps the link alive as long as
    // the source points to it.
    TShellLink link;
    TPListSource source;
    source.SetShellLink(&link);
    EXPECT_EQ(source.GetShellLink(), &link);
    source.AddClient(&client);
    Log.clear();

    link.FileChanged(nullptr, Dir.path(), QStringLiteral("good.bplist"));
    EXPECT_EQ(source.GetPListFileName(), good);
    ASSERT_FALSE(Log.empty());
    EXPECT_TRUE(Log.back().HasRoot);

    // A folder item, a missing item, and a move to another folder each close the document.
    const struct {
        QString Folder;
        QString Item;
        bool PathChange;
    } closing[] = {
        {Dir.path(), QStringLiteral("sub"), false},
        {Dir.path(), QString(), false},
        {Dir.filePath(QStringLiteral("sub")), QString(), true},
    };
    // The good file is opened again before each step, so that there is a document to close, and
    // the log is cleared so that it holds the closing alone.
    for (const auto& step : closing) {
        link.FileChanged(nullptr, Dir.path(), QStringLiteral("good.bplist"));
        Log.clear();
        if (step.PathChange)
            link.PathChanged(nullptr, step.Folder);
        else
            link.FileChanged(nullptr, step.Folder, step.Item);
        EXPECT_TRUE(source.GetPListFileName().isEmpty());
        EXPECT_EQ(source.GetPList(), nullptr);
        // An empty name ends with a single "none": nothing is loaded afterwards, so there is no
        // second round as with a real file.
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_FALSE(Log[0].HasDocument);
    }

    // An item the browser cannot address leaves the document as it was.
    link.FileChanged(nullptr, Dir.path(), QStringLiteral("good.bplist"));
    Log.clear();
    link.FileChanged(nullptr, Dir.path(), QStringLiteral("no-such-file"));
    EXPECT_EQ(source.GetPListFileName(), good);
    EXPECT_TRUE(Log.empty());

    source.SetShellLink(nullptr);
    // Detaching must also remove the source from the link's own list, or the link would go on
    // calling it.
    EXPECT_TRUE(link.GetControls().empty());
}
