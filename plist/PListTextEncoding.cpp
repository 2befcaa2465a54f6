/*
 * Recognizes a byte-order mark and turns UTF-16 or UTF-32 text into UTF-8, keeping a way back from
 * UTF-8 offsets to offsets in the source. TPListUtf8Text decodes the source twice with Decode,
 * once to measure and once to write, and stops at the first invalid character, whose reason stays
 * in FFailure. While writing, it records one source offset per kBlock bytes of UTF-8. SourceOffset
 * starts from the nearest such record and walks the converted text from there, so it does not read
 * the source again.
 */
#include "PListTextEncoding.h"

#include "PListMemory.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

bool IsLittleEndian(TPListTextEncoding encoding)
{
    return encoding == TPListTextEncoding::Utf16LE || encoding == TPListTextEncoding::Utf32LE;
}

// Byte i of the loop always gets weight 8 * i; only the place it is read from depends on the
// order. The bytes 20 AC give 0x20AC in big-endian and 0xAC20 in little-endian.
quint32 Unit(const uchar* p, int bytes, bool little)
{
    quint32 unit = 0;
    for (int i = 0; i < bytes; ++i)
        unit |= quint32(p[little ? i : bytes - 1 - i]) << (8 * i);
    return unit;
}

QString Hex(quint32 unit, int digits)
{
    return QStringLiteral("%1").arg(unit, digits, 16, QLatin1Char('0')).toUpper();
}

// The character at p, left bytes before the end, in UTF-16 or UTF-32: its bytes, or 0 when
// it is invalid (failure says why).
int Decode(const uchar* p, quint64 left, TPListTextEncoding encoding, char32_t& code, QString& failure)
{
    const int unitBytes = CodeUnitBytes(encoding);
    const bool little = IsLittleEndian(encoding);
    const QString name = unitBytes == 2 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-32");
    if (left < quint64(unitBytes)) {
        failure = QStringLiteral("invalid %1 (the text ends inside a code unit)").arg(name);
        return 0;
    }
    const quint32 unit = Unit(p, unitBytes, little);
    if (unitBytes == 4) {
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
            failure = QStringLiteral("invalid UTF-32 (unit %1)").arg(Hex(unit, 8));
            return 0;
        }
        code = unit;
        return 4;
    }
    // Outside the surrogate range a UTF-16 unit is the character itself.
    if (unit < 0xD800 || unit > 0xDFFF) {
        code = unit;
        return 2;
    }
    // Only a high surrogate may open a pair, and four bytes must remain before the second unit is
    // read. A lone low surrogate, or a high one at the end, falls through to the failure below.
    if (unit < 0xDC00 && left >= 4) {
        const quint32 low = Unit(p + 2, 2, little);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            return 4;
        }
    }
    failure = QStringLiteral("invalid UTF-16 (unit %1)").arg(Hex(unit, 4));
    return 0;
}

int Utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

// Fills the bytes from last to first, six bits each, so that what remains of code fits the lead
// byte. U+20AC becomes E2 82 AC. The caller must have room for Utf8Length(code) bytes at out.
int PutUtf8(char32_t code, char* out)
{
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    const int length = Utf8Length(code);
    static const uchar kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = length - 1; i > 0; --i) {
        out[i] = char(0x80 | (code & 0x3F));
        code >>= 6;
    }
    out[0] = char(kLead[length] | code);
    return length;
}

} // namespace

TPListByteOrderMark ByteOrderMarkOf(QByteArrayView bytes, bool moreMayFollow)
{
    using E = TPListTextEncoding;
    // Longest first: UTF-32 little-endian's begins as UTF-16's.
    static const struct {
        QByteArrayView Mark;
        E Encoding;
    } kMarks[] = {
        {QByteArrayView("\x00\x00\xFE\xFF", 4), E::Utf32BE},
        {QByteArrayView("\xFF\xFE\x00\x00", 4), E::Utf32LE},
        {QByteArrayView("\xEF\xBB\xBF", 3), E::Utf8},
        {QByteArrayView("\xFE\xFF", 2), E::Utf16BE},
        {QByteArrayView("\xFF\xFE", 2), E::Utf16LE},
    };
    TPListByteOrderMark found;
    for (const auto& mark : kMarks) {
        // A proper prefix of a longer mark must wait: FF FE alone may still become UTF-32
        // little-endian, and is taken as UTF-16 only once no more bytes can follow. Empty input is
        // a prefix of every mark, so it is excluded and yields the default result.
        if (moreMayFollow && bytes.size() < mark.Mark.size() && mark.Mark.startsWith(bytes) && !bytes.isEmpty()) {
            found.Undecided = true;
            return found;
        }
        if (bytes.startsWith(mark.Mark)) {
            found.Encoding = mark.Encoding;
            found.Size = mark.Mark.size();
            return found;
        }
    }
    return found;
}

int CodeUnitBytes(TPListTextEncoding encoding)
{
    switch (encoding) {
    case TPListTextEncoding::Utf8: return 1;
    case TPListTextEncoding::Utf16LE:
    case TPListTextEncoding::Utf16BE: return 2;
    default: return 4;
    }
}

// Outside UTF-8 the result has one byte per code unit, so index i stands for source byte i *
// unitBytes. Units above ASCII become 0x80, a surrogate pair giving two of them, and an incomplete
// last unit is dropped.
QByteArray AsciiOf(QByteArrayView text, TPListTextEncoding encoding)
{
    if (encoding == TPListTextEncoding::Utf8)
        return text.toByteArray();
    const int unitBytes = CodeUnitBytes(encoding);
    QByteArray ascii;
    ascii.reserve(text.size() / unitBytes);
    const auto* p = reinterpret_cast<const uchar*>(text.data());
    for (qsizetype at = 0; at + unitBytes <= text.size(); at += unitBytes) {
        const quint32 unit = Unit(p + at, unitBytes, IsLittleEndian(encoding));
        ascii += unit < 0x80 ? char(unit) : char(0x80);
    }
    return ascii;
}

namespace {

// Reads a mapped file a piece at a time: each is read in ahead, and its pages go back to the
// system behind the reading (they come back from the file when a value's bytes are shown).
class TPieces {
public:
    TPieces(const TPListBuffer& buffer, quint64 start) : FBuffer(buffer), FStart(start) { Next(0); }
    void Reached(quint64 at)
    {
        if (at >= FNext)
            Next(at);
    }
    // Both offsets count from FStart. The caller passes the start of the next unread character, so
    // a character that straddles two pieces is not released early.
    void Done(quint64 at) const { FBuffer.ReleasePages(FStart + FFrom, FStart + at); }

private:
    static constexpr quint64 kPiece = quint64(1) << 20;
    void Next(quint64 at)
    {
        Done(at);
        FFrom = at;
        FNext = at + kPiece;
        FBuffer.Prefetch(FStart + at, std::min(FStart + FNext, FBuffer.Size()));
    }
    const TPListBuffer& FBuffer;
    const quint64 FStart;
    quint64 FFrom = 0;
    quint64 FNext = 0;
};

} // namespace

TPListUtf8Text::TPListUtf8Text(const TPListBuffer& buffer, quint64 start, TPListTextEncoding encoding)
    : FEncoding(encoding)
{
    // Measured first, so that the memory is asked for once, and refused when it is not there.
    const auto* source = reinterpret_cast<const uchar*>(buffer.Data() + start);
    const quint64 size = buffer.Size() - start;
    quint64 end = 0;
    quint64 length = 0;
    TPieces measured(buffer, start);
    while (end < size) {
        measured.Reached(end);
        char32_t code;
        // On failure end stays just after the last valid character, so the second pass converts
        // only the valid part.
        const int bytes = Decode(source + end, size - end, encoding, code, FFailure);
        if (!bytes)
            break;
        end += quint64(bytes);
        length += quint64(Utf8Length(code));
        if (code == 0)
            break;
    }
    measured.Done(end);
    const quint64 blocks = length / kBlock + 1;
    // UTF-8 can be larger than its source: a UTF-16 unit of two bytes may need three. The block
    // table is counted too.
    if (length + blocks * sizeof(quint64) > AvailableMemory() || length > quint64(std::numeric_limits<qsizetype>::max()))
        throw std::bad_alloc();
    FUtf8.resize(qsizetype(length));
    FBlockSource.reserve(size_t(blocks));
    char* out = FUtf8.data();
    quint64 written = 0;
    QString unused;
    quint64 from = 0;
    TPieces made(buffer, start);
    while (from < end) {
        made.Reached(from);
        char32_t code;
        const int bytes = Decode(source + from, end - from, encoding, code, unused);
        if (!bytes) // the text changed since it was measured (a mapped file rewritten)
            break;
        // Entry k is the source offset of the first character that starts at or after UTF-8 byte k
        // * kBlock. It must be pushed before written moves past that character.
        while (FBlockSource.size() * kBlock <= written)
            FBlockSource.push_back(from);
        // Keeps the write inside the measured buffer if changed text now needs more bytes.
        if (written + quint64(Utf8Length(code)) > length)
            break;
        written += quint64(PutUtf8(code, out + written));
        from += quint64(bytes);
    }
    made.Done(from);
    FUtf8.truncate(qsizetype(written));
    // Gives an entry to a block that begins exactly at the end, and to empty text, so
    // SourceOffset(Size()) finds one.
    while (FBlockSource.size() * kBlock <= written)
        FBlockSource.push_back(from);
}

// The result counts from the start given to the constructor. An offset inside a character gives
// the source offset of the next one, and an offset past the end is taken as the end.
quint64 TPListUtf8Text::SourceOffset(quint64 utf8Offset) const
{
    const quint64 offset = std::min(utf8Offset, Size());
    quint64 at = offset / kBlock * kBlock;
    quint64 source = FBlockSource[size_t(offset / kBlock)];
    const auto* utf8 = reinterpret_cast<const uchar*>(FUtf8.constData());
    // A character may straddle the block boundary; the table entry belongs to the one after it, so
    // its remaining continuation bytes are skipped.
    while (at < offset && (utf8[at] & 0xC0) == 0x80)
        ++at;
    const bool utf32 = CodeUnitBytes(FEncoding) == 4;
    while (at < offset) {
        const uchar lead = utf8[at];
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Four UTF-8 bytes mean a character above U+FFFF, which is a surrogate pair in UTF-16;
        // shorter ones are a single unit of two bytes.
        source += utf32 || length == 4 ? 4 : 2;
        at += quint64(length);
    }
    return source;
}
