#include "PListDiff.h"

#include "wynPList.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace {

// Thrown inside the comparison when its caller cancels it.
struct TCancelled {};

enum class TKind : quint8 { Null, Boolean, Fill, Integer, Real, Date, Data, String, Uid, Array, Dictionary, Other };

TKind KindOf(const TwynPListObject& node)
{
    const quint8 marker = node.GetMarker();
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x00)
            return TKind::Null;
        if (marker == 0x08 || marker == 0x09)
            return TKind::Boolean;
        return marker == 0x0F ? TKind::Fill : TKind::Other;
    case 0x1: return TKind::Integer;
    case 0x2: return TKind::Real;
    case 0x3: return TKind::Date;
    case 0x4: return TKind::Data;
    case 0x5:
    case 0x6: return TKind::String;
    case 0x8: return TKind::Uid;
    case 0xA: return TKind::Array;
    case 0xD: return TKind::Dictionary;
    default: return TKind::Other;
    }
}

bool IsContainer(TKind kind) { return kind == TKind::Array || kind == TKind::Dictionary; }

// The document a data value holds: the reader hangs its root under the data node.
const TwynPListObject* EmbeddedRoot(const TwynPListObject& node)
{
    return node.GetCount() == 1 && KindOf(node) == TKind::Data ? node.GetItems(0) : nullptr;
}

QByteArrayView BytesOf(const TwynPListObject& node)
{
    const TwynPListData* data = node.GetData();
    return data ? data->GetStream() : QByteArrayView();
}

// --- hashing --------------------------------------------------------------------------

constexpr quint64 kMultiplier = 0x9E3779B97F4A7C15ull;

quint64 Mix(quint64 hash, quint64 value)
{
    hash ^= value;
    hash *= kMultiplier;
    return hash ^ (hash >> 29);
}

quint64 Finish(quint64 hash)
{
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 33);
}

quint64 HashBytes(quint64 hash, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        hash = Mix(hash, word);
    }
    quint64 last = 0;
    if (left > 0)
        std::memcpy(&last, p, size_t(left));
    return Mix(Mix(hash, last), quint64(bytes.size()));
}

// --- texts ----------------------------------------------------------------------------

// A string payload's text, read in place: an AnsiString's bytes are Windows-1252
// characters, a WideString's big-endian UTF-16 units.
struct TText {
    enum : quint8 { Ansi, WideBigEndian, Host };
    const char* Bytes = nullptr;
    qsizetype Units = 0;
    quint8 Form = Ansi;
    QString Held; // the text of any other payload

    char16_t UnitAt(qsizetype i) const
    {
        switch (Form) {
        case Ansi: return AnsiCharToUnicode(quint8(Bytes[i]));
        case WideBigEndian: return char16_t((quint8(Bytes[2 * i]) << 8) | quint8(Bytes[2 * i + 1]));
        default: return reinterpret_cast<const char16_t*>(Bytes)[i];
        }
    }
};

TText TextOf(const TwynPListData* payload)
{
    TText text;
    if (!payload)
        return text;
    const std::type_info& type = typeid(*payload);
    if (type == typeid(TwynPListData_AnsiString) || type == typeid(TwynPListData_WideString)) {
        const QByteArrayView bytes = payload->GetStream();
        text.Bytes = bytes.data();
        text.Form = type == typeid(TwynPListData_AnsiString) ? TText::Ansi : TText::WideBigEndian;
        text.Units = text.Form == TText::Ansi ? bytes.size() : bytes.size() / 2;
    } else {
        text.Held = payload->GetAsString();
        text.Bytes = reinterpret_cast<const char*>(text.Held.utf16());
        text.Units = text.Held.size();
        text.Form = TText::Host;
    }
    return text;
}

bool TextsEqual(const TText& a, const TText& b)
{
    if (a.Units != b.Units)
        return false;
    if (a.Form == b.Form)
        return std::memcmp(a.Bytes, b.Bytes, size_t(a.Units) * (a.Form == TText::Ansi ? 1 : 2)) == 0;
    for (qsizetype i = 0; i < a.Units; ++i)
        if (a.UnitAt(i) != b.UnitAt(i))
            return false;
    return true;
}

// By the UTF-16 units, whatever the form, four to a word.
quint64 HashText(const TText& text)
{
    quint64 hash = Mix(0x5EED7E47ull, quint64(text.Units));
    qsizetype i = 0;
    for (; i + 4 <= text.Units; i += 4)
        hash = Mix(hash, quint64(text.UnitAt(i)) | quint64(text.UnitAt(i + 1)) << 16
                             | quint64(text.UnitAt(i + 2)) << 32 | quint64(text.UnitAt(i + 3)) << 48);
    quint64 last = 0;
    for (int shift = 0; i < text.Units; ++i, shift += 16)
        last |= quint64(text.UnitAt(i)) << shift;
    return Mix(hash, last);
}

bool KeysEqual(const TwynPListObject& a, const TwynPListObject& b)
{
    return TextsEqual(TextOf(a.GetName()), TextOf(b.GetName()));
}

// --- values ---------------------------------------------------------------------------

// An integer as a mathematical value: the byte its sign extends with (integers of fewer
// than 8 bytes are unsigned, as the format stores them) and its bytes after that byte's run.
struct TIntegerValue {
    quint8 Extension;
    QByteArrayView Digits;
    bool operator==(const TIntegerValue& other) const
    {
        return Extension == other.Extension && Digits == other.Digits;
    }
};

TIntegerValue IntegerValue(QByteArrayView bytes, bool isSigned)
{
    const quint8 extension = isSigned && !bytes.isEmpty() && (quint8(bytes[0]) & 0x80) ? 0xFF : 0x00;
    qsizetype start = 0;
    while (start < bytes.size() && quint8(bytes[start]) == extension)
        ++start;
    return {extension, bytes.sliced(start)};
}

TIntegerValue IntegerValueOf(const TwynPListObject& node)
{
    const QByteArrayView bytes = BytesOf(node);
    return IntegerValue(bytes, KindOf(node) == TKind::Integer && bytes.size() >= 8);
}

// A 4- or 8-byte big-endian IEEE number; false for other sizes.
bool ReadDouble(QByteArrayView bytes, double& value)
{
    if (bytes.size() != 4 && bytes.size() != 8)
        return false;
    quint64 bits = 0;
    for (char byte : bytes)
        bits = (bits << 8) | quint8(byte);
    if (bytes.size() == 4) {
        const quint32 single = quint32(bits);
        float number;
        std::memcpy(&number, &single, 4);
        value = number;
    } else {
        std::memcpy(&value, &bits, 8);
    }
    return true;
}

bool NumbersEqual(QByteArrayView a, QByteArrayView b)
{
    double x, y;
    const bool readA = ReadDouble(a, x);
    const bool readB = ReadDouble(b, y);
    if (readA && readB)
        return x == y || (std::isnan(x) && std::isnan(y));
    return !readA && !readB && a == b;
}

quint64 HashNumber(quint64 hash, QByteArrayView bytes)
{
    double value;
    if (!ReadDouble(bytes, value))
        return HashBytes(Mix(hash, 1), bytes);
    if (std::isnan(value))
        return Mix(hash, 2);
    if (value == 0)
        value = 0; // -0 hashes as 0
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return Mix(Mix(hash, 3), bits);
}

// Two values of the same kind that are not containers, and not both embedded documents.
bool ValuesEqual(const TwynPListObject& a, const TwynPListObject& b, TKind kind)
{
    switch (kind) {
    case TKind::Null:
    case TKind::Boolean:
    case TKind::Fill: return a.GetMarker() == b.GetMarker();
    case TKind::Integer:
    case TKind::Uid: return IntegerValueOf(a) == IntegerValueOf(b);
    case TKind::Real:
    case TKind::Date: return NumbersEqual(BytesOf(a), BytesOf(b));
    case TKind::String: return TextsEqual(TextOf(a.GetData()), TextOf(b.GetData()));
    case TKind::Data: return BytesOf(a) == BytesOf(b);
    default: return a.GetMarker() == b.GetMarker() && BytesOf(a) == BytesOf(b);
    }
}

// The hash of a value without children, agreeing with ValuesEqual.
quint64 LeafHash(const TwynPListObject& node, TKind kind)
{
    const quint64 hash = Mix(0xC0FFEEull, quint64(kind));
    switch (kind) {
    case TKind::Null:
    case TKind::Boolean:
    case TKind::Fill: return Mix(hash, node.GetMarker());
    case TKind::Integer:
    case TKind::Uid: {
        const TIntegerValue value = IntegerValueOf(node);
        return HashBytes(Mix(hash, value.Extension), value.Digits);
    }
    case TKind::Real:
    case TKind::Date: return HashNumber(hash, BytesOf(node));
    case TKind::String: return Mix(hash, HashText(TextOf(node.GetData())));
    case TKind::Data: return HashBytes(hash, BytesOf(node));
    default: return HashBytes(Mix(hash, node.GetMarker()), BytesOf(node));
    }
}

// --- the comparison -------------------------------------------------------------------

// One tree's nodes in pre-order: a node's subtree size gives where its next sibling
// stands, and its hash is made when an alignment first needs it.
struct TSide {
    std::vector<quint32> Sizes;
    std::vector<quint64> Hashes; // 0: not made yet
};

class TComparer {
public:
    TComparer(const std::atomic<bool>* cancel, std::atomic<double>* progress) : FCancel(cancel), FProgress(progress) {}

    void Run(const TwynPListObject& rootA, const TwynPListObject& rootB, TPListComparison& result);

private:
    struct TPending {
        TPListDiffEntry Entry;
        quint32 PreA; // the nodes' places in pre-order
        quint32 PreB;
    };
    struct TMatch {
        quint32 A;
        quint32 B;
        bool operator<(const TMatch& other) const { return A < other.A; }
    };
    struct TRange {
        quint32 A0, A1, B0, B1;
        quint32 Level; // how many anchorings made it
    };

    static constexpr quint64 kPollEvery = 1 << 16;
    // Exact alignment: at most this many steps of the edit-graph search per stretch, and
    // at most kMaxEdits differences (the search keeps one row per difference).
    static constexpr quint64 kSearchSteps = 1 << 22;
    static constexpr qint64 kMaxEdits = 2048;
    // Anchoring within anchoring goes this deep at most, so that its cost stays linear.
    static constexpr quint32 kMaxAnchorLevels = 24;

    void Work(quint64 units)
    {
        FWork += units;
        if (FWork >= kPollEvery) {
            FWork = 0;
            Poll();
        }
    }
    void Poll()
    {
        if (FCancel && FCancel->load(std::memory_order_relaxed))
            throw TCancelled();
        if (FProgress && FTotal)
            FProgress->store(std::min(1.0, double(FDone) / double(FTotal)), std::memory_order_relaxed);
    }

    void MeasureTree(const TwynPListObject& root, TSide& side);
    quint64 Hash(TSide& side, const TwynPListObject& node, quint32 pre);
    TPListDiffOp Decide(const TwynPListObject& a, const TwynPListObject& b) const;
    void Expand(const TPending& parent);
    void ExpandDictionary(const TPending& parent);
    void ExpandArray(const TPending& parent);
    void Child(const TPending& parent, int indexA, int indexB);
    void Align(quint32 n, quint32 m);
    bool SearchEdits(const TRange& range);
    void Anchor(const TRange& range);

    const std::atomic<bool>* FCancel;
    std::atomic<double>* FProgress;
    quint64 FWork = 0;
    quint64 FDone = 0; // nodes of either side that entries stand for
    quint64 FTotal = 0;

    TSide FA, FB;
    std::vector<TPending> FPending;
    std::vector<TPending> FChildren; // one container's, in order
    // The children of the container being expanded, and their pre-order places.
    std::vector<const TwynPListObject*> FItemsA, FItemsB;
    std::vector<quint32> FPreA, FPreB;
    std::vector<quint64> FHashA, FHashB;
    std::vector<TMatch> FMatches;
    std::vector<TRange> FRanges;
    std::vector<qint32> FTrace; // the edit search's rows
    std::vector<qint32> FRow;
};

void TComparer::MeasureTree(const TwynPListObject& root, TSide& side)
{
    struct TFrame {
        const TwynPListObject* Node;
        quint32 Pre;
        int Next;
    };
    side.Sizes.clear();
    side.Sizes.push_back(0);
    std::vector<TFrame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Node->GetCount()) {
            side.Sizes[frame.Pre] = quint32(side.Sizes.size() - frame.Pre);
            stack.pop_back();
            continue;
        }
        const TwynPListObject* child = frame.Node->GetItems(frame.Next++);
        const auto pre = quint32(side.Sizes.size());
        side.Sizes.push_back(0);
        stack.push_back({child, pre, 0});
        Work(1);
    }
}

quint64 TComparer::Hash(TSide& side, const TwynPListObject& node, quint32 pre)
{
    if (side.Hashes.empty())
        side.Hashes.assign(side.Sizes.size(), 0);
    if (const quint64 known = side.Hashes[pre])
        return known;

    // Post-order, one frame per open container (or embedded document).
    struct TFrame {
        const TwynPListObject* Node;
        quint32 Pre;
        quint32 NextPre;
        int Next;
        TKind Kind;
        quint64 Sum;
    };
    const auto leaf = [&](const TwynPListObject& item, quint32 itemPre, TKind kind) {
        const quint64 hash = LeafHash(item, kind) | 1; // never 0, which means "not made"
        side.Hashes[itemPre] = hash;
        return hash;
    };
    const auto opens = [](const TwynPListObject& item, TKind kind) {
        return IsContainer(kind) || (kind == TKind::Data && EmbeddedRoot(item));
    };
    const TKind kind = KindOf(node);
    if (!opens(node, kind))
        return leaf(node, pre, kind);

    std::vector<TFrame> stack{{&node, pre, pre + 1, 0, kind, 0}};
    quint64 hash = 0;
    for (;;) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Node->GetCount()) {
            hash = Finish(Mix(Mix(Mix(0xB0B0ull, quint64(frame.Kind)), frame.Sum), quint64(frame.Next))) | 1;
            side.Hashes[frame.Pre] = hash;
            const TwynPListObject* done = frame.Node;
            stack.pop_back();
            if (stack.empty())
                return hash;
            TFrame& owner = stack.back();
            owner.Sum = owner.Kind == TKind::Dictionary ? owner.Sum + Finish(Mix(HashText(TextOf(done->GetName())), hash))
                                                        : Mix(owner.Sum, hash);
            continue;
        }
        const TwynPListObject& child = *frame.Node->GetItems(frame.Next++);
        const quint32 childPre = frame.NextPre;
        frame.NextPre += side.Sizes[childPre];
        Work(1);
        quint64 childHash = side.Hashes[childPre];
        if (!childHash) {
            const TKind childKind = KindOf(child);
            if (opens(child, childKind)) {
                stack.push_back({&child, childPre, childPre + 1, 0, childKind, 0}); // frame is not valid after this
                continue;
            }
            childHash = leaf(child, childPre, childKind);
        }
        // Entries of a dictionary add up, so that their order does not count.
        frame.Sum = frame.Kind == TKind::Dictionary ? frame.Sum + Finish(Mix(HashText(TextOf(child.GetName())), childHash))
                                                    : Mix(frame.Sum, childHash);
    }
}

TPListDiffOp TComparer::Decide(const TwynPListObject& a, const TwynPListObject& b) const
{
    const TKind kind = KindOf(a);
    if (kind != KindOf(b))
        return TPListDiffOp::Changed;
    if (IsContainer(kind))
        return TPListDiffOp::Same;
    if (kind == TKind::Data && EmbeddedRoot(a) && EmbeddedRoot(b))
        return TPListDiffOp::Same;
    return ValuesEqual(a, b, kind) ? TPListDiffOp::Same : TPListDiffOp::Changed;
}

void TComparer::Run(const TwynPListObject& rootA, const TwynPListObject& rootB, TPListComparison& result)
{
    result.Entries.clear();
    result.Differences = 0;
    Poll();
    MeasureTree(rootA, FA);
    MeasureTree(rootB, FB);
    FTotal = FA.Sizes.size() + FB.Sizes.size();
    result.Entries.reserve(std::max(FA.Sizes.size(), FB.Sizes.size()));

    FPending.push_back({{&rootA, &rootB, kNoDiffIndex, kNoDiffIndex, 0, Decide(rootA, rootB)}, 0, 0});
    while (!FPending.empty()) {
        const TPending pending = FPending.back();
        FPending.pop_back();
        result.Entries.push_back(pending.Entry);
        const TPListDiffEntry& entry = pending.Entry;
        Work(1);
        switch (entry.Op) {
        case TPListDiffOp::Same:
            FDone += 2;
            Expand(pending);
            continue;
        case TPListDiffOp::Removed: FDone += FA.Sizes[pending.PreA]; break;
        case TPListDiffOp::Added: FDone += FB.Sizes[pending.PreB]; break;
        case TPListDiffOp::Changed: FDone += FA.Sizes[pending.PreA] + FB.Sizes[pending.PreB]; break;
        }
        ++result.Differences;
    }
    if (FProgress)
        FProgress->store(1.0, std::memory_order_relaxed);
}

void TComparer::Expand(const TPending& parent)
{
    const TwynPListObject& a = *parent.Entry.A;
    const TwynPListObject& b = *parent.Entry.B;
    const TKind kind = KindOf(a);
    FChildren.clear();
    if (kind == TKind::Dictionary) {
        ExpandDictionary(parent);
    } else if (kind == TKind::Array) {
        ExpandArray(parent);
    } else if (kind == TKind::Data && a.GetCount() == 1 && b.GetCount() == 1) {
        // Both hold a document: its root stands at the data value's place.
        FItemsA.assign(1, a.GetItems(0));
        FItemsB.assign(1, b.GetItems(0));
        FPreA.assign(1, parent.PreA + 1);
        FPreB.assign(1, parent.PreB + 1);
        Child(parent, 0, 0);
    } else {
        return;
    }
    for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it)
        FPending.push_back(*it);
}

// A child entry of parent: A's child indexA with B's child indexB, either of them -1.
void TComparer::Child(const TPending& parent, int indexA, int indexB)
{
    const TwynPListObject* a = indexA >= 0 ? FItemsA[size_t(indexA)] : nullptr;
    const TwynPListObject* b = indexB >= 0 ? FItemsB[size_t(indexB)] : nullptr;
    const TPListDiffOp op = a && b ? Decide(*a, *b) : a ? TPListDiffOp::Removed : TPListDiffOp::Added;
    FChildren.push_back({{a, b, indexA >= 0 ? quint32(indexA) : kNoDiffIndex, indexB >= 0 ? quint32(indexB) : kNoDiffIndex,
                          parent.Entry.Depth + 1, op},
                         indexA >= 0 ? FPreA[size_t(indexA)] : 0, indexB >= 0 ? FPreB[size_t(indexB)] : 0});
}

// The children of a container and their places in pre-order.
void ListChildren(const TwynPListObject& node, quint32 pre, const TSide& side,
                  std::vector<const TwynPListObject*>& items, std::vector<quint32>& places)
{
    const int count = node.GetCount();
    items.resize(size_t(count));
    places.resize(size_t(count));
    quint32 next = pre + 1;
    for (int i = 0; i < count; ++i) {
        items[size_t(i)] = node.GetItems(i);
        places[size_t(i)] = next;
        next += side.Sizes[next];
    }
}

void TComparer::ExpandDictionary(const TPending& parent)
{
    ListChildren(*parent.Entry.A, parent.PreA, FA, FItemsA, FPreA);
    ListChildren(*parent.Entry.B, parent.PreB, FB, FItemsB, FPreB);
    const int n = int(FItemsA.size());
    const int m = int(FItemsB.size());
    Work(quint64(n + m));

    // Keys in the same order, the usual case, match without a table.
    int same = 0;
    while (same < n && same < m && KeysEqual(*FItemsA[size_t(same)], *FItemsB[size_t(same)]))
        ++same;
    for (int i = 0; i < same; ++i)
        Child(parent, i, i);
    if (same == n && same == m)
        return;

    // The rest of B's keys by their hash: each slot chains B's children of that hash in
    // order, its head the first one not yet matched.
    struct TSlot {
        quint64 Hash;
        qint32 Head; // -1: empty
        qint32 Tail;
    };
    size_t capacity = 16;
    while (capacity < 2 * size_t(m - same))
        capacity *= 2;
    std::vector<TSlot> slots(capacity, TSlot{0, -1, -1});
    std::vector<qint32> next(size_t(m), -1);
    std::vector<bool> taken(size_t(m), false);
    const auto slotOf = [&](quint64 hash) -> TSlot& {
        size_t i = size_t(hash) & (capacity - 1);
        while (slots[i].Head >= 0 && slots[i].Hash != hash)
            i = (i + 1) & (capacity - 1);
        return slots[i];
    };
    for (int j = same; j < m; ++j) {
        const quint64 hash = HashText(TextOf(FItemsB[size_t(j)]->GetName()));
        TSlot& slot = slotOf(hash);
        if (slot.Head < 0) {
            slot = {hash, j, j};
        } else {
            next[size_t(slot.Tail)] = j;
            slot.Tail = j;
        }
    }
    for (int i = same; i < n; ++i) {
        const TwynPListObject& item = *FItemsA[size_t(i)];
        TSlot& slot = slotOf(HashText(TextOf(item.GetName())));
        int match = -1;
        for (qint32 j = slot.Head; j >= 0; j = next[size_t(j)]) {
            if (!taken[size_t(j)] && KeysEqual(item, *FItemsB[size_t(j)])) {
                match = j;
                taken[size_t(j)] = true;
                break;
            }
        }
        while (slot.Head >= 0 && taken[size_t(slot.Head)])
            slot.Head = next[size_t(slot.Head)];
        Child(parent, i, match);
    }
    for (int j = same; j < m; ++j)
        if (!taken[size_t(j)])
            Child(parent, -1, j);
}

void TComparer::ExpandArray(const TPending& parent)
{
    ListChildren(*parent.Entry.A, parent.PreA, FA, FItemsA, FPreA);
    ListChildren(*parent.Entry.B, parent.PreB, FB, FItemsB, FPreB);
    const auto n = quint32(FItemsA.size());
    const auto m = quint32(FItemsB.size());
    FHashA.resize(n);
    FHashB.resize(m);
    for (quint32 i = 0; i < n; ++i)
        FHashA[i] = Hash(FA, *FItemsA[i], FPreA[i]);
    for (quint32 j = 0; j < m; ++j)
        FHashB[j] = Hash(FB, *FItemsB[j], FPreB[j]);
    Align(n, m);

    // Between two matched elements: the pairs first, then A's rest, then B's rest.
    quint32 fromA = 0, fromB = 0;
    FMatches.push_back({n, m}); // the end
    for (const TMatch& match : FMatches) {
        const quint32 pairs = std::min(match.A - fromA, match.B - fromB);
        for (quint32 k = 0; k < pairs; ++k)
            Child(parent, int(fromA + k), int(fromB + k));
        for (quint32 i = fromA + pairs; i < match.A; ++i)
            Child(parent, int(i), -1);
        for (quint32 j = fromB + pairs; j < match.B; ++j)
            Child(parent, -1, int(j));
        if (match.A < n)
            Child(parent, int(match.A), int(match.B));
        fromA = match.A + 1;
        fromB = match.B + 1;
    }
}

// Fills FMatches with the aligned pairs of FHashA[0..n) and FHashB[0..m), in order.
void TComparer::Align(quint32 n, quint32 m)
{
    FMatches.clear();
    FRanges.clear();
    FRanges.push_back({0, n, 0, m, 0});
    while (!FRanges.empty()) {
        TRange range = FRanges.back();
        FRanges.pop_back();
        // Equal ends match as they stand.
        while (range.A0 < range.A1 && range.B0 < range.B1 && FHashA[range.A0] == FHashB[range.B0])
            FMatches.push_back({range.A0++, range.B0++});
        while (range.A0 < range.A1 && range.B0 < range.B1 && FHashA[range.A1 - 1] == FHashB[range.B1 - 1])
            FMatches.push_back({--range.A1, --range.B1});
        Work(quint64(range.A1 - range.A0) + (range.B1 - range.B0));
        if (range.A0 == range.A1 || range.B0 == range.B1)
            continue;
        if (!SearchEdits(range) && range.Level < kMaxAnchorLevels)
            Anchor(range);
    }
    std::sort(FMatches.begin(), FMatches.end());
}

// Myers' search for a shortest edit script, in O((N + M) D) steps, kept row by row for the
// way back; false (and nothing matched) when it would take more than the bounds allow.
bool TComparer::SearchEdits(const TRange& range)
{
    const qint64 n = range.A1 - range.A0;
    const qint64 m = range.B1 - range.B0;
    const quint64* a = FHashA.data() + range.A0;
    const quint64* b = FHashB.data() + range.B0;
    const qint64 maxD = std::min<qint64>({kMaxEdits, n + m, qint64(kSearchSteps / quint64(n + m))});
    if (maxD < 1)
        return false;
    const qint64 offset = maxD + 1;
    FRow.assign(size_t(2 * maxD + 3), -1);
    FTrace.clear();
    qint32* v = FRow.data() + offset;
    // Where a path of d differences enters diagonal k (x - y = k) furthest, from the row of
    // d - 1 (row(k') for |k'| < d); -1 when none does. down: by a step in B.
    const auto enter = [n, m](const auto& row, qint64 d, qint64 k, bool& down) {
        qint64 x = -1;
        if (k + 1 <= d - 1) {
            const qint64 p = row(k + 1);
            if (p >= 0 && p - k <= m) {
                x = p;
                down = true;
            }
        }
        if (k - 1 >= -(d - 1)) {
            const qint64 p = row(k - 1);
            if (p >= 0 && p + 1 <= n && p + 1 > x) {
                x = p + 1;
                down = false;
            }
        }
        return x;
    };
    for (qint64 d = 0; d <= maxD; ++d) {
        const auto previous = [v](qint64 k) { return qint64(v[k]); };
        for (qint64 k = -d; k <= d; k += 2) {
            bool down = false;
            qint64 x = d == 0 ? 0 : enter(previous, d, k, down);
            if (x < 0) {
                v[k] = -1;
                continue;
            }
            qint64 y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[k] = qint32(x);
            if (x < n || y < m)
                continue;
            // The way back, from the end to the start, one difference a row.
            for (qint64 e = d; e > 0; --e) {
                const qint64 diagonal = x - y;
                const auto row = [this, e](qint64 rowK) {
                    return qint64(FTrace[size_t((e - 1) * (e - 1) + rowK + (e - 1))]);
                };
                bool fromB = false;
                const qint64 startX = enter(row, e, diagonal, fromB);
                while (x > startX) {
                    FMatches.push_back({quint32(range.A0 + --x), quint32(range.B0 + --y)});
                }
                if (fromB) {
                    --y;
                } else {
                    --x;
                }
            }
            while (x > 0 && y > 0)
                FMatches.push_back({quint32(range.A0 + --x), quint32(range.B0 + --y)});
            return true;
        }
        FTrace.insert(FTrace.end(), v - d, v + d + 1);
        Work(quint64(2 * d + 1));
    }
    return false;
}

// Matches the elements that occur once on each side, as many of them as keep their order
// (a longest increasing run of B's places), and aligns the stretches between them anew.
void TComparer::Anchor(const TRange& range)
{
    struct TCount {
        quint64 Hash;
        quint32 InA, InB; // occurrences
        quint32 PlaceA, PlaceB;
    };
    const size_t elements = size_t(range.A1 - range.A0) + (range.B1 - range.B0);
    size_t capacity = 16;
    while (capacity < 2 * elements)
        capacity *= 2;
    std::vector<TCount> table(capacity, TCount{0, 0, 0, 0, 0});
    const auto count = [&](quint64 hash) -> TCount& {
        size_t i = size_t(hash) & (capacity - 1);
        while ((table[i].InA || table[i].InB) && table[i].Hash != hash)
            i = (i + 1) & (capacity - 1);
        table[i].Hash = hash;
        return table[i];
    };
    for (quint32 i = range.A0; i < range.A1; ++i) {
        TCount& c = count(FHashA[i]);
        ++c.InA;
        c.PlaceA = i;
    }
    for (quint32 j = range.B0; j < range.B1; ++j) {
        TCount& c = count(FHashB[j]);
        ++c.InB;
        c.PlaceB = j;
    }
    Work(elements);

    // The anchors in A's order, then the longest run of them whose B places increase
    // (patience sorting: tails[k] ends the best run of length k + 1).
    std::vector<TMatch> anchors;
    for (quint32 i = range.A0; i < range.A1; ++i) {
        const TCount& c = count(FHashA[i]);
        if (c.InA == 1 && c.InB == 1)
            anchors.push_back({i, c.PlaceB});
    }
    if (anchors.empty())
        return;
    std::vector<qint32> tails, before(anchors.size(), -1);
    for (size_t k = 0; k < anchors.size(); ++k) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), anchors[k].B,
                                         [&](qint32 t, quint32 place) { return anchors[size_t(t)].B < place; });
        if (at != tails.begin())
            before[k] = *(at - 1);
        if (at == tails.end())
            tails.push_back(qint32(k));
        else
            *at = qint32(k);
    }
    std::vector<TMatch> run;
    for (qint32 k = tails.back(); k >= 0; k = before[size_t(k)])
        run.push_back(anchors[size_t(k)]);
    std::reverse(run.begin(), run.end());

    quint32 fromA = range.A0, fromB = range.B0;
    for (const TMatch& anchor : run) {
        FMatches.push_back(anchor);
        FRanges.push_back({fromA, anchor.A, fromB, anchor.B, range.Level + 1});
        fromA = anchor.A + 1;
        fromB = anchor.B + 1;
    }
    FRanges.push_back({fromA, range.A1, fromB, range.B1, range.Level + 1});
}

} // namespace

bool ComparePLists(const TwynPListObject& ARootA, const TwynPListObject& ARootB, TPListComparison& AResult,
                   const std::atomic<bool>* ACancel, std::atomic<double>* AProgress)
{
    try {
        TComparer(ACancel, AProgress).Run(ARootA, ARootB, AResult);
        return true;
    } catch (const TCancelled&) {
        AResult.Entries.clear();
        AResult.Differences = 0;
        return false;
    }
}

QString DiffEntrySegment(const TPListDiffEntry& AEntry)
{
    const TwynPListObject* node = AEntry.A ? AEntry.A : AEntry.B;
    const TwynPListObject* owner = node && AEntry.Depth > 0 ? node->GetOwner() : nullptr;
    if (!owner)
        return QString();
    switch (KindOf(*owner)) {
    case TKind::Data: return QString(); // an embedded document's root
    case TKind::Dictionary: {
        const QString key = node->GetNameAsString();
        QString segment;
        segment.reserve(key.size() + 1);
        segment += QLatin1Char('/');
        for (QChar c : key) {
            if (c == QLatin1Char('~'))
                segment += QLatin1String("~0");
            else if (c == QLatin1Char('/'))
                segment += QLatin1String("~1");
            else
                segment += c;
        }
        return segment;
    }
    default:
        return QLatin1Char('/') + QString::number(AEntry.A ? AEntry.IndexA : AEntry.IndexB);
    }
}

QString DiffEntryPointer(const TPListComparison& AComparison, size_t AIndex)
{
    // The parent of an entry is the nearest one before it a level up: one pass back finds
    // every level.
    const std::vector<TPListDiffEntry>& entries = AComparison.Entries;
    std::vector<size_t> chain{AIndex};
    quint32 depth = entries[AIndex].Depth;
    for (size_t i = AIndex; depth > 0 && i-- > 0;) {
        if (entries[i].Depth == depth - 1) {
            chain.push_back(i);
            --depth;
        }
    }
    QString pointer;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        pointer += DiffEntrySegment(entries[*it]);
    return pointer;
}
