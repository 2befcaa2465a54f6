// OpenStep text property lists and .strings files: the forms only this format has, against
// the rows of their binary twins; the value's text for the hex pane; every damaged or hostile
// text refused with its line and column; the corpus's text files. The documents every format
// shares are read with every reader's (ReadersTest).

#include "plist/PListFormat.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/LoadDocument.h"
#include "support/PListRows.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using B = BPlistBuilder;

// Turns a load into something comparable either way: the document's rows, or a list of one string
// with the failure's message. A test that expects rows then shows the reader's message in its diff
// instead of ending on an exception. Exceptions of other types pass through and fail the test.
QStringList RowsOrFailure(const QByteArray& bytes)
{
    try {
        // The loaded document is a temporary that lives until the end of this expression, so the
        // rows have to be complete strings by then.
        return Rows(*LoadDocument(bytes));
    } catch (const EPListWrongSignatureException& e) {
        // The prefix keeps the quiet refusal, text taken for no property list at all, apart from a
        // refusal that names a line and column.
        return {QStringLiteral("wrong signature: ") + e.GetMessage()};
    } catch (const EPListException& e) {
        return {e.GetMessage()};
    }
}

// Gives the failure's message, or an empty string when the bytes load. An expected message
// therefore never matches a document that was read by mistake.
QString Failure(const QByteArray& bytes)
{
    const QStringList rows = RowsOrFailure(bytes);
    // A one-row result is ambiguous, since an empty dictionary also gives one row. The root's row
    // starts with its level, as in "0 d0", while messages start with "Line" or "wrong signature",
    // so the first character decides. The size test comes first and guards the access to rows[0].
    return rows.size() == 1 && !rows[0].startsWith(QLatin1Char('0')) ? rows[0] : QString();
}

// Text in another encoding, with its byte-order mark.
QByteArray Encoded(const QByteArray& utf8, QStringConverter::Encoding encoding)
{
    // The mark is written only because of the flag. Callers that want the bare encoded text cut it
    // off again, two bytes for UTF-16.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(QString::fromUtf8(utf8));
}

} // namespace

// Each text is loaded beside a binary document built by hand, and both must give identical rows.
// Rows carry the binary format's marker, the key, the value and the path, so the text reader has
// to choose the same marker and string kind as the binary twin.
TEST(OpenStepReader, TextFormsGiveTheRowsOfTheirBinaryTwins)
{
    // Pairs stand at the top with no braces around them, between both kinds of comment, with keys
    // quoted and bare.
    const QByteArray strings = "/* a .strings file */\n\"greeting\" = \"Hello\";\nOK;\n// the end\n";
    B stringsTwin;
    // A key without a value stands for itself: "OK;" has object 3 as its key and again as its
    // value.
    stringsTwin.Add(stringsTwin.Dict({1, 3}, {2, 3}));
    stringsTwin.Add(B::Ascii("greeting"));
    stringsTwin.Add(B::Ascii("Hello"));
    stringsTwin.Add(B::Ascii("OK"));

    B escapes;
    escapes.Add(escapes.Array({1, 2, 3}));
    // Thirteen characters, with the length given because the last one is a NUL. An unknown escape
    // drops its backslash, so \q gives q; \101 is octal for 65, the letter A; \0 gives the NUL.
    escapes.Add(B::Ascii(QByteArray("\n\t\r\\\"'\a\b\f\vqA\0", 13)));
    // Octal escapes from 128 up are read in the NeXTSTEP encoding, not Latin-1: \351 is byte E9
    // and gives Ø, where Latin-1 has é, and \374 is FC and gives þ. \376 is FE, which has no
    // character there and becomes U+FFFD. A backslash before é leaves é.
    escapes.Add(B::Utf16(QString::fromUtf8("\xE2\x82\xAC \xC3\x98\xC3\xBE \xEF\xBF\xBD \xC3\xA9")));
    // The punctuation a bare word may hold without quotes.
    escapes.Add(B::Ascii("a/b:c.d-e_f$g"));

    B duplicates;
    // Both entries share key object 1 but have their own values, so neither the first nor the last
    // wins: the rows must show the two in file order.
    duplicates.Add(duplicates.Dict({1, 1}, {2, 3}));
    duplicates.Add(B::Ascii("k"));
    duplicates.Add(B::Ascii("first"));
    duplicates.Add(B::Ascii("second"));

    // Serves for "{}" and also for text of nothing but comments or white space, which reads as an
    // empty dictionary.
    B empty;
    empty.Add(empty.Dict({}, {}));

    B wide;
    wide.Add(wide.Dict({1}, {2}));
    wide.Add(B::Utf16(QString::fromUtf8("cl\xC3\xA9")));
    // The second symbol is U+1F31F, beyond 16 bits: four bytes in UTF-8, the pair D83C DF1F in
    // UTF-16 and one unit in UTF-32. All three must give the same string.
    wide.Add(B::Utf16(QString::fromUtf8("\xE2\x98\x85 \xF0\x9F\x8C\x9F \xE6\x97\xA5\xE6\x9C\xAC")));
    const QByteArray wideText = "{ \"cl\xC3\xA9\" = \"\xE2\x98\x85 \xF0\x9F\x8C\x9F \xE6\x97\xA5\xE6\x9C\xAC\"; }";

    // Builds a document whose only object, and so its root, is the given value.
    const auto single = [](const QByteArray& value) {
        B twin;
        twin.Add(value);
        return twin.Build();
    };

    // A NUL is a character inside a quoted string, with escapes or without.
    B nul;
    nul.Add(nul.Array({1, 2}));
    nul.Add(B::Ascii(QByteArray("a\0b", 3)));
    nul.Add(B::Ascii(QByteArray("\0\n\0", 3)));
    // The length is spelled out because a plain literal would end at its first NUL. In the second
    // string \\n is a backslash and an n for the reader to decode, between two real NULs.
    const QByteArray nulText("( \"a\0b\", '\0\\n\0' )", 17);

    B typed;
    typed.Add(typed.Array({1, 2}));
    // Binary dates count seconds from 2001-01-01 00:00:00 UTC, so 23:00 on the evening before is
    // -3600.
    typed.Add(B::Date(-3600));
    // The base64 text for this holds a space between its two groups, which the reader has to skip.
    typed.Add(B::Data("hello"));

    const struct {
        const char* Name;
        QByteArray Text;
        QByteArray Binary;
    } cases[] = {
        {".strings file", strings, stringsTwin.Build()},
        {".strings file with a UTF-8 mark", "\xEF\xBB\xBF" + strings, stringsTwin.Build()},
        {".strings file in UTF-16LE", Encoded(strings, QStringConverter::Utf16LE), stringsTwin.Build()},
        {".strings file in UTF-16BE", Encoded(strings, QStringConverter::Utf16BE), stringsTwin.Build()},
        {".strings file in UTF-32LE", Encoded(strings, QStringConverter::Utf32LE), stringsTwin.Build()},
        {".strings file in UTF-32BE", Encoded(strings, QStringConverter::Utf32BE), stringsTwin.Build()},
        {"escapes", "(\"\\n\\t\\r\\\\\\\"\\'\\a\\b\\f\\v\\q\\101\\0\", '\\U20ac \\351\\374 \\376 \\\xC3\xA9',\n"
                    " a/b:c.d-e_f$g)",
         escapes.Build()},
        {"escapes in UTF-16", Encoded("(\"\\n\\t\\r\\\\\\\"\\'\\a\\b\\f\\v\\q\\101\\0\", '\\U20ac \\351\\374 \\376 "
                                      "\\\xC3\xA9', a/b:c.d-e_f$g)",
                                      QStringConverter::Utf16LE),
         escapes.Build()},
        {"wide text", wideText, wide.Build()},
        {"wide text in UTF-16", Encoded(wideText, QStringConverter::Utf16BE), wide.Build()},
        {"wide text in UTF-32", Encoded(wideText, QStringConverter::Utf32LE), wide.Build()},
        {"a duplicate key keeps both entries", "{ k = first; k = second; }", duplicates.Build()},
        {"a .strings file's duplicate key too", "k = first;\n\"k\" = second;", duplicates.Build()},
        {"only comments", "// nothing\n/* at all */\n", empty.Build()},
        {"only white space", " \n\t\n", empty.Build()},
        {"one line comment without a line end", "// !$*UTF8*$!{ a = b; }", empty.Build()},
        {"an empty dictionary", "{}", empty.Build()},
        {"a bare word at the top", "false", single(B::Ascii("false"))},
        {"a bare number at the top is a string", "-1\n", single(B::Ascii("-1"))},
        {"bare data at the top", "<000a>", single(B::Data(QByteArray("\0\n", 2)))},
        {"NUL characters in strings", nulText, nul.Build()},
        {"NUL characters in UTF-16 strings", Encoded(nulText, QStringConverter::Utf16LE), nul.Build()},
        {"GNUstep date at an offset and base64 data", "( <*D2000-12-31 23:00:00 +0000>, <[aGVs bG8=]> )",
         typed.Build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the text goes through RowsOrFailure. A twin that does not load throws here, so two
        // equal failures can't pass for equal rows.
        EXPECT_EQ(RowsOrFailure(c.Text), Rows(*LoadDocument(c.Binary)));
    }
}

// A value's file bytes are its source text, with quotes, angle brackets and escapes as written,
// not the decoded value. Its offset counts bytes from the start of the file.
TEST(OpenStepReader, ValueBytesInTheFileAreItsText)
{
    const QByteArray text = "{ a = plain; b = \"quoted\"; c = \"es\\ncaped\"; d = <0fbd 7788>; e = <*I42>; "
                            "f = <*BY>; g = \"caf\xC3\xA9\"; }";
    const auto doc = LoadDocument(text);
    const TwynPListRootObject* root = doc->GetRoot();
    // Fatal on a mismatch, because the loop below reaches for all seven items by index.
    ASSERT_EQ(root->GetCount(), 7);
    // The third entry keeps its backslash and n as two characters, although the value itself holds
    // a line feed there.
    const char* expected[] = {"plain", "\"quoted\"", "\"es\\ncaped\"", "<0fbd 7788>", "<*I42>", "<*BY>",
                              "\"caf\xC3\xA9\""};
    for (int i = 0; i < 7; ++i) {
        const TwynPListObject* node = root->GetItems(i);
        EXPECT_EQ(node->GetData()->GetFileBytes().toByteArray(), QByteArray(expected[i])) << i;
        // Each expected text occurs once in the document, so searching for it gives the true
        // offset.
        EXPECT_EQ(node->GetDataFileOffset(), text.indexOf(expected[i])) << i;
    }

    // In a UTF-16 file, the text in its encoding.
    const QByteArray utf16 = Encoded("( \"a\\tb\", x )", QStringConverter::Utf16LE);
    const auto wide = LoadDocument(utf16);
    // The byte-order mark belongs to the file and not to any value, so it is cut from the expected
    // bytes.
    EXPECT_EQ(wide->GetRoot()->GetItems(0)->GetData()->GetFileBytes().toByteArray(),
              Encoded("\"a\\tb\"", QStringConverter::Utf16LE).mid(2));
    // The x is character 10, counted from 0, at two bytes each after the two-byte mark: byte 22.
    EXPECT_EQ(wide->GetRoot()->GetItems(1)->GetDataFileOffset(), 2 + 2 * 10);
}

// Lines and columns count from 1. Something left open is reported where it opens, an unexpected
// character where it stands: "{ a = \"b; }" names column 7, the opening quote, and "{ a = b }"
// names column 9, the brace that came instead of a semicolon.
TEST(OpenStepReader, RefusesDamagedTextWithLineAndColumn)
{
    // Some edges among these: the two integers out of range are 2^64 and -2^63 - 1, each one step
    // past the limit. A missing semicolon at the end of the text is placed one column after the
    // last character. A byte-order mark takes no column, so the h of "<html>" is in column 2.
    // Characters beyond ASCII are named by code point, as U+2192.
    const struct {
        QByteArray Text;
        const char* Message;
    } cases[] = {
        {"{ a = b; ", "Line 1, column 1: \"{\" is not closed before the end of the file"},
        {"(\n  a,\n  b", "Line 1, column 1: \"(\" is not closed before the end of the file"},
        {"( a b )", "Line 1, column 5: expected \",\" or \")\" after an array element, not \"b\""},
        {"( a,, b )", "Line 1, column 5: unexpected \",\" where a value is expected"},
        {"{ a = b }", "Line 1, column 9: expected \";\" after the value, not \"}\""},
        {"{ a = b; c }", "Line 1, column 12: expected \"=\" after the key, not \"}\""},
        {"{ a = b; c; }", "Line 1, column 11: expected \"=\" after the key, not \";\""},
        {"{ a = b; = c; }", "Line 1, column 10: unexpected \"=\" where a key is expected"},
        {"{ a = ; }", "Line 1, column 7: unexpected \";\" where a value is expected"},
        {"{ a = \"b; }", "Line 1, column 7: the string is not closed before the end of the file"},
        {"{ a = 'b\\'; }", "Line 1, column 7: the string is not closed before the end of the file"},
        {"{ a = b; /* c", "Line 1, column 10: the comment is not closed before the end of the file"},
        {"{ a = <0fbd 7>; }", "Line 1, column 7: the data holds an odd number of hex digits"},
        {"{ a = <0fbg>; }", "Line 1, column 11: the data holds \"g\", which is not a hex digit"},
        {"{ a = <0f", "Line 1, column 7: the data is not closed before the end of the file"},
        {"{ a = <[aGVsbG8=>; }", "Line 1, column 7: the data is not closed before the end of the file"},
        {"{ a = <[a!==]>; }", "Line 1, column 7: the data holds text that is not base64"},
        {"{ a = <*I4x2>; }", "Line 1, column 7: <*I> holds no integer: \"4x2\""},
        {"{ a = <*I18446744073709551616>; }", "Line 1, column 7: integer out of range: \"18446744073709551616\""},
        {"{ a = <*I-9223372036854775809>; }", "Line 1, column 7: integer out of range: \"-9223372036854775809\""},
        {"{ a = <*Rx>; }", "Line 1, column 7: <*R> holds no number: \"x\""},
        {"{ a = <*BT>; }", "Line 1, column 7: <*B> holds neither Y nor N: \"T\""},
        {"{ a = <*D2024-02-30 03:04:05 +0000>; }",
         "Line 1, column 7: <*D> holds no date of the form YYYY-MM-DD HH:MM:SS +ZZZZ: \"2024-02-30 03:04:05 +0000\""},
        {"{ a = <*D2024-01-02T03:04:05Z>; }",
         "Line 1, column 7: <*D> holds no date of the form YYYY-MM-DD HH:MM:SS +ZZZZ: \"2024-01-02T03:04:05Z\""},
        {"{ a = <*X1>; }", "Line 1, column 7: unknown typed value"},
        // Stricter than Apple's reader: text after the last pair, a damaged array element.
        {"a = b;\nc = d;\nwhat?", "Line 3, column 5: expected \"=\" after the key, not \"?\""},
        {"a = b;\nc = d", "Line 2, column 6: expected \";\" after the value"},
        {"( a ) b", "Line 1, column 7: text after the end of the property list: \"b\""},
        {"{ a = b; } }", "Line 1, column 12: text after the end of the property list: \"}\""},
        {"{ a = b; c = d\xE2\x86\x92; }", "Line 1, column 15: expected \";\" after the value, not U+2192"},
        {"\xEF\xBB\xBF<html>", "Line 1, column 2: the data holds \"h\", which is not a hex digit"},
        // Files that are no property list of any kind stay quiet.
        {"", "wrong signature: Invalid signature"},
        {"#include <stdio.h>\nint main(void) { return 0; }\n", "wrong signature: Invalid signature"},
        {"/* licence */\n#include <stdio.h>\n", "wrong signature: Invalid signature"},
        {"int x = 1;\n", "wrong signature: Invalid signature"},
        {"{\"key\": [1, 2]}", "wrong signature: Invalid signature"},
        {"[1, 2]", "wrong signature: Invalid signature"},
        {"#!/bin/sh\nexit 0\n", "wrong signature: Invalid signature"},
        {"CC = gcc\nall: main.o\n", "wrong signature: Invalid signature"},
        {"CFLAGS = -O2 -Wall\n", "wrong signature: Invalid signature"},
        {"/* not closed", "wrong signature: Invalid signature"},
        {"hello world", "wrong signature: Invalid signature"},
        {"2015-01-02 13:10:00 +0200", "wrong signature: Invalid signature"},
        {"\xEF\xBB\xBF", "Line 1, column 1: the file holds no text after its byte-order mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // A text that loads gives an empty string here and fails against every message in the
        // table.
        EXPECT_EQ(Failure(c.Text), QString::fromUtf8(c.Message));
    }
}

// Text that can't be decoded is refused at the character where decoding breaks, even inside a
// comment. The column counts decoded characters, not bytes, in every encoding.
TEST(OpenStepReader, RefusesInvalidText)
{
    // The limits of each encoding: ED A0 80 spells a surrogate, which UTF-8 forbids; D83D lacks
    // its second half and DC00 its first; 00110000 is the first value after the last code point,
    // 10FFFF. In UTF-16 a zero byte is half of an ordinary character, and only a whole zero unit
    // is a NUL.
    const struct {
        QByteArray Text;
        const char* Message;
    } cases[] = {
        {"{ a = \"b\xC3\"; }", "Line 1, column 9: invalid UTF-8 (byte C3)"},
        {"{ a = b; }\n// \xFF", "Line 2, column 4: invalid UTF-8 (byte FF)"},
        {"( \xED\xA0\x80 )", "Line 1, column 3: invalid UTF-8 (byte ED)"},
        {QByteArray("\xFF\xFE(\0a\0)", 7), "Line 1, column 3: UTF-16 text whose length is not a multiple of 2 bytes"},
        {QByteArray("\xFE\xFF\0(\xD8\x3D\0)", 8), "Line 1, column 2: invalid UTF-16 (unit D83D)"},
        {QByteArray("\xFE\xFF\0(\xDC\x00\0)", 8), "Line 1, column 2: invalid UTF-16 (unit DC00)"},
        {QByteArray("\0\0\xFE\xFF\0\0\0(\0\x11\0\0", 12), "Line 1, column 2: invalid UTF-32 (character 00110000)"},
        {QByteArray("\0\0\xFE\xFF\0\0\0(\0\0", 10), "Line 1, column 2: UTF-32 text whose length is not a multiple of 4 bytes"},
        // A NUL outside a quoted string.
        {QByteArray("( a\0b )", 8), "Line 1, column 4: the text holds a NUL character"},
        {QByteArray("{ a = b; }\0", 11), "Line 1, column 11: the text holds a NUL character"},
        {QByteArray("( a, // \0\n)", 12), "Line 1, column 9: the text holds a NUL character"},
        {QByteArray("( /* \0 */ )", 11), "Line 1, column 6: the text holds a NUL character"},
        {QByteArray("( <[aG\0]> )", 11), "Line 1, column 7: the text holds a NUL character"},
        {QByteArray("\xFF\xFE(\0\0\0)\0", 8), "Line 1, column 2: the text holds a NUL character"},
        {QByteArray("\xFF\xFE(\0/\0*\0\0\0", 10), "Line 1, column 4: the text holds a NUL character"},
    };
    for (const auto& c : cases) {
        // The trace shows hex because these bytes include NULs and invalid sequences that would
        // not print.
        SCOPED_TRACE(c.Text.toHex().toStdString());
        EXPECT_EQ(Failure(c.Text), QString::fromUtf8(c.Message));
    }
}

TEST(OpenStepReader, NestingIsReadToTheDepthLimit)
{
    // The message expected below spells the limit out as 100000, so changing this constant means
    // changing that text too.
    const int depth = TwynPList::kMaxDepth;
    // Exactly as many arrays as the limit allows, each holding the next and the innermost one
    // empty.
    const QByteArray deepest = QByteArray(depth, '(') + QByteArray(depth, ')');
    const auto doc = LoadDocument(deepest);
    int levels = 0;
    for (const TwynPListObject* node = doc->GetRoot(); node->GetCount(); node = node->GetItems(0))
        ++levels;
    // The loop counts the arrays that have a child. The innermost has none, hence one less than
    // the depth.
    EXPECT_EQ(levels, depth - 1);

    // The dictionary takes the first level, so the last parenthesis is one too many. It stands
    // after the three characters "{a=", in column depth + 3. Nothing is closed here either, so the
    // depth has to be refused as soon as it is passed, before the end of the text is reached.
    EXPECT_EQ(Failure("{a=" + QByteArray(depth, '(')),
              QStringLiteral("Line 1, column %1: nested deeper than 100000 levels").arg(depth + 3));
}

TEST(OpenStepReader, HugeSparseStringOrCommentIsRefused)
{
    // A hole of zero bytes after an opened string is read to its end without holding the
    // file in memory; after an opened comment it is refused at its first byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.plist"));
    const struct {
        QByteArray Start;
        const char* Message;
    } cases[] = {
        {"{ a = \"", "Line 1, column 7: the string is not closed before the end of the file"},
        {"{ a = b; /*", "Line 1, column 12: the text holds a NUL character"},
        {QByteArray("\xFF\xFE{\0 \0a\0=\0\"\0", 12),
         "Line 1, column 5: the string is not closed before the end of the file"},
    };
    for (const auto& c : cases) {
        {
            // Truncating gives each case a fresh file in place of the last one's bytes. The
            // enclosing block closes the file before the document opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.Start);
            // Growing the file to 1 GiB leaves everything after the start as zeros. The size is
            // even, so the UTF-16 case ends on a whole unit and fails for its open string, not for
            // its length.
            ASSERT_TRUE(file.resize(qint64(1) << 30));
        }
        TwynPList doc;
        try {
            doc.LoadFromFile(path);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const EPListException& e) {
            EXPECT_EQ(e.GetMessage(), QString::fromUtf8(c.Message));
        }
    }
}

// Runs the reader over real files, first against XML files with the same content, then against row
// counts and single rows. It is skipped where the corpus is absent.
TEST(OpenStepReader, CorpusFilesAreRead)
{
    const QDir corpus(QStringLiteral(LODESTAR_CORPUS_DIR "/real-world"));
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus beside the repository";
    const QString root = corpus.filePath(QStringLiteral("other-formats/openstep/"));
    // Does the work of RowsOrFailure for a file on disk, so the document also passes through
    // LoadFromFile.
    const auto rowsOf = [](const QString& path) {
        TwynPList doc;
        try {
            doc.LoadFromFile(path);
        } catch (const EPListWrongSignatureException& e) {
            // The list type is written out because a lambda without a declared return type needs
            // the same type from each return.
            return QStringList{QStringLiteral("wrong signature: ") + e.GetMessage()};
        } catch (const EPListException& e) {
            return QStringList{e.GetMessage()};
        }
        return Rows(doc);
    };

    // Files with an XML twin give its rows.
    const struct {
        const char* Text;
        const char* Xml;
    } twins[] = {
        {"dd-plist/test-files/test1-ascii-gnustep.plist", "valid/dd-plist/test-files/test1.plist"},
        {"plist-cil/test-files/test1-ascii-gnustep.plist", "valid/plist-cil/test-files/test1.plist"},
        {"rust-plist/tests/data/ascii-animals.plist", "valid/rust-plist/tests/data/xml-animals.plist"},
    };
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.Text);
        // The two files have different paths, so this holds only while the rows leave the file
        // name out of a node's path.
        EXPECT_EQ(rowsOf(root + QLatin1String(twin.Text)), rowsOf(corpus.filePath(QLatin1String(twin.Xml))));
    }

    // The rest are read, but for a few damaged ones and text no reader would take for a
    // property list; some rows checked by hand.
    const struct {
        const char* Name;
        // A refused file counts as one row, its message. A null Row below checks the count alone.
        int Rows;
        // A row reads level, marker, key, shown value, bytes in hex, path. "1 46 data |
        // AAAABBBBCCCC | aaaabbbbcccc" is an entry one level below the root, with marker 46 for
        // data of six bytes. The plain date in test1-ascii.plist has marker 5f, a string: without
        // the <*D form nothing makes it a date.
        const char* Row; // a row among them, or the failure
    } files[] = {
        {"dd-plist/test-files/issue33.pbxproj", 300, "1 51 archiveVersion | 1 | 31 | \\Dictionary:\\AnsiString:archiveVersion"},
        {"rust-plist/tests/data/netnewswire.pbxproj", 6999, "1 51 archiveVersion | 1 | 31 | \\Dictionary:\\AnsiString:archiveVersion"},
        {"libplist/test/data/test.strings", 13, nullptr},
        {"munki/code/apps/MunkiStatus/MunkiStatus/Base.lproj/Localizable.strings", 33, nullptr},
        {"dd-plist/test-files/test-ascii-utf-16le.plist", 7,
         "1 6e with_escapes | \"\\\":\n\xE6\x8B\xA1\xE5\xBC\xB5\xE6\x96\x87\xE5\xAD\x97\xEF\xBD\xB7\xEF\xBE\x80\xEF\xBD\xB1\xEF\xBD\xB1\xEF\xBD\xB1 | "
         "0022005c0022003a000a62e15f3565875b57ff77ff80ff71ff71ff71 | \\Dictionary:\\WideString:with_escapes"},
        {"dd-plist/test-files/test-ascii-utf-32be.plist", 7, nullptr},
        {"dd-plist/test-files/test1-ascii.plist", 10, "1 5f date | 2011-11-28T09:21:30Z | 323031312d31312d32385430393a32313a33305a | \\Dictionary:\\AnsiString:date"},
        {"dd-plist/test-files/test1-ascii-gnustep-base64.plist", 10,
         "1 46 data | AAAABBBBCCCC | aaaabbbbcccc | \\Dictionary:\\Data:data"},
        {"plist-cil/test-files/test-ascii-utf8.plist", 1, "0 d0  |  |  | \\Dictionary:"},
        {"dd-plist/test-files/github-issue73-1.plist", 1, "Line 1, column 3: invalid UTF-8 (byte 98)"},
        {"dd-plist/test-files/github-issue76.plist", 1, "Line 1, column 13: invalid UTF-8 (byte E9)"},
        // Cut short after 131 bytes and padded with zero bytes: the NULs stand after an
        // unquoted key, and the dictionary is never closed.
        {"dd-plist/test-files/test2-ascii-null-char-in-string.plist", 1,
         "Line 10, column 10: the text holds a NUL character"},
        // Small files read whole: "{}" and bare values at the top.
        {"dd-plist/test-files/issue49.plist", 1, "0 d0  |  |  | \\Dictionary:"},
        {"CFPropertyList/test/reference/true.plain.plist", 1, "0 54  | true | 74727565 | \\AnsiString:"},
        {"CFPropertyList/test/reference/binary.plain.plist", 1, "0 42  | 000A | 000a | \\Data:"},
        {"CFPropertyList/test/reference/int_8_bytes_unsigned.plain.plist", 1, nullptr},
        {"CFPropertyList/test/reference/real.plain.plist", 3, nullptr},
        {"CFPropertyList/test/reference/dictionary1.plain.plist", 6, nullptr},
        // Spaces in a bare value: it does not parse, and is quiet.
        {"CFPropertyList/test/reference/date.plain.plist", 1, "wrong signature: Invalid signature"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        const QStringList rows = rowsOf(root + QLatin1String(file.Name));
        EXPECT_EQ(rows.size(), file.Rows);
        if (file.Row)
            EXPECT_TRUE(rows.contains(QString::fromUtf8(file.Row))) << rows.first().toStdString();
    }
}
