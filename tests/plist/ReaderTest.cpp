#include "plist/wynPList.h"
#include "platform/Streams.h"
#include "support/BPlistBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

std::unique_ptr<TwynPList> Load(const QByteArray& bytes)
{
    auto doc = std::make_unique<TwynPList>();
    TMemoryStream stream(bytes);
    doc->LoadFromStream(stream);
    return doc;
}

// Loads the bytes and returns the failure's message ("" when it loads), checking its type.
template <class TExpected>
QString Failure(const QByteArray& bytes, TwynPList* doc = nullptr)
{
    TwynPList local;
    TMemoryStream stream(bytes);
    try {
        (doc ? *doc : local).LoadFromStream(stream);
    } catch (const TExpected& e) {
        return e.GetMessage();
    } catch (const Exception& e) {
        return QStringLiteral("wrong type: ") + e.GetMessage();
    }
    return QString();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(Reader, DictionaryEntriesCarryKeyAndValue)
{
    BPlistBuilder b;
    b.Add(b.Dict({1, 2}, {3, 4}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Utf16(QStringLiteral("Gr\u00F6\u00DFe")));
    b.Add(BPlistBuilder::Int(42));
    b.Add(BPlistBuilder::Ascii("Lodestar"));
    const auto doc = Load(b.Build());
    TwynPListRootObject* root = doc->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetType_(), QStringLiteral("Dictionary"));
    ASSERT_EQ(root->GetCount(), 2);
    TwynPListObject* first = root->GetItems(0);
    EXPECT_EQ(first->GetNameAsString(), QStringLiteral("Name"));
    EXPECT_EQ(first->GetType_(), QStringLiteral("Integer"));
    EXPECT_EQ(first->GetMarker(), 0x10);
    EXPECT_EQ(first->GetDataAsString(), QStringLiteral("42"));
    TwynPListObject* second = root->GetItems(1);
    EXPECT_EQ(second->GetNameAsString(), QStringLiteral("Gr\u00F6\u00DFe"));
    EXPECT_EQ(second->GetType_(), QStringLiteral("AnsiString"));
    EXPECT_EQ(second->GetDataAsString(), QStringLiteral("Lodestar"));
    EXPECT_EQ(second->GetPath(), QStringLiteral("\\Dictionary:\\AnsiString:Gr\u00F6\u00DFe"));
    EXPECT_EQ(doc->GetNumberOfObjects(), 5u);
    EXPECT_EQ(doc->GetIndexSize(), 1);
}

TEST(Reader, ValuesOfEveryKind)
{
    BPlistBuilder b(2);
    b.Add(b.Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}));
    b.Add(BPlistBuilder::Int(7));
    b.Add(BPlistBuilder::Real(2.5));
    b.Add(BPlistBuilder::Date(3600));
    b.Add(BPlistBuilder::Data("\x01\x02"));
    b.Add(BPlistBuilder::Uid("\x01\x02"));
    b.Add(BPlistBuilder::Bool(true));
    b.Add(BPlistBuilder::Bool(false));
    b.Add(QByteArray(1, '\0'));
    b.Add(QByteArray(1, '\x0F'));
    b.Add(BPlistBuilder::Ascii(QByteArray(20, 'x'))); // extended count: 5F 10 14
    b.Add(b.Dict({}, {}));
    const auto doc = Load(b.Build());
    const char* expected[][2] = {{"Integer", "7"}, {"Real", "2.5"}, {"Date", "2001-01-01 01:00:00"}, {"Data", "0102"},
                                 {"UID", "0201"}, {"Boolean", "True"}, {"Boolean", "False"}, {"Null", ""},
                                 {"Fill", ""}, {"AnsiString", "xxxxxxxxxxxxxxxxxxxx"}, {"Dictionary", ""},
                                 {"Integer", "7"}};
    ASSERT_EQ(doc->GetRoot()->GetCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(doc->GetRoot()->GetItems(i)->GetType_(), QString::fromLatin1(expected[i][0])) << i;
        EXPECT_EQ(doc->GetRoot()->GetItems(i)->GetDataAsString(), QString::fromLatin1(expected[i][1])) << i;
    }
    // A shared object gives separate nodes.
    EXPECT_NE(doc->GetRoot()->GetItems(0), doc->GetRoot()->GetItems(11));
    EXPECT_EQ(doc->GetRoot()->GetItems(9)->GetData()->GetStream().size(), 20);
}

TEST(Reader, FailuresAndTheirMessages)
{
    const auto file = [](std::function<void(BPlistBuilder&)> fill, quint64 top = 0) {
        BPlistBuilder b;
        fill(b);
        return b.Build(top);
    };
    const QByteArray good = file([](BPlistBuilder& b) { b.Add(BPlistBuilder::Int(1)); });

    EXPECT_EQ(Failure<EPListWrongSignatureException>("bplis"), QStringLiteral("Invalid signature"));
    EXPECT_EQ(Failure<EPListWrongSignatureException>(QByteArray(good).replace(7, 1, "1")), QStringLiteral("Invalid signature"));
    EXPECT_EQ(Failure<EReadError>(QByteArray("bplist00") + QByteArray(10, '\0')), QStringLiteral("Stream read error"));

    const struct {
        QByteArray bytes;
        const char* message;
    } plistFailures[] = {
        {file([](BPlistBuilder& b) { b.Add("\x5F\x20\x00"); }), "Additional temp marker 20 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add("\xC2\x00\x00"); }), "Marker C0 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add("\x75"); }), "Marker 70 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add(b.Array({0})); }), "Object 0 contains itself"},
        {file([](BPlistBuilder& b) {
             b.Add(b.Array({1}));
             b.Add(b.Dict({2}, {0}));
             b.Add(BPlistBuilder::Ascii("k"));
         }),
         "Object 0 contains itself"},
        {file([](BPlistBuilder& b) {
             b.Add(BPlistBuilder::Int(1));
             b.OffsetSizeOverride = 0;
         }),
         "Offset size 0 is not valid"},
        {file([](BPlistBuilder& b) {
             b.Add(BPlistBuilder::Int(1));
             b.OffsetSizeOverride = 9;
         }),
         "Offset size 9 is not valid"},
        {file([](BPlistBuilder& b) {
             b.Add(BPlistBuilder::Int(1));
             b.ObjectCountOverride = 0x100000000LL;
         }),
         "4294967296 objects cannot fit in 43 bytes"},
        {file([](BPlistBuilder& b) {
             b.Add(BPlistBuilder::Int(1));
             b.OffsetTableOffsetOverride = 1000;
         }),
         "The offset table lies beyond the end of the data"},
    };
    for (const auto& c : plistFailures)
        EXPECT_EQ(Failure<EPListException>(c.bytes), QString::fromLatin1(c.message)) << c.message;

    BPlistBuilder refSize0(0);
    refSize0.Add(BPlistBuilder::Int(1));
    EXPECT_EQ(Failure<EPListException>(refSize0.Build()), QStringLiteral("Object reference size 0 is not valid"));
    BPlistBuilder refSize9(9);
    refSize9.Add(BPlistBuilder::Int(1));
    EXPECT_EQ(Failure<EPListException>(refSize9.Build()), QStringLiteral("Object reference size 9 is not valid"));

    // An object offset past the end: the table entry points at the trailer's last byte + 1.
    QByteArray pastEnd = good;
    pastEnd[10] = char(pastEnd.size());
    EXPECT_EQ(Failure<EPListException>(pastEnd),
              QStringLiteral("Object 0 lies beyond the end of the data (offset %1)").arg(pastEnd.size()));

    EXPECT_EQ(Failure<EListError>(file([](BPlistBuilder& b) { b.Add(BPlistBuilder::Int(1)); }, 1)),
              QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(Failure<EListError>(file([](BPlistBuilder& b) { b.Add(b.Array({5})); })),
              QStringLiteral("List index out of bounds (5)"));
    // References are 32-bit signed numbers: FFFFFFFF is -1.
    BPlistBuilder wideRefs(4);
    wideRefs.Add(wideRefs.Array({-1}));
    EXPECT_EQ(Failure<EListError>(wideRefs.Build()), QStringLiteral("List index out of bounds (-1)"));

    // Payload, reference and count bytes running past the end.
    QByteArray truncated("bplist00\x5F\x10\xC8" "abc");
    truncated += QByteArray("\x08") + QByteArray(6, '\0') + "\x01\x01" + BigEndianBytes(1, 8) + BigEndianBytes(0, 8) +
                 BigEndianBytes(14, 8);
    EXPECT_EQ(Failure<EReadError>(truncated), QStringLiteral("Stream read error"));
}

TEST(Reader, WhatWasBuiltBeforeAFailureStays)
{
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 1}));
    b.Add(BPlistBuilder::Int(5));
    b.Add("\x75");
    TwynPList doc;
    EXPECT_EQ(Failure<EPListException>(b.Build(), &doc), QStringLiteral("Marker 70 not supported yet"));
    ASSERT_NE(doc.GetRoot(), nullptr);
    ASSERT_EQ(doc.GetRoot()->GetCount(), 2);
    EXPECT_EQ(doc.GetRoot()->GetItems(0)->GetDataAsString(), QStringLiteral("5"));
    EXPECT_EQ(doc.GetRoot()->GetItems(1)->GetMarker(), 0x75);
    EXPECT_EQ(doc.GetRoot()->GetItems(1)->GetType_(), QStringLiteral("Unknown"));
}

TEST(Reader, KeysOfOtherKindsAreReadAsValues)
{
    // A key that is an integer: its payload is the entry's data until the value replaces it.
    BPlistBuilder b;
    b.Add(b.Dict({1, 1}, {2, 3}));
    b.Add(BPlistBuilder::Int(9));
    b.Add(BPlistBuilder::Ascii("text"));
    b.Add(b.Array({}));
    const auto doc = Load(b.Build());
    EXPECT_EQ(doc->GetRoot()->GetItems(0)->GetDataAsString(), QStringLiteral("text"));
    EXPECT_EQ(doc->GetRoot()->GetItems(0)->GetName(), nullptr);
    EXPECT_EQ(doc->GetRoot()->GetItems(1)->GetType_(), QStringLiteral("Array"));
    EXPECT_EQ(doc->GetRoot()->GetItems(1)->GetDataAsString(), QStringLiteral("9"));
}

TEST(Reader, EmbeddedDocuments)
{
    BPlistBuilder inner;
    inner.Add(inner.Dict({1}, {2}));
    inner.Add(BPlistBuilder::Ascii("inside"));
    inner.Add(BPlistBuilder::Bool(true));
    const QByteArray embedded = inner.Build();

    BPlistBuilder outer;
    outer.Add(outer.Dict({1, 2, 3}, {4, 5, 6}));
    outer.Add(BPlistBuilder::Ascii("doc"));
    outer.Add(BPlistBuilder::Ascii("sig"));
    outer.Add(BPlistBuilder::Ascii("short"));
    outer.Add(BPlistBuilder::Data(embedded));
    outer.Add(BPlistBuilder::Data("bplist00"));
    outer.Add(BPlistBuilder::Data("bplist0"));
    const auto doc = Load(outer.Build());

    TwynPListObject* data = doc->GetRoot()->GetItems(0);
    EXPECT_EQ(data->GetType_(), QStringLiteral("Data"));
    EXPECT_EQ(data->GetData()->GetStream().toByteArray(), embedded);
    ASSERT_EQ(data->GetCount(), 1);
    TwynPListObject* entry = data->GetItems(0)->GetItems(0);
    EXPECT_EQ(entry->GetPath(), QStringLiteral("\\Dictionary:\\Data:doc\\Dictionary:\\Boolean:inside"));
    EXPECT_EQ(entry->GetDataAsString(), QStringLiteral("True"));
    EXPECT_EQ(doc->GetRoot()->GetItems(1)->GetCount(), 0); // exactly the signature: plain data
    EXPECT_EQ(doc->GetRoot()->GetItems(2)->GetCount(), 0);

    // A broken embedded document fails the whole load with its own error.
    BPlistBuilder broken;
    broken.Add(broken.Array({0}));
    broken.Add(BPlistBuilder::Data(QByteArray("bplist00") + "\x01\x02"));
    EXPECT_EQ(Failure<EReadError>(broken.Build(1)), QStringLiteral("Stream read error"));
    BPlistBuilder selfContaining;
    selfContaining.Add(selfContaining.Array({0}));
    BPlistBuilder cyclic;
    cyclic.Add(BPlistBuilder::Data(selfContaining.Build()));
    EXPECT_EQ(Failure<EPListException>(cyclic.Build()), QStringLiteral("Object 0 contains itself"));
}

TEST(Reader, DeepNestingLoadsAndTooDeepFails)
{
    const auto nested = [](int depth) {
        BPlistBuilder b(4);
        for (int i = 0; i < depth; ++i)
            b.Add(b.Array({i + 1}));
        b.Add(BPlistBuilder::Ascii("bottom"));
        return b.Build();
    };
    const auto doc = Load(nested(20000));
    TwynPListObject* node = doc->GetRoot();
    int depth = 0;
    while (node->GetCount()) {
        node = node->GetItems(0);
        ++depth;
    }
    EXPECT_EQ(depth, 20000);
    EXPECT_EQ(node->GetDataAsString(), QStringLiteral("bottom"));

    EXPECT_EQ(Failure<EPListException>(nested(TwynPList::kMaxDepth + 1)),
              QStringLiteral("Object %1 is nested deeper than %2 levels").arg(TwynPList::kMaxDepth).arg(TwynPList::kMaxDepth));
}

TEST(Reader, SharedReferencesThatWouldExplodeAreRefusedAtOnce)
{
    // Level k is [level k-1, level k-1]: 30 levels stand for 2^31 nodes in under 200 bytes.
    const auto dag = [](int levels) {
        BPlistBuilder b;
        for (int i = 0; i < levels; ++i)
            b.Add(b.Array({i + 1, i + 1}));
        b.Add(BPlistBuilder::Ascii("leaf"));
        return b.Build();
    };
    const QByteArray bomb = dag(30);
    EXPECT_LT(bomb.size(), 200);
    TwynPList doc;
    EXPECT_TRUE(Failure<EPListException>(bomb, &doc).startsWith(QStringLiteral("The document has too many nodes")));
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetCount(), 0);

    // Sharing within the limit loads in full.
    const auto small = Load(dag(16));
    int nodes = 0;
    ForEachNode(small->GetRoot(), [&](const TwynPListObject*, int) { ++nodes; });
    EXPECT_EQ(nodes, (1 << 17) - 1);
}

TEST(Reader, SharedEmbeddedDocumentsCountAgainstTheLoad)
{
    // 128 references to one embedded document of 100,000 objects: more work than any
    // load may take, however few nodes each copy builds.
    BPlistBuilder inner(4);
    inner.Add(BPlistBuilder::Int(1));
    for (int i = 1; i < 100000; ++i)
        inner.Add(QByteArray(1, '\0'));
    BPlistBuilder outer;
    for (int i = 0; i < 7; ++i)
        outer.Add(outer.Array({i + 1, i + 1}));
    outer.Add(BPlistBuilder::Data(inner.Build()));
    EXPECT_EQ(Failure<EPListException>(outer.Build()), QStringLiteral("The document has too many nodes"));
}

TEST(Reader, LoadFromFileNamesTheDocumentAndItsPaths)
{
    QTemporaryDir dir;
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("list"));
    b.Add(b.Array({3, 3}));
    b.Add(BPlistBuilder::Int(1));
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    WriteFile(path, b.Build());

    TwynPList doc;
    doc.LoadFromFile(path);
    EXPECT_EQ(doc.GetFileName(), path);
    EXPECT_EQ(doc.GetRoot()->GetFileName(), path);
    EXPECT_EQ(doc.GetRoot()->GetItems(0)->GetItems(1)->GetPath(), path + QStringLiteral("\\Dictionary:\\Array:list\\Integer:"));

    // Also from a file stream.
    TwynPList viaStream;
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    viaStream.LoadFromStream(stream);
    EXPECT_EQ(viaStream.GetRoot()->GetItems(0)->GetCount(), 2);
    EXPECT_TRUE(viaStream.GetFileName().isEmpty());

    // Not a property list: no root, but the name is set.
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    WriteFile(text, "hello");
    TwynPList wrong;
    EXPECT_THROW(wrong.LoadFromFile(text), EPListWrongSignatureException);
    EXPECT_EQ(wrong.GetRoot(), nullptr);
    EXPECT_EQ(wrong.GetFileName(), text);

    // A file that cannot be opened leaves the document as it was.
    const QString missing = dir.filePath(QStringLiteral("missing.plist"));
    TwynPList none;
    try {
        none.LoadFromFile(missing);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    }
    EXPECT_TRUE(none.GetFileName().isEmpty());
    EXPECT_THROW(none.LoadFromFile(dir.path()), EFOpenError);
}

TEST(Reader, BytesOfALargeFileSurviveTheFileShrinking)
{
    QTemporaryDir dir;
    BPlistBuilder b;
    b.Add(b.Array({1, 2}));
    b.Add(BPlistBuilder::Data(QByteArray(3 << 20, 'z')));
    b.Add(BPlistBuilder::Ascii(QByteArray(40, 'q')));
    const QString path = dir.filePath(QStringLiteral("big.plist"));
    WriteFile(path, b.Build());
    TwynPList doc;
    doc.LoadFromFile(path);
    TwynPListData* data = doc.GetRoot()->GetItems(0)->GetData();

    QFile::resize(path, 100);
    const QByteArrayView bytes = data->GetStream();
    ASSERT_EQ(bytes.size(), 3 << 20);
    EXPECT_EQ(bytes[(3 << 20) - 1], '\0'); // the vanished pages read as zeros
}

TEST(Reader, SubtreesMovedOutOfTheirDocumentKeepTheirBytes)
{
    BPlistBuilder b;
    b.Add(b.Array({1}));
    b.Add(b.Dict({2}, {3}));
    b.Add(BPlistBuilder::Ascii("a key longer than eight bytes"));
    b.Add(BPlistBuilder::Ascii("a value longer than eight bytes"));
    TwynPListObject* moved;
    {
        const auto doc = Load(b.Build());
        moved = doc->GetRoot()->GetItems(0);
        moved->SetOwner(nullptr);
    }
    std::unique_ptr<TwynPListObject> keep(moved);
    EXPECT_EQ(keep->GetItems(0)->GetNameAsString(), QStringLiteral("a key longer than eight bytes"));
    EXPECT_EQ(keep->GetItems(0)->GetDataAsString(), QStringLiteral("a value longer than eight bytes"));
}

TEST(Reader, CorpusFilesLoadOrFailCleanly)
{
    const QDir corpus(QStringLiteral(LODESTAR_CORPUS_DIR));
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus beside the repository";
    int loaded = 0, failed = 0;
    for (const QString& folder : {QStringLiteral("bplist"), QStringLiteral("bplist-malformed")}) {
        const QDir dir(corpus.filePath(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            TwynPList doc;
            try {
                doc.LoadFromFile(dir.filePath(name));
                ++loaded;
            } catch (const Exception&) {
                ++failed;
            }
            if (doc.GetRoot())
                ForEachNode(doc.GetRoot(), [](const TwynPListObject* node, int) {
                    node->GetType_();
                    node->GetNameAsString();
                    node->GetDataAsString();
                    node->GetPath();
                });
        }
    }
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 50);
}
