// Memory that runs out where a user's action enters (opening a file, a reload, a copy)
// is reported as "Out of memory" in the error box, and the window goes on. The memory
// is really short: the process's address space is limited to what it uses plus a little.

#include "platform/gui/JvwynHexViewer.h"
#include "plist/wynPList.h"
#include "support/AddressSpace.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"
#include "views/PListFileWatch.h"
#include "views/PListSource.h"
#include "views/PListTree.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // the sanitizers' allocators end the process instead
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// While it lives, the process may map only AHeadroom bytes more than it has mapped now;
// the old limit comes back after.
class TAddressSpaceLimit {
public:
    explicit TAddressSpaceLimit(quint64 AHeadroom)
    {
        getrlimit(RLIMIT_AS, &FOld);
        LimitAddressSpace(AHeadroom);
    }
    ~TAddressSpaceLimit() { setrlimit(RLIMIT_AS, &FOld); }
    TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
    TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;

private:
    rlimit FOld{};
};

constexpr quint64 kHeadroom = quint64(64) << 20;


// A file of ASize zero bytes that takes no room on the disk.
void WriteSparseFile(const QString& APath, qint64 ASize)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(ASize));
}

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kSanitized)
            GTEST_SKIP() << "the sanitizers' allocators do not raise std::bad_alloc";
        ASSERT_TRUE(Dir.isValid());
        Huge = Dir.filePath(QStringLiteral("huge.plist"));
        // Too large to map or read whole within the headroom.
        WriteSparseFile(Huge, qint64(2) << 30);
        Tree.resize(400, 200);
        Tree.SetSource(&Source);
    }

    QTemporaryDir Dir;
    QString Huge;
    TPListSource Source;
    TPListTree Tree;
};

} // namespace

TEST_F(OutOfMemoryTest, OpeningAndReloadingReportItAndTheWindowGoesOn)
{
    {
        MessageBoxSpy boxes;
        {
            TAddressSpaceLimit limit(kHeadroom);
            Source.SetPListFileName(Huge);
        }
        ASSERT_EQ(boxes.Boxes.size(), 1);
        EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Out of memory"));
        EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(Source.GetPList(), nullptr);
    }

    // A reload that runs out keeps the document shown and reports it.
    const QString path = Dir.filePath(QStringLiteral("doc.plist"));
    WriteFile(path, NameAlphaDocument());
    Source.SetPListFileName(path);
    ASSERT_EQ(Tree.GetRowCount(), 2);
    MessageBoxSpy boxes;
    ASSERT_EQ(std::rename(QFile::encodeName(Huge).constData(), QFile::encodeName(path).constData()), 0);
    {
        TAddressSpaceLimit limit(kHeadroom);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes.isEmpty(); }, 20 * TPListFileWatch::DelayMs));
    }
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Out of memory"));
    EXPECT_EQ(Tree.GetRowCount(), 2);

    // Once the file is whole again it is shown again.
    WriteFile(path, NameAlphaDocument());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Source.GetPList() && Source.GetPList()->GetRoot(); }, 20 * TPListFileWatch::DelayMs));
    EXPECT_EQ(Tree.GetRowCount(), 2);
}

TEST_F(OutOfMemoryTest, ACopyThatRunsOutLeavesTheClipboardAsItWas)
{
    // One data value whose XML text is larger than the headroom.
    BPlistBuilder b;
    b.Add(b.Array({1}));
    b.Add(BPlistBuilder::Data(QByteArray(qsizetype(kHeadroom), 'z')));
    const QString path = Dir.filePath(QStringLiteral("blob.plist"));
    WriteFile(path, b.Build());
    Source.SetPListFileName(path);
    ASSERT_EQ(Tree.GetRowCount(), 2);
    Tree.SetFocusedCell(1, 2);

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    MessageBoxSpy boxes;
    {
        TAddressSpaceLimit limit(kHeadroom);
        Tree.CopyValueAs(TPListFormat::Xml);
    }
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Out of memory"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(OutOfMemoryTest, AHexCopyThatRunsOutLeavesTheClipboardAsItWas)
{
    const QByteArray bytes(qsizetype(kHeadroom), 'z');
    TJvwynHexViewer viewer;
    viewer.ShowStream(bytes);
    viewer.SelectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    MessageBoxSpy boxes;
    {
        TAddressSpaceLimit limit(kHeadroom);
        viewer.CopySelection();
    }
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Out of memory"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}
