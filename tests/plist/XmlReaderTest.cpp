// XML property lists: the element bytes for the hex pane, and every damaged or hostile
// document refused with its line and column. That they give the rows of their binary
// twins is checked with every reader's (ReadersTest).

#include "platform/Streams.h"
#include "plist/wynPList.h"
#include "support/AddressSpace.h"
#include "support/BPlistBuilder.h"
#include "support/LoadDocument.h"
#include "support/PListRows.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using B = BPlistBuilder;

QByteArray Xml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

// Returns the message of a failed load, or an empty string if the bytes load. The wrong-signature
// handler comes first because handlers are tried in order, and its prefix lets a test tell "not a
// property list" from "a damaged one".
QString Failure(const QByteArray& bytes)
{
    try {
        LoadDocument(bytes);
    } catch (const EPListWrongSignatureException& e) {
        return QStringLiteral("wrong signature: ") + e.GetMessage();
    } catch (const EPListException& e) {
        return e.GetMessage();
    }
    return QString();
}

// Converts UTF-8 test text to another encoding. A byte-order mark is written only on request, so
// pieces of a file can be encoded alone and then searched for or joined.
QByteArray Encoded(const QByteArray& utf8, QStringConverter::Encoding encoding, bool mark = false)
{
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(QString::fromUtf8(utf8));
}

} // namespace

TEST(XmlReader, ValueBytesOfAFileInUtf16OrUtf32AreTheFilesOwn)
{
    // A character beyond the BMP early on, and elements far beyond the first 64 bytes.
    const QByteArray wide = "<string>caf\xC3\xA9 \xF0\x9F\x8C\x9F</string>";
    // The same wide element stands first and last, so the offset of the last one is right only if
    // it is that of the second copy.
    const QByteArray elements[] = {wide, "<true/>", "<string>" + QByteArray(200, 'x') + "</string>",
                                   "<integer>7</integer>", "<data>AAE=</data>", wide};
    // The separators are uneven on purpose: none, a line feed, and a carriage return with a line
    // feed. An offset worked out from normalized line ends would miss the elements after them.
    const QByteArray array = "<array>" + elements[0] + elements[1] + "\n" + elements[2] + elements[3] + "\r\n"
        + elements[4] + elements[5] + "</array>";
    const struct {
        QStringConverter::Encoding Encoding;
        const char* Declared;
        bool Mark;
    } cases[] = {
        {QStringConverter::Utf16LE, "UTF-16", true},  {QStringConverter::Utf16BE, "UTF-16", true},
        {QStringConverter::Utf16LE, "utf-16", false}, {QStringConverter::Utf16BE, "UTF-16BE", false},
        {QStringConverter::Utf32LE, "UTF-32", true},  {QStringConverter::Utf32BE, "UTF-32", true},
        {QStringConverter::Utf8, "UTF-8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Declared) + (c.Mark ? " with a byte-order mark" : ""));
        // Blank lines before the declaration (where a byte-order mark or UTF-8 allows them),
        // and no <plist> around the value.
        const QByteArray blank = c.Mark || c.Encoding == QStringConverter::Utf8 ? "\n \n" : "";
        // The name in the declaration is tried in both cases and with and without the byte order.
        // The files without a mark depend on it, except for the one in UTF-8.
        const QByteArray file = Encoded(
            blank + "<?xml version=\"1.0\" encoding=\"" + c.Declared + "\"?>\n" + array, c.Encoding, c.Mark);
        // Checks the test file itself: it begins with the encoded text exactly when no mark was
        // asked for. If the encoder left out the mark, the marked cases would repeat the unmarked
        // ones unnoticed.
        ASSERT_EQ(file.startsWith(Encoded(blank + "<?xml", c.Encoding)), !c.Mark);
        const auto doc = LoadDocument(file);
        const TwynPListRootObject* root = doc->GetRoot();
        ASSERT_EQ(root->GetCount(), 6);
        qsizetype from = 0;
        for (int i = 0; i < 6; ++i) {
            const QByteArray element = Encoded(elements[i], c.Encoding);
            // The search starts at the previous element's first byte. That is enough, since
            // neighbouring elements differ, and it carries the last search past the first copy of
            // the wide element.
            from = file.indexOf(element, from);
            EXPECT_EQ(root->GetItems(i)->GetData()->GetFileBytes().toByteArray(), element) << i;
            EXPECT_EQ(root->GetItems(i)->GetDataFileOffset(), from) << i;
        }
        // The value is read correctly besides its bytes being the file's own: the text keeps its
        // character beyond the BMP, and the base64 AAE= gives the bytes 00 01.
        EXPECT_EQ(root->GetItems(0)->GetDataAsString(), QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x8C\x9F"));
        EXPECT_EQ(root->GetItems(4)->GetData()->GetStream().toByteArray(), QByteArray("\x00\x01", 2));
    }
}

// Columns count characters, not bytes or code units of the file, and the byte-order mark is not
// counted. A text therefore fails at the same column in any encoding.
TEST(XmlReader, RefusesDamagedFilesInUtf16OrUtf32WithLineAndColumnInCharacters)
{
    const QByteArray mark16("\xFF\xFE");
    // The length is passed because the mark begins with zero bytes, at which a plain C string
    // would end.
    const QByteArray mark32("\0\0\xFE\xFF", 4);
    const auto utf16 = [&](const QByteArray& text) { return mark16 + Encoded(text, QStringConverter::Utf16LE); };
    const auto utf32 = [&](const QByteArray& text) { return mark32 + Encoded(text, QStringConverter::Utf32BE); };
    // In the second case <plist><string> takes 15 columns and the accented letter one more, so the
    // unpaired surrogate D800 is at column 17. The mark that utf16 puts before the closing tags is
    // cut off with sliced(2). In the third, one odd byte follows 22 characters, hence column 23.
    // The UTF-32 unit 00110000 is one past the last code point, 10FFFF.
    const struct {
        QByteArray Text;
        const char* Message;
    } cases[] = {
        {utf16("<plist><array><integer>1</integer>\n  </dict></plist>"), "Line 2, column 3: unexpected end tag </dict>"},
        {utf16("<plist><string>\xC3\xA9") + QByteArray("\x00\xD8", 2) + utf16("</string></plist>").sliced(2),
         "Line 1, column 17: invalid UTF-16 (unit D800)"},
        {utf16("<plist><true/></plist>") + 'x', "Line 1, column 23: invalid UTF-16 (the text ends inside a code unit)"},
        {utf32("<plist><string>") + QByteArray("\0\x11\0\0", 4), "Line 1, column 16: invalid UTF-32 (unit 00110000)"},
        {utf16(QByteArray("<plist><string>a\0b</string></plist>", 36)), "Line 1, column 17: not well-formed (invalid token)"},
        {Encoded("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><true/></plist>", QStringConverter::Utf16BE),
         "Line 1, column 1: the file is in UTF-16 without a byte-order mark, and its XML declaration does not say so"},
        {Encoded("<?xml-stylesheet href=\"a\"?><plist><true/></plist>", QStringConverter::Utf16LE),
         "Line 1, column 1: the file is in UTF-16 without a byte-order mark, and its XML declaration does not say so"},
        // The blank lines before the declaration are counted.
        {"\n\n<?xml version=\"1.0\"?>\n<plist><integer>x</integer></plist>",
         "Line 4, column 8: <integer> holds no integer: \"x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(Failure(c.Text), QString::fromUtf8(c.Message));
    }
}

// The Latin-1 file is compared with a binary document that holds the same values, so the expected
// rows need not be spelled out.
TEST(XmlReader, TextOfAFileInAnotherEncodingIsReadInThatEncoding)
{
    // Latin-1 bytes, in a key and in strings with and without a reference, short and with
    // tags long enough that the text is copied as the document is read.
    B b;
    // The numbers are object indices: 0 is this dictionary, 1 its key, 2 the array, 3 and 4 the
    // two strings. The array names object 3 twice, as the same word stands in the XML once in a
    // short tag and once in the long one.
    b.Add(b.Dict({1}, {2}));
    b.Add(B::Utf16(QString::fromUtf8("na\xC3\xAFve")));
    b.Add(b.Array({3, 4, 3}));
    b.Add(B::Utf16(QString::fromUtf8("caf\xC3\xA9")));
    b.Add(B::Utf16(QString::fromUtf8("caf\xC3\xA9 & cr\xC3\xA8me")));
    // Spaces before the closing bracket of a tag are legal and change nothing in the value. They
    // only make the tag long enough for the other way of reading the text.
    const QByteArray longTag = "<string" + QByteArray(300, ' ') + ">";
    // The byte E9 is an accented e in Latin-1, but followed by "<" or a space it is not valid
    // UTF-8. Text taken from the file as if it were UTF-8 would fail or differ here.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist><dict><key>na\xEFve</key>"
                              "<array><string>caf\xE9</string><string>caf\xE9 &amp; cr\xE8me</string>"
                              + longTag + "caf\xE9</string></array></dict></plist>";
    const auto xml = LoadDocument(latin1);
    EXPECT_EQ(Rows(*xml), Rows(*LoadDocument(b.Build())));
}

// The bytes of a value run from the start of its opening tag to the end of its closing tag, with
// inner white space, references and padding left as written.
TEST(XmlReader, ValueBytesInTheFileAreTheElement)
{
    const QByteArray text = Xml("<array>\n\t<integer>7</integer>\n\t<true/>\n\t<data>\n\tAAE=\n\t</data>\n"
                                "\t<dict><key>CF$UID</key><integer>3</integer></dict>\n\t<string>a&amp;b</string>\n"
                                "\t<string>caf\xC3\xA9</string>\n</array>");
    const auto doc = LoadDocument(text);
    const TwynPListRootObject* root = doc->GetRoot();
    ASSERT_EQ(root->GetCount(), 6);
    const auto fileBytes = [&](int i) { return root->GetItems(i)->GetData()->GetFileBytes().toByteArray(); };
    EXPECT_EQ(fileBytes(0), QByteArray("<integer>7</integer>"));
    EXPECT_EQ(fileBytes(1), QByteArray("<true/>"));
    EXPECT_EQ(fileBytes(2), QByteArray("<data>\n\tAAE=\n\t</data>"));
    // The dictionary with the one key CF$UID is how XML writes a UID. Its file bytes are the whole
    // dictionary element, not just the integer in it.
    EXPECT_EQ(fileBytes(3), QByteArray("<dict><key>CF$UID</key><integer>3</integer></dict>"));
    EXPECT_EQ(fileBytes(4), QByteArray("<string>a&amp;b</string>"));
    // Before and after its UTF-16 units are made.
    EXPECT_EQ(fileBytes(5), QByteArray("<string>caf\xC3\xA9</string>"));
    // This call sits between two equal checks because it makes the string's UTF-16 units. Those
    // must not replace the element's bytes, so the order of the three lines matters.
    EXPECT_EQ(root->GetItems(5)->GetDataAsString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(fileBytes(5), QByteArray("<string>caf\xC3\xA9</string>"));
    EXPECT_EQ(root->GetItems(5)->GetDataFileOffset(), text.indexOf("<string>caf"));
    // The rendering comes from the value, as for a binary file.
    EXPECT_EQ(root->GetItems(4)->GetDataAsString(), QStringLiteral("a&b"));
    EXPECT_EQ(root->GetItems(2)->GetData()->GetStream().toByteArray(), QByteArray("\x00\x01", 2));
    // A binary file's bytes in the file are its payload.
    B b;
    // An integer in a binary file is a marker byte followed by its digits. Only the payload, 07,
    // counts as its bytes in the file.
    b.Add(B::Int(7));
    const auto binary = LoadDocument(b.Build());
    EXPECT_EQ(binary->GetRoot()->GetData()->GetFileBytes().toByteArray(), QByteArray("\x07"));
}

TEST(XmlReader, TellsXmlFromOtherFiles)
{
    // An XML file may begin with a declaration, a DOCTYPE naming plist or the root element itself,
    // and a UTF-8 mark and white space may precede them.
    for (const char* start : {"<?xml version=\"1.0\"?><plist><true/></plist>", "\xEF\xBB\xBF \r\n\t<plist><true/></plist>",
                              "<!DOCTYPE plist><plist><true/></plist>", "<plist version=\"1.0\"><true/></plist>"}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(Failure(start), QString());
    }
    // None of these count as a damaged property list: an empty file, plain text, another root or
    // DOCTYPE, and text before the first tag are all turned away by signature, without a line or
    // column.
    for (const char* other : {"", "hello world", "<html><body/></html>", "<!DOCTYPE html>", " x<plist/>"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Failure(other), QStringLiteral("wrong signature: Invalid signature"));
    }
}

TEST(XmlReader, RefusesDamagedDocumentsWithLineAndColumn)
{
    // A bad value is placed at its opening tag: <plist> takes 7 columns, so the element after it
    // is at column 8. A key without a value is placed at the end tag that shows it:
    // <plist><dict><key>a</key> is 25 characters, hence column 26. The two integers are one past
    // each end of the range, 2 to the 64th and one below the lowest signed 64-bit value. The date
    // has the right form but names a day that does not exist.
    const struct {
        QByteArray Text;
        const char* Message;
    } cases[] = {
        {"<plist><array><integer>1</integer>\n  </dict></plist>", "Line 2, column 3: unexpected end tag </dict>"},
        {"<plist><array>\n <string>abc", "Line 2, column 2: <string> is not closed before the end of the file"},
        {"<plist>\n<array><integer>12x</integer></array></plist>", "Line 2, column 8: <integer> holds no integer: \"12x\""},
        {"<plist><integer>18446744073709551616</integer></plist>",
         "Line 1, column 8: integer out of range: \"18446744073709551616\""},
        {"<plist><integer>-9223372036854775809</integer></plist>",
         "Line 1, column 8: integer out of range: \"-9223372036854775809\""},
        {"<plist><real>one</real></plist>", "Line 1, column 8: <real> holds no number: \"one\""},
        {"<plist><date>2020-02-30T00:00:00Z</date></plist>",
         "Line 1, column 8: <date> holds no date of the form YYYY-MM-DDTHH:MM:SSZ: \"2020-02-30T00:00:00Z\""},
        {"<plist><data>AAAA*B</data></plist>", "Line 1, column 8: <data> holds text that is not base64"},
        {"<plist><data>AA==A</data></plist>", "Line 1, column 8: <data> holds text that is not base64"},
        {"<plist><dict><key>a</key></dict></plist>", "Line 1, column 26: <key> without a value"},
        {"<plist><dict><string>a</string></dict></plist>", "Line 1, column 14: <string> in a <dict> without a <key>"},
        {"<plist><array><key>a</key></array></plist>", "Line 1, column 15: <key> outside a <dict>"},
        {"<plist><array><set/></array></plist>", "Line 1, column 15: unknown element <set>"},
        {"<plist><string><true/></string></plist>", "Line 1, column 16: unexpected element <true>"},
        {"<plist><array>text</array></plist>", "Line 1, column 15: unexpected text \"text\""},
        {"<plist><true/><false/></plist>", "Line 1, column 15: <plist> holds more than one value"},
        {"<plist>\n</plist>", "Line 1, column 1: <plist> holds no value"},
        {"<?xml version=\"1.0\"?>\n<key>a</key>", "Line 2, column 1: the document is not a property list: its root element is <key>"},
        {"<plist><data>" + B().Build().toBase64() + "</data></plist>",
         "Line 1, column 8: the binary property list in <data> cannot be read: List index out of bounds (0)"},
        {"<plist><true/></plist><plist/>", "Line 1, column 23: junk after document element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(Failure(c.Text), QString::fromUtf8(c.Message));
    }
}

TEST(XmlReader, RefusesHostileDocuments)
{
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral(" <!ENTITY lol%1 \"%2\">\n").arg(i).arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10)).toUtf8();
    laughs += "]>\n<plist><string>&lol9;</string></plist>";

    QByteArray deep = "<plist>";
    // The limit is inclusive, so this opens one array more than is allowed. The first 100000 and
    // the <plist> take 700007 columns, which puts the one refused at column 700008. The arrays
    // stay open because the load has to end before it could notice.
    for (int i = 0; i <= TwynPList::kMaxDepth; ++i)
        deep += "<array>";

    // An invalid UTF-8 sequence is placed at its first byte: "ok " fills columns 16 to 18, so C3
    // is at 19. ED A0 80 would encode a surrogate, which UTF-8 does not allow. Of several open
    // elements the innermost is named: the third array begins at column 22.
    const struct {
        QByteArray Text;
        const char* Message;
    } cases[] = {
        {laughs, "Line 3, column 15: entity declarations are not allowed"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"/etc/passwd\">]>\n<plist><string>&x;</string></plist>",
         "Line 2, column 49: entity declarations are not allowed"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"/etc/passwd\">\n<plist><string>&x;</string></plist>",
         "Line 3, column 16: unknown entity &x;"},
        {"<plist><string>&x;</string></plist>", "Line 1, column 16: undefined entity"},
        {deep, "Line 1, column 700008: nested deeper than 100000 levels"},
        {"<plist><string>ok \xC3\x28</string></plist>", "Line 1, column 19: invalid UTF-8 (byte C3)"},
        {"<plist><string>\xFF</string></plist>", "Line 1, column 16: invalid UTF-8 (byte FF)"},
        {"<plist><string>\xED\xA0\x80</string></plist>", "Line 1, column 16: invalid UTF-8 (byte ED)"},
        {"<plist><array><array><array>", "Line 1, column 22: <array> is not closed before the end of the file"},
        {"<plist><string", "Line 1, column 8: unclosed token"},
    };
    for (const auto& c : cases) {
        // Only the start of the text is kept for the trace, since the deeply nested case is about
        // 700 KB long.
        SCOPED_TRACE(c.Text.left(200).toStdString());
        EXPECT_EQ(Failure(c.Text), QString::fromUtf8(c.Message));
    }
}

TEST(XmlReader, HugeSparseTextNodeIsRefusedWithoutReadingIt)
{
    // In UTF-8 and in UTF-16, which is not made UTF-8 beyond the first zero.
    for (const QByteArray& start : {QByteArray("<plist><string>"), Encoded("<plist><string>", QStringConverter::Utf16LE, true)}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sparse.plist"));
        {
            // The inner block closes the file before it is loaded, so that what was written has
            // reached it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(start);
            // Growing the file to 1 GiB adds zeros without writing them. A zero is not allowed in
            // XML, so the first one, right after the 15 characters of the two tags, is reported at
            // column 16 in both encodings.
            ASSERT_TRUE(file.resize(qint64(1) << 30)); // a hole of zero bytes
        }
        TwynPList doc;
        try {
            doc.LoadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const EPListException& e) {
            EXPECT_EQ(e.GetMessage(), QStringLiteral("Line 1, column 16: not well-formed (invalid token)"));
        }
        // The name is set even though the load failed, so a caller can still say which file it
        // was. For this the document is declared outside the try block.
        EXPECT_EQ(doc.GetFileName(), path);
    }
}

TEST(XmlReader, TokensLongerThanAPieceOfTheFileReadAsShortOnes)
{
    // A comment and an attribute of megabytes, then text that stays in the file, and a
    // failure after them that is placed by the parser.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.plist"));
    // Two megabytes of comment and one of attribute, each a single token for the parser, which has
    // to be put together from several pieces of the file.
    const QByteArray comment = "<!--" + QByteArray(2 << 20, 'c') + "-->";
    const QByteArray attribute = " note=\"" + QByteArray(1 << 20, 'a') + "\"";
    // One comment stands before the array and one inside it, so that the string and the integer
    // after them show whether offsets are still right behind a long token.
    const QByteArray body = "<plist version=\"1.0\"" + attribute + ">\n" + comment + "<array><string>caf\xC3\xA9</string>"
                            + comment + "<integer>7</integer></array>\n";
    WriteFile(path, body + "</plist>\n");
    TwynPList doc;
    doc.LoadFromFile(path);
    ASSERT_EQ(doc.GetRoot()->GetCount(), 2);
    EXPECT_EQ(doc.GetRoot()->GetItems(0)->GetDataAsString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(doc.GetRoot()->GetItems(1)->GetDataAsString(), QStringLiteral("7"));

    WriteFile(path, body + comment + "</dict>\n");
    try {
        doc.LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const EPListException& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Line 3, column %1: unexpected end tag </dict>").arg(comment.size() + 1));
    }
}

TEST(XmlReader, LoadFromFileNamesTheRootAndReadsAStreamFromItsPosition)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Xml("<dict><key>k</key><integer>1</integer></dict>"));
    file.close();
    TwynPList doc;
    doc.LoadFromFile(path);
    // Loaded from a file, the root carries the file's path, so the path of a value starts with it.
    EXPECT_EQ(doc.GetRoot()->GetItems(0)->GetPath(), path + QStringLiteral("\\Dictionary:\\Integer:k"));

    // The document begins 4 bytes into the stream. Reading from the start would meet "junk" and
    // fail by signature.
    TMemoryStream stream(QByteArray("junk") + Xml("<true/>"));
    stream.SetPosition(4);
    TwynPList fromStream;
    fromStream.LoadFromStream(stream);
    EXPECT_EQ(fromStream.GetRoot()->GetDataAsString(), QStringLiteral("True"));
}

TEST(XmlReader, ValuesOfAFileRewrittenAfterLoadingStayInTheirBytes)
{
    // Large enough to be mapped: text other than ASCII and data stay in the file until they
    // are first looked at. The file is rewritten in place, keeping its size, before that.
    // (While the document is read, text is measured and converted within the room it was
    // measured for, and an embedded document is decoded once: see XmlTextTest.)
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.plist"));
    // A thousand letters of two bytes each, 2000 bytes in all. After the rewrite the same bytes
    // are 2000 ASCII letters, so the text read later is twice as long in characters as the one
    // that was loaded.
    const QByteArray wide = QByteArray("\xC3\xA9").repeated(1000);
    const QByteArray data = QByteArray(2 << 20, 'x').toBase64();
    const QByteArray text = Xml("<array><string>" + wide + "</string><data>" + data + "</data></array>");
    WriteFile(path, text);
    TwynPList doc;
    doc.LoadFromFile(path);
    QByteArray rewritten = text;
    rewritten.replace(text.indexOf(wide), wide.size(), QByteArray(wide.size(), 'a'));
    // Four characters are enough to make the text invalid as base64, with padding in the first
    // group. The offsets are taken from the original text, and both replacements keep the length,
    // so the positions noted at load still apply.
    rewritten.replace(text.indexOf(data), 4, "*==*");
    // Opened for reading and writing, the file is not emptied first, so it keeps its size while
    // the document still refers to it.
    WriteFile(path, rewritten, QIODevice::ReadWrite);

    const TwynPListObject* root = doc.GetRoot();
    // The first look at either value happens here, after the rewrite. Calling a getter earlier
    // would fetch the old contents and the test would show nothing.
    EXPECT_EQ(root->GetItems(0)->GetDataAsString(), QString(wide.size(), QLatin1Char('a')));
    const QByteArrayView bytes = root->GetItems(1)->GetData()->GetStream();
    // The size was fixed when the document was loaded. Data that can no longer be decoded keeps
    // that size and reads as zeros throughout, not as an error or as a shorter value.
    EXPECT_EQ(bytes.toByteArray(), QByteArray(2 << 20, '\0'));
}

TEST(XmlReader, DataOfAFileTruncatedAfterLoadingReadsAsZeros)
{
    // Large enough to be mapped: the data value stays in the file until it is looked at.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.plist"));
    const QByteArray value(3 << 20, 'x');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Xml("<data>" + value.toBase64() + "</data>"));
    file.close();
    TwynPList doc;
    doc.LoadFromFile(path);
    // The cut falls inside the header lines, so nothing of the base64 text is left in the file,
    // while the document still holds its place and length.
    ASSERT_TRUE(file.resize(100));
    const QByteArrayView bytes = doc.GetRoot()->GetData()->GetStream();
    // The size noted at load is kept, and the bytes that cannot be read any more are zeros. A
    // caller can therefore rely on the size it saw before.
    EXPECT_EQ(bytes.size(), value.size());
    EXPECT_EQ(bytes.toByteArray(), QByteArray(value.size(), '\0'));
}

// Embedded documents are part of the file's load: one node budget and one depth for all of
// it (here a minimum node limit of 3000 keeps the documents small).
TEST(XmlReader, EmbeddedDocumentsShareTheLimitsOfTheFile)
{
    // Level k is [level k-1, level k-1]: 9 levels stand for 1023 nodes in a few bytes.
    B chain;
    // Object i is an array that names object i + 1 twice, and the string added after the loop is
    // object 9. Ten objects thus expand to 1 + 2 + 4 + ... + 512 = 1023 nodes.
    for (int i = 0; i < 9; ++i)
        chain.Add(chain.Array({i + 1, i + 1}));
    chain.Add(B::Ascii("leaf"));
    const QByteArray data = "<data>" + chain.Build().toBase64() + "</data>";
    // Returns the message of the failed load or an empty string. The limit is set before loading,
    // since it applies while the tree is built.
    const auto outcome = [](const QByteArray& text, quint64 minNodeLimit = 3000) {
        TwynPList doc;
        doc.SetMinNodeLimit(minNodeLimit);
        TMemoryStream stream(text);
        try {
            doc.LoadFromStream(stream);
        } catch (const EPListException& e) {
            return e.GetMessage();
        }
        return QString();
    };
    // Two copies make 2046 nodes plus the few around them, which is below 3000. Three make 3069,
    // so the load fails although no single embedded document comes near the limit.
    EXPECT_EQ(outcome(Xml("<array>" + data.repeated(2) + "</array>")), QString());
    EXPECT_TRUE(outcome(Xml("<array>" + data.repeated(3) + "</array>"))
                    .startsWith(QStringLiteral("The document has too many nodes: its shared references expand to more than ")));

    // The embedded tree's levels count below the data node's.
    const int levels = TwynPList::kMaxDepth - 8;
    // The arrays take levels 1 to 99992 and the data node 99993. Object 0 of the embedded list is
    // then at 99994 and object 6 at 100000, the last level allowed, so object 7 is the one
    // refused.
    const QByteArray deep = QByteArray("<array>").repeated(levels) + data + QByteArray("</array>").repeated(levels);
    EXPECT_EQ(outcome(Xml(deep), TwynPList::kMinNodeLimit), QStringLiteral("Line 4, column %1: the binary property list in <data> cannot be read: "
                                                 "Object 7 is nested deeper than 100000 levels")
                                      .arg(7 * levels + 1));
}

// A file whose tree the memory left could not hold is refused before it is built, with
// what it needs, as a binary file is. The memory is limited in a child process.
TEST(XmlReaderDeathTest, ATreeBeyondTheMemoryLeftIsRefused)
{
    // Two million elements of 7 characters are only 14 MB of text, which fits within the 48 MB
    // given below. It is the tree made from them that does not.
    const QByteArray text = "<plist><array>" + QByteArray("<true/>").repeated(2'000'000) + "</array></plist>";
    // The child process has to end with exit code 3, and its error output has to match the
    // pattern. What the document needs is a fixed figure, while the memory still available varies
    // from run to run, so any number is accepted there.
    EXPECT_EXIT(
        LoadUnderMemoryLimit(text, quint64(48) << 20),
        ::testing::ExitedWithCode(3), "The document needs 144\\.0 MB of memory; [0-9.]+ MB are available");
}
