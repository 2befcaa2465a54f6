#include "PListLang.h"

#include "wynLang.h"

void PListLangInitialize() { RegisterLangProvider(&PListLangProvider); }

namespace {

// Keys with a text in each built-in language, in BuiltInLanguageIndex order.
struct TTranslatedText {
    const char16_t* Key;
    const char16_t* Texts[6];
};

// clang-format off
constexpr TTranslatedText TranslatedTexts[] = {
    {u"AccessibleTreeName", {u"Property list", u"Eigenschaftsliste", u"Lista de propiedades", u"Liste de propriétés", u"プロパティ リスト", u"Список свойств"}},
    {u"AccessibleTreeLevel", {u"Level %s", u"Ebene %s", u"Nivel %s", u"Niveau %s", u"レベル %s", u"Уровень %s"}},
    {u"AccessibleHexPaneName", {u"Bytes of the focused value", u"Bytes des gewählten Werts", u"Bytes del valor seleccionado", u"Octets de la valeur sélectionnée", u"選択した値のバイト", u"Байты выбранного значения"}},
};
// clang-format on

} // namespace

void PListLangProvider(qint32 langId)
{
    SetLangText(QStringLiteral("TableHeaderType"), QStringLiteral("Type"));
    SetLangText(QStringLiteral("TableHeaderName"), QStringLiteral("Name"));
    SetLangText(QStringLiteral("TableHeaderValue"), QStringLiteral("Value"));
    SetLangText(QStringLiteral("TableHeaderComment"), QStringLiteral("Comment"));
    SetLangText(QStringLiteral("MenuViewUseFilter"), QStringLiteral("Use filter..."));
    SetLangText(QStringLiteral("MenuViewUseFilter2"), QStringLiteral("Filter"));
    SetLangText(QStringLiteral("MenuViewUseSignatureFilter"), QStringLiteral("Use signature filter"));
    SetLangText(QStringLiteral("FilterSample"), QStringLiteral("Filter (for example *.plist;*.list)"));
    SetLangText(QStringLiteral("Filtering"), QStringLiteral("Filtering"));
    SetLangText(QStringLiteral("FilteringWait"), QStringLiteral("Please wait"));
    const int language = BuiltInLanguageIndex(langId);
    for (const TTranslatedText& row : TranslatedTexts)
        SetLangText(QString::fromUtf16(row.Key), QString::fromUtf16(row.Texts[language]));
}
