// Text as XML property lists hold it: UTF-8 strings turned into the UTF-16 that binary
// writers store, whatever the bytes (a file may change after it was read), and base64
// decoded and counted alike.

#include "plist/PListXmlText.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray Utf16(const QByteArray& utf8)
{
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    const qsizetype units = Utf16Length(text);
    QByteArray out(2 * units, '\0');
    WriteUtf16BigEndian(text, out.data(), units);
    return out;
}

QByteArray Units(std::initializer_list<char16_t> units)
{
    QByteArray out;
    for (char16_t unit : units)
        out.append(char(unit >> 8)).append(char(unit));
    return out;
}

} // namespace

TEST(XmlText, Utf16OfAnyBytesHasTheCountedLength)
{
    const struct {
        const char* Name;
        QByteArray Utf8;
        QByteArray Utf16;
    } cases[] = {
        {"ASCII", "ab", Units({'a', 'b'})},
        {"two, three and four bytes", "\xC3\xA9\xE2\x98\x85\xF0\x9F\x8C\x9F", Units({0xE9, 0x2605, 0xD83C, 0xDF1F})},
        {"cut off at the end", "a\xE2\x98", Units({'a', 0xFFFD})},
        {"four bytes cut off at the end", "\xF0\x9F", Units({0xFFFD, 0xFFFD})},
        {"a stray continuation byte", "a\x80" "b", Units({'a', 'b'})},
        {"a lead byte followed by ASCII", "\xC3" "b", Units({0xFFFD, 'b'})},
        {"an overlong four-byte sequence", "\xF0\x80\x80\x80", Units({0xFFFD, 0xFFFD})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf16(c.Utf8).toHex(), c.Utf16.toHex());
    }
}

TEST(XmlText, Utf16OfTextThatChangedSinceItWasMeasuredStaysInItsUnits)
{
    // Text measured in a mapped file and then rewritten there: it gives more units or fewer
    // than were counted. Each is written into a block of exactly the counted units, where a
    // sanitizer build sees any write beyond it.
    const struct {
        const char* Name;
        QByteArray Utf8;
        qsizetype Units;
    } cases[] = {
        {"more units than counted", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x9F", 3},
        {"a surrogate pair beyond the counted units", "ab\xF0\x9F\x8C\x9F", 3},
        {"fewer units than counted", "\xC3\xA9", 4},
        {"none counted", "abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<char> out(size_t(2 * c.Units));
        WriteUtf16BigEndian(std::string_view(c.Utf8.constData(), size_t(c.Utf8.size())), out.data(), c.Units);
        EXPECT_EQ(QByteArray(out.data(), qsizetype(out.size())).toHex(),
                  Units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}).left(2 * c.Units).toHex());
    }
}

TEST(XmlText, Base64CountsWhatItDecodes)
{
    const struct {
        const char* Text;
        const char* Bytes; // nullptr: refused
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\n\t bG8", "hello"},
        {"  a G V s b G 8 = ", "hello"},
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"Q", nullptr},       // ends inside a byte
        {"QQ==QQ", nullptr},  // text after the padding
        // Characters outside base64 are passed over.
        {"*@&%#helo", "\x85\xE9\x68"},
        {"aGV*sbG8\xC3\xA9-_=", "hello"},
        {"Q*", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string_view text(c.Text);
        std::vector<char> out(TBase64Decoder::MostBytes(text.size()) + 2);
        TBase64Decoder decoder;
        char* end = decoder.Feed(text.data(), text.size(), out.data());
        if (end)
            end = decoder.Finish(end);
        size_t counted = 0;
        TBase64Decoder counter;
        const bool valid = counter.Count(text.data(), text.size(), counted) && counter.FinishCount(counted);
        EXPECT_EQ(valid, end != nullptr);
        if (!c.Bytes) {
            EXPECT_EQ(end, nullptr);
            continue;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(QByteArray(out.data(), end - out.data()), QByteArray(c.Bytes));
        EXPECT_EQ(counted, size_t(end - out.data()));
    }
}
