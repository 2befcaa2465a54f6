// The settings file: defaults, the byte layout, round trips, damaged files, and when the
// file is (not) written.

#include "app/PListOptions.h"
#include "platform/Exceptions.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray SettingsBytes(const TwynOptions& options)
{
    // Writing to memory goes through the same code as saving: the round-trip test compares these
    // bytes with the file on disk.
    TMemoryStream stream;
    options.WriteComponentRes(stream);
    return stream.Bytes();
}

// Reads bytes into fresh settings the way loading does: failures stop the reading.
std::unique_ptr<TPListOptions> ReadSettings(const QByteArray& bytes)
{
    auto options = std::make_unique<TPListOptions>();
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    try {
        // Properties are set as they are read, so when an exception ends the reading, those before
        // the damage keep their new values and the rest keep their defaults. Exceptions of other
        // classes are not caught and fail the test.
        options->ReadComponentRes(stream);
    } catch (const Exception&) {
    }
    return options;
}

// A settings stream put together by hand: header, signature and names, then the case's
// own content, then (unless told otherwise) the two list ends.
QByteArray Compose(const std::function<void(TComponentWriter&, TStream&)>& body, bool closed = true)
{
    TMemoryStream stream;
    // The size field in the header is not known until the content is written. The call returns the
    // place to come back to, and FixupResourceHeader fills it in at the end.
    const qint64 fixup = WriteResourceHeader(stream, QStringLiteral("TPListOptions"));
    TComponentWriter writer(stream);
    writer.WriteSignature();
    writer.WriteStr("TPListOptions");
    // The component has no name of its own, so a single zero length byte stands here.
    writer.WriteStr("");
    body(writer, stream);
    if (closed) {
        // The first end closes the list of properties, the second the list of child components,
        // which is empty here.
        writer.WriteListEnd();
        writer.WriteListEnd();
    }
    FixupResourceHeader(stream, fixup);
    return stream.Bytes();
}

QByteArray Written(const std::function<void(TComponentWriter&)>& write)
{
    // The bare value with its tag, without header, signature or names, so that a test can compare
    // it byte by byte.
    TMemoryStream stream;
    TComponentWriter writer(stream);
    write(writer);
    return stream.Bytes();
}

// A short string is one length byte followed by the text, so "LangID" becomes 06 and six letters.
// The length has to fit into one byte.
QByteArray Short(const char* text) { return char(qstrlen(text)) + QByteArray(text); }

// Settings that differ from the defaults in every property, each within the range that
// reading keeps.
void FillAll(TPListOptions& o)
{
    // Several values sit on the edge of what reading accepts, such as 32767 and 0, to show that
    // the limits themselves are not changed. A new property needs a value here that is not its
    // default, and an entry in AllProperties().
    o.SetLangID(1031);
    o.GetMainFormState().SetLeft(-8);
    o.GetMainFormState().SetTop(20000);
    o.GetMainFormState().SetWidth(1000);
    o.GetMainFormState().SetHeight(32767);
    o.GetMainFormState().SetMaximized(true);
    o.GetMainFormSplitter1().SetWidth(11);
    o.GetMainFormSplitter1().SetMinimized(true);
    o.GetMainFormSplitter2().SetWidth(222);
    o.GetMainFormSplitter2().SetMinimized(true);
    o.GetMainFormSplitter3().SetWidth(129);
    o.GetMainFormSplitter3().SetMinimized(true);
    o.SetMainFormColumn0Width(1);
    o.SetMainFormColumn1Width(32767);
    o.SetMainFormColumn2Width(0);
    o.SetMainFormColumn3Width(200);
    o.SetLastSelectedFolder(QStringLiteral("/home/user/Документы/plists"));
    // The texts are picked to use different string forms. This name needs 24 bytes of UTF-8 for 12
    // units, exactly two per unit, and goes out as UTF-16; the folder above needs 36 for 27 and
    // goes out as UTF-8.
    o.SetLastSelectedFile(QStringLiteral("設定ファイル.plist"));
    o.SetFilter(QStringLiteral("*.plist;*.bin"));
    // An empty line, a line too long for a one-byte length and one with a letter outside ASCII:
    // each takes another string tag, so a reader that mishandled one of them would lose its place
    // in the list.
    o.SetFilterHistory({QStringLiteral("*.bin"), QString(), QString(300, QLatin1Char('x')), QStringLiteral("ü*")});
    o.SetSignatureFilter(true);
    o.SetFileOffsets(true);
    o.SetIndexesAndCounts(false);
    o.SetTypeColumnByHand(true);
    o.SetRecentFiles({QStringLiteral("/home/user/a.plist"), QStringLiteral("/tmp/设定 & co.plist")});
    o.SetArchiveAsObjects(true);
}

struct Property {
    const char* name;
    // Compares one property of two settings objects, so one table serves for checks against the
    // saved values and against the defaults.
    std::function<bool(const TPListOptions&, const TPListOptions&)> equal;
};

// The expression is pasted behind both "a." and "b.", so it has to be a chain of calls that starts
// with a const getter of TPListOptions.
#define PROP(name, expr) \
    Property { name, [](const TPListOptions& a, const TPListOptions& b) { return a.expr == b.expr; } }

// Every property, in the order the file holds them.
const std::vector<Property>& AllProperties()
{
    // The order matters: the truncation test takes the first entries as those read and the rest as
    // untouched. The names are the ones in the file, which is why GetTypeColumnByHand() stands
    // under MainFormColumn0ByHand.
    static const std::vector<Property> properties = {
        PROP("LangID", GetLangID()),
        PROP("MainFormState.Left", GetMainFormState().GetLeft()),
        PROP("MainFormState.Top", GetMainFormState().GetTop()),
        PROP("MainFormState.Width", GetMainFormState().GetWidth()),
        PROP("MainFormState.Height", GetMainFormState().GetHeight()),
        PROP("MainFormState.Maximized", GetMainFormState().GetMaximized()),
        PROP("MainFormSplitter1.Width", GetMainFormSplitter1().GetWidth()),
        PROP("MainFormSplitter1.Minimized", GetMainFormSplitter1().GetMinimized()),
        PROP("MainFormSplitter2.Width", GetMainFormSplitter2().GetWidth()),
        PROP("MainFormSplitter2.Minimized", GetMainFormSplitter2().GetMinimized()),
        PROP("MainFormSplitter3.Width", GetMainFormSplitter3().GetWidth()),
        PROP("MainFormSplitter3.Minimized", GetMainFormSplitter3().GetMinimized()),
        PROP("MainFormColumn0Width", GetMainFormColumn0Width()),
        PROP("MainFormColumn1Width", GetMainFormColumn1Width()),
        PROP("MainFormColumn2Width", GetMainFormColumn2Width()),
        PROP("MainFormColumn3Width", GetMainFormColumn3Width()),
        PROP("LastSelectedFolder", GetLastSelectedFolder()),
        PROP("LastSelectedFile", GetLastSelectedFile()),
        PROP("Filter", GetFilter()),
        PROP("FilterHistory.Strings", GetFilterHistory()),
        PROP("SignatureFilter", GetSignatureFilter()),
        PROP("FileOffsets", GetFileOffsets()),
        PROP("IndexesAndCounts", GetIndexesAndCounts()),
        PROP("MainFormColumn0ByHand", GetTypeColumnByHand()),
        PROP("RecentFiles.Strings", GetRecentFiles()),
        PROP("ArchiveAsObjects", GetArchiveAsObjects()),
    };
    return properties;
}

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are worked out from the screen when a settings object is made, so the size
        // has to be set first. Setting it for each test also undoes the change made by
        // DefaultsFollowThePrimaryScreen.
        SetPrimaryScreenSize(1920, 1080);
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        // Free whatever a test left loaded without writing it.
        if (TwynOptions* options = OptionsObject())
            options->SetCanSave(false);
        SaveOptions();
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
};

// --- defaults and the byte layout --------------------------------------------------------

TEST_F(OptionsTest, DefaultsFollowThePrimaryScreen)
{
    TPListOptions o;
    EXPECT_EQ(o.GetLangID(), 0);
    EXPECT_TRUE(o.GetCanSave());
    EXPECT_FALSE(o.GetIniExist());
    const TwynFormsState& s = o.GetMainFormState();
    // The window takes two thirds of each side and is centred: 1920 * 2 / 3 = 1280 leaves 640,
    // half of which is the left edge at 320; 1080 * 2 / 3 = 720 leaves 360, so the top is at 180.
    EXPECT_EQ(QRect(s.GetLeft(), s.GetTop(), s.GetWidth(), s.GetHeight()), QRect(320, 180, 1280, 720));
    EXPECT_FALSE(s.GetMaximized());
    // The splitters follow the window, not the screen: a quarter of its width, 1280 / 4 = 320, for
    // the first two, and a fifth of its height, 720 / 5 = 144, for the third.
    EXPECT_EQ(o.GetMainFormSplitter1().GetWidth(), 320);
    EXPECT_EQ(o.GetMainFormSplitter2().GetWidth(), 320);
    EXPECT_EQ(o.GetMainFormSplitter3().GetWidth(), 144);
    EXPECT_FALSE(o.GetMainFormSplitter1().GetMinimized() || o.GetMainFormSplitter2().GetMinimized()
                 || o.GetMainFormSplitter3().GetMinimized());
    EXPECT_EQ(o.GetMainFormColumn0Width(), 150);
    EXPECT_EQ(o.GetMainFormColumn1Width(), 150);
    EXPECT_EQ(o.GetMainFormColumn2Width(), 300);
    EXPECT_EQ(o.GetMainFormColumn3Width(), 150);
    EXPECT_TRUE(o.GetLastSelectedFolder().isEmpty() && o.GetLastSelectedFile().isEmpty() && o.GetFilter().isEmpty());
    EXPECT_EQ(o.GetFilterHistory(), QStringList{QStringLiteral("*.plist")});
    EXPECT_FALSE(o.GetSignatureFilter());

    // Integer division on an odd screen: 1366 x 768 gives 910 x 512 at (228, 128).
    SetPrimaryScreenSize(1366, 768);
    TPListOptions odd;
    const TwynFormsState& t = odd.GetMainFormState();
    EXPECT_EQ(QRect(t.GetLeft(), t.GetTop(), t.GetWidth(), t.GetHeight()), QRect(228, 128, 910, 512));
    // The fractions are dropped here too: 910 / 4 = 227.5 gives 227, and 512 / 5 = 102.4 gives
    // 102.
    EXPECT_EQ(odd.GetMainFormSplitter1().GetWidth(), 227);
    EXPECT_EQ(odd.GetMainFormSplitter3().GetWidth(), 102);
}

TEST_F(OptionsTest, DefaultFileBytes)
{
    // The expected file is put together by hand and not by the writer, so a change in the writer
    // that its reader would accept is still noticed. Files already saved depend on this layout.
    QByteArray body;
    body += QByteArray("TPF0", 4) + Short("TPListOptions") + '\0';
    body += Short("LangID") + QByteArray("\x02\x00", 2);
    // Tag 3 is followed by two bytes, the low one first: 40 01 is 0x0140 = 320. The next ones are
    // B4 00 = 180, 00 05 = 1280 and D0 02 = 720, the window on a 1920 x 1080 screen. LangID above
    // fits one byte and so has tag 2.
    body += Short("MainFormState.Left") + QByteArray("\x03\x40\x01", 3);
    body += Short("MainFormState.Top") + QByteArray("\x03\xB4\x00", 3);
    body += Short("MainFormState.Width") + QByteArray("\x03\x00\x05", 3);
    body += Short("MainFormState.Height") + QByteArray("\x03\xD0\x02", 3);
    // A Boolean is its tag alone, with no value after it: 08 for false, 09 for true.
    body += Short("MainFormState.Maximized") + '\x08';
    body += Short("MainFormSplitter1.Width") + QByteArray("\x03\x40\x01", 3);
    body += Short("MainFormSplitter1.Minimized") + '\x08';
    body += Short("MainFormSplitter2.Width") + QByteArray("\x03\x40\x01", 3);
    body += Short("MainFormSplitter2.Minimized") + '\x08';
    body += Short("MainFormSplitter3.Width") + QByteArray("\x03\x90\x00", 3);
    body += Short("MainFormSplitter3.Minimized") + '\x08';
    body += Short("MainFormColumn0Width") + QByteArray("\x03\x96\x00", 3);
    body += Short("MainFormColumn1Width") + QByteArray("\x03\x96\x00", 3);
    body += Short("MainFormColumn2Width") + QByteArray("\x03\x2C\x01", 3);
    body += Short("MainFormColumn3Width") + QByteArray("\x03\x96\x00", 3);
    // The list opens with 01, holds each line as a tagged string and closes with a zero. The last
    // folder, the last file and the filter would come just before it, but they are empty and so
    // are left out.
    body += Short("FilterHistory.Strings") + '\x01' + '\x06' + Short("*.plist") + '\0';
    body += Short("SignatureFilter") + '\x08';
    body += QByteArray(2, '\0');

    // The header takes 23 bytes: 3 for the resource type, 13 for the name in capitals, its zero
    // byte, 2 more bytes, and 4 for the size. The size counts the body alone.
    QByteArray header = QByteArray("\xFF\x0A\x00", 3) + "TPLISTOPTIONS" + '\0' + QByteArray("\x30\x10", 2);
    const qint32 size = qint32(body.size());
    header.append(reinterpret_cast<const char*>(&size), 4); // little-endian host

    const QByteArray expected = header + body;
    // Hex text is compared instead of raw bytes, so that a failure shows where the two differ.
    EXPECT_EQ(SettingsBytes(TPListOptions()).toHex(' '), expected.toHex(' '));
}

// Each later option away from its default adds one Boolean property after all the
// others; at its default, the file is the one above, byte for byte.
TEST_F(OptionsTest, LaterOptionsAreWrittenLastAndOnlyAwayFromTheirDefault)
{
    const struct {
        const char* Name;
        // The opposite of the default. IndexesAndCounts is on by default, so for it the value
        // written is false.
        bool Value; // the one written
        std::function<void(TPListOptions&)> Set;
        std::function<bool(const TPListOptions&)> Get;
    } cases[] = {
        {"FileOffsets", true, [](TPListOptions& o) { o.SetFileOffsets(true); },
         [](const TPListOptions& o) { return o.GetFileOffsets(); }},
        {"IndexesAndCounts", false, [](TPListOptions& o) { o.SetIndexesAndCounts(false); },
         [](const TPListOptions& o) { return o.GetIndexesAndCounts(); }},
        {"MainFormColumn0ByHand", true, [](TPListOptions& o) { o.SetTypeColumnByHand(true); },
         [](const TPListOptions& o) { return o.GetTypeColumnByHand(); }},
        {"ArchiveAsObjects", true, [](TPListOptions& o) { o.SetArchiveAsObjects(true); },
         [](const TPListOptions& o) { return o.GetArchiveAsObjects(); }},
    };
    const TPListOptions defaults;
    const QByteArray defaultBytes = SettingsBytes(defaults);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPListOptions changed;
        c.Set(changed);
        const QByteArray changedBytes = SettingsBytes(changed);
        const QByteArray property = Short(c.Name) + (c.Value ? '\x09' : '\x08');
        // For FileOffsets the difference is 13 bytes: the length byte, 11 letters and the Boolean
        // tag.
        ASSERT_EQ(changedBytes.size(), defaultBytes.size() + property.size());
        const qsizetype end = defaultBytes.size() - 2; // before the two closing zeros
        // The first 23 bytes are left out because the size in the header grows with the added
        // property; from there up to the closing zeros the two files have to be the same.
        EXPECT_EQ(changedBytes.left(end).mid(23), defaultBytes.left(end).mid(23)); // after the header
        EXPECT_EQ(changedBytes.mid(end, property.size()), property);
        EXPECT_EQ(c.Get(*ReadSettings(changedBytes)), c.Value);
        // A file without the property has to load as the default. For IndexesAndCounts that is
        // true, so the reader must not take absence for false.
        EXPECT_EQ(c.Get(*ReadSettings(defaultBytes)), c.Get(defaults));
    }
}

TEST(ComponentWriter, IntegerTags)
{
    // The smallest tag that holds the signed number is used: 2 for one byte, 3 for two, 4 for
    // four, low byte first. The cases stand on both sides of each limit: 127 takes one byte and
    // 128 two, while -128 still takes one and -129 two. 70000 is 0x00011170 and is written 70 11
    // 01 00.
    const struct {
        qint32 value;
        QByteArray bytes;
    } cases[] = {
        {0, QByteArray("\x02\x00", 2)},
        {-8, QByteArray("\x02\xF8", 2)},
        {127, QByteArray("\x02\x7F", 2)},
        {-128, QByteArray("\x02\x80", 2)},
        {128, QByteArray("\x03\x80\x00", 3)},
        {150, QByteArray("\x03\x96\x00", 3)},
        {-129, QByteArray("\x03\x7F\xFF", 3)},
        {32767, QByteArray("\x03\xFF\x7F", 3)},
        {-32768, QByteArray("\x03\x00\x80", 3)},
        {32768, QByteArray("\x04\x00\x80\x00\x00", 5)},
        {70000, QByteArray("\x04\x70\x11\x01\x00", 5)},
        {-32769, QByteArray("\x04\xFF\x7F\xFF\xFF", 5)},
        {-2147483647 - 1, QByteArray("\x04\x00\x00\x00\x80", 5)},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = Written([&](TComponentWriter& w) { w.WriteInteger(c.value); });
        EXPECT_EQ(bytes.toHex(' '), c.bytes.toHex(' ')) << c.value;
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        // Reading back makes sure that the sign survives: F8 has to come back as -8 and not as
        // 248.
        EXPECT_EQ(TComponentReader(stream).ReadInteger(), c.value);
    }
}

TEST(ComponentWriter, StringTags)
{
    const QString cyrillicPath = QStringLiteral("C:\\Users\\Иван\\plists");
    const QString japanese = QStringLiteral("C:\\設定\\ファイル");
    const QString longAscii(300, QLatin1Char('a'));
    // Plain ASCII takes tag 06 with a one-byte length up to 255 letters, and 0C with a four-byte
    // length beyond, so 300 is written 2C 01 00 00. The empty string has neither of these but a
    // UTF-16 count of zero.
    const struct {
        QString value;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray("\x12\x00\x00\x00\x00", 5)},
        {QStringLiteral("*.plist"), QByteArray("\x06\x07*.plist")},
        {QString(255, QLatin1Char('a')), QByteArray("\x06\xFF") + QByteArray(255, 'a')},
        {longAscii, QByteArray("\x0C\x2C\x01\x00\x00", 5) + longAscii.toLatin1()},
        // UTF-8 needs fewer than two bytes per unit: tag 20 with the UTF-8 bytes.
        {cyrillicPath, QByteArray("\x14") + QByteArray("\x18\x00\x00\x00", 4) + cyrillicPath.toUtf8()},
        // Mostly Japanese: UTF-8 needs 2+ bytes per unit, so UTF-16 units it is.
        {japanese, QByteArray("\x12\x0A\x00\x00\x00", 5)
                       + QByteArray(reinterpret_cast<const char*>(japanese.utf16()), 20)},
        // One two-byte letter already reaches the ratio.
        {QStringLiteral("ü"), QByteArray("\x12\x01\x00\x00\x00\xFC\x00", 7)},
    };
    // The count written into the Cyrillic case is a number of bytes: 20 units, four of them two
    // bytes long, give 24 = 0x18. The UTF-16 count in the Japanese case is in units, 10 for 20
    // bytes.
    ASSERT_EQ(cyrillicPath.toUtf8().size(), 0x18);
    for (const auto& c : cases) {
        const QByteArray bytes = Written([&](TComponentWriter& w) { w.WriteString(c.value); });
        EXPECT_EQ(bytes.toHex(' '), c.bytes.toHex(' ')) << c.value.toStdString();
        TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
        EXPECT_EQ(TComponentReader(stream).ReadString(), c.value);
    }
}

TEST(ComponentReader, AnsiStringsUseTheAnsiCodePage)
{
    // Tag 06 with a length of 3. The writer shown above uses this tag for ASCII text only, but the
    // reader has to take bytes above 127 as well, and it reads 80 and E9 as the euro sign and the
    // e with an acute accent.
    const QByteArray bytes("\x06\x03\x80\xE9!", 5);
    TReadOnlyMemoryStream stream(bytes.constData(), bytes.size());
    EXPECT_EQ(TComponentReader(stream).ReadString(), QStringLiteral("€é!"));
}

// --- round trips -------------------------------------------------------------------------

// The recent files come last, and only when there are some; at most ten are kept.
TEST_F(OptionsTest, RecentFilesAreWrittenLastAndOnlyWhenThere)
{
    const TPListOptions defaults;
    EXPECT_FALSE(SettingsBytes(defaults).contains("RecentFiles"));
    TPListOptions changed;
    // One of the later options is switched on, so that there is something late in the file for the
    // recent files to come after.
    changed.SetTypeColumnByHand(true);
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << QStringLiteral("/f%1.plist").arg(i);
    changed.SetRecentFiles(files);
    const QByteArray bytes = SettingsBytes(changed);
    EXPECT_GT(bytes.indexOf("RecentFiles.Strings"), bytes.indexOf("MainFormColumn0ByHand"));
    // Twelve go in and /f0 to /f9 come back: the front of the list is kept and the end is cut off.
    EXPECT_EQ(ReadSettings(bytes)->GetRecentFiles(), files.mid(0, 10));
}

TEST_F(OptionsTest, EveryPropertyRoundTripsThroughTheFile)
{
    const QString exe = Path(QStringLiteral("lodestar"));
    PListOptionsInitialize(exe);
    ASSERT_NE(Options(), nullptr);
    EXPECT_EQ(Options()->GetFileName(), Path(QStringLiteral("lodestar.config")));
    EXPECT_FALSE(Options()->GetIniExist());
    FillAll(*Options());
    // Taken before the settings are finalized, because that call frees the object after writing
    // it.
    const QByteArray saved = SettingsBytes(*Options());
    PListOptionsFinalize();
    EXPECT_EQ(Options(), nullptr);
    EXPECT_EQ(ReadFile(Path(QStringLiteral("lodestar.config"))), saved);

    PListOptionsInitialize(exe);
    ASSERT_NE(Options(), nullptr);
    EXPECT_TRUE(Options()->GetIniExist());
    // Filled afresh instead of copied from the loaded object, so the comparison has a side that
    // never went through the file.
    TPListOptions expected;
    FillAll(expected);
    TPListOptions defaults;
    for (const Property& p : AllProperties()) {
        EXPECT_TRUE(p.equal(*Options(), expected)) << p.name;
        // A value that equalled its default would pass even if the file had lost it, so FillAll is
        // checked here as well.
        EXPECT_FALSE(p.equal(defaults, expected)) << p.name << " must differ from its default";
    }
    // Writing what was read has to give the same bytes, which also covers whatever the table of
    // properties does not name.
    EXPECT_EQ(SettingsBytes(*Options()), saved);
}

TEST_F(OptionsTest, EmptyValuesAreLeftOut)
{
    TPListOptions o;
    o.SetFilterHistory({});
    const QByteArray bytes = SettingsBytes(o);
    for (const char* name : {"LastSelectedFolder", "LastSelectedFile", "Filter", "FilterHistory.Strings"})
        EXPECT_FALSE(bytes.contains(Short(name))) << name;

    // An empty saved history loads as the default line; empty texts load as empty.
    auto loaded = ReadSettings(bytes);
    // The history was left out of the file, so the line put in by the constructor stays.
    EXPECT_EQ(loaded->GetFilterHistory(), QStringList{QStringLiteral("*.plist")});
    EXPECT_TRUE(loaded->GetFilter().isEmpty());
    EXPECT_EQ(loaded->GetSignatureFilter(), false);

    // A saved history replaces the default list as a whole, even an empty one stored
    // as a list.
    o.SetFilterHistory({QStringLiteral("*.bin")});
    EXPECT_EQ(ReadSettings(SettingsBytes(o))->GetFilterHistory(), QStringList{QStringLiteral("*.bin")});
    // Composed by hand, because the writer leaves an empty history out. A list that is present but
    // empty has to clear the default line, while a list that is absent leaves it.
    const QByteArray emptyList = Compose([](TComponentWriter& w, TStream&) {
        w.WritePropName(QStringLiteral("FilterHistory.Strings"));
        w.WriteListBegin();
        w.WriteListEnd();
    });
    EXPECT_TRUE(ReadSettings(emptyList)->GetFilterHistory().isEmpty());
}

// --- damaged files -----------------------------------------------------------------------

// Every prefix of a full file: the properties read come first and equal the saved ones,
// the rest keep their defaults (a list may hold the lines read before the cut).
TEST_F(OptionsTest, TruncatedFilesKeepWhatWasRead)
{
    TPListOptions saved;
    FillAll(saved);
    const QByteArray bytes = SettingsBytes(saved);
    const TPListOptions defaults;
    size_t previous = 0;
    // Each length from nothing to the whole file is tried, so the cut falls once at each byte:
    // inside names, tags, numbers and strings.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        auto loaded = ReadSettings(bytes.left(cut));
        const auto& props = AllProperties();
        size_t read = 0;
        // Counts the properties at the front that have their saved values. This shows how far the
        // reading came only because FillAll gives no property its default.
        while (read < props.size() && props[read].equal(*loaded, saved))
            ++read;
        for (size_t i = read; i < props.size(); ++i) {
            const QByteArray name(props[i].name);
            // Only the list being read when the bytes ran out may be partly filled, so the
            // exception holds for the first unread entry alone. Its lines have to be the first
            // ones of the saved list, or the default list untouched.
            if (i == read && (name == "FilterHistory.Strings" || name == "RecentFiles.Strings")) {
                const bool history = name == "FilterHistory.Strings";
                const QStringList& lines = history ? loaded->GetFilterHistory() : loaded->GetRecentFiles();
                const QStringList& all = history ? saved.GetFilterHistory() : saved.GetRecentFiles();
                const bool partial = all.mid(0, lines.size()) == lines;
                EXPECT_TRUE(partial || props[i].equal(*loaded, defaults)) << "cut " << cut;
                continue;
            }
            EXPECT_TRUE(props[i].equal(*loaded, defaults)) << props[i].name << ", cut " << cut;
        }
        // One byte more must never give fewer properties than before.
        EXPECT_GE(read, previous) << "cut " << cut;
        previous = read;
    }
    // The last round had the whole file, so each property must have been read.
    EXPECT_EQ(previous, AllProperties().size());
}

TEST_F(OptionsTest, TruncatedInTheSplittersKeepsTheWindowRecord)
{
    TPListOptions saved;
    FillAll(saved);
    const QByteArray bytes = SettingsBytes(saved);
    // The cut leaves only the first five letters of the name, "MainF". Width of the same splitter
    // comes before it and is kept at 222, while Minimized and all that follows have their
    // defaults.
    const qsizetype cut = bytes.indexOf("MainFormSplitter2.Minimized") + 5;
    auto loaded = ReadSettings(bytes.left(cut));
    EXPECT_EQ(loaded->GetMainFormState().GetTop(), 20000);
    EXPECT_TRUE(loaded->GetMainFormState().GetMaximized());
    EXPECT_EQ(loaded->GetMainFormSplitter2().GetWidth(), 222);
    EXPECT_FALSE(loaded->GetMainFormSplitter2().GetMinimized());
    EXPECT_EQ(loaded->GetMainFormSplitter3().GetWidth(), 144);
    EXPECT_EQ(loaded->GetMainFormColumn1Width(), 150);
}

TEST_F(OptionsTest, NumbersNoScreenHoldsAreBroughtIntoRange)
{
    const qint32 most = 2147483647;
    const qint32 least = -2147483647 - 1;
    TPListOptions saved;
    saved.SetLangID(most); // nothing uses it: kept as it is
    saved.GetMainFormState().SetLeft(least);
    saved.GetMainFormState().SetTop(most);
    saved.GetMainFormState().SetWidth(most);
    saved.GetMainFormState().SetHeight(least);
    saved.GetMainFormSplitter1().SetWidth(most);
    saved.GetMainFormSplitter2().SetWidth(least);
    saved.GetMainFormSplitter3().SetWidth(most);
    saved.GetMainFormSplitter3().SetMinimized(true);
    saved.SetMainFormColumn0Width(most);
    saved.SetMainFormColumn1Width(least);
    saved.SetMainFormColumn2Width(40000);
    saved.SetMainFormColumn3Width(-1);

    // The limits are checked after a trip through the stream, as a file with such numbers would be
    // loaded.
    auto loaded = ReadSettings(SettingsBytes(saved));
    const TwynFormsState& window = loaded->GetMainFormState();
    EXPECT_EQ(loaded->GetLangID(), most);
    // The position may be negative, down to -32767, since a window can lie to the left of or above
    // the main screen. Sizes and columns start at 0, so the lowest number gives 0 for the height,
    // and -1 gives 0 for the last column.
    EXPECT_EQ(window.GetLeft(), -32767);
    EXPECT_EQ(window.GetTop(), 32767);
    EXPECT_EQ(window.GetWidth(), 32767);
    EXPECT_EQ(window.GetHeight(), 0);
    EXPECT_EQ(loaded->GetMainFormSplitter1().GetWidth(), 32767);
    EXPECT_EQ(loaded->GetMainFormSplitter2().GetWidth(), 0);
    EXPECT_EQ(loaded->GetMainFormSplitter3().GetWidth(), 32767);
    EXPECT_TRUE(loaded->GetMainFormSplitter3().GetMinimized());
    EXPECT_EQ(loaded->GetMainFormColumn0Width(), 32767);
    EXPECT_EQ(loaded->GetMainFormColumn1Width(), 0);
    // 40000 is an ordinary number, only too large, and is cut to the same 32767.
    EXPECT_EQ(loaded->GetMainFormColumn2Width(), 32767);
    EXPECT_EQ(loaded->GetMainFormColumn3Width(), 0);
}

TEST_F(OptionsTest, DamagedStreamsStopAtTheFirstFailure)
{
    // Each case reads LangID 7 first where it gets that far; then the damage; then a
    // column width that must not be reached.
    auto withDamage = [](const std::function<void(TComponentWriter&, TStream&)>& damage) {
        // LangID comes first to show that the reading reached the damage, and the column width
        // comes last to show that it went no further.
        return Compose([&](TComponentWriter& w, TStream& s) {
            w.WritePropName(QStringLiteral("LangID"));
            w.WriteInteger(7);
            damage(w, s);
            w.WritePropName(QStringLiteral("MainFormColumn0Width"));
            w.WriteInteger(1);
        });
    };
    auto raw = [](const QByteArray& bytes) {
        // The bytes are captured by value, because the function returned here is called after the
        // argument is gone. Called with no bytes it adds no damage; such a stream is then broken
        // in its header.
        return [bytes](TComponentWriter&, TStream& s) { s.WriteBuffer(bytes.constData(), bytes.size()); };
    };
    const struct {
        const char* what;
        QByteArray bytes;
        // 0 where the header or signature already fails and nothing is read, 7 where the damage
        // comes after LangID.
        qint32 langID;
    } cases[] = {
        {"empty file", QByteArray(), 0},
        {"header type not numeric", QByteArray("\xFE") + withDamage(raw({})).mid(1), 0},
        {"resource type not RCDATA", QByteArray("\xFF\x0B") + withDamage(raw({})).mid(2), 0},
        {"name without its zero byte", QByteArray("\xFF\x0A\x00TPLIST", 9), 0},
        {"bad signature", withDamage(raw({})).replace("TPF0", "TPF1"), 0},
        {"unknown property", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("Bogus"));
             w.WriteInteger(1);
         }), 7},
        {"unknown nested property", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("MainFormState.Bogus"));
             w.WriteInteger(1);
         }), 7},
        {"nested path on a plain property", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("LangID.Width"));
             w.WriteInteger(1);
         }), 7},
        {"boolean where an integer belongs", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("MainFormColumn1Width"));
             w.WriteBoolean(true);
         }), 7},
        {"integer where a boolean belongs", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("SignatureFilter"));
             w.WriteInteger(1);
         }), 7},
        {"integer where a string belongs", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("Filter"));
             w.WriteInteger(1);
         }), 7},
        {"unknown value tag", withDamage([](TComponentWriter& w, TStream& s) {
             w.WritePropName(QStringLiteral("Filter"));
             s.WriteBuffer("\x07", 1);
         }), 7},
        {"UTF-16 count past the end", withDamage([](TComponentWriter& w, TStream& s) {
             w.WritePropName(QStringLiteral("Filter"));
             // The count claims 0x7FFFFFFF units with no text behind them. It has to fail like any
             // other damage, before a text of that size is taken for real.
             s.WriteBuffer("\x12\xFF\xFF\xFF\x7F", 5);
         }), 7},
        {"negative UTF-16 count", withDamage([](TComponentWriter& w, TStream& s) {
             w.WritePropName(QStringLiteral("Filter"));
             // Read as a signed number this count is -1, so a check against the end of the stream
             // alone would let it through.
             s.WriteBuffer("\x12\xFF\xFF\xFF\xFF", 5);
         }), 7},
        {"UTF-8 length past the end", withDamage([](TComponentWriter& w, TStream& s) {
             w.WritePropName(QStringLiteral("Filter"));
             s.WriteBuffer("\x14\x00\x00\x00\x40", 5);
         }), 7},
        {"history that is not a list", withDamage([](TComponentWriter& w, TStream&) {
             w.WritePropName(QStringLiteral("FilterHistory.Strings"));
             w.WriteString(QStringLiteral("*.bin"));
         }), 7},
    };
    for (const auto& c : cases) {
        auto loaded = ReadSettings(c.bytes);
        EXPECT_EQ(loaded->GetLangID(), c.langID) << c.what;
        // A reader that skipped the bad property and went on would find 1 here; 150 shows that it
        // stopped.
        EXPECT_EQ(loaded->GetMainFormColumn0Width(), 150) << c.what;
        EXPECT_TRUE(loaded->GetFilter().isEmpty()) << c.what;
        EXPECT_EQ(loaded->GetFilterHistory(), QStringList{QStringLiteral("*.plist")}) << c.what;
    }
}

TEST_F(OptionsTest, DamagedHistoryKeepsTheLinesBeforeTheDamage)
{
    const QByteArray bytes = Compose([](TComponentWriter& w, TStream& s) {
        w.WritePropName(QStringLiteral("FilterHistory.Strings"));
        w.WriteListBegin();
        w.WriteString(QStringLiteral("*.a"));
        w.WriteString(QStringLiteral("*.b"));
        // A number in a list of strings is the damage. The zero after it closes the list, so it is
        // the wrong tag and not a missing end that stops the reading.
        w.WriteInteger(3);
        s.WriteBuffer("\x00", 1);
    });
    // The two lines read are kept and the default line does not come back, so the list was emptied
    // before the first line went in.
    EXPECT_EQ(ReadSettings(bytes)->GetFilterHistory(), (QStringList{QStringLiteral("*.a"), QStringLiteral("*.b")}));
}

TEST_F(OptionsTest, ReaderIgnoresTheNamesItIsGiven)
{
    // The header's name and size, the class name and the component name are not checked.
    const QByteArray bytes = Compose([](TComponentWriter& w, TStream&) {
        w.WritePropName(QStringLiteral("LangID"));
        w.WriteInteger(9);
    });
    QByteArray renamed = bytes;
    // The first replacement changes only the header's name in capitals, the second the class name
    // with its length byte. The class name gets ten bytes shorter, so the size in the header no
    // longer fits either, and LangID must still be read.
    renamed.replace("TPLISTOPTIONS", "OTHER").replace("\x0DTPListOptions", "\x03Odd");
    EXPECT_EQ(ReadSettings(renamed)->GetLangID(), 9);
}

// --- loading and saving ------------------------------------------------------------------

TEST_F(OptionsTest, LoadingWithoutAFile)
{
    const QString file = Path(QStringLiteral("lodestar.config"));
    LoadOptions(&TPListOptions::Create, file);
    ASSERT_NE(Options(), nullptr);
    EXPECT_FALSE(Options()->GetIniExist());
    EXPECT_EQ(Options()->GetFileName(), file);
    // The serial of the volume is remembered on loading, for the comparison made before saving. It
    // must not be 0, because 0 is what GetVolumeSerial gives for a folder it cannot read.
    EXPECT_EQ(Options()->GetSerial(), GetVolumeSerial(FDir.path()));
    EXPECT_NE(Options()->GetSerial(), 0u);
    EXPECT_EQ(Options()->GetMainFormColumn2Width(), 300);

    // A folder in place of the file counts as no file.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("lodestar.config")));
    LoadOptions(&TPListOptions::Create, file);
    EXPECT_FALSE(Options()->GetIniExist());
}

TEST_F(OptionsTest, DamagedFileLoadsSilently)
{
    const QString file = Path(QStringLiteral("lodestar.config"));
    TPListOptions saved;
    FillAll(saved);
    const QByteArray bytes = SettingsBytes(saved);
    // The position found is that of the name's first letter, so the file ends with its length byte
    // and no letters after it. LangID, Left and Top come before the cut.
    WriteFile(file, bytes.left(bytes.indexOf("MainFormState.Width")));
    LoadOptions(&TPListOptions::Create, file);
    ASSERT_NE(Options(), nullptr);
    // This tells that a file was there, not that it could be read to the end.
    EXPECT_TRUE(Options()->GetIniExist());
    EXPECT_EQ(Options()->GetLangID(), 1031);
    EXPECT_EQ(Options()->GetMainFormState().GetTop(), 20000);
    // The default again, two thirds of the 1920 set by the fixture.
    EXPECT_EQ(Options()->GetMainFormState().GetWidth(), 1280);
    EXPECT_NE(Options()->GetSerial(), 0u);
}

TEST_F(OptionsTest, CanSaveFalseWritesNothing)
{
    PListOptionsInitialize(Path(QStringLiteral("lodestar")));
    Options()->SetCanSave(false);
    PListOptionsFinalize();
    EXPECT_EQ(Options(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("lodestar.config"))));
    SaveOptions(); // nothing loaded: nothing happens
}

// The folder is swapped for one on another volume between start and exit, as a swapped
// medium would be: the serials differ and nothing is written.
TEST_F(OptionsTest, NothingIsWrittenToAnotherVolume)
{
    const QString other = QStringLiteral("/dev/shm");
    // Without a second volume the serials would be equal and saving would be right, so there would
    // be nothing to test.
    if (!QFileInfo(other).isDir() || GetVolumeSerial(other) == GetVolumeSerial(FDir.path()))
        GTEST_SKIP() << "no second file system at hand";
    QTemporaryDir elsewhere(other + QStringLiteral("/lodestar-options-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());

    const QString app = Path(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkdir(app));
    PListOptionsInitialize(app + QStringLiteral("/lodestar"));
    ASSERT_NE(Options(), nullptr);
    // The folder keeps its path but not its volume: the real one is moved aside and a link to the
    // other volume takes its name. The saving code still uses the old path and can notice the swap
    // only by the serial.
    ASSERT_TRUE(QDir().rename(app, Path(QStringLiteral("app-moved"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), app));
    PListOptionsFinalize();
    EXPECT_EQ(Options(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("lodestar.config"))));
    // The folder that was moved away must not get a file either.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("app-moved/lodestar.config"))));

    // And when the folder is gone altogether, the serial cannot be read: nothing either.
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("gone"))));
    PListOptionsInitialize(Path(QStringLiteral("gone/lodestar")));
    ASSERT_TRUE(QDir().rmdir(Path(QStringLiteral("gone"))));
    PListOptionsFinalize();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("gone"))));
}

// Settings whose writing fails part way, as a full disk would make it.
class TFailingOptions : public TPListOptions {
public:
    // Hides the base's Create, so that LoadOptions makes an object of this class when it is given
    // this function.
    static std::unique_ptr<TwynOptions> Create() { return std::make_unique<TFailingOptions>(); }

protected:
    void WriteProperties(TComponentWriter& AWriter) const override
    {
        // All properties are written before the failure, so a writer working straight on the old
        // file would already have overwritten it.
        TPListOptions::WriteProperties(AWriter);
        throw EWriteError();
    }
};

TEST_F(OptionsTest, FailedWriteLeavesTheOldFileWhole)
{
    const QString file = Path(QStringLiteral("lodestar.config"));
    TPListOptions old;
    FillAll(old);
    const QByteArray oldBytes = SettingsBytes(old);
    WriteFile(file, oldBytes);

    LoadOptions(&TFailingOptions::Create, file);
    ASSERT_NE(OptionsObject(), nullptr);
    // The global object is known by its base class only, hence the cast. Reading is not
    // overridden, so the old file has been loaded normally.
    EXPECT_EQ(static_cast<TPListOptions*>(OptionsObject())->GetLangID(), 1031);
    static_cast<TPListOptions*>(OptionsObject())->SetLangID(5);
    // The failure must not leave this call, and the settings are freed in spite of it, as the next
    // line checks.
    SaveOptions();
    EXPECT_EQ(OptionsObject(), nullptr);
    EXPECT_EQ(ReadFile(file), oldBytes);
    // Hidden files are listed too, so a half-written helper file left beside the settings would be
    // noticed.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("lodestar.config")});

    // A write that succeeds replaces the file.
    LoadOptions(&TPListOptions::Create, file);
    Options()->SetLangID(5);
    SaveOptions();
    EXPECT_EQ(ReadSettings(ReadFile(file))->GetLangID(), 5);
}

// The saving runs in a child process, as an ordinary user when the tests run as root
// (whom permissions do not stop).
TEST_F(OptionsTest, AReadOnlyFolderStillSaves)
{
    const QString app = Path(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkdir(app));
    const QString file = app + QStringLiteral("/lodestar.config");
    TPListOptions old;
    FillAll(old);
    WriteFile(file, SettingsBytes(old));
    // The file may be written by anyone, while the folder below may not be changed. A temporary
    // folder belongs to its owner alone, so it is opened to others as well, or the child could not
    // reach the file after giving up root.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0555), 0);
    // No new file can be made in the folder, so saving has to fall back on writing into the
    // existing one. The group is given up before the user, because without root it could no longer
    // be changed. _Exit ends the child without running destructors, so its copy of the fixture
    // does not delete the folder under the parent.
    EXPECT_EXIT(
        {
            const uid_t nobody = 65534;
            if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
                std::_Exit(2);
            LoadOptions(&TPListOptions::Create, file);
            Options()->SetLangID(5);
            SaveOptions();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(app).constData(), 0755);
    EXPECT_EQ(ReadSettings(ReadFile(file))->GetLangID(), 5);
    // A helper file tried on the way must not be left behind.
    EXPECT_EQ(QDir(app).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("lodestar.config")});
}

TEST(OptionsFileName, ReplacesTheExtension)
{
    // Only what follows the last dot of the file's own name is replaced: "lodestar.tar.gz" loses
    // ".gz" alone, the dot in the folder "app.d" does not count, and a name without a dot just
    // gets the ending added.
    const struct {
        const char* exe;
        const char* config;
    } cases[] = {
        {"/opt/app/lodestar", "/opt/app/lodestar.config"},
        {"/opt/app/lodestar.exe", "/opt/app/lodestar.config"},
        {"/opt/app.d/lodestar", "/opt/app.d/lodestar.config"},
        {"/opt/app/lodestar.tar.gz", "/opt/app/lodestar.tar.config"},
        {"lodestar", "lodestar.config"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionsFileName(QString::fromUtf8(c.exe)), QString::fromUtf8(c.config)) << c.exe;
}

TEST(VolumeSerial, IdentifiesTheFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const quint32 serial = GetVolumeSerial(dir.path());
    EXPECT_NE(serial, 0u);
    // A folder below has the same serial, since it identifies the file system and not the folder.
    EXPECT_EQ(GetVolumeSerial(dir.filePath(QStringLiteral("sub"))), serial);
    // 0 means that the serial could not be read. Saving relies on it: a folder that has gone away
    // gives 0, which never equals the serial taken on loading.
    EXPECT_EQ(GetVolumeSerial(dir.filePath(QStringLiteral("missing"))), 0u);
    EXPECT_EQ(GetVolumeSerial(QString()), 0u);
    // The root here is simply the folder that holds the file, not the place where the volume is
    // mounted; that is enough to ask for the serial.
    EXPECT_EQ(ExtractVolumeRoot(dir.filePath(QStringLiteral("lodestar.config"))), dir.path());
}

// --- records -----------------------------------------------------------------------------

TEST(Records, Assign)
{
    TwynFormsState state;
    state.SetLeft(1);
    state.SetTop(2);
    state.SetWidth(3);
    state.SetHeight(4);
    state.SetMaximized(true);
    TwynSplitterPos pos;
    pos.SetWidth(9);
    pos.SetMinimized(true);

    TwynFormsState copy;
    copy.Assign(&state);
    EXPECT_TRUE(copy.GetLeft() == 1 && copy.GetTop() == 2 && copy.GetWidth() == 3 && copy.GetHeight() == 4
                && copy.GetMaximized());
    // An object of another class is ignored without an error, and the values stay as they were.
    copy.Assign(&pos); // another class: nothing
    EXPECT_TRUE(copy.GetLeft() == 1 && copy.GetWidth() == 3 && copy.GetMaximized());
    copy.Assign(&copy);
    EXPECT_EQ(copy.GetHeight(), 4);
    // A null source is not ignored but sets the record back to its own defaults: position 0, 0,
    // size 100 x 100, not maximized.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.GetLeft() == 0 && copy.GetTop() == 0 && copy.GetWidth() == 100 && copy.GetHeight() == 100
                && !copy.GetMaximized());

    TwynSplitterPos other;
    other.Assign(&pos);
    EXPECT_TRUE(other.GetWidth() == 9 && other.GetMinimized());
    other.Assign(&state);
    EXPECT_TRUE(other.GetWidth() == 9 && other.GetMinimized());
    other.Assign(nullptr);
    EXPECT_TRUE(other.GetWidth() == 100 && !other.GetMinimized());

    // Setting a property copies into the owned record; its own record changes nothing.
    TPListOptions o;
    o.SetMainFormSplitter2(pos);
    // Changed after the assignment: the owned record has to keep 9, which it would not if it only
    // referred to the caller's.
    pos.SetWidth(10);
    EXPECT_EQ(o.GetMainFormSplitter2().GetWidth(), 9);
    // The record passed in is the very one written to, so copying must not clear it first.
    o.SetMainFormSplitter2(o.GetMainFormSplitter2());
    EXPECT_EQ(o.GetMainFormSplitter2().GetWidth(), 9);
    o.SetMainFormState(state);
    EXPECT_EQ(o.GetMainFormState().GetHeight(), 4);
    o.SetFilterHistory(o.GetFilterHistory());
    EXPECT_EQ(o.GetFilterHistory().size(), 1);
}

// A window and a splitter with a pane, standing in for the main window's own.
struct TPane : IwynSizedControl {
    qint32 width = 0, height = 0;
    qint32 GetWidth() const override { return width; }
    qint32 GetHeight() const override { return height; }
    void SetWidth(qint32 v) override { width = v; }
    void SetHeight(qint32 v) override { height = v; }
};

struct TSplitter : IwynSplitter {
    TwynAlign align = TwynAlign::alLeft;
    // The two ways a splitter can be collapsed. Setting them here only records the flag and moves
    // nothing, so a test can tell what the transfer itself did to the pane.
    bool maximized = false, minimized = false;
    qint32 restorePos = 0;
    // The pane found beside the splitter; null stands for a splitter that has none.
    TPane* pane = nullptr;
    TwynAlign GetAlign() const override { return align; }
    bool GetMaximized() const override { return maximized; }
    void SetMaximized(bool v) override { maximized = v; }
    bool GetMinimized() const override { return minimized; }
    qint32 GetRestorePos() const override { return restorePos; }
    void SetRestorePos(qint32 v) override { restorePos = v; }
    IwynSizedControl* FindSizedControl() override { return pane; }
};

TEST(Records, SplitterTransfers)
{
    // Both splitters share one pane with different width and height, so the number read shows
    // which side was used.
    TPane pane;
    pane.width = 200;
    pane.height = 300;
    TSplitter left;
    left.pane = &pane;
    TSplitter bottom;
    bottom.align = TwynAlign::alBottom;
    bottom.pane = &pane;

    TwynSplitterPos pos;
    pos.ReadFromSplitter(left);
    EXPECT_TRUE(pos.GetWidth() == 200 && !pos.GetMinimized());
    pos.ReadFromSplitter(bottom);
    // A splitter aligned to the bottom moves up and down, so the record's Width holds the height
    // of its pane, 300.
    EXPECT_EQ(pos.GetWidth(), 300);

    pos.SetWidth(50);
    pos.WriteToSplitter(left);
    // Written through the left splitter only the width changes; the height stays until the bottom
    // splitter is used.
    EXPECT_TRUE(pane.width == 50 && pane.height == 300 && !left.maximized);
    pos.WriteToSplitter(bottom);
    EXPECT_EQ(pane.height, 50);

    // A collapsed pane keeps its size to restore to, and comes back collapsed.
    left.maximized = true;
    left.restorePos = 180;
    pos.ReadFromSplitter(left);
    EXPECT_TRUE(pos.GetMinimized() && pos.GetWidth() == 180);
    TSplitter next;
    next.pane = &pane;
    pos.WriteToSplitter(next);
    EXPECT_TRUE(next.maximized && next.restorePos == 180);
    EXPECT_EQ(pane.width, 50); // the pane is left to the splitter's collapse

    // Collapsed the other way counts as not collapsed; without a pane Width stays.
    left.minimized = true;
    left.pane = nullptr;
    pos.ReadFromSplitter(left);
    EXPECT_TRUE(!pos.GetMinimized() && pos.GetWidth() == 180);
}

struct TForm : IwynForm {
    // The calls are noted in order instead of being carried out, because the order is part of what
    // is tested.
    QStringList calls;
    QRect normal;
    bool restoreToMaximized = false;
    void SetLeft(qint32 v) override { calls << QStringLiteral("Left=%1").arg(v); }
    void SetTop(qint32 v) override { calls << QStringLiteral("Top=%1").arg(v); }
    void SetWidth(qint32 v) override { calls << QStringLiteral("Width=%1").arg(v); }
    void SetHeight(qint32 v) override { calls << QStringLiteral("Height=%1").arg(v); }
    void SetMaximizedState() override { calls << QStringLiteral("Maximized"); }
    // The rectangle of the window when it is neither maximized nor minimized; this is what has to
    // be saved, not the size it has at the moment.
    QRect GetNormalRect() const override { return normal; }
    bool GetRestoreToMaximized() const override { return restoreToMaximized; }
};

TEST(Records, FormTransfers)
{
    TwynFormsState state;
    TForm form;
    // A left edge of -3000 goes through unchanged in both directions: this transfer does not fit
    // the window to a screen.
    form.normal = QRect(-3000, 10, 800, 600);
    form.restoreToMaximized = true;
    state.ReadFromForm(form);
    EXPECT_TRUE(state.GetLeft() == -3000 && state.GetTop() == 10 && state.GetWidth() == 800
                && state.GetHeight() == 600 && state.GetMaximized());
    state.WriteToForm(form);
    // Maximizing has to come last, after the normal position and size are set, or the window would
    // have no proper size to go back to.
    EXPECT_EQ(form.calls, QStringList({"Left=-3000", "Top=10", "Width=800", "Height=600", "Maximized"}));
    form.calls.clear();
    state.SetMaximized(false);
    state.WriteToForm(form);
    EXPECT_EQ(form.calls.size(), 4);
}

// Visible and Enabled keep the defaults of the struct; the tests switch them off one at a time.
// Margins count only when alignWithMargins is true as well.
TwynControlBounds Bounds(const QRect& rect, const QMargins& margins = QMargins(), bool alignWithMargins = false)
{
    TwynControlBounds bounds;
    bounds.BoundsRect = rect;
    bounds.Margins = margins;
    bounds.AlignWithMargins = alignWithMargins;
    return bounds;
}

TEST(FindSizedControl, WalksTheSiblings)
{
    // A 400 x 300 parent: a left pane, a left-aligned splitter, a top pane, a top-aligned
    // splitter and a client pane below it.
    const TwynControlBounds leftPane = Bounds(QRect(0, 0, 100, 300));
    const TwynControlBounds leftSplitter = Bounds(QRect(100, 0, 5, 300));
    const TwynControlBounds topPane = Bounds(QRect(105, 0, 295, 50));
    const TwynControlBounds topSplitter = Bounds(QRect(105, 50, 295, 5));
    const TwynControlBounds client = Bounds(QRect(105, 55, 295, 245));
    // The results below are positions in this vector. The splitters themselves are in it, as
    // siblings of a real parent would be, and must not find themselves.
    std::vector<TwynControlBounds> all{leftPane, leftSplitter, topPane, topSplitter, client};

    EXPECT_EQ(FindSizedControl(leftSplitter, TwynAlign::alLeft, all), 0);
    EXPECT_EQ(FindSizedControl(topSplitter, TwynAlign::alTop, all), 2);
    EXPECT_EQ(FindSizedControl(topSplitter, TwynAlign::alBottom, all), 4);
    // On its right the left splitter touches both the top pane and the client pane. The search
    // starts level with the splitter's top, at y = 0, so the top pane at 2 is found and not the
    // client, which starts at 55.
    EXPECT_EQ(FindSizedControl(leftSplitter, TwynAlign::alRight, all), 2);
    // A client alignment names no side to look at, so there is no pane; -1 stands for none.
    EXPECT_EQ(FindSizedControl(leftSplitter, TwynAlign::alClient, all), -1);

    // Hidden and disabled controls are passed over.
    std::vector<TwynControlBounds> hidden = all;
    hidden[0].Visible = false;
    EXPECT_EQ(FindSizedControl(leftSplitter, TwynAlign::alLeft, hidden), -1);
    // Shown again before the next case, so that only the disabled top pane differs from the full
    // list.
    hidden[0].Visible = true;
    hidden[2].Enabled = false;
    EXPECT_EQ(FindSizedControl(topSplitter, TwynAlign::alTop, hidden), -1);

    // A pane collapsed to zero width is still found beside the splitter.
    std::vector<TwynControlBounds> zero = all;
    // A rectangle of no width contains no point, so a plain hit test beside the splitter would
    // miss it. It has to be found all the same, or a collapsed pane could not be brought back.
    zero[0].BoundsRect = QRect(100, 0, 0, 300);
    EXPECT_EQ(FindSizedControl(leftSplitter, TwynAlign::alLeft, zero), 0);
    const TwynControlBounds rightSplitter = Bounds(QRect(300, 0, 5, 300));
    std::vector<TwynControlBounds> right{rightSplitter, Bounds(QRect(305, 0, 0, 300))};
    EXPECT_EQ(FindSizedControl(rightSplitter, TwynAlign::alRight, right), 1);

    // Margins: the splitter looks past its own margin, the pane's margins widen it.
    const TwynControlBounds marginSplitter = Bounds(QRect(109, 0, 5, 300), QMargins(4, 0, 0, 0), true);
    // The pane covers 0 to 99 and its right margin of 5 carries it to 104. The splitter stands at
    // 109 and its left margin of 4 puts its edge at 105, so the two meet.
    std::vector<TwynControlBounds> margins{Bounds(QRect(0, 0, 100, 300), QMargins(0, 0, 5, 0), true), marginSplitter};
    EXPECT_EQ(FindSizedControl(marginSplitter, TwynAlign::alLeft, margins), 0);
    // Without its margin the pane ends at 99 and no longer reaches the splitter's edge at 105, so
    // nothing is found.
    margins[0].AlignWithMargins = false;
    EXPECT_EQ(FindSizedControl(marginSplitter, TwynAlign::alLeft, margins), -1);
}

} // namespace
