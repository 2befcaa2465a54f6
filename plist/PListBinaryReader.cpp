#include "PListBinaryReader.h"

#include "PListFormat.h"
#include "PListLoadBudget.h"
#include "PListMemory.h"
#include "wynPList.h"
#include "platform/Exceptions.h"

#include <QString>

#include <bitset>
#include <cstring>

namespace {

// Data values from this size on give their pages back once read (a mapped file's), in
// runs of values that follow each other of at least kReleaseRun bytes.
constexpr quint64 kReleaseFrom = quint64(8) << 10;
constexpr quint64 kReleaseRun = quint64(1) << 20;

QString HexByte(int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

constexpr quint64 kSaturated = quint64(1) << 62;

// Sums that stay at kSaturated instead of wrapping: shared references can make a tree
// larger than any 64-bit count.
quint64 AddSaturated(quint64 a, quint64 b) { return qMin(a + qMin(b, kSaturated), kSaturated); }

// What the pre-count knows of each object, by object index, in pages that exist once a
// container in them is reached: the memory follows the containers reached, not the object
// count a trailer claims. Leaves are remembered only where a page exists already.
class TObjectKinds {
public:
    enum TKind : quint8 { kUnknown, kLeaf, kInProgress, kDone };

    explicit TObjectKinds(quint64 objects) : FPages(size_t((objects + kPageSize - 1) / kPageSize)) {}

    TKind Kind(qint32 object) const
    {
        const TPage* page = FPages[size_t(object) / kPageSize].get();
        return page ? TKind(page->Kinds[size_t(object) % kPageSize]) : kUnknown;
    }
    void MarkLeaf(qint32 object)
    {
        if (TPage* page = FPages[size_t(object) / kPageSize].get())
            page->Kinds[size_t(object) % kPageSize] = kLeaf;
    }
    void Start(qint32 object)
    {
        std::unique_ptr<TPage>& page = FPages[size_t(object) / kPageSize];
        if (!page)
            page = std::make_unique<TPage>();
        page->Kinds[size_t(object) % kPageSize] = kInProgress;
    }
    // A container that is done, with the nodes below it.
    void Finish(qint32 object, quint64 nodes)
    {
        TPage& page = *FPages[size_t(object) / kPageSize];
        page.Kinds[size_t(object) % kPageSize] = kDone;
        page.Nodes[size_t(object) % kPageSize] = nodes;
    }
    quint64 Nodes(qint32 object) const { return FPages[size_t(object) / kPageSize]->Nodes[size_t(object) % kPageSize]; }

private:
    static constexpr size_t kPageSize = 512;
    struct TPage {
        quint8 Kinds[kPageSize] = {};
        quint64 Nodes[kPageSize];
    };
    std::vector<std::unique_ptr<TPage>> FPages;
};

} // namespace

// One flag per object index, kept in pages that exist once a flag in them has been set:
// the memory follows the containers visited, not the object count a trailer claims.
class TPListReader::TObjectFlags {
public:
    explicit TObjectFlags(quint64 count) : FPages(size_t((count + kPageBits - 1) / kPageBits)) {}

    bool Test(quint64 index) const
    {
        const std::unique_ptr<TPage>& page = FPages[size_t(index / kPageBits)];
        return page && page->test(size_t(index % kPageBits));
    }
    void Set(quint64 index, bool value)
    {
        std::unique_ptr<TPage>& page = FPages[size_t(index / kPageBits)];
        if (!page)
            page = std::make_unique<TPage>();
        page->set(size_t(index % kPageBits), value);
    }

private:
    static constexpr quint64 kPageBits = 1 << 15;
    using TPage = std::bitset<kPageBits>;
    std::vector<std::unique_ptr<TPage>> FPages;
};

TPListReader::TPListReader(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 begin,
                           quint64 size, TPListLoadBudget& budget, int depthBefore, int embeddingDepth)
    : FDocument(document), FBuffer(std::move(buffer)), FBegin(begin), FBase(FBuffer->Data() + begin), FSize(size),
      FBudget(budget), FDepthBefore(depthBefore), FEmbeddingDepth(embeddingDepth)
{
}

TPListReader::~TPListReader() = default;

quint64 TPListReader::BigEndian(const char* bytes, qsizetype count)
{
    quint64 value = 0;
    for (qsizetype i = 0; i < count; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

void TPListReader::Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size)
{
    TPListLoadBudget budget(document.FMinNodeLimit);
    TPListReader reader(document, std::move(buffer), begin, size, budget, 0, 0);
    reader.Read();
}

void TPListReader::ReadEmbedded(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer,
                                TPListLoadBudget& budget, int depthBefore)
{
    const quint64 size = buffer->Size();
    TPListReader reader(document, std::move(buffer), 0, size, budget, depthBefore, 1);
    reader.Read();
}

void TPListReader::Need(quint64 position, quint64 count) const
{
    if (position > FSize || count > FSize - position)
        throw EReadError();
}

quint8 TPListReader::Byte(quint64 position) const
{
    Need(position, 1);
    return quint8(FBase[position]);
}

quint64 TPListReader::Number(quint64 position, int count) const
{
    Need(position, quint64(count));
    return BigEndian(FBase + position, count);
}

qint32 TPListReader::Reference(quint64 position) const
{
    return qint32(quint32(Number(position, FDocument.FIndexSize)));
}

quint64 TPListReader::ObjectOffset(qint32 index) const
{
    if (index < 0 || quint64(index) >= FDocument.FNumberOfObjects)
        throw EListError(index);
    const quint64 offset = Number(FDocument.FOffsetTableOffset + quint64(index) * FDocument.FOffsetSize,
                                  FDocument.FOffsetSize);
    if (offset >= FSize)
        throw EPListException(QStringLiteral("Object %1 lies beyond the end of the data (offset %2)").arg(index).arg(offset));
    return offset;
}

qint32 TPListReader::ReadCount(quint8 marker, quint64& position) const
{
    if ((marker & 0x0F) != 0x0F)
        return marker & 0x0F;
    const quint8 countMarker = Byte(position);
    if ((countMarker >> 4) != 0x1)
        throw EPListException(QStringLiteral("Additional temp marker %1 not supported yet").arg(HexByte(countMarker)));
    // No more than 8 bytes are ever read into a 64-bit number.
    const quint64 size = quint64(1) << (countMarker & 0x0F);
    if (size > 8)
        throw EPListException(QStringLiteral("Count of %1 bytes not supported yet").arg(size));
    ++position;
    const quint64 value = Number(position, int(size));
    position += size;
    return qint32(quint32(value)); // only the low 32 bits count; <= 0 means nothing
}

TwynPListObject* TPListReader::NewNode(TwynPListObject* owner)
{
    FBudget.Charge(1);
    return new TwynPListObject(owner);
}

void TPListReader::Fill(TwynPListObject* node, TwynPListData* payload, bool asName, quint64 position, quint64 size)
{
    if (asName)
        node->SetName(payload);
    else
        node->SetData(payload);
    Need(position, size);
    payload->BorrowStream(FBase + position, quint32(size));
}

void TPListReader::ReadEmbedded(TwynPListObject* node, quint64 position, quint64 size)
{
    if (FEmbeddingDepth + 1 > TwynPList::kMaxEmbeddingDepth)
        throw EPListException(
            QStringLiteral("Embedded documents nested deeper than %1 levels").arg(TwynPList::kMaxEmbeddingDepth));
    TwynPList embedded;
    TPListReader reader(embedded, FBuffer, FBegin + position, size, FBudget, FDepthBefore + int(FStack.size()) + 1,
                        FEmbeddingDepth + 1);
    reader.Read();
    // The data node adopts the embedded tree; the embedded root keeps the shared bytes.
    // The document lets go of the root only once the node holds it.
    embedded.FRoot->SetOwner(node);
    embedded.FRoot.release();
}

void TPListReader::ReleaseBehind(quint64 from, quint64 to)
{
    // Reading a value's marker and signature brings its pages in, and the system maps
    // their neighbours with them: a file of large values would be held in memory whole
    // while it loads. Their pages go back (read again from the file when a value is
    // looked at) in runs, since each call costs far more than a page.
    if (from > FReleaseTo + kReleaseFrom || from < FReleaseFrom) {
        FlushRelease();
        FReleaseFrom = from;
    }
    FReleaseTo = qMax(FReleaseTo, to);
    if (FReleaseTo - FReleaseFrom >= kReleaseRun)
        FlushRelease();
}

void TPListReader::FlushRelease()
{
    if (FReleaseTo > FReleaseFrom)
        FBuffer->ReleasePages(FBegin + FReleaseFrom, FBegin + FReleaseTo);
    FReleaseFrom = FReleaseTo;
}

void TPListReader::ReadObject(TwynPListObject* node, qint32 index, bool asKey)
{
    const quint64 offset = ObjectOffset(index);
    const quint8 marker = quint8(FBase[offset]);
    node->SetMarker(marker);
    quint64 position = offset + 1;
    const int low = marker & 0x0F;

    switch (marker >> 4) {
    case 0x0:
        if (low == 8 || low == 9)
            node->SetData(new TwynPListData_Boolean(node));
        return;
    case 0x1: Fill(node, new TwynPListData_Integer(node), false, position, quint64(1) << low); return;
    case 0x2: Fill(node, new TwynPListData_Real(node), false, position, quint64(1) << low); return;
    case 0x3: Fill(node, new TwynPListData_Date(node), false, position, quint64(1) << low); return;
    case 0x8: Fill(node, new TwynPListData_UID(node), false, position, quint64(low) + 1); return;
    case 0x4: {
        auto* payload = new TwynPListData_Data(node);
        node->SetData(payload);
        const qint32 count = ReadCount(marker, position);
        if (count <= 0)
            return;
        Fill(node, payload, false, position, quint64(count));
        if (count > 8 && std::memcmp(FBase + position, kBinaryPListSignature, 8) == 0)
            ReadEmbedded(node, position, quint64(count));
        if (quint64(count) >= kReleaseFrom)
            ReleaseBehind(position, position + quint64(count));
        return;
    }
    case 0x5:
    case 0x6: {
        TwynPListData* payload = NewStringPayload(node, (marker >> 4) == 0x5);
        if (asKey)
            node->SetName(payload);
        else
            node->SetData(payload);
        const qint32 count = ReadCount(marker, position);
        if (count > 0)
            Fill(node, payload, asKey, position, quint64(count) * ((marker >> 4) == 0x6 ? 2 : 1));
        return;
    }
    case 0xA:
    case 0xD: {
        const qint32 count = ReadCount(marker, position);
        if (count <= 0)
            return;
        if (FOnPath->Test(quint64(index)))
            throw EPListException(QStringLiteral("Object %1 contains itself").arg(index));
        if (FDepthBefore + int(FStack.size()) >= TwynPList::kMaxDepth)
            throw EPListException(
                QStringLiteral("Object %1 is nested deeper than %2 levels").arg(index).arg(TwynPList::kMaxDepth));
        const bool dictionary = (marker >> 4) == 0xD;
        const quint64 refs = quint64(count) * FDocument.FIndexSize;
        // Room for the children, but never more than the references could name.
        const quint64 room = position < FSize ? (FSize - position) / FDocument.FIndexSize : 0;
        node->ReserveChildren(quint32(qMin<quint64>(quint64(count), room)));
        FStack.push_back(TFrame{node, position, position + refs, count, 0, index, dictionary, false});
        FOnPath->Set(quint64(index), true);
        return;
    }
    default:
        throw EPListException(QStringLiteral("Marker %1 not supported yet").arg(HexByte(marker & 0xF0)));
    }
}

// A container with children, as the build will read it; false for anything else,
// including what cannot be read (the build reports that itself).
bool TPListReader::ContainerAt(qint32 object, TContainer& container) const
{
    if (object < 0 || quint64(object) >= FDocument.FNumberOfObjects)
        return false;
    const quint64 offset = BigEndian(FBase + FDocument.FOffsetTableOffset + quint64(object) * FDocument.FOffsetSize,
                                     FDocument.FOffsetSize);
    if (offset >= FSize)
        return false;
    const quint8 marker = quint8(FBase[offset]);
    if ((marker >> 4) != 0xA && (marker >> 4) != 0xD)
        return false;
    quint64 position = offset + 1;
    qint32 count;
    try {
        count = ReadCount(marker, position);
    } catch (const Exception&) {
        return false;
    }
    if (count <= 0)
        return false;
    // A count beyond the end of the data gives the children whose references fit.
    const quint64 room = position < FSize ? (FSize - position) / FDocument.FIndexSize : 0;
    container.Refs = position;
    container.Entries = qMin<quint64>(quint64(count), room);
    container.RefCount = (marker >> 4) == 0xD ? 2 * quint64(count) : quint64(count);
    return true;
}

// Shared references make a tree grow with every level that shares: a file of a few
// hundred bytes can stand for billions of nodes. Measure the tree over the object graph,
// each container object once, before anything is built. References that cannot be
// followed count as leaves: the build reports them.
TPListReader::TTreeSize TPListReader::MeasureTree(qint32 top) const
{
    struct TVisit {
        qint32 Object;
        TContainer Container;
        quint64 Next;
        quint64 Nodes;
    };
    TObjectKinds kinds(FDocument.FNumberOfObjects);
    std::vector<TVisit> stack;
    quint64 entries = 0;
    quint64 topNodes = 0;
    const auto enter = [&](qint32 object, const TContainer& container) {
        kinds.Start(object);
        entries = AddSaturated(entries, container.Entries);
        stack.push_back(TVisit{object, container, 0, container.Entries});
    };

    TContainer container;
    if (!ContainerAt(top, container))
        return TTreeSize{0, 0};
    enter(top, container);
    while (!stack.empty()) {
        TVisit& visit = stack.back();
        if (visit.Next == visit.Container.RefCount) {
            const quint64 nodes = visit.Nodes;
            kinds.Finish(visit.Object, nodes);
            stack.pop_back();
            if (stack.empty())
                topNodes = nodes;
            else
                stack.back().Nodes = AddSaturated(stack.back().Nodes, nodes);
            continue;
        }
        const quint64 position = visit.Container.Refs + visit.Next * FDocument.FIndexSize;
        ++visit.Next;
        if (position > FSize || FSize - position < FDocument.FIndexSize) {
            visit.Next = visit.Container.RefCount; // the build fails here with a read error
            continue;
        }
        const qint32 child = qint32(quint32(BigEndian(FBase + position, FDocument.FIndexSize)));
        if (child < 0 || quint64(child) >= FDocument.FNumberOfObjects)
            continue; // the build fails on it
        switch (kinds.Kind(child)) {
        case TObjectKinds::kLeaf:
        case TObjectKinds::kInProgress: // a cycle: the build fails on it
            break;
        case TObjectKinds::kDone:
            visit.Nodes = AddSaturated(visit.Nodes, kinds.Nodes(child));
            break;
        case TObjectKinds::kUnknown:
            if (ContainerAt(child, container))
                enter(child, container); // visit is no longer valid from here on
            else
                kinds.MarkLeaf(child);
            break;
        }
    }
    return TTreeSize{topNodes, entries};
}

// Sets or raises the load's limit from the measured tree and refuses a tree beyond it, or
// one that the memory left could not hold, before anything is built.
void TPListReader::Plan(const TTreeSize& tree)
{
    // An embedded document costs work by its size even when it builds few nodes, and a
    // shared one is read once per reference: charge its objects to the load too.
    const quint64 objects = FEmbeddingDepth > 0 ? FDocument.FNumberOfObjects : 0;
    const quint64 nodes = AddSaturated(1, tree.Nodes); // with the root
    const quint64 unshared = AddSaturated(AddSaturated(tree.Entries, 1), objects);
    if (FEmbeddingDepth == 0)
        FBudget.AllowTop(unshared);
    else
        FBudget.AllowEmbedded(FBase, unshared);
    FBudget.Check(AddSaturated(nodes, objects));
    FBudget.PlanMemory(nodes);
    FBudget.Charge(1 + objects); // the nodes below the root are charged as they are built
}

void TPListReader::Read()
{
    TwynPList& doc = FDocument;
    if (FSize < 32)
        throw EReadError();
    const char* trailer = FBase + FSize - 32;
    doc.FOffsetSize = quint8(trailer[6]);
    doc.FIndexSize = quint8(trailer[7]);
    doc.FNumberOfObjects = BigEndian(trailer + 8, 8);
    doc.FTopLevelObjectIndex = BigEndian(trailer + 16, 8);
    doc.FOffsetTableOffset = BigEndian(trailer + 24, 8);

    // Refuse what no file can hold before anything is sized from it.
    if (doc.FOffsetSize == 0 || doc.FOffsetSize > 8)
        throw EPListException(QStringLiteral("Offset size %1 is not valid").arg(doc.FOffsetSize));
    if (doc.FIndexSize == 0 || doc.FIndexSize > 8)
        throw EPListException(QStringLiteral("Object reference size %1 is not valid").arg(doc.FIndexSize));
    if (doc.FNumberOfObjects > FSize)
        throw EPListException(
            QStringLiteral("%1 objects cannot fit in %2 bytes").arg(doc.FNumberOfObjects).arg(FSize));
    if (doc.FOffsetTableOffset > FSize || doc.FNumberOfObjects * doc.FOffsetSize > FSize - doc.FOffsetTableOffset)
        throw EPListException(QStringLiteral("The offset table lies beyond the end of the data"));

    doc.FRoot.reset(new TwynPListRootObject);
    doc.FRoot->FBuffer = FBuffer;

    const qint32 top = qint32(quint32(doc.FTopLevelObjectIndex));
    Plan(MeasureTree(top));
    FOnPath = std::make_unique<TObjectFlags>(doc.FNumberOfObjects);

    ReadObject(doc.FRoot.get(), top, false);
    while (!FStack.empty()) {
        TFrame& frame = FStack.back();
        if (frame.Next == frame.Count) {
            if (frame.Dictionary && !frame.Values) {
                frame.Values = true;
                frame.Next = 0;
                continue;
            }
            FOnPath->Set(quint64(frame.Object), false);
            FStack.pop_back();
            continue;
        }
        // ReadObject may push a frame: take what is needed from this one first.
        const qint32 i = frame.Next++;
        TwynPListObject* const container = frame.Node;
        if (frame.Values) {
            const qint32 reference = Reference(frame.ValueRefs + quint64(i) * doc.FIndexSize);
            ReadObject(container->GetItems(i), reference, false);
        } else {
            const bool key = frame.Dictionary;
            const quint64 position = frame.KeyRefs + quint64(i) * doc.FIndexSize;
            TwynPListObject* child = NewNode(container);
            ReadObject(child, Reference(position), key);
        }
    }
    FlushRelease();
}
