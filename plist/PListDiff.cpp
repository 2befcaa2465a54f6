#include "PListDiff.h"

#include "PListMemory.h"
#include "wynPList.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

// Whether a data value holds a document: the reader hangs its root under the data node.
bool HoldsDocument(const TwynPListObject& node) { return node.GetCount() > 0 && KindOf(node) == TKind::Data; }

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
    // By the address of the type's record, which is cheaper than comparing names; a record
    // of another address (a copy in another module) only takes the slower way.
    const std::type_info* type = &typeid(*payload);
    if (type == &typeid(TwynPListData_AnsiString) || type == &typeid(TwynPListData_WideString)) {
        const QByteArrayView bytes = payload->GetStream();
        text.Bytes = bytes.data();
        text.Form = type == &typeid(TwynPListData_AnsiString) ? TText::Ansi : TText::WideBigEndian;
        text.Units = text.Form == TText::Ansi ? bytes.size() : bytes.size() / 2;
    } else {
        text.Held = payload->GetAsString();
        text.Bytes = reinterpret_cast<const char*>(text.Held.utf16());
        text.Units = text.Held.size();
        text.Form = TText::Host;
    }
    return text;
}

// A string value's text: its marker tells how its bytes stand.
TText TextOfValue(const TwynPListObject& node)
{
    TText text;
    const QByteArrayView bytes = BytesOf(node);
    text.Bytes = bytes.data();
    text.Form = node.GetMarker() >> 4 == 0x5 ? TText::Ansi : TText::WideBigEndian;
    text.Units = text.Form == TText::Ansi ? bytes.size() : bytes.size() / 2;
    return text;
}

bool TextsEqual(const TText& a, const TText& b)
{
    if (a.Units != b.Units)
        return false;
    if (a.Units == 0)
        return true;
    if (a.Form == b.Form)
        return std::memcmp(a.Bytes, b.Bytes, size_t(a.Units) * (a.Form == TText::Ansi ? 1 : 2)) == 0;
    for (qsizetype i = 0; i < a.Units; ++i)
        if (a.UnitAt(i) != b.UnitAt(i))
            return false;
    return true;
}

// Four Latin-1 characters (bytes, first lowest) as four UTF-16 units (first lowest).
quint64 Widen(quint32 bytes)
{
    quint64 units = bytes;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFull;
    return (units | (units << 8)) & 0x00FF00FF00FF00FFull;
}

// Whether a word holds a byte from 0x80 to 0x9F, where Windows-1252 differs from Latin-1.
bool HasAnsiHigh(quint64 word)
{
    constexpr quint64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const quint64 zeroWhereHigh = (word & 0xE0E0E0E0E0E0E0E0ull) ^ kHighs;
    return ((zeroWhereHigh - kOnes) & ~zeroWhereHigh & kHighs) != 0;
}

// By the UTF-16 units, whatever the form, four to a word (the first lowest); a word of
// the text's bytes is read at once where its units are the bytes (or their swapped pairs).
quint64 HashText(const TText& text)
{
    quint64 hash = Mix(0x5EED7E47ull, quint64(text.Units));
    qsizetype i = 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        for (quint64 word; i + 8 <= text.Units; i += 8) {
            if (text.Form != TText::Ansi)
                break;
            std::memcpy(&word, text.Bytes + i, 8);
            if (HasAnsiHigh(word))
                break;
            hash = Mix(Mix(hash, Widen(quint32(word))), Widen(quint32(word >> 32)));
        }
        for (quint64 word; i + 4 <= text.Units && text.Form != TText::Ansi; i += 4) {
            std::memcpy(&word, text.Bytes + 2 * i, 8);
            if (text.Form == TText::WideBigEndian)
                word = ((word >> 8) & 0x00FF00FF00FF00FFull) | ((word & 0x00FF00FF00FF00FFull) << 8);
            hash = Mix(hash, word);
        }
    }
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

bool NumbersEqual(QByteArrayView a, QByteArrayView b)
{
    double x, y;
    const bool readA = ReadFloat(a, x);
    const bool readB = ReadFloat(b, y);
    if (readA && readB)
        return x == y || (std::isnan(x) && std::isnan(y));
    return !readA && !readB && a == b;
}

quint64 HashNumber(quint64 hash, QByteArrayView bytes)
{
    double value;
    if (!ReadFloat(bytes, value))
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
    case TKind::String: return TextsEqual(TextOfValue(a), TextOfValue(b));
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
    case TKind::String: return Mix(hash, HashText(TextOfValue(node)));
    case TKind::Data: return HashBytes(hash, BytesOf(node));
    default: return HashBytes(Mix(hash, node.GetMarker()), BytesOf(node));
    }
}

// --- the comparison -------------------------------------------------------------------

// One tree's nodes in pre-order: a node's subtree size gives where its next sibling
// stands, and its hash is made when an alignment first needs it.
template <class T>
using TBigVector = std::vector<T, TPoolAllocator<T>>;

// A container (or embedded document) whose hash is being made, post-order.
struct THashFrame {
    const TwynPListObject* Node;
    quint32 Pre;
    quint32 NextPre;
    int Next;
    TKind Kind;
    quint64 Sum;
};

struct TSide {
    TBigVector<quint32> Sizes;
    TBigVector<quint64> Hashes; // 0: not made yet; made room for before the first hash
};

void MakeRoomForHashes(TSide& side)
{
    if (side.Hashes.empty())
        side.Hashes.assign(side.Sizes.size(), 0);
}

// Counts the work done on one thread, and now and then looks whether the caller has
// cancelled (and adds the nodes its thread has done to the count all threads share, and
// tells the progress, when given).
class TPoll {
public:
    explicit TPoll(const std::atomic<bool>* cancel, std::atomic<double>* progress = nullptr,
                   quint64* localDone = nullptr, std::atomic<quint64>* sharedDone = nullptr,
                   const quint64* total = nullptr)
        : FCancel(cancel), FProgress(progress), FLocalDone(localDone), FSharedDone(sharedDone), FTotal(total)
    {
    }
    void Work(quint64 units)
    {
        FWork += units;
        if (FWork >= kPollEvery) {
            FWork = 0;
            Check();
        }
    }
    void Check()
    {
        if (FCancel && FCancel->load(std::memory_order_relaxed))
            throw TCancelled();
        if (FLocalDone && *FLocalDone) {
            FSharedDone->fetch_add(*FLocalDone, std::memory_order_relaxed);
            *FLocalDone = 0;
        }
        if (FProgress && FSharedDone && *FTotal)
            FProgress->store(std::min(1.0, double(FSharedDone->load(std::memory_order_relaxed)) / double(*FTotal)),
                             std::memory_order_relaxed);
    }

private:
    static constexpr quint64 kPollEvery = 1 << 16;
    const std::atomic<bool>* FCancel;
    std::atomic<double>* FProgress;
    quint64* FLocalDone;
    std::atomic<quint64>* FSharedDone;
    const quint64* FTotal;
    quint64 FWork = 0;
};

// Runs first here and second on a thread of its own, each with a poll of its own, and
// raises what either raised once both are done.
template <class TFirst, class TSecond>
void RunBoth(TPoll& poll, const std::atomic<bool>* cancel, TFirst&& first, TSecond&& second)
{
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            TPoll own(cancel);
            second(own);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        first(poll);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
}

// How many threads a comparison uses at most.
unsigned ThreadsToUse()
{
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return threads;
}

// Starts up to count threads running body, as many as the system gives.
template <class TBody>
void StartThreads(std::vector<std::thread>& pool, unsigned count, const TBody& body)
{
    pool.reserve(count);
    try {
        while (pool.size() < count)
            pool.emplace_back(body);
    } catch (const std::system_error&) {
        // fewer threads, or none: the caller's thread does the rest
    }
}

// Runs task(k, poll) for every k in [0, count), on up to ThreadsToUse() threads, this one
// among them, each with a poll of its own; raises what a task raised once all are done.
template <class TTask>
void RunTasks(size_t count, const std::atomic<bool>* cancel, TTask&& task)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        TPoll poll(cancel);
        for (size_t k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) {
            try {
                task(k, poll);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    if (count > 1)
        StartThreads(pool, unsigned(std::min<size_t>(ThreadsToUse(), count) - 1), run);
    run();
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The top of the document a node belongs to (an embedded document's is its outer one's).
const TwynPListObject* TopOf(const TwynPListObject& node)
{
    const TwynPListObject* top = &node;
    while (top->GetOwner())
        top = top->GetOwner();
    return top;
}

// The sizes of the subtrees, in pre-order.
void MeasureTree(const TwynPListObject& root, TSide& side, TPoll& poll)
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
        const int count = frame.Node->GetCount();
        const int from = frame.Next;
        // Leaves, most of the nodes, take no frame.
        while (frame.Next < count && frame.Node->GetItems(frame.Next)->GetCount() == 0) {
            side.Sizes.push_back(1);
            ++frame.Next;
        }
        poll.Work(quint64(frame.Next - from) + 1);
        if (frame.Next == count) {
            side.Sizes[frame.Pre] = quint32(side.Sizes.size() - frame.Pre);
            stack.pop_back();
            continue;
        }
        const TwynPListObject* child = frame.Node->GetItems(frame.Next++);
        const auto pre = quint32(side.Sizes.size());
        side.Sizes.push_back(0);
        stack.push_back({child, pre, 0}); // frame is not valid after this
    }
}

// The hash of node's subtree (pre its place), made once; stack is the caller's room for
// the containers being hashed. Threads may hash disjoint subtrees of one side at once.
quint64 Hash(TSide& side, std::vector<THashFrame>& stack, const TwynPListObject& node, quint32 pre, TPoll& poll)
{
    if (const quint64 known = side.Hashes[pre])
        return known;

    const auto leaf = [&](const TwynPListObject& item, quint32 itemPre, TKind kind) {
        const quint64 hash = LeafHash(item, kind) | 1; // never 0, which means "not made"
        side.Hashes[itemPre] = hash;
        return hash;
    };
    // Anything with children takes a frame: containers, data holding a document, and (in a
    // damaged file) a value that a container's key left children under. A data value's
    // bytes do not count beside its document; other values' do.
    const auto open = [&stack](const TwynPListObject& item, quint32 itemPre, TKind kind) {
        const quint64 own = IsContainer(kind) || kind == TKind::Data ? 0 : LeafHash(item, kind);
        stack.push_back({&item, itemPre, itemPre + 1, 0, kind, own});
    };
    const TKind kind = KindOf(node);
    if (node.GetCount() == 0)
        return leaf(node, pre, kind);

    stack.clear();
    open(node, pre, kind);
    quint64 hash = 0;
    for (;;) {
        THashFrame& frame = stack.back();
        if (frame.Next == frame.Node->GetCount()) {
            hash = Finish(Mix(Mix(Mix(0xB0B0ull, quint64(frame.Kind)), frame.Sum), quint64(frame.Next))) | 1;
            side.Hashes[frame.Pre] = hash;
            const TwynPListObject* done = frame.Node;
            stack.pop_back();
            if (stack.empty())
                return hash;
            THashFrame& owner = stack.back();
            owner.Sum = owner.Kind == TKind::Dictionary ? owner.Sum + Finish(Mix(HashText(TextOf(done->GetName())), hash))
                                                        : Mix(owner.Sum, hash);
            continue;
        }
        const TwynPListObject& child = *frame.Node->GetItems(frame.Next++);
        const quint32 childPre = frame.NextPre;
        frame.NextPre += side.Sizes[childPre];
        poll.Work(1);
        quint64 childHash = side.Hashes[childPre];
        if (!childHash) {
            const TKind childKind = KindOf(child);
            if (child.GetCount() > 0) {
                open(child, childPre, childKind); // frame is not valid after this
                continue;
            }
            childHash = leaf(child, childPre, childKind);
        }
        // Entries of a dictionary add up, so that their order does not count.
        frame.Sum = frame.Kind == TKind::Dictionary ? frame.Sum + Finish(Mix(HashText(TextOf(child.GetName())), childHash))
                                                    : Mix(frame.Sum, childHash);
    }
}

constexpr quint32 kUnmatched = 0xFFFFFFFFu;

// Calls child(i, j) for the children of two aligned arrays of n and m elements (matchOf[i]:
// the B element A's i is matched with, or kUnmatched), from A's fromA and B's fromB to A's
// matched element lastA (or to the ends when lastA is n), in the order of the entries:
// between two matched elements the pairs first, then A's rest, then B's rest. -1 stands
// for no element.
template <class TChild>
void PairChildren(const quint32* matchOf, quint32 fromA, quint32 fromB, quint32 lastA, quint32 n, quint32 m,
                  TChild&& child)
{
    for (quint32 i = fromA; i <= lastA; ++i) {
        if (i < n && matchOf[i] == kUnmatched)
            continue;
        const quint32 j = i < n ? matchOf[i] : m; // the end matches the end
        const quint32 pairs = std::min(i - fromA, j - fromB);
        for (quint32 k = 0; k < pairs; ++k)
            child(int(fromA + k), int(fromB + k));
        for (quint32 k = fromA + pairs; k < i; ++k)
            child(int(k), -1);
        for (quint32 k = fromB + pairs; k < j; ++k)
            child(-1, int(k));
        if (i < n)
            child(int(i), int(j));
        fromA = i + 1;
        fromB = j + 1;
    }
}

// What the comparers of one comparison share: the two sides, and the count of the nodes
// that entries stand for.
struct TShared {
    TShared(const std::atomic<bool>* cancel, std::atomic<double>* progress) : Cancel(cancel), Progress(progress) {}
    const std::atomic<bool>* Cancel;
    std::atomic<double>* Progress;
    TSide A, B;
    std::atomic<quint64> Done{0};
    quint64 Total = 0;
    bool TwoDocuments = false;
};

class TComparer {
public:
    explicit TComparer(TShared& shared)
        : FShared(shared), FA(shared.A), FB(shared.B),
          FPoll(shared.Cancel, shared.Progress, &FDone, &shared.Done, &shared.Total)
    {
    }

    void Run(const TwynPListObject& rootA, const TwynPListObject& rootB, TPListComparison& result);

private:
    // A comparer of some of the children of the pair owner entered last, on a thread of its
    // own, with searchSteps steps of exact search.
    TComparer(const TComparer& owner, quint64 searchSteps)
        : FShared(owner.FShared), FA(owner.FA), FB(owner.FB),
          FPoll(FShared.Cancel, FShared.Progress, &FDone, &FShared.Done, &FShared.Total), FWorker(true),
          FOpen(owner.FOpen), FSearchStepsLeft(searchSteps)
    {
    }

    // An entry still to be made: which children of the open pair one level up (the
    // owners are FOpen[Depth - 1]), and their places in pre-order.
    struct TPending {
        quint32 IndexA; // kNoDiffIndex: only in B
        quint32 IndexB; // kNoDiffIndex: only in A
        quint32 PreA;
        quint32 PreB;
        quint32 Depth;
    };
    struct TMatch {
        quint32 A;
        quint32 B;
    };
    struct TRange {
        quint32 A0, A1, B0, B1;
        quint32 Level; // how many anchorings made it
    };

    // Exact alignment: at most kSearchSteps steps of the edit-graph search per stretch and
    // kAllSearchSteps for all of one comparison, and at most kMaxEdits differences (the
    // search keeps one row per difference).
    static constexpr quint64 kSearchSteps = 1 << 22;
    static constexpr quint64 kAllSearchSteps = quint64(1) << 28;
    static constexpr qint64 kMaxEdits = 2048;
    // Anchoring within anchoring goes this deep at most, so that its cost stays linear.
    static constexpr quint32 kMaxAnchorLevels = 24;
    static constexpr quint32 kWindow = 512;

    void Work(quint64 units) { FPoll.Work(units); }
    // Whether the two sides are read at the same time, each on a thread: when they are two
    // documents and there is much to do.
    bool BothAtOnce(quint64 work) const { return FShared.TwoDocuments && !FWorker && work >= kWorkForAThread; }
    static constexpr quint64 kWorkForAThread = 1 << 14;
    // Whether an array whose children hold this many nodes is hashed and walked on several
    // threads, in shares of its children (as many shares whatever the threads, so that the
    // result does not depend on them).
    bool InShares(quint64 nodes) const
    {
        return FShared.TwoDocuments && !FWorker && nodes >= kNodesForShares && ThreadsToUse() > 1;
    }
    // Whether the children of two containers at preA and preB, their places in FPreA and
    // FPreB, are many enough for that, none of them a quarter of them or more (a large one
    // is better entered as it stands, to be walked in shares in turn).
    bool InShares(quint32 preA, quint32 preB) const
    {
        const quint64 nodes = quint64(FA.Sizes[preA]) + FB.Sizes[preB] - 2;
        if (!InShares(nodes))
            return false;
        quint32 largest = 0;
        for (quint32 place : FPreA)
            largest = std::max(largest, FA.Sizes[place]);
        for (quint32 place : FPreB)
            largest = std::max(largest, FB.Sizes[place]);
        return quint64(largest) * 4 <= nodes;
    }
    static constexpr quint64 kNodesForShares = 1 << 16;
    static constexpr size_t kShares = 64;
    // The hashes of the two arrays' elements, whose places are in FPreA and FPreB.
    void HashInShares(const TwynPListObject& a, const TwynPListObject& b);
    // Makes the entries of the children of the two arrays entered last (at preA and preB,
    // their children's places in FPreA and FPreB, aligned by FMatchOf), and of all below
    // them, on several threads, and appends them in order.
    void WalkInShares(quint32 preA, quint32 preB, quint32 depth);
    // Likewise for the children of two dictionaries, paired in FPairs.
    void WalkPairsInShares(quint32 depth);
    template <class TChild>
    void PairKeys(const TwynPListObject& a, const TwynPListObject& b, TChild&& child);
    // Some children of the pair entered last, walked on a thread of their own.
    struct TShare {
        TShare(quint32 fromA, quint32 fromB, quint32 lastA, quint64 nodes)
            : FromA(fromA), FromB(fromB), LastA(lastA), Nodes(nodes)
        {
        }
        // An array's children from A's FromA and B's FromB to A's matched element LastA (or
        // to the ends when LastA is A's count); a dictionary's pairs [FromA, LastA).
        quint32 FromA, FromB, LastA;
        quint64 Nodes;
        TPListComparison Result;
        quint64 StepsLeft = 0;
        std::exception_ptr Failure;
        bool Done = false; // with Result, or Failure, or neither once another share failed
    };
    // Runs walk(comparer, share) for every share on several threads, each with a comparer
    // of its own and the share's part of the exact search's steps by its nodes, and appends
    // the shares' entries in order.
    template <class TWalk>
    void WalkShares(std::vector<TShare>& shares, quint64 nodes, TWalk&& walk);
    // Makes the entries that wait, and of all below them.
    void Drain()
    {
        while (!FPending.empty()) {
            const TPending pending = FPending.back();
            FPending.pop_back();
            Add(ChildEntry(pending.Depth, pending.IndexA, pending.IndexB), pending.PreA, pending.PreB);
        }
    }

    static TPListDiffOp Decide(const TwynPListObject& a, const TwynPListObject& b);
    void Enter(const TPListDiffEntry& entry, quint32 preA, quint32 preB);
    void EnterDictionary(const TwynPListObject& a, const TwynPListObject& b, quint32 preA, quint32 preB, quint32 depth);
    void EnterArray(const TwynPListObject& a, const TwynPListObject& b, quint32 preA, quint32 preB, quint32 depth);
    void Add(const TPListDiffEntry& entry, quint32 preA, quint32 preB);
    // The entry of A's child indexA with B's child indexB of the pair entered last (either
    // index kNoDiffIndex when that side has none), at their places preA and preB.
    TPListDiffEntry ChildEntry(quint32 depth, quint32 indexA, quint32 indexB) const
    {
        const auto& [ownerA, ownerB] = FOpen[depth - 1];
        const TwynPListObject* a = indexA != kNoDiffIndex ? ownerA->GetItems(int(indexA)) : nullptr;
        const TwynPListObject* b = indexB != kNoDiffIndex ? ownerB->GetItems(int(indexB)) : nullptr;
        return {a, b, indexA, indexB, depth, a && b ? Decide(*a, *b) : a ? TPListDiffOp::Removed : TPListDiffOp::Added};
    }
    // A child entry to come: A's child indexA with B's child indexB (either -1 when that
    // side has none). Children that are not entered in turn are made at once, until the
    // first that is: it and the rest wait in FPending.
    void Child(quint32 depth, int indexA, int indexB, quint32 preA, quint32 preB)
    {
        const quint32 a = indexA >= 0 ? quint32(indexA) : kNoDiffIndex;
        const quint32 b = indexB >= 0 ? quint32(indexB) : kNoDiffIndex;
        if (!FDeferring) {
            const TPListDiffEntry entry = ChildEntry(depth, a, b);
            if (!Entered(entry)) {
                Add(entry, preA, preB);
                return;
            }
            FDeferring = true;
        }
        FPending.push_back({a, b, preA, preB, depth});
    }
    // Every pair at the same place with children is compared inside: containers, data
    // holding documents, and values with children in a damaged file.
    static bool Entered(const TPListDiffEntry& entry)
    {
        return entry.Op == TPListDiffOp::Same && (entry.A->GetCount() > 0 || entry.B->GetCount() > 0);
    }
    void Align(quint32 n, quint32 m);
    void Match(quint32 a, quint32 b) { FMatchOf[a] = b; }
    bool SearchEdits(const TRange& range);
    bool Anchor(const TRange& range);
    void AlignByWindows(const TRange& range);

    TShared& FShared;
    TSide& FA;
    TSide& FB;
    quint64 FDone = 0; // nodes of either side that entries stand for, not yet in FShared.Done
    TPoll FPoll;
    bool FWorker = false;
    TPListComparison* FResult = nullptr;
    bool FDeferring = false; // a child of the pair entered last waits to be entered

    TBigVector<TPending> FPending;
    // The pairs entered, by depth: the owners of the pending entries of the next level.
    std::vector<std::pair<const TwynPListObject*, const TwynPListObject*>> FOpen;
    // The children of the pair being entered: for a dictionary their places in pre-order,
    // for an array their hashes and, for each of A's, the index of the B child it is
    // matched with.
    TBigVector<quint32> FPreA, FPreB;
    TBigVector<quint64> FHashA, FHashB;
    TBigVector<quint32> FMatchOf;
    TBigVector<TMatch> FPairs; // a large dictionary's children, to be walked in shares
    std::vector<TRange> FRanges;
    quint64 FSearchStepsLeft = kAllSearchSteps;
    TBigVector<TMatch> FFound; // the last search's matches, last first
    std::vector<qint32> FTrace; // the edit search's rows
    std::vector<qint32> FRow;
    std::vector<THashFrame> FHashStack;
};

TPListDiffOp TComparer::Decide(const TwynPListObject& a, const TwynPListObject& b)
{
    const TKind kind = KindOf(a);
    if (kind != KindOf(b))
        return TPListDiffOp::Changed;
    if (IsContainer(kind))
        return TPListDiffOp::Same;
    if (kind == TKind::Data && HoldsDocument(a) && HoldsDocument(b))
        return TPListDiffOp::Same;
    return ValuesEqual(a, b, kind) ? TPListDiffOp::Same : TPListDiffOp::Changed;
}

void TComparer::Run(const TwynPListObject& rootA, const TwynPListObject& rootB, TPListComparison& result)
{
    result.Entries.clear();
    result.Differences = 0;
    FPoll.Check();
    FShared.TwoDocuments = TopOf(rootA) != TopOf(rootB);
    const auto measureA = [&](TPoll& poll) { MeasureTree(rootA, FA, poll); };
    const auto measureB = [&](TPoll& poll) { MeasureTree(rootB, FB, poll); };
    if (FShared.TwoDocuments) {
        RunBoth(FPoll, FShared.Cancel, measureA, measureB);
    } else {
        measureA(FPoll);
        measureB(FPoll);
    }
    FShared.Total = FA.Sizes.size() + FB.Sizes.size();
    // Every entry stands for a node of A or of B: room for the most there can be (only what
    // is written takes memory) spares a growth that would copy them all.
    result.Entries.reserve(FA.Sizes.size() + FB.Sizes.size());
    AdviseHugePages(result.Entries.data(), result.Entries.capacity() * sizeof(TPListDiffEntry));

    FResult = &result;
    Add({&rootA, &rootB, kNoDiffIndex, kNoDiffIndex, 0, Decide(rootA, rootB)}, 0, 0);
    Drain();
}

void TComparer::Add(const TPListDiffEntry& entry, quint32 preA, quint32 preB)
{
    FResult->Entries.push_back(entry);
    Work(1);
    switch (entry.Op) {
    case TPListDiffOp::Same:
        FDone += 2;
        Enter(entry, preA, preB);
        return;
    case TPListDiffOp::Removed: FDone += FA.Sizes[preA]; break;
    case TPListDiffOp::Added: FDone += FB.Sizes[preB]; break;
    case TPListDiffOp::Changed: FDone += FA.Sizes[preA] + FB.Sizes[preB]; break;
    }
    ++FResult->Differences;
}

// The children's places in pre-order.
void ListPlaces(const TwynPListObject& node, quint32 pre, const TSide& side, TBigVector<quint32>& places)
{
    const int count = node.GetCount();
    places.resize(size_t(count));
    quint32 next = pre + 1;
    for (int i = 0; i < count; ++i) {
        places[size_t(i)] = next;
        next += side.Sizes[next];
    }
}

// The places in pre-order of a container's children taken in increasing order.
class TPlaces {
public:
    TPlaces(const TSide& side, quint32 pre) : FSide(side), FPre(pre + 1) {}
    // From the child index, whose place is pre.
    TPlaces(const TSide& side, quint32 index, quint32 pre) : FSide(side), FPre(pre), FIndex(index) {}
    quint32 Of(quint32 index)
    {
        for (; FIndex < index; ++FIndex)
            FPre += FSide.Sizes[FPre];
        return FPre;
    }

private:
    const TSide& FSide;
    quint32 FPre;
    quint32 FIndex = 0;
};

// Pushes the entries of a pair's children, when it has any to compare, to come next.
void TComparer::Enter(const TPListDiffEntry& entry, quint32 preA, quint32 preB)
{
    const TwynPListObject& a = *entry.A;
    const TwynPListObject& b = *entry.B;
    if (!Entered(entry))
        return;
    FOpen.resize(entry.Depth);
    FOpen.emplace_back(&a, &b);
    FDeferring = false;
    const size_t first = FPending.size(); // the children that wait go here in order, then turn round
    const size_t room = first + size_t(a.GetCount()) + size_t(b.GetCount());
    if (FPending.capacity() < room)
        FPending.reserve(std::max(room, 2 * FPending.capacity()));
    // Two documents' roots stand at their data values' place, aligned as one element each.
    if (KindOf(a) == TKind::Dictionary)
        EnterDictionary(a, b, preA, preB, entry.Depth + 1);
    else
        EnterArray(a, b, preA, preB, entry.Depth + 1);
    std::reverse(FPending.begin() + std::ptrdiff_t(first), FPending.end());
}

void TComparer::EnterDictionary(const TwynPListObject& a, const TwynPListObject& b, quint32 preA, quint32 preB,
                                quint32 depth)
{
    ListPlaces(a, preA, FA, FPreA);
    ListPlaces(b, preB, FB, FPreB);
    const bool inShares = InShares(preA, preB);
    FPairs.clear();
    const auto child = [&](int i, int j) {
        if (inShares)
            FPairs.push_back({i >= 0 ? quint32(i) : kNoDiffIndex, j >= 0 ? quint32(j) : kNoDiffIndex});
        else
            Child(depth, i, j, i >= 0 ? FPreA[size_t(i)] : 0, j >= 0 ? FPreB[size_t(j)] : 0);
    };
    PairKeys(a, b, child);
    if (inShares)
        WalkPairsInShares(depth);
}

// Calls child(i, j) for the children of two dictionaries in the order of their entries:
// A's keys in A's order (each with the B child of the same key, or -1), then B's other keys.
template <class TChild>
void TComparer::PairKeys(const TwynPListObject& a, const TwynPListObject& b, TChild&& child)
{
    const int n = a.GetCount();
    const int m = b.GetCount();
    Work(quint64(n + m));

    // Keys in the same order, the usual case, match without a table.
    int same = 0;
    while (same < n && same < m && KeysEqual(*a.GetItems(same), *b.GetItems(same)))
        ++same;
    for (int i = 0; i < same; ++i)
        child(i, i);
    if (same == n && same == m)
        return;

    // The rest of B's keys by their hash: each slot chains B's children of that hash in
    // order, its head the first one not yet matched.
    struct TSlot {
        quint64 Hash;
        qint32 Head; // -1: all matched
        qint32 Tail; // -1: an empty slot
    };
    size_t capacity = 16;
    while (capacity < 2 * size_t(m - same))
        capacity *= 2;
    TBigVector<TSlot> slots(capacity, TSlot{0, -1, -1});
    TBigVector<qint32> next(size_t(m), -1);
    std::vector<bool> taken(size_t(m), false);
    const auto slotOf = [&](quint64 hash) -> TSlot& {
        size_t i = size_t(hash) & (capacity - 1);
        while (slots[i].Tail >= 0 && slots[i].Hash != hash)
            i = (i + 1) & (capacity - 1);
        return slots[i];
    };
    for (int j = same; j < m; ++j) {
        const quint64 hash = HashText(TextOf(b.GetItems(j)->GetName()));
        TSlot& slot = slotOf(hash);
        if (slot.Tail < 0) {
            slot = {hash, j, j};
        } else {
            next[size_t(slot.Tail)] = j;
            slot.Tail = j;
        }
    }
    for (int i = same; i < n; ++i) {
        const TwynPListObject& item = *a.GetItems(i);
        TSlot& slot = slotOf(HashText(TextOf(item.GetName())));
        int match = -1;
        for (qint32 j = slot.Head; j >= 0; j = next[size_t(j)]) {
            if (!taken[size_t(j)] && KeysEqual(item, *b.GetItems(j))) {
                match = j;
                taken[size_t(j)] = true;
                break;
            }
        }
        while (slot.Head >= 0 && taken[size_t(slot.Head)])
            slot.Head = next[size_t(slot.Head)];
        child(i, match);
    }
    for (int j = same; j < m; ++j)
        if (!taken[size_t(j)])
            child(-1, j);
}

void TComparer::EnterArray(const TwynPListObject& a, const TwynPListObject& b, quint32 preA, quint32 preB,
                           quint32 depth)
{
    const auto n = quint32(a.GetCount());
    const auto m = quint32(b.GetCount());
    FHashA.resize(n);
    FHashB.resize(m);
    std::vector<THashFrame> otherStack;
    const auto hashA = [&](TPoll& poll) {
        MakeRoomForHashes(FA);
        TPlaces places(FA, preA);
        for (quint32 i = 0; i < n; ++i)
            FHashA[i] = Hash(FA, FHashStack, *a.GetItems(int(i)), places.Of(i), poll);
    };
    const auto hashB = [&](TPoll& poll) {
        MakeRoomForHashes(FB);
        TPlaces places(FB, preB);
        for (quint32 j = 0; j < m; ++j)
            FHashB[j] = Hash(FB, otherStack, *b.GetItems(int(j)), places.Of(j), poll);
    };
    bool inShares = false;
    if (InShares(quint64(FA.Sizes[preA]) + FB.Sizes[preB] - 2)) {
        ListPlaces(a, preA, FA, FPreA);
        ListPlaces(b, preB, FB, FPreB);
        inShares = InShares(preA, preB);
    }
    if (n == 0 || m == 0 || (n == 1 && m == 1)) {
        FMatchOf.assign(n, kUnmatched); // nothing to align: they are paired in any case
    } else if (inShares) {
        HashInShares(a, b);
        Align(n, m);
    } else if (BothAtOnce(quint64(n) + m)) {
        RunBoth(FPoll, FShared.Cancel, hashA, hashB);
        Align(n, m);
    } else {
        hashA(FPoll);
        hashB(FPoll);
        Align(n, m);
    }

    if (inShares) {
        FHashA = {}; // room for the walk
        FHashB = {};
        WalkInShares(preA, preB, depth);
        return;
    }
    TPlaces placesA(FA, preA), placesB(FB, preB);
    PairChildren(FMatchOf.data(), 0, 0, n, n, m, [&](int i, int j) {
        Child(depth, i, j, i >= 0 ? placesA.Of(quint32(i)) : 0, j >= 0 ? placesB.Of(quint32(j)) : 0);
    });
}

// The hashes of two arrays' elements, a share of each side's elements on a thread.
void TComparer::HashInShares(const TwynPListObject& a, const TwynPListObject& b)
{
    const size_t n = FPreA.size(), m = FPreB.size();
    MakeRoomForHashes(FA);
    MakeRoomForHashes(FB);
    RunTasks(2 * kShares, FShared.Cancel, [&](size_t k, TPoll& poll) {
        const bool sideA = k < kShares;
        const size_t share = sideA ? k : k - kShares;
        const size_t count = sideA ? n : m;
        const TwynPListObject& owner = sideA ? a : b;
        TSide& side = sideA ? FA : FB;
        const TBigVector<quint32>& places = sideA ? FPreA : FPreB;
        TBigVector<quint64>& hashes = sideA ? FHashA : FHashB;
        std::vector<THashFrame> stack;
        for (size_t i = count * share / kShares, end = count * (share + 1) / kShares; i < end; ++i)
            hashes[i] = Hash(side, stack, *owner.GetItems(int(i)), places[i], poll);
    });
}

void TComparer::WalkInShares(quint32 preA, quint32 preB, quint32 depth)
{
    // Shares of about the same number of nodes, each from just after a matched element (or
    // the start) to the next matched element after its part of the nodes (or the end); each
    // gets its part of the exact search's steps by its nodes.
    const auto n = quint32(FPreA.size()), m = quint32(FPreB.size());
    const quint32 endA = preA + FA.Sizes[preA], endB = preB + FB.Sizes[preB];
    const auto placeA = [&](quint32 i) { return i < n ? FPreA[i] : endA; };
    const auto placeB = [&](quint32 j) { return j < m ? FPreB[j] : endB; };
    const quint64 nodes = quint64(endA - preA - 1) + (endB - preB - 1);
    std::vector<TShare> shares;
    quint32 fromA = 0, fromB = 0;
    for (quint32 i = 0; i < n; ++i) {
        const quint32 j = FMatchOf[i];
        if (j == kUnmatched)
            continue;
        const quint64 shareNodes = quint64(placeA(i + 1) - placeA(fromA)) + (placeB(j + 1) - placeB(fromB));
        if (shareNodes * kShares >= nodes) {
            shares.emplace_back(fromA, fromB, i, shareNodes);
            fromA = i + 1;
            fromB = j + 1;
        }
    }
    shares.emplace_back(fromA, fromB, n, quint64(endA - placeA(fromA)) + (endB - placeB(fromB)));
    WalkShares(shares, nodes, [&](TComparer& comparer, const TShare& share) {
        TPlaces placesA(FA, share.FromA, placeA(share.FromA)), placesB(FB, share.FromB, placeB(share.FromB));
        PairChildren(FMatchOf.data(), share.FromA, share.FromB, share.LastA, n, m, [&](int i, int j) {
            const quint32 a = i >= 0 ? quint32(i) : kNoDiffIndex;
            const quint32 b = j >= 0 ? quint32(j) : kNoDiffIndex;
            comparer.Add(comparer.ChildEntry(depth, a, b), i >= 0 ? placesA.Of(a) : 0, j >= 0 ? placesB.Of(b) : 0);
            comparer.Drain();
        });
    });
}

void TComparer::WalkPairsInShares(quint32 depth)
{
    // Shares of about the same number of nodes, in the pairs' order.
    const auto nodesOf = [this](const TMatch& pair) {
        return quint64(pair.A != kNoDiffIndex ? FA.Sizes[FPreA[pair.A]] : 0)
               + (pair.B != kNoDiffIndex ? FB.Sizes[FPreB[pair.B]] : 0);
    };
    quint64 nodes = 0;
    for (const TMatch& pair : FPairs)
        nodes += nodesOf(pair);
    std::vector<TShare> shares;
    quint32 from = 0;
    quint64 shareNodes = 0;
    for (quint32 k = 0; k < quint32(FPairs.size()); ++k) {
        shareNodes += nodesOf(FPairs[k]);
        if (shareNodes * kShares >= nodes || k + 1 == FPairs.size()) {
            shares.emplace_back(from, 0, k + 1, shareNodes);
            from = k + 1;
            shareNodes = 0;
        }
    }
    WalkShares(shares, nodes, [&](TComparer& comparer, const TShare& share) {
        for (quint32 k = share.FromA; k < share.LastA; ++k) {
            const TMatch& pair = FPairs[k];
            comparer.Add(comparer.ChildEntry(depth, pair.A, pair.B), pair.A != kNoDiffIndex ? FPreA[pair.A] : 0,
                         pair.B != kNoDiffIndex ? FPreB[pair.B] : 0);
            comparer.Drain();
        }
    });
}

template <class TWalk>
void TComparer::WalkShares(std::vector<TShare>& shares, quint64 nodes, TWalk&& walk)
{
    for (TShare& share : shares)
        share.StepsLeft = FSearchStepsLeft / nodes * share.Nodes;
    MakeRoomForHashes(FA); // before the threads, which may hash what lies below
    MakeRoomForHashes(FB);

    std::mutex mutex;
    std::condition_variable doneOne;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < shares.size();) {
            TShare& share = shares[k];
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    TComparer comparer(*this, share.StepsLeft);
                    share.Result.Entries.reserve(size_t(share.Nodes)); // an entry stands for a node or two
                    comparer.FResult = &share.Result;
                    walk(comparer, share);
                    FShared.Done.fetch_add(comparer.FDone, std::memory_order_relaxed);
                    share.StepsLeft = comparer.FSearchStepsLeft;
                } catch (...) {
                    share.Failure = std::current_exception();
                    failed = true;
                }
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                share.Done = true;
            }
            doneOne.notify_all();
        }
    };
    std::vector<std::thread> pool;
    StartThreads(pool, ThreadsToUse(), work);
    if (pool.empty())
        work();
    // The shares' entries go after one another as they are done, each given back at once.
    quint64 stepsLeft = 0;
    for (TShare& share : shares) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            doneOne.wait(lock, [&share] { return share.Done; });
        }
        if (failed.load())
            break;
        FResult->Entries.insert(FResult->Entries.end(), share.Result.Entries.begin(), share.Result.Entries.end());
        FResult->Differences += share.Result.Differences;
        stepsLeft += share.StepsLeft;
        share.Result = {};
    }
    for (std::thread& thread : pool)
        thread.join();
    for (const TShare& share : shares)
        if (share.Failure)
            std::rethrow_exception(share.Failure);
    FSearchStepsLeft = stepsLeft + FSearchStepsLeft % nodes;
    FPoll.Check();
}

// Fills FMatchOf with the aligned pairs of FHashA[0..n) and FHashB[0..m).
void TComparer::Align(quint32 n, quint32 m)
{
    FMatchOf.assign(n, kUnmatched);
    FRanges.clear();
    FRanges.push_back({0, n, 0, m, 0});
    while (!FRanges.empty()) {
        TRange range = FRanges.back();
        FRanges.pop_back();
        // Equal ends match as they stand.
        while (range.A0 < range.A1 && range.B0 < range.B1 && FHashA[range.A0] == FHashB[range.B0])
            Match(range.A0++, range.B0++);
        while (range.A0 < range.A1 && range.B0 < range.B1 && FHashA[range.A1 - 1] == FHashB[range.B1 - 1])
            Match(--range.A1, --range.B1);
        Work(quint64(range.A1 - range.A0) + (range.B1 - range.B0));
        if (range.A0 == range.A1 || range.B0 == range.B1)
            continue;
        if (SearchEdits(range)) {
            for (const TMatch& match : FFound)
                Match(match.A, match.B);
        } else if (range.Level >= kMaxAnchorLevels || !Anchor(range)) {
            AlignByWindows(range);
        }
    }
}

// A stretch without anchors, whose differences are too many for one search, is aligned a
// window at a time: the exact alignment of the next kWindow elements of each side, of
// which the part in the first half of A's window is kept. Once the searches have used up
// their steps, the rest is paired in order.
void TComparer::AlignByWindows(const TRange& range)
{
    quint32 a = range.A0, b = range.B0;
    while (a < range.A1 && b < range.B1) {
        const quint32 endA = std::min(range.A1, a + kWindow), endB = std::min(range.B1, b + kWindow);
        if (!SearchEdits({a, endA, b, endB, range.Level}))
            return;
        const bool last = endA == range.A1 && endB == range.B1;
        const quint32 keep = last ? endA : a + (endA - a) / 2;
        std::reverse(FFound.begin(), FFound.end()); // in order
        quint32 nextA = keep, nextB = std::min(endB, b + (keep - a));
        for (const TMatch& match : FFound) {
            if (match.A >= keep)
                break;
            Match(match.A, match.B);
            nextA = match.A + 1;
            nextB = match.B + 1;
        }
        if (last)
            return;
        // Onwards from the last match kept, by a good part of a window at least.
        if (nextA < a + kWindow / 8) {
            nextB = std::min(endB, std::max(nextB, b + (keep - a)));
            nextA = keep;
        }
        a = nextA;
        b = nextB;
    }
}

// Myers' search for a shortest edit script, in O((N + M) D) steps, kept row by row for the
// way back. Its matches go to FFound, last first; false (and none) when it would take more
// than the bounds allow.
bool TComparer::SearchEdits(const TRange& range)
{
    const qint64 n = range.A1 - range.A0;
    const qint64 m = range.B1 - range.B0;
    const quint64* a = FHashA.data() + range.A0;
    const quint64* b = FHashB.data() + range.B0;
    const qint64 maxD = std::min<qint64>({kMaxEdits, n + m, qint64(kSearchSteps / quint64(n + m)),
                                          qint64(FSearchStepsLeft / quint64(n + m))});
    FFound.clear();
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
                    FFound.push_back({quint32(range.A0 + --x), quint32(range.B0 + --y)});
                }
                if (fromB) {
                    --y;
                } else {
                    --x;
                }
            }
            while (x > 0 && y > 0)
                FFound.push_back({quint32(range.A0 + --x), quint32(range.B0 + --y)});
            return true;
        }
        FTrace.insert(FTrace.end(), v - d, v + d + 1);
        Work(quint64(2 * d + 1));
        FSearchStepsLeft -= std::min(FSearchStepsLeft, quint64(n + m));
    }
    return false;
}

// Matches the elements that occur once on each side, as many of them as keep their order
// (a longest increasing run of B's places), and aligns the stretches between them anew;
// false when there are none.
bool TComparer::Anchor(const TRange& range)
{
    // A's elements by their hash (read at their first place in A), each with whether it
    // occurs more than once in A and the place of the one equal element in B, or that there
    // are none or several.
    constexpr quint32 kNone = 0xFFFFFFFFu, kSeveral = 0xFFFFFFFEu, kRepeated = 0x80000000u;
    struct TCount {
        quint32 Tag;    // the hash's high half: most slots of other hashes are passed by it alone
        quint32 PlaceA; // kNone: an empty slot; kRepeated set: not unique
        quint32 PlaceB;
    };
    size_t capacity = 16;
    while (capacity < 2 * size_t(range.A1 - range.A0))
        capacity *= 2;
    TBigVector<TCount> table(capacity, TCount{0, kNone, kNone});
    const auto find = [&](quint64 hash) -> TCount& {
        const auto tag = quint32(hash >> 32);
        size_t i = size_t(hash) & (capacity - 1);
        while (table[i].PlaceA != kNone && (table[i].Tag != tag || FHashA[table[i].PlaceA & ~kRepeated] != hash))
            i = (i + 1) & (capacity - 1);
        return table[i];
    };
    // The table is far larger than the caches: its slots are fetched a few elements ahead.
    constexpr quint32 kAhead = 16;
    const auto fetch = [&](const TBigVector<quint64>& hashes, quint32 place, quint32 end) {
        if (place + kAhead < end)
            __builtin_prefetch(&table[size_t(hashes[place + kAhead]) & (capacity - 1)], 1);
    };
    for (quint32 i = range.A0; i < range.A1; ++i) {
        fetch(FHashA, i, range.A1);
        TCount& c = find(FHashA[i]);
        if (c.PlaceA == kNone)
            c = {quint32(FHashA[i] >> 32), i, kNone};
        else
            c.PlaceA |= kRepeated;
    }
    for (quint32 j = range.B0; j < range.B1; ++j) {
        fetch(FHashB, j, range.B1);
        TCount& c = find(FHashB[j]);
        if (c.PlaceA != kNone)
            c.PlaceB = c.PlaceB == kNone ? j : kSeveral;
    }
    Work(size_t(range.A1 - range.A0) + (range.B1 - range.B0));

    // The anchors in A's order, then the longest run of them whose B places increase
    // (patience sorting: tails[k] ends the best run of length k + 1).
    TBigVector<TMatch> anchors;
    anchors.reserve(range.A1 - range.A0);
    for (quint32 i = range.A0; i < range.A1; ++i) {
        fetch(FHashA, i, range.A1);
        const TCount& c = find(FHashA[i]);
        if (c.PlaceA == i && c.PlaceB < kSeveral)
            anchors.push_back({i, c.PlaceB});
    }
    table = {};
    if (anchors.empty())
        return false;
    // Usually they are in order already.
    const bool ordered = std::is_sorted(anchors.begin(), anchors.end(),
                                        [](const TMatch& x, const TMatch& y) { return x.B < y.B; });
    if (!ordered) {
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
        TBigVector<TMatch> run;
        for (qint32 k = tails.back(); k >= 0; k = before[size_t(k)])
            run.push_back(anchors[size_t(k)]);
        std::reverse(run.begin(), run.end());
        anchors = std::move(run);
    }

    // The stretches between anchors that hold elements of both sides are aligned next.
    quint32 fromA = range.A0, fromB = range.B0;
    const auto stretch = [&](quint32 toA, quint32 toB) {
        if (toA > fromA && toB > fromB)
            FRanges.push_back({fromA, toA, fromB, toB, range.Level + 1});
    };
    for (const TMatch& anchor : anchors) {
        Match(anchor.A, anchor.B);
        stretch(anchor.A, anchor.B);
        fromA = anchor.A + 1;
        fromB = anchor.B + 1;
    }
    stretch(range.A1, range.B1);
    return true;
}

} // namespace

bool ComparePLists(const TwynPListObject& ARootA, const TwynPListObject& ARootB, TPListComparison& AResult,
                   const std::atomic<bool>* ACancel, std::atomic<double>* AProgress)
{
    try {
        TShared shared{ACancel, AProgress};
        TComparer(shared).Run(ARootA, ARootB, AResult);
        if (AProgress)
            AProgress->store(1.0, std::memory_order_relaxed);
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
