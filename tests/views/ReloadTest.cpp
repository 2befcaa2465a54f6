// The open file followed on disk: the document source reloads it when it changes in any
// way, the tree keeps its place, a vanished file closes the document, changes during a
// reload give one more, and a mapped file cut short under the program never crashes it.

#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"
#include "views/PListFileWatch.h"
#include "views/PListSource.h"
#include "views/PListTree.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// How long a test waits for something that should happen within a fraction of it.
constexpr int kPatienceMs = 5000;

// Replaces the file at once, as editors save, so that no reload can catch it half written.
void ReplaceFile(const QString& APath, const QByteArray& ABytes)
{
    const QString temporary = APath + QStringLiteral(".new");
    WriteFile(temporary, ABytes);
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(APath).constData()), 0);
}

// A dictionary of integers under the keys given, in that order, then an array "list" of
// five equal integers.
QByteArray KeyedDocument(const QStringList& AKeys, qint64 AValueOffset = 0)
{
    BPlistBuilder b(2);
    const int count = int(AKeys.size());
    QByteArray dict = BPlistBuilder::Marker(0xD, quint64(count + 1));
    // Objects: 0 the dictionary, 1..count+1 keys, count+2..2count+2 values, then the
    // array's element.
    for (int i = 0; i <= count; ++i)
        dict += b.Ref(quint64(1 + i));
    for (int i = 0; i <= count; ++i)
        dict += b.Ref(quint64(count + 2 + i));
    b.Add(dict);
    for (const QString& key : AKeys)
        b.Add(BPlistBuilder::Ascii(key.toLatin1()));
    b.Add(BPlistBuilder::Ascii("list"));
    for (int i = 0; i < count; ++i)
        b.Add(BPlistBuilder::Int(AKeys[i].mid(1).toInt() + AValueOffset));
    const int element = 2 * count + 3;
    b.Add(BPlistBuilder::Marker(0xA, 5) + b.Ref(quint64(element)) + b.Ref(quint64(element)) + b.Ref(quint64(element))
          + b.Ref(quint64(element)) + b.Ref(quint64(element)));
    b.Add(BPlistBuilder::Int(7));
    return b.Build();
}

QStringList Keys(int AFrom, int ATo)
{
    QStringList keys;
    for (int i = AFrom; i < ATo; ++i)
        keys.append(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')));
    return keys;
}

// Counts what the source hands on.
struct TCounter : IPListClient {
    void SetPList(TwynPList* APList) override
    {
        ++Sets;
        Last = APList;
    }
    void ReloadPList(TwynPList* APList) override
    {
        ++Reloads;
        Last = APList;
        if (OnReload)
            OnReload();
    }
    int Sets = 0;
    int Reloads = 0;
    TwynPList* Last = nullptr;
    std::function<void()> OnReload;
};

struct TFocusListener : IPListTreeClient {
    void OnSelectPListObject(TwynPListObject* AObject) override { Last = AObject; }
    TwynPListObject* Last = nullptr;
};

class ReloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.filePath(QStringLiteral("doc.plist"));
        Tree.resize(500, 200);
        Tree.show();
        Tree.SetSource(&Source);
        Source.AddClient(&Counter);
    }
    void TearDown() override { Source.RemoveClient(&Counter); }

    // Waits for the next reload (or whatever ACondition says) within the patience.
    bool WaitFor(const std::function<bool()>& ACondition) { return QTest::qWaitFor(ACondition, kPatienceMs); }
    bool WaitForReloads(int ACount)
    {
        return WaitFor([&] { return Counter.Reloads >= ACount; });
    }
    // The row whose Name cell reads AName, or -1.
    int RowNamed(const QString& AName) const
    {
        for (int row = 0; row < Tree.GetRowCount(); ++row) {
            if (Tree.GetCellText(row, 1) == AName)
                return row;
        }
        return -1;
    }

    QTemporaryDir Dir;
    QString Path;
    TPListSource Source;
    TPListTree Tree;
    TCounter Counter;
};

} // namespace

TEST_F(ReloadTest, EveryKindOfChangeReloadsTheTree)
{
    const QByteArray small = KeyedDocument(Keys(0, 3));
    const QByteArray large = KeyedDocument(Keys(0, 40), 1000);
    const struct {
        const char* Change;
        std::function<void()> Make;
        int Rows; // 0: a document without a root
    } cases[] = {
        {"rewritten in place", [&] { WriteFile(Path, large); }, 1 + 41 + 5},
        {"replaced by a rename", [&] { ReplaceFile(Path, small); }, 1 + 4 + 5},
        {"grown without truncation", [&] { WriteFile(Path, large, QIODevice::ReadWrite); }, 1 + 41 + 5},
        {"replaced by a file that is no property list", [&] { ReplaceFile(Path, "no property list\n"); }, 0},
        {"written again", [&] { WriteFile(Path, small); }, 1 + 4 + 5},
    };
    WriteFile(Path, small);
    Source.SetPListFileName(Path);
    ASSERT_EQ(Tree.GetRowCount(), 1 + 4 + 5);

    for (const auto& c : cases) {
        const int before = Counter.Reloads;
        c.Make();
        // A write seen half done may bring a reload of its own before the one of the whole.
        ASSERT_TRUE(WaitFor([&] {
            return Counter.Reloads > before && Source.GetPList() && (Source.GetPList()->GetRoot() != nullptr) == (c.Rows != 0)
                && Tree.GetRowCount() == c.Rows;
        })) << c.Change;
        EXPECT_EQ(Source.GetPListFileName(), Path) << c.Change;
        ASSERT_NE(Source.GetPList(), nullptr) << c.Change;
        EXPECT_EQ(Counter.Last, Source.GetPList()) << c.Change;
        EXPECT_EQ(Source.GetPList()->GetRoot() != nullptr, c.Rows != 0) << c.Change;
        EXPECT_EQ(Tree.GetRowCount(), c.Rows) << c.Change;
    }
    EXPECT_EQ(Tree.GetCellText(RowNamed(QStringLiteral("k002")), 2), QStringLiteral("2"));

    // The folder changing around the file (another file added) reloads nothing.
    QTest::qWait(3 * TPListFileWatch::DelayMs);
    const int reloads = Counter.Reloads;
    WriteFile(Dir.filePath(QStringLiteral("other.plist")), small);
    QTest::qWait(3 * TPListFileWatch::DelayMs);
    EXPECT_EQ(Counter.Reloads, reloads);
    EXPECT_EQ(Counter.Sets, 3); // on joining, and the first load (none, then the document)
}

TEST_F(ReloadTest, ReloadKeepsTheFocusedPathAndTheScrollPosition)
{
    WriteFile(Path, KeyedDocument(Keys(0, 200)));
    Source.SetPListFileName(Path);
    TFocusListener listener;
    Tree.AddClient(&listener);

    // Focus a key far down, then scroll so that it is still in view but not at the edge.
    Tree.SetFocusedCell(RowNamed(QStringLiteral("k150")), 2);
    Tree.verticalScrollBar()->setValue(Tree.GetFocusedRow() - 2);
    const int top = Tree.verticalScrollBar()->value();
    ASSERT_GT(top, 0);

    // A key added in front and every value changed: the same key, the same scroll.
    ReplaceFile(Path, KeyedDocument(QStringList{QStringLiteral("a000")} + Keys(0, 200), 1000));
    ASSERT_TRUE(WaitForReloads(1));
    ASSERT_NE(Tree.GetFocusedObject(), nullptr);
    EXPECT_EQ(Tree.GetFocusedObject()->GetNameAsString(), QStringLiteral("k150"));
    EXPECT_EQ(Tree.GetFocusedObject()->GetDataAsString(), QStringLiteral("1150"));
    EXPECT_EQ(Tree.GetFocusedColumn(), 2);
    EXPECT_EQ(Tree.verticalScrollBar()->value(), top);
    EXPECT_EQ(listener.Last, Tree.GetFocusedObject()); // the hex pane and status bar follow

    // Among rows of one path (array elements), the one at the same place.
    const int list = RowNamed(QStringLiteral("list"));
    Tree.SetFocusedCell(list + 4, 0);
    ReplaceFile(Path, KeyedDocument(Keys(0, 200)));
    ASSERT_TRUE(WaitForReloads(2));
    EXPECT_EQ(Tree.GetFocusedRow(), RowNamed(QStringLiteral("list")) + 4);

    // A key that is gone leaves the focus on its nearest ancestor still there.
    Tree.SetFocusedCell(RowNamed(QStringLiteral("k150")), 1);
    ReplaceFile(Path, KeyedDocument(Keys(0, 150) + Keys(151, 200)));
    ASSERT_TRUE(WaitForReloads(3));
    EXPECT_EQ(Tree.GetFocusedRow(), 0);

    // With nothing focused nothing is focused afterwards; a scroll position past the new
    // end stops at the end.
    Tree.SetFocusedCell(-1, 0);
    Tree.verticalScrollBar()->setValue(Tree.verticalScrollBar()->maximum());
    ReplaceFile(Path, KeyedDocument(Keys(0, 20)));
    ASSERT_TRUE(WaitForReloads(4));
    EXPECT_EQ(Tree.GetFocusedRow(), -1);
    EXPECT_EQ(Tree.verticalScrollBar()->value(), Tree.verticalScrollBar()->maximum());
    Tree.RemoveClient(&listener);
}

TEST_F(ReloadTest, AFileCaughtEmptyOrHalfWrittenKeepsTheDocumentAndThePlace)
{
    const QByteArray doc = KeyedDocument(Keys(0, 200));
    const struct {
        const char* State;
        QByteArray Bytes;
        int Boxes; // a damaged file says so; an empty one cannot be told from a save begun
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"just begun", doc.left(5), 0},
        {"half written", doc.left(doc.size() / 2), 1},
    };
    WriteFile(Path, doc);
    Source.SetPListFileName(Path);
    for (const auto& c : cases) {
        Tree.SetFocusedCell(RowNamed(QStringLiteral("k150")), 2);
        Tree.verticalScrollBar()->setValue(Tree.GetFocusedRow() - 2);
        const int top = Tree.verticalScrollBar()->value();
        const int reloads = Counter.Reloads;

        MessageBoxSpy boxes;
        WriteFile(Path, c.Bytes); // in place: truncated, then written as far as it got
        QTest::qWait(4 * TPListFileWatch::DelayMs);
        EXPECT_EQ(boxes.Boxes.size(), c.Boxes) << c.State;
        EXPECT_EQ(Counter.Reloads, reloads) << c.State;
        EXPECT_EQ(Tree.GetRowCount(), 1 + 201 + 5) << c.State;

        // The save completes: the place is where it was.
        WriteFile(Path, doc);
        ASSERT_TRUE(WaitForReloads(reloads + 1)) << c.State;
        ASSERT_NE(Tree.GetFocusedObject(), nullptr) << c.State;
        EXPECT_EQ(Tree.GetFocusedObject()->GetNameAsString(), QStringLiteral("k150")) << c.State;
        EXPECT_EQ(Tree.verticalScrollBar()->value(), top) << c.State;
    }
}

TEST_F(ReloadTest, AFileThatDisappearsClosesTheDocument)
{
    const QByteArray doc = KeyedDocument(Keys(0, 3));
    const struct {
        const char* Change;
        std::function<void()> Make;
    } cases[] = {
        {"removed", [&] { ASSERT_TRUE(QFile::remove(Path)); }},
        {"renamed away", [&] { ASSERT_TRUE(QFile::rename(Path, Dir.filePath(QStringLiteral("moved.plist")))); }},
        {"folder removed", [&] { ASSERT_TRUE(QDir(QFileInfo(Path).path()).removeRecursively()); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
        WriteFile(Path, doc);
        Source.SetPListFileName(Path);
        ASSERT_EQ(Tree.GetRowCount(), 1 + 4 + 5) << c.Change;
        c.Make();
        EXPECT_TRUE(WaitFor([&] { return Source.GetPListFileName().isEmpty(); })) << c.Change;
        EXPECT_EQ(Source.GetPList(), nullptr) << c.Change;
        EXPECT_EQ(Counter.Last, nullptr) << c.Change;
        EXPECT_EQ(Tree.GetRowCount(), 0) << c.Change;
        Path = Dir.filePath(QStringLiteral("sub/doc.plist")); // the last case removes a folder
    }
}

TEST_F(ReloadTest, ChangesDuringAReloadCoalesceIntoOneMore)
{
    WriteFile(Path, KeyedDocument(Keys(0, 3)));
    Source.SetPListFileName(Path);

    // The first reload is followed by three more writes while it is handled.
    Counter.OnReload = [&] {
        if (Counter.Reloads != 1)
            return;
        for (int i = 4; i <= 6; ++i)
            ReplaceFile(Path, KeyedDocument(Keys(0, i)));
    };
    ReplaceFile(Path, KeyedDocument(Keys(0, 10)));
    ASSERT_TRUE(WaitForReloads(2));
    QTest::qWait(4 * TPListFileWatch::DelayMs);
    EXPECT_EQ(Counter.Reloads, 2);
    EXPECT_EQ(Tree.GetRowCount(), 1 + 7 + 5);
    Counter.OnReload = nullptr;

    // A damaged file shows its box; writes while the box is up bring one more reload,
    // after the box, with the good document.
    int boxes = 0;
    SetMessageBoxHandler([&](const QString&, TMsgDlgType, TMsgDlgButtons) {
        ++boxes;
        for (int i = 0; i < 3; ++i) {
            ReplaceFile(Path, KeyedDocument(Keys(0, 8 + i)));
            QTest::qWait(TPListFileWatch::DelayMs); // the box's own event loop
        }
        return int(mrOk);
    });
    ReplaceFile(Path, QByteArray("bplist00") + QByteArray(40, '\x7f'));
    ASSERT_TRUE(WaitForReloads(3));
    QTest::qWait(4 * TPListFileWatch::DelayMs);
    FailOnMessageBoxes();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Counter.Reloads, 3); // the damaged file hands nothing on; the last good one
    EXPECT_EQ(Tree.GetRowCount(), 1 + 11 + 5);
}

TEST_F(ReloadTest, AMappedFileCutShortUnderTheProgramNeverCrashesIt)
{
    // Large enough to be mapped rather than read; the strings lie behind the blob.
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 3}));
    b.Add(BPlistBuilder::Data(QByteArray(3 << 20, 'z')));
    b.Add(BPlistBuilder::Ascii(QByteArray(40, 'q')));
    b.Add(BPlistBuilder::Utf16(QStringLiteral("wide text after the blob")));
    const QByteArray big = b.Build();
    WriteFile(Path, big);
    Source.SetPListFileName(Path);
    ASSERT_EQ(Tree.GetRowCount(), 4);
    Tree.SetFocusedCell(3, 2);

    MessageBoxSpy boxes;
    ASSERT_TRUE(QFile::resize(Path, 100));
    // Before the reload the old document is still shown: its vanished bytes read as zeros.
    for (int row = 0; row < Tree.GetRowCount(); ++row) {
        for (int column = 0; column < 4; ++column)
            Tree.GetCellText(row, column);
    }
    EXPECT_EQ(Tree.GetRowObject(1)->GetData()->GetStream().back(), '\0');
    Tree.repaint();

    // The reload reads what is left: a damaged document, reported in a box; the old one
    // stays shown until the next change.
    ASSERT_TRUE(WaitFor([&] { return !boxes.Boxes.isEmpty(); }));
    EXPECT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(Counter.Reloads, 0);
    EXPECT_EQ(Tree.GetRowCount(), 4);
    Tree.repaint();

    // Written whole again, it is shown whole again.
    ReplaceFile(Path, big);
    ASSERT_TRUE(WaitForReloads(1));
    EXPECT_EQ(Tree.GetRowCount(), 4);
    EXPECT_EQ(Tree.GetCellText(3, 2), QStringLiteral("wide text after the blob"));
}

TEST(FileWatch, TellsEachChangeOnceAndWhetherTheFileMovedOnSince)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watched"));
    WriteFile(path, "one");
    TPListFileWatch watch;
    int changed = 0, vanished = 0;
    QObject::connect(&watch, &TPListFileWatch::Changed, [&] { ++changed; });
    QObject::connect(&watch, &TPListFileWatch::Vanished, [&] { ++vanished; });
    watch.SetFileName(path);
    EXPECT_FALSE(watch.HasChangedSinceSeen());

    // Touched without a change of size, time or file: nothing to tell.
    WriteFile(dir.filePath(QStringLiteral("neighbour")), "x");
    QTest::qWait(3 * TPListFileWatch::DelayMs);
    EXPECT_EQ(changed, 0);

    // Several writes in a row are one change; a reader that failed meanwhile can tell the
    // file moved on since.
    WriteFile(path, "two, longer");
    EXPECT_TRUE(watch.HasChangedSinceSeen());
    WriteFile(path, "three, longer still");
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed == 1; }, kPatienceMs));
    EXPECT_FALSE(watch.HasChangedSinceSeen());
    QTest::qWait(3 * TPListFileWatch::DelayMs);
    EXPECT_EQ(changed, 1);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vanished == 1; }, kPatienceMs));
    EXPECT_EQ(changed, 1);

    // Following nothing, nothing is told.
    WriteFile(path, "back again");
    watch.SetFileName(QString());
    WriteFile(path, "and changed");
    QTest::qWait(3 * TPListFileWatch::DelayMs);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(watch.HasChangedSinceSeen());
}
