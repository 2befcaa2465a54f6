// Large copies and exports run on a worker behind the progress window: the window can
// stop them (the clipboard and the target keep what they had), and while the worker reads
// the document the source holds off reloads and other files and the tree reads nothing
// from it.

#include "platform/gui/JvwynProgressDialog.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"
#include "views/PListFileWatch.h"
#include "views/PListSource.h"
#include "views/PListTree.h"
#include "views/PListWriteJob.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {


class WriteJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.filePath(QStringLiteral("long.plist"));
        WriteFile(Path, RepeatedIntArray(kLongCount, 7));
        Tree.resize(400, 200);
        Tree.show();
        Tree.SetSource(&Source);
        Source.SetPListFileName(Path);
        ASSERT_EQ(Tree.GetRowCount(), int(kLongCount) + 1);
        Tree.SetFocusedCell(0, 0);
        // The progress window at once, so that the test can act in it.
        TPListWriteThread::ProgressDelayMs = 0;
    }
    void TearDown() override { TPListWriteThread::ProgressDelayMs = 2000; }

    // Runs AAction once the progress window shows, then presses its Stop button when
    // AStop says so. False when no progress window showed.
    void InProgressWindow(std::function<void()> AAction, bool AStop)
    {
        FWindowSeen = false;
        QTimer::singleShot(0, [this, AAction, AStop] {
            auto* window = qobject_cast<TJvwynProgressDialogForm*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            FWindowSeen = true;
            ASSERT_NE(window->GetButton(), nullptr);
            if (AAction)
                AAction();
            if (AStop)
                window->GetButton()->click();
        });
    }

    static constexpr quint64 kLongCount = 1000000;
    QTemporaryDir Dir;
    QString Path;
    TPListSource Source;
    TPListTree Tree;
    bool FWindowSeen = false;
};

} // namespace

TEST_F(WriteJobTest, ALargeCopyMatchesTheOneWrittenAtOnceAndCanBeStopped)
{
    const TwynPListObject& root = *Source.GetPList()->GetRoot();
    const QString expected = QString::fromUtf8(PListToBytes(root, TPListFormat::Xml));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    InProgressWindow({}, true);
    Tree.CopyValueAs(TPListFormat::Xml);
    EXPECT_TRUE(FWindowSeen);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    InProgressWindow({}, false);
    Tree.CopyValueAs(TPListFormat::Xml);
    EXPECT_TRUE(FWindowSeen);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(WriteJobTest, AStoppedExportLeavesTheTargetAsItWasAndNothingBeside)
{
    const QString target = Dir.filePath(QStringLiteral("out.xml"));
    WriteFile(target, "old");
    InProgressWindow({}, true);
    EXPECT_FALSE(WritePListValue(&Source, *Source.GetPList()->GetRoot(), TPListFormat::Xml, target, nullptr));
    EXPECT_TRUE(FWindowSeen);
    EXPECT_EQ(ReadFile(target), QByteArray("old"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"long.plist", "out.xml"}));

    InProgressWindow({}, false);
    EXPECT_TRUE(WritePListValue(&Source, *Source.GetPList()->GetRoot(), TPListFormat::Json, target, nullptr));
    EXPECT_EQ(ReadFile(target), PListToBytes(*Source.GetPList()->GetRoot(), TPListFormat::Json));
}

TEST_F(WriteJobTest, WhileAWorkerReadsTheDocumentReloadsAndOtherFilesWait)
{
    const TwynPList* lent = Source.GetPList();
    const QString small = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(small, NameAlphaDocument());

    // A change of the file on disk waits for the worker, then is read.
    const QImage shown = Tree.viewport()->grab().toImage();
    InProgressWindow([&] {
        EXPECT_TRUE(Source.IsLent());
        EXPECT_TRUE(Tree.IsDocumentLent());
        EXPECT_EQ(Tree.GetCellText(1, 2), QString()); // nothing read from the document
        const QImage during = Tree.viewport()->grab().toImage(); // the rows as they were
        EXPECT_EQ(during, shown.copy(QRect(QPoint(), during.size())));
        WriteFile(Path, RepeatedIntArray(3, 7));
        QTest::qWait(4 * TPListFileWatch::DelayMs);
        EXPECT_EQ(Source.GetPList(), lent);
    }, false);
    QString text;
    ASSERT_TRUE(WritePListValue(&Source, *lent->GetRoot(), TPListFormat::Json, QString(), &text));
    EXPECT_FALSE(Source.IsLent());
    EXPECT_EQ(Tree.GetRowCount(), 4);
    EXPECT_EQ(Tree.GetCellText(1, 2), QStringLiteral("7"));

    // Another file chosen meanwhile is loaded once the worker is done.
    WriteFile(Path, RepeatedIntArray(kLongCount, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tree.GetRowCount() == int(kLongCount) + 1; }, 20 * TPListFileWatch::DelayMs));
    lent = Source.GetPList();
    InProgressWindow([&] {
        Source.SetPListFileName(small);
        EXPECT_EQ(Source.GetPList(), lent);
        EXPECT_EQ(Source.GetPListFileName(), Path);
    }, true);
    EXPECT_FALSE(WritePListValue(&Source, *lent->GetRoot(), TPListFormat::Xml, QString(), &text));
    EXPECT_EQ(Source.GetPListFileName(), small);
    EXPECT_EQ(Tree.GetRowCount(), 2);
}
