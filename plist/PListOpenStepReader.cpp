/*
 * Reads property lists written as text: parenthesised arrays, braced dictionaries, angle-bracketed
 * data with GNUstep's typed and base64 forms, and the bare key = value; pairs of a .strings file.
 * Read picks the character encoding from the byte-order mark and runs a parser made for it, which
 * checks the whole text, plans memory, then builds the tree with one moving position and a stack
 * of open containers instead of recursion. Run without a document, the same parser only tells
 * whether the text parses. Detect looks at the first tokens with a lighter probe and turns to that
 * check for short input the probe did not accept. Strings and keys may point into the file's
 * bytes, so the root keeps the buffer.
 */
#include "PListOpenStepReader.h"

#include "PListBinaryReader.h"
#include "PListFormat.h"
#include "PListLoadBudget.h"
#include "PListMemory.h"
#include "PListValueBytes.h"
#include "PListXmlText.h"
#include "wynPList.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The characters above \177 that octal escapes name, in the NeXTSTEP character set
// (after glibc's NEXTSTEP charmap; 0xFE and 0xFF are not assigned).
const char16_t kNextStepHigh[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC,
    0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192,
    0x00A7, 0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x00AE, 0x2013, 0x2020, 0x2021,
    0x00B7, 0x00A6, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9,
    0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD,
    0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD, 0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5,
    0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1,
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB,
    0x0131, 0x00FC, 0x00FD, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF, 0xFFFD, 0xFFFD,
};

// ASCII white space only: a no-break space between two tokens separates nothing and is refused as
// an unexpected character.
bool IsSpace(quint32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The characters of a string written without quotes.
bool IsUnquoted(quint32 c)
{
    // The slash and the colon count, so a path or a URL stays one token even with "//" inside it.
    // Only where a token would begin does SkipSpace take "//" for a comment.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
        || c == '/' || c == ':' || c == '.' || c == '-';
}

// Beyond ASCII, letters, digits and marks go without quotes too.
bool IsUnquotedBeyondAscii(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }

// The value 0 to 15 of a digit in either case. The -1 for everything else is what callers test, to
// end an escape or to tell digits from white space in data.
int HexDigit(quint32 c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// How the file's characters are written. Unit reads the code unit at p; every character
// the syntax uses is one unit of ASCII value.
struct TUtf8 {
    // kWidth is the step of one code unit, not of a character: a UTF-8 character takes one to four
    // units, a UTF-16 character one or two.
    static constexpr int kWidth = 1;
    static constexpr bool kIsUtf8 = true;
    static constexpr const char* kName = "UTF-8";
    // Through quint8 because char may be signed: byte 0xC3 would otherwise widen to 0xFFFFFFC3.
    static quint32 Unit(const char* p) { return quint8(*p); }
};

template <bool BigEndian>
struct TUtf16 {
    static constexpr int kWidth = 2;
    static constexpr bool kIsUtf8 = false;
    static constexpr const char* kName = "UTF-16";
    static quint32 Unit(const char* p)
    {
        const quint32 a = quint8(p[0]), b = quint8(p[1]);
        return BigEndian ? a << 8 | b : b << 8 | a;
    }
};

template <bool BigEndian>
struct TUtf32 {
    static constexpr int kWidth = 4;
    static constexpr bool kIsUtf8 = false;
    static constexpr const char* kName = "UTF-32";
    static quint32 Unit(const char* p)
    {
        quint32 value = 0;
        // Big-endian takes the bytes as they come, little-endian from the last one back: 41 00 00
        // 00 read little-endian gives 0x41.
        for (int i = 0; i < 4; ++i)
            value |= quint32(quint8(p[BigEndian ? i : 3 - i])) << (8 * (3 - i));
        return value;
    }
};

// The code point at p of text already known to be valid, and its length in bytes.
template <class TEncoding>
char32_t DecodeValid(const char* p, int& bytes)
{
    // Nothing is checked here, neither bounds nor continuation bytes, so it may only be used once
    // Validate has passed the text, and on a position that begins a character before FEnd.
    if constexpr (TEncoding::kIsUtf8) {
        const quint8 c = quint8(*p);
        bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (bytes == 1)
            return c;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
        char32_t code = c & (0x3F >> (bytes - 1));
        for (int k = 1; k < bytes; ++k)
            code = (code << 6) | (quint8(p[k]) & 0x3F);
        return code;
    } else if constexpr (TEncoding::kWidth == 2) {
        const quint32 unit = TEncoding::Unit(p);
        // A high surrogate: Validate has made sure that its low half follows. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00) {
            bytes = 4;
            return 0x10000 + ((unit - 0xD800) << 10) + (TEncoding::Unit(p + 2) - 0xDC00);
        }
        bytes = 2;
        return unit;
    } else {
        bytes = 4;
        return TEncoding::Unit(p);
    }
}

// digits is a minimum, filled with zeros: 0xE9 with four digits gives 00E9, while 0x1F600 keeps
// its five.
QString Hex(quint32 value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }

} // namespace

// Parses one text in one encoding, and is used for a single Run. Without a document NewNode
// returns null, and the methods that fill nodes accept that null: the syntax is still checked, but
// nothing is allocated for the tree.
template <class TEncoding>
class TPListOpenStepReader::TParser {
public:
    // document: none to only tell whether the text parses (Run then raises TDoesNotParse
    // instead of a message, and builds nothing).
    TParser(TwynPList* document, std::shared_ptr<const TPListBuffer> buffer, quint64 textStart)
        : FDocument(document), FBuffer(std::move(buffer)), FBase(FBuffer->Data()), FEnd(FBase + FBuffer->Size()),
          FText(FBase + textStart), FAt(FText), FBudget(document ? document->GetMinNodeLimit() : 0)
    {
    }
    // An empty type of its own, so that ParsesWhole catches a syntax failure and nothing else;
    // other exceptions still reach its caller.
    struct TDoesNotParse {};

    void Run();

private:
    static constexpr int W = TEncoding::kWidth;
    enum class TKind : quint8 { Array, Dict, Pairs };
    struct TFrame {
        // Null when nothing is built.
        TwynPListObject* Node;
        // The opening bracket, named in the message when the file ends before the container is
        // closed.
        const char* Start;
        TKind Kind;
        bool WantSeparator; // a value has been read: a separator or the end comes next
    };
    // A string token: its text in the file as it stands (UTF-8 files without escapes), or
    // its UTF-16 code units in FUnits.
    struct TString {
        const char* Begin; // the token, its quotes included
        const char* End;
        // When false, Text and Size are not set, and the characters are in FUnits only until the
        // next ParseString clears it.
        bool InFile;
        const char* Text; // InFile: the text between the quotes
        quint32 Size;
    };
    // A key's payload bytes: ASCII, or UTF-16 code units high byte first.
    struct TKey {
        // Points into the file or into the buffer's decoded values, so it stays valid as long as
        // the buffer does; the key's payload borrows it without a copy.
        const char* Bytes;
        quint32 Size;
        bool Ascii;
    };

    bool AtEnd() const { return FAt >= FEnd; }
    // The first byte c from p on (of a UTF-8 file), or nullptr. A long search gives the
    // pages it has passed back to the system.
    const char* Find(const char* p, char c) const
    {
        // Searching in pieces of 16 MiB bounds how much of a mapped file one search keeps in
        // memory, even if the character never comes.
        constexpr ptrdiff_t kPiece = ptrdiff_t(16) << 20;
        while (p < FEnd) {
            const size_t length = size_t(std::min(kPiece, FEnd - p));
            if (const auto* found = static_cast<const char*>(std::memchr(p, c, length)))
                return found;
            FBuffer->ReleasePages(quint64(p - FBase), quint64(p - FBase) + length);
            p += length;
        }
        return nullptr;
    }
    // 0 stands for the end of the text. SkipSpace refuses a NUL between tokens, so after it a 0
    // from here can only mean the end.
    quint32 Peek() const { return AtEnd() ? 0 : TEncoding::Unit(FAt); }
    quint32 UnitAt(const char* p) const { return p < FEnd ? TEncoding::Unit(p) : 0; }

    [[noreturn]] void Fail(const char* at, const QString& what) const
    {
        // Thrown before the position is worked out, which would scan the text from its start. The
        // message itself has already been put together by the caller.
        if (!FDocument)
            throw TDoesNotParse();
        throw EPListException(Position(at) + what);
    }
    [[noreturn]] void FailNul(const char* at) const { Fail(at, QStringLiteral("the text holds a NUL character")); }
    QString Position(const char* at) const;
    // What stands at p, for a message: "x" for a printable ASCII character, else U+XXXX.
    QString Shown(const char* p) const;

    void Validate();
    void PlanMemory();
    void SkipSpace();
    // Where the unquoted string at p ends.
    const char* UnquotedEnd(const char* p) const
    {
        while (p < FEnd) {
            const quint32 unit = TEncoding::Unit(p);
            // ASCII is judged by the short list without decoding. Everything else is decoded
            // whole, so that p never stops inside a character.
            if (unit < 0x80) {
                if (!IsUnquoted(unit))
                    break;
                p += W;
                continue;
            }
            int bytes;
            if (!IsUnquotedBeyondAscii(DecodeValid<TEncoding>(p, bytes)))
                break;
            p += bytes;
        }
        return p;
    }
    bool BeginsString(const char* p) const
    {
        const quint32 c = UnitAt(p);
        // The test against FEnd comes first because UnquotedEnd returns p itself at the end. An
        // unquoted token has at least one character, so a caller that has asked this first never
        // gets an empty one from ParseString.
        return p < FEnd && (c == '"' || c == '\'' || UnquotedEnd(p) != p);
    }
    void ParseString(TString& string);
    void ParseEscape(const char*& p);
    void AppendCode(char32_t code)
    {
        // Beyond U+FFFF a character becomes a surrogate pair: for 0x1F600 the rest is 0xF600,
        // whose upper bits give D83D and whose lower ten give DE00.
        if (code >= 0x10000) {
            FUnits.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            FUnits.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            FUnits.push_back(char16_t(code));
        }
    }
    bool UnitsAreAscii() const;
    TKey MakeKey(const TString& string);
    void SetString(TwynPListObject* node, const TString& string);
    void ParseValue(TwynPListObject* owner, const TKey* key);
    void ParseData(TwynPListObject* node);
    void ParseTyped(TwynPListObject* node);
    void ParseBase64(TwynPListObject* node);
    void SetData(TwynPListObject* node, const char* begin, const char* end, quint64 size,
                 const std::function<void(char*)>& write);
    TwynPListObject* NewNode(TwynPListObject* owner, const TKey* key);
    void Push(TwynPListObject* node, TKind kind);
    void Close();
    void CheckValueSize(const char* at, quint64 bytes) const
    {
        // TString and TKey hold sizes in 32 bits, so a longer value must be refused before its
        // size is narrowed. 0xFFFFFFFF bytes still pass.
        if (bytes > 0xFFFFFFFFu)
            Fail(at, QStringLiteral("a value of more than 4 GiB cannot be read"));
    }
    // Room for a value of size bytes whose text runs from begin to end.
    char* SetPayload(TwynPListObject* node, TwynPListData* payload, quint8 marker, quint64 size, const char* begin,
                     const char* end)
    {
        // The returned room holds exactly size bytes, which the caller must fill. begin and end
        // cover the value as written, brackets or quotes included.
        node->SetMarker(marker);
        node->SetData(payload);
        return payload->SetStreamInFile(*FBuffer, qsizetype(size), QByteArrayView(begin, end - begin));
    }
    void ReadEmbedded(TwynPListObject* node, QByteArrayView bytes, const char* at);
    // Whether the text from FAt on is a bare key = value; pair (a .strings file).
    bool BeginsPairs();

    TwynPList* FDocument; // none: nothing is built
    // The members from here to FAt are initialised from one another in this order: FBase from
    // FBuffer, FEnd and FText from FBase, FAt from FText. Moving a declaration would make a
    // pointer start from an unset one.
    std::shared_ptr<const TPListBuffer> FBuffer;
    const char* FBase;
    const char* FEnd;
    const char* FText; // after the byte-order mark
    const char* FAt;
    TPListLoadBudget FBudget; // the whole file's, embedded documents included
    // The open containers, outermost first. Depth lives here and not on the call stack, so deep
    // nesting costs no recursion; Push sets the limit.
    std::vector<TFrame> FStack;
    // One scratch buffer shared by all strings and keys that need decoding. Whatever is needed
    // beyond the next ParseString must be copied out first, as MakeKey and SetString do.
    std::vector<char16_t> FUnits;
};

template <class TEncoding>
QString TPListOpenStepReader::TParser<TEncoding>::Position(const char* at) const
{
    // Counted in characters from 1; only a failure pays for this.
    quint64 line = 1, column = 1;
    for (const char* p = FText; p + W <= at && p + W <= FEnd; p += W) {
        const quint32 unit = TEncoding::Unit(p);
        if (unit == '\n') {
            ++line;
            column = 1;
        } else if (TEncoding::kIsUtf8 ? (unit & 0xC0) != 0x80 : !(W == 2 && unit >= 0xDC00 && unit < 0xE000)) {
            ++column;
        }
    }
    return QStringLiteral("Line %1, column %2: ").arg(line).arg(column);
}

template <class TEncoding>
QString TPListOpenStepReader::TParser<TEncoding>::Shown(const char* p) const
{
    // p must stand before FEnd, since the second branch decodes there; callers rule out the end of
    // the file first. A space shows as U+0020 and a letter é as U+00E9.
    const quint32 unit = UnitAt(p);
    if (unit > ' ' && unit < 0x7F)
        return QLatin1Char('"') + QChar(char16_t(unit)) + QLatin1Char('"');
    int bytes;
    return QStringLiteral("U+") + Hex(quint32(DecodeValid<TEncoding>(p, bytes)), 4);
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::Validate()
{
    // Before anything is built, so that the parser reads valid text only. A NUL character
    // is a character here (a quoted string may hold it); the parser refuses it anywhere
    // else. A large file's pages go back to the system behind the check and are read again
    // by the parser.
    constexpr quint64 kBlock = quint64(16) << 20;
    const quint64 textStart = quint64(FText - FBase);
    const quint64 size = quint64(FEnd - FBase);
    // Without this a last half unit would be read beyond the buffer: from here on, each step of W
    // bytes is taken to land on a whole unit or exactly on FEnd.
    if ((size - textStart) % W)
        Fail(FEnd - 1, QStringLiteral("%1 text whose length is not a multiple of %2 bytes")
                           .arg(QLatin1String(TEncoding::kName))
                           .arg(W));
    for (quint64 block = textStart; block < size; block += kBlock) {
        const quint64 blockEnd = std::min(size, block + kBlock);
        FBuffer->Prefetch(block, blockEnd);
        // p is the true progress and may pass blockEnd by part of a character; the pages released
        // and the next block's start are taken from it, not from blockEnd.
        const char* p = FBase + block;
        // A character may run over the block's end: the next block begins after it.
        const char* const end = FBase + blockEnd;
        if constexpr (TEncoding::kIsUtf8) {
            while (p < end) {
                // Eight bytes of ASCII at a time: the common case.
                while (end - p >= 8) {
                    // Copied with memcpy since p need not be aligned for a 64-bit read. A set top
                    // bit in one of the bytes means something beyond ASCII; that stretch then goes
                    // through the check one character at a time until eight plain bytes come
                    // again.
                    quint64 word;
                    std::memcpy(&word, p, 8);
                    if (word & 0x8080808080808080u)
                        break;
                    p += 8;
                }
                if (p >= end)
                    break;
                // Given the text up to FEnd, not up to the block's end, or a character split by
                // the block's edge would be called invalid.
                const int length = Utf8SequenceLength(std::string_view(p, size_t(FEnd - p)));
                if (length <= 0)
                    Fail(p, QStringLiteral("invalid UTF-8 (byte %1)").arg(Hex(quint8(*p), 2)));
                p += length;
            }
        } else {
            for (; p < end; p += W) {
                const quint32 unit = TEncoding::Unit(p);
                // Surrogates are no characters of their own in UTF-32, so 0xD83D is refused
                // although it lies below the limit 0x10FFFF.
                if (W == 4 && (unit > 0x10FFFF || (unit >= 0xD800 && unit < 0xE000)))
                    Fail(p, QStringLiteral("invalid UTF-32 (character %1)").arg(Hex(unit, 8)));
                if (W == 2 && unit >= 0xD800 && unit < 0xE000) {
                    // A high surrogate must be followed by a low one. At the end of the text next
                    // is 0 and fails the same test, and a low surrogate that comes first fails by
                    // itself.
                    const quint32 next = p + 2 < FEnd ? TEncoding::Unit(p + 2) : 0;
                    if (unit >= 0xDC00 || next < 0xDC00 || next >= 0xE000)
                        Fail(p, QStringLiteral("invalid UTF-16 (unit %1)").arg(Hex(unit, 4)));
                    p += 2;
                }
            }
        }
        FBuffer->ReleasePages(block, std::min<quint64>(size, quint64(p - FBase)));
        // If a three-byte character starts on a block's last byte, the next block begins two bytes
        // late, right after it. In a text shorter than a block the subtraction goes below zero;
        // the arithmetic is unsigned, so the loop's addition brings it back to the exact position.
        block = quint64(p - FBase) - kBlock; // where the next block begins, less the step
    }
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::PlanMemory()
{
    // Every value but the first takes a separator or an opening ("," ";" "(" "{"): a file
    // whose every two bytes could be a node is read without looking further, else those
    // bytes are counted (in strings too: a bound, not a count).
    const quint64 size = quint64(FEnd - FBase);
    // For a file of 1000 bytes this asks about 501 nodes; if they fit, the second pass over the
    // file is spared.
    if (FBudget.MemoryFits(size / 2 + 1))
        return;
    constexpr quint64 kBlock = quint64(16) << 20;
    // Starts at 1 for the root: "(a,b,c)" counts 1 + 1 + 2 = 4, the array and its three elements.
    // Bytes are compared, not units, so in the wider encodings half of another character may count
    // too, which only raises the bound.
    quint64 nodes = 1;
    for (quint64 block = quint64(FText - FBase); block < size; block += kBlock) {
        const quint64 blockEnd = std::min(size, block + kBlock);
        for (const char* p = FBase + block; p < FBase + blockEnd; ++p)
            nodes += *p == ',' || *p == ';' || *p == '(' || *p == '{';
        FBuffer->ReleasePages(block, blockEnd);
    }
    FBudget.PlanMemory(nodes);
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::SkipSpace()
{
    // Loops because white space and comments may alternate. It returns on the first unit of a
    // token or at the end, so the parser can judge the next token by one Peek.
    for (;;) {
        while (FAt < FEnd && IsSpace(TEncoding::Unit(FAt)))
            FAt += W;
        // Every token begins here: a NUL outside a string is refused where it stands.
        if (!AtEnd() && TEncoding::Unit(FAt) == 0)
            FailNul(FAt);
        if (Peek() != '/')
            return;
        // A slash followed by neither "/" nor "*" begins an unquoted string such as /usr and is
        // left where it is.
        const quint32 next = UnitAt(FAt + W);
        if (next == '/') {
            FAt += 2 * W;
            // Stops at the line break without taking it; the next round skips it as white space.
            // The end of the file closes such a comment as well.
            for (; FAt < FEnd && TEncoding::Unit(FAt) != '\n' && TEncoding::Unit(FAt) != '\r'; FAt += W) {
                if (TEncoding::Unit(FAt) == 0)
                    FailNul(FAt);
            }
        } else if (next == '*') {
            const char* start = FAt;
            const char* p = FAt + 2 * W;
            for (;;) {
                if constexpr (TEncoding::kIsUtf8) {
                    const char* from = p;
                    p = Find(p, '*');
                    // No NUL in a comment either, looked for at memchr's speed too.
                    if (const void* nul = std::memchr(from, 0, size_t((p ? p : FEnd) - from)))
                        FailNul(static_cast<const char*>(nul));
                    if (!p)
                        break;
                } else {
                    for (; p < FEnd && TEncoding::Unit(p) != '*'; p += W) {
                        if (TEncoding::Unit(p) == 0)
                            FailNul(p);
                    }
                    if (p >= FEnd)
                        break;
                }
                p += W;
                if (UnitAt(p) == '/')
                    break;
            }
            // p is null when the UTF-8 search found no further star, and at FEnd when the text
            // ends right after a star or in the wider encodings' scan. start is kept so that the
            // message points at the opening.
            if (!p || p >= FEnd)
                Fail(start, QStringLiteral("the comment is not closed before the end of the file"));
            FAt = p + W;
        } else {
            return;
        }
    }
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseString(TString& string)
{
    string.Begin = FAt;
    const quint32 quote = Peek();
    if (quote != '"' && quote != '\'') {
        // Callers have asked BeginsString first, so at least one character is taken here. In UTF-8
        // the token is only pointed at; the other encodings decode it into FUnits.
        const char* p = UnquotedEnd(FAt);
        string.End = p;
        CheckValueSize(FAt, quint64(p - FAt) / W);
        if constexpr (TEncoding::kIsUtf8) {
            string.InFile = true;
            string.Text = FAt;
            string.Size = quint32(p - FAt);
        } else {
            string.InFile = false;
            FUnits.clear();
            for (const char* q = FAt; q < p;) {
                int bytes;
                AppendCode(DecodeValid<TEncoding>(q, bytes));
                q += bytes;
            }
        }
        FAt = p;
        return;
    }
    const auto unclosed = [&] { Fail(string.Begin, QStringLiteral("the string is not closed before the end of the file")); };
    const char* p = FAt + W;
    if constexpr (TEncoding::kIsUtf8) {
        // Text without escapes stays in the file as it stands.
        const char* close = Find(p, char(quote));
        if (!close)
            unclosed();
        // Without a backslash before it, the first matching quote is the real end. In "a\"b" the
        // search stops at the escaped quote, the backslash is found, and the string goes through
        // the decoding loop below, which finds the true end.
        if (!std::memchr(p, '\\', size_t(close - p))) {
            CheckValueSize(p, quint64(close - p));
            string.InFile = true;
            string.Text = p;
            string.Size = quint32(close - p);
            string.End = close + 1;
            FAt = string.End;
            return;
        }
    }
    if constexpr (!TEncoding::kIsUtf8) {
        // Closed before anything is decoded: a string left open (a hole of zero bytes after
        // the quote) is refused without decoding the rest of the file.
        const char* q = p;
        const char* released = p;
        while (q < FEnd && TEncoding::Unit(q) != quote) {
            // A backslash takes the unit after it along, so an escaped quote does not end the
            // scan. A backslash as the last unit brings q past FEnd, which counts as unclosed too.
            q += TEncoding::Unit(q) == '\\' ? 2 * W : W;
            if (q - released > (ptrdiff_t(16) << 20)) {
                FBuffer->ReleasePages(quint64(released - FBase), quint64(q - FBase));
                released = q;
            }
        }
        if (q >= FEnd)
            unclosed();
    }
    string.InFile = false;
    FUnits.clear();
    for (;;) {
        if (p >= FEnd)
            unclosed();
        const quint32 unit = TEncoding::Unit(p);
        if (unit == quote)
            break;
        if (unit == '\\') {
            // ParseEscape reads the unit at p without a check of its own, so a backslash at the
            // very end is refused here.
            p += W;
            if (p >= FEnd)
                unclosed();
            ParseEscape(p);
        } else if (unit < 0x80) {
            FUnits.push_back(char16_t(unit));
            p += W;
        } else {
            int bytes;
            AppendCode(DecodeValid<TEncoding>(p, bytes));
            p += bytes;
        }
        // Checked on each round so that an endless string stops growing at the limit. Two bytes a
        // unit is the widest form the value can take; whether it is ASCII is not known until the
        // end.
        CheckValueSize(string.Begin, 2 * quint64(FUnits.size()));
    }
    string.End = p + W;
    FAt = string.End;
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseEscape(const char*& p)
{
    const quint32 unit = TEncoding::Unit(p);
    switch (unit) {
    case 'n': FUnits.push_back(u'\n'); p += W; return;
    case 't': FUnits.push_back(u'\t'); p += W; return;
    case 'r': FUnits.push_back(u'\r'); p += W; return;
    case 'a': FUnits.push_back(u'\a'); p += W; return;
    case 'b': FUnits.push_back(u'\b'); p += W; return;
    case 'f': FUnits.push_back(u'\f'); p += W; return;
    case 'v': FUnits.push_back(u'\v'); p += W; return;
    case 'U': {
        // Up to four hex digits: one UTF-16 code unit (two escapes make a pair).
        p += W;
        // Ends at the first unit that is no hex digit: "\U41g" gives 0x41 and leaves the g as
        // text. The unit is stored as it is, so "\Ud83d\Ude00" puts both halves of a pair side by
        // side.
        quint32 value = 0;
        for (int i = 0; i < 4 && p < FEnd && HexDigit(TEncoding::Unit(p)) >= 0; ++i, p += W)
            value = value << 4 | quint32(HexDigit(TEncoding::Unit(p)));
        FUnits.push_back(char16_t(value));
        return;
    }
    default:
        break;
    }
    if (unit >= '0' && unit <= '7') {
        // Up to three octal digits; above \177 a character of the NeXTSTEP set.
        quint32 value = 0;
        // Also ends early: "\18" gives the character 1 followed by the text "8", since 8 is no
        // octal digit.
        for (int i = 0; i < 3 && p < FEnd && TEncoding::Unit(p) >= '0' && TEncoding::Unit(p) <= '7'; ++i, p += W)
            value = value << 3 | (TEncoding::Unit(p) - '0');
        // Three octal digits reach 0x1FF, so the mask keeps the table index within 0 to 127:
        // "\777" becomes 0xFF and takes the last entry.
        value &= 0xFF;
        FUnits.push_back(value < 0x80 ? char16_t(value) : kNextStepHigh[value - 0x80]);
        return;
    }
    // Any other character stands for itself.
    int bytes;
    // Covers the quotes and the backslash itself, and also a character of several units, which is
    // taken whole.
    AppendCode(DecodeValid<TEncoding>(p, bytes));
    p += bytes;
}

template <class TEncoding>
bool TPListOpenStepReader::TParser<TEncoding>::UnitsAreAscii() const
{
    // The units are combined with OR, so the result stays below 0x80 exactly when each of them
    // does. No units at all count as ASCII.
    char16_t seen = 0;
    for (char16_t unit : FUnits)
        seen |= unit;
    return seen < 0x80;
}

template <class TEncoding>
typename TPListOpenStepReader::TParser<TEncoding>::TKey
TPListOpenStepReader::TParser<TEncoding>::MakeKey(const TString& string)
{
    // This key is never looked at, because NewNode returns before using it when there is no
    // document.
    if (!FDocument)
        return {nullptr, 0, true};
    if (string.InFile) {
        const std::string_view text(string.Text, string.Size);
        // An ASCII key costs no copy: its payload refers straight to the file's text. Other keys
        // are written as UTF-16, "é" as the two bytes 00 E9, into memory that lives as long as the
        // buffer.
        if (IsAscii(text))
            return {string.Text, string.Size, true};
        const qsizetype units = Utf16Length(text);
        CheckValueSize(string.Begin, 2 * quint64(units));
        char* bytes = FBuffer->AllocateDecoded(size_t(2 * units));
        WriteUtf16BigEndian(text, bytes, units);
        return {bytes, quint32(2 * units), false};
    }
    const bool ascii = UnitsAreAscii();
    // One byte a unit for ASCII, else two with the high byte first. A single unit beyond ASCII
    // makes the whole key wide.
    const size_t size = FUnits.size() * (ascii ? 1 : 2);
    char* bytes = FBuffer->AllocateDecoded(size);
    char* out = bytes;
    for (char16_t unit : FUnits) {
        if (!ascii)
            *out++ = char(unit >> 8);
        *out++ = char(unit);
    }
    return {bytes, quint32(size), ascii};
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::SetString(TwynPListObject* node, const TString& string)
{
    if (!node)
        return;
    if (string.InFile) {
        const std::string_view text(string.Text, string.Size);
        const bool ascii = IsAscii(text);
        // The count is in UTF-16 units even though the bytes stay UTF-8 in the file: "é" is two
        // bytes there but counts 1.
        const qsizetype count = ascii ? qsizetype(text.size()) : Utf16Length(text);
        // The size checked is that of the UTF-16 form, which can exceed the text's: 3 GiB of ASCII
        // with one accented letter comes to about 6 GiB and is refused.
        CheckValueSize(string.Begin, quint64(ascii ? count : 2 * count));
        node->SetMarker(StringMarker(ascii, count));
        TwynPListData* payload = NewStringPayload(node, ascii);
        node->SetData(payload);
        // The quotes around it, if any, are part of its text in the file.
        const auto quotes = quint8(string.Text - string.Begin);
        if (ascii)
            payload->BorrowStreamInFile(string.Text, string.Size, quotes, quotes);
        else
            payload->SetUtf8InFile(string.Text, string.Size, quotes, quotes);
        return;
    }
    const bool ascii = UnitsAreAscii();
    const qsizetype count = qsizetype(FUnits.size());
    TwynPListData* payload = NewStringPayload(node, ascii);
    char* out = SetPayload(node, payload, StringMarker(ascii, count), quint64(ascii ? count : 2 * count),
                           string.Begin, string.End);
    for (char16_t unit : FUnits) {
        if (!ascii)
            *out++ = char(unit >> 8);
        *out++ = char(unit);
    }
}

template <class TEncoding>
TwynPListObject* TPListOpenStepReader::TParser<TEncoding>::NewNode(TwynPListObject* owner, const TKey* key)
{
    // Returning null here is what turns a parse into a mere check; nothing is charged to the
    // budget either.
    if (!FDocument)
        return nullptr;
    FBudget.ChargeWritten();
    if (!owner) {
        // Only the first value has no owner: it becomes the root, which takes a share in the
        // buffer because keys and strings below it point into those bytes.
        FDocument->FRoot.reset(new TwynPListRootObject);
        FDocument->FRoot->FBuffer = FBuffer;
        return FDocument->FRoot.get();
    }
    auto* node = new TwynPListObject(owner);
    // Array elements and the root come without a key and stay unnamed.
    if (key) {
        TwynPListData* name = NewStringPayload(node, key->Ascii);
        node->SetName(name);
        name->BorrowStream(key->Bytes, key->Size);
    }
    return node;
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::Push(TwynPListObject* node, TKind kind)
{
    // The container about to open counts as one more level, so kMaxDepth of them may be open at
    // once. Callers leave FAt on the opening bracket until after this call; both the message and
    // the frame's Start rely on it.
    if (FStack.size() >= size_t(TwynPList::kMaxDepth))
        Fail(FAt, QStringLiteral("nested deeper than %1 levels").arg(TwynPList::kMaxDepth));
    // As in binary property lists, the high half of the marker tells the type. The low half, the
    // count, stays zero until Close knows it.
    if (node)
        node->SetMarker(kind == TKind::Array ? 0xA0 : 0xD0);
    FStack.push_back({node, FAt, kind, false});
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::Close()
{
    const TFrame& frame = FStack.back();
    if (frame.Node) {
        // Three elements in an array give 0xA3. The low half has only four bits, so 15 stands for
        // 15 or more: twenty elements give 0xAF.
        const int count = frame.Node->GetCount();
        frame.Node->SetMarker(quint8((frame.Kind == TKind::Array ? 0xA0 : 0xD0) | std::min(count, 15)));
    }
    FStack.pop_back();
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseValue(TwynPListObject* owner, const TKey* key)
{
    if (AtEnd())
        Fail(FAt, QStringLiteral("the file ends where a value is expected"));
    // The character is judged before NewNode is called, so a wrong one leaves no half-made node in
    // the tree.
    const quint32 c = Peek();
    if (c != '(' && c != '{' && c != '<' && !BeginsString(FAt))
        Fail(FAt, QStringLiteral("unexpected %1 where a value is expected").arg(Shown(FAt)));
    TwynPListObject* node = NewNode(owner, key);
    if (c == '(' || c == '{') {
        // Only opens the container: Run's loop reads what is in it and closes it. This method
        // therefore returns with the array or dictionary still empty, while other values are
        // complete.
        Push(node, c == '(' ? TKind::Array : TKind::Dict);
        FAt += W;
    } else if (c == '<') {
        ParseData(node);
    } else {
        TString string;
        ParseString(string);
        SetString(node, string);
    }
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseData(TwynPListObject* node)
{
    const char* begin = FAt;
    // The character after "<" tells the form; neither "*" nor "[" can begin plain hex data.
    if (UnitAt(FAt + W) == '*') {
        ParseTyped(node);
        return;
    }
    if (UnitAt(FAt + W) == '[') {
        ParseBase64(node);
        return;
    }
    // Counted first, then written where the value lives.
    quint64 digits = 0;
    const char* p = FAt + W;
    for (;; p += W) {
        if (p >= FEnd)
            Fail(begin, QStringLiteral("the data is not closed before the end of the file"));
        const quint32 unit = TEncoding::Unit(p);
        if (unit == '>')
            break;
        if (HexDigit(unit) >= 0)
            ++digits;
        else if (!IsSpace(unit))
            Fail(p, QStringLiteral("the data holds %1, which is not a hex digit").arg(Shown(p)));
    }
    const char* end = p + W;
    if (digits % 2)
        Fail(begin, QStringLiteral("the data holds an odd number of hex digits"));
    SetData(node, begin, end, digits / 2, [&](char* out) {
        // Holds the first digit of a byte until the second comes, so white space may even split a
        // pair: "4 8" still gives 0x48. The even count checked above makes sure none is left over
        // at the end.
        int high = -1;
        for (const char* q = begin + W; q < p; q += W) {
            const int digit = HexDigit(TEncoding::Unit(q));
            if (digit < 0)
                continue;
            if (high < 0) {
                high = digit;
            } else {
                *out++ = char(high << 4 | digit);
                high = -1;
            }
        }
    });
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseBase64(TwynPListObject* node)
{
    // <[aGVsbG8=]>: GNUstep's data in base64.
    const char* begin = FAt;
    const char* p = FAt + 2 * W;
    std::string text; // the base64 text as ASCII, unless the file is UTF-8 and holds it so
    for (; p < FEnd && TEncoding::Unit(p) != ']'; p += W) {
        // Refused by itself, so that the message names the NUL instead of calling the text no
        // base64.
        if (TEncoding::Unit(p) == 0)
            FailNul(p);
        if constexpr (!TEncoding::kIsUtf8)
            text.push_back(TEncoding::Unit(p) < 0x80 ? char(TEncoding::Unit(p)) : '?');
    }
    // The first "]" ends the text and must have ">" right behind it; white space between the two
    // is not accepted.
    if (p >= FEnd || UnitAt(p + W) != '>')
        Fail(begin, QStringLiteral("the data is not closed before the end of the file"));
    if constexpr (TEncoding::kIsUtf8)
        text.assign(begin + 2, p);
    const char* end = p + 2 * W;
    size_t size = 0;
    TBase64Decoder counter;
    // The first run checks the text and adds up the exact size, aGVsbG8= giving 5. Decoding then
    // starts afresh with a second decoder and writes straight into the value's room.
    if (!counter.Count(text.data(), text.size(), size) || !counter.FinishCount(size))
        Fail(begin, QStringLiteral("the data holds text that is not base64"));
    SetData(node, begin, end, size, [&](char* out) {
        TBase64Decoder decoder;
        decoder.Finish(decoder.Feed(text.data(), text.size(), out));
    });
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::SetData(TwynPListObject* node, const char* begin, const char* end,
                                                       quint64 size, const std::function<void(char*)>& write)
{
    CheckValueSize(begin, size);
    // In a mere check the text is only stepped over. A binary list inside the data is not opened
    // then, so a faulty one does not keep the outer text from parsing.
    if (!node) {
        FAt = end;
        return;
    }
    auto* payload = new TwynPListData_Data(node);
    // The marker's low half holds the size up to 14, and 15 for all that is longer: 5 bytes give
    // 0x45, 20 bytes 0x4F. write must run before the value is looked at below.
    write(SetPayload(node, payload, quint8(0x40 | std::min<quint64>(size, 15)), size, begin, end));
    FAt = end;
    const QByteArrayView value = payload->GetStream();
    // More than the eight bytes of the signature are needed; data holding nothing else stays plain
    // data.
    if (value.size() > 8 && value.startsWith("bplist00"))
        ReadEmbedded(node, value, begin);
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ParseTyped(TwynPListObject* node)
{
    // <*I42>, <*R1.5>, <*BY>, <*BN>, <*D2024-01-02 03:04:05 +0000>: GNUstep's typed values.
    const char* begin = FAt;
    const char* p = FAt + 2 * W;
    std::string text;
    for (;; p += W) {
        if (p >= FEnd)
            Fail(begin, QStringLiteral("the typed value is not closed before the end of the file"));
        const quint32 unit = TEncoding::Unit(p);
        if (unit == '>')
            break;
        // The cap of 64 characters ends the reading early when a long text follows without a ">".
        if (unit >= 0x80 || text.size() >= 64)
            Fail(begin, QStringLiteral("unknown typed value"));
        text.push_back(char(unit));
    }
    const char* end = p + W;
    FAt = end;
    // "<*>" gives the type '\0', which no case matches, so it ends as an unknown typed value.
    const char type = text.empty() ? '\0' : text[0];
    std::string_view content = std::string_view(text).substr(text.empty() ? 0 : 1);
    // Spaces around the content are dropped, so "<*I 42 >" reads as 42. Other white space stays
    // and fails the checks below.
    while (!content.empty() && content.front() == ' ')
        content.remove_prefix(1);
    while (!content.empty() && content.back() == ' ')
        content.remove_suffix(1);
    const QString quoted = QLatin1Char('"') + QString::fromLatin1(content.data(), qsizetype(content.size()))
        + QLatin1Char('"');
    TValueBytes value;
    quint8 marker = 0;
    TwynPListData* payload;
    // Each case checks its content whether or not there is a node, so that a mere check refuses
    // the same values as a real read. Only the payload depends on the node.
    switch (type) {
    case 'I':
        switch (IntegerBytes(content, value, marker)) {
        case TNumberText::NotANumber: Fail(begin, QStringLiteral("<*I> holds no integer: %1").arg(quoted));
        case TNumberText::OutOfRange: Fail(begin, QStringLiteral("integer out of range: %1").arg(quoted));
        case TNumberText::Number: break;
        }
        // IntegerBytes has filled in both the bytes and the marker, which is why no marker is
        // chosen here as in the other cases.
        payload = node ? new TwynPListData_Integer(node) : nullptr;
        break;
    case 'R': {
        double number;
        if (!RealValue(content, number))
            Fail(begin, QStringLiteral("<*R> holds no number: %1").arg(quoted));
        value.AppendDouble(number);
        marker = 0x23;
        payload = node ? new TwynPListData_Real(node) : nullptr;
        break;
    }
    case 'B':
        if (content != "Y" && content != "N")
            Fail(begin, QStringLiteral("<*B> holds neither Y nor N: %1").arg(quoted));
        // The marker alone carries the truth value; no bytes are added to value.
        marker = content == "Y" ? 0x09 : 0x08;
        payload = node ? new TwynPListData_Boolean(node) : nullptr;
        break;
    case 'D': {
        // YYYY-MM-DD HH:MM:SS +HHMM, the instant whatever its offset.
        int fields[8] = {};
        static const char kLayout[] = "dddd-dd-dd dd:dd:dd sdddd";
        // The layout has 25 characters, and the length is compared first so that content and
        // kLayout can be walked with one index.
        bool ok = content.size() == sizeof kLayout - 1;
        int field = 0;
        int sign = 1;
        for (size_t i = 0; ok && i < content.size(); ++i) {
            const char c = content[i];
            if (kLayout[i] == 'd') {
                ok = c >= '0' && c <= '9';
                fields[field] = fields[field] * 10 + (c - '0');
                // A field ends where the layout's next character is no digit. The offset's hours
                // and minutes have nothing between them, so field 6 ends by position instead:
                // index 22 is the second digit of the hours.
                if (field == 6 ? i == 22 || i == 24 : kLayout[i + 1] != 'd')
                    ++field;
            } else if (kLayout[i] == 's') {
                ok = c == '+' || c == '-';
                sign = c == '-' ? -1 : 1;
            } else {
                ok = c == kLayout[i];
            }
        }
        // fields: year, month, day, hour, minute, second, offset hours, offset minutes
        if (!ok || !IsValidCivilDate(fields[0], fields[1], fields[2]) || fields[3] > 23 || fields[4] > 59
            || fields[5] > 59 || fields[7] > 59)
            Fail(begin, QStringLiteral("<*D> holds no date of the form YYYY-MM-DD HH:MM:SS +ZZZZ: %1").arg(quoted));
        // Taking the offset away gives the instant in UTC: 03:04:05 +0100 loses 3600 seconds and
        // is stored as 02:04:05, while -0100 gains them.
        const double seconds = SecondsFromReferenceDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5])
            - sign * (fields[6] * 3600 + fields[7] * 60);
        value.AppendDouble(seconds);
        marker = 0x33;
        payload = node ? new TwynPListData_Date(node) : nullptr;
        break;
    }
    default:
        Fail(begin, QStringLiteral("unknown typed value"));
    }
    if (!node)
        return;
    char* out = SetPayload(node, payload, marker, quint64(value.Size), begin, end);
    // A boolean has no bytes to copy.
    if (value.Size)
        std::memcpy(out, value.Bytes, size_t(value.Size));
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::ReadEmbedded(TwynPListObject* node, QByteArrayView bytes,
                                                            const char* at)
{
    // A document of its own, so that a failure halfway drops its partial tree here and leaves node
    // without a child.
    TwynPList embedded;
    try {
        // Part of this file's load: one budget, its depth counted below the data node's.
        TPListReader::ReadEmbedded(embedded, TPListBuffer::View(bytes.data(), quint64(bytes.size())), FBudget,
                                   int(FStack.size()) + 1);
    } catch (const EPListBudgetException&) {
        // Running out of budget concerns the whole load, so it goes on unchanged instead of being
        // reported as bad data at one place.
        throw;
    } catch (const Exception& e) {
        Fail(at, QStringLiteral("the binary property list in the data cannot be read: %1").arg(e.GetMessage()));
    }
    // The tree is hung under the data node first and released after: released first, it would
    // belong to nobody if SetOwner raised. Without the release, embedded would destroy nodes that
    // now belong to this document.
    embedded.FRoot->SetOwner(node);
    embedded.FRoot.release();
}

template <class TEncoding>
bool TPListOpenStepReader::TParser<TEncoding>::BeginsPairs()
{
    if (!BeginsString(FAt))
        return false;
    // A look ahead: the string and what follows are read, then FAt goes back and the string is
    // read again as a key or a value. Nothing is built, but an unclosed string or comment already
    // fails here.
    const char* start = FAt;
    TString string;
    ParseString(string);
    SkipSpace();
    const quint32 next = Peek();
    FAt = start;
    // A lone top-level string, such as hello with nothing behind it, is no pair and is read as the
    // root value.
    return !AtEnd() && (next == '=' || next == ';');
}

template <class TEncoding>
void TPListOpenStepReader::TParser<TEncoding>::Run()
{
    // An empty text is no property list, even with a byte-order mark.
    if (FText == FEnd)
        Fail(FText, QStringLiteral("the file holds no text after its byte-order mark"));
    // The order matters: the other steps decode without checks, so the text must be valid first,
    // and the memory is planned before the first node is made.
    Validate();
    PlanMemory();
    SkipSpace();
    if (AtEnd()) {
        // Only white space and comments: an empty dictionary.
        Push(NewNode(nullptr, nullptr), TKind::Pairs);
    } else if (BeginsPairs()) {
        Push(NewNode(nullptr, nullptr), TKind::Pairs);
    } else {
        // A string or data at the top is complete after this call and leaves the stack empty, so
        // the loop below does not run. A container leaves its frame for the loop.
        ParseValue(nullptr, nullptr);
    }
    const char* released = FText;
    while (!FStack.empty()) {
        // The file's pages go back to the system behind the parser, and come back from the
        // file when a value's bytes are looked at.
        if (FAt - released > (ptrdiff_t(4) << 20)) {
            FBuffer->ReleasePages(quint64(released - FBase), quint64(FAt - FBase));
            released = FAt;
        }
        // Each round handles one step of the innermost container: an element, a pair, a separator
        // or the end. The reference is good only until ParseValue, which may push a frame and move
        // the vector's storage.
        TFrame& frame = FStack.back();
        SkipSpace();
        const quint32 c = Peek();
        if (AtEnd()) {
            // Bare pairs have no closing bracket: the end of the file closes them, but only after
            // the last value's ";".
            if (frame.Kind == TKind::Pairs && !frame.WantSeparator) {
                Close();
                continue;
            }
            if (frame.Kind == TKind::Pairs)
                Fail(FAt, QStringLiteral("expected \";\" after the value"));
            Fail(frame.Start, QStringLiteral("\"%1\" is not closed before the end of the file")
                                  .arg(QLatin1Char(frame.Kind == TKind::Array ? '(' : '{')));
        }
        if (frame.Kind == TKind::Array) {
            // Looked for before the separator, so "()", "(a)" and "(a,)" all end here. "(,)" does
            // not: the comma is met where a value is expected.
            if (c == ')') {
                FAt += W;
                Close();
            } else if (frame.WantSeparator) {
                if (c != ',')
                    Fail(FAt, QStringLiteral("expected \",\" or \")\" after an array element, not %1").arg(Shown(FAt)));
                FAt += W;
                frame.WantSeparator = false;
            } else {
                // Set before ParseValue, since the frame may have moved afterwards. When a nested
                // container closes later, the outer one is already waiting for its separator.
                frame.WantSeparator = true;
                ParseValue(frame.Node, nullptr);
            }
            continue;
        }
        // Accepted only when no separator is due, so the last pair needs its ";" too: "{a = 1}" is
        // refused, "{a = 1;}" and "{}" are read. Bare pairs take no "}" at all.
        if (c == '}' && frame.Kind == TKind::Dict && !frame.WantSeparator) {
            FAt += W;
            Close();
            continue;
        }
        if (frame.WantSeparator) {
            if (c != ';')
                Fail(FAt, QStringLiteral("expected \";\" after the value, not %1").arg(Shown(FAt)));
            FAt += W;
            frame.WantSeparator = false;
            continue;
        }
        if (!BeginsString(FAt))
            Fail(FAt, QStringLiteral("unexpected %1 where a key is expected").arg(Shown(FAt)));
        TString string;
        ParseString(string);
        // Copied out now, because reading the value clears FUnits.
        const TKey key = MakeKey(string);
        // The node and the kind are taken from the frame here, before ParseValue can move it.
        TwynPListObject* dict = frame.Node;
        frame.WantSeparator = true;
        const bool pairs = frame.Kind == TKind::Pairs;
        SkipSpace();
        // No other string has been parsed since the key, so string and FUnits still hold it and
        // can serve as the value. In a braced dictionary "key;" is refused.
        if (pairs && Peek() == ';') {
            // "key;" in a .strings file: the key is its own value.
            SetString(NewNode(dict, &key), string);
        } else if (Peek() == '=') {
            FAt += W;
            SkipSpace();
            ParseValue(dict, &key);
        } else if (AtEnd()) {
            Fail(FAt, QStringLiteral("the file ends where \"=\" is expected"));
        } else {
            Fail(FAt, QStringLiteral("expected \"=\" after the key, not %1").arg(Shown(FAt)));
        }
    }
    // The root is complete, and only white space and comments may follow it.
    SkipSpace();
    if (!AtEnd())
        Fail(FAt, QStringLiteral("text after the end of the property list: %1").arg(Shown(FAt)));
}

void TPListOpenStepReader::Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer)
{
    const QByteArrayView bytes(buffer->Data(), qsizetype(buffer->Size()));
    // The four-byte marks come first: the little-endian UTF-32 mark begins with the UTF-16 one, FF
    // FE. Their lengths are given because they hold zero bytes. Without a mark the text is taken
    // as UTF-8. The later tests read bytes and not buffer, which has been moved into the parser by
    // the time the last of them may run.
    if (bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        TParser<TUtf32<true>>(&document, std::move(buffer), 4).Run();
    else if (bytes.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        TParser<TUtf32<false>>(&document, std::move(buffer), 4).Run();
    else if (bytes.startsWith("\xFE\xFF"))
        TParser<TUtf16<true>>(&document, std::move(buffer), 2).Run();
    else if (bytes.startsWith("\xFF\xFE"))
        TParser<TUtf16<false>>(&document, std::move(buffer), 2).Run();
    else
        TParser<TUtf8>(&document, std::move(buffer), bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0).Run();
}

// ---------------------------------------------------------------------------------------
// Detection

namespace {

// Reads the first tokens of UTF-8 text for the detector; each step says whether it found
// what it looked for, or ran out of bytes.
class TProbe {
public:
    // whole: the bytes are the whole file.
    TProbe(QByteArrayView bytes, bool whole) : FAt(bytes.data()), FEnd(bytes.data() + bytes.size()), FWhole(whole) {}

    // Missing means that the bytes cannot be what was looked for, whatever follows; RanOut means
    // that more bytes could still decide it. Verdict rests on this difference.
    enum TStep { Found, Missing, RanOut };

    bool AtEnd() const { return FAt >= FEnd; }
    char Peek() const { return *FAt; }
    void Skip() { ++FAt; }

    // White space and whole comments.
    TStep SkipSpace()
    {
        for (;;) {
            while (FAt < FEnd && IsSpace(quint8(*FAt)))
                ++FAt;
            // Reaching the end is no failure of this step, so callers compare FAt with FEnd
            // themselves before they read a character.
            if (FAt == FEnd)
                return Found;
            if (*FAt != '/')
                return Found;
            // A slash as the last byte could still begin a comment.
            if (FEnd - FAt < 2)
                return RanOut;
            if (FAt[1] == '/') {
                const char* end = FAt + 2;
                while (end < FEnd && *end != '\n' && *end != '\r')
                    ++end;
                // A line comment may end with the file, but when the bytes are only a part of it,
                // the rest of the line may still come.
                if (end == FEnd && !FWhole)
                    return RanOut;
                FAt = end;
            } else if (FAt[1] == '*') {
                const char* end = FAt + 2;
                while (end + 1 < FEnd && !(end[0] == '*' && end[1] == '/'))
                    ++end;
                if (end + 1 >= FEnd)
                    return RanOut;
                FAt = end + 2;
            } else {
                return Found;
            }
        }
    }
    // A string, quoted or not; quoted tells which it was.
    TStep String(bool& quoted)
    {
        if (FAt == FEnd)
            return RanOut;
        const char quote = *FAt;
        quoted = quote == '"' || quote == '\'';
        if (!quoted) {
            // Only the ASCII characters count here. An unquoted word beginning with an accented
            // letter is Missing to the probe, though the full parser takes it.
            if (!IsUnquoted(quint8(quote)))
                return Missing;
            while (FAt < FEnd && IsUnquoted(quint8(*FAt)))
                ++FAt;
            // A word that touches the end of the bytes may go on beyond them, so it does not count
            // as found.
            return FAt == FEnd ? RanOut : Found;
        }
        for (++FAt; FAt < FEnd; ++FAt) {
            // Steps over the escaped character, so that \" does not end the string.
            if (*FAt == '\\')
                ++FAt;
            else if (*FAt == quote)
                break;
        }
        if (FAt >= FEnd)
            return RanOut;
        ++FAt;
        return Found;
    }
    // A whole value after white space and comments: a string, data, or an array or a
    // dictionary of whole values, no deeper than a probe needs to look.
    TStep Value(int depth = 0)
    {
        if (const TStep step = SkipSpace(); step != Found)
            return step;
        if (FAt == FEnd)
            return RanOut;
        const char open = *FAt;
        // Data is skipped up to the first ">" without a look at its content; judging that is the
        // parser's work.
        if (open == '<') {
            while (FAt < FEnd && *FAt != '>')
                ++FAt;
            if (FAt == FEnd)
                return RanOut;
            ++FAt;
            return Found;
        }
        if (open != '(' && open != '{') {
            bool quoted;
            return String(quoted);
        }
        // This method calls itself, unlike the parser, so its depth needs a limit of its own.
        if (depth >= 64)
            return Missing;
        const char close = open == '(' ? ')' : '}';
        ++FAt;
        for (;;) {
            if (const TStep step = SkipSpace(); step != Found)
                return step;
            if (FAt == FEnd)
                return RanOut;
            if (*FAt == close) {
                ++FAt;
                return Found;
            }
            if (open == '(') {
                if (const TStep step = Value(depth + 1); step != Found)
                    return step;
                if (const TStep step = SkipSpace(); step != Found)
                    return step;
                if (FAt == FEnd)
                    return RanOut;
                // A comma may stand before the closing bracket, as in the parser. The bracket
                // itself is left for the next round.
                if (*FAt == ',')
                    ++FAt;
                else if (*FAt != close)
                    return Missing;
                continue;
            }
            bool quoted;
            // One pair, key = value; where the first step that fails ends the chain and becomes
            // the result.
            TStep step = String(quoted);
            if (step == Found)
                step = Char('=');
            if (step == Found)
                step = Value(depth + 1);
            if (step == Found)
                step = Char(';');
            if (step != Found)
                return step;
        }
    }
    // The character c, after white space and comments.
    TStep Char(char c)
    {
        if (const TStep step = SkipSpace(); step != Found)
            return step;
        if (FAt == FEnd)
            return RanOut;
        if (*FAt != c)
            return Missing;
        ++FAt;
        return Found;
    }

private:
    const char* FAt;
    const char* FEnd;
    bool FWhole;
};

TPListFileFormat Verdict(TProbe::TStep step, bool moreMayFollow)
{
    // When no more bytes can follow, running out counts the same as not finding.
    if (step == TProbe::Found)
        return TPListFileFormat::OpenStep;
    return step == TProbe::RanOut && moreMayFollow ? TPListFileFormat::Undecided : TPListFileFormat::NotPList;
}

// The rules for text that plainly means to be this format, from its first tokens.
TPListFileFormat DetectFromFirstTokens(QByteArrayView bytes, bool moreMayFollow)
{
    for (const QByteArrayView mark : {QByteArrayView("\x00\x00\xFE\xFF", 4), QByteArrayView("\xFF\xFE\x00\x00", 4),
                                      QByteArrayView("\xFE\xFF"), QByteArrayView("\xFF\xFE"),
                                      QByteArrayView("\xEF\xBB\xBF")}) {
        if (bytes.startsWith(mark))
            return TPListFileFormat::OpenStep;
        // A lone FF from a pipe may be the start of a mark, so it waits for more. No bytes at all
        // are left to the tests below.
        if (moreMayFollow && bytes.size() < mark.size() && mark.startsWith(bytes) && !bytes.isEmpty())
            return TPListFileFormat::Undecided;
    }
    // A full probe may be only the start of a longer file, so just a shorter one is known to be
    // the whole of it.
    const bool whole = !moreMayFollow && bytes.size() < kPListFormatProbeBytes;
    TProbe probe(bytes, whole);
    using S = TProbe::TStep;
    if (const S step = probe.SkipSpace(); step != S::Found)
        return Verdict(step, moreMayFollow);
    if (probe.AtEnd()) {
        // Only white space and comments: an empty dictionary, when that is the whole file.
        if (whole && !bytes.isEmpty())
            return TPListFileFormat::OpenStep;
        return moreMayFollow ? TPListFileFormat::Undecided : TPListFileFormat::NotPList;
    }
    const char first = probe.Peek();
    if (first == '(')
        return TPListFileFormat::OpenStep;
    bool quoted = false;
    // An opening brace also begins JSON, so a key and "=" are asked for: {"a": 1} fails at the
    // colon. "{}" fails here as well and is left to the full parse in Detect.
    if (first == '{') {
        probe.Skip();
        if (const S step = probe.SkipSpace(); step != S::Found)
            return Verdict(step, moreMayFollow);
        if (const S step = probe.String(quoted); step != S::Found)
            return Verdict(step, moreMayFollow);
        return Verdict(probe.Char('='), moreMayFollow);
    }
    if (const S step = probe.String(quoted); step != S::Found)
        return Verdict(step, moreMayFollow);
    // When there is no "=" or ";" yet but bytes may follow, the answer stays open.
    if (quoted) {
        // A quoted key before "=" or ";" begins no other kind of file.
        if (const S step = probe.SkipSpace(); step != S::Found)
            return Verdict(step, moreMayFollow);
        if (probe.AtEnd())
            return Verdict(S::RanOut, moreMayFollow);
        return Verdict(probe.Peek() == '=' || probe.Peek() == ';' ? S::Found : S::Missing, moreMayFollow);
    }
    // An unquoted key needs the whole pair: key = value;
    if (const S step = probe.Char('='); step != S::Found)
        return Verdict(step, moreMayFollow);
    if (const S step = probe.Value(); step != S::Found)
        return Verdict(step, moreMayFollow);
    return Verdict(probe.Char(';'), moreMayFollow);
}

} // namespace

TPListFileFormat TPListOpenStepReader::Detect(QByteArrayView bytes, bool moreMayFollow)
{
    // The cheap look decides most input; the full parse runs only on bytes it has turned down, and
    // then on fewer than kPListFormatProbeBytes of them.
    const TPListFileFormat format = DetectFromFirstTokens(bytes, moreMayFollow);
    // A file shorter than the probe is seen whole: it is this format too when all of it
    // parses (a bare value at the top, "{}"), as Apple's reader takes it. From a pipe, such
    // bytes wait for the rest.
    if (format == TPListFileFormat::NotPList && !bytes.isEmpty() && bytes.size() < kPListFormatProbeBytes
        && ParsesWhole(bytes))
        return moreMayFollow ? TPListFileFormat::Undecided : TPListFileFormat::OpenStep;
    return format;
}

bool TPListOpenStepReader::ParsesWhole(QByteArrayView bytes)
{
    using TCheck = TParser<TUtf8>;
    try {
        // The view copies nothing, and the bytes need to last only for this call. The text starts
        // at 0 because bytes with a byte-order mark have been accepted before this point.
        TCheck(nullptr, TPListBuffer::View(bytes.data(), quint64(bytes.size())), 0).Run();
        return true;
    } catch (const TCheck::TDoesNotParse&) {
        return false;
    }
}
