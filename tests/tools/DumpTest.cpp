// lodestar-dump, run as a process on small files in a temporary folder.

#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/KeyedArchive.h"

#include <QDir>
#include <QStringEncoder>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// An ASCII string object.
QByteArray Ascii(const QByteArray& text) { return BPlistBuilder::Ascii(text); }

// Output as std::string, so that a failed comparison prints readable text.
struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class DumpTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;

    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(FDir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Runs the tool in the temporary folder, so relative names are relative to it.
    TRun Run(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(FDir.path());
        process.start(QStringLiteral(LODESTAR_DUMP_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        TRun run;
        run.Exit = process.exitCode();
        run.Out = process.readAllStandardOutput().toStdString();
        run.Err = process.readAllStandardError().toStdString();
        return run;
    }

    // Runs the tool in the temporary folder with its standard output (and error) on a
    // pseudo-terminal that passes bytes as they are; Out holds both.
    TRun RunOnTerminal(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::string tool = LODESTAR_DUMP_PATH;
        argv.push_back(tool.data());
        std::vector<std::string> args = arguments;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string folder = FDir.path().toStdString();
        termios raw{};
        cfmakeraw(&raw);
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
        if (child == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        TRun run;
        EXPECT_GT(child, 0);
        if (child <= 0)
            return run;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                run.Out.append(buffer, size_t(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child has closed the terminal
        }
        ::close(master);
        int status = 0;
        ::waitpid(child, &status, 0);
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // { "k": 1 }
    QString WriteGood(const QString& name)
    {
        BPlistBuilder b;
        b.Add(b.Dict({1}, {2}));
        b.Add(Ascii("k"));
        b.Add(BPlistBuilder::Int(1));
        return Write(name, b.Build());
    }
    static std::string GoodTsv() { return "0\tDictionary\t\t\n1\tInteger\tk\t1\n"; }
};

TEST_F(DumpTest, TsvEscapesFieldsAndGivesPathsFromTheNameAsGiven)
{
    // { "a\b<TAB>c": "x<LF>y<CR>z", "w": UTF-16 [D800 'A'] } -- D800 is unpaired.
    BPlistBuilder b;
    b.Add(b.Dict({1, 2}, {3, 4}));
    b.Add(Ascii("a\\b\tc"));
    b.Add(Ascii("w"));
    b.Add(Ascii("x\ny\rz"));
    b.Add(BPlistBuilder::Utf16(QString(QChar(0xD800)) + QLatin1Char('A')));
    Write("x.plist", b.Build());

    const TRun run = Run({"--tsv", "--paths", "./x.plist"});
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out,
              R"(0	Dictionary			./x.plist\\Dictionary:
1	AnsiString	a\\b\tc	x\ny\rz	./x.plist\\Dictionary:\\AnsiString:a\\b\tc
1	WideString	w	)" "\xEF\xBF\xBD" R"(A	./x.plist\\Dictionary:\\WideString:w
)");

    // Without --paths there are four fields.
    EXPECT_EQ(Run({"--tsv", "x.plist"}).Out,
              "0\tDictionary\t\t\n"
              R"(1	AnsiString	a\\b\tc	x\ny\rz
1	WideString	w	)" "\xEF\xBF\xBD" "A\n");
}

// Escapes a rendering as the tool does (none of the files below has unpaired surrogates).
QByteArray Escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text.toUtf8();
}

void ExpectedTsv(const TwynPListObject* node, int depth, QByteArray& out)
{
    out += QByteArray::number(depth) + '\t' + Escaped(node->GetType_()) + '\t'
        + Escaped(node->GetNameAsString()) + '\t' + Escaped(node->GetDataAsString()) + '\t'
        + Escaped(node->GetPath()) + '\n';
    for (int i = 0; i < node->GetCount(); ++i) {
        ExpectedTsv(node->GetItems(i), depth + 1, out);
    }
}

TEST_F(DumpTest, TsvMatchesTheDocumentModelNodeForNode)
{
    // The bundled examples (embedded document, UIDs, dates, reals, UTF-16) and a real file
    // with an embedded document; the paths must be the model's own, down into the embedding.
    QStringList files = QDir(QStringLiteral(LODESTAR_SOURCE_DIR "/examples"))
                            .entryList({QStringLiteral("*.plist"), QStringLiteral("*.strings")}, QDir::Files);
    for (QString& file : files) {
        file = QStringLiteral(LODESTAR_SOURCE_DIR "/examples/") + file;
    }
    ASSERT_GE(files.size(), 4);
    const QString corpusFile = QStringLiteral(LODESTAR_CORPUS_DIR "/bplist/plaso__user.plist");
    if (QFile::exists(corpusFile)) {
        files << corpusFile;
    }

    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        TwynPList doc;
        doc.LoadFromFile(file);
        ASSERT_NE(doc.GetRoot(), nullptr);
        QByteArray expected;
        ExpectedTsv(doc.GetRoot(), 0, expected);

        const TRun run = Run({"--tsv", "--paths", file});
        EXPECT_EQ(run.Exit, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out, expected.toStdString());
    }
}

TEST_F(DumpTest, ReadableTreeIndentsByDepth)
{
    // { "list": [1, "two"] }
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(Ascii("list"));
    b.Add(b.Array({3, 4}));
    b.Add(BPlistBuilder::Int(1));
    b.Add(Ascii("two"));
    Write("t.plist", b.Build());
    const TRun run = Run({"t.plist"});
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Out, "Dictionary\n"
                       "  Array list\n"
                       "    Integer = 1\n"
                       "    AnsiString = two\n");

    EXPECT_EQ(QByteArray::fromStdString(Run({"--paths", "t.plist"}).Out).split('\n').at(2),
              R"(    Integer = 1  @ t.plist\\Dictionary:\\Array:list\\Integer:)");

    // Several files: a header line before each printed one.
    Write("bad", "no signature");
    EXPECT_EQ(Run({"t.plist", "bad", "t.plist"}).Out,
              "==> t.plist <==\n" + run.Out + "==> t.plist <==\n" + run.Out);
}

TEST_F(DumpTest, FailuresPrintNothingForTheFileAndGiveTheHighestStatus)
{
    WriteGood("good.plist");
    Write("text.txt", "just some text, no signature");
    Write("short", "bplist0");
    // { "a": 1, "b": <marker 0x75> }: fails after the first entry was built.
    BPlistBuilder damaged;
    damaged.Add(damaged.Dict({1, 2}, {3, 4}));
    damaged.Add(Ascii("a"));
    damaged.Add(Ascii("b"));
    damaged.Add(BPlistBuilder::Int(1));
    damaged.Add("\x75");
    Write("damaged.plist", damaged.Build());

    struct TCase {
        QStringList Args;
        int Exit;
        std::string Out;
        std::string Err;
    };
    const std::string good = GoodTsv();
    const TCase cases[] = {
        {{"good.plist"}, 0, good, ""},
        {{"text.txt"}, 2, "", "lodestar-dump: text.txt: Invalid signature\n"},
        {{"short"}, 2, "", "lodestar-dump: short: Invalid signature\n"},
        {{"damaged.plist"}, 1, "", "lodestar-dump: damaged.plist: Marker 70 not supported yet\n"},
        {{"damaged.plist", "good.plist"}, 1, good,
         "lodestar-dump: damaged.plist: Marker 70 not supported yet\n"},
        {{"text.txt", "damaged.plist", "good.plist", "good.plist"}, 2, good + good,
         "lodestar-dump: text.txt: Invalid signature\n"
         "lodestar-dump: damaged.plist: Marker 70 not supported yet\n"},
        {{"good.plist", "damaged.plist", "text.txt"}, 2, good,
         "lodestar-dump: damaged.plist: Marker 70 not supported yet\n"
         "lodestar-dump: text.txt: Invalid signature\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QStringList args{"--tsv"};
        args += c.Args;
        const TRun run = Run(args);
        EXPECT_EQ(run.Exit, c.Exit);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }

    // A file that cannot be opened: the open error's message.
    const TRun missing = Run({"--tsv", "missing.plist", "good.plist"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_EQ(missing.Out, good);
    EXPECT_EQ(missing.Err.rfind("lodestar-dump: missing.plist: Cannot open file \"missing.plist\". ", 0), 0u)
        << missing.Err;
    EXPECT_EQ(std::count(missing.Err.begin(), missing.Err.end(), '\n'), 1);
}

// The shell's process substitution gives a pipe whose writer starts late: it is read to
// its end. A device that never ends is read no further than its first bytes.
TEST_F(DumpTest, PipesAndDevices)
{
    WriteGood("good.plist");
    if (!QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "no bash for the process substitution";
    QProcess shell;
    shell.setWorkingDirectory(FDir.path());
    shell.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" --tsv <(sleep 0.3; cat good.plist)"),
                 QStringLiteral(LODESTAR_DUMP_PATH)});
    ASSERT_TRUE(shell.waitForFinished(-1));
    EXPECT_EQ(shell.readAllStandardError().toStdString(), "");
    EXPECT_EQ(shell.readAllStandardOutput().toStdString(), GoodTsv());
    EXPECT_EQ(shell.exitCode(), 0);

    const TRun zero = Run({"--tsv", "/dev/zero"});
    EXPECT_EQ(zero.Exit, 2);
    EXPECT_EQ(zero.Err, "lodestar-dump: /dev/zero: Invalid signature\n");
}

TEST_F(DumpTest, CommandLine)
{
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    EXPECT_EQ(help.Out.rfind("Usage: lodestar-dump [--tsv] [--paths] FILE...", 0), 0u);
    EXPECT_EQ(help.Err, "");
    const TRun version = Run({"--version", "ignored.plist"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, "lodestar-dump " LODESTAR_VERSION "\n");
    EXPECT_EQ(version.Err, "");

    WriteGood("good.plist");
    for (const QStringList& args : {QStringList{}, QStringList{"--tsv"}, QStringList{"--bogus", "good.plist"},
                                    QStringList{"-x", "good.plist"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun run = Run(args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("Usage: lodestar-dump"), std::string::npos) << run.Err;
    }

    // After "--" a name that looks like an option is a file.
    WriteGood("-tricky");
    const TRun tricky = Run({"--tsv", "--", "-tricky"});
    EXPECT_EQ(tricky.Exit, 0);
    EXPECT_EQ(tricky.Out, GoodTsv());
}

TEST_F(DumpTest, ConvertsToXmlAndJsonAndReadsXml)
{
    WriteGood("good.plist");
    const TRun xml = Run({"--xml", "good.plist"});
    EXPECT_EQ(xml.Exit, 0);
    EXPECT_EQ(xml.Out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n\t<key>k</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n");
    const TRun json = Run({"--json", "good.plist"});
    EXPECT_EQ(json.Exit, 0);
    EXPECT_EQ(json.Out, "{\n  \"k\": 1\n}\n");

    // The XML form prints as the binary file does, and converts back to the same XML.
    Write("good.xml", QByteArray::fromStdString(xml.Out));
    EXPECT_EQ(Run({"--tsv", "good.xml"}).Out, GoodTsv());
    EXPECT_EQ(Run({"--xml", "good.xml"}).Out, xml.Out);

    // A value the format cannot hold fails the file, naming its path; nothing is printed.
    BPlistBuilder b;
    b.Add(b.Array({1}));
    b.Add(QByteArray(1, '\0'));
    Write("null.plist", b.Build());
    const TRun refused = Run({"--xml", "null.plist", "good.plist"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_EQ(refused.Out, xml.Out);
    EXPECT_EQ(refused.Err, "lodestar-dump: null.plist: A null value at null.plist\\Array:\\Null: cannot be written as XML\n");

    // 16-byte integers: what reads back is written and reads back the same; beyond
    // -2^63 to 2^64-1 the file fails with the value's path, in either format.
    const auto int128 = [](quint64 high, quint64 low) {
        BPlistBuilder big;
        big.Add(big.Array({1}));
        big.Add(char(0x14) + BigEndianBytes(high, 8) + BigEndianBytes(low, 8));
        return big.Build();
    };
    Write("max.plist", int128(0, ~quint64(0)));
    const TRun max = Run({"--xml", "max.plist"});
    EXPECT_EQ(max.Exit, 0) << max.Err;
    Write("max.xml", QByteArray::fromStdString(max.Out));
    EXPECT_EQ(Run({"--tsv", "max.xml"}).Out, "0\tArray\t\t\n1\tInteger\t\t18446744073709551615\n");
    Write("wide.plist", int128(1, 0));
    for (const char* format : {"--xml", "--json"}) {
        const TRun wide = Run({format, "wide.plist"});
        EXPECT_EQ(wide.Exit, 1);
        EXPECT_EQ(wide.Out, "");
        EXPECT_EQ(wide.Err, std::string("lodestar-dump: wide.plist: An integer outside -2^63 to 2^64-1 at "
                                        "wide.plist\\Array:\\Integer: cannot be written as ")
                                + (format == std::string("--xml") ? "XML\n" : "JSON\n"));
    }

    const TRun broken = Run({"--json", "--xml", "good.plist"});
    EXPECT_EQ(broken.Exit, 2);
    EXPECT_EQ(broken.Out, "");
}

TEST_F(DumpTest, ReadsAStringsFileAndWritesItAsXmlAndJson)
{
    // In UTF-16 with its byte-order mark, as .strings files often are.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    Write("Localizable.strings",
          utf16(QString::fromUtf8("/* texts */\n\"Open\" = \"\xC3\x96" "ffnen\\U2026\";\n\"OK\";\n")));
    const TRun tree = Run({"Localizable.strings"});
    EXPECT_EQ(tree.Exit, 0);
    EXPECT_EQ(tree.Out, "Dictionary\n  WideString Open = \xC3\x96" "ffnen\xE2\x80\xA6\n  AnsiString OK = OK\n");
    const TRun json = Run({"--json", "Localizable.strings"});
    EXPECT_EQ(json.Out, "{\n  \"Open\": \"\xC3\x96" "ffnen\xE2\x80\xA6\",\n  \"OK\": \"OK\"\n}\n");
    const TRun xml = Run({"--xml", "Localizable.strings"});
    EXPECT_EQ(xml.Exit, 0);
    Write("Localizable.xml", QByteArray::fromStdString(xml.Out));
    EXPECT_EQ(Run({"--tsv", "Localizable.xml"}).Out, Run({"--tsv", "Localizable.strings"}).Out);

    // A damaged one says where; a C source beside it is no property list.
    Write("Broken.strings", "\"Open\" = \"Open\"\n\"OK\";\n");
    Write("main.c", "#include <stdio.h>\n");
    const TRun broken = Run({"Broken.strings", "main.c"});
    EXPECT_EQ(broken.Err, "lodestar-dump: Broken.strings: Line 2, column 1: expected \";\" after the value, not \"\"\"\n"
                          "lodestar-dump: main.c: Invalid signature\n");
}

TEST_F(DumpTest, UnarchivePrintsTheObjectGraph)
{
    // The archive's Thing holds a UID out of range (so it is malformed) and an embedded
    // archive, which stays data.
    Write("archive.plist", KeyedArchive());
    const TRun run = Run({"--unarchive", "archive.plist"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, "{\n"
                       "  \"root\": {\n"
                       "    \"$class\": \"Thing\",\n"
                       "    \"$malformed\": true,\n"
                       "    \"name\": \"Alpha beta\",\n"
                       "    \"missing\": {\"CF$UID\": 9},\n"
                       "    \"inner\": \"" + InnerKeyedArchive().toBase64().toStdString() + "\"\n"
                       "  }\n"
                       "}\n");

    // Any other property list is refused; a file that is none fails as always.
    WriteGood("good.plist");
    Write("junk.plist", "not a property list");
    const TRun refused = Run({"--unarchive", "good.plist", "junk.plist"});
    EXPECT_EQ(refused.Exit, 2);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err, "lodestar-dump: good.plist: not a keyed archive\n"
                           "lodestar-dump: junk.plist: Invalid signature\n");
    EXPECT_EQ(Run({"--unarchive", "good.plist"}).Exit, 1);
    EXPECT_EQ(Run({"--unarchive", "--json", "archive.plist"}).Exit, 2);
}

TEST_F(DumpTest, DeeplyNestedDocument)
{
    // Arrays nested almost as deep as the reader allows: a recursive walk would overflow
    // the stack long before.
    const int depth = TwynPList::kMaxDepth - 10;
    BPlistBuilder b(4);
    for (int i = 0; i < depth - 1; ++i)
        b.Add(b.Array({i + 1}));
    b.Add(BPlistBuilder::Int(7));
    Write("deep.plist", b.Build());

    const TRun tsv = Run({"--tsv", "deep.plist"});
    ASSERT_EQ(tsv.Exit, 0) << tsv.Err;
    const QList<QByteArray> lines = QByteArray::fromStdString(tsv.Out).split('\n');
    ASSERT_EQ(lines.size(), depth + 1);
    EXPECT_EQ(lines.at(1), "1\tArray\t\t");
    EXPECT_EQ(lines.at(depth - 1), QByteArray::number(depth - 1) + "\tInteger\t\t7");

    // The readable tree stops indenting deeper down and shows the level instead.
    const TRun tree = Run({"deep.plist"});
    ASSERT_EQ(tree.Exit, 0);
    const QList<QByteArray> treeLines = QByteArray::fromStdString(tree.Out).split('\n');
    EXPECT_EQ(treeLines.at(depth - 1),
              QByteArray(64, ' ') + "[" + QByteArray::number(depth - 1) + "] Integer = 7");
    EXPECT_LT(tree.Out.size(), size_t(depth) * 100);
}

} // namespace

// Text from a file cannot drive a terminal: its control characters are shown as escapes
// there, and reach a pipe as they are.
TEST_F(DumpTest, ControlCharactersAreShownOnATerminalOnly)
{
    // { "\e[31mred": "bell\a, CSI \u009b, tab\t", "k": 1 }
    BPlistBuilder b;
    b.Add(b.Dict({1, 2}, {3, 4}));
    b.Add(Ascii("\x1b[31mred"));
    b.Add(Ascii("k"));
    b.Add(BPlistBuilder::Utf16(QStringLiteral("bell\a, CSI \u009b, tab\t")));
    b.Add(BPlistBuilder::Int(1));
    Write("hostile.plist", b.Build());

    const std::string tsvRaw = "0\tDictionary\t\t\n1\tWideString\t\x1b[31mred\tbell\a, CSI \xC2\x9B, tab\\t\n"
                               "1\tInteger\tk\t1\n";
    EXPECT_EQ(Run({"--tsv", "hostile.plist"}).Out, tsvRaw);
    const TRun tsv = RunOnTerminal({"--tsv", "hostile.plist"});
    EXPECT_EQ(tsv.Exit, 0);
    EXPECT_EQ(tsv.Out, "0\tDictionary\t\t\n1\tWideString\t\\x1B[31mred\tbell\\x07, CSI \\x9B, tab\\t\n"
                       "1\tInteger\tk\t1\n");
    const TRun tree = RunOnTerminal({"--paths", "hostile.plist"});
    EXPECT_NE(tree.Out.find("  WideString \\x1B[31mred = bell\\x07, CSI \\x9B, tab\\t  @ "
                            "hostile.plist\\\\Dictionary:\\\\WideString:\\x1B[31mred\n"),
              std::string::npos)
        << tree.Out;
    // XML and JSON keep their own escapes (XML refuses C0 controls, JSON escapes them).
    Write("c1.plist", [] {
        BPlistBuilder c1;
        c1.Add(c1.Array({1}));
        c1.Add(BPlistBuilder::Utf16(QStringLiteral("\u009b31m")));
        return c1.Build();
    }());
    EXPECT_NE(RunOnTerminal({"--xml", "c1.plist"}).Out.find("<string>&#x9B;31m</string>"), std::string::npos);
    EXPECT_NE(RunOnTerminal({"--json", "c1.plist"}).Out.find("\"\\u009b31m\""), std::string::npos);
    EXPECT_NE(Run({"--json", "c1.plist"}).Out.find("\"\xC2\x9B" "31m\""), std::string::npos);
    // A message naming a hostile key on a terminal's standard error.
    BPlistBuilder fill;
    fill.Add(fill.Dict({1}, {2}));
    fill.Add(Ascii("\x1b]0;title\a"));
    fill.Add(QByteArray(1, '\x0F'));
    Write("fill.plist", fill.Build());
    const TRun refused = RunOnTerminal({"--json", "fill.plist"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_EQ(refused.Out, "lodestar-dump: fill.plist: A fill value at fill.plist\\Dictionary:\\Fill:\\x1B]0;title\\x07 "
                           "cannot be written as JSON\n");
}

// { "a/b~c<TAB>d": 1, "list": ["x", "y"], "gone": {"q": true}, "text": "one" } in binary,
// against an XML file whose keys stand in another order.
class DumpDiffTest : public DumpTest {
protected:
    void SetUp() override
    {
        DumpTest::SetUp();
        BPlistBuilder b;
        b.Add(b.Dict({1, 2, 3, 4}, {5, 6, 9, 11}));
        b.Add(Ascii("a/b~c\td"));
        b.Add(Ascii("list"));
        b.Add(Ascii("gone"));
        b.Add(Ascii("text"));
        b.Add(BPlistBuilder::Int(1));
        b.Add(b.Array({7, 8}));
        b.Add(Ascii("x"));
        b.Add(Ascii("y"));
        b.Add(b.Dict({10}, {12}));
        b.Add(Ascii("q"));
        b.Add(Ascii("one"));
        b.Add(BPlistBuilder::Bool(true));
        Write("a.plist", b.Build());
        Write("b.plist", "<plist version=\"1.0\"><dict>"
                         "<key>list</key><array><string>x</string><string>new</string><string>y</string></array>"
                         "<key>text</key><string>two\nlines</string>"
                         "<key>a/b~c\td</key><string>1</string>"
                         "<key>add\\ed</key><real>1.5</real></dict></plist>");
    }
};

TEST_F(DumpDiffTest, PrintsEachDifferenceWithItsPointer)
{
    const TRun run = Run({"--diff", "a.plist", "b.plist"});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Err, "");
    // A's keys in A's order, then B's own; pointers and values with the --tsv escapes.
    EXPECT_EQ(run.Out, "~\t/a~1b~0c\\td\tInteger\t1\tAnsiString\t1\n"
                       "+\t/list/1\tAnsiString\tnew\n"
                       "-\t/gone\tDictionary\t\n"
                       "~\t/text\tAnsiString\tone\tAnsiString\ttwo\\nlines\n"
                       "+\t/add\\\\ed\tReal\t1.5\n");

    const TRun json = Run({"--diff", "--json", "a.plist", "b.plist"});
    EXPECT_EQ(json.Exit, 1);
    EXPECT_EQ(json.Err, "");
    EXPECT_EQ(json.Out,
              "[\n"
              R"(  {"op": "changed", "path": "/a~1b~0c\td", "a": {"type": "Integer", "value": "1"}, )"
              R"("b": {"type": "AnsiString", "value": "1"}},)" "\n"
              R"(  {"op": "added", "path": "/list/1", "b": {"type": "AnsiString", "value": "new"}},)" "\n"
              R"(  {"op": "removed", "path": "/gone", "a": {"type": "Dictionary", "value": ""}},)" "\n"
              R"(  {"op": "changed", "path": "/text", "a": {"type": "AnsiString", "value": "one"}, )"
              R"("b": {"type": "AnsiString", "value": "two\nlines"}},)" "\n"
              R"(  {"op": "added", "path": "/add\\ed", "b": {"type": "Real", "value": "1.5"}})" "\n"
              "]\n");

    for (const QStringList& args : {QStringList{"--diff", "a.plist", "a.plist"},
                                    QStringList{"--diff", "b.plist", "b.plist"}}) {
        EXPECT_EQ(Run(args).Exit, 0);
        EXPECT_EQ(Run(args).Out, "");
        EXPECT_EQ(Run(QStringList{"--json"} + args).Out, "[]\n");
    }
}

TEST_F(DumpDiffTest, AFileThatCannotBeReadPrintsNothing)
{
    Write("text.txt", "not a property list");
    struct TCase {
        QStringList Args;
        std::string Err;
    };
    const TCase cases[] = {
        {{"--diff", "a.plist", "missing.plist"},
         "lodestar-dump: missing.plist: Cannot open file \"missing.plist\". No such file or directory\n"},
        {{"--diff", "--json", "text.txt", "a.plist"}, "lodestar-dump: text.txt: Invalid signature\n"},
        {{"--diff", "text.txt", "missing.plist"},
         "lodestar-dump: text.txt: Invalid signature\n"
         "lodestar-dump: missing.plist: Cannot open file \"missing.plist\". No such file or directory\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, c.Err);
    }

    // Two files and no other option but --json.
    for (const QStringList& args : {QStringList{"--diff", "a.plist"}, QStringList{"--diff", "a.plist", "b.plist", "a.plist"},
                                    QStringList{"--diff", "--tsv", "a.plist", "b.plist"},
                                    QStringList{"--diff", "--xml", "a.plist", "b.plist"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun run = Run(args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("Usage: lodestar-dump"), std::string::npos) << run.Err;
    }
}
