/*
 * Holds the node tree of a property list and the payloads that give its nodes their names and
 * values, and renders both as text. A format reader, picked from the first bytes, fills the tree;
 * large values can stay in the shared TPListBuffer as borrowed bytes, base64 or UTF-8 and are
 * converted when first read. A payload's storage kind decides who frees its bytes and how they are
 * found again in the file. Nodes own their children, and moving a node away from the root that
 * keeps its buffer alive first makes it copy what it borrowed. Walks down the tree use loops, not
 * recursion, because documents nest deeply.
 */
#include "wynPList.h"

#include "PListBinaryReader.h"
#include "PListFormat.h"
#include "PListMemory.h"
#include "PListXmlText.h"
#include "platform/AnsiCodePage.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Two digits per byte, high half first. Bytes 01 A0 give "01A0", or "A001" with lastByteFirst.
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
    // NaN and infinity leave here because to_chars writes words for them, and the code below picks
    // digits and an exponent out of fixed places.
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-NAN") : QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero compares equal too, so it reads "0" without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // Digits from to_chars, which never looks at the C locale: once the program has set
    // the user's locale, snprintf would write that locale's decimal point, of any length.
    char buffer[32];
    // Precision 14 means one digit before the point and 14 after it. The sign is taken off with
    // fabs so that the first digit is at buffer[0] and the point at buffer[1].
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14).ptr;
    // buffer holds d.dddddddddddddde+XX: the 15 significant digits without trailing zeros.
    char digits[15];
    digits[0] = buffer[0];
    std::memcpy(digits + 1, buffer + 2, 14);
    // The first digit is kept whatever it is, so count is never below 1.
    int count = 15;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    const char* exponentText = static_cast<const char*>(std::memchr(buffer, 'e', size_t(end - buffer))) + 1;
    // from_chars accepts a minus sign but no plus sign, so a plus has to be stepped over.
    if (*exponentText == '+')
        ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, end, exponent);
    // From d.ddd to 0.dddd form, the one the limits below are written for: 1234.5 is 1.2345e+03,
    // so exponent becomes 4 and the number is 0.12345 x 10^4.
    ++exponent;
    const char16_t separator = FormatSettings().DecimalSeparator.unicode();

    // Built in one buffer: numbers are rendered by the million when a document is searched.
    char16_t text[64];
    // The longest result, a negative number in scientific notation with 15 digits and a
    // three-digit negative exponent, takes 22 characters, so put needs no bounds check.
    int length = 0;
    const auto put = [&text, &length](char16_t c) { text[length++] = c; };
    if (value < 0)
        put(u'-');
    if (exponent <= 15 && exponent >= -3) {
        // 0.00012 is 1.2e-04, so exponent is -3: "0", the separator, three zeros and then "12".
        if (exponent <= 0) {
            put(u'0');
            put(separator);
            for (int i = 0; i < -exponent; ++i)
                put(u'0');
            for (int i = 0; i < count; ++i)
                put(char16_t(digits[i]));
        } else {
            // Digits run out before the point for 1200 (digits "12", exponent 4), so two zeros are
            // added. For 1234.5 four digits go before the separator and "5" after it.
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
        // Scientific notation goes back to one digit before the separator, hence exponent - 1
        // below. 1.5e20 reads "1.5E20", with no plus sign or leading zeros in the exponent.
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

} // namespace

// Takes a two's complement number, high byte first. It must be exactly 16 bytes: with fewer, the
// top bit of the first byte would not be the sign bit of the 128-bit value.
QString Int128Text(QByteArrayView bytes)
{
    unsigned __int128 value = 0;
    for (char byte : bytes)
        value = (value << 8) | quint8(byte);
    const bool negative = quint8(bytes[0]) & 0x80;
    // Negated as unsigned, which also holds for the lowest value: -2^127 becomes 2^127, which a
    // signed type could not hold.
    if (negative)
        value = ~value + 1;
    char digits[48];
    int n = 0;
    // Digits come out lowest first and are written back in reverse below. The body runs at least
    // once so that zero gives "0"; the longest value, 2^127, has 39 digits.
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

// Serves the two storages that are converted on demand: whatever is not base64 is taken as UTF-8
// at FBorrowed. MakeUtf16 changes both FOwned and FSize, so they are read after it.
QByteArrayView TwynPListData::GetDecodedStream() const
{
    if (FStorage == kBase64InFile)
        return QByteArrayView(DecodedBase64(), FSize);
    MakeUtf16();
    return QByteArrayView(FOwned, FSize);
}

// Gives the whole element as it stands in the file, not the decoded value. In the borrowed forms
// it is rebuilt from the bytes around the value: 8 before, a value of 2 and 9 after make a view of
// 19 bytes.
QByteArrayView TwynPListData::GetFileBytes() const
{
    if (FStorage == kBorrowedInFile || FStorage == kUtf8InFile)
        return QByteArrayView(FBorrowed - FBefore, qsizetype(FSize) + FBefore + FAfter);
    if (FStorage != kInFile && FStorage != kBase64InFile && FStorage != kOwnedInFile)
        return GetStream();
    // The other file storages keep a TFileSpan directly in front of the bytes FOwned points to, so
    // FOwned must keep pointing just past it.
    const auto* span = reinterpret_cast<const TFileSpan*>(FOwned - sizeof(TFileSpan));
    return QByteArrayView(span->Bytes, qsizetype(span->Size));
}

// Returns room for valueSize bytes, which the caller has to fill. The block belongs to the buffer,
// so FreeStream leaves it alone and the buffer must outlive this payload. It is allocated before
// the old payload is freed, so a throw there changes nothing.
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

// Keeps a note of where the text lies instead of the decoded bytes. The size must be what
// TBase64Decoder counts for this text, since DecodedBase64 takes a smaller result as a sign of
// changed text.
void TwynPListData::SetBase64InFile(const TPListBuffer& buffer, const char* text, quint64 length, quint32 size,
                                    QByteArrayView fileBytes)
{
    char* block = SetStreamInFile(buffer, sizeof(TBase64Text), fileBytes);
    new (block) TBase64Text{&buffer, text, length, nullptr};
    // SetStreamInFile has just set the size and storage for the note itself; both are replaced so
    // that the payload reports its decoded size.
    FSize = size;
    FStorage = kBase64InFile;
}

// Here FSize counts UTF-8 bytes. It becomes the UTF-16 byte count once MakeUtf16 has run: the
// three bytes E2 82 AC turn into the two bytes 20 AC.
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
    const qsizetype units = Utf16Length(utf8);
    const size_t size = 2 * size_t(units);
    // The span is worked out from FBorrowed and FSize while they still describe the UTF-8 text;
    // the fields are changed last. This block is not the buffer's, so FreeStream has to delete it.
    char* block = static_cast<char*>(::operator new(sizeof(TFileSpan) + size));
    new (block) TFileSpan{FBorrowed - FBefore, quint64(FSize) + FBefore + FAfter};
    WriteUtf16BigEndian(utf8, block + sizeof(TFileSpan), units);
    self->FOwned = block + sizeof(TFileSpan);
    self->FSize = quint32(size);
    self->FStorage = kOwnedInFile;
}

// Decodes once and keeps the result in the TBase64Text note, in memory that belongs to the buffer.
// Later calls return the same pointer.
const char* TwynPListData::DecodedBase64() const
{
    auto* text = reinterpret_cast<TBase64Text*>(FOwned);
    if (!text->Decoded) {
        // Room is taken for the most the text could give, not for FSize, because white space and
        // padding are known only while decoding: 8 characters ask for 9 bytes.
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

// The payload points straight at the value in the file, so the buffer has to stay alive for as
// long as it does. The counts before and after let GetFileBytes widen the view to the whole
// element.
void TwynPListData::BorrowStreamInFile(const char* value, quint32 size, quint8 before, quint8 after)
{
    FreeStream();
    FBorrowed = value;
    FSize = size;
    FStorage = kBorrowedInFile;
    FBefore = before;
    FAfter = after;
}

// Two storages have heap memory of their own; bytes in the buffer or inside the object need no
// freeing. For kOwnedInFile the allocation begins at the span, ahead of FOwned. Afterwards the
// payload is an empty inline one.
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
    // Long bytes are copied before the old payload goes, so a failed allocation leaves it as it
    // was. Short ones go inline and are copied after FreeStream, so they must not lie in memory
    // which that call frees.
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
    // Inline and owned payloads already stand alone. The file forms go through a QByteArray
    // because FreeStream inside SetStream may delete the converted text that the view points to.
    if (FStorage == kBorrowed)
        SetStream(QByteArrayView(FBorrowed, FSize));
    else if (FStorage == kInFile || FStorage == kBorrowedInFile || FStorage == kBase64InFile
             || FStorage == kUtf8InFile || FStorage == kOwnedInFile)
        SetStream(GetStream().toByteArray()); // the file's span goes with the buffer
}

QString TwynPListData::DoGetAsString() const { return HexText(GetStream(), false); }

QString TwynPListData_Boolean::DoGetAsString() const
{
    // The value is in the low half of the node's marker, not in the payload bytes. A payload
    // without a node gives an empty text.
    switch (GetPListObject() ? GetPListObject()->GetMarker() & 0x0F : 0) {
    case 0x08: return QStringLiteral("False");
    case 0x09: return QStringLiteral("True");
    default: return QString();
    }
}

quint64 TwynPListData_Integer::GetAsUInt64() const
{
    const QByteArrayView bytes = GetStream();
    // The number is stored high byte first, so its low part is at the end: of 16 bytes, bytes 8 to
    // 15 are read.
    const qsizetype low = std::min<qsizetype>(bytes.size(), 8); // wider integers give their low 64 bits
    return TPListReader::BigEndian(bytes.data() + bytes.size() - low, low);
}

// Up to 8 bytes are shown as a signed number and exactly 16 through Int128Text; other widths fall
// back to hex.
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
        // The payload counts seconds, and DateTimeToStr is given days starting from 36892: 43200
        // seconds become 36892.5. When it has no text for the day, or the payload is neither 4 nor
        // 8 bytes long, the hex form is shown.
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
    // Two bytes make one unit, high byte first. An odd last byte is ignored: 5 bytes give 2
    // characters.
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

// A node made with an owner becomes its last child, and the owner will delete it. Without an
// owner, it is the caller's to delete.
TwynPListObject::TwynPListObject(TwynPListObject* AOwner)
{
    if (AOwner) {
        SetOwnerField(AOwner);
        AOwner->Append(this);
    }
}

// Owner and marker share one word to keep nodes small, so each setter must preserve the other's
// bits. The address has to fit in kAddressBits, or it would overwrite the marker. The owner's
// child list is not touched here.
void TwynPListObject::SetOwnerField(TwynPListObject* owner)
{
    Q_ASSERT((reinterpret_cast<quintptr>(owner) & ~kAddressBits) == 0);
    FOwnerAndMarker = (FOwnerAndMarker & ~kAddressBits) | reinterpret_cast<quintptr>(owner);
}

void TwynPListObject::SetMarker(quint8 marker)
{
    FOwnerAndMarker = (FOwnerAndMarker & kAddressBits) | (quintptr(marker) << kMarkerShift);
}

// Children go first, then the node leaves its owner's list, so the owner never keeps a pointer to
// a dead node. Clear empties the list but keeps its block, which is freed here with the size it
// was allocated with.
TwynPListObject::~TwynPListObject()
{
    Clear();
    Detach();
    if (FList)
        PoolFree(FList, ListBytes(FList->Capacity));
}

// The members of this class are destroyed before the base destructor runs, so the Clear there
// would come too late.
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
    // A list has room for at least one child. Append relies on this: a full list then has a count
    // above zero, and doubling it makes room.
    capacity = qMax<quint32>(capacity, 1);
    auto* list = static_cast<TChildList*>(PoolAllocate(ListBytes(capacity)));
    list->Count = 0;
    list->Capacity = capacity;
    return list;
}

// Makes room for count children beyond those present. With 4 used of 6, asking for 2 changes
// nothing, while asking for 3 moves the list to a block of 7.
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
    // Starts with room for 4 and then doubles (4, 8, 16), so adding many children one by one stays
    // cheap.
    if (!FList || FList->Count == FList->Capacity)
        ReserveChildren(FList ? FList->Count : 4);
    FList->Items[FList->Count++] = child;
}

// Closes the gap so that the other children keep their order. The child is neither deleted nor
// told that it has lost its owner; Detach does the latter.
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
    // Goes down through last children to a node without any, deletes it and carries on from its
    // owner. The destructor takes the node out of the owner's list, which is what makes the loop
    // advance. Its own Clear finds no children, so destructors do not nest down the tree.
    for (;;) {
        if (current->GetCount()) {
            current = current->FList->Items[current->FList->Count - 1];
            continue;
        }
        if (current == this)
            break;
        // Must be read before the delete, as the node is gone afterwards.
        TwynPListObject* owner = current->GetOwner();
        delete current;
        current = owner;
    }
    SetName(nullptr);
    SetData(nullptr);
}

void TwynPListObject::RaiseListError(int index)
{
    throw EListError(index);
}

// Takes ownership of the new name and deletes the old one. Setting the same pointer again does
// nothing; otherwise the node would keep a name it had just deleted.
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

// The nearest buffer counts, starting with the node's own: below a root that has its own buffer,
// that one is found and not the one further up.
const TPListBuffer* TwynPListObject::BufferInScope() const
{
    for (const TwynPListObject* node = this; node; node = node->GetOwner())
        if (const TPListBuffer* buffer = node->GetOwnBuffer())
            return buffer;
    return nullptr;
}

// Turns the names and values of this node and those below it into copies. A child with its own
// buffer is passed over together with its whole subtree.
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

// With a null owner the node is only detached and becomes the caller's to delete. AOwner must not
// be this node or one below it, as walks up the owners would then never end.
void TwynPListObject::SetOwner(TwynPListObject* AOwner)
{
    TwynPListObject* const owner = GetOwner();
    if (AOwner == owner)
        return;
    // Bytes borrowed from a buffer that a root above keeps alive must stay valid at the
    // new place; take copies when the new place does not keep the same buffer.
    if (!GetOwnBuffer() && owner) {
        // Compares buffers, not roots: a move within one document copies nothing. The copies are
        // made while the node is still under its old owner, whose root keeps the bytes alive.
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
    // The high half of the marker is the type and the low half mostly does not matter: 0x5A is an
    // AnsiString. Under 0x0 the whole marker decides, and one not listed gives an empty name
    // instead of "Unknown".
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
    // A payload held outside the buffer has no place in the file and gives -1. The end address is
    // accepted because an empty payload may lie right at the end of the file.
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
    // The chain was gathered from the node upwards, so it is walked backwards to begin at the
    // root. A node's prefix goes in front of everything built so far, not just its own part.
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
// Document

TwynPList::TwynPList() = default;

TwynPList::~TwynPList() = default;

void TwynPList::Load(std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size)
{
    TPListReader::Read(*this, std::move(buffer), begin, size);
}

// A format without a reader is refused before the document is touched. AStart is where the
// property list begins within the buffer.
void TwynPList::ReadBuffer(TPListFileFormat AFormat, std::shared_ptr<const TPListBuffer> ABuffer, quint64 AStart)
{
    const TPListFormatReader* reader = PListReaderFor(AFormat);
    if (!reader)
        throw EPListWrongSignatureException(QStringLiteral("Invalid signature"));
    reader->Read(*this, std::move(ABuffer), AStart);
}

void TwynPList::LoadFromStream(TStream& AStream)
{
    FFileName.clear();
    // The list may begin in the middle of the stream. If it begins at 100, the buffer still holds
    // the stream from 0 and the reader is told to start at 100.
    const qint64 start = AStream.GetPosition();
    char head[kPListFormatProbeBytes];
    const qint64 got = AStream.Read(head, sizeof head);
    // Only the bytes actually read are examined, and a stream with the wrong signature is refused
    // before the rest of it is loaded.
    const TPListFileFormat format = DetectPListFileFormat(QByteArrayView(head, got));
    if (!PListReaderFor(format))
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
    ReadBuffer(format, std::move(buffer), quint64(start));
}

void TwynPList::LoadFromFile(const QString& AFileName) { LoadFile(AFileName, true); }

void TwynPList::LoadFromStoredFile(const QString& AFileName) { LoadFile(AFileName, false); }

// The file name is set whether reading succeeds or throws, on the document and on its root if
// there is one. When FromFile gives no buffer, nothing is read and the tree stays as it was.
void TwynPList::LoadFile(const QString& AFileName, bool AReadOtherFiles)
{
    // A pipe or device is read no further than its first bytes when they are no property list.
    const std::shared_ptr<const TPListBuffer> buffer = TPListBuffer::FromFile(
        AFileName, AReadOtherFiles ? TPListBuffer::TOtherFiles::Read : TPListBuffer::TOtherFiles::Skip);
    const auto setFileName = [&] {
        FFileName = AFileName;
        if (FRoot)
            FRoot->FFileName = AFileName;
    };
    try {
        FFileName.clear();
        if (buffer)
            ReadBuffer(DetectPListFileFormat(QByteArrayView(buffer->Data(), qsizetype(buffer->Size()))), buffer, 0);
    } catch (...) {
        setFileName();
        throw;
    }
    setFileName();
}

// Counts the root and the nodes below it, but stops at limit, so a caller asking "at least this
// many?" does not pay for a huge tree. A root with 3 leaves gives 4, or 2 with a limit of 2. The
// root is counted even when limit is 0.
quint64 CountNodes(const TwynPListObject& root, quint64 limit)
{
    struct TFrame {
        const TwynPListObject* Node;
        int Next;
    };
    std::vector<TFrame> stack{{&root, 0}};
    quint64 count = 1;
    while (!stack.empty() && count < limit) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Node->GetCount()) {
            stack.pop_back();
            continue;
        }
        // Next is advanced before the push below, which may move the stack's storage and leave
        // frame dangling.
        const TwynPListObject* child = frame.Node->GetItems(frame.Next++);
        ++count;
        if (child->GetCount() > 0)
            stack.push_back({child, 0});
    }
    return count;
}

// Accepts a 4-byte or 8-byte IEEE number, high byte first: 3F C0 00 00 gives 1.5. With another
// size it returns false and leaves value unset, so callers must check the result first.
bool ReadFloat(QByteArrayView bytes, double& value)
{
    if (bytes.size() == 4) {
        const quint32 bits = quint32(TPListReader::BigEndian(bytes.data(), 4));
        float single;
        std::memcpy(&single, &bits, 4);
        value = single;
        return true;
    }
    if (bytes.size() == 8) {
        const quint64 bits = TPListReader::BigEndian(bytes.data(), 8);
        std::memcpy(&value, &bits, 8);
        return true;
    }
    return false;
}
