// Decoding keyed archives into their object graph, and the graph written as JSON and XML.

#include "plist/PListUnarchive.h"
#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"
#include "support/ArchiveBuilder.h"
#include "support/LoadDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using B = BPlistBuilder;
using V = ArchiveValue;

// Writes an already decoded graph to a string. The XML test passes its format here, and the other
// callers rely on the JSON default.
std::string Json(const TUnarchivedGraph& graph, TPListFormat format = TPListFormat::Json)
{
    std::string out;
    WriteUnarchived(graph, format, out);
    return out;
}

// Takes an archive through the whole path: build the bytes, load them as a document, decode from
// its root, write JSON. The document is kept in a named local so that it outlives the temporary
// graph decoded from its nodes.
std::string Json(const ArchiveBuilder& archive)
{
    const auto doc = LoadDocument(archive.Build());
    return Json(TUnarchivedGraph(*doc->GetRoot()));
}

// Sixteen bytes, the length a UUID record has to hold. They count up in hex, so a swapped byte
// would show in the expected text 00112233-4455-6677-8899-AABBCCDDEEFF.
QByteArray Uuid()
{
    return QByteArray::fromHex("00112233445566778899aabbccddeeff");
}

} // namespace

// One archive holds an instance of each class, so a single comparison checks both the decoding and
// the order of the members, which follows the order of the Top calls below. The mutable classes
// pass their chain of superclasses, since a class record lists its ancestors too.
TEST(Unarchive, EveryClassDecodesToItsValue)
{
    ArchiveBuilder a;
    const quint64 array = a.Class("NSMutableArray", {"NSArray", "NSObject"});
    const quint64 set = a.Class("NSSet");
    const quint64 ordered = a.Class("NSMutableOrderedSet", {"NSOrderedSet", "NSObject"});
    const quint64 dictionary = a.Class("NSDictionary");
    const quint64 string = a.Class("NSString");
    const quint64 mutableString = a.Class("NSMutableString", {"NSString", "NSObject"});
    const quint64 data = a.Class("NSMutableData", {"NSData", "NSObject"});
    const quint64 date = a.Class("NSDate");
    const quint64 uuid = a.Class("NSUUID");
    const quint64 url = a.Class("NSURL");
    const quint64 null = a.Class("NSNull");
    const quint64 thing = a.Class("Thing");
    const quint64 one = a.String("one");
    const quint64 two = a.Add(V::Of(B::Int(2)));
    // A UID of 0 names the archive's null object, so this URL has no base and its relative text is
    // the whole address. It becomes the base of the "url" entry further down.
    const quint64 base = a.Instance(url, {{"NS.base", V::Ref(0)}, {"NS.relative", V::Text("http://a/b/c/d;p?q")}});
    // The UID 0 at the end of the list is an element of its own: it has to come out as null and
    // must not shorten the array.
    a.Top("array", V::Ref(a.Instance(array, {{"NS.objects", V::Refs({one, two, 0})}})));
    a.Top("set", V::Ref(a.Instance(set, {{"NS.objects", V::Refs({two})}})));
    // Foundation's ordered sets: NS.object.N in index order, whatever the key order.
    a.Top("ordered", V::Ref(a.Instance(ordered, {{"NS.object.1", V::Ref(two)}, {"NS.object.0", V::Ref(one)}})));
    // The second key is the integer 2. JSON member names are text, so it is written as "2", while
    // the same object used as a value stays the number 2.
    a.Top("dictionary", V::Ref(a.Instance(dictionary, {{"NS.keys", V::Refs({one, two})},
                                                       {"NS.objects", V::Refs({two, one})}})));
    a.Top("string", V::Ref(a.Instance(string, {{"NS.string", V::Text("a \"quoted\" text")}})));
    // This string is held as UTF-8 bytes under NS.bytes and not as text under NS.string. Both
    // forms have to come out as a plain JSON string.
    a.Top("bytes", V::Ref(a.Instance(mutableString, {{"NS.bytes", V::Of(B::Data("gr\xC3\xBC\xC3\x9F"))}})));
    a.Top("data", V::Ref(a.Instance(data, {{"NS.data", V::Of(B::Data("\x01\x02\x03"))}})));
    // NS.time counts seconds from 2001-01-01 00:00:00 UTC. 700000000.5 seconds after that is
    // 2023-03-08 20:26:40 and a half, and the expected text carries no fraction.
    a.Top("date", V::Ref(a.Instance(date, {{"NS.time", V::Of(B::Real(700000000.5))}})));
    a.Top("uuid", V::Ref(a.Instance(uuid, {{"NS.uuidbytes", V::Of(B::Data(Uuid()))}})));
    a.Top("url", V::Ref(a.Instance(url, {{"NS.base", V::Ref(base)}, {"NS.relative", V::Text("../g?y#s")}})));
    a.Top("null", V::Ref(a.Instance(null, {})));
    // A class with no value form of its own is written as a dictionary of its keys, with "$class"
    // in front. JSON has no number for infinity, so that value becomes the string "Infinity". The
    // inline array shows that a UID and a plain value may stand side by side outside $objects.
    a.Top("thing", V::Ref(a.Instance(thing, {{"count", V::Of(B::Int(-7))},
                                              {"ratio", V::Of(B::Real(std::numeric_limits<double>::infinity()))},
                                              {"on", V::Of(B::Bool(true))},
                                              {"inline", V::Array({V::Ref(one), V::Of(B::Real(0.5))})},
                                              {"none", V::Ref(0)}})));
    EXPECT_EQ(Json(a),
              "{\n"
              "  \"array\": [\n"
              "    \"one\",\n"
              "    2,\n"
              "    null\n"
              "  ],\n"
              "  \"set\": [\n"
              "    2\n"
              "  ],\n"
              "  \"ordered\": [\n"
              "    \"one\",\n"
              "    2\n"
              "  ],\n"
              "  \"dictionary\": {\n"
              "    \"one\": 2,\n"
              "    \"2\": \"one\"\n"
              "  },\n"
              "  \"string\": \"a \\\"quoted\\\" text\",\n"
              "  \"bytes\": \"gr\xC3\xBC\xC3\x9F\",\n"
              "  \"data\": \"AQID\",\n"
              "  \"date\": \"2023-03-08T20:26:40Z\",\n"
              "  \"uuid\": \"00112233-4455-6677-8899-AABBCCDDEEFF\",\n"
              "  \"url\": \"http://a/b/g?y#s\",\n"
              "  \"null\": null,\n"
              "  \"thing\": {\n"
              "    \"$class\": \"Thing\",\n"
              "    \"count\": -7,\n"
              "    \"ratio\": \"Infinity\",\n"
              "    \"on\": true,\n"
              "    \"inline\": [\n"
              "      \"one\",\n"
              "      0.5\n"
              "    ],\n"
              "    \"none\": null\n"
              "  }\n"
              "}\n");
}

// Checks the queries on single nodes without writing the graph. Nodes are numbered parent first: 0
// is the dictionary of top entries, 1 the array under "list" and 2 the date inside it.
TEST(Unarchive, NodesKnowTheirClassSourceAndPlace)
{
    ArchiveBuilder a;
    const quint64 array = a.Class("NSMutableArray", {"NSArray", "NSObject"});
    const quint64 date = a.Class("NSDate");
    const quint64 when = a.Instance(date, {{"NS.time", V::Of(B::Real(0))}});
    a.Top("list", V::Ref(a.Instance(array, {{"NS.objects", V::Refs({when})}})));
    const auto doc = LoadDocument(a.Build());
    const TUnarchivedGraph graph(*doc->GetRoot());
    // The checks below use fixed node numbers, so a different count ends the test here before they
    // are reached.
    ASSERT_EQ(graph.GetCount(), 3u);
    EXPECT_EQ(graph.GetKind(0), TUnarchivedKind::Dictionary);
    EXPECT_EQ(graph.GetKind(1), TUnarchivedKind::Array);
    // The name is the object's own class, while the chain starts with that class and runs up to
    // NSObject. The kind is Array although the class is NSMutableArray.
    EXPECT_EQ(graph.GetClass(1)->Name, QStringLiteral("NSMutableArray"));
    EXPECT_EQ(graph.GetClass(1)->Chain, QStringList({"NSMutableArray", "NSArray", "NSObject"}));
    EXPECT_EQ(graph.GetKeyText(1), QStringLiteral("list"));
    EXPECT_EQ(graph.GetKind(2), TUnarchivedKind::Date);
    EXPECT_EQ(graph.GetParent(2), 1u);
    EXPECT_EQ(graph.GetIndex(2), 0);
    // The pointer is made of the steps from the root: the key "list", then the index 0.
    EXPECT_EQ(graph.GetPointer(2), QStringLiteral("/list/0"));
    // The date's record in $objects, and NS.time's real for its bytes.
    EXPECT_EQ(graph.GetSource(2)->GetPath(), QStringLiteral("\\Dictionary:\\Array:$objects\\Dictionary:"));
    EXPECT_EQ(graph.GetValueNode(2)->GetPath(), QStringLiteral("\\Dictionary:\\Array:$objects\\Dictionary:\\Real:NS.time"));
}

TEST(Unarchive, SharedObjectsAndCyclesReferToTheirFirstPlace)
{
    ArchiveBuilder a;
    const quint64 node = a.Class("Node");
    const quint64 string = a.Class("NSString");
    const quint64 text = a.Instance(string, {{"NS.string", V::Text("shared text")}});
    const quint64 shared = a.Instance(node, {{"text", V::Ref(text)}});
    // The record is added empty first because its own UID has to be known before it can refer to
    // itself. The Set call then fills it in.
    const quint64 loop = a.Add(V());
    a.Set(loop, V::Dict({{"$class", V::Ref(node)}, {"self", V::Ref(loop)}, {"other", V::Ref(shared)}}));
    // The key holds both characters that a JSON pointer has to escape: "/" becomes "~1" and "~"
    // becomes "~0", so references to this place read "/a~1b~0c".
    a.Top("a/b~c", V::Ref(shared));
    a.Top("again", V::Ref(shared));
    a.Top("loop", V::Ref(loop));
    // A value (here an NSString) is written in full wherever it is met.
    a.Top("text", V::Ref(text));
    // The order of the top entries decides which place is the first. "shared" is written in full
    // under "a/b~c", and both "again" and the loop's "other" point back there. "self" points to
    // "/loop", which is still being written at that moment, so the cycle ends.
    EXPECT_EQ(Json(a),
              "{\n"
              "  \"a/b~c\": {\n"
              "    \"$class\": \"Node\",\n"
              "    \"text\": \"shared text\"\n"
              "  },\n"
              "  \"again\": {\"$ref\": \"/a~1b~0c\"},\n"
              "  \"loop\": {\n"
              "    \"$class\": \"Node\",\n"
              "    \"self\": {\"$ref\": \"/loop\"},\n"
              "    \"other\": {\"$ref\": \"/a~1b~0c\"}\n"
              "  },\n"
              "  \"text\": \"shared text\"\n"
              "}\n");
}

TEST(Unarchive, ExpansionStaysLinear)
{
    // The doubling archive: every object refers twice to the next, so written out in full
    // it would hold 2^depth objects; and a chain far deeper than the call stack allows.
    for (const auto& [depth, twice] : {std::pair{60, true}, std::pair{100'000, false}}) {
        ArchiveBuilder a;
        const quint64 link = a.Class("Link");
        // An empty record for the first link. Each round of the loop fills the record made before
        // it and adds an empty one for the next, so link i has UID first + i and can name its
        // successor, first + i + 1, before that one is filled. This needs Add to hand out
        // consecutive UIDs, so nothing else may be added in between.
        const quint64 first = a.Add(V());
        for (int i = 0; i < depth; ++i) {
            ArchiveBuilder::Entries entries{{"$class", V::Ref(link)}, {"left", V::Ref(first + quint64(i) + 1)}};
            if (twice)
                entries.emplace_back("right", V::Ref(first + quint64(i) + 1));
            a.Set(first + quint64(i), V::Dict(entries));
            a.Add(V());
        }
        // The loop leaves one empty record at first + depth, and it becomes the text that ends the
        // chain.
        a.Set(first + quint64(depth), V::Text("end"));
        a.Top("root", V::Ref(first));
        const auto doc = LoadDocument(a.Build());
        const TUnarchivedGraph graph(*doc->GetRoot());
        // One node for the top dictionary, one per entry of each link, and one more. For depth 60
        // with two entries: the top, 60 links, 59 references from "right", and the final text
        // twice, since a value is repeated in full, make 122. For the single chain it is the top,
        // 100000 links and one text, 100002.
        EXPECT_EQ(graph.GetCount(), quint32(1 + depth * (twice ? 2 : 1) + 1)) << depth;
        const std::string json = Json(graph);
        EXPECT_NE(json.find("\"end\""), std::string::npos);
        if (twice) {
            // The first link stands at /root and the second at /root/left. The second link's
            // "right" names the third link, already written at /root/left/left, so it comes out as
            // a reference to that place.
            EXPECT_NE(json.find("\"right\": {\"$ref\": \"/root/left/left\"}"), std::string::npos);
        }
    }
}

// A record that cannot be decoded as its class does not stop the decoding. It is written with its
// "$class", a "$malformed" mark and its raw keys, so the reader still sees what the archive holds.
TEST(Unarchive, MalformedRecordsAreDecodedAsTheirKeys)
{
    struct TCase {
        const char* What;
        std::function<void(ArchiveBuilder&)> Make;
        const char* Json;
    };
    const TCase cases[] = {
        {"keys and objects of different lengths",
         [](ArchiveBuilder& a) {
             // Two keys against one object leave no pairing, so no dictionary is made. Both lists
             // are shown under their own names, with the UIDs in them followed.
             const quint64 dictionary = a.Class("NSDictionary");
             const quint64 key = a.String("k");
             a.Top("x", V::Ref(a.Instance(dictionary, {{"NS.keys", V::Refs({key, key})}, {"NS.objects", V::Refs({key})}})));
         },
         "{\n  \"x\": {\n    \"$class\": \"NSDictionary\",\n    \"$malformed\": true,\n"
         "    \"NS.keys\": [\n      \"k\",\n      \"k\"\n    ],\n    \"NS.objects\": [\n      \"k\"\n    ]\n  }\n}\n"},
        {"a UID out of range",
         [](ArchiveBuilder& a) {
             // UID 0 is the null object and stays null, while 99 lies beyond the few records of
             // this archive and is shown as the UID itself. One such element marks the array's
             // whole record as malformed.
             const quint64 array = a.Class("NSArray");
             a.Top("x", V::Ref(a.Instance(array, {{"NS.objects", V::Refs({0, 99})}})));
         },
         "{\n  \"x\": {\n    \"$class\": \"NSArray\",\n    \"$malformed\": true,\n"
         "    \"NS.objects\": [\n      null,\n      {\"CF$UID\": 99}\n    ]\n  }\n}\n"},
        {"a UID out of range in another class",
         [](ArchiveBuilder& a) { a.Top("x", V::Ref(a.Instance(a.Class("Thing"), {{"gone", V::Ref(99)}}))); },
         "{\n  \"x\": {\n    \"$class\": \"Thing\",\n    \"$malformed\": true,\n"
         "    \"gone\": {\"CF$UID\": 99}\n  }\n}\n"},
        {"a class record that is not a dictionary",
         [](ArchiveBuilder& a) { a.Top("x", V::Ref(a.Instance(a.String("NSArray"), {{"n", V::Of(B::Int(1))}}))); },
         "{\n  \"x\": {\n    \"$class\": null,\n    \"$malformed\": true,\n    \"n\": 1\n  }\n}\n"},
        {"a class record without a name",
         [](ArchiveBuilder& a) {
             // The class record is a dictionary but lacks a class name, so "$class" is null, just
             // as it is when the UID leads to something that is not a dictionary.
             const quint64 cls = a.Add(V::Dict({{"$classes", V::Array({})}}));
             a.Top("x", V::Ref(a.Instance(cls, {})));
         },
         "{\n  \"x\": {\n    \"$class\": null,\n    \"$malformed\": true\n  }\n}\n"},
        {"a $class out of range",
         [](ArchiveBuilder& a) { a.Top("x", V::Ref(a.Instance(77, {}))); },
         "{\n  \"x\": {\n    \"$class\": null,\n    \"$malformed\": true\n  }\n}\n"},
        {"a value class without its value",
         [](ArchiveBuilder& a) {
             // The UUID record holds five bytes where sixteen are needed. The bytes are kept and
             // shown as base64, like other data.
             a.Top("x", V::Ref(a.Instance(a.Class("NSUUID"), {{"NS.uuidbytes", V::Of(B::Data("short"))}})));
         },
         "{\n  \"x\": {\n    \"$class\": \"NSUUID\",\n    \"$malformed\": true,\n    \"NS.uuidbytes\": \"c2hvcnQ=\"\n  }\n}\n"},
        {"an NSURL whose base is itself",
         [](ArchiveBuilder& a) {
             // The URL can only be resolved after its base, and its base is the URL itself. The
             // record falls back to its keys, and the base becomes a reference to the place of the
             // record, "/x".
             const quint64 url = a.Class("NSURL");
             const quint64 self = a.Add(V());
             a.Set(self, V::Dict({{"$class", V::Ref(url)}, {"NS.base", V::Ref(self)}, {"NS.relative", V::Text("x")}}));
             a.Top("x", V::Ref(self));
         },
         "{\n  \"x\": {\n    \"$class\": \"NSURL\",\n    \"$malformed\": true,\n"
         "    \"NS.base\": {\"$ref\": \"/x\"},\n    \"NS.relative\": \"x\"\n  }\n}\n"},
    };
    // Each case fills an archive of its own, because leftover records would shift the UIDs. The
    // name of the case is printed if its text differs.
    for (const TCase& test : cases) {
        ArchiveBuilder a;
        test.Make(a);
        EXPECT_EQ(Json(a), test.Json) << test.What;
    }
}

// A reference takes the same form in both formats, a dictionary with the single key "$ref". Null
// has no element in XML property lists, so writing one throws.
TEST(Unarchive, XmlHoldsTheSameShapeAndRefusesNull)
{
    ArchiveBuilder a;
    const quint64 thing = a.Class("Thing");
    const quint64 shared = a.Instance(thing, {{"n", V::Of(B::Int(1))}});
    a.Top("a", V::Ref(shared));
    a.Top("b", V::Ref(shared));
    const auto doc = LoadDocument(a.Build());
    EXPECT_EQ(Json(TUnarchivedGraph(*doc->GetRoot()), TPListFormat::Xml),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<dict>\n"
              "\t\t<key>$class</key>\n"
              "\t\t<string>Thing</string>\n"
              "\t\t<key>n</key>\n"
              "\t\t<integer>1</integer>\n"
              "\t</dict>\n"
              "\t<key>b</key>\n"
              "\t<dict>\n"
              "\t\t<key>$ref</key>\n"
              "\t\t<string>/a</string>\n"
              "\t</dict>\n"
              "</dict>\n"
              "</plist>\n");

    ArchiveBuilder withNull;
    // The list is a plain array in $objects without a class record. Its only element is UID 0, so
    // the null lies at /list/0, the place named in the message.
    withNull.Top("list", V::Ref(withNull.Add(V::Refs({0}))));
    const auto nullDoc = LoadDocument(withNull.Build());
    try {
        // The returned text is not needed, since the call is expected to throw. Reaching the next
        // line means that the null was written.
        Json(TUnarchivedGraph(*nullDoc->GetRoot()), TPListFormat::Xml);
        ADD_FAILURE() << "a null was written as XML";
    } catch (const EPListException& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("A null value at #/list/0 cannot be written as XML"));
    }
}

TEST(Unarchive, DecodingFromOneObjectSharesNothingOutsideIt)
{
    ArchiveBuilder a;
    const quint64 thing = a.Class("Thing");
    const quint64 shared = a.Instance(thing, {{"n", V::Of(B::Int(1))}});
    const quint64 holder = a.Instance(thing, {{"first", V::Ref(shared)}, {"second", V::Ref(shared)}});
    // "shared" is entered before "holder", so in the whole graph its full form stands at /shared
    // and both members of the holder are references to it.
    a.Top("shared", V::Ref(shared));
    a.Top("holder", V::Ref(holder));
    const auto doc = LoadDocument(a.Build());
    const TUnarchivedGraph whole(*doc->GetRoot());
    // Node 0 is the top dictionary, 1 is /shared, 2 its "n", 3 the holder and 4 the holder's
    // "first". This check guards the use of number 3 on the next line.
    ASSERT_EQ(whole.GetKind(4), TUnarchivedKind::Reference); // holder.first refers to /shared
    // The second graph starts at the holder's record. Nothing has been met before it, so "first"
    // is written in full, and the pointer in "second" counts from the new root: "/first" and not
    // "/holder/first".
    const TUnarchivedGraph part(*doc->GetRoot(), whole.GetSource(3));
    EXPECT_EQ(Json(part), "{\n"
                          "  \"$class\": \"Thing\",\n"
                          "  \"first\": {\n"
                          "    \"$class\": \"Thing\",\n"
                          "    \"n\": 1\n"
                          "  },\n"
                          "  \"second\": {\"$ref\": \"/first\"}\n"
                          "}\n");
}

TEST(Unarchive, ObjectsShownAtManyPlacesHoldTheirBytesOnce)
{
    // Values are shown in full wherever they are met: the document shown for an archive
    // borrows their bytes (from the file, or from a text made once), so a long string met
    // at every element of a large array does not take its room again and again.
    ArchiveBuilder a;
    const quint64 string = a.Class("NSMutableString", {"NSString", "NSObject"});
    // The two strings differ in where their characters are stored: one as text under NS.string,
    // the other as bytes under NS.bytes.
    const quint64 plain = a.Instance(string, {{"NS.string", V::Text(QByteArray(4096, 'p'))}});
    const quint64 bytes = a.Instance(string, {{"NS.bytes", V::Of(B::Data(QByteArray(4096, 'b')))}});
    // Items 0 and 2 are the same object, and so are 1 and 3. The loop below therefore compares
    // item i with item i + 2.
    a.Top("list", V::Ref(a.Instance(a.Class("NSArray"), {{"NS.objects", V::Refs({plain, bytes, plain, bytes})}})));
    const auto doc = LoadDocument(a.Build());
    const auto shown = TUnarchivedPList::Decode(*doc);
    ASSERT_TRUE(shown);
    const TwynPListObject* list = shown->GetRoot()->GetItems(0);
    ASSERT_EQ(list->GetCount(), 4);
    for (int i = 0; i < 2; ++i) {
        const QByteArrayView first = list->GetItems(i)->GetData()->GetStream();
        const QByteArrayView again = list->GetItems(i + 2)->GetData()->GetStream();
        EXPECT_EQ(first.size(), 4096);
        // The addresses are compared, not the contents: equal contents at two addresses would mean
        // that the characters were copied for each place.
        EXPECT_EQ(first.data(), again.data()) << i;
    }
    // For the plain string the shown node goes one step further and points at the very bytes of
    // the raw node behind it, so no text was made for it at all.
    EXPECT_EQ(list->GetItems(0)->GetData()->GetStream().data(),
              RawValueNodeOf(list->GetItems(0))->GetData()->GetStream().data());
}

TEST(Unarchive, AnythingElseIsNoKeyedArchive)
{
    // A valid binary property list whose root is the dictionary {"$top": "x"}. It has one key of a
    // keyed archive but a string behind it and no $objects. It loads as a document, and only the
    // decoding refuses it.
    B b;
    b.Add(b.Dict({1}, {2}));
    b.Add(B::Ascii("$top"));
    b.Add(B::Ascii("x"));
    const auto doc = LoadDocument(b.Build());
    EXPECT_THROW(TUnarchivedGraph(*doc->GetRoot()), EPListException);
}
