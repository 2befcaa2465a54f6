#include "PListLang.h"

#include "wynLang.h"

namespace {

// The program's keys that have a text in every language, one column per language in the
// order of TBuiltInLanguage.
struct TPListText {
    const char16_t* Key;
    const char16_t* Texts[LanguageCount];
};

// clang-format off
constexpr TPListText PListTexts[] = {
    {u"MenuHelpRules", {u"Highlight rules", u"Hervorhebungsregeln", u"Reglas de resaltado", u"Règles de surlignage", u"強調表示ルール", u"Правила подсветки"}},
    {u"RulesCopyQuestion", {
        u"The highlight rules in use, \"%s\", cannot be changed from your account.\n\nCopy them to \"%s\" and edit the copy?",
        u"Die verwendeten Hervorhebungsregeln \"%s\" können von Ihrem Konto aus nicht geändert werden.\n\nNach \"%s\" kopieren und die Kopie bearbeiten?",
        u"Las reglas de resaltado en uso, \"%s\", no se pueden cambiar desde su cuenta.\n\n¿Copiarlas a \"%s\" y editar la copia?",
        u"Les règles de surlignage utilisées, « %s », ne peuvent pas être modifiées depuis votre compte.\n\nLes copier vers « %s » et modifier la copie ?",
        u"使用中の強調表示ルール \"%s\" は、このアカウントからは変更できません。\n\n\"%s\" にコピーして、コピーを編集しますか?",
        u"Используемые правила подсветки, «%s», нельзя изменить из вашей учётной записи.\n\nСкопировать их в «%s» и редактировать копию?"}},
    {u"RulesCopyFailed", {
        u"The highlight rules could not be copied to \"%s\".",
        u"Die Hervorhebungsregeln konnten nicht nach \"%s\" kopiert werden.",
        u"No se pudieron copiar las reglas de resaltado a \"%s\".",
        u"Les règles de surlignage n'ont pas pu être copiées vers « %s ».",
        u"強調表示ルールを \"%s\" にコピーできませんでした。",
        u"Не удалось скопировать правила подсветки в «%s»."}},
    {u"RulesOpenFailed", {
        u"No program was found to open \"%s\".",
        u"Es wurde kein Programm gefunden, um \"%s\" zu öffnen.",
        u"No se encontró ningún programa para abrir \"%s\".",
        u"Aucun programme n'a été trouvé pour ouvrir « %s ».",
        u"\"%s\" を開くプログラムが見つかりませんでした。",
        u"Не найдена программа, чтобы открыть «%s»."}},
    {u"RulesMissing", {
        u"The highlight rules file was not found. Lodestar looked for \"%s\" and \"%s\".",
        u"Die Datei mit den Hervorhebungsregeln wurde nicht gefunden. Lodestar hat nach \"%s\" und \"%s\" gesucht.",
        u"No se encontró el archivo de reglas de resaltado. Lodestar buscó \"%s\" y \"%s\".",
        u"Le fichier des règles de surlignage est introuvable. Lodestar a cherché « %s » et « %s ».",
        u"強調表示ルールのファイルが見つかりません。Lodestar は \"%s\" と \"%s\" を探しました。",
        u"Файл правил подсветки не найден. Lodestar искал «%s» и «%s»."}},
    {u"FileNotFound", {
        u"\"%s\" does not exist.",
        u"\"%s\" existiert nicht.",
        u"\"%s\" no existe.",
        u"« %s » n'existe pas.",
        u"\"%s\" は存在しません。",
        u"«%s» не существует."}},
};
// clang-format on

} // namespace

void PListLangInitialize() { RegisterLangProvider(&PListLangProvider); }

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

    const TBuiltInLanguage language = BuiltInLanguage(langId);
    for (const TPListText& row : PListTexts)
        SetLangText(QString::fromUtf16(row.Key), QString::fromUtf16(row.Texts[language]));
}

QString LangFormat(const QString& key, const QStringList& args)
{
    const QString text = LangText(key);
    QString result;
    qsizetype next = 0;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0; at = text.indexOf(QLatin1String("%s"), from)) {
        result += QStringView(text).mid(from, at - from);
        if (next < args.size())
            result += args[next++];
        from = at + 2;
    }
    result += QStringView(text).mid(from);
    return result;
}
