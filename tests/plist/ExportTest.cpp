// Writing documents as XML property lists and JSON: the exact layout, the values a format
// cannot hold, atomic files, and (when python3 is present) what plistlib and json read back
// from every corpus file.

#include "plist/PListExport.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/LoadDocument.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using B = BPlistBuilder;

QString Refusal(const TwynPListObject& root, TPListFormat format)
{
    try {
        PListToBytes(root, format);
    } catch (const EPListException& e) {
        return e.GetMessage();
    }
    return QString();
}

// { "name": "a&b<c>\r", "list": [1, -2, 0.5, NaN, true, {}, [], ""], "when": date,
//   "blob": 60 bytes, "ref": UID 5, "big": 2^64-1 }
QByteArray Sample()
{
    B b;
    b.Add(b.Dict({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}));                         // 0
    b.Add(B::Ascii("name"));                                                         // 1
    b.Add(B::Ascii("list"));                                                         // 2
    b.Add(B::Ascii("when"));                                                         // 3
    b.Add(B::Ascii("blob"));                                                         // 4
    b.Add(B::Ascii("ref"));                                                          // 5
    b.Add(B::Utf16(QString::fromUtf8("gr\xC3\xBC\xC3\x9F")));                        // 6
    b.Add(B::Ascii("a&b<c>\"\r"));                                                    // 7
    b.Add(b.Array({13, 14, 15, 16, 17, 18, 19, 20}));                                // 8
    b.Add(B::Date(610'000'000.75));                                                  // 9
    b.Add(B::Data(QByteArray(60, '\xAB')));                                          // 10
    b.Add(B::Uid(QByteArray("\x05", 1)));                                            // 11
    b.Add(char(0x14) + BigEndianBytes(0, 8) + BigEndianBytes(~quint64(0), 8));       // 12
    b.Add(B::Int(1));                                                                // 13
    b.Add(B::Int(-2));                                                               // 14
    b.Add(B::Real(0.5));                                                             // 15
    b.Add(B::Real(std::numeric_limits<double>::quiet_NaN()));                        // 16
    b.Add(B::Bool(true));                                                            // 17
    b.Add(b.Dict({}, {}));                                                           // 18
    b.Add(b.Array({}));                                                              // 19
    b.Add(B::Ascii(""));                                                             // 20
    return b.Build();
}

} // namespace

TEST(Export, XmlInApplesLayout)
{
    const auto doc = LoadDocument(Sample());
    EXPECT_EQ(PListToBytes(*doc->GetRoot(), TPListFormat::Xml).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>name</key>\n"
              "\t<string>a&amp;b&lt;c&gt;\"&#13;</string>\n"
              "\t<key>list</key>\n"
              "\t<array>\n"
              "\t\t<integer>1</integer>\n"
              "\t\t<integer>-2</integer>\n"
              "\t\t<real>0.5</real>\n"
              "\t\t<real>nan</real>\n"
              "\t\t<true/>\n"
              "\t\t<dict/>\n"
              "\t\t<array/>\n"
              "\t\t<string></string>\n"
              "\t</array>\n"
              "\t<key>when</key>\n"
              "\t<date>2020-05-01T04:26:40Z</date>\n"
              "\t<key>blob</key>\n"
              "\t<data>\n"
              "\tq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6ur\n"
              "\tq6ur\n"
              "\t</data>\n"
              "\t<key>ref</key>\n"
              "\t<dict>\n"
              "\t\t<key>CF$UID</key>\n"
              "\t\t<integer>5</integer>\n"
              "\t</dict>\n"
              "\t<key>gr\xC3\xBC\xC3\x9F</key>\n"
              "\t<integer>18446744073709551615</integer>\n"
              "</dict>\n"
              "</plist>\n");
    // A subtree is a document of its own.
    const QByteArray list = PListToBytes(*doc->GetRoot()->GetItems(1), TPListFormat::Xml);
    EXPECT_EQ(list.mid(list.indexOf("<plist version=\"1.0\">\n") + 22).toStdString(),
              "<array>\n\t<integer>1</integer>\n\t<integer>-2</integer>\n\t<real>0.5</real>\n\t<real>nan</real>\n"
              "\t<true/>\n\t<dict/>\n\t<array/>\n\t<string></string>\n</array>\n</plist>\n");
}

TEST(Export, Json)
{
    const auto doc = LoadDocument(Sample());
    EXPECT_EQ(PListToBytes(*doc->GetRoot(), TPListFormat::Json).toStdString(),
              "{\n"
              "  \"name\": \"a&b<c>\\\"\\r\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    -2,\n"
              "    0.5,\n"
              "    \"NaN\",\n"
              "    true,\n"
              "    {},\n"
              "    [],\n"
              "    \"\"\n"
              "  ],\n"
              "  \"when\": \"2020-05-01T04:26:40Z\",\n"
              "  \"blob\": \"q6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6ur\",\n"
              "  \"ref\": {\"CF$UID\": 5},\n"
              "  \"gr\xC3\xBC\xC3\x9F\": 18446744073709551615\n"
              "}\n");
    B b;
    b.Add(b.Array({1, 2, 3}));
    b.Add(B::Real(3));
    b.Add(B::Real(-std::numeric_limits<double>::infinity()));
    b.Add(B::Utf16(QString(QChar(0xD800)) + QChar(1)));
    EXPECT_EQ(PListToBytes(*LoadDocument(b.Build())->GetRoot(), TPListFormat::Json).toStdString(),
              "[\n  3.0,\n  \"-Infinity\",\n  \"\\ud800\\u0001\"\n]\n");
}

TEST(Export, RefusesWhatTheFormatCannotHoldNamingItsPath)
{
    const auto refusal = [](const QByteArray& value, TPListFormat format) {
        B b;
        b.Add(b.Dict({1}, {2}));
        b.Add(B::Ascii("k"));
        b.Add(value);
        return Refusal(*LoadDocument(b.Build())->GetRoot(), format);
    };
    const QString xml = QStringLiteral("XML"), json = QStringLiteral("JSON");
    EXPECT_EQ(refusal(QByteArray(1, '\0'), TPListFormat::Xml),
              QStringLiteral("A null value at \\Dictionary:\\Null:k cannot be written as XML"));
    EXPECT_EQ(refusal(QByteArray(1, '\0'), TPListFormat::Json), QString());
    EXPECT_EQ(refusal(QByteArray(1, '\x0F'), TPListFormat::Json),
              QStringLiteral("A fill value at \\Dictionary:\\Fill:k cannot be written as JSON"));
    EXPECT_EQ(refusal(B::Ascii("bell\a"), TPListFormat::Xml),
              QStringLiteral("A string holding U+0007 at \\Dictionary:\\AnsiString:k cannot be written as XML"));
    EXPECT_EQ(refusal(B::Utf16(QString(QChar(0xDC00))), TPListFormat::Xml),
              QStringLiteral("A string holding U+DC00 at \\Dictionary:\\WideString:k cannot be written as XML"));
    EXPECT_EQ(refusal(B::Date(1e12), TPListFormat::Xml),
              QStringLiteral("A date outside the years 0000 to 9999 at \\Dictionary:\\Date:k cannot be written as XML"));
    EXPECT_EQ(refusal(char(0x24) + QByteArray(16, '\0'), TPListFormat::Json),
              QStringLiteral("A real of 16 bytes at \\Dictionary:\\Real:k cannot be written as JSON"));

    // 16-byte integers: what the XML reader takes (-2^63 to 2^64-1) is written, the rest
    // refused in both formats rather than written as a number no reader takes back.
    const auto int128 = [](quint64 high, quint64 low) {
        return char(0x14) + BigEndianBytes(high, 8) + BigEndianBytes(low, 8);
    };
    const QString outside = QStringLiteral("An integer outside -2^63 to 2^64-1 at \\Dictionary:\\Integer:k cannot be written as ");
    for (const auto& [format, name] : {std::pair{TPListFormat::Xml, xml}, std::pair{TPListFormat::Json, json}}) {
        EXPECT_EQ(refusal(int128(1, 0), format), outside + name);                         // 2^64
        EXPECT_EQ(refusal(int128(~quint64(0), 0), format), outside + name);               // -2^64
        EXPECT_EQ(refusal(int128(~quint64(0), quint64(1) << 62), format), outside + name); // -2^64 + 2^62
        EXPECT_EQ(refusal(int128(0, ~quint64(0)), format), QString());                    // 2^64 - 1
        EXPECT_EQ(refusal(int128(~quint64(0), quint64(1) << 63), format), QString());     // -2^63
    }

    B intKey;
    intKey.Add(intKey.Dict({1}, {1}));
    intKey.Add(B::Int(3));
    for (TPListFormat format : {TPListFormat::Xml, TPListFormat::Json})
        EXPECT_TRUE(Refusal(*LoadDocument(intKey.Build())->GetRoot(), format)
                        .startsWith(QStringLiteral("A dictionary key that is not a string at \\Dictionary:\\Integer:")));
}

TEST(Export, FilesAreWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.plist"));
    const auto doc = LoadDocument(Sample());
    SavePListToFile(*doc->GetRoot(), TPListFormat::Xml, path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), PListToBytes(*doc->GetRoot(), TPListFormat::Xml));
    written.close();

    // A refused value deep in a large document leaves the old file and no other.
    B b;
    b.Add(b.Array({1, 2}));
    b.Add(B::Data(QByteArray(3 << 20, 'x')));
    b.Add(QByteArray(1, '\0'));
    const auto bad = LoadDocument(b.Build());
    EXPECT_THROW(SavePListToFile(*bad->GetRoot(), TPListFormat::Xml, path), EPListException);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), PListToBytes(*doc->GetRoot(), TPListFormat::Xml));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.plist")});

    EXPECT_THROW(SavePListToFile(*doc->GetRoot(), TPListFormat::Json, dir.filePath(QStringLiteral("no/such/dir.json"))),
                 EFCreateError);
}

TEST(Export, DeepDocumentsAreWrittenWithoutRecursion)
{
    // [[[...[1]...]]] nested 100,000 levels: indentation stops growing.
    const int depth = 100'000;
    B b(4);
    for (int i = 0; i < depth; ++i)
        b.Add(B::Marker(0xA, 1) + b.Ref(quint64(i) + 1));
    b.Add(B::Int(1));
    const auto doc = LoadDocument(b.Build());
    const QByteArray xml = PListToBytes(*doc->GetRoot(), TPListFormat::Xml);
    EXPECT_TRUE(xml.contains(QByteArray(kMaxIndentDepth, '\t') + "<integer>1</integer>\n"));
    EXPECT_LT(xml.size(), 200 * depth);
    const auto back = LoadDocument(xml);
    int levels = 0;
    for (const TwynPListObject* node = back->GetRoot(); node->GetCount(); node = node->GetItems(0))
        ++levels;
    EXPECT_EQ(levels, depth);
}

// Values as plistlib reads them, in a form that compares equal to what json reads from our
// JSON (for_json) or plistlib from our XML.
const char* const kPythonNorm = R"(
import base64, codecs, datetime, json, math, os, plistlib, re, sys
def norm(v, for_json):
    if isinstance(v, plistlib.UID): return {'CF$UID': v.data}
    if isinstance(v, dict): return {k: norm(x, for_json) for k, x in v.items()}
    if isinstance(v, list): return [norm(x, for_json) for x in v]
    if isinstance(v, datetime.datetime):
        v = v.replace(microsecond=0)
        return '%04d-%02d-%02dT%02d:%02d:%02dZ' % (v.year, v.month, v.day, v.hour, v.minute, v.second) if for_json else v
    if isinstance(v, bytes) and for_json: return base64.b64encode(v).decode()
    if isinstance(v, float) and (math.isnan(v) or math.isinf(v)):
        return ('NaN' if math.isnan(v) else 'Infinity' if v > 0 else '-Infinity') if for_json else repr(v)
    return v
)";

// What Python reads back from our XML and JSON equals what plistlib reads from the binary
// file; and the XML that plistlib writes gives the same rows as the binary file.
TEST(Export, PythonReadsBackEveryCorpusFile)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QDir corpus(QStringLiteral(LODESTAR_CORPUS_DIR "/bplist"));
    if (python.isEmpty() || !corpus.exists())
        GTEST_SKIP() << "no python3 or no corpus";
    QTemporaryDir dir;
    QStringList refused;
    int written = 0;
    for (const QString& name : corpus.entryList(QDir::Files)) {
        TwynPList doc;
        try {
            doc.LoadFromFile(corpus.filePath(name));
        } catch (const Exception&) {
            continue;
        }
        for (TPListFormat format : {TPListFormat::Xml, TPListFormat::Json}) {
            const QString out = dir.filePath(name + (format == TPListFormat::Xml ? ".xml" : ".json"));
            try {
                SavePListToFile(*doc.GetRoot(), format, out);
                ++written;
            } catch (const EPListException& e) {
                EXPECT_TRUE(e.GetMessage().contains(QStringLiteral(" cannot be written as "))) << e.GetMessage().toStdString();
                refused << name + (format == TPListFormat::Xml ? ".xml" : ".json");
            }
        }
    }
    ASSERT_GT(written, 100);

    // Compares, and writes plistlib's own XML form of each file beside it (.py.xml).
    const QString script = QString::fromUtf8(kPythonNorm) + QString::fromUtf8(R"(
corpus, out, refused = sys.argv[1], sys.argv[2], set(sys.argv[3:])
bad = 0
for name in sorted(os.listdir(corpus)):
    try:
        ref = plistlib.load(open(os.path.join(corpus, name), 'rb'))
    except Exception:
        continue
    for ext in ('.xml', '.json'):
        if name + ext in refused:
            # Only what XML cannot hold is refused: plistlib refuses it too.
            try:
                plistlib.dumps(norm(ref, False))
                print('refused but plistlib writes it:', name + ext); bad += 1
            except (ValueError, TypeError):
                pass
            continue
        with open(os.path.join(out, name + ext), 'rb') as f:
            got = plistlib.load(f) if ext == '.xml' else json.load(f)
        if norm(got, ext == '.json') != norm(ref, ext == '.json'):
            print('differs:', name + ext); bad += 1
    try:
        with open(os.path.join(out, name + '.py.xml'), 'wb') as f:
            f.write(plistlib.dumps(ref, sort_keys=False))
    except (ValueError, TypeError):
        os.remove(os.path.join(out, name + '.py.xml'))
sys.exit(1 if bad else 0)
)");
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script, corpus.path(), dir.path()} + refused);
    ASSERT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString()
                                     << process.readAllStandardError().toStdString();

    // plistlib's XML forms read as XML give the rows of the binary files.
    int compared = 0;
    for (const QString& xmlName : QDir(dir.path()).entryList({QStringLiteral("*.py.xml")})) {
        const QString name = xmlName.chopped(7);
        SCOPED_TRACE(name.toStdString());
        TwynPList binary, xml;
        binary.LoadFromFile(corpus.filePath(name));
        try {
            xml.LoadFromFile(dir.filePath(xmlName));
        } catch (const Exception& e) {
            ADD_FAILURE() << e.GetMessage().toStdString();
            continue;
        }
        QStringList binaryRows, xmlRows;
        const auto rows = [](const TwynPList& doc, QStringList& out) {
            ForEachNode(doc.GetRoot(), [&](const TwynPListObject* node, int depth) {
                out << QString::number(depth) + node->GetType_() + node->GetNameAsString() + QLatin1Char('|')
                        + node->GetDataAsString();
            });
        };
        rows(binary, binaryRows);
        rows(xml, xmlRows);
        EXPECT_EQ(xmlRows, binaryRows);
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

// The real-world XML files: every one that Apple's reader takes loads, and so do those read on
// purpose beyond it (UTF-16 without a byte-order mark, blank lines before the declaration).
// What plistlib reads back from our XML and JSON is what it reads from the file itself, or
// from the file's text made UTF-8 where plistlib cannot read the file (UTF-32).
TEST(Export, PythonReadsBackTheRealWorldXmlFiles)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QDir corpus(QStringLiteral(LODESTAR_CORPUS_DIR "/real-world"));
    if (python.isEmpty() || !corpus.exists())
        GTEST_SKIP() << "no python3 or no corpus";
    QStringList files = {QStringLiteral("invalid/Empire/launchdaemonexecutable-default.plist"),
                         QStringLiteral("invalid/dd-plist/test-files/test-xml-utf-16le.plist"),
                         QStringLiteral("invalid/dd-plist/test-files/test-xml-utf-16be.plist")};
    for (QDirIterator it(corpus.filePath(QStringLiteral("valid")), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        files << corpus.relativeFilePath(it.next());
    ASSERT_GT(files.size(), 300);
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("files.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        TwynPList doc;
        try {
            doc.LoadFromFile(corpus.filePath(files[i]));
            SavePListToFile(*doc.GetRoot(), TPListFormat::Xml, dir.filePath(QStringLiteral("%1.xml").arg(i)));
            SavePListToFile(*doc.GetRoot(), TPListFormat::Json, dir.filePath(QStringLiteral("%1.json").arg(i)));
        } catch (const Exception& e) {
            ADD_FAILURE() << e.GetMessage().toStdString();
            continue;
        }
        list.write(QStringLiteral("%1\t%2\n").arg(i).arg(corpus.filePath(files[i])).toUtf8());
    }
    list.close();

    const QString script = QString::fromUtf8(kPythonNorm) + QString::fromUtf8(R"(
out = sys.argv[1]
def reference(path):
    data = open(path, 'rb').read()
    try:
        return plistlib.loads(data)
    except Exception:
        pass
    for mark, encoding in ((codecs.BOM_UTF32_BE, 'utf-32-be'), (codecs.BOM_UTF32_LE, 'utf-32-le'),
                           (codecs.BOM_UTF8, 'utf-8'), (codecs.BOM_UTF16_BE, 'utf-16-be'),
                           (codecs.BOM_UTF16_LE, 'utf-16-le')):
        if data.startswith(mark):
            text = data[len(mark):].decode(encoding)
            break
    else:
        text = data.decode('utf-16-le' if data.startswith(b'<\0') else 'utf-16-be' if data.startswith(b'\0<') else 'utf-8')
    text = re.sub(r'encoding="[^"]*"', 'encoding="UTF-8"', text.lstrip(), count=1)
    try:
        return plistlib.loads(text.encode('utf-8'))
    except Exception:
        return None # what plistlib does not read (hexadecimal integers, say)
bad = 0
for line in open(os.path.join(out, 'files.txt'), encoding='utf-8'):
    index, path = line.rstrip('\n').split('\t')
    ref = reference(path)
    if ref is None:
        if re.search('utf-|Empire', path):
            print('not compared:', path); bad += 1
        continue
    with open(os.path.join(out, index + '.xml'), 'rb') as f:
        xml = plistlib.load(f)
    with open(os.path.join(out, index + '.json'), 'rb') as f:
        js = json.load(f)
    if norm(xml, False) != norm(ref, False) or norm(js, True) != norm(ref, True):
        print('differs:', path); bad += 1
sys.exit(1 if bad else 0)
)");
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script, dir.path()});
    ASSERT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString()
                                     << process.readAllStandardError().toStdString();
}
