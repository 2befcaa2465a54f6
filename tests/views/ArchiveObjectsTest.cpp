// A keyed archive shown as the objects it holds (View > Archive as objects): the rows, a
// reference's jump to its first place, the hex pane's bytes, copies as the graph, and
// switching back to the raw rows.

#include "plist/PListUnarchivedPList.h"
#include "views/PListFind.h"
#include "views/PListHexViewer.h"
#include "views/PListSource.h"
#include "views/PListTree.h"
#include "views/PListWriteJob.h"

#include "support/ArchiveBuilder.h"
#include "support/EnglishTextsTest.h"
#include "support/KeyedArchive.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using V = ArchiveValue;

// $top: root, a Thing holding a string, a date, an array with one Node twice, and an
// embedded archive.
QByteArray ThingArchive()
{
    ArchiveBuilder a;
    const quint64 thing = a.Class("Thing");
    const quint64 node = a.Class("Node");
    const quint64 shared = a.Instance(node, {{"label", V::Text("n")}});
    const quint64 items = a.Instance(a.Class("NSArray"), {{"NS.objects", V::Refs({shared, shared})}});
    const quint64 when = a.Instance(a.Class("NSDate"), {{"NS.time", V::Of(BPlistBuilder::Real(3600))}});
    a.Top("root", V::Ref(a.Instance(thing, {{"name", V::Text("Alpha")},
                                            {"when", V::Ref(when)},
                                            {"items", V::Ref(items)},
                                            {"inner", V::Of(BPlistBuilder::Data(InnerKeyedArchive()))}})));
    return a.Build();
}

class ArchiveObjects : public EnglishTextsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = Write(QStringLiteral("thing.plist"), ThingArchive());
        Source.SetArchiveAsObjects(true);
        Source.SetPListFileName(Path);
        Tree.resize(700, 400);
        Tree.SetSource(&Source);
    }

    QString Write(const QString& AName, const QByteArray& ABytes)
    {
        const QString path = Dir.filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
        return path;
    }
    QString Row(int row) const
    {
        return Tree.GetCellText(row, 0) + QLatin1Char('|') + Tree.GetCellText(row, 1) + QLatin1Char('|')
            + Tree.GetCellText(row, 2);
    }

    QTemporaryDir Dir;
    QString Path;
    TPListSource Source;
    TPListTree Tree;
};

} // namespace

TEST_F(ArchiveObjects, RowsShowTheDecodedGraph)
{
    ASSERT_EQ(Tree.GetRowCount(), 11);
    const QStringList rows = {
        QStringLiteral("Dictionary||1 key"),
        QStringLiteral("Thing|root|4 keys"),
        QStringLiteral("AnsiString|name|Alpha"),
        QStringLiteral("NSDate|when|2001-01-01 01:00:00"),
        QStringLiteral("NSArray|items|2 items"),
        QStringLiteral("Node|[0]|1 key"),
        QStringLiteral("AnsiString|label|n"),
        QStringLiteral("Node|[1]|\u2192 first shown at \\Dictionary:\\Thing:root\\NSArray:items\\Node:[0]"),
        QStringLiteral("Data|inner|") + Tree.GetCellText(8, 2),
        // The embedded archive, decoded too.
        QStringLiteral("Dictionary||1 key"),
        QStringLiteral("AnsiString|root|Inner text"),
    };
    for (int row = 0; row < rows.size(); ++row)
        EXPECT_EQ(Row(row), rows[row]) << row;
    EXPECT_TRUE(Tree.GetCellText(8, 2).startsWith(QStringLiteral("62706C6973743030"))); // bplist00
    // Paths name the classes; the raw record stays known.
    const TwynPListObject* when = Tree.GetRowObject(3);
    EXPECT_EQ(when->GetPath(), Path + QStringLiteral("\\Dictionary:\\Thing:root\\NSDate:when"));
    ASSERT_TRUE(UnarchivedOriginOf(when));
    EXPECT_EQ(UnarchivedOriginOf(when)->Record->GetPath(), Path + QStringLiteral("\\Dictionary:\\Array:$objects\\Dictionary:"));

    // Off again: the raw rows.
    Source.SetArchiveAsObjects(false);
    EXPECT_EQ(Row(1), QStringLiteral("AnsiString|$archiver|NSKeyedArchiver"));
    EXPECT_FALSE(UnarchivedOriginOf(Tree.GetRowObject(1)));
}

TEST_F(ArchiveObjects, FindSearchesWhatIsShown)
{
    // The decoded texts and class names are found; the raw records' keys are not there.
    const auto matches = [this](const QString& text, bool paths) {
        TPListFindPattern pattern;
        EXPECT_TRUE(pattern.SetOptions({text, false, false, paths}));
        int count = 0;
        for (int row = 0; row < Tree.GetRowCount(); ++row)
            count += paths ? pattern.TestText(Tree.GetRowObject(row)->GetPath()) == TRegExpMatch::Match
                           : pattern.MatchesNode(Tree.GetRowObject(row));
        return count;
    };
    EXPECT_EQ(matches(QStringLiteral("first shown at"), false), 1);
    EXPECT_EQ(matches(QStringLiteral("Inner text"), false), 1);
    EXPECT_EQ(matches(QStringLiteral("NS.objects"), false), 0);
    EXPECT_EQ(matches(QStringLiteral("\\NSDate:"), true), 1);
}

TEST_F(ArchiveObjects, AReferenceGoesToItsFirstPlace)
{
    Tree.SetFocusedCell(7, 2);
    ASSERT_TRUE(Tree.CanGoToReference());
    Tree.GoToReference();
    EXPECT_EQ(Tree.GetFocusedRow(), 5);
    ASSERT_TRUE(Tree.CanGoBack());
    Tree.GoBack();
    EXPECT_EQ(Tree.GetFocusedRow(), 7);
    Tree.SetFocusedCell(6, 2);
    EXPECT_FALSE(Tree.CanGoToReference());
}

TEST_F(ArchiveObjects, TheHexPaneShowsTheBytesDecodedFrom)
{
    TPListHexViewer hex;
    hex.SetTree(&Tree);
    Tree.SetFocusedCell(3, 2); // the date: NS.time's real
    EXPECT_EQ(hex.GetStream().toByteArray(), BigEndianBytes(0x40AC200000000000, 8)); // 3600.0
    Tree.SetFocusedCell(2, 2);
    EXPECT_EQ(hex.GetStream().toByteArray(), QByteArray("Alpha"));
    Tree.SetFocusedCell(4, 2); // a collection: no bytes of its own
    EXPECT_FALSE(hex.HasStream());
}

TEST_F(ArchiveObjects, CopiesWriteTheGraph)
{
    const std::string expected = "[\n"
                                 "  {\n"
                                 "    \"$class\": \"Node\",\n"
                                 "    \"label\": \"n\"\n"
                                 "  },\n"
                                 "  {\"$ref\": \"/0\"}\n"
                                 "]\n";
    Tree.SetFocusedCell(4, 2);
    Tree.CopyValueAs(TPListFormat::Json);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    // The same on the worker that large values are written on.
    QGuiApplication::clipboard()->clear();
    const quint64 syncNodes = std::exchange(TPListWriteThread::SyncNodes, 1);
    Tree.CopyValueAs(TPListFormat::Json);
    TPListWriteThread::SyncNodes = syncNodes;
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
}

TEST_F(ArchiveObjects, AMalformedRecordSaysSo)
{
    // The Thing of KeyedArchive() refers to an object that does not exist: it stays a UID.
    Source.SetPListFileName(Write(QStringLiteral("malformed.plist"), KeyedArchive()));
    ASSERT_EQ(Tree.GetRowCount(), 7);
    EXPECT_EQ(Row(1), QStringLiteral("Thing|root|3 keys"));
    EXPECT_EQ(Tree.GetCellText(1, 3), QStringLiteral("Malformed record: shown as its keys"));
    EXPECT_EQ(Row(3), QStringLiteral("UID|missing|09"));
    EXPECT_EQ(Tree.GetCellText(2, 3), QString());
}

TEST_F(ArchiveObjects, OtherDocumentsStayAsTheyAre)
{
    Source.SetPListFileName(Write(QStringLiteral("plain.plist"), NameAlphaDocument()));
    EXPECT_EQ(Source.GetShownPList(), Source.GetPList());
    EXPECT_FALSE(UnarchivedOriginOf(Tree.GetRowObject(0)));
}
