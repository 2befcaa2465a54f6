/*
 * Turns the object table of a keyed archive into a tree of nodes and writes that tree as XML or
 * JSON text. The graph's constructor runs TDecoder, which follows UIDs with a stack of its own and
 * appends nodes in pre-order, so a node's descendants are the indices just after it up to its End.
 * Records of known classes collapse into arrays, dictionaries, texts and dates, and a container
 * met again becomes a reference to its first node. Nodes point into the property list, which must
 * therefore outlive the graph. TUnarchivedWriter needs one forward pass, with End telling it when
 * to close a container.
 */
#include "plist/PListUnarchive.h"

#include "plist/PListKeyedArchive.h"
#include "plist/PListMemory.h"
#include "plist/wynPList.h"

#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// The upper four bits of an object's marker, which is what Kind extracts: a marker of 0xD3 gives
// 0xD, a dictionary. The lower four bits are dropped, so they cannot be tested against these
// values.
enum : quint8 {
    kNullMarker = 0x0,
    kIntegerKind = 0x1,
    kRealKind = 0x2,
    kDataKind = 0x4,
    kAnsiKind = 0x5,
    kWideKind = 0x6,
    kUidKind = 0x8,
    kArrayKind = 0xA,
    kDictionaryKind = 0xD,
};

quint8 Kind(const TwynPListObject* ANode) { return ANode->GetMarker() >> 4; }
bool IsString(const TwynPListObject* ANode) { return Kind(ANode) == kAnsiKind || Kind(ANode) == kWideKind; }
bool IsContainer(const TwynPListObject* ANode) { return Kind(ANode) == kArrayKind || Kind(ANode) == kDictionaryKind; }

// An object without a payload gives an empty view, so callers can test the size alone and need no
// null check of their own.
QByteArrayView Bytes(const TwynPListObject* ANode)
{
    return ANode->GetData() ? ANode->GetData()->GetStream() : QByteArrayView();
}

// The first byte ends up most significant: 01 02 gives 0x0102, or 258. No bytes give 0, and beyond
// eight the leading ones are shifted out. The cast to quint8 keeps a byte such as FF from being
// sign-extended over the bits already gathered. The result is unsigned; a caller that wants a sign
// converts it.
quint64 BigEndian(QByteArrayView ABytes)
{
    quint64 value = 0;
    for (char byte : ABytes)
        value = (value << 8) | quint8(byte);
    return value;
}

// What a class makes of its instances.
enum class TRole : quint8 { Other, Array, OrderedSet, Dictionary, String, Data, Date, Uuid, Url, Null };

// Matches the whole name, so a subclass or an application's own class is Other even when its
// $classes chain lists one of these. Sets share the Array role because their elements are stored
// the same way; ordered sets have their own since they may also use numbered keys.
TRole RoleOf(const QString& AName)
{
    static const std::pair<const char16_t*, TRole> kRoles[] = {
        {u"NSArray", TRole::Array},           {u"NSMutableArray", TRole::Array},
        {u"NSSet", TRole::Array},             {u"NSMutableSet", TRole::Array},
        {u"NSOrderedSet", TRole::OrderedSet}, {u"NSMutableOrderedSet", TRole::OrderedSet},
        {u"NSDictionary", TRole::Dictionary}, {u"NSMutableDictionary", TRole::Dictionary},
        {u"NSString", TRole::String},         {u"NSMutableString", TRole::String},
        {u"NSData", TRole::Data},             {u"NSMutableData", TRole::Data},
        {u"NSDate", TRole::Date},             {u"NSUUID", TRole::Uuid},
        {u"NSURL", TRole::Url},               {u"NSNull", TRole::Null},
    };
    for (const auto& [name, role] : kRoles) {
        if (AName == QStringView(name))
            return role;
    }
    return TRole::Other;
}

// Depends on the order of TRole: String and what follows it become a single value, while Array,
// OrderedSet and Dictionary before it become containers. A new role has to be placed on the right
// side of String.
bool IsValueRole(TRole ARole) { return ARole >= TRole::String; }

// Expects exactly 16 bytes, which DecodeValue checks first. They make 32 hex digits cut into
// groups of 8, 4, 4, 4 and 12: bytes 00 to 0F give 00010203-0405-0607-0809-0A0B0C0D0E0F.
QString UuidText(QByteArrayView ABytes)
{
    const QByteArray hex = ABytes.toByteArray().toHex().toUpper();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20));
}

// A JSON Pointer's reference token.
void AppendToken(QString& APointer, const QString& AToken)
{
    // Written even for an empty token, so an entry with an empty key still has a step of its own
    // in the pointer.
    APointer += QLatin1Char('/');
    // Going character by character keeps the tilde of an escape from being escaped again: a/b~c
    // becomes a~1b~0c.
    for (QChar c : AToken) {
        if (c == QLatin1Char('~'))
            APointer += QLatin1String("~0");
        else if (c == QLatin1Char('/'))
            APointer += QLatin1String("~1");
        else
            APointer += c;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Decoding

class TUnarchivedGraph::TDecoder {
public:
    TDecoder(TUnarchivedGraph& AGraph, const TKeyedArchive& AArchive)
        : FGraph(AGraph), FNodes(AGraph.FNodes), FArchive(AArchive),
          FObjectCount(quint64(AArchive.Objects->GetCount())),
          FFirstPlace(static_cast<quint32*>(std::calloc(size_t(FObjectCount) + 1, sizeof(quint32))), &std::free)
    {
        // calloc reports failure with a null pointer, unlike the vectors, so it is turned into the
        // same exception here. The extra element in the size keeps an empty $objects from asking
        // for zero bytes, for which null would be a valid answer.
        if (!FFirstPlace)
            throw std::bad_alloc();
        // Most objects become one or two nodes (class records none, a record's plain values
        // one more each): room for twice as many spares the copies of a growing vector, and
        // pages reserved and not used are never touched. The graph's arrays are new memory
        // filled from the start; on huge pages they fault in hundreds of times less often.
        FNodes.reserve(2 * size_t(FObjectCount) + 16);
        // Has to follow reserve, which settles the address and capacity of the block that the
        // nodes will fill.
        AdviseHugePages(FNodes.data(), FNodes.capacity() * sizeof(TNode));
        AdviseHugePages(FFirstPlace.get(), (size_t(FObjectCount) + 1) * sizeof(quint32));
    }

    void Run(const TwynPListObject* AStart);

private:
    // How a node hangs on its parent. Aux is a position: among the children of the parent's source
    // for Name, in the NS.keys array for Pair, in the decoded order for Index. The key's text is
    // not kept; GetKeyText finds it again from this position.
    struct TKeyRef {
        TKey Kind = TKey::None;
        quint32 Aux = 0;
    };
    // Where a frame's children come from: a dictionary's own entries, the items of an array, the
    // NS.objects array matched with NS.keys by position, or a run of FListed.
    enum class TMode : quint8 { Entries, Elements, Pairs, Listed };
    // A container whose children are still being visited. Frames live in a vector instead of on
    // the call stack, so deeply nested archives cost heap memory and cannot overflow the stack.
    struct TFrame {
        quint32 Node;
        quint32 Record; // the nearest node decoded from a record, marked by a UID out of range
        // For a collection record this is its inner NS.objects array, not the record itself, and
        // in Listed mode it is null.
        const TwynPListObject* Items;
        const TwynPListObject* Keys;
        int Next;
        int Count;
        TMode Mode;
        const TwynPListObject* Skip; // an instance's $class entry
        size_t Listed;               // Listed: where its entries begin in FListed
    };
    // What the decoder needs to know of a class, at the same index as the class has in
    // FGraph.FClasses and FGraph.FClassRoles.
    struct TClassInfo {
        TRole Role;
        bool Bad; // the class record is not a dictionary or has no name
    };

    // Does not check its index: it must have passed InRange or come from a loop over $objects.
    const TwynPListObject* Object(quint64 AIndex) const { return FArchive.Objects->GetItems(int(AIndex)); }
    // A UID's index when it lies in $objects.
    bool InRange(const TwynPListObject* AUid, quint64& AIndex) const
    {
        return GetUidValue(AUid, AIndex) && AIndex < FObjectCount;
    }
    // What an entry's value stands for: the object a UID refers to, or the value itself;
    // nullptr for a UID out of range or no entry.
    const TwynPListObject* Resolve(const TwynPListObject* AValue) const { return FGraph.Resolve(AValue); }
    // Matches the five ASCII bytes exactly. The size is compared first so that memcmp does not
    // read past a shorter string.
    bool IsNullObject(const TwynPListObject* AObject) const
    {
        if (Kind(AObject) != kAnsiKind)
            return false;
        const QByteArrayView bytes = Bytes(AObject);
        return bytes.size() == 5 && std::memcmp(bytes.data(), "$null", 5) == 0;
    }
    // Whether every UID among a container's children lies in $objects.
    bool UidsInRange(const TwynPListObject* AContainer) const
    {
        quint64 index;
        for (int i = 0; i < AContainer->GetCount(); ++i) {
            const TwynPListObject* child = AContainer->GetItems(i);
            if (Kind(child) == kUidKind && !InRange(child, index))
                return false;
        }
        return true;
    }

    // End starts as index + 1, which is final for a leaf; Run moves it on once a container's last
    // child is done. An index is returned because a later Add may move the whole vector.
    quint32 Add(TUnarchivedKind AKind, const TwynPListObject* ASource, const TKeyRef& AKey, quint32 AParent)
    {
        const auto index = quint32(FNodes.size());
        FNodes.push_back({ASource, AParent, index + 1, kNone, 0, AKey.Aux, AKind, AKey.Kind, false, false});
        return index;
    }
    quint32 AddText(QString AText)
    {
        FGraph.FTexts.push_back(std::move(AText));
        return quint32(FGraph.FTexts.size() - 1);
    }

    quint32 ClassOf(const TwynPListObject* AClassEntry);
    void Visit(const TwynPListObject* AValue, const TKeyRef& AKey, quint32 AParent, quint32 ARecord);
    void DecodeObject(const TwynPListObject* AObject, quint64 AIndex, const TKeyRef& AKey, quint32 AParent,
                      quint32 ARecord);
    bool DecodeValue(const TwynPListObject* AObject, quint32 AClass, TRole ARole, const TKeyRef& AKey, quint32 AParent);
    // On success AFrame is replaced, with Node and Record left for DecodeObject to fill in. On
    // failure it is untouched, so the record can still be walked entry by entry as an instance.
    bool CollectionFrame(const TwynPListObject* AObject, TRole ARole, TFrame& AFrame);
    // The resolved text of an NSURL record; false when it (or a base) has not an NSURL's shape.
    bool UrlText(const TwynPListObject* AObject, QString& AText);

    TUnarchivedGraph& FGraph;
    std::vector<TNode>& FNodes;
    const TKeyedArchive FArchive;
    // Must stay declared before FFirstPlace: members are initialised in declaration order, and the
    // size of that array is computed from this count.
    const quint64 FObjectCount;
    // Per object, 1 + the node where it was decoded in full, 0 before. Zeroed memory from
    // the system: only the pages of objects decoded are ever touched.
    std::unique_ptr<quint32[], void (*)(void*)> FFirstPlace;
    std::unordered_map<quint64, quint32> FClassOf; // per class record, its index in FClasses
    struct TClassSlot {
        // An empty slot holds a value that no index accepted by InRange can equal, so it cannot be
        // taken for a hit.
        quint64 Record = ~quint64(0);
        quint32 Class = kNone;
    };
    static constexpr size_t kClassCacheSize = 64;
    TClassSlot FClassCache[kClassCacheSize]; // recent entries of FClassOf
    std::vector<TClassInfo> FClassInfo;
    quint32 FNoClass = kNone; // the class of records whose $class is no UID of $objects
    std::vector<TFrame> FStack;
    std::vector<const TwynPListObject*> FListed; // the entries of ordered sets
    std::unordered_map<const TwynPListObject*, int> FUrlTexts; // text index, or -1 for malformed
    std::unordered_map<const TwynPListObject*, quint32> FTextOf; // a value record's text index
};

// Turns a $class entry into a class index, reading each class record once. FClasses, FClassInfo
// and FClassRoles grow together here and must keep equal lengths, since one index serves all
// three. A caller holding a reference into one of them loses it when a new class is added.
quint32 TUnarchivedGraph::TDecoder::ClassOf(const TwynPListObject* AClassEntry)
{
    quint64 index;
    if (!InRange(AClassEntry, index)) {
        // All records with an unusable $class share this one nameless class, made when the first
        // of them is met. Being marked Bad, it makes such instances malformed.
        if (FNoClass == kNone) {
            FGraph.FClasses.push_back({});
            FClassInfo.push_back({TRole::Other, true});
            FGraph.FClassRoles.push_back(quint8(TRole::Other));
            FNoClass = quint32(FGraph.FClasses.size() - 1);
        }
        return FNoClass;
    }
    // Records name few classes, met again and again: most lookups end in the cache.
    TClassSlot& slot = FClassCache[index % kClassCacheSize];
    // Records 5 and 69 share slot 5, as 69 % 64 is 5, so the stored record number has to be
    // compared. A displaced entry is not lost: FClassOf still has it.
    if (slot.Record == index)
        return slot.Class;
    if (const auto known = FClassOf.find(index); known != FClassOf.end()) {
        slot = {index, known->second};
        return known->second;
    }
    const TwynPListObject* record = Object(index);
    TUnarchivedClass cls;
    bool bad = true;
    if (Kind(record) == kDictionaryKind) {
        // Resolve lets the name be stored in the record itself or as a UID to a string elsewhere
        // in $objects.
        const TwynPListObject* name = Resolve(ArchiveEntry(record, QLatin1StringView("$classname")));
        if (name && IsString(name)) {
            cls.Name = name->GetDataAsString();
            bad = false;
        }
        // Read whether or not a name was found. Links that are not strings, or whose UID is out of
        // range, are left out of the chain and do not make the class bad.
        if (const TwynPListObject* chain = Resolve(ArchiveEntry(record, QLatin1StringView("$classes"))); chain && Kind(chain) == kArrayKind) {
            for (int i = 0; i < chain->GetCount(); ++i) {
                const TwynPListObject* link = Resolve(chain->GetItems(i));
                if (link && IsString(link))
                    cls.Chain.append(link->GetDataAsString());
            }
        }
    }
    // Has to be worked out before cls is moved into the list below, which takes its name away.
    const TRole role = bad ? TRole::Other : RoleOf(cls.Name);
    FGraph.FClasses.push_back(std::move(cls));
    FClassInfo.push_back({role, bad});
    FGraph.FClassRoles.push_back(quint8(role));
    slot = {index, quint32(FGraph.FClasses.size() - 1)};
    return FClassOf[index] = slot.Class;
}

// Creates the first node for the chosen start, then works the stack until it is empty. The frame
// on top is advanced one child at a time, and a container found there is finished before its next
// sibling, which is what puts the nodes in pre-order.
void TUnarchivedGraph::TDecoder::Run(const TwynPListObject* AStart)
{
    const TwynPListObject* top = FArchive.Top;
    // No start, the archive's top and its root object all mean the whole archive, beginning at the
    // top.
    if (!AStart || AStart == top || AStart == FArchive.Root) {
        if (Kind(top) == kDictionaryKind) {
            // The top dictionary is walked directly, not through DecodeObject, so it is not
            // examined for a class. Its frame has no record: a UID out of range directly under it
            // stays a value and marks nothing malformed.
            const quint32 root = Add(TUnarchivedKind::Dictionary, top, {}, kNone);
            FStack.push_back({root, kNone, top, nullptr, 0, top->GetCount(), TMode::Entries, nullptr, 0});
        } else {
            Visit(top, {}, kNone, kNone);
        }
    } else {
        quint64 index = ~quint64(0);
        // The object's own index is needed, not just the object, so that it is entered in
        // FFirstPlace. A UID leading back to it then becomes a reference to the starting node
        // instead of a second copy.
        if (AStart->GetOwner() == FArchive.Objects) {
            for (int i = 0; i < FArchive.Objects->GetCount(); ++i) {
                if (Object(quint64(i)) == AStart)
                    index = quint64(i);
            }
        }
        if (index != ~quint64(0))
            DecodeObject(AStart, index, {}, kNone, kNone);
        else
            Visit(AStart, {}, kNone, kNone);
    }
    while (!FStack.empty()) {
        TFrame& frame = FStack.back();
        if (frame.Next == frame.Count) {
            // By now the last descendant has been added, so the node count is one past it. An
            // array at node 0 with two leaves at 1 and 2 gets an End of 3.
            FNodes[frame.Node].End = quint32(FNodes.size());
            FStack.pop_back();
            continue;
        }
        // Visiting may push a frame: frame is not valid after it.
        const int i = frame.Next++;
        const quint32 parent = frame.Node;
        const quint32 record = frame.Record;
        switch (frame.Mode) {
        case TMode::Entries: {
            const TwynPListObject* child = frame.Items->GetItems(i);
            // The class is kept with the node, not as a child. The position is used up all the
            // same, so the later entries keep their places in the source.
            if (child == frame.Skip)
                break;
            // The position counts the children of the node's source, skipped entry included,
            // because GetKeyText uses it to index that source.
            Visit(child, {TKey::Name, quint32(i)}, parent, record);
            break;
        }
        case TMode::Elements:
            Visit(frame.Items->GetItems(i), {TKey::Index, quint32(i)}, parent, record);
            break;
        case TMode::Pairs: {
            Visit(frame.Items->GetItems(i), {TKey::Pair, quint32(i)}, parent, record);
            break;
        }
        case TMode::Listed:
            // The index is the place in sorted order, not the number in the key: entries
            // NS.object.3 and NS.object.7 get 0 and 1.
            Visit(FListed[frame.Listed + size_t(i)], {TKey::Index, quint32(i)}, parent, record);
            break;
        }
    }
}

// Follows one UID at most and hands over the object behind it with its index; a value stored in
// place is handed over with an index of all ones, meaning it is not an entry of $objects. An
// object that is itself a UID is not followed further and becomes a plain value.
void TUnarchivedGraph::TDecoder::Visit(const TwynPListObject* AValue, const TKeyRef& AKey, quint32 AParent,
                                       quint32 ARecord)
{
    if (Kind(AValue) != kUidKind) {
        DecodeObject(AValue, ~quint64(0), AKey, AParent, ARecord);
        return;
    }
    quint64 index;
    if (!InRange(AValue, index)) {
        // It stays a UID, and the record holding it is malformed.
        Add(TUnarchivedKind::Value, AValue, AKey, AParent);
        if (ARecord != kNone)
            FNodes[ARecord].Malformed = true;
        return;
    }
    DecodeObject(Object(index), index, AKey, AParent, ARecord);
}

// Adds one node for an object and, if it has children to visit, pushes a frame for them. The order
// of the tests matters: nulls and plain values leave early, then records of value classes, and
// only what remains is looked up in FFirstPlace. Values met repeatedly therefore get a node each
// time, while arrays, dictionaries and instances are decoded once.
void TUnarchivedGraph::TDecoder::DecodeObject(const TwynPListObject* AObject, quint64 AIndex, const TKeyRef& AKey,
                                              quint32 AParent, quint32 ARecord)
{
    const bool inObjects = AIndex != ~quint64(0);
    // Stands for null only as an entry of $objects. The same text stored in place remains an
    // ordinary string.
    if (inObjects && IsNullObject(AObject)) {
        Add(TUnarchivedKind::Null, AObject, AKey, AParent);
        return;
    }
    if (!IsContainer(AObject)) {
        Add(TUnarchivedKind::Value, AObject, AKey, AParent);
        return;
    }
    TFrame frame{kNone, kNone, AObject, nullptr, 0, AObject->GetCount(), TMode::Entries, nullptr, 0};
    TUnarchivedKind kind = Kind(AObject) == kArrayKind ? TUnarchivedKind::Array : TUnarchivedKind::Dictionary;
    quint32 cls = kNone;
    bool malformed = false;
    if (Kind(AObject) == kArrayKind) {
        frame.Mode = TMode::Elements;
    } else if (const TwynPListObject* classEntry = ArchiveEntry(AObject, QLatin1StringView("$class"))) {
        cls = ClassOf(classEntry);
        // A copy, not a reference: DecodeValue may reach ClassOf through UrlText and add to
        // FClassInfo, which can move its elements while info is still needed below.
        const TClassInfo info = FClassInfo[cls];
        // When this fails no node has been added, so the record can go on to be decoded as an
        // instance showing its raw entries.
        if (IsValueRole(info.Role) && DecodeValue(AObject, cls, info.Role, AKey, AParent))
            return;
        kind = TUnarchivedKind::Instance;
        frame.Skip = classEntry;
        // A known class that gets this far is presumed not to have its expected shape; the test
        // below withdraws that for a collection that does. An unknown class with a readable name
        // is a normal instance.
        malformed = info.Bad || info.Role != TRole::Other;
        if (!info.Bad && !IsValueRole(info.Role) && info.Role != TRole::Other && CollectionFrame(AObject, info.Role, frame)) {
            kind = info.Role == TRole::Dictionary ? TUnarchivedKind::Dictionary : TUnarchivedKind::Array;
            malformed = false;
        }
    }
    // Collections and instances met again refer to where they were decoded first.
    if (inObjects && FFirstPlace[size_t(AIndex)] != 0) {
        // The table stores the node plus one, because zero means not decoded yet and node 0 is a
        // real node.
        const quint32 target = FFirstPlace[size_t(AIndex)] - 1;
        const quint32 reference = Add(TUnarchivedKind::Reference, AObject, AKey, AParent);
        FNodes[reference].Aux = target;
        FNodes[reference].Class = FNodes[target].Class;
        // Tells the writer that this container's pointer will be wanted later.
        FNodes[target].Referenced = true;
        return;
    }
    const quint32 node = Add(kind, AObject, AKey, AParent);
    FNodes[node].Class = cls;
    FNodes[node].Malformed = malformed;
    // Entered before the children are visited. An object that contains itself, directly or through
    // others, thus finds its own place and ends in a reference, where it would otherwise be
    // decoded without end.
    if (inObjects)
        FFirstPlace[size_t(AIndex)] = node + 1;
    frame.Node = node;
    // An array stored in place inside a record passes on the record that holds it, so a bad UID in
    // the array marks that record. An object from $objects, or one with a class, answers for
    // itself.
    frame.Record = inObjects || cls != kNone ? node : ARecord;
    FStack.push_back(frame);
}

bool TUnarchivedGraph::TDecoder::CollectionFrame(const TwynPListObject* AObject, TRole ARole, TFrame& AFrame)
{
    const TwynPListObject* objects = ArchiveEntry(AObject, QLatin1StringView("NS.objects"));
    // An NS.objects that is present but of the wrong shape is refused at once. Its absence is
    // dealt with further down, since an ordered set may do without it. It must be an array in
    // place: a UID here is not followed.
    if (objects && (Kind(objects) != kArrayKind || !UidsInRange(objects)))
        return false;
    if (ARole == TRole::Dictionary) {
        const TwynPListObject* keys = ArchiveEntry(AObject, QLatin1StringView("NS.keys"));
        // Keys and values are matched by position, so their counts must agree. Both arrays are
        // required, even for an empty dictionary.
        if (!objects || !keys || Kind(keys) != kArrayKind || keys->GetCount() != objects->GetCount()
            || !UidsInRange(keys))
            return false;
        AFrame = {kNone, kNone, objects, keys, 0, objects->GetCount(), TMode::Pairs, nullptr, 0};
        return true;
    }
    if (objects) {
        AFrame = {kNone, kNone, objects, nullptr, 0, objects->GetCount(), TMode::Elements, nullptr, 0};
        return true;
    }
    // Other collections have no second form, so without NS.objects they are malformed.
    if (ARole != TRole::OrderedSet)
        return false;
    // NS.object.0, NS.object.1, ...: each index once, taken in index order; nothing else but
    // the class.
    std::vector<std::pair<quint64, const TwynPListObject*>> listed;
    for (int i = 0; i < AObject->GetCount(); ++i) {
        const TwynPListObject* child = AObject->GetItems(i);
        if (HasKeyName(child, QLatin1StringView("$class")))
            continue;
        const QString name = child->GetNameAsString();
        bool number = false;
        const quint64 index = name.startsWith(QLatin1String("NS.object.")) ? name.mid(10).toULongLong(&number) : 0;
        quint64 uid;
        // NS.object.12 gives 12, and one other key refuses the whole record. The digit test is
        // needed because toULongLong also accepts a leading sign or space. It is reached only
        // after a number was read, so character 10 exists.
        if (!number || !name.at(10).isDigit() || (Kind(child) == kUidKind && !InRange(child, uid)))
            return false;
        listed.emplace_back(index, child);
    }
    // Sorting by number puts 10 after 9, which the order of the names would not, and brings equal
    // indices together, so comparing neighbours finds duplicates such as NS.object.1 and
    // NS.object.01.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < listed.size(); ++i) {
        if (listed[i].first == listed[i - 1].first)
            return false;
    }
    // The frame keeps an offset into FListed, not a pointer, because sets decoded later append to
    // it and may move it. A record with nothing but its class gives a count of 0, an empty array.
    AFrame = {kNone, kNone, nullptr, nullptr, 0, int(listed.size()), TMode::Listed, nullptr, FListed.size()};
    for (const auto& entry : listed)
        FListed.push_back(entry.second);
    return true;
}

// Makes a single node of a record whose class stands for a value. False means the record lacks the
// expected entry or type, and is returned before a node is added, which DecodeObject relies on
// when it falls back to an instance.
bool TUnarchivedGraph::TDecoder::DecodeValue(const TwynPListObject* AObject, quint32 AClass, TRole ARole,
                                             const TKeyRef& AKey, quint32 AParent)
{
    // The value's own node is found again from the record when asked for (GetValueNode).
    const auto add = [&](TUnarchivedKind AKind, const TwynPListObject*) {
        const quint32 node = Add(AKind, AObject, AKey, AParent);
        FNodes[node].Class = AClass;
        return node;
    };
    // A text is made once for each record, however often the record is met.
    const auto addText = [&](const TwynPListObject* AValue, QString AText) {
        const quint32 node = add(TUnarchivedKind::Text, AValue);
        FNodes[node].Aux = AddText(std::move(AText));
        FTextOf.emplace(AObject, FNodes[node].Aux);
    };
    // A record found here passed its checks the first time. The new node shares the stored text
    // but has its own key and parent.
    if (const auto known = FTextOf.find(AObject); known != FTextOf.end()) {
        FNodes[add(TUnarchivedKind::Text, nullptr)].Aux = known->second;
        return true;
    }
    switch (ARole) {
    case TRole::Null:
        add(TUnarchivedKind::Null, nullptr);
        return true;
    case TRole::String: {
        // Text held as a string needs no conversion and gives a Value node, while NS.bytes gives a
        // Text node. GetValueNode uses this difference to know which entry to look up.
        if (const TwynPListObject* text = Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.string"))); text && IsString(text)) {
            add(TUnarchivedKind::Value, text);
            return true;
        }
        const TwynPListObject* bytes = Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.bytes")));
        if (!bytes || Kind(bytes) != kDataKind)
            return false;
        const QByteArrayView utf8 = Bytes(bytes);
        // Invalid UTF-8 does not fail here: Qt puts replacement characters in its place.
        addText(bytes, QString::fromUtf8(utf8.data(), utf8.size()));
        return true;
    }
    case TRole::Data: {
        const TwynPListObject* data = Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.data")));
        if (!data || Kind(data) != kDataKind)
            return false;
        add(TUnarchivedKind::Value, data);
        return true;
    }
    case TRole::Date: {
        const TwynPListObject* time = Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.time")));
        const int size = time ? int(Bytes(time).size()) : 0;
        // The writer reads dates by these sizes: a real has to be 4 or 8 bytes to be copied into a
        // float or double, and an integer must fit in 64 bits.
        if (!time || !((Kind(time) == kRealKind && (size == 4 || size == 8)) || (Kind(time) == kIntegerKind && size <= 8)))
            return false;
        add(TUnarchivedKind::Date, time);
        return true;
    }
    case TRole::Uuid: {
        const TwynPListObject* bytes = Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.uuidbytes")));
        if (!bytes || Kind(bytes) != kDataKind || Bytes(bytes).size() != 16)
            return false;
        addText(bytes, UuidText(Bytes(bytes)));
        return true;
    }
    case TRole::Url: {
        QString text;
        if (!UrlText(AObject, text))
            return false;
        addText(Resolve(ArchiveEntry(AObject, QLatin1StringView("NS.relative"))), std::move(text));
        return true;
    }
    default:
        return false;
    }
}

// Climbs from the URL through its NS.base entries until one has a known result, has no base or is
// malformed, then works back down making each text from the one above it. The results stay in
// FUrlTexts, so a base shared by many URLs is resolved once.
bool TUnarchivedGraph::TDecoder::UrlText(const TwynPListObject* AObject, QString& AText)
{
    // The chain of bases is walked without recursion, each URL's text kept once made: a
    // long chain, or many URLs on one base, stays linear.
    std::vector<std::pair<const TwynPListObject*, QString>> chain; // URL, its relative text
    std::unordered_set<const TwynPListObject*> inChain;
    int base = -2; // -2: none; -1: malformed
    const TwynPListObject* url = AObject;
    while (true) {
        // Either outcome is remembered: an index lets the climb stop with a ready text, and -1
        // makes the URLs climbed so far malformed too.
        if (const auto known = FUrlTexts.find(url); known != FUrlTexts.end()) {
            base = known->second;
            break;
        }
        // Meeting a URL for the second time means the bases form a loop. Without this the climb
        // would not end.
        const bool seen = !inChain.insert(url).second;
        const TwynPListObject* classEntry = Kind(url) == kDictionaryKind ? ArchiveEntry(url, QLatin1StringView("$class")) : nullptr;
        const TwynPListObject* relative = Resolve(classEntry ? ArchiveEntry(url, QLatin1StringView("NS.relative")) : nullptr);
        if (seen || !classEntry || FClassInfo[ClassOf(classEntry)].Role != TRole::Url || !relative || !IsString(relative)) {
            base = -1;
            break;
        }
        chain.emplace_back(url, relative->GetDataAsString());
        const TwynPListObject* next = ArchiveEntry(url, QLatin1StringView("NS.base"));
        const TwynPListObject* baseObject = Resolve(next);
        // A missing base and one that refers to $null both mean that the URL stands alone, so base
        // keeps its -2. A UID out of range is different and makes the URL malformed.
        if (!next || (baseObject && IsNullObject(baseObject)))
            break;
        if (!baseObject) {
            base = -1;
            break;
        }
        url = baseObject;
    }
    // The farthest base comes first. For A based on B based on C the chain holds A, B, C and is
    // worked as C, B, A, so the text to resolve against is ready each time.
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        if (base == -1) {
            FUrlTexts[link->first] = -1;
            continue;
        }
        QString text = base == -2 ? link->second
                                  : QUrl(FGraph.FTexts[size_t(base)]).resolved(QUrl(link->second)).toString();
        base = int(AddText(std::move(text)));
        FUrlTexts[link->first] = base;
    }
    if (base < 0)
        return false;
    // Copied, not moved: FUrlTexts still refers to the stored text, and other URLs may yet be
    // resolved against it.
    AText = FGraph.FTexts[size_t(base)];
    return true;
}

// ---------------------------------------------------------------------------------------
// The graph

TUnarchivedGraph::TUnarchivedGraph(const TwynPListObject& AArchiveRoot, const TwynPListObject* AStart)
    : FArchiveRoot(AArchiveRoot)
{
    TKeyedArchive archive;
    if (!GetKeyedArchive(&AArchiveRoot, archive))
        throw EPListException(QStringLiteral("not a keyed archive"));
    // Must be set before the decoder runs, because the decoder follows UIDs through the graph's
    // Resolve, which reads FObjects.
    FObjects = archive.Objects;
    // The decoder is a temporary: its caches and its stack are freed here, and what the graph
    // needs later has been written into the graph's own lists.
    TDecoder(*this, archive).Run(AStart);
}

TUnarchivedGraph::~TUnarchivedGraph() = default;

// Null gives null and a value that is not a UID gives itself, so the result of ArchiveEntry can be
// passed straight in. Null also comes back for a UID out of range. One step is taken; a UID behind
// a UID is returned as it is.
const TwynPListObject* TUnarchivedGraph::Resolve(const TwynPListObject* AValue) const
{
    if (!AValue || Kind(AValue) != kUidKind)
        return AValue;
    quint64 index;
    return GetUidValue(AValue, index) && index < quint64(FObjects->GetCount()) ? FObjects->GetItems(int(index)) : nullptr;
}

// The Source of a decoded value is the whole record, so the entry with the actual data is looked
// up here again by class. DecodeValue found the same entry before it made the node, so the lookup
// succeeds as long as the property list is unchanged.
const TwynPListObject* TUnarchivedGraph::GetValueNode(quint32 ANode) const
{
    const TNode& node = FNodes[ANode];
    if (node.Class == kNone || (node.Kind != TUnarchivedKind::Value && node.Kind != TUnarchivedKind::Date
                                && node.Kind != TUnarchivedKind::Text))
        return node.Source;
    const char* entry = nullptr;
    switch (TRole(FClassRoles[node.Class])) {
    case TRole::String: entry = node.Kind == TUnarchivedKind::Text ? "NS.bytes" : "NS.string"; break;
    case TRole::Data: entry = "NS.data"; break;
    case TRole::Date: entry = "NS.time"; break;
    case TRole::Uuid: entry = "NS.uuidbytes"; break;
    case TRole::Url: entry = "NS.relative"; break;
    default: return node.Source;
    }
    return Resolve(ArchiveEntry(node.Source, QLatin1StringView(entry)));
}

// The text of an NSDictionary's key: a string's text, that of an NSString, a plain value's
// rendering, else the name of its class or type.
QString TUnarchivedGraph::KeyTextOf(const TwynPListObject* AKey) const
{
    const TwynPListObject* key = Resolve(AKey);
    // A key whose UID is out of range reads as null too, just like a reference to $null.
    if (!key || (Kind(key) == kAnsiKind && Bytes(key) == QByteArrayView("$null")))
        return QStringLiteral("null");
    if (Kind(key) == kDictionaryKind) {
        if (const TwynPListObject* classEntry = ArchiveEntry(key, QLatin1StringView("$class"))) {
            const TwynPListObject* record = Resolve(classEntry);
            // The class is read from the records again because keys get no nodes, so they have no
            // class index to look up.
            const TwynPListObject* name = record && Kind(record) == kDictionaryKind
                                              ? Resolve(ArchiveEntry(record, QLatin1StringView("$classname")))
                                              : nullptr;
            const QString className = name && IsString(name) ? name->GetDataAsString() : QString();
            if (RoleOf(className) == TRole::String) {
                if (const TwynPListObject* text = Resolve(ArchiveEntry(key, QLatin1StringView("NS.string")));
                    text && IsString(text))
                    return text->GetDataAsString();
                if (const TwynPListObject* bytes = Resolve(ArchiveEntry(key, QLatin1StringView("NS.bytes")));
                    bytes && Kind(bytes) == kDataKind)
                    return QString::fromUtf8(Bytes(bytes).data(), Bytes(bytes).size());
            }
            if (!className.isEmpty())
                return className;
        }
    }
    return IsContainer(key) ? key->GetType_() : key->GetDataAsString();
}

const TUnarchivedClass* TUnarchivedGraph::GetClass(quint32 ANode) const
{
    const quint32 cls = FNodes[ANode].Class;
    return cls == kNone ? nullptr : &FClasses[cls];
}

// Aux means different things by kind, a text index for Text and a node index for Reference, so the
// kind must be tested before it is used. The static string gives other nodes something lasting to
// return by reference.
const QString& TUnarchivedGraph::GetText(quint32 ANode) const
{
    static const QString kEmpty;
    return FNodes[ANode].Kind == TUnarchivedKind::Text ? FTexts[FNodes[ANode].Aux] : kEmpty;
}

qint64 TUnarchivedGraph::GetIndex(quint32 ANode) const
{
    return FNodes[ANode].KeyKind == TKey::Index ? qint64(FNodes[ANode].KeyAux) : -1;
}

QString TUnarchivedGraph::GetKeyText(quint32 ANode) const
{
    const TNode& node = FNodes[ANode];
    switch (node.KeyKind) {
    case TKey::Name: return FNodes[node.Parent].Source->GetItems(int(node.KeyAux))->GetNameAsString();
    case TKey::Pair: {
        // NS.keys is not resolved here, since CollectionFrame accepts a dictionary only when its
        // keys are an array stored in place.
        const TwynPListObject* keys = ArchiveEntry(FNodes[node.Parent].Source, QLatin1StringView("NS.keys"));
        return keys ? KeyTextOf(keys->GetItems(int(node.KeyAux))) : QString();
    }
    default: return QString();
    }
}

// Gives the stored string behind a key, and null where GetKeyText has to make up a text: for null,
// numbers, containers and an NSString that has only NS.bytes.
const TwynPListData* TUnarchivedGraph::GetKeyPayload(quint32 ANode) const
{
    const TNode& node = FNodes[ANode];
    if (node.KeyKind == TKey::Name)
        return FNodes[node.Parent].Source->GetItems(int(node.KeyAux))->GetName();
    if (node.KeyKind != TKey::Pair)
        return nullptr;
    const TwynPListObject* keys = ArchiveEntry(FNodes[node.Parent].Source, QLatin1StringView("NS.keys"));
    const TwynPListObject* key = keys ? Resolve(keys->GetItems(int(node.KeyAux))) : nullptr;
    if (key && Kind(key) == kDictionaryKind) {
        // An NSString's text, as KeyTextOf finds it.
        const TwynPListObject* classEntry = ArchiveEntry(key, QLatin1StringView("$class"));
        const TwynPListObject* record = classEntry ? Resolve(classEntry) : nullptr;
        const TwynPListObject* name = record && Kind(record) == kDictionaryKind
                                          ? Resolve(ArchiveEntry(record, QLatin1StringView("$classname")))
                                          : nullptr;
        const TwynPListObject* text = Resolve(ArchiveEntry(key, QLatin1StringView("NS.string")));
        const bool string = name && IsString(name) && RoleOf(name->GetDataAsString()) == TRole::String;
        key = string && text && IsString(text) ? text : nullptr;
    }
    return key && IsString(key) && !(Kind(key) == kAnsiKind && Bytes(key) == QByteArrayView("$null")) ? key->GetData()
                                                                                                       : nullptr;
}

QString TUnarchivedGraph::GetPointer(quint32 ANode) const
{
    // Collected from the node upwards and written in reverse. The root adds no token, so its
    // pointer is empty. The third element of an array under the key a/b gives /a~1b/2.
    std::vector<quint32> chain;
    for (quint32 node = ANode; node != kNone && FNodes[node].Parent != kNone; node = FNodes[node].Parent)
        chain.push_back(node);
    QString pointer;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node)
        AppendToken(pointer, IsArrayElement(*node) ? QString::number(GetIndex(*node)) : GetKeyText(*node));
    return pointer;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// 1,048,576 bytes, the amount of new output after which a piece is handed on.
constexpr size_t kFlushBytes = size_t(1) << 20;

// Writes a graph in a single pass over its nodes. Line breaks and commas are put before an item,
// never after, so a container's last item needs no look ahead; FOpenEmpty tells whether a comma is
// due.
class TUnarchivedWriter {
public:
    TUnarchivedWriter(const TUnarchivedGraph& AGraph, TPListFormat AFormat, std::string& AOut)
        : FGraph(AGraph), FXml(AFormat == TPListFormat::Xml), FOut(AOut), FValues(AFormat, AOut)
    {
    }

    void Write(const std::function<void(const std::string&)>& AFlush, const TPListWriteProgress& AProgress);

private:
    bool IsDictionary(quint32 ANode) const
    {
        const TUnarchivedKind kind = FGraph.GetKind(ANode);
        return kind == TUnarchivedKind::Dictionary || kind == TUnarchivedKind::Instance;
    }
    // Returns a function so that the climb to the root and the string are paid for when a path is
    // asked for, not for each value written. It refers to this writer and must not be kept beyond
    // it.
    std::function<QString()> PathOf(quint32 ANode) const
    {
        return [this, ANode] { return FGraph.GetPointer(ANode).prepend(QLatin1Char('#')); };
    }
    // May be raised in the middle of the output. Pieces already given to AFlush are not taken
    // back.
    [[noreturn]] void Refuse(quint32 ANode, const QString& AWhat) const
    {
        throw EPListException(QStringLiteral("%1 at %2 cannot be written as XML").arg(AWhat, PathOf(ANode)()));
    }
    void String(const QString& AText, quint32 ANode)
    {
        FOut += FXml ? "<string>" : "\"";
        FValues.Text(AText, PathOf(ANode));
        FOut += FXml ? "</string>" : "\"";
    }
    // A key and its value's start on a new line of their own.
    void Entry(const char* AKey, size_t ADepth)
    {
        // The comma belongs to the item before, so the first item in a container gets none. AKey
        // is written without escaping and must need none, as is true of $class, $malformed and
        // $ref.
        FOut += FXml || FOpenEmpty ? "\n" : ",\n";
        FOpenEmpty = false;
        FValues.Indent(ADepth);
        if (FXml) {
            FOut += "<key>";
            FOut += AKey;
            FOut += "</key>\n";
            FValues.Indent(ADepth);
        } else {
            FOut += '"';
            FOut += AKey;
            FOut += "\": ";
        }
    }
    void Begin(quint32 ANode, size_t ADepth);
    void Value(quint32 ANode, size_t ADepth);
    void Open(quint32 ANode, size_t ADepth);
    void Close(quint32 ANode, size_t ADepth);

    const TUnarchivedGraph& FGraph;
    bool FXml;
    std::string& FOut;
    TPListValueWriter FValues;
    bool FOpenEmpty = false; // the innermost open container has had nothing written into it
    // Pointers of containers that references lead to, by node, so that many references to one
    // target do not each climb to the root.
    std::unordered_map<quint32, QString> FPointers;
};

void TUnarchivedWriter::Write(const std::function<void(const std::string&)>& AFlush,
                              const TPListWriteProgress& AProgress)
{
    if (FXml)
        FOut += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n";
    // The nodes are in pre-order: each either opens below the last one or follows the
    // containers that end before it.
    std::vector<quint32> open;
    size_t nextPiece = kFlushBytes; // the size of out at which a piece is complete
    for (quint32 node = 0; node < FGraph.GetCount(); ++node) {
        // Several containers can end at the same node. In [[[x]], y] the two inner arrays are
        // nodes 1 and 2 and x is 3; both have an End of 4, so both close before y.
        while (!open.empty() && FGraph.GetEnd(open.back()) == node) {
            Close(open.back(), open.size() - 1);
            open.pop_back();
        }
        const size_t depth = open.size();
        if (depth > 0)
            Begin(node, depth);
        const TUnarchivedKind kind = FGraph.GetKind(node);
        const bool container = kind == TUnarchivedKind::Array || IsDictionary(node);
        // An empty array or dictionary is written in its short form by Value. An instance is
        // opened even without children, because it still has its $class to show.
        if (container && (FGraph.GetEnd(node) > node + 1 || kind == TUnarchivedKind::Instance)) {
            Open(node, depth);
            open.push_back(node);
        } else {
            Value(node, depth);
        }
        if (FOut.size() >= nextPiece) {
            if (AFlush) {
                AFlush(FOut);
                FOut.clear();
            }
            if (AProgress)
                AProgress(node);
            // After a flush the output is empty and the next limit is again one piece. Without
            // AFlush the text keeps growing, so the limit moves ahead of it and progress is still
            // reported once per piece.
            nextPiece = FOut.size() + kFlushBytes;
        }
    }
    // Containers that reach to the last node have an End equal to the node count, which the loop
    // does not visit, so they are closed here.
    while (!open.empty()) {
        Close(open.back(), open.size() - 1);
        open.pop_back();
    }
    FOut += FXml ? "\n</plist>\n" : "\n";
    // Hands over the last, incomplete piece. Without AFlush the whole text stays in the caller's
    // string.
    if (AFlush && !FOut.empty()) {
        AFlush(FOut);
        FOut.clear();
    }
}

void TUnarchivedWriter::Begin(quint32 ANode, size_t ADepth)
{
    FOut += FXml || FOpenEmpty ? "\n" : ",\n";
    FOpenEmpty = false;
    FValues.Indent(ADepth);
    // Elements of an array have no key; the indentation already written is all they need.
    if (!IsDictionary(FGraph.GetParent(ANode)))
        return;
    FOut += FXml ? "<key>" : "\"";
    FValues.Text(FGraph.GetKeyText(ANode), PathOf(ANode));
    FOut += FXml ? "</key>\n" : "\": ";
    // In XML the key took a line of its own, so the value's line is indented separately. In JSON
    // the value follows on the same line.
    if (FXml)
        FValues.Indent(ADepth);
}

void TUnarchivedWriter::Open(quint32 ANode, size_t ADepth)
{
    // A target comes before its references in node order, so its pointer is ready when the first
    // of them is written.
    if (FGraph.IsReferenced(ANode))
        FPointers.emplace(ANode, FGraph.GetPointer(ANode));
    FOut += IsDictionary(ANode) ? (FXml ? "<dict>" : "{") : (FXml ? "<array>" : "[");
    // Set before the $class entry is written, which then takes no comma in front of it.
    FOpenEmpty = true;
    if (FGraph.GetKind(ANode) != TUnarchivedKind::Instance)
        return;
    const TUnarchivedClass* cls = FGraph.GetClass(ANode);
    Entry("$class", ADepth + 1);
    // The name stays null when no usable class record was found. JSON can say so with null; XML
    // property lists have no such value.
    if (!cls || cls->Name.isNull()) {
        if (FXml)
            Refuse(ANode, QStringLiteral("A class without a name"));
        FOut += "null";
    } else {
        String(cls->Name, ANode);
    }
    if (FGraph.IsMalformed(ANode)) {
        Entry("$malformed", ADepth + 1);
        FOut += FXml ? "<true/>" : "true";
    }
}

void TUnarchivedWriter::Close(quint32 ANode, size_t ADepth)
{
    FOut += '\n';
    FValues.Indent(ADepth);
    FOut += IsDictionary(ANode) ? (FXml ? "</dict>" : "}") : (FXml ? "</array>" : "]");
    // The closed container is itself an item of the one around it, so whatever follows there needs
    // a comma.
    FOpenEmpty = false;
}

void TUnarchivedWriter::Value(quint32 ANode, size_t ADepth)
{
    const TwynPListObject* value = FGraph.GetValueNode(ANode);
    switch (FGraph.GetKind(ANode)) {
    case TUnarchivedKind::Null:
        if (FXml)
            Refuse(ANode, QStringLiteral("A null value"));
        FOut += "null";
        return;
    case TUnarchivedKind::Value:
        FValues.Leaf(*value, ADepth, PathOf(ANode));
        return;
    case TUnarchivedKind::Date: {
        const QByteArrayView bytes = Bytes(value);
        double seconds = 0;
        if (Kind(value) == kIntegerKind) {
            // Eight-byte integers in a property list are signed and shorter ones are not: eight
            // bytes of FF are -1, while a single FF is 255.
            seconds = bytes.size() == 8 ? double(qint64(BigEndian(bytes))) : double(BigEndian(bytes));
        } else if (bytes.size() == 4) {
            // The value is first put together from its big-endian bytes, so its bits are right
            // whatever the host's byte order: 3F 80 00 00 becomes 0x3F800000, which is 1.0. memcpy
            // then reads these bits as a float without breaking aliasing rules.
            const quint32 bits = quint32(BigEndian(bytes));
            float single;
            std::memcpy(&single, &bits, 4);
            seconds = single;
        } else {
            const quint64 bits = BigEndian(bytes);
            std::memcpy(&seconds, &bits, 8);
        }
        FValues.Date(seconds, PathOf(ANode));
        return;
    }
    case TUnarchivedKind::Text:
        String(FGraph.GetText(ANode), ANode);
        return;
    case TUnarchivedKind::Array:
        // Only empty arrays get here, since Write opens those with elements.
        FOut += FXml ? "<array/>" : "[]";
        return;
    case TUnarchivedKind::Dictionary:
    case TUnarchivedKind::Instance:
        FOut += FXml ? "<dict/>" : "{}";
        return;
    case TUnarchivedKind::Reference: {
        const quint32 target = FGraph.GetTarget(ANode);
        auto known = FPointers.find(target);
        // A target that was empty did not pass through Open, so its pointer is made at the first
        // reference to it and then kept.
        if (known == FPointers.end())
            known = FPointers.emplace(target, FGraph.GetPointer(target)).first;
        if (FXml) {
            FOut += "<dict>";
            FOpenEmpty = true;
            Entry("$ref", ADepth + 1);
            // The text is the target's pointer, but the path given along with it is that of the
            // reference, so an error names the place being written.
            String(known->second, ANode);
            FOut += '\n';
            FValues.Indent(ADepth);
            FOut += "</dict>";
            FOpenEmpty = false;
        } else {
            FOut += "{\"$ref\": ";
            String(known->second, ANode);
            FOut += '}';
        }
        return;
    }
    }
}

} // namespace

// Starts a fresh writer for each call, so no pointers or comma state carry over from one graph to
// the next. With AFlush, AOut is emptied after each piece and is empty on return; without it, AOut
// holds the full text.
void WriteUnarchived(const TUnarchivedGraph& AGraph, TPListFormat AFormat, std::string& AOut,
                     const std::function<void(const std::string&)>& AFlush, const TPListWriteProgress& AProgress)
{
    TUnarchivedWriter(AGraph, AFormat, AOut).Write(AFlush, AProgress);
}
