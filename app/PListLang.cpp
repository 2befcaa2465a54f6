#include "PListLang.h"

#include "wynLang.h"

void PListLangInitialize() { RegisterLangProvider(&PListLangProvider); }

namespace {

// Texts of copying and exporting, in English, German, Spanish, French, Japanese and
// Russian, chosen by the primary language of the LANGID.
struct TExportText {
    const char16_t* Key;
    const char16_t* Texts[6];
};

// clang-format off
constexpr TExportText ExportTexts[] = {
    {u"MenuEditCopyAsXml", {u"Copy as XML", u"Als XML kopieren", u"Copiar como XML", u"Copier en XML", u"XML としてコピー", u"Копировать как XML"}},
    {u"MenuEditCopyAsJson", {u"Copy as JSON", u"Als JSON kopieren", u"Copiar como JSON", u"Copier en JSON", u"JSON としてコピー", u"Копировать как JSON"}},
    {u"MenuFileExport", {u"Export...", u"Exportieren...", u"Exportar...", u"Exporter...", u"エクスポート...", u"Экспорт..."}},
    {u"ExportXmlFiles", {u"XML property lists", u"XML-Eigenschaftslisten", u"Listas de propiedades XML", u"Listes de propriétés XML", u"XML プロパティリスト", u"Списки свойств XML"}},
    {u"ExportJsonFiles", {u"JSON files", u"JSON-Dateien", u"Archivos JSON", u"Fichiers JSON", u"JSON ファイル", u"Файлы JSON"}},
    {u"ExportOverOpenFile", {u"The open file cannot be overwritten: choose another name.",
                             u"Die geöffnete Datei kann nicht überschrieben werden: Wählen Sie einen anderen Namen.",
                             u"No se puede sobrescribir el archivo abierto: elija otro nombre.",
                             u"Le fichier ouvert ne peut pas être écrasé : choisissez un autre nom.",
                             u"開いているファイルは上書きできません。別の名前を選んでください。",
                             u"Открытый файл нельзя перезаписать: выберите другое имя."}},
};
// clang-format on

int ExportLanguage(qint32 langId)
{
    switch (langId & 0x3FF) {
    case 0x07: return 1;
    case 0x0A: return 2;
    case 0x0C: return 3;
    case 0x11: return 4;
    case 0x19: return 5;
    default: return 0;
    }
}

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
    const int language = ExportLanguage(langId);
    for (const TExportText& text : ExportTexts)
        SetLangText(QString::fromUtf16(text.Key), QString::fromUtf16(text.Texts[language]));
}
