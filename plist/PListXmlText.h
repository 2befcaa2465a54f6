#pragma once
// Text as XML property lists hold it: data as base64 (the padding optional; white space
// and any other character outside base64 passed over, as Apple's reader does), strings as
// UTF-8, which binary writers store as UTF-16 when not ASCII.

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <string_view>

// The UTF-16 code units of UTF-8 text: one for each byte that begins a sequence, two for
// those of four-byte sequences (surrogate pairs).
inline qsizetype Utf16Length(std::string_view utf8)
{
    qsizetype units = 0;
    for (char c : utf8) {
        const quint8 byte = quint8(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// The length of the UTF-8 sequence that begins text (not empty): 1 to 4 bytes when it is
// valid, 0 when it is not (a stray or overlong byte, a surrogate, beyond U+10FFFF), -1
// when text ends inside it.
inline int Utf8SequenceLength(std::string_view text)
{
    const quint8 c = quint8(text[0]);
    int extra;
    quint32 min;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() <= size_t(extra))
        return -1;
    quint32 code = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const quint8 next = quint8(text[size_t(k)]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return extra + 1;
}

// UTF-8 text as exactly units UTF-16 code units, high byte first, as binary writers store
// them; units is Utf16Length(utf8), measured before. A sequence that is cut off or broken
// gives U+FFFD (twice for a four-byte one), and nothing is read beyond the text. Text that
// no longer gives units units (its bytes changed after they were measured: a mapped file
// rewritten meanwhile) reads as units U+FFFD: nothing is written beyond out's units.
inline void WriteUtf16BigEndian(std::string_view utf8, char* out, qsizetype units)
{
    char* const begin = out;
    char* const end = out + 2 * units;
    bool overflow = false;
    const auto put = [&out, end, &overflow](char32_t unit) {
        if (out == end) {
            overflow = true;
            return;
        }
        *out++ = char(unit >> 8);
        *out++ = char(unit);
    };
    const size_t size = utf8.size();
    for (size_t i = 0; i < size && !overflow;) {
        const quint8 c = quint8(utf8[i++]);
        if (c < 0x80) {
            put(c);
            continue;
        }
        if ((c & 0xC0) == 0x80)
            continue; // a stray continuation byte: no unit
        const int extra = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = c & (0x3F >> extra);
        int got = 0;
        while (got < extra && i < size && (quint8(utf8[i]) & 0xC0) == 0x80) {
            code = (code << 6) | (quint8(utf8[i++]) & 0x3F);
            ++got;
        }
        const bool whole = got == extra && code <= 0x10FFFF && (extra == 3) == (code >= 0x10000);
        if (extra == 3) {
            put(whole ? 0xD800 + ((code - 0x10000) >> 10) : 0xFFFD);
            put(whole ? 0xDC00 + ((code - 0x10000) & 0x3FF) : 0xFFFD);
        } else {
            put(whole ? code : 0xFFFD);
        }
    }
    if (overflow || out != end) {
        for (out = begin; out != end;) {
            *out++ = char(0xFF);
            *out++ = char(0xFD);
        }
    }
}

// Decodes text that may arrive in pieces: a large value is never held as text too.
class TBase64Decoder {
public:
    // Every four characters give at most three bytes, and a pending group at most three more.
    static constexpr size_t MostBytes(size_t length) { return length / 4 * 3 + 3; }

    // Writes the bytes of text to out, which has room for MostBytes(length); returns where
    // they end, or nullptr on base64 after the padding.
    char* Feed(const char* text, size_t length, char* out)
    {
        size_t count = 0;
        return Run<true>(text, length, out, count) ? out + count : nullptr;
    }
    // Adds the number of bytes text gives to bytes, without writing them; false on base64
    // after the padding.
    bool Count(const char* text, size_t length, size_t& bytes) { return Run<false>(text, length, nullptr, bytes); }
    // The last bytes, to out with room for 2; nullptr when the text is cut short: its last
    // group holds a single character, which gives no whole byte.
    char* Finish(char* out)
    {
        size_t count = 0;
        return FinishRun<true>(out, count) ? out + count : nullptr;
    }
    // Count's last bytes; false when the text ends inside a byte.
    bool FinishCount(size_t& bytes) { return FinishRun<false>(nullptr, bytes); }

private:
    static constexpr qint8 kSkipped = -1; // white space, or any character outside base64
    static constexpr qint8 kPadding = -2;

    // Adds what text gives at out[count] (when writing) and to count.
    template <bool Write>
    bool Run(const char* text, size_t length, char* out, size_t& count)
    {
        static const auto kTable = [] {
            std::array<qint8, 256> table{};
            table.fill(kSkipped);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i)
                table[quint8(alphabet[i])] = qint8(i);
            table['='] = kPadding;
            return table;
        }();
        size_t n = count;
        const auto* in = reinterpret_cast<const quint8*>(text);
        for (size_t i = 0; i < length;) {
            // Whole groups of four in a row, the common case, go at once.
            if (FHave == 0 && !FPadding && length - i >= 4) {
                const qint8 a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
                if ((a | b | c | d) >= 0) {
                    if constexpr (Write) {
                        const quint32 bits = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                        out[n] = char(bits >> 16);
                        out[n + 1] = char(bits >> 8);
                        out[n + 2] = char(bits);
                    }
                    n += 3;
                    i += 4;
                    continue;
                }
            }
            const qint8 value = kTable[in[i++]];
            if (value >= 0) {
                if (FPadding)
                    return false;
                FBits = (FBits << 6) | quint32(value);
                if (++FHave == 4) {
                    if constexpr (Write) {
                        out[n] = char(FBits >> 16);
                        out[n + 1] = char(FBits >> 8);
                        out[n + 2] = char(FBits);
                    }
                    n += 3;
                    FHave = 0;
                }
            } else if (value == kPadding) {
                FPadding = true;
            }
        }
        count = n;
        return true;
    }

    template <bool Write>
    bool FinishRun(char* out, size_t& count)
    {
        if (FHave == 1)
            return false;
        if constexpr (Write) {
            if (FHave == 2) {
                out[count] = char(FBits >> 4);
            } else if (FHave == 3) {
                out[count] = char(FBits >> 10);
                out[count + 1] = char(FBits >> 2);
            }
        }
        count += FHave == 2 ? 1 : FHave == 3 ? 2 : 0;
        return true;
    }

    quint32 FBits = 0;
    int FHave = 0;
    bool FPadding = false;
};
