// The version record: the build's strings behind a cache that reads each name once,
// the MS-DOS time stamp decoding, the walk through a PE image to its resource directory
// (on small images built here), and the build time of real files.

#include "platform/JvwynSelfInfo.h"
#include "platform/Streams.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds the expected value from Qt's calendar: whole days since 30 December 1899, plus the time
// as a fraction of the day's 86400000 ms. 1 January 1980 at noon is 29221.5.
TDateTime Expected(QDate date, QTime time = QTime(0, 0))
{
    return QDate(1899, 12, 30).daysTo(date) + time.msecsSinceStartOfDay() / 86400000.0;
}

// --- version strings ---------------------------------------------------------------------

std::atomic<int> ReaderCalls{0};
// Passes the name on to the build's own lookup and counts the call, so the count tells how often
// the cache didn't answer by itself.
QString CountingReader(const QString& name)
{
    ++ReaderCalls;
    return BuildVersionInfoValue(name);
}

class SelfInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        JvwynSelfInfoInitialize();
        ReaderCalls = 0;
    }
    void TearDown() override
    {
        // A test may have finalized the cache already, so a second call has to be harmless.
        // Clearing the reader keeps the counting out of the next test.
        JvwynSelfInfoFinalize();
        SetVersionInfoReader(nullptr);
    }
};

TEST_F(SelfInfoTest, StringsComeFromTheBuild)
{
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(GetFileVersion(), QStringLiteral(LODESTAR_VERSION));
    EXPECT_EQ(GetProductVersion(), QStringLiteral(LODESTAR_VERSION));
    EXPECT_FALSE(GetFileVersion().isEmpty());
    EXPECT_EQ(GetVersionInfoValue(QStringLiteral("CompanyName")), QString());
    EXPECT_EQ(GetVersionInfoValue(QStringLiteral("productname")), QString()) << "names match exactly";
}

TEST_F(SelfInfoTest, EachNameIsReadOnceAndMissesAreCachedToo)
{
    SetVersionInfoReader(&CountingReader);
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(ReaderCalls, 1);
    // An empty answer is stored like any other. If the cache took an empty string for not yet
    // read, the second call would raise the count to 3.
    EXPECT_EQ(GetVersionInfoValue(QStringLiteral("Comments")), QString());
    EXPECT_EQ(GetVersionInfoValue(QStringLiteral("Comments")), QString());
    EXPECT_EQ(ReaderCalls, 2);
    EXPECT_EQ(GetFileVersion(), QStringLiteral(LODESTAR_VERSION));
    EXPECT_EQ(ReaderCalls, 3);

    // Shutdown frees the cache; a new start reads again.
    JvwynSelfInfoFinalize();
    // Finalizing drops the cached strings but keeps the installed reader, or the count would stay
    // at 3.
    JvwynSelfInfoInitialize();
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(ReaderCalls, 4);
}

TEST_F(SelfInfoTest, OutsideStartUpLookupsAnswerWithoutCaching)
{
    JvwynSelfInfoFinalize();
    SetVersionInfoReader(&CountingReader);
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(GetProductName(), QStringLiteral("Lodestar"));
    EXPECT_EQ(ReaderCalls, 2);
}

TEST_F(SelfInfoTest, ConcurrentLookupsReadEachNameOnce)
{
    SetVersionInfoReader(&CountingReader);
    // Six threads make 6 * 200 * 4 = 4800 lookups, and the count has to end at 4, so two threads
    // that both miss a name mustn't both read it. The comparison calls the build's lookup directly
    // and adds nothing to the count.
    const QStringList names{QStringLiteral("ProductName"), QStringLiteral("FileVersion"),
                            QStringLiteral("ProductVersion"), QStringLiteral("LegalCopyright")};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (const QString& name : names) {
                    if (GetVersionInfoValue(name) != BuildVersionInfoValue(name))
                        ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ReaderCalls, names.size());
}

// --- MS-DOS date and time ------------------------------------------------------------------

TEST(DosDateTime, DecodesValidStampsAndGivesZeroForInvalidOnes)
{
    // The upper half holds the date, the lower half the time. 0x50CF splits into 40, 6 and 15, and
    // 1980 + 40 makes it 15 June 2020. 0x6DAF splits into 13, 45 and 15, and seconds are stored in
    // steps of two, so it is 13:45:30. The bit fields can hold values that no calendar or clock
    // has, such as month 13 or 30 * 2 = 60 seconds; these give 0 and aren't carried into the next
    // unit.
    const struct {
        quint32 stamp;
        TDateTime expected;
    } cases[] = {
        {0x50CF6DAF, Expected(QDate(2020, 6, 15), QTime(13, 45, 30))},
        {0x00210000, Expected(QDate(1980, 1, 1))},
        {0xFF9FBF7D, Expected(QDate(2107, 12, 31), QTime(23, 59, 58))},
        {0x505D0000, Expected(QDate(2020, 2, 29))},
        {0x50CF001D, Expected(QDate(2020, 6, 15), QTime(0, 0, 58))},
        {0x00000000, 0},
        {0x00006DAF, 0}, // time without a date
        {0x500F6DAF, 0}, // month 0
        {0x51AF6DAF, 0}, // month 13
        {0x51EF6DAF, 0}, // month 15
        {0x50C06DAF, 0}, // day 0
        {0x509F0000, 0}, // 31 April
        {0x525D0000, 0}, // 29 February 2021
        {0x50CFC000, 0}, // hour 24
        {0x50CF0780, 0}, // minute 60
        {0x50CF001E, 0}, // second 60
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(c.stamp), c.expected) << std::hex << c.stamp;
}

// --- PE images -----------------------------------------------------------------------------

void PutLe16(QByteArray& bytes, int offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

void PutLe32(QByteArray& bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// A minimal image: DOS header pointing to the PE headers at 0x80, the optional header
// (224 bytes for 32-bit, 240 for 64-bit), the section table, then 16 bytes of raw data
// per section. Each section's data starts like a resource directory; only the one of
// ".rsrc" carries resourceStamp, the others a decoy.
QByteArray BuildPE(quint16 optionalHeaderSize, const QList<QByteArray>& sectionNames, quint32 resourceStamp)
{
    const int ntHeaders = 0x80;
    // The 24 bytes are the 4-byte signature and the 20-byte file header. With 224 bytes of
    // optional header and four sections the table starts at 376, the raw data at 376 + 160 = 536,
    // and the image ends at 600.
    const int sectionTable = ntHeaders + 24 + optionalHeaderSize;
    const int rawData = sectionTable + 40 * sectionNames.size();
    QByteArray image(rawData + 16 * sectionNames.size(), '\0');
    image[0] = 'M';
    image[1] = 'Z';
    PutLe32(image, 60, ntHeaders);
    // The length is given because the signature contains zero bytes, at which a plain C string
    // would end.
    image.replace(ntHeaders, 4, QByteArray("PE\0\0", 4));
    PutLe16(image, ntHeaders + 4, optionalHeaderSize == 224 ? 0x014C : 0x8664);
    PutLe16(image, ntHeaders + 4 + 2, quint16(sectionNames.size()));
    PutLe16(image, ntHeaders + 4 + 16, optionalHeaderSize);
    PutLe16(image, ntHeaders + 24, optionalHeaderSize == 224 ? 0x010B : 0x020B);
    for (int i = 0; i < sectionNames.size(); ++i) {
        const int header = sectionTable + 40 * i;
        // The name overwrites as many bytes as it has, so the image keeps its size. The field has
        // eight bytes, which .rsrc$01 fills completely.
        image.replace(header, sectionNames[i].size(), sectionNames[i]);
        PutLe32(image, header + 20, quint32(rawData + 16 * i));
        const bool resource = sectionNames[i].startsWith(".rsrc");
        PutLe32(image, rawData + 16 * i + 4, resource ? resourceStamp : 0xDEADBEEF);
    }
    return image;
}

TEST(PEImage, WalksToTheResourceDirectoryTimeStamp)
{
    const QList<QByteArray> sections{".text", ".data", ".rsrc", ".reloc"};
    QByteArray noResourcePointer = BuildPE(224, {".text", ".rsrc"}, 0x50CF6DAF);
    PutLe32(noResourcePointer, 0x80 + 24 + 224 + 40 + 20, 0x100000); // past the end
    QByteArray badSignature = BuildPE(224, sections, 0x50CF6DAF);
    badSignature[0x81] = 'X';
    QByteArray farHeaders = BuildPE(224, sections, 0x50CF6DAF);
    // Close to the largest signed 32-bit value: adding 16 or more overflows an int, so this row
    // also covers the arithmetic on the position.
    PutLe32(farHeaders, 60, 0x7FFFFFF0);
    const QByteArray full = BuildPE(224, sections, 0x50CF6DAF);

    const struct {
        const char* name;
        QByteArray image;
        // Tells whether the headers were accepted, not whether a stamp was found: missing or cut
        // sections still give true with stamp 0. In the row with resource data cut short, 8 of the
        // 16 bytes remain and include the stamp, yet the result is 0, as the directory isn't
        // whole.
        bool isPE;
        quint32 stamp;
    } cases[] = {
        {"32-bit image", full, true, 0x50CF6DAF},
        {"64-bit image", BuildPE(240, sections, 0x12345678), true, 0x12345678},
        {"resource section first", BuildPE(224, {".rsrc", ".text"}, 0x00210000), true, 0x00210000},
        {"name longer than .rsrc", BuildPE(224, {".text", ".rsrc$01"}, 0x00210000), true, 0x00210000},
        {"zero stamp", BuildPE(224, sections, 0), true, 0},
        {"no resource section", BuildPE(224, {".text", ".data"}, 0x50CF6DAF), true, 0},
        {"no sections", BuildPE(224, {}, 0x50CF6DAF), true, 0},
        {"section table cut short", full.left(0x80 + 24 + 224 + 40 + 10), true, 0},
        {"resource data past the end", noResourcePointer, true, 0},
        {"resource data cut short", full.left(full.size() - 16 - 8), true, 0},
        {"not MZ", QByteArray(512, 'A'), false, 0},
        {"empty", QByteArray(), false, 0},
        {"DOS header cut short", full.left(40), false, 0},
        {"no PE signature", badSignature, false, 0},
        {"PE headers past the end", farHeaders, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReadOnlyMemoryStream stream(c.image.constData(), c.image.size());
        // Preset to a value no row expects, so the 0 of a failed walk has to be written by the
        // function.
        quint32 stamp = 0xFFFFFFFF;
        EXPECT_EQ(ReadPEResourceTimeStamp(stream, stamp), c.isPE);
        EXPECT_EQ(stamp, c.stamp);
    }
}

// --- build time of real files ------------------------------------------------------------

TEST(BuildTime, PEImagesGiveTheirStampOtherFilesTheirModificationTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString pe = dir.filePath(QStringLiteral("lodestar.exe"));
    WriteFile(pe, BuildPE(240, {".text", ".rsrc"}, 0x50CF6DAF));
    EXPECT_DOUBLE_EQ(ReadBuildTime(pe), Expected(QDate(2020, 6, 15), QTime(13, 45, 30)));

    // A PE image without a usable stamp has no build time, whatever its file time.
    const QString unstamped = dir.filePath(QStringLiteral("unstamped.exe"));
    WriteFile(unstamped, BuildPE(224, {".text", ".rsrc"}, 0x500F6DAF));
    EXPECT_EQ(ReadBuildTime(unstamped), 0);

    const QString elf = dir.filePath(QStringLiteral("lodestar"));
    // The literal is split because E is a hex digit and would be taken into the escape.
    WriteFile(elf, QByteArray("\x7F" "ELF", 4) + QByteArray(60, '\0'));
    {
        QFile file(elf);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The 890 ms are there to be dropped, as the build time is in whole seconds. The file is
        // closed at the end of this block, before its time is read.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 890)),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_DOUBLE_EQ(ReadBuildTime(elf), Expected(QDate(2021, 3, 4), QTime(5, 6, 7)));

    // A path that can't be read gives 0, the same answer as an unusable stamp, and raises nothing.
    EXPECT_EQ(ReadBuildTime(dir.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(ReadBuildTime(QString()), 0);
}

TEST_F(SelfInfoTest, BuildTimeIsTheRunningExecutables)
{
    const TDateTime buildTime = GetBuildTime();
    // The exact time differs from build to build, so a lower bound and agreement with
    // ReadBuildTime take the place of a fixed value.
    EXPECT_GT(buildTime, Expected(QDate(2000, 1, 1)));
    EXPECT_DOUBLE_EQ(buildTime, ReadBuildTime(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(GetBuildTime(), buildTime);
}

} // namespace
