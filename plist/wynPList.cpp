#include "wynPList.h"

#include "PListMemory.h"
#include "PListXmlReader.h"
#include "PListXmlText.h"
#include "platform/AnsiCodePage.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

const char kSignature[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

// The value of up to 8 big-endian bytes, zero-extended.
quint64 BigEndian(const char* bytes, qsizetype count)
{
    quint64 value = 0;
    for (qsizetype i = 0; i < count; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

QString HexByte(int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

QString HexText(QByteArrayView bytes, bool lastByteFirst)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString text(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes[lastByteFirst ? bytes.size() - 1 - i : i]);
        *out++ = QLatin1Char(kDigits[byte >> 4]);
        *out++ = QLatin1Char(kDigits[byte & 15]);
    }
    return text;
}

// The number in the general format with 15 significant digits: fixed notation for
// decimal exponents from -3 to 15 (as 0.d1d2... x 10^E), scientific otherwise.
QString FormatGeneral(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-NAN") : QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");

    // Digits from to_chars, which never looks at the C locale: once the program has set
    // the user's locale, snprintf would write that locale's decimal point, of any length.
    char buffer[32];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14).ptr;
    // buffer holds d.dddddddddddddde+XX: the 15 significant digits without trailing zeros.
    char digits[15];
    digits[0] = buffer[0];
    std::memcpy(digits + 1, buffer + 2, 14);
    int count = 15;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    const char* exponentText = static_cast<const char*>(std::memchr(buffer, 'e', size_t(end - buffer))) + 1;
    if (*exponentText == '+')
        ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, end, exponent);
    ++exponent;
    const char16_t separator = FormatSettings().DecimalSeparator.unicode();

    // Built in one buffer: numbers are rendered by the million when a document is searched.
    char16_t text[64];
    int length = 0;
    const auto put = [&text, &length](char16_t c) { text[length++] = c; };
    if (value < 0)
        put(u'-');
    if (exponent <= 15 && exponent >= -3) {
        if (exponent <= 0) {
            put(u'0');
            put(separator);
            for (int i = 0; i < -exponent; ++i)
                put(u'0');
            for (int i = 0; i < count; ++i)
                put(char16_t(digits[i]));
        } else {
            const int integer = std::min(count, exponent);
            for (int i = 0; i < integer; ++i)
                put(char16_t(digits[i]));
            for (int i = integer; i < exponent; ++i)
                put(u'0');
            if (count > exponent) {
                put(separator);
                for (int i = exponent; i < count; ++i)
                    put(char16_t(digits[i]));
            }
        }
    } else {
        put(char16_t(digits[0]));
        if (count > 1) {
            put(separator);
            for (int i = 1; i < count; ++i)
                put(char16_t(digits[i]));
        }
        put(u'E');
        char power[8];
        const char* powerEnd = std::to_chars(power, power + sizeof power, exponent - 1).ptr;
        for (const char* p = power; p < powerEnd; ++p)
            put(char16_t(*p));
    }
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// A 4- or 8-byte big-endian IEEE number; false for other sizes.
bool ReadFloat(QByteArrayView bytes, double& value)
{
    if (bytes.size() == 4) {
        const quint32 bits = quint32(BigEndian(bytes.data(), 4));
        float single;
        std::memcpy(&single, &bits, 4);
        value = single;
        return true;
    }
    if (bytes.size() == 8) {
        const quint64 bits = BigEndian(bytes.data(), 8);
        std::memcpy(&value, &bits, 8);
        return true;
    }
    return false;
}

} // namespace

QString Int128Text(QByteArrayView bytes)
{
    unsigned __int128 value = 0;
    for (char byte : bytes)
        value = (value << 8) | quint8(byte);
    const bool negative = quint8(bytes[0]) & 0x80;
    if (negative)
        value = ~value + 1;
    char digits[48];
    int n = 0;
    do {
        digits[n++] = char('0' + int(value % 10));
        value /= 10;
    } while (value);
    QString text;
    if (negative)
        text += QLatin1Char('-');
    while (n)
        text += QLatin1Char(digits[--n]);
    return text;
}

// ---------------------------------------------------------------------------------------
// Payloads

TwynPListData::TwynPListData(TwynPListObject*) : FBorrowed(nullptr) {}

TwynPListData::~TwynPListData() { FreeStream(); }

void* TwynPListData::operator new(size_t size) { return PoolAllocate(size); }

void TwynPListData::operator delete(void* p, size_t size) { PoolFree(p, size); }

QByteArrayView TwynPListData::GetStream() const
{
    switch (FStorage) {
    case kBorrowed:
    case kBorrowedInFile: return QByteArrayView(FBorrowed, FSize);
    case kOwned:
    case kInFile:
    case kOwnedInFile: return QByteArrayView(FOwned, FSize);
    case kBase64InFile: return QByteArrayView(DecodedBase64(), FSize);
    case kUtf8InFile: MakeUtf16(); return QByteArrayView(FOwned, FSize);
    default: return QByteArrayView(FInline, FSize);
    }
}

QByteArrayView TwynPListData::GetFileBytes() const
{
    if (FStorage == kBorrowedInFile || FStorage == kUtf8InFile)
        return QByteArrayView(FBorrowed - FBefore, qsizetype(FSize) + FBefore + FAfter);
    if (FStorage != kInFile && FStorage != kBase64InFile && FStorage != kOwnedInFile)
        return GetStream();
    const auto* span = reinterpret_cast<const TFileSpan*>(FOwned - sizeof(TFileSpan));
    return QByteArrayView(span->Bytes, qsizetype(span->Size));
}

char* TwynPListData::SetStreamInFile(const TPListBuffer& buffer, qsizetype valueSize, QByteArrayView fileBytes)
{
    // One piece for the span and the value: XML documents hold millions of them.
    char* block = buffer.AllocateDecoded(sizeof(TFileSpan) + size_t(valueSize));
    new (block) TFileSpan{fileBytes.data(), quint64(fileBytes.size())};
    FreeStream();
    FOwned = block + sizeof(TFileSpan);
    FSize = quint32(valueSize);
    FStorage = kInFile;
    return FOwned;
}

void TwynPListData::SetBase64InFile(const TPListBuffer& buffer, const char* text, quint64 length, quint32 size,
                                    QByteArrayView fileBytes)
{
    char* block = SetStreamInFile(buffer, sizeof(TBase64Text), fileBytes);
    new (block) TBase64Text{&buffer, text, length, nullptr};
    FSize = size;
    FStorage = kBase64InFile;
}

void TwynPListData::SetUtf8InFile(const char* text, quint32 size, quint8 before, quint8 after)
{
    BorrowStreamInFile(text, size, before, after);
    FStorage = kUtf8InFile;
}

void TwynPListData::MakeUtf16() const
{
    // Made once, on first use: a payload stands for its value, however it is kept.
    auto* self = const_cast<TwynPListData*>(this);
    const std::string_view utf8(FBorrowed, FSize);
    const size_t size = 2 * size_t(Utf16Length(utf8));
    char* block = static_cast<char*>(::operator new(sizeof(TFileSpan) + size));
    new (block) TFileSpan{FBorrowed - FBefore, quint64(FSize) + FBefore + FAfter};
    WriteUtf16BigEndian(utf8, block + sizeof(TFileSpan));
    self->FOwned = block + sizeof(TFileSpan);
    self->FSize = quint32(size);
    self->FStorage = kOwnedInFile;
}

const char* TwynPListData::DecodedBase64() const
{
    auto* text = reinterpret_cast<TBase64Text*>(FOwned);
    if (!text->Decoded) {
        char* bytes = text->Buffer->AllocateDecoded(TBase64Decoder::MostBytes(size_t(text->Length)));
        TBase64Decoder decoder;
        char* end = decoder.Feed(text->Text, size_t(text->Length), bytes);
        if (end)
            end = decoder.Finish(end);
        // Text that no longer decodes to the size it had (the file has changed since it
        // was read) reads as zeros.
        if (!end || size_t(end - bytes) < FSize)
            std::memset(bytes, 0, FSize);
        text->Decoded = bytes;
    }
    return text->Decoded;
}

void TwynPListData::BorrowStreamInFile(const char* value, quint32 size, quint8 before, quint8 after)
{
    FreeStream();
    FBorrowed = value;
    FSize = size;
    FStorage = kBorrowedInFile;
    FBefore = before;
    FAfter = after;
}

void TwynPListData::FreeStream()
{
    if (FStorage == kOwned)
        delete[] FOwned;
    else if (FStorage == kOwnedInFile)
        ::operator delete(FOwned - sizeof(TFileSpan));
    FStorage = kInline;
    FSize = 0;
}

void TwynPListData::SetStream(QByteArrayView bytes)
{
    char* owned = nullptr;
    if (bytes.size() > qsizetype(sizeof FInline)) {
        owned = new char[size_t(bytes.size())];
        std::memcpy(owned, bytes.data(), size_t(bytes.size()));
    }
    FreeStream();
    FSize = quint32(bytes.size());
    if (owned) {
        FOwned = owned;
        FStorage = kOwned;
    } else if (bytes.size()) {
        std::memcpy(FInline, bytes.data(), size_t(bytes.size()));
    }
}

void TwynPListData::BorrowStream(const char* bytes, quint32 size)
{
    // Short payloads are borrowed too (a pointer takes the room of the inline bytes):
    // where a payload lies in the file is known from its address.
    FreeStream();
    FBorrowed = bytes;
    FSize = size;
    FStorage = kBorrowed;
}

void TwynPListData::OwnStream()
{
    if (FStorage == kBorrowed)
        SetStream(QByteArrayView(FBorrowed, FSize));
    else if (FStorage == kInFile || FStorage == kBorrowedInFile || FStorage == kBase64InFile
             || FStorage == kUtf8InFile || FStorage == kOwnedInFile)
        SetStream(GetStream().toByteArray()); // the file's span goes with the buffer
}

QString TwynPListData::DoGetAsString() const { return HexText(GetStream(), false); }

QString TwynPListData_Boolean::DoGetAsString() const
{
    switch (GetPListObject() ? GetPListObject()->GetMarker() & 0x0F : 0) {
    case 0x08: return QStringLiteral("False");
    case 0x09: return QStringLiteral("True");
    default: return QString();
    }
}

quint64 TwynPListData_Integer::GetAsUInt64() const
{
    const QByteArrayView bytes = GetStream();
    return bytes.size() <= 8 ? BigEndian(bytes.data(), bytes.size()) : BigEndian(bytes.data() + bytes.size() - 8, 8);
}

QString TwynPListData_Integer::DoGetAsString() const
{
    const QByteArrayView bytes = GetStream();
    if (bytes.size() <= 8)
        return QString::number(GetAsInt64());
    if (bytes.size() == 16)
        return Int128Text(bytes);
    return TwynPListData::DoGetAsString();
}

QString TwynPListData_Real::DoGetAsString() const
{
    double value;
    return ReadFloat(GetStream(), value) ? FormatGeneral(value) : TwynPListData::DoGetAsString();
}

QString TwynPListData_Date::DoGetAsString() const
{
    double seconds;
    if (ReadFloat(GetStream(), seconds)) {
        const QString text = DateTimeToStr(36892 + seconds / 86400.0);
        if (!text.isEmpty())
            return text;
    }
    return TwynPListData::DoGetAsString();
}

QString TwynPListData_AnsiString::DoGetAsString() const
{
    const QByteArrayView bytes = GetStream();
    return AnsiToUnicode(bytes.data(), bytes.size());
}

QString TwynPListData_WideString::DoGetAsString() const
{
    const QByteArrayView bytes = GetStream();
    const qsizetype length = bytes.size() / 2;
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < length; ++i)
        out[i] = QChar(char16_t((quint8(bytes[2 * i]) << 8) | quint8(bytes[2 * i + 1])));
    return text;
}

QString TwynPListData_UID::DoGetAsString() const { return HexText(GetStream(), true); }

// ---------------------------------------------------------------------------------------
// Nodes

void* TwynPListObject::operator new(size_t size) { return PoolAllocate(size); }

void TwynPListObject::operator delete(void* p, size_t size) { PoolFree(p, size); }

TwynPListObject::TwynPListObject(TwynPListObject* AOwner)
{
    if (AOwner) {
        SetOwnerField(AOwner);
        AOwner->Append(this);
    }
}

void TwynPListObject::SetOwnerField(TwynPListObject* owner)
{
    Q_ASSERT((reinterpret_cast<quintptr>(owner) & ~kAddressBits) == 0);
    FOwnerAndMarker = (FOwnerAndMarker & ~kAddressBits) | reinterpret_cast<quintptr>(owner);
}

void TwynPListObject::SetMarker(quint8 marker)
{
    FOwnerAndMarker = (FOwnerAndMarker & kAddressBits) | (quintptr(marker) << kMarkerShift);
}

TwynPListObject::~TwynPListObject()
{
    Clear();
    Detach();
    if (FList)
        PoolFree(FList, ListBytes(FList->Capacity));
}

TwynPListRootObject::~TwynPListRootObject()
{
    // The children may borrow the buffer's bytes: they go first.
    Clear();
}

size_t TwynPListObject::ListBytes(quint32 capacity)
{
    return offsetof(TChildList, Items) + capacity * sizeof(TwynPListObject*);
}

TwynPListObject::TChildList* TwynPListObject::AllocateList(quint32 capacity)
{
    capacity = qMax<quint32>(capacity, 1);
    auto* list = static_cast<TChildList*>(PoolAllocate(ListBytes(capacity)));
    list->Count = 0;
    list->Capacity = capacity;
    return list;
}

void TwynPListObject::ReserveChildren(quint32 count)
{
    const quint32 used = FList ? FList->Count : 0;
    if (FList && FList->Capacity - used >= count)
        return;
    TChildList* list = AllocateList(used + count);
    if (FList) {
        std::memcpy(list->Items, FList->Items, used * sizeof(TwynPListObject*));
        list->Count = used;
        PoolFree(FList, ListBytes(FList->Capacity));
    }
    FList = list;
}

void TwynPListObject::Append(TwynPListObject* child)
{
    if (!FList || FList->Count == FList->Capacity)
        ReserveChildren(FList ? FList->Count : 4);
    FList->Items[FList->Count++] = child;
}

void TwynPListObject::RemoveChild(TwynPListObject* child)
{
    if (!FList)
        return;
    // A node is in the list once; children usually leave from the end.
    for (quint32 i = FList->Count; i-- > 0;) {
        if (FList->Items[i] == child) {
            std::memmove(FList->Items + i, FList->Items + i + 1, (FList->Count - i - 1) * sizeof(TwynPListObject*));
            --FList->Count;
            return;
        }
    }
}

void TwynPListObject::Detach()
{
    if (TwynPListObject* owner = GetOwner()) {
        owner->RemoveChild(this);
        SetOwnerField(nullptr);
    }
}

void TwynPListObject::Clear()
{
    // Free the subtree leaves first, without recursion: documents nest very deeply.
    TwynPListObject* current = this;
    for (;;) {
        if (current->GetCount()) {
            current = current->FList->Items[current->FList->Count - 1];
            continue;
        }
        if (current == this)
            break;
        TwynPListObject* owner = current->GetOwner();
        delete current;
        current = owner;
    }
    SetName(nullptr);
    SetData(nullptr);
}

TwynPListObject* TwynPListObject::GetItems(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Index);
    return FList->Items[Index];
}

void TwynPListObject::SetName(TwynPListData* AName)
{
    if (AName != FName) {
        delete FName;
        FName = AName;
    }
}

void TwynPListObject::SetData(TwynPListData* AData)
{
    if (AData != FData) {
        delete FData;
        FData = AData;
    }
}

const TPListBuffer* TwynPListObject::BufferInScope() const
{
    for (const TwynPListObject* node = this; node; node = node->GetOwner())
        if (const TPListBuffer* buffer = node->GetOwnBuffer())
            return buffer;
    return nullptr;
}

void TwynPListObject::OwnBorrowedBytes()
{
    std::vector<TwynPListObject*> pending{this};
    while (!pending.empty()) {
        TwynPListObject* node = pending.back();
        pending.pop_back();
        if (node->FName)
            node->FName->OwnStream();
        if (node->FData)
            node->FData->OwnStream();
        for (int i = 0; i < node->GetCount(); ++i) {
            TwynPListObject* child = node->FList->Items[i];
            if (!child->GetOwnBuffer()) // a loading root keeps its own bytes alive
                pending.push_back(child);
        }
    }
}

void TwynPListObject::SetOwner(TwynPListObject* AOwner)
{
    TwynPListObject* const owner = GetOwner();
    if (AOwner == owner)
        return;
    // Bytes borrowed from a buffer that a root above keeps alive must stay valid at the
    // new place; take copies when the new place does not keep the same buffer.
    if (!GetOwnBuffer() && owner) {
        const TPListBuffer* current = owner->BufferInScope();
        if (current && current != (AOwner ? AOwner->BufferInScope() : nullptr))
            OwnBorrowedBytes();
    }
    Detach();
    if (AOwner) {
        SetOwnerField(AOwner);
        AOwner->Append(this);
    }
}

QString TwynPListObject::TypeName(quint8 marker)
{
    switch (marker >> 4) {
    case 0x0:
        switch (marker) {
        case 0x00: return QStringLiteral("Null");
        case 0x08:
        case 0x09: return QStringLiteral("Boolean");
        case 0x0F: return QStringLiteral("Fill");
        default: return QString();
        }
    case 0x1: return QStringLiteral("Integer");
    case 0x2: return QStringLiteral("Real");
    case 0x3: return QStringLiteral("Date");
    case 0x4: return QStringLiteral("Data");
    case 0x5: return QStringLiteral("AnsiString");
    case 0x6: return QStringLiteral("WideString");
    case 0x8: return QStringLiteral("UID");
    case 0xA: return QStringLiteral("Array");
    case 0xD: return QStringLiteral("Dictionary");
    default: return QStringLiteral("Unknown");
    }
}

qint64 TwynPListObject::GetDataFileOffset() const
{
    if (!FData)
        return -1;
    const char* bytes = FData->GetFileBytes().data();
    const TPListBuffer* buffer = BufferInScope();
    if (!buffer || !bytes || bytes < buffer->Data() || bytes > buffer->Data() + buffer->Size())
        return -1;
    return qint64(bytes - buffer->Data());
}

QString TwynPListObject::GetType_() const { return TypeName(GetMarker()); }

QString TwynPListObject::GetPath() const
{
    std::vector<const TwynPListObject*> chain;
    for (const TwynPListObject* node = this; node; node = node->GetOwner())
        chain.push_back(node);
    // Parts are appended in place: a path 100,000 levels deep costs no string per level.
    QString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TwynPListObject* node = *it;
        const QString prefix = node->GetPathPrefix();
        if (!prefix.isEmpty())
            path.prepend(prefix);
        path += QLatin1Char('\\');
        path += node->GetType_();
        path += QLatin1Char(':');
        if (node->FName)
            path += node->FName->GetAsString();
    }
    return path;
}

QString TwynPListObject::GetPathPart() const
{
    return QLatin1Char('\\') + GetType_() + QLatin1Char(':') + GetNameAsString();
}

// ---------------------------------------------------------------------------------------
// Reader

namespace {

constexpr quint64 kSaturated = quint64(1) << 62;

// Sums that stay at kSaturated instead of wrapping: shared references can make a tree
// larger than any 64-bit count.
quint64 AddSaturated(quint64 a, quint64 b) { return qMin(a + qMin(b, kSaturated), kSaturated); }

// What a tree costs in memory per node: the node, its value payload and its slot in the
// owner's child list. Dictionary keys add a payload more; container headers are few.
constexpr quint64 kBytesPerNode = sizeof(TwynPListObject) + sizeof(TwynPListData) + sizeof(TwynPListObject*);
// Trees smaller than this are built without asking the system what memory is left.
constexpr quint64 kMemoryCheckFrom = quint64(64) << 20;

// What one load (with its embedded documents) may build.
struct TLoadBudget {
    quint64 Limit = 0;     // the most nodes the whole load may build
    quint64 NodesLeft = 0; // what is left of it
    quint64 NodesPlanned = 0;
    quint64 AvailableBytes = 0; // probed once, when the planned trees grow large
    bool AvailableProbed = false;
    // Embedded documents, by their first byte in the loaded buffer, whose own size has
    // been added to the limit: a shared one adds it once.
    std::unordered_set<quint64> Credited;
};

QString TooManyNodes(quint64 limit)
{
    return QStringLiteral("The document has too many nodes: its shared references expand to more than %1").arg(limit);
}

// "17.2 GB", "310.4 MB".
QString MemoryText(quint64 bytes)
{
    if (bytes >= 1'000'000'000)
        return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// One flag per object index, kept in pages that exist once a flag in them has been set:
// the memory follows the containers visited, not the object count a trailer claims.
class TObjectFlags {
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

class TPListReader {
public:
    TPListReader(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size,
                 TLoadBudget& budget, int depthBefore, int embeddingDepth)
        : FDocument(document), FBuffer(std::move(buffer)), FBegin(begin), FBase(FBuffer->Data() + begin),
          FSize(size), FBudget(budget), FDepthBefore(depthBefore), FEmbeddingDepth(embeddingDepth)
    {
    }

    // The signature has been checked by the caller.
    void Read();

private:
    struct TFrame {
        TwynPListObject* Node;
        quint64 KeyRefs;   // position of the first (key) reference
        quint64 ValueRefs; // dictionaries: position of the first value reference
        qint32 Count;
        qint32 Next;
        qint32 Object;
        bool Dictionary;
        bool Values; // dictionaries: the value pass has begun
    };
    // A container as the pre-count sees it.
    struct TContainer {
        quint64 Refs;     // position of its first reference
        quint64 Entries;  // the child nodes it gives: its count, as far as references fit
        quint64 RefCount; // references to follow (a dictionary's keys, then its values)
    };
    // What the pre-count finds: the nodes the tree would hold below its root, and the
    // entries of the distinct containers reached (the tree's nodes were nothing shared).
    struct TTreeSize {
        quint64 Nodes;
        quint64 Entries;
    };

    void Need(quint64 position, quint64 count) const
    {
        if (position > FSize || count > FSize - position)
            throw EReadError();
    }
    quint8 Byte(quint64 position) const
    {
        Need(position, 1);
        return quint8(FBase[position]);
    }
    quint64 Number(quint64 position, int count) const
    {
        Need(position, quint64(count));
        return BigEndian(FBase + position, count);
    }
    qint32 Reference(quint64 position) const { return qint32(quint32(Number(position, FDocument.FIndexSize))); }
    quint64 ObjectOffset(qint32 index) const;
    qint32 ReadCount(quint8 marker, quint64& position) const;
    bool ContainerAt(qint32 object, TContainer& container) const;
    TTreeSize MeasureTree(qint32 top) const;
    void Plan(const TTreeSize& tree);
    void CheckMemory(quint64 nodes);
    TwynPListObject* NewNode(TwynPListObject* owner);
    void ReadObject(TwynPListObject* node, qint32 index, bool asKey);
    void Fill(TwynPListObject* node, TwynPListData* payload, bool asName, quint64 position, quint64 size);
    void ReadEmbedded(TwynPListObject* node, quint64 position, quint64 size);

    TwynPList& FDocument;
    std::shared_ptr<const TPListBuffer> FBuffer;
    quint64 FBegin; // where this document starts in the buffer
    const char* FBase;
    quint64 FSize;
    TLoadBudget& FBudget;
    int FDepthBefore;
    int FEmbeddingDepth;
    std::vector<TFrame> FStack;
    std::unique_ptr<TObjectFlags> FOnPath; // containers being read
};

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
    if (FBudget.NodesLeft == 0)
        throw EPListException(TooManyNodes(FBudget.Limit));
    --FBudget.NodesLeft;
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
        if (count > 8 && std::memcmp(FBase + position, kSignature, 8) == 0)
            ReadEmbedded(node, position, quint64(count));
        return;
    }
    case 0x5:
    case 0x6: {
        TwynPListData* payload = (marker >> 4) == 0x5 ? static_cast<TwynPListData*>(new TwynPListData_AnsiString(node))
                                                      : new TwynPListData_WideString(node);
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
    TLoadBudget& budget = FBudget;
    // An embedded document costs work by its size even when it builds few nodes, and a
    // shared one is read once per reference: charge its objects to the load too.
    const quint64 objects = FEmbeddingDepth > 0 ? FDocument.FNumberOfObjects : 0;
    const quint64 nodes = AddSaturated(1, tree.Nodes); // with the root
    // What the document would build were nothing shared is always allowed: the limit
    // grows by it for the top document and for each distinct embedded one.
    const quint64 unshared = AddSaturated(AddSaturated(tree.Entries, 1), objects);
    if (FEmbeddingDepth == 0) {
        budget.Limit = qMax(budget.Limit, unshared);
        budget.NodesLeft = budget.Limit;
    } else if (budget.Credited.insert(FBegin).second) {
        budget.Limit = AddSaturated(budget.Limit, unshared);
        budget.NodesLeft = AddSaturated(budget.NodesLeft, unshared);
    }
    if (AddSaturated(nodes, objects) > budget.NodesLeft)
        throw EPListException(TooManyNodes(budget.Limit));
    CheckMemory(nodes);
    budget.NodesLeft -= 1 + objects; // the nodes below the root are charged as they are built
}

void TPListReader::CheckMemory(quint64 nodes)
{
    TLoadBudget& budget = FBudget;
    budget.NodesPlanned = AddSaturated(budget.NodesPlanned, nodes);
    const quint64 need = budget.NodesPlanned >= kSaturated / kBytesPerNode ? kSaturated
                                                                            : budget.NodesPlanned * kBytesPerNode;
    if (need < kMemoryCheckFrom)
        return;
    if (!budget.AvailableProbed) {
        budget.AvailableBytes = AvailableMemory();
        budget.AvailableProbed = true;
    }
    if (need > budget.AvailableBytes)
        throw EPListException(QStringLiteral("The document needs %1 of memory; %2 are available")
                                  .arg(MemoryText(need), MemoryText(budget.AvailableBytes)));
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
}

// ---------------------------------------------------------------------------------------
// Document

TwynPList::TwynPList() = default;

TwynPList::~TwynPList() = default;

void TwynPList::Load(std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size)
{
    TLoadBudget budget;
    budget.Limit = FMinNodeLimit;
    TPListReader reader(*this, std::move(buffer), begin, size, budget, 0, 0);
    reader.Read();
}

namespace {

// How much of a stream's beginning is looked at to tell an XML property list.
constexpr qint64 kXmlProbeBytes = 4096;

} // namespace

bool TwynPList::IsXmlPList(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    while (!bytes.isEmpty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\n' || bytes[0] == '\r'))
        bytes = bytes.sliced(1);
    return bytes.startsWith("<?xml") || bytes.startsWith("<!DOCTYPE plist") || bytes.startsWith("<plist");
}

void TwynPList::LoadFromStream(TStream& AStream)
{
    FFileName.clear();
    const qint64 start = AStream.GetPosition();
    char head[kXmlProbeBytes];
    const qint64 got = AStream.Read(head, sizeof head);
    const bool binary = got >= 8 && std::memcmp(head, kSignature, 8) == 0;
    const bool xml = !binary && IsXmlPList(QByteArrayView(head, got));
    if (!binary && !xml)
        throw EPListWrongSignatureException(QStringLiteral("Invalid signature"));
    // Offsets are positions in the whole stream: take all of it.
    const qint64 size = AStream.GetSize();
    std::shared_ptr<const TPListBuffer> buffer;
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&AStream)) {
        buffer = TPListBuffer::FromBytes(memory->Memory(), quint64(size));
    } else {
        std::shared_ptr<TPListBuffer> read = TPListBuffer::Allocate(quint64(size));
        AStream.SetPosition(0);
        AStream.ReadBuffer(read->MutableData(), size);
        buffer = std::move(read);
    }
    if (binary) {
        Load(std::move(buffer), 0, quint64(size));
    } else {
        // The XML text is the stream from where the caller had put it.
        if (start > 0)
            buffer = TPListBuffer::FromBytes(buffer->Data() + start, quint64(size - start));
        TPListXmlReader::Read(*this, std::move(buffer));
    }
}

void TwynPList::LoadFromFile(const QString& AFileName)
{
    // A pipe or device is read no further than its first bytes when they are no signature.
    const std::shared_ptr<const TPListBuffer> buffer =
        TPListBuffer::FromFile(AFileName, QByteArrayView(kSignature, sizeof kSignature));
    const auto setFileName = [&] {
        FFileName = AFileName;
        if (FRoot)
            FRoot->FFileName = AFileName;
    };
    try {
        FFileName.clear();
        const QByteArrayView bytes(buffer->Data(), qsizetype(buffer->Size()));
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0)
            Load(buffer, 0, buffer->Size());
        else if (IsXmlPList(bytes.first(std::min<qsizetype>(bytes.size(), kXmlProbeBytes))))
            TPListXmlReader::Read(*this, buffer);
        else
            throw EPListWrongSignatureException(QStringLiteral("Invalid signature"));
    } catch (...) {
        setFileName();
        throw;
    }
    setFileName();
}
