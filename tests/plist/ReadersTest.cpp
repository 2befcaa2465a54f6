// One suite that every reader runs over the same documents. Each document is written in
// every format: read through each way in (a stream, a file, a pipe) it gives the rows of its
// binary twin; the format detector names it from its first bytes, however few have come;
// and cut short anywhere, it is refused with an error.

#include "platform/Streams.h"
#include "plist/PListFormat.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/HeldFifo.h"
#include "support/LoadDocument.h"
#include "support/PListRows.h"
#include "support/TestFiles.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <thread>

#include <unistd.h>

namespace {

using B = BPlistBuilder;

QByteArray Int128(quint64 low) { return char(0x14) + BigEndianBytes(0, 8) + BigEndianBytes(low, 8); }

struct TTwin {
    const char* Name;
    QByteArray Xml;
    QByteArray Binary;
    // The document as OpenStep text; none where that format cannot write it (UIDs).
    QByteArray OpenStep;
};

std::vector<TTwin> Twins()
{
    std::vector<TTwin> twins;
    {
        B b;
        b.Add(b.Dict({1, 2}, {3, 4}));
        b.Add(B::Ascii("Name"));
        b.Add(B::Ascii("count"));
        b.Add(B::Ascii("Lodestar & co <1>"));
        b.Add(B::Int(42));
        twins.push_back({"dictionary", "<dict>\n\t<key>Name</key>\n\t<string>Lodestar &amp; co &lt;1&gt;</string>\n"
                                       "\t<key>count</key>\n\t<integer>42</integer>\n</dict>",
                         b.Build(), "{\n\tName = \"Lodestar & co <1>\";\n\tcount = <*I42>;\n}\n"});
    }
    {
        B b;
        b.Add(b.Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        b.Add(B::Int(0));
        b.Add(B::Int(255));
        b.Add(B::Int(256));
        b.Add(B::Int(65536));
        b.Add(B::Int(0x100000000LL));
        b.Add(B::Int(-1));
        b.Add(B::Int(std::numeric_limits<qint64>::min()));
        b.Add(B::Int(std::numeric_limits<qint64>::max()));
        b.Add(Int128(quint64(1) << 63));
        b.Add(Int128(~quint64(0)));
        b.Add(B::Int(26));
        twins.push_back({"integers",
                         "<array><integer>0</integer><integer>255</integer><integer>256</integer>"
                         "<integer>65536</integer><integer>4294967296</integer><integer>-1</integer>"
                         "<integer>-9223372036854775808</integer><integer>9223372036854775807</integer>"
                         "<integer>9223372036854775808</integer><integer>18446744073709551615</integer>"
                         "<integer> 0x1A </integer></array>",
                         b.Build(),
                         "(<*I0>, <*I255>, <*I256>, <*I65536>, <*I4294967296>, <*I-1>, <*I-9223372036854775808>,\n"
                         " <*I9223372036854775807>, <*I9223372036854775808>, <*I18446744073709551615>, <*I26>)"});
    }
    {
        B b;
        b.Add(b.Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        b.Add(B::Real(0.1));
        b.Add(B::Real(-2.5e10));
        b.Add(B::Real(std::numeric_limits<double>::infinity()));
        b.Add(B::Date(0));
        b.Add(B::Date(610'000'000));
        b.Add(B::Date(-978'307'200)); // 1970-01-01
        b.Add(B::Bool(true));
        b.Add(B::Bool(false));
        b.Add(B::Data(QByteArray("\x00\x01\xFEhello", 8)));
        b.Add(B::Data(QByteArray()));
        twins.push_back({"reals, dates, booleans, data",
                         "<array><real>0.1</real><real>-2.5e10</real><real>+infinity</real>"
                         "<date>2001-01-01T00:00:00Z</date><date>2020-05-01T04:26:40Z</date>"
                         "<date>1970-01-01T00:00:00Z</date><true/><false/>"
                         "<data>\n\tAAH+\n\taGVs bG8=\n\t</data><data></data></array>",
                         b.Build(),
                         "(<*R0.1>, <*R-2.5e10>, <*R+infinity>, <*D2001-01-01 00:00:00 +0000>,\n"
                         " <*D2020-05-01 06:26:40 +0200>, <*D1969-12-31 19:00:00 -0500>, <*BY>, <*BN>,\n"
                         " <0001fe68 656C6C6F>, <>,)"});
    }
    {
        // Beyond a double's range: zero or infinity with their sign, not a failure.
        B b;
        b.Add(b.Array({1, 2, 3, 4, 5}));
        b.Add(B::Real(0.0));
        b.Add(B::Real(-0.0));
        b.Add(B::Real(std::numeric_limits<double>::infinity()));
        b.Add(B::Real(-std::numeric_limits<double>::infinity()));
        b.Add(B::Real(std::numeric_limits<double>::infinity()));
        twins.push_back({"reals beyond a double's range",
                         "<array><real>1e-400</real><real>-0.000012e-320</real><real>1e400</real>"
                         "<real>-123.5E+307</real><real>0.00001e99999999999999999999</real></array>",
                         b.Build(), "(<*R1e-400>, <*R-0.000012e-320>, <*R1e400>, <*R-123.5E+307>, <*R0.00001e99999999999999999999>)"});
    }
    {
        B b;
        b.Add(b.Dict({1, 2, 3}, {4, 5, 6}));
        b.Add(B::Utf16(QStringLiteral("Schlüssel")));
        b.Add(B::Ascii("empty"));
        b.Add(B::Ascii("long ASCII key of more than 15"));
        b.Add(B::Utf16(QString::fromUtf8("Stern \xE2\x98\x85 \xF0\x9F\x8C\x9F")));
        b.Add(b.Array({}));
        b.Add(b.Dict({}, {}));
        twins.push_back({"wide strings, empty containers",
                         "<dict><key>Schlüssel</key><string>Stern &#x2605; \xF0\x9F\x8C\x9F</string>"
                         "<key>empty</key><array/><key>long ASCII key of more than 15</key><dict></dict></dict>",
                         b.Build(),
                         "{ \"Schl\\U00fcssel\" = \"Stern \\U2605 \\UD83C\\Udf1f\"; empty = ();\n"
                         "  'long ASCII key of more than 15' = {}; }"});
    }
    {
        B b;
        b.Add(b.Array({1, 2, 3}));
        b.Add(B::Uid(QByteArray("\x05", 1)));
        b.Add(B::Uid(QByteArray("\x01\x2C", 2)));
        b.Add(b.Dict({4}, {5}));
        b.Add(B::Ascii("CF$UID"));
        b.Add(B::Ascii("not a number"));
        twins.push_back({"UIDs",
                         "<array><dict><key>CF$UID</key><integer>5</integer></dict>"
                         "<dict><key>CF$UID</key><integer>300</integer></dict>"
                         "<dict><key>CF$UID</key><string>not a number</string></dict></array>",
                         b.Build()});
    }
    {
        // Dictionaries that only begin like a UID.
        B b;
        b.Add(b.Array({1, 2, 3}));
        b.Add(b.Dict({4}, {5}));
        b.Add(b.Dict({4, 6}, {7, 8}));
        b.Add(b.Dict({6, 4}, {8, 7}));
        b.Add(B::Ascii("CF$UID"));
        b.Add(B::Int(-1));
        b.Add(B::Ascii("b"));
        b.Add(B::Int(7));
        b.Add(B::Bool(true));
        twins.push_back({"not UIDs",
                         "<array><dict><key>CF$UID</key><integer>-1</integer></dict>"
                         "<dict><key>CF$UID</key><integer>7</integer><key>b</key><true/></dict>"
                         "<dict><key>b</key><true/><key>CF$UID</key><integer>7</integer></dict></array>",
                         b.Build(), "({CF$UID = <*I-1>;}, {CF$UID = <*I7>; b = <*BY>;}, {b = <*BY>; CF$UID = <*I7>;})"});
    }
    {
        B inner;
        inner.Add(inner.Array({1}));
        inner.Add(B::Ascii("inside"));
        const QByteArray embedded = inner.Build();
        B b;
        b.Add(b.Dict({1}, {2}));
        b.Add(B::Ascii("archive"));
        b.Add(B::Data(embedded));
        twins.push_back({"embedded binary property list",
                         "<dict><key>archive</key><data>" + embedded.toBase64() + "</data></dict>", b.Build(),
                         "{ archive = <" + embedded.toHex() + ">; }"});
        twins.push_back({"embedded binary property list after much white space",
                         "<dict><key>archive</key><data>" + QByteArray(600, ' ') + embedded.toBase64() + "</data></dict>",
                         b.Build(), "{ archive = <" + QByteArray(600, ' ') + embedded.toHex(' ') + ">; }"});
    }
    {
        // Text that does not stand in the file as it reads.
        B b;
        b.Add(b.Dict({1, 2}, {3, 4}));
        b.Add(B::Ascii("k\n1"));
        b.Add(B::Ascii("k2"));
        b.Add(b.Array({5, 6, 7}));
        b.Add(B::Ascii("x"));
        b.Add(B::Ascii("a\nb"));
        b.Add(B::Ascii("<x>"));
        b.Add(B::Ascii("yz"));
        twins.push_back({"line ends, CDATA and comments in strings and keys",
                         "<dict><key>k\r\n1</key><array><string>a\r\nb</string><string><![CDATA[<x>]]></string>"
                         "<string>y<!-- c -->z</string></array><key>k<!-- c -->2</key><string >x</string ></dict>",
                         b.Build(), "{ \"k\\n1\" = (\"a\\012b\", \"<x>\", 'y\\z' /* c */); k2 = x; // c\n}"});
    }
    {
        // Text other than ASCII that stands in the file as it reads.
        B b;
        b.Add(b.Dict({1}, {2}));
        b.Add(B::Utf16(QString::fromUtf8("Schl\xC3\xBCssel")));
        b.Add(B::Utf16(QString::fromUtf8("na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x9F")));
        twins.push_back({"wide strings in the file",
                         "<dict><key>Schl\xC3\xBCssel</key>"
                         "<string>na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x9F</string></dict>",
                         b.Build(), "{ \"Schl\xC3\xBCssel\" = 'na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x9F'; }"});
    }
    {
        // Data with a reference or a comment in its text is decoded as the text arrives.
        B b;
        b.Add(b.Array({1, 1}));
        b.Add(B::Data("hello"));
        twins.push_back({"data text with a reference, data text with a comment",
                         "<array><data>&#97;GVsbG8=</data><data>aGVs<!-- between -->bG8=</data></array>", b.Build(),
                         "(<68656c6c6f>, < 68\t65\n6c 6c 6f >)"});
    }
    return twins;
}

QByteArray XmlDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

// An XML document in another encoding, its declaration saying so, with a byte-order mark
// or without one. It ends at its last end tag: white space after it would be code units
// of more than one byte, which a document cut short must not end in.
QByteArray XmlEncoded(const TTwin& twin, QStringConverter::Encoding encoding, const char* name, bool mark)
{
    QByteArray text = XmlDocument(twin.Xml).trimmed();
    text.replace("encoding=\"UTF-8\"", QByteArray("encoding=\"") + name + '"');
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(QString::fromUtf8(text));
}

// A format the suite writes its documents in.
struct TFormat {
    TPListFileFormat Format;
    const char* Name;
    QByteArray (*Text)(const TTwin& twin);
};

// The next format's way of writing the documents goes here.
const TFormat kFormats[] = {
    {TPListFileFormat::Binary, "Binary", [](const TTwin& twin) { return twin.Binary; }},
    {TPListFileFormat::Xml, "Xml", [](const TTwin& twin) { return XmlDocument(twin.Xml); }},
    // Blank lines before the declaration, and the value at the top without <plist>.
    {TPListFileFormat::Xml, "XmlValueAtTheTop",
     [](const TTwin& twin) { return "\n\n \t" + XmlDocument(twin.Xml).replace("<plist version=\"1.0\">\n", "").chopped(10); }},
    {TPListFileFormat::Xml, "XmlUtf16LE",
     [](const TTwin& twin) { return XmlEncoded(twin, QStringConverter::Utf16LE, "UTF-16", true); }},
    {TPListFileFormat::Xml, "XmlUtf16BEWithoutMark",
     [](const TTwin& twin) { return XmlEncoded(twin, QStringConverter::Utf16BE, "UTF-16", false); }},
    {TPListFileFormat::Xml, "XmlUtf32LE",
     [](const TTwin& twin) { return XmlEncoded(twin, QStringConverter::Utf32LE, "UTF-32", true); }},
    {TPListFileFormat::Xml, "XmlUtf32BE",
     [](const TTwin& twin) { return XmlEncoded(twin, QStringConverter::Utf32BE, "UTF-32", true); }},
    {TPListFileFormat::OpenStep, "OpenStep", [](const TTwin& twin) { return twin.OpenStep; }},
};

// The documents a format can write.
std::vector<TTwin> TwinsOf(const TFormat& format)
{
    std::vector<TTwin> twins = Twins();
    twins.erase(std::remove_if(twins.begin(), twins.end(), [&](const TTwin& twin) { return format.Text(twin).isEmpty(); }),
                twins.end());
    return twins;
}

void PrintTo(const TFormat& format, std::ostream* out) { *out << format.Name; }

// The rows of a load, or its failure's message.
QStringList RowsOf(const std::function<void(TwynPList&)>& load)
{
    TwynPList doc;
    try {
        load(doc);
    } catch (const Exception& e) {
        return {QStringLiteral("failed: ") + e.GetMessage()};
    }
    return Rows(doc);
}

class EveryReader : public ::testing::TestWithParam<TFormat> {};

} // namespace

TEST_P(EveryReader, GivesTheRowsOfTheBinaryTwin)
{
    for (const TTwin& twin : TwinsOf(GetParam())) {
        SCOPED_TRACE(twin.Name);
        const QStringList expected = Rows(*LoadDocument(twin.Binary));
        EXPECT_EQ(RowsOf([&](TwynPList& doc) {
                      TMemoryStream stream(GetParam().Text(twin));
                      doc.LoadFromStream(stream);
                  }),
                  expected);
    }
}

TEST_P(EveryReader, EveryWayInGivesTheSameRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document"));
    for (const TTwin& twin : TwinsOf(GetParam())) {
        SCOPED_TRACE(twin.Name);
        const QByteArray text = GetParam().Text(twin);
        const QStringList expected = Rows(*LoadDocument(twin.Binary));
        WriteFile(path, text);
        EXPECT_EQ(RowsOf([&](TwynPList& doc) { doc.LoadFromFile(path); }), expected);
        EXPECT_EQ(RowsOf([&](TwynPList& doc) { doc.LoadFromStoredFile(path); }), expected);
        EXPECT_EQ(RowsOf([&](TwynPList& doc) {
                      TFileStream stream(path, fmOpenRead | fmShareDenyNone);
                      doc.LoadFromStream(stream);
                  }),
                  expected);

        // A pipe that gives its first bytes one at a time, then the rest.
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::thread writer([&] {
            const qsizetype first = std::min<qsizetype>(text.size(), 16);
            for (qsizetype i = 0; i < first; ++i) {
                EXPECT_EQ(::write(pipe[1], text.constData() + i, 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(::write(pipe[1], text.constData() + first, size_t(text.size() - first)), text.size() - first);
            ::close(pipe[1]);
        });
        EXPECT_EQ(RowsOf([&](TwynPList& doc) { doc.LoadFromFile(QStringLiteral("/dev/fd/%1").arg(pipe[0])); }),
                  expected);
        writer.join();
        ::close(pipe[0]);
    }
}

TEST_P(EveryReader, TheDetectorNamesTheFormatFromAnyStart)
{
    const TPListFileFormat format = GetParam().Format;
    ASSERT_NE(PListReaderFor(format), nullptr);
    EXPECT_EQ(PListReaderFor(format)->Format, format);
    for (const TTwin& twin : TwinsOf(GetParam())) {
        SCOPED_TRACE(twin.Name);
        const QByteArray text = GetParam().Text(twin);
        EXPECT_EQ(DetectPListFileFormat(text), format);
        // What a pipe has given so far is never taken for something else.
        for (qsizetype size = 0; size < std::min(text.size(), kPListFormatProbeBytes); ++size) {
            const TPListFileFormat so = DetectPListFileFormat(QByteArrayView(text).first(size), true);
            if (so != TPListFileFormat::Undecided) {
                ASSERT_EQ(so, format) << size << " bytes";
            }
        }
    }
}

TEST_P(EveryReader, DocumentsCutShortAreRefused)
{
    for (const TTwin& twin : TwinsOf(GetParam())) {
        SCOPED_TRACE(twin.Name);
        const QByteArray text = GetParam().Text(twin);
        // Cut anywhere before its last byte that is not white space.
        qsizetype end = text.size();
        while (end > 0 && QByteArrayView(" \t\r\n").contains(text[end - 1]))
            --end;
        for (qsizetype size = 0; size < end; ++size) {
            // White space alone is a text property list: an empty dictionary.
            if (size > 0 && text.first(size).trimmed().isEmpty())
                continue;
            const QStringList rows = RowsOf([&](TwynPList& doc) {
                TMemoryStream stream(text.first(size));
                doc.LoadFromStream(stream);
            });
            ASSERT_TRUE(rows.size() == 1 && rows[0].startsWith(QStringLiteral("failed: "))) << size << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryReader, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<TFormat>& info) { return std::string(info.param.Name); });

// Every format that has a reader is in the suite.
TEST(EveryReaderSuite, CoversEveryReader)
{
    for (int value = 0; value <= std::numeric_limits<quint8>::max(); ++value) {
        const TPListFileFormat format = TPListFileFormat(value);
        if (!PListReaderFor(format))
            continue;
        EXPECT_TRUE(std::any_of(std::begin(kFormats), std::end(kFormats),
                                [&](const TFormat& tested) { return tested.Format == format; }))
            << value;
    }
}

TEST(FormatDetector, NamesFormatsFromTheirFirstBytes)
{
    using F = TPListFileFormat;
    const QByteArray spaces(kPListFormatProbeBytes - 6, ' ');
    const struct {
        QByteArray Bytes;
        bool MoreMayFollow;
        F Expected;
    } cases[] = {
        {"bplist00", false, F::Binary},
        {QByteArray("bplist00\0\x01", 10), true, F::Binary},
        {"bplist0", false, F::NotPList}, // cut short, not a word
        {"bplist0", true, F::Undecided},
        {"bplist01\x01", true, F::NotPList},
        {"BPLIST00\x01", false, F::NotPList},
        {"BPLIST00", false, F::OpenStep}, // a bare word
        {"", false, F::NotPList},
        {"", true, F::Undecided},
        {"<plist version=\"1.0\">", false, F::Xml},
        {"<?xml", false, F::Xml},
        {"<!DOCTYPE plist", false, F::Xml},
        {"\xEF\xBB\xBF \r\n\t<plist>", false, F::Xml},
        {"\xEF\xBB", true, F::Undecided},
        {"\xEF\xBB", false, F::NotPList},
        {"  \n<?xm", true, F::Undecided},
        {"  \n<?xm", false, F::NotPList},
        {"  ", true, F::Undecided},
        {"<!DOCTYPE pl", true, F::Undecided},
        {"<!DOCTYPE html>", true, F::NotPList},
        {"   <html>", true, F::NotPList},
        {" x<plist/>", true, F::NotPList},
        {"hello", true, F::Undecided}, // could still become hello = world;
        {"hello world", true, F::NotPList},
        // OpenStep text: plainly meant, or quiet while it could be anything else.
        {"(", false, F::OpenStep},
        {" /* c */ // d\n{ key =", true, F::OpenStep},
        {"{ \"key\"", true, F::Undecided},
        {"{ key : 1 }", true, F::NotPList},
        {"\"key\";", false, F::OpenStep},
        {"'key' =", true, F::OpenStep},
        {"key = value", true, F::Undecided},
        {"key = value;", false, F::OpenStep},
        {"key = value\n", false, F::NotPList},
        {"key = ( a, { b = <0f>; }, );", false, F::OpenStep},
        {"key = ( a, { b = <0f>; }, )", true, F::Undecided},
        {"x = (1 2);", false, F::NotPList},
        {"a = {b: 1};", false, F::NotPList},
        {"X = (a)\n", false, F::NotPList},
        {"/* only a comment */", false, F::OpenStep},
        {"/* only a comment */", true, F::Undecided},
        {"/* not closed", true, F::Undecided},
        {"\n", false, F::OpenStep},
        {QByteArray("\xFF\xFE{\0", 4), false, F::OpenStep},
        {"\xFE\xFF", false, F::OpenStep},
        {"\xFE", true, F::Undecided},
        {QByteArray("\0\0\xFE", 3), true, F::Undecided},
        {"\xEF\xBB\xBF" "a = b;", false, F::OpenStep},
        {"\xEF\xBB\xBF <?x", true, F::Undecided},
        {spaces + "/* c */", false, F::NotPList},
        // A file the probe sees whole is OpenStep text when all of it parses; from a pipe it
        // waits for the rest.
        {"{}", false, F::OpenStep},
        {"{}", true, F::Undecided},
        {"<000a>\n", false, F::OpenStep},
        {"1", false, F::OpenStep},
        {QByteArray("( \"a\0b\" )", 9), false, F::OpenStep},
        {"{} {}", false, F::NotPList},
        {"<000>", false, F::NotPList},
        {"'a' b", false, F::NotPList},
        {"2015-01-02 13:10:00 +0200", false, F::NotPList},
        {QByteArray(kPListFormatProbeBytes, 'x'), false, F::NotPList},
        // UTF-16 and UTF-32: by their byte-order mark, or a declaration in UTF-16.
        {QByteArray("\xFF\xFE\n\0<\0p\0l\0i\0s\0t\0", 16), false, F::Xml},
        {QByteArray("\0\0\xFE\xFF\0\0\0<\0\0\0?\0\0\0x\0\0\0m\0\0\0l", 24), false, F::Xml},
        {QByteArray("\xFF\xFEh\0i\0", 6), false, F::OpenStep}, // other text with a mark
        {"\xFF\xFE", true, F::Undecided},                        // UTF-16's or UTF-32's mark
        {QByteArray("\xFF\xFE<\0?", 5), true, F::Undecided},
        {QByteArray("<\0?\0x\0m\0l\0", 10), false, F::Xml},
        {QByteArray("<\0?\0x\0m", 7), true, F::Undecided},
        {QByteArray("<\0p\0l\0i\0s\0t\0", 12), false, F::NotPList},
        {QByteArray("\0\0\0<\0\0\0?\0\0\0x", 12), false, F::NotPList}, // UTF-32 without a mark
        // No rule looks beyond the first kPListFormatProbeBytes bytes.
        {spaces + "<plist>", false, F::Xml},
        {spaces + "  <plist>", false, F::NotPList},
        {spaces + "   <pl", true, F::NotPList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes.left(40).toStdString() + (c.MoreMayFollow ? " (more may follow)" : ""));
        EXPECT_EQ(int(DetectPListFileFormat(c.Bytes, c.MoreMayFollow)), int(c.Expected));
    }
}

// A pipe is read no further than first bytes that are no property list: a writer that
// holds it open without ending it is not waited for.
TEST(FormatDetector, APipeIsReadNoFurtherThanBytesThatAreNoPropertyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe"));
    THeldFifo fifo(path);
    fifo.Write("   <html><body>");
    QString failure;
    EXPECT_TRUE(fifo.Within(std::chrono::seconds(5), [&] {
        try {
            TwynPList().LoadFromFile(path);
        } catch (const EPListWrongSignatureException& e) {
            failure = e.GetMessage();
        }
    }));
    EXPECT_EQ(failure, QStringLiteral("Invalid signature"));
}
