// Keyed archives: what a UID refers to (its own document's $objects, embedded documents
// included), following it in the tree by key, double click and context command, the
// back and forward history, and file offsets in the hex pane.

#include "views/PListArchive.h"
#include "views/PListHexViewer.h"
#include "views/PListTree.h"

#include "app/PListLang.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "support/KeyedArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

class ArchiveReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        wynLangFinalize();
        wynLangInitialize();
        PListLangInitialize();
        SetLanguage(1033);
        Bytes = KeyedArchive();
        const QString path = Dir.filePath(QStringLiteral("archive.bplist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
        file.close();
        Doc.LoadFromFile(path);
        Tree.resize(500, 400);
        Tree.SetPList(&Doc);
        ASSERT_EQ(Tree.GetRows().GetCount(), 21u);
    }
    void TearDown() override { wynLangFinalize(); }

    const TwynPListObject* Row(quint32 row) const { return Tree.GetRows().GetObject(row); }
    QString Text(quint32 row) const
    {
        TArchiveReference reference;
        return GetArchiveReference(Row(row), reference) ? ArchiveReferenceText(reference) : QString();
    }
    void Key(int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&Tree, &press);
    }
    void Mouse(QEvent::Type type, Qt::MouseButton button, int visible, int column)
    {
        const QPoint pos(Tree.GetHeader()->sectionPosition(column) + 5,
                         (visible - Tree.RowAt(0)) * Tree.GetRowHeight() + Tree.GetRowHeight() / 2);
        QMouseEvent event(type, pos, Tree.viewport()->mapToGlobal(pos), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree.viewport(), &event);
    }

    QTemporaryDir Dir;
    QByteArray Bytes;
    TwynPList Doc;
    TPListTree Tree;
};

} // namespace

TEST_F(ArchiveReference, AUidNamesItsTarget)
{
    EXPECT_EQ(Text(3), QStringLiteral("$objects[1]: Thing")); // the class name of the target's $class
    EXPECT_EQ(Text(7), QStringLiteral("$objects[3]: Dictionary"));
    EXPECT_EQ(Text(8), QStringLiteral("$objects[2]: Alpha beta"));
    EXPECT_EQ(Text(9), QStringLiteral("$objects[9] does not exist"));
    EXPECT_EQ(Text(14), QStringLiteral("$objects[1]: Inner text")); // the embedded archive's own
    EXPECT_EQ(Text(1), QString());                                 // not a UID
    EXPECT_EQ(Text(18), QString());

    // Long values are capped.
    TArchiveReference reference;
    ASSERT_TRUE(GetArchiveReference(Row(8), reference));
    EXPECT_EQ(ArchiveReferenceText(reference, 5), QStringLiteral("$objects[2]: Alpha\u2026"));

    // A UID outside a keyed archive refers to nothing.
    TwynPList plain;
    BPlistBuilder b;
    b.Add(b.Array({1, 2}));
    b.Add(BPlistBuilder::Uid("\x01"));
    b.Add(BPlistBuilder::Ascii("x"));
    const QString path = Dir.filePath(QStringLiteral("plain.bplist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.Build());
    file.close();
    plain.LoadFromFile(path);
    EXPECT_FALSE(GetArchiveReference(plain.GetRoot()->GetItems(0), reference));
}

TEST_F(ArchiveReference, FollowingAndGoingBackAndForth)
{
    Tree.ShowTreeRow(1);
    EXPECT_FALSE(Tree.CanGoToReference());
    EXPECT_FALSE(Tree.CanGoBack());

    Tree.ShowTreeRow(8);
    ASSERT_TRUE(Tree.CanGoToReference());
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 18u);

    // A double click on a UID's Value cell follows it too.
    Tree.ShowTreeRow(7);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Tree.GetFocusedRow(), 2);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Tree.GetFocusedRow(), 2);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 19u);

    // Back and forward, by keys and by the mouse's buttons.
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 7u);
    Mouse(QEvent::MouseButtonPress, Qt::BackButton, 0, 0);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 8u); // the row left for 18 (7 was reached by hand)
    EXPECT_TRUE(Tree.CanGoForward());
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 7u);
    Mouse(QEvent::MouseButtonPress, Qt::ForwardButton, 0, 0);
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 19u);
    EXPECT_FALSE(Tree.CanGoForward());

    // A reference to nothing leaves the focus where it is.
    Tree.ShowTreeRow(9);
    Tree.GoToReference();
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 9u);

    // A rebuild forgets the history.
    Tree.Refresh();
    EXPECT_FALSE(Tree.CanGoBack());
}

TEST_F(ArchiveReference, ATargetInACollapsedSubtreeOrEmbeddedArchiveIsShown)
{
    Tree.SetRowExpanded(4, false); // $objects
    Tree.ShowTreeRow(3);
    Tree.GoToReference();
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 6u);
    EXPECT_EQ(Tree.GetFocusedRow(), 6); // expanded again, so shown at its own place
    EXPECT_EQ(Tree.GetRowCount(), 21);

    Tree.ShowTreeRow(14);
    Tree.GoToReference();
    EXPECT_EQ(Tree.GetFocusedTreeRow(), 17u);
}

TEST_F(ArchiveReference, FileOffsetsInTheHexPane)
{
    const qint64 inner = Bytes.indexOf(InnerKeyedArchive());
    ASSERT_GT(inner, 0);
    // A data value, a value inside the embedded document and a one-byte UID.
    EXPECT_EQ(Row(10)->GetDataFileOffset(), inner);
    EXPECT_EQ(Row(17)->GetDataFileOffset(), inner + InnerKeyedArchive().indexOf("Inner text"));
    const qint64 uid = Row(3)->GetDataFileOffset();
    ASSERT_GT(uid, 0);
    EXPECT_EQ(quint8(Bytes[uid - 1]), 0x80); // the UID's marker, then its byte
    EXPECT_EQ(Bytes[uid], '\x01');
    EXPECT_EQ(Row(4)->GetDataFileOffset(), -1); // an array has no payload bytes

    TPListHexViewer hex;
    hex.SetTree(&Tree);
    Tree.ShowTreeRow(17);
    EXPECT_EQ(hex.GetOffsetBase(), 0);
    hex.SetFileOffsets(true);
    EXPECT_EQ(hex.GetOffsetBase(), Row(17)->GetDataFileOffset());
    Tree.ShowTreeRow(10);
    EXPECT_EQ(hex.GetOffsetBase(), inner);
    EXPECT_EQ(hex.GetStream().size(), InnerKeyedArchive().size());
    Tree.ShowTreeRow(4); // nothing shown
    EXPECT_EQ(hex.GetOffsetBase(), 0);
    Tree.ShowTreeRow(10);
    hex.SetFileOffsets(false);
    EXPECT_EQ(hex.GetOffsetBase(), 0);
}
