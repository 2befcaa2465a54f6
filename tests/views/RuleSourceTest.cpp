/*
 * Checks how a marking rule is parsed from a line of five quoted fields, written back and matched
 * against a value's path, and how a source keeps such rules in order and tells its clients of
 * changes. Small helpers turn bytes into a load, an error into its text and a notification into a
 * log entry, so the tests can compare plain values. Many tests are tables whose rows run through
 * one loop. Clients are declared before the source they register with, because destroying a source
 * can still call them. The last test runs the shipped rules.txt against sample paths.
 */
#include "views/PListRuleSource.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Writes its id into a shared log each time it is told.
struct TRecorder : IPListRuleClient {
    // Keeps a reference to the log, so several recorders can share one vector and show the order
    // in which they were called. The vector must outlive the recorder.
    TRecorder(std::vector<int>& log, int id) : Log(log), Id(id) {}
    void OnRulesChange() override { Log.push_back(Id); }
    std::vector<int>& Log;
    int Id;
};

// Runs the action and turns a thrown Exception into its message. The "(no error)" text makes an
// action that wrongly succeeds fail the comparison. Exceptions of unrelated types pass through and
// fail the test. The exception's type is lost, so tests that care about it use EXPECT_THROW or
// their own try block.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.GetMessage();
    }
    return QStringLiteral("(no error)");
}

// Loads raw bytes without a file, so a test decides the exact encoding and line ends the source
// sees.
void Load(TPListRuleSource& source, const QByteArray& bytes)
{
    TMemoryStream stream(bytes);
    source.LoadFromStream(stream);
}

// Writes the UTF-16 code units one by one, so a character beyond U+FFFF comes out as its two
// surrogates in order. The euro sign U+20AC becomes 20 AC in big-endian order and AC 20 in
// little-endian order. No byte order mark is added; the caller puts it in front.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

} // namespace

TEST(RuleLine, ParsesAndWritesBack)
{
    // Field order in a line is regular-expression flag, rule, font colour, background colour,
    // comment. Reading is lenient and writing is not: the short "ff" is written back as
    // "000000FF", and a quote inside a field is doubled, so a""b in the line stands for a"b in the
    // rule.
    const struct {
        QString line;
        bool useRegExp;
        QString rule;
        TColor font;
        TColor back;
        QString comment;
        QString written;
    } cases[] = {
        {QStringLiteral("\"0\",\"Version\",\"000000FF\",\"20000000\",\"version keys\""), false, QStringLiteral("Version"),
         0x000000FF, clDefault, QStringLiteral("version keys"),
         QStringLiteral("\"0\",\"Version\",\"000000FF\",\"20000000\",\"version keys\"")},
        // Blanks around the line and after closing quotes, lower-case and short hex, text after field 5.
        {QStringLiteral(" \t\"1\" ,\"a\"\"b\"\t,\"ff\"  ,\"ff000008\",\"say \"\"hi\"\"\"  ignored, \"x\"\r\n"), true,
         QStringLiteral("a\"b"), 0x000000FF, clWindowText, QStringLiteral("say \"hi\""),
         QStringLiteral("\"1\",\"a\"\"b\",\"000000FF\",\"FF000008\",\"say \"\"hi\"\"\"")},
        // Empty rule, many leading zeros, a line ending right after the last comma.
        {QStringLiteral("\"1\",\"\",\"0000000000ab\",\"FFFFFFFF\","), true, QString(), 0xAB, 0xFFFFFFFF, QString(),
         QStringLiteral("\"1\",\"\",\"000000AB\",\"FFFFFFFF\",\"\"")},
        {QStringLiteral("\"0\",\" Gr\u00F6\u00DFe \",\"0\",\"FF00000D\",\"\u65E5\u672C \U0001F600\""), false,
         QStringLiteral(" Gr\u00F6\u00DFe "), 0, clHighlight, QStringLiteral("\u65E5\u672C \U0001F600"),
         QStringLiteral("\"0\",\" Gr\u00F6\u00DFe \",\"00000000\",\"FF00000D\",\"\u65E5\u672C \U0001F600\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TPListRule rule;
        rule.SetAsString(c.line);
        EXPECT_EQ(rule.GetUseRegExp(), c.useRegExp);
        EXPECT_EQ(rule.GetRule(), c.rule);
        EXPECT_EQ(rule.GetFontColor(), c.font);
        EXPECT_EQ(rule.GetBackColor(), c.back);
        EXPECT_EQ(rule.GetComment(), c.comment);
        EXPECT_EQ(rule.GetAsString(), c.written);

        // Parsing the written form has to give the same five fields, which proves that quoting and
        // padding lose nothing, even for lines whose written form differs from the input.
        TPListRule copy;
        copy.SetAsString(rule.GetAsString());
        EXPECT_EQ(copy.GetUseRegExp(), rule.GetUseRegExp());
        EXPECT_EQ(copy.GetRule(), rule.GetRule());
        EXPECT_EQ(copy.GetFontColor(), rule.GetFontColor());
        EXPECT_EQ(copy.GetBackColor(), rule.GetBackColor());
        EXPECT_EQ(copy.GetComment(), rule.GetComment());
    }
}

// A new rule is a regular expression with an empty pattern, default colours and no comment, and
// without a source it has no owner. Tests below rely on these defaults when they call SetRule
// without SetUseRegExp first.
TEST(RuleLine, NewRuleDefaults)
{
    TPListRule rule;
    EXPECT_EQ(rule.GetAsString(), QStringLiteral("\"1\",\"\",\"20000000\",\"20000000\",\"\""));
    EXPECT_EQ(rule.GetOwner(), nullptr);
}

// Fields are stored as soon as they are read, so an error leaves the earlier ones changed and the
// later ones untouched. Where the text breaks matters: an unclosed "x leaves the rule empty, while
// "x" with nothing after it is stored before the missing comma is reported.
TEST(RuleLine, ErrorsNameTheFaultAndKeepTheFieldsReadBefore)
{
    const struct {
        // Blanks are accepted after a closing quote but not after a comma, where the next
        // character must be a quote. A line may end right after a comma, which gives an empty
        // field: harmless for the comment, an error for a colour. Without that last comma, as in
        // the row with four fields, the line is refused although the four values have been stored.
        QString line;
        // Colour messages show the digits behind a "$", so an empty field reads '$'. The limit is
        // the value, not the digit count: 100000000 needs 33 bits and fails, while 0000000000ab is
        // fine. The "found" part names a whole character, even one that takes two UTF-16 units.
        QString message;
        QString partial; // the rule afterwards, starting from a new rule
    } cases[] = {
        {QStringLiteral("\"2\",\"x\",\"0\",\"0\",\"\""), QStringLiteral("Invalid UseRegExp value"),
         QStringLiteral("\"1\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"\""), QStringLiteral("Invalid UseRegExp value"),
         QStringLiteral("\"1\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("0,\"x\""), QStringLiteral("\" expected but 0 found"),
         QStringLiteral("\"1\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\""), QStringLiteral(", expected"),
         QStringLiteral("\"0\",\"x\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\"x"), QStringLiteral(", expected"),
         QStringLiteral("\"0\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\", \"x\",\"0\",\"0\",\"\""), QStringLiteral("\" expected but   found"),
         QStringLiteral("\"0\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x"), QStringLiteral("\" expected but EOL found"),
         QStringLiteral("\"0\",\"\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\"ff\",\"0\",\"c"), QStringLiteral("\" expected but EOL found"),
         QStringLiteral("\"0\",\"x\",\"000000FF\",\"00000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\","), QStringLiteral("'$' is not a valid integer value"),
         QStringLiteral("\"0\",\"x\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\"12G\",\"0\",\"\""), QStringLiteral("'$12G' is not a valid integer value"),
         QStringLiteral("\"0\",\"x\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\"0\",\"100000000\",\"\""), QStringLiteral("'$100000000' is not a valid integer value"),
         QStringLiteral("\"0\",\"x\",\"00000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\" 1\",\"0\",\"\""), QStringLiteral("'$ 1' is not a valid integer value"),
         QStringLiteral("\"0\",\"x\",\"20000000\",\"20000000\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\"1\",\"2\""), QStringLiteral(", expected"),
         QStringLiteral("\"0\",\"x\",\"00000001\",\"00000002\",\"\"")},
        {QStringLiteral("\"0\",\"x\",\"1\",\"2\",\U0001F600"), QStringLiteral("\" expected but \U0001F600 found"),
         QStringLiteral("\"0\",\"x\",\"00000001\",\"00000002\",\"\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // A fresh rule for each row, so that a default value in the partial result means the field
        // was never reached.
        TPListRule rule;
        EXPECT_EQ(ErrorOf([&] { rule.SetAsString(c.line); }), c.message);
        EXPECT_EQ(rule.GetAsString(), c.partial);
    }
    TPListRule rule;
    // A minus sign is refused rather than wrapped round to FFFFFFFF. This checks the type of the
    // exception, which ErrorOf drops.
    EXPECT_THROW(rule.SetAsString(QStringLiteral("\"0\",\"x\",\"-1\",\"0\",\"\"")), EConvertError);
}

TEST(RuleSource, ListenersAreToldLastRegisteredFirst)
{
    std::vector<int> log;
    // Declared before the source so that they are destroyed after it; the source keeps pointers to
    // them and may call them from its destructor.
    TRecorder a(log, 1), b(log, 2), c(log, 3);
    TPListRuleSource source;

    source.BeginUpdate();
    source.AddClient(&a); // told at once, even inside an update
    source.AddClient(&b);
    source.AddClient(&c);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    log.clear();
    // Closing the update tells all three clients although no rule changed in between, now in
    // reverse order of registration: 3, 2, 1.
    source.EndUpdate();
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));

    log.clear();
    source.RemoveClient(&b);
    source.RemoveClient(&b); // not registered: ignored
    EXPECT_TRUE(log.empty());
    // Outside an update Notify calls the clients at once. With b removed, the reverse order leaves
    // 3, 1.
    source.Notify();
    EXPECT_EQ(log, (std::vector<int>{3, 1}));
}

TEST(RuleSource, ChangesNotifyOncePerOutermostUpdate)
{
    std::vector<int> log;
    TRecorder client(log, 1);
    TPListRuleSource source;
    source.AddClient(&client);
    // Drops the entry that AddClient caused, so the counts below hold only the changes under test.
    log.clear();

    // Creating and destroying a rule tells nobody.
    auto* rule = new TPListRule(&source);
    // The constructor enters the rule in the source's list and the destructor takes it out again,
    // so the count goes from 1 to 2 and back to 1.
    delete new TPListRule(&source);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(source.GetRuleCount(), 1);
    EXPECT_EQ(rule->GetOwner(), &source);

    // Each real change notifies; a value equal to the stored one does not.
    rule->SetUseRegExp(true);
    rule->SetRule(QString());
    rule->SetFontColor(clDefault);
    rule->SetBackColor(clDefault);
    rule->SetComment(QString());
    EXPECT_TRUE(log.empty());
    // These five calls run outside an update and differ from the stored values, so each one is a
    // change of its own and the log grows to 5.
    rule->SetUseRegExp(false);
    rule->SetRule(QStringLiteral("r"));
    rule->SetFontColor(1);
    rule->SetBackColor(2);
    rule->SetComment(QStringLiteral("c"));
    EXPECT_EQ(log.size(), 5u);

    log.clear();
    // Two levels are open while two setters and an explicit Notify run. The first EndUpdate only
    // brings the depth from 2 to 1 and stays silent; the second reaches 0 and sends a single call
    // for everything held back.
    source.BeginUpdate();
    source.BeginUpdate();
    rule->SetRule(QStringLiteral("s"));
    rule->SetComment(QStringLiteral("d"));
    source.Notify();
    source.EndUpdate();
    EXPECT_TRUE(log.empty());
    source.EndUpdate();
    EXPECT_EQ(log.size(), 1u);

    // A whole line is one change, also when it fails halfway.
    log.clear();
    // Four of the five fields differ from what is stored (the font is already 1), yet the client
    // hears once, because the line is applied as one update.
    rule->SetAsString(QStringLiteral("\"1\",\"x\",\"1\",\"1\",\"e\""));
    EXPECT_EQ(log.size(), 1u);
    log.clear();
    // The flag and the rule "y" are stored before "zz" fails. The update must be closed on the
    // error path too; if it stayed open, later changes would remain silent and the Clear below
    // would log nothing.
    EXPECT_EQ(ErrorOf([&] { rule->SetAsString(QStringLiteral("\"0\",\"y\",\"zz\"")); }),
              QStringLiteral("'$zz' is not a valid integer value"));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(rule->GetRule(), QStringLiteral("y"));
    EXPECT_EQ(rule->GetFontColor(), 1u); // not reached: keeps its value

    log.clear();
    source.Clear();
    EXPECT_EQ(source.GetRuleCount(), 0);
    EXPECT_EQ(log.size(), 1u);
}

TEST(RuleSource, RulesKeepFileOrderAndLeaveTheListWhenFreed)
{
    TPListRuleSource source;
    Load(source, "\"0\",\"a\",\"0\",\"0\",\"\"\n\"0\",\"b\",\"0\",\"0\",\"\"\n\"0\",\"c\",\"0\",\"0\",\"\"\n");
    ASSERT_EQ(source.GetRuleCount(), 3);
    // GetRules hands out the list's own rule, not a copy, so deleting it shortens the list. The
    // rules behind it move up: "c" goes from index 2 to 1, and index 2 is then the first invalid
    // one.
    delete source.GetRules(1);
    ASSERT_EQ(source.GetRuleCount(), 2);
    EXPECT_EQ(source.GetRules(0)->GetRule(), QStringLiteral("a"));
    EXPECT_EQ(source.GetRules(1)->GetRule(), QStringLiteral("c"));
    EXPECT_EQ(ErrorOf([&] { source.GetRules(2); }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_THROW(source.GetRules(-1), EListError);
}

TEST(RuleSource, DestroyingTheListTellsListenersWhileItIsStillWhole)
{
    struct TWatcher : IPListRuleClient {
        void OnRulesChange() override
        {
            ++Calls;
            Count = Source->GetRuleCount();
        }
        // A QPointer turns null when the QObject part of its target is destroyed. OnRulesChange
        // can therefore read the count through it only if the source sends its last call earlier,
        // from its own destructor.
        QPointer<TPListRuleSource> Source;
        int Calls = 0;
        // Starts at -1 so that a count of 0 can be told from a client that was never called.
        int Count = -1;
    } watcher;
    auto* source = new TPListRuleSource;
    watcher.Source = source;
    new TPListRule(source);
    source->AddClient(&watcher);
    EXPECT_EQ(watcher.Count, 1);
    // The second call; the first came from AddClient. The count seen is now 0, so the rules have
    // left the list by the time the client is told, while the source can still be asked.
    delete source;
    EXPECT_EQ(watcher.Calls, 2);
    EXPECT_EQ(watcher.Count, 0);
    EXPECT_TRUE(watcher.Source.isNull());
}

TEST(RuleSource, LoadSkipsBlankAndCommentLinesAndSplitsEveryLineEnd)
{
    std::vector<int> log;
    TRecorder client(log, 1);
    TPListRuleSource source;
    source.AddClient(&client);
    // Gives the next load something to replace; "old" must not be among the five rules afterwards.
    Load(source, "\"0\",\"old\",\"0\",\"0\",\"\"");
    log.clear();

    // The commented line would raise "Invalid UseRegExp value" if it were parsed, so the load
    // proves it is skipped despite the blanks before its semicolon. Rule a ends in CR LF, b in a
    // lone CR and c in LF; d is followed by CR and then CR LF, which makes an empty line in
    // between. The control character before e is skipped like a blank, and e needs no line end.
    Load(source, "\r\n   \n  ; \"2\",\"not a rule\"\n;\n"
                 "\"0\",\"a\",\"0\",\"0\",\"\"\r\n\"0\",\"b\",\"0\",\"0\",\"\"\r\"0\",\"c\",\"0\",\"0\",\"\"\n"
                 "\t\"0\",\"d\",\"0\",\"0\",\"\"\r\r\n\x01\"0\",\"e\",\"0\",\"0\",\"\"");
    // Removing the old rule and adding five new ones counts as one change.
    EXPECT_EQ(log.size(), 1u);
    ASSERT_EQ(source.GetRuleCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(source.GetRules(i)->GetRule(), QString(QChar(u'a' + i)));
        EXPECT_EQ(source.GetRules(i)->GetOwner(), &source);
    }

    log.clear();
    // Input without a single byte is a valid empty list, not an error: it clears the rules and
    // still tells the client.
    Load(source, QByteArray());
    EXPECT_EQ(source.GetRuleCount(), 0);
    EXPECT_EQ(log.size(), 1u);
}

TEST(RuleSource, FailingLineStopsTheLoadAndKeepsWhatWasRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rules.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"0\",\"a\",\"FF\",\"0\",\"one\"\r\n"
               "\"1\",\"b\",\"0\",\"0\",\"two\"\r\n"
               "\"1\",\"c\",\"00FF00\" ,\"blue\",\"three\"\r\n"
               "\"0\",\"d\",\"0\",\"0\",\"four\"\r\n");
    // Closing flushes the buffered bytes to disk before the source opens the file by its path.
    file.close();

    std::vector<int> log;
    TRecorder client(log, 1);
    TPListRuleSource source;
    source.AddClient(&client);
    log.clear();
    EXPECT_EQ(ErrorOf([&] { source.LoadFromFile(path); }), QStringLiteral("'$blue' is not a valid integer value"));
    EXPECT_EQ(log.size(), 1u);
    // The rule for the failing third line stays in the list with the fields read so far, and the
    // fourth line is never reached.
    ASSERT_EQ(source.GetRuleCount(), 3);
    EXPECT_EQ(source.GetRules(0)->GetAsString(), QStringLiteral("\"0\",\"a\",\"000000FF\",\"00000000\",\"one\""));
    // "00FF00" was read and is padded to 0000FF00. "blue" failed, so the background and the
    // comment keep the defaults of a new rule.
    EXPECT_EQ(source.GetRules(2)->GetAsString(), QStringLiteral("\"1\",\"c\",\"0000FF00\",\"20000000\",\"\""));

    // A file that cannot be opened changes nothing.
    log.clear();
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    // ErrorOf does not fit here: the exception's type matters, and the end of the message is the
    // system's own reason, so only its beginning is compared.
    try {
        // The file is opened before the list is cleared, which is why the three rules from the
        // load above survive and no client is told.
        source.LoadFromFile(missing);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.GetMessage().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)));
    }
    EXPECT_EQ(source.GetRuleCount(), 3);
    EXPECT_TRUE(log.empty());
}

// A byte order mark decides the encoding. Without one the bytes are read as UTF-8 if they are
// valid, and otherwise as Windows-1252.
TEST(RuleSource, ReadsByteOrderMarksAndFallsBackToWindows1252)
{
    const QString line = QStringLiteral("\"0\",\"x\",\"0\",\"0\",\"Gr\u00F6\u00DFe \u20AC \U0001F600\"\r\n");
    const QString expected = QStringLiteral("Gr\u00F6\u00DFe \u20AC \U0001F600");
    const struct {
        const char* name;
        // In the Windows-1252 row the literal is split after \xDF because the letter e that
        // follows is a hex digit and would be taken into the escape.
        QByteArray bytes;
        // Differs where the bytes fall back to Windows-1252, which has no emoji. There each byte
        // is one character: ED A0 80 becomes U+00ED, U+00A0 and U+20AC, and C0 AF becomes U+00C0
        // and U+00AF.
        QString comment;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + line.toUtf8(), expected},
        {"UTF-16LE", "\xFF\xFE" + Utf16(line, false), expected},
        {"UTF-16BE", "\xFE\xFF" + Utf16(line, true), expected},
        {"UTF-8 without mark", line.toUtf8(), expected},
        {"Windows-1252", "\"0\",\"x\",\"0\",\"0\",\"Gr\xF6\xDF" "e \x80\"", QStringLiteral("Gr\u00F6\u00DFe \u20AC")},
        // Encoded surrogates and overlong forms are not valid UTF-8.
        {"surrogate bytes", "\"0\",\"x\",\"0\",\"0\",\"\xED\xA0\x80\"", QStringLiteral("\u00ED\u00A0\u20AC")},
        {"overlong", "\"0\",\"x\",\"0\",\"0\",\"\xC0\xAF\"", QStringLiteral("\u00C0\u00AF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPListRuleSource source;
        Load(source, c.bytes);
        // ASSERT leaves the test at once, so GetRules(0) is not called on an empty list, where it
        // would raise an error of its own.
        ASSERT_EQ(source.GetRuleCount(), 1);
        EXPECT_EQ(source.GetRules(0)->GetComment(), c.comment);
    }

    // A second mark is a character of the line, which then does not start with a quote.
    TPListRuleSource source;
    EXPECT_EQ(ErrorOf([&] { Load(source, "\xEF\xBB\xBF\xEF\xBB\xBF" + line.toUtf8()); }),
              QStringLiteral("\" expected but \uFEFF found"));
}

TEST(RuleSource, WritesUtf8WithMarkAndCrLfAndReadsItBack)
{
    // A source without rules still writes the three bytes of the mark.
    TPListRuleSource empty;
    TMemoryStream none;
    empty.SaveToStream(none);
    EXPECT_EQ(none.Bytes(), QByteArray("\xEF\xBB\xBF"));

    TPListRuleSource source;
    auto* first = new TPListRule(&source);
    first->SetUseRegExp(false);
    first->SetRule(QStringLiteral("a\"b"));
    first->SetFontColor(clWindowText);
    auto* second = new TPListRule(&source);
    second->SetRule(QStringLiteral("\u00E9$"));
    second->SetComment(QStringLiteral("\u65E5"));
    TMemoryStream stream;
    source.SaveToStream(stream);
    // Compares exact bytes: the quote inside a"b is doubled, the last line ends in CR LF too, and
    // the untouched flag of the second rule is written as "1".
    EXPECT_EQ(stream.Bytes(), QByteArray("\xEF\xBB\xBF"
                                         "\"0\",\"a\"\"b\",\"FF000008\",\"20000000\",\"\"\r\n"
                                         "\"1\",\"\xC3\xA9$\",\"20000000\",\"20000000\",\"\xE6\x97\xA5\"\r\n"));

    // The file is emptied before writing.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Longer than the new content, so bytes would be left over if the file were merely
    // overwritten. A leftover line of semicolons would be skipped as a comment on reading, so the
    // rule comparison could not notice it; the byte comparison at the end does.
    file.write(QByteArray(4096, ';'));
    file.close();
    source.SaveToFile(path);
    TPListRuleSource reread;
    reread.LoadFromFile(path);
    ASSERT_EQ(reread.GetRuleCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(reread.GetRules(i)->GetAsString(), source.GetRules(i)->GetAsString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stream.Bytes());
}

TEST(RuleMatch, PlainAndRegularExpressionTests)
{
    // The shape of a path: the file name, then for each level a backslash, the type, a colon and
    // the name, which is empty for the root.
    const QString bundleName = QStringLiteral("/d/Info.plist\\Dictionary:\\AnsiString:CFBundleName");
    const struct {
        bool useRegExp;
        QString rule;
        // For regular expressions line ends in the subject are normalised first, so "xa\r\n" is
        // matched as "xa\n" and a$ fits before the final newline. Since an empty match does not
        // count, x* must go on searching: it finds the x in "abxc" but nothing in a path without
        // one.
        QString text;
        bool expected;
    } cases[] = {
        {false, QString(), bundleName, false},
        {true, QString(), bundleName, false},
        {false, QStringLiteral("bundle"), bundleName, true},
        {false, QStringLiteral("ANSISTRING:CFBUNDLENAME"), bundleName, true},
        {false, QStringLiteral("BundleNames"), bundleName, false},
        {false, QStringLiteral("a.b"), QStringLiteral("axb"), false}, // plain text, not a pattern
        {false, QStringLiteral("a.b"), QStringLiteral("xA.Bx"), true},
        {false, QStringLiteral("\u00C9t\u00E9"), QStringLiteral("\\AnsiString:\u00E9t\u00E9"), false},
        {false, QStringLiteral("\u00C9t\u00C9"), QStringLiteral("\\AnsiString:\u00C9T\u00C9"), true},
        {true, QStringLiteral("x*"), bundleName, false}, // an empty match does not count
        {true, QStringLiteral("x*"), QStringLiteral("abxc"), true},
        {true, QStringLiteral("version$"), QStringLiteral("\\Dictionary:\\AnsiString:CFBundleVersion"), true},
        {true, QStringLiteral("version$"), QStringLiteral("\\Dictionary:\\AnsiString:VERSION"), true},
        {true, QStringLiteral("version$"), QStringLiteral("\\AnsiString:CFBundleVersionString"), false},
        {true, QStringLiteral("\\\\AnsiString:CFBundle"), bundleName, true},
        {true, QStringLiteral("["), QStringLiteral("["), false}, // does not compile: never matches
        {true, QStringLiteral("(?<"), QStringLiteral("(?<"), false},
        {true, QStringLiteral("\u00C4PFEL"), QStringLiteral("\\AnsiString:\u00E4pfel"), true}, // caseless beyond ASCII
        {true, QStringLiteral(":.$"), QStringLiteral("\\AnsiString:\u65E5"), true},           // a dot is one character
        {true, QStringLiteral(":.$"), QStringLiteral("\\AnsiString:\U0001F600"), true},
        {true, QStringLiteral("^.{3}$"), QStringLiteral("\u00E9\u65E5\U0001F600"), true},
        {true, QStringLiteral("a\\nb"), QStringLiteral("a\r\nb"), true}, // CR LF becomes LF
        {true, QStringLiteral("a\\r"), QStringLiteral("a\r\nb"), false},
        {true, QStringLiteral("a\\nb"), QStringLiteral("a\rb"), true}, // a lone CR becomes LF
        {true, QStringLiteral("(?m)^b$"), QStringLiteral("a\u2028b"), true}, // any newline
        {true, QStringLiteral("a.b"), QStringLiteral("a\u2028b"), false},
        {true, QStringLiteral("a$"), QStringLiteral("xa\r\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.useRegExp ? "regexp " : "plain ") + c.rule.toStdString() + " on " + c.text.toStdString());
        TPListRule rule;
        rule.SetUseRegExp(c.useRegExp);
        rule.SetRule(c.rule);
        EXPECT_EQ(rule.IsRule(c.text), c.expected);
        EXPECT_EQ(rule.IsRule(c.text), c.expected); // the kept pattern answers the same
    }
}

// The compiled pattern is kept between calls, so SetRule, SetUseRegExp and SetAsString must each
// discard it. A stale one would show at once: after the change to beta$, the old alpha$ would
// still match the first path.
TEST(RuleMatch, KeptPatternFollowsEveryChangeOfTheRule)
{
    const QString alpha = QStringLiteral("\\Dictionary:\\Integer:alpha");
    const QString beta = QStringLiteral("\\Dictionary:\\Integer:beta$");
    TPListRule rule;
    rule.SetRule(QStringLiteral("alpha$"));
    EXPECT_TRUE(rule.IsRule(alpha));
    rule.SetRule(QStringLiteral("beta$"));
    EXPECT_FALSE(rule.IsRule(alpha));
    EXPECT_FALSE(rule.IsRule(beta)); // "$" anchors; the text ends with a dollar sign
    rule.SetUseRegExp(false);
    EXPECT_TRUE(rule.IsRule(beta)); // now the plain text "beta$"
    EXPECT_FALSE(rule.IsRule(alpha));
    rule.SetUseRegExp(true);
    rule.SetRule(QStringLiteral("("));
    EXPECT_FALSE(rule.IsRule(QStringLiteral("(")));
    // Replaces a pattern that did not compile, so the failure must not be remembered beyond the
    // rule it belongs to.
    rule.SetAsString(QStringLiteral("\"1\",\"^\\\\Dictionary\",\"0\",\"0\",\"\""));
    EXPECT_TRUE(rule.IsRule(alpha));
    rule.SetAsString(QStringLiteral("\"1\",\"^\\\\Array\",\"0\",\"0\",\"\""));
    EXPECT_FALSE(rule.IsRule(alpha));
    EXPECT_TRUE(rule.IsRule(QStringLiteral("\\Array:")));
}

TEST(RuleMatch, PatternHittingTheMatchLimitCountsAsNoMatch)
{
    // Nested repeats backtrack exponentially before the second branch gets its turn.
    TPListRule rule;
    rule.SetRule(QStringLiteral("(a+)+!|z"));
    // Eight letters can be split among the nested repeats in 2^7 = 128 ways, few enough to try
    // before the search reaches the z.
    EXPECT_TRUE(rule.IsRule(QStringLiteral("aaaaaaaaz")));
    EXPECT_FALSE(rule.IsTooCostly());
    // Forty letters allow 2^39 splits, more than 500 billion, from the first starting point alone.
    // The limit ends the search before it gets to the z that would match.
    EXPECT_FALSE(rule.IsRule(QString(40, QLatin1Char('a')) + QLatin1Char('z')));
    EXPECT_TRUE(rule.IsTooCostly()) << "told apart from no match, for the tree to report";
    EXPECT_TRUE(rule.IsRule(QStringLiteral("z"))); // still usable afterwards
    // The flag stays set after a later successful match; it tells that this pattern has hit the
    // limit at some time, not how the last call ended. Setting another pattern resets it.
    EXPECT_TRUE(rule.IsTooCostly());
    rule.SetRule(QStringLiteral("(a+)+$"));
    EXPECT_FALSE(rule.IsTooCostly()) << "a new pattern starts afresh";

    // The limits grow with the subject: a long path still runs to its end, while the
    // backtracking one ends early whatever the length.
    const struct {
        QString Rule;
        QString Text;
        // Uses the pattern class directly because IsRule gives false both for no match and for a
        // search cut short. The [ab][cd] row must report NoMatch: it tries 100,000 starting
        // points, but with little work at each.
        TRegExpMatch Outcome;
    } cases[] = {
        {QStringLiteral("(a+)+$"), QString(30, QLatin1Char('a')) + QLatin1Char('!'), TRegExpMatch::TooCostly},
        {QStringLiteral("(a+)+$"), QString(5000, QLatin1Char('a')) + QLatin1Char('!'), TRegExpMatch::TooCostly},
        {QStringLiteral("(a|aa)+$"), QString(60, QLatin1Char('a')) + QLatin1Char('!'), TRegExpMatch::TooCostly},
        {QStringLiteral("^(\\\\[^\\\\]*)+z$"), QStringLiteral("\\x").repeated(20000) + QLatin1Char('z'), TRegExpMatch::Match},
        {QStringLiteral("b\\d"), QString(100000, QLatin1Char('a')) + QStringLiteral("b1"), TRegExpMatch::Match},
        {QStringLiteral("[ab][cd]"), QString(100000, QLatin1Char('a')), TRegExpMatch::NoMatch},
    };
    for (const auto& c : cases) {
        const auto pattern = TRegExpPattern::Compile(c.Rule, true);
        // Compile gives a null pointer for a pattern it cannot compile, and the next line would
        // dereference it.
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->Match(c.Text.toUtf8()), c.Outcome) << c.Rule.toStdString() << " " << c.Text.size();
    }
}

TEST(RuleMatch, DeepMatchBeyondTheJitStackStillMatches)
{
    // Each repeat of a capturing group takes machine stack in the JIT; the interpreter
    // runs on the heap and finds the match.
    TPListRule rule;
    rule.SetRule(QStringLiteral("^(?:(a)|b)*$"));
    // The star has to repeat 5001 times, 5000 of them through the capturing group and the last
    // through b, for the match to reach the end.
    EXPECT_TRUE(rule.IsRule(QString(5000, QLatin1Char('a')) + QLatin1Char('b')));
    EXPECT_FALSE(rule.IsRule(QString(5000, QLatin1Char('a')) + QLatin1Char('c')));
}

TEST(DefaultRules, LoadAndMarkTheCommonKeys)
{
    TPListRuleSource source;
    source.LoadFromFile(QStringLiteral(LODESTAR_SOURCE_DIR "/rules.txt"));
    // Without any rule the look-ups below would all give "(none)", so an empty file is reported
    // here once instead.
    ASSERT_GT(source.GetRuleCount(), 0);

    // The first rule that matches wins, so the order of lines in rules.txt is part of its meaning:
    // a broad rule placed above a narrower one would hide it.
    const auto commentFor = [&source](const QString& path) {
        for (int i = 0; i < source.GetRuleCount(); ++i)
            if (source.GetRules(i)->IsRule(path))
                return source.GetRules(i)->GetComment();
        return QStringLiteral("(none)");
    };
    const QString info = QStringLiteral("/apps/My App.app/Contents/Info.plist\\Dictionary:");
    const QString archive = QStringLiteral("/data/state.plist\\Dictionary:");
    const struct {
        // The rows expecting "(none)" hold the rules to both the end of the path and the type: a
        // longer key, a child below a marked key, or CFBundleVersion stored as an Integer must
        // stay unmarked.
        QString path;
        QString comment;
    } cases[] = {
        {info + QStringLiteral("\\AnsiString:CFBundleIdentifier"), QStringLiteral("Bundle identifier (reverse-DNS name)")},
        {info + QStringLiteral("\\AnsiString:CFBundleShortVersionString"), QStringLiteral("Release version shown to users")},
        {info + QStringLiteral("\\AnsiString:CFBundleVersion"), QStringLiteral("Build version")},
        {info + QStringLiteral("\\WideString:CFBundleDisplayName"), QStringLiteral("Bundle name")},
        {info + QStringLiteral("\\AnsiString:CFBundleName"), QStringLiteral("Bundle name")},
        {info + QStringLiteral("\\AnsiString:CFBundleExecutable"), QStringLiteral("Executable file inside the bundle")},
        {info + QStringLiteral("\\AnsiString:LSMinimumSystemVersion"),
         QStringLiteral("Lowest system version the bundle runs on")},
        {info + QStringLiteral("\\AnsiString:NSHumanReadableCopyright"), QStringLiteral("Copyright notice")},
        {archive + QStringLiteral("\\AnsiString:$archiver"), QStringLiteral("Archiver class that wrote this file")},
        {archive + QStringLiteral("\\Dictionary:$top"), QStringLiteral("Root objects of the archive")},
        {archive + QStringLiteral("\\UID:root"), QStringLiteral("Reference to an entry of $objects")},
        {archive + QStringLiteral("\\Array:$objects"),
         QStringLiteral("Archived objects; UID values are indexes into this array")},
        {archive + QStringLiteral("\\Array:$objects\\Dictionary:\\AnsiString:$classname"),
         QStringLiteral("Class of the archived object")},
        {archive + QStringLiteral("\\Array:$objects\\Dictionary:\\Array:$classes"),
         QStringLiteral("Class and its superclasses")},
        {archive + QStringLiteral("\\Array:$objects\\Dictionary:\\UID:$class"),
         QStringLiteral("Reference to an entry of $objects")},
        {info + QStringLiteral("\\Date:LastModified"), QStringLiteral("Date (stored as seconds since 2001-01-01 UTC)")},
        {info + QStringLiteral("\\Array:Dates\\Date:"), QStringLiteral("Date (stored as seconds since 2001-01-01 UTC)")},
        // Only the key itself is marked, not what lies below it or merely mentions it.
        {archive + QStringLiteral("\\Array:$objects\\AnsiString:"), QStringLiteral("(none)")},
        {archive + QStringLiteral("\\Array:$objects\\Dictionary:\\Array:$classes\\AnsiString:"), QStringLiteral("(none)")},
        {info + QStringLiteral("\\AnsiString:CFBundleIdentifierSuffix"), QStringLiteral("(none)")},
        {info + QStringLiteral("\\Integer:CFBundleVersion"), QStringLiteral("(none)")},
        {info + QStringLiteral("\\Dictionary:$top\\AnsiString:name"), QStringLiteral("(none)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(commentFor(c.path), c.comment);
    }
}
