#include "LangID.h"

namespace {

constexpr qint32 SUBLANG_DEFAULT = 0x01;
constexpr qint32 LOCALE_CUSTOM_UNSPECIFIED = 0x1000;

constexpr qint32 MakeLangID(qint32 primary, qint32 sub) { return (sub << 10) | primary; }

struct TPrimaryLang {
    QLocale::Language Language;
    qint32 Primary;
};

// Windows primary language numbers (LANG_*).
constexpr TPrimaryLang PrimaryLangs[] = {
    {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02},       {QLocale::Catalan, 0x03},
    {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},           {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},     {QLocale::Greek, 0x08},           {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},         {QLocale::French, 0x0C},
    {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E},       {QLocale::Icelandic, 0x0F},
    {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},        {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},        {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},          {QLocale::Albanian, 0x1C},
    {QLocale::Swedish, 0x1D},    {QLocale::Thai, 0x1E},            {QLocale::Turkish, 0x1F},
    {QLocale::Urdu, 0x20},       {QLocale::Indonesian, 0x21},      {QLocale::Ukrainian, 0x22},
    {QLocale::Belarusian, 0x23}, {QLocale::Slovenian, 0x24},       {QLocale::Estonian, 0x25},
    {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27},      {QLocale::Persian, 0x29},
    {QLocale::Vietnamese, 0x2A}, {QLocale::Hindi, 0x39},
};

struct TLocaleLang {
    QLocale::Language Language;
    QLocale::Territory Territory;
    qint32 LangID;
};

// Country variants with identifiers of their own.
constexpr TLocaleLang LocaleLangs[] = {
    {QLocale::English, QLocale::UnitedStates, 0x0409},
    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::Australia, 0x0C09},
    {QLocale::English, QLocale::Canada, 0x1009},
    {QLocale::English, QLocale::NewZealand, 0x1409},
    {QLocale::English, QLocale::Ireland, 0x1809},
    {QLocale::English, QLocale::SouthAfrica, 0x1C09},
    {QLocale::English, QLocale::Jamaica, 0x2009},
    {QLocale::English, QLocale::Belize, 0x2809},
    {QLocale::English, QLocale::TrinidadAndTobago, 0x2C09},
    {QLocale::English, QLocale::Zimbabwe, 0x3009},
    {QLocale::English, QLocale::Philippines, 0x3409},
    {QLocale::English, QLocale::India, 0x4009},
    {QLocale::English, QLocale::Malaysia, 0x4409},
    {QLocale::English, QLocale::Singapore, 0x4809},

    {QLocale::German, QLocale::Germany, 0x0407},
    {QLocale::German, QLocale::Switzerland, 0x0807},
    {QLocale::German, QLocale::Austria, 0x0C07},
    {QLocale::German, QLocale::Luxembourg, 0x1007},
    {QLocale::German, QLocale::Liechtenstein, 0x1407},

    // Spain has two identifiers (traditional and modern sort); Windows reports the modern one.
    {QLocale::Spanish, QLocale::Spain, 0x0C0A},
    {QLocale::Spanish, QLocale::Mexico, 0x080A},
    {QLocale::Spanish, QLocale::Guatemala, 0x100A},
    {QLocale::Spanish, QLocale::CostaRica, 0x140A},
    {QLocale::Spanish, QLocale::Panama, 0x180A},
    {QLocale::Spanish, QLocale::DominicanRepublic, 0x1C0A},
    {QLocale::Spanish, QLocale::Venezuela, 0x200A},
    {QLocale::Spanish, QLocale::Colombia, 0x240A},
    {QLocale::Spanish, QLocale::Peru, 0x280A},
    {QLocale::Spanish, QLocale::Argentina, 0x2C0A},
    {QLocale::Spanish, QLocale::Ecuador, 0x300A},
    {QLocale::Spanish, QLocale::Chile, 0x340A},
    {QLocale::Spanish, QLocale::Uruguay, 0x380A},
    {QLocale::Spanish, QLocale::Paraguay, 0x3C0A},
    {QLocale::Spanish, QLocale::Bolivia, 0x400A},
    {QLocale::Spanish, QLocale::ElSalvador, 0x440A},
    {QLocale::Spanish, QLocale::Honduras, 0x480A},
    {QLocale::Spanish, QLocale::Nicaragua, 0x4C0A},
    {QLocale::Spanish, QLocale::PuertoRico, 0x500A},
    {QLocale::Spanish, QLocale::UnitedStates, 0x540A},
    {QLocale::Spanish, QLocale::LatinAmerica, 0x580A},

    {QLocale::French, QLocale::France, 0x040C},
    {QLocale::French, QLocale::Belgium, 0x080C},
    {QLocale::French, QLocale::Canada, 0x0C0C},
    {QLocale::French, QLocale::Switzerland, 0x100C},
    {QLocale::French, QLocale::Luxembourg, 0x140C},
    {QLocale::French, QLocale::Monaco, 0x180C},
    {QLocale::French, QLocale::Reunion, 0x200C},
    {QLocale::French, QLocale::CongoKinshasa, 0x240C},
    {QLocale::French, QLocale::Senegal, 0x280C},
    {QLocale::French, QLocale::Cameroon, 0x2C0C},
    {QLocale::French, QLocale::IvoryCoast, 0x300C},
    {QLocale::French, QLocale::Mali, 0x340C},
    {QLocale::French, QLocale::Morocco, 0x380C},
    {QLocale::French, QLocale::Haiti, 0x3C0C},

    {QLocale::Japanese, QLocale::Japan, 0x0411},

    {QLocale::Russian, QLocale::Russia, 0x0419},
    {QLocale::Russian, QLocale::Moldova, 0x0819},
    {QLocale::Ukrainian, QLocale::Ukraine, 0x0422},
    {QLocale::Belarusian, QLocale::Belarus, 0x0423},

    {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::China, 0x0804},
    {QLocale::Chinese, QLocale::HongKong, 0x0C04},
    {QLocale::Chinese, QLocale::Singapore, 0x1004},
    {QLocale::Chinese, QLocale::Macao, 0x1404},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},
    {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Dutch, QLocale::Netherlands, 0x0413},
    {QLocale::Dutch, QLocale::Belgium, 0x0813},
    {QLocale::Italian, QLocale::Italy, 0x0410},
    {QLocale::Italian, QLocale::Switzerland, 0x0810},
};

} // namespace

qint32 LocaleToLangID(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C)
        return 0x0409;
    const QLocale::Territory territory = locale.territory();
    for (const TLocaleLang& entry : LocaleLangs) {
        if (entry.Language == language && entry.Territory == territory)
            return entry.LangID;
    }
    for (const TPrimaryLang& entry : PrimaryLangs) {
        if (entry.Language == language)
            return MakeLangID(entry.Primary, SUBLANG_DEFAULT);
    }
    return LOCALE_CUSTOM_UNSPECIFIED;
}

qint32 GetSystemDefaultLangID() { return LocaleToLangID(QLocale::system()); }
