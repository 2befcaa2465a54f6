#include "platform/Streams.h"
#include "plist/PListMemory.h"
#include "plist/wynPList.h"
#include "support/AddressSpace.h"
#include "support/BPlistBuilder.h"
#include "support/HeldFifo.h"
#include "support/LoadDocument.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Loads the bytes and returns the failure's message ("" when it loads), checking its type.
template <class TExpected>
QString Failure(const QByteArray& bytes, TwynPList* doc = nullptr)
{
    // Used when the caller passes no document. A caller that passes its own can look afterwards at
    // what a failed load left in it.
    TwynPList local;
    TMemoryStream stream(bytes);
    try {
        (doc ? *doc : local).LoadFromStream(stream);
    } catch (const TExpected& e) {
        // The expected type is tried first. Another Exception comes back with a prefix, so
        // comparing with the bare message fails even when the two texts agree.
        return e.GetMessage();
    } catch (const Exception& e) {
        return QStringLiteral("wrong type: ") + e.GetMessage();
    }
    // Success gives an empty string, so a load that should have failed also shows up as a mismatch
    // with the expected message.
    return QString();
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
    const auto doc = LoadDocument(b.Build());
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
    const auto doc = LoadDocument(b.Build());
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
    // Builds a document from whatever the callback adds. The second parameter is the index of the
    // top object, which the trailer names.
    const auto file = [](std::function<void(BPlistBuilder&)> fill, quint64 top = 0) {
        BPlistBuilder b;
        fill(b);
        return b.Build(top);
    };
    // The layout matters below: 8 signature bytes, 2 for the integer, 1 offset and a 32-byte
    // trailer make 43 bytes.
    const QByteArray good = file([](BPlistBuilder& b) { b.Add(BPlistBuilder::Int(1)); });

    EXPECT_EQ(Failure<EPListWrongSignatureException>("bplis"), QStringLiteral("Invalid signature"));
    // Changes the last signature byte, giving bplist01: the version digits are compared too, not
    // just the word before them.
    EXPECT_EQ(Failure<EPListWrongSignatureException>(QByteArray(good).replace(7, 1, "1")), QStringLiteral("Invalid signature"));
    // The signature is right, but 18 bytes cannot hold the 32-byte trailer, so this is a read
    // error rather than a signature error.
    EXPECT_EQ(Failure<EReadError>(QByteArray("bplist00") + QByteArray(10, '\0')), QStringLiteral("Stream read error"));

    // In the count rows, the low half of the byte after the marker is a power of two: 14 announces
    // 2^4 = 16 count bytes and 17 announces 2^7 = 128. A count marker whose high half is not 1,
    // such as 20, is refused before its size matters.
    const struct {
        QByteArray bytes;
        const char* message;
    } plistFailures[] = {
        {file([](BPlistBuilder& b) { b.Add("\x5F\x20\x00"); }), "Additional temp marker 20 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add("\xC2\x00\x00"); }), "Marker C0 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add(QByteArray("\xAF\x14") + QByteArray(16, '\0')); }),
         "Count of 16 bytes not supported yet"},
        {file([](BPlistBuilder& b) { b.Add(QByteArray("\x4F\x17") + QByteArray(128, '\1')); }),
         "Count of 128 bytes not supported yet"},
        {file([](BPlistBuilder& b) { b.Add("\x75"); }), "Marker 70 not supported yet"},
        {file([](BPlistBuilder& b) { b.Add(b.Array({0})); }), "Object 0 contains itself"},
        {file([](BPlistBuilder& b) {
             // A cycle through two containers: array 0 holds dictionary 1, whose value is array 0
             // again. The message names the object that is met a second time.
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
             // The count is 2^32, one more than 32 bits can hold, so cutting it down to 32 bits
             // would give 0 and miss the error. The message shows the full number.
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

    // The only object is an integer and holds no references, yet the size is still refused, so the
    // check does not depend on a reference being read.
    BPlistBuilder refSize0(0);
    refSize0.Add(BPlistBuilder::Int(1));
    EXPECT_EQ(Failure<EPListException>(refSize0.Build()), QStringLiteral("Object reference size 0 is not valid"));
    BPlistBuilder refSize9(9);
    refSize9.Add(BPlistBuilder::Int(1));
    EXPECT_EQ(Failure<EPListException>(refSize9.Build()), QStringLiteral("Object reference size 9 is not valid"));

    // An object offset past the end: the table entry points at the trailer's last byte + 1.
    QByteArray pastEnd = good;
    // Byte 10 is the single entry of the offset table, after 8 signature bytes and the 2-byte
    // integer. It becomes 43, the first position outside the file.
    pastEnd[10] = char(pastEnd.size());
    EXPECT_EQ(Failure<EPListException>(pastEnd),
              QStringLiteral("Object 0 lies beyond the end of the data (offset %1)").arg(pastEnd.size()));

    // The top object is 1, but a document with one object has only index 0.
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
    // A hand-made offset table and trailer: the string starts at 8, offsets and references take
    // one byte, there is one object, object 0 is on top, and the table starts at 14 (8 + 3 + 3).
    truncated += QByteArray("\x08") + QByteArray(6, '\0') + "\x01\x01" + BigEndianBytes(1, 8) + BigEndianBytes(0, 8) +
                 BigEndianBytes(14, 8);
    EXPECT_EQ(Failure<EReadError>(truncated), QStringLiteral("Stream read error"));
}

TEST(Reader, WhatWasBuiltBeforeAFailureStays)
{
    BPlistBuilder b;
    // The third reference would load without trouble, but it comes after the bad object and is
    // never reached, so the root ends with two children rather than three.
    b.Add(b.Array({1, 2, 1}));
    b.Add(BPlistBuilder::Int(5));
    b.Add("\x75");
    TwynPList doc;
    EXPECT_EQ(Failure<EPListException>(b.Build(), &doc), QStringLiteral("Marker 70 not supported yet"));
    ASSERT_NE(doc.GetRoot(), nullptr);
    ASSERT_EQ(doc.GetRoot()->GetCount(), 2);
    EXPECT_EQ(doc.GetRoot()->GetItems(0)->GetDataAsString(), QStringLiteral("5"));
    // The failing node is already attached to its parent with its marker set when the error is
    // thrown.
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
    const auto doc = LoadDocument(b.Build());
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
    const auto doc = LoadDocument(outer.Build());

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
    const auto doc = LoadDocument(nested(20000));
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

// Level k is [level k-1, level k-1]: n levels stand for 2^(n+1)-1 nodes in a few bytes.
BPlistBuilder SharedChain(int levels)
{
    // With two levels, object 0 is [1, 1], object 1 is [2, 2] and object 2 is the leaf: 1 + 2 + 4
    // = 7 nodes, which is 2^3 - 1.
    BPlistBuilder b;
    for (int i = 0; i < levels; ++i)
        b.Add(b.Array({i + 1, i + 1}));
    b.Add(BPlistBuilder::Ascii("leaf"));
    return b;
}

TEST(Reader, SharedReferencesThatWouldExplodeAreRefusedAtOnce)
{
    const QByteArray bomb = SharedChain(30).Build();
    EXPECT_LT(bomb.size(), 200);
    TwynPList doc;
    EXPECT_EQ(Failure<EPListException>(bomb, &doc),
              QStringLiteral("The document has too many nodes: its shared references expand to more than 10000000"));
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetCount(), 0);

    // Sharing within the limit loads in full.
    const auto small = LoadDocument(SharedChain(16).Build());
    int nodes = 0;
    ForEachNode(small->GetRoot(), [&](const TwynPListObject*, int) { ++nodes; });
    EXPECT_EQ(nodes, (1 << 17) - 1);
}

// The limit is the larger of the minimum and what the document would build were nothing
// shared (here a minimum of 1000 keeps the documents small).
TEST(Reader, NodeLimitFollowsWhatTheContainersHold)
{
    const auto outcome = [](const QByteArray& bytes) {
        TwynPList doc;
        doc.SetMinNodeLimit(1000);
        return Failure<EPListException>(bytes, &doc);
    };
    // Object 0 refers to object 1 as often as copies says, and object 1 holds the given number of
    // references, which run in turn over 300 integers. The tree has 1 + copies * (1 + entries)
    // nodes. Two-byte references are needed for 302 objects.
    const auto wide = [](int entries, int copies) {
        BPlistBuilder b(2);
        QByteArray top = BPlistBuilder::Marker(0xA, quint64(copies));
        for (int i = 0; i < copies; ++i)
            top += b.Ref(1);
        b.Add(top);
        QByteArray array = BPlistBuilder::Marker(0xA, quint64(entries));
        for (int i = 0; i < entries; ++i)
            array += b.Ref(quint64(2 + i % 300));
        b.Add(array);
        for (int i = 0; i < 300; ++i)
            b.Add(BPlistBuilder::Int(i));
        return b;
    };
    const QString tooMany = QStringLiteral("The document has too many nodes: its shared references expand to more than %1");

    // 5002 nodes against a limit of 5002: one for the root, one for its reference and 5000 for
    // those in the array. Repeating the 300 integers does not count as sharing, because the limit
    // counts references and not distinct objects.
    EXPECT_EQ(outcome(wide(5000, 1).Build()), QString()) << "nothing shared: never refused";
    EXPECT_EQ(outcome(wide(400, 2).Build()), QString()) << "shared within the minimum";
    // The array's 5000 references are counted once and the root's two are added, giving 1 + 2 +
    // 5000 = 5003, while the tree would need 10,003 nodes.
    EXPECT_EQ(outcome(wide(5000, 2).Build()), tooMany.arg(5003)) << "names the limit itself";
    // The tree has 2^11 - 1 = 2047 nodes. Counted without sharing, the chain comes to 21, so the
    // minimum of 1000 is the limit that applies.
    EXPECT_EQ(outcome(SharedChain(10).Build()), tooMany.arg(1000));

    // An embedded document adds what it holds to the limit once, however often shared.
    BPlistBuilder once;
    once.Add(once.Array({1}));
    once.Add(BPlistBuilder::Data(wide(5000, 1).Build()));
    EXPECT_EQ(outcome(once.Build()), QString());
    BPlistBuilder twice;
    twice.Add(twice.Array({1, 1}));
    twice.Add(BPlistBuilder::Data(wide(5000, 1).Build()));
    // Filling in an empty string leaves just the words before the number, so the test does not
    // depend on the exact limit.
    EXPECT_TRUE(outcome(twice.Build()).startsWith(tooMany.arg(QString())));

    // A count beyond the end of the data is charged only the references that fit: the
    // walk reports the damage, not the limit.
    BPlistBuilder truncated;
    // 12 announces a 4-byte count, here 2,147,483,647, with two references behind it. Were the
    // claimed count added to the limit or the tree size, the result would say nothing about the
    // real damage.
    truncated.Add(QByteArray("\xAF\x12\x7F\xFF\xFF\xFF") + truncated.Ref(1) + truncated.Ref(1));
    truncated.Add(BPlistBuilder::Int(1));
    EXPECT_FALSE(outcome(truncated.Build()).startsWith(tooMany.arg(QString())));
}

// A file can claim far more than it holds: a hole in it reads as zeros and costs no disk.
// The claim buys nothing: a shared chain of 16.7 million nodes in 150 real bytes is
// refused at once, however large the file looks.
TEST(Reader, AHoleInTheFileRaisesNoLimit)
{
    QTemporaryDir dir;
    const BPlistBuilder chain = SharedChain(23);
    const quint64 tableOffset = 300'000'000;
    const QString path = dir.filePath(QStringLiteral("sparse.plist"));
    {
        // The block's end closes the file, so the buffered bytes are written before the load opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chain.Objects());
        // Seeking past the end and then writing leaves the hole between the last object and the
        // offset table.
        ASSERT_TRUE(file.seek(qint64(tableOffset)));
        file.write(chain.OffsetTableAndTrailer(tableOffset));
    }
    TwynPList doc;
    try {
        doc.LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const EPListException& e) {
        EXPECT_EQ(e.GetMessage(),
                  QStringLiteral("The document has too many nodes: its shared references expand to more than 10000000"));
    }
}

// A tree within the node limit that the memory left could not hold is refused before
// anything is built, with what it needs. The memory is limited in a child process.
TEST(ReaderDeathTest, ATreeBeyondTheMemoryLeftIsRefused)
{
    // Two million nodes are well within the default limit of 10,000,000, so the memory check is
    // what has to stop this load. The 48 MiB allowed are far below the 151 MB needed; the amount
    // available varies, so the pattern leaves it open.
    const QByteArray bytes = SharedChain(20).Build(); // 2^21 - 1 nodes, 151 MB
    EXPECT_EXIT(
        LoadUnderMemoryLimit(bytes, quint64(48) << 20),
        ::testing::ExitedWithCode(3), "The document needs 151\\.0 MB of memory; [0-9.]+ MB are available");
}

// A trailer may claim 300 million objects of which the file holds one string, the rest of
// its offset table being a hole. The claim costs next to nothing: the file loads within
// the address space of its own mapping and 300 MB more.
TEST(ReaderDeathTest, ObjectsClaimedButNotThereCostNoMemory)
{
    QTemporaryDir dir;
    const quint64 objects = 300'000'000;
    const QString path = dir.filePath(QStringLiteral("claims.plist"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 51 marks a string of one character. The string fills bytes 8 and 9, so the offset table
        // starts at 10 and its first entry is 08. The literal is split because A is a hex digit.
        file.write(QByteArray("bplist00\x51" "A\x08", 11)); // the string, then its offset
        // One-byte offsets for 300 million objects run from byte 10 to here, where the trailer
        // begins. Those in the hole read as 0.
        ASSERT_TRUE(file.seek(qint64(10 + objects)));
        file.write(QByteArray(6, '\0') + "\x01\x01" + BigEndianBytes(objects, 8) + BigEndianBytes(0, 8) +
                   BigEndianBytes(10, 8));
    }
    // The exit code tells the outcomes apart: 0 for the right string, 1 for an exception, whose
    // text goes to stderr, and 2 for a load with the wrong content.
    EXPECT_EXIT(
        {
            LimitAddressSpace((quint64(300) << 20) + objects);
            TwynPList doc;
            try {
                doc.LoadFromFile(path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::_Exit(1);
            }
            std::_Exit(doc.GetRoot()->GetDataAsString() == QStringLiteral("A") ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Reader, SharedEmbeddedDocumentsCountAgainstTheLoad)
{
    // 128 references to one embedded document of 100,000 objects: more work than any
    // load may take, however few nodes each copy builds.
    BPlistBuilder inner(4);
    // The top object is this integer, and nothing refers to the 99,999 null objects after it, so a
    // copy builds a single node below its data node.
    inner.Add(BPlistBuilder::Int(1));
    for (int i = 1; i < 100000; ++i)
        inner.Add(QByteArray(1, '\0'));
    BPlistBuilder outer;
    // Seven doubling levels give 2^7 = 128 references to the data. The finished tree would have
    // just 383 nodes, but reading the inner document that often means 12.8 million objects.
    for (int i = 0; i < 7; ++i)
        outer.Add(outer.Array({i + 1, i + 1}));
    outer.Add(BPlistBuilder::Data(inner.Build()));
    EXPECT_TRUE(Failure<EPListException>(outer.Build())
                    .startsWith(QStringLiteral("The document has too many nodes: its shared references expand to more than ")));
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
    WriteFile(text, "some notes");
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

// A pipe is read to its end, however late its writer starts; a device is read no further
// than its first bytes when they are no signature; and no pipe or device beyond a maximum.
TEST(Reader, PipesAndDevices)
{
    BPlistBuilder b;
    b.Add(b.Array({1, 1}));
    b.Add(BPlistBuilder::Int(7));
    const QByteArray bytes = b.Build();
    int late[2];
    ASSERT_EQ(pipe(late), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The reader sees the end of the pipe once this write end is closed; without the close,
        // the load would wait for more.
        EXPECT_EQ(write(late[1], bytes.constData(), size_t(bytes.size())), bytes.size());
        close(late[1]);
    });
    TwynPList doc;
    const QString latePath = QStringLiteral("/dev/fd/%1").arg(late[0]);
    // An exception must not leave the test while the writer is still joinable, as destroying such
    // a thread ends the program. The ASSERT on the root waits until after the join for the same
    // reason.
    try {
        doc.LoadFromFile(latePath);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.what();
    }
    writer.join();
    close(late[0]);
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetCount(), 2);
    EXPECT_EQ(doc.GetFileName(), latePath);

    TwynPList zeros;
    EXPECT_THROW(zeros.LoadFromFile(QStringLiteral("/dev/zero")), EPListWrongSignatureException);

    // A stream that goes on beyond the maximum (1 MiB here) fails and names it.
    int endless[2];
    ASSERT_EQ(pipe(endless), 0);
    // When the read end closes, the next write raises SIGPIPE, which by default kills the whole
    // test process. Ignored, it makes write return -1 instead, and that ends the loop below.
    const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
    std::thread flood([&] {
        // The first chunk starts with the signature, so reading goes on past the first bytes and
        // reaches the maximum. Later chunks are zeros.
        QByteArray chunk(64 * 1024, '\0');
        chunk.replace(0, 8, "bplist00");
        while (write(endless[1], chunk.constData(), size_t(chunk.size())) > 0)
            chunk.fill('\0');
        close(endless[1]);
    });
    const QString endlessPath = QStringLiteral("/dev/fd/%1").arg(endless[0]);
    try {
        TPListBuffer::FromFile(endlessPath, TPListBuffer::TOtherFiles::Read, 1 << 20);
        ADD_FAILURE() << "read to its end";
    } catch (const EFileStreamError& e) {
        EXPECT_EQ(e.GetMessage(),
                  QStringLiteral("\"%1\" holds more than 1 MiB, the most that is read from a pipe or device").arg(endlessPath));
    }
    // Closing the read end is what stops the flood, so it has to come before the join, which would
    // otherwise wait forever. The old handler returns after the join, when no write can raise the
    // signal any more.
    close(endless[0]);
    flood.join();
    std::signal(SIGPIPE, previousHandler);
}

// Loading a stored file never waits: a FIFO that a writer holds open, or a link to one,
// or a device, is not read; the document is named and has no root.
TEST(Reader, StoredFilesAreReadWithoutWaitingForAPipe)
{
    QTemporaryDir dir;
    const QString fifoPath = dir.filePath(QStringLiteral("pipe"));
    THeldFifo fifo(fifoPath);
    const QString link = dir.filePath(QStringLiteral("link.plist"));
    // The link shows that what counts is the kind of file it leads to, not the link itself.
    ASSERT_EQ(::symlink(QFile::encodeName(fifoPath).constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& path : {fifoPath, link, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        TwynPList doc;
        EXPECT_TRUE(fifo.Within(std::chrono::seconds(5), [&] { doc.LoadFromStoredFile(path); }));
        EXPECT_EQ(doc.GetRoot(), nullptr);
        EXPECT_EQ(doc.GetFileName(), path);
    }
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

    // Cuts the file to 100 bytes while the document is still in use. Touching a mapped page wholly
    // beyond a file's end normally raises SIGBUS, so reaching the checks below is part of what is
    // tested.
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
        const auto doc = LoadDocument(b.Build());
        moved = doc->GetRoot()->GetItems(0);
        moved->SetOwner(nullptr);
    }
    std::unique_ptr<TwynPListObject> keep(moved);
    EXPECT_EQ(keep->GetItems(0)->GetNameAsString(), QStringLiteral("a key longer than eight bytes"));
    EXPECT_EQ(keep->GetItems(0)->GetDataAsString(), QStringLiteral("a value longer than eight bytes"));
}

// Loads a file and renders every node; "" when it loads, else the failure's message.
QString LoadAndRender(const QString& path)
{
    TwynPList doc;
    QString failure;
    try {
        doc.LoadFromFile(path);
    } catch (const EPListWrongSignatureException& e) {
        failure = QStringLiteral("signature: ") + e.GetMessage();
    } catch (const Exception& e) {
        failure = e.GetMessage();
    }
    // A failed load can leave part of a tree, and that part is rendered too. The results are
    // dropped: what matters is that the calls return for damaged nodes as well.
    if (doc.GetRoot())
        ForEachNode(doc.GetRoot(), [](const TwynPListObject* node, int) {
            node->GetType_();
            node->GetNameAsString();
            node->GetDataAsString();
            node->GetPath();
        });
    return failure;
}

TEST(Reader, CorpusFiles)
{
    const QDir corpus(QStringLiteral(LODESTAR_CORPUS_DIR));
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus beside the repository";

    // Every well-formed file loads, except the two that hold sets.
    const QDir good(corpus.filePath(QStringLiteral("bplist")));
    const QStringList goodFiles = good.entryList(QDir::Files);
    // An empty folder would let the loop below pass without checking anything.
    EXPECT_GT(goodFiles.size(), 100);
    for (const QString& name : goodFiles) {
        const bool holdsSets = name == QStringLiteral("biplist__sorted.plist") ||
                               name == QStringLiteral("ddplist__out-testSet.plist");
        EXPECT_EQ(LoadAndRender(good.filePath(name)),
                  holdsSets ? QStringLiteral("Marker C0 not supported yet") : QString())
            << name.toStdString();
    }

    // Damaged files load or fail with a message (LoadAndRender lets nothing else through);
    // a few with their exact outcome.
    const QDir bad(corpus.filePath(QStringLiteral("bplist-malformed")));
    // The result is ignored, since either outcome is fine. A crash or an exception of another kind
    // would still fail the test.
    for (const QString& name : bad.entryList(QDir::Files))
        LoadAndRender(bad.filePath(name));
    // The overflow rows show how numbers are read: the top object's index is signed and appears as
    // -1, while the object count and the offsets are unsigned and appear as 2^64 - 1.
    const struct {
        const char* name;
        const char* outcome;
    } cases[] = {
        {"ddplist__github-issue74-crash-285445a0.bplist01", "signature: Invalid signature"},
        {"cpython__invalid_00_too_short_data.bplist", "Stream read error"},
        {"cpython__invalid_05_integer_overflow_in_top_object.bplist", "List index out of bounds (-1)"},
        {"cpython__invalid_10_integer_overflow_in_num_objects.bplist",
         "18446744073709551615 objects cannot fit in 42 bytes"},
        {"cpython__invalid_14_integer_overflow_in_offset.bplist",
         "Object 0 lies beyond the end of the data (offset 18446744073709551615)"},
        {"cpython__invalid_17_extremally_large_array_size_64_bit.bplist", "Additional temp marker 03 not supported yet"},
        {"biplist__integer_zero_byte_length.plist", "List index out of bounds (101)"}, // a count far beyond the end
        {"rustplist__binary_circular_array.plist", "Object 8 contains itself"},
        {"ddplist__github-issue42.plist", "Offset size 118 is not valid"},
        {"cpython__invalid_38_invalid_datetime_infinity.bplist", ""},
        {"libplist__crash-39f1347115f8fe9ac25cdc9332e3fc5cd32c7f7b.bplist", ""}, // an integer key
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadAndRender(bad.filePath(QString::fromLatin1(c.name))), QString::fromLatin1(c.outcome)) << c.name;
}
