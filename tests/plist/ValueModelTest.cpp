#include "platform/FormatSettings.h"
#include "plist/wynPList.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

template <class TPayload>
QString Render(const QByteArray& bytes)
{
    TwynPListObject node(nullptr);
    auto* payload = new TPayload(&node);
    node.SetData(payload);
    payload->SetStream(bytes);
    return node.GetDataAsString();
}

QByteArray DoubleBytes(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return Hex(QByteArray::number(bits, 16).rightJustified(16, '0'));
}

} // namespace

TEST(ValueModel, FreshNode)
{
    TwynPListObject node(nullptr);
    EXPECT_EQ(node.GetMarker(), 0);
    EXPECT_EQ(node.GetType_(), QStringLiteral("Null"));
    EXPECT_EQ(node.GetCount(), 0);
    EXPECT_TRUE(node.GetNameAsString().isEmpty());
    EXPECT_TRUE(node.GetDataAsString().isEmpty());
    EXPECT_EQ(node.GetPath(), QStringLiteral("\\Null:"));
}

TEST(ValueModel, TypeNames)
{
    const struct {
        quint8 marker;
        const char* type;
    } cases[] = {{0x00, "Null"}, {0x01, ""},      {0x08, "Boolean"},    {0x09, "Boolean"},   {0x0E, ""},
                 {0x0F, "Fill"}, {0x13, "Integer"}, {0x23, "Real"},   {0x33, "Date"},      {0x4F, "Data"},
                 {0x55, "AnsiString"}, {0x6F, "WideString"}, {0x70, "Unknown"}, {0x80, "UID"}, {0x9F, "Unknown"},
                 {0xA2, "Array"}, {0xB0, "Unknown"}, {0xC2, "Unknown"}, {0xD1, "Dictionary"}, {0xE0, "Unknown"}, {0xFF, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(TwynPListObject::TypeName(c.marker), QString::fromLatin1(c.type)) << int(c.marker);
}

TEST(ValueModel, IntegerRenderings)
{
    const struct {
        const char* hex;
        const char* text;
        quint64 value;
    } cases[] = {
        {"", "0", 0},
        {"FF", "255", 255},
        {"FFFF", "65535", 65535},
        {"FFFFFFFF", "4294967295", 4294967295u},
        {"FFFFFFFFFFFFFFFF", "-1", ~quint64(0)},
        {"8000000000000000", "-9223372036854775808", quint64(1) << 63},
        // 16-byte integers carry values beyond 64 bits; the 64-bit views give the low half.
        {"0000000000000000800000000000002C", "9223372036854775852", 0x800000000000002Cu},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-1", ~quint64(0)},
        {"80000000000000000000000000000000", "-170141183460469231731687303715884105728", 0},
        {"0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20",
         "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", 0x191A1B1C1D1E1F20u},
    };
    for (const auto& c : cases) {
        TwynPListObject node(nullptr);
        auto* payload = new TwynPListData_Integer(&node);
        node.SetData(payload);
        payload->SetStream(Hex(c.hex));
        EXPECT_EQ(payload->GetAsString(), QString::fromLatin1(c.text)) << c.hex;
        EXPECT_EQ(payload->GetAsUInt64(), c.value) << c.hex;
        EXPECT_EQ(payload->GetAsInt64(), qint64(c.value)) << c.hex;
    }
}

TEST(ValueModel, RealRenderings)
{
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {Hex("3DCCCCCD"), "0.100000001490116"}, // single precision, widened exactly
        {DoubleBytes(100.0), "100"},
        {DoubleBytes(1e15), "1E15"},
        {DoubleBytes(999999999999999.0), "999999999999999"},
        {DoubleBytes(123456789012345.6), "123456789012346"},
        {DoubleBytes(0.0001), "0.0001"},
        {DoubleBytes(0.00001), "1E-5"},
        {DoubleBytes(-2.5), "-2.5"},
        {DoubleBytes(1.5e300), "1.5E300"},
        {DoubleBytes(-1.25e-10), "-1.25E-10"},
        {DoubleBytes(0.0), "0"},
        {Hex("7FF8000000000000"), "NAN"},
        {Hex("FFF8000000000000"), "-NAN"},
        {Hex("7FF0000000000000"), "INF"},
        {Hex("FFF0000000000000"), "-INF"},
        {Hex("3C00"), "3C00"}, // only 4 and 8 bytes are numbers
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render<TwynPListData_Real>(c.bytes), QString::fromLatin1(c.text)) << c.bytes.toHex().constData();
}

// The program runs under the user's C locale (Qt sets it); the digits must not depend on
// it. ps_AF's decimal point is two bytes long. The regional separator still applies.
TEST(ValueModel, RealRenderingsIgnoreTheCLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "ps_AF.UTF-8"))
        GTEST_SKIP() << "the locale ps_AF.UTF-8 is not installed";
    const QString half = Render<TwynPListData_Real>(DoubleBytes(2.5));
    const QString tiny = Render<TwynPListData_Real>(DoubleBytes(-1.25e-10));
    const QString single = Render<TwynPListData_Real>(Hex("3DCCCCCD"));
    TFormatSettings comma = TFormatSettings::FixedFormats();
    comma.DecimalSeparator = QLatin1Char(',');
    SetFormatSettings(comma);
    const QString regional = Render<TwynPListData_Real>(DoubleBytes(1234.5));
    SetFormatSettings(TFormatSettings::FixedFormats());
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(half, QStringLiteral("2.5"));
    EXPECT_EQ(tiny, QStringLiteral("-1.25E-10"));
    EXPECT_EQ(single, QStringLiteral("0.100000001490116"));
    EXPECT_EQ(regional, QStringLiteral("1234,5"));
}

TEST(ValueModel, DateRenderings)
{
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {DoubleBytes(0.0), "2001-01-01"},
        {DoubleBytes(0.5), "2001-01-01"},
        {DoubleBytes(3600.0), "2001-01-01 01:00:00"},
        {DoubleBytes(86399.9996), "2001-01-02"}, // rounds to the next midnight
        {DoubleBytes(-86400.0 * 36892), "1899-12-30"},
        {DoubleBytes(-86400.0 * 36893 - 6 * 3600.0), "1899-12-29 06:00:00"},
        {DoubleBytes(-63113904000.0), "0001-01-01"},
        {Hex("00000000"), "2001-01-01"},
        {Hex("7FF8000000000000"), "7FF8000000000000"}, // not a number: shown as bytes
        {Hex("7FEFFFFFFFFFFFFF"), "7FEFFFFFFFFFFFFF"}, // far beyond any calendar
        {Hex("0102"), "0102"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render<TwynPListData_Date>(c.bytes), QString::fromLatin1(c.text)) << c.bytes.toHex().constData();
}

TEST(ValueModel, TextAndByteRenderings)
{
    EXPECT_EQ(Render<TwynPListData_AnsiString>("Caf\xE9 \x80"), QStringLiteral("Caf\u00E9 \u20AC"));
    EXPECT_EQ(Render<TwynPListData_WideString>(Hex("0041004200")), QStringLiteral("AB"));
    EXPECT_EQ(Render<TwynPListData_WideString>(Hex("D83DDE00D800")), QString(QChar(0xD83D)) + QChar(0xDE00) + QChar(0xD800));
    EXPECT_EQ(Render<TwynPListData_UID>(Hex("0102")), QStringLiteral("0201"));
    EXPECT_EQ(Render<TwynPListData_Data>(Hex("0102")), QStringLiteral("0102"));
    EXPECT_EQ(Render<TwynPListData_Data>(QByteArray()), QString());
    EXPECT_EQ(Render<TwynPListData>(Hex("00FFab")), QStringLiteral("00FFAB"));
}

TEST(ValueModel, StreamKeepsTheBytesWhateverTheirLength)
{
    TwynPListObject node(nullptr);
    auto* payload = new TwynPListData_Data(&node);
    node.SetData(payload);
    for (int size : {0, 1, 8, 9, 300}) {
        const QByteArray bytes(size, char(size));
        payload->SetStream(bytes);
        EXPECT_EQ(payload->GetStream().toByteArray(), bytes) << size;
    }
}

TEST(ValueModel, PayloadSlotsOwnWhatTheyHold)
{
    TwynPListObject node(nullptr);
    auto* data = new TwynPListData_Data(&node);
    node.SetData(data);
    node.SetData(data); // the same payload again: kept
    data->SetStream("\x01");
    EXPECT_EQ(node.GetDataAsString(), QStringLiteral("01"));
    node.SetData(new TwynPListData_UID(&node)); // frees the old one (the sanitizer build checks)
    node.SetData(nullptr);
    EXPECT_EQ(node.GetData(), nullptr);
    node.SetName(new TwynPListData_AnsiString(&node));
    node.GetName()->SetStream("key");
    EXPECT_EQ(node.GetNameAsString(), QStringLiteral("key"));
}

TEST(ValueModel, ChildListAndReparenting)
{
    TwynPListObject a(nullptr), b(nullptr);
    auto* x = new TwynPListObject(&a);
    auto* y = new TwynPListObject(&a);
    auto* z = new TwynPListObject(&a);
    x->SetOwner(&a); // the current owner: nothing moves
    EXPECT_EQ(a.GetItems(0), x);
    EXPECT_EQ(a.GetItems(2), z);

    y->SetOwner(&b);
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.GetItems(1), z);
    EXPECT_EQ(b.GetItems(0), y);
    EXPECT_EQ(y->GetOwner(), &b);

    x->SetOwner(nullptr);
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(x->GetOwner(), nullptr);
    delete x;

    for (int index : {-1, 1, 7}) {
        try {
            a.GetItems(index);
            FAIL() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.GetMessage(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
    }
    EXPECT_THROW(TwynPListObject(nullptr).GetItems(0), EListError);
}

TEST(ValueModel, ClearFreesChildrenAndPayloads)
{
    TwynPListObject node(nullptr);
    new TwynPListObject(new TwynPListObject(&node));
    node.SetName(new TwynPListData_AnsiString(&node));
    node.SetData(new TwynPListData_Data(&node));
    node.Clear();
    EXPECT_EQ(node.GetCount(), 0);
    EXPECT_EQ(node.GetName(), nullptr);
    EXPECT_EQ(node.GetData(), nullptr);
}

TEST(ValueModel, DeepTreesAreFreedWithoutRecursion)
{
    auto root = std::make_unique<TwynPListObject>(nullptr);
    TwynPListObject* node = root.get();
    for (int i = 0; i < 200000; ++i) {
        node = new TwynPListObject(node);
        new TwynPListObject(node->GetOwner()); // a sibling at each level
    }
    EXPECT_EQ(node->GetPath().count(QLatin1Char('\\')), 200001);
    root.reset();
}
