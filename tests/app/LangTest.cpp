/*
 * Exercises the table of interface texts, which is global state: providers write keys and texts
 * into it, lookups read it, and registered clients are told when it has been rebuilt. A language
 * change empties the table, then runs the providers in registration order, each first for English
 * (1033) and then for the chosen language, so a key without a translation keeps its English text.
 * Because the state outlives a test, both fixtures finalize it before and after each one. One
 * fixture then starts up as the program does, the other leaves everything unregistered so that
 * single providers can be watched. The last test covers the mapping from locales to language
 * identifiers and uses no table.
 */
#include "app/PListLang.h"
#include "platform/LangID.h"
#include "platform/wynLang.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Gives the names in table order, so comparing two lists checks the order as well as the content.
QStringList Keys(const QList<LangStr>& table)
{
    QStringList keys;
    for (const LangStr& entry : table)
        keys << entry.Name;
    return keys;
}

// Start-up as the program runs it, then English as the main window selects it.
class LangTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        wynLangFinalize();
        // This step registers the 61 shared keys and selects the system's language; the next one
        // adds the program's own keys behind them. The order shows in the key positions checked
        // below.
        wynLangInitialize();
        PListLangInitialize();
        // Fixes the language, since start-up takes it from the system and the expected texts would
        // otherwise depend on the machine.
        SetLanguage(1033);
    }
    void TearDown() override { wynLangFinalize(); }
};

// Nothing registered: the state before start-up.
class LangBare : public ::testing::Test {
protected:
    void SetUp() override { wynLangFinalize(); }
    void TearDown() override { wynLangFinalize(); }
};

// Writes its number into a log shared by several clients, which makes the order of calls visible.
// The log is held by reference and has to outlive the client.
struct TRecordingClient : ILangClient {
    TRecordingClient(std::vector<int>& log, int id) : Log(log), Id(id) {}
    void ReloadLang() override
    {
        Log.push_back(Id);
        // Looking up a text from inside the callback shows that the table is already rebuilt and
        // that a lookup at this point does not block.
        Seen = LangText(QStringLiteral("MenuFile"));
        if (OnReload)
            OnReload();
    }
    std::vector<int>& Log;
    int Id;
    QString Seen;
    std::function<void()> OnReload;
};

// Global because a provider is a plain function and cannot carry a log of its own. A test clears
// it before reading it.
std::vector<std::pair<char, qint32>> ProviderLog;

// Writes one key that is the same for all languages and one that names the language, so the table
// shows both who wrote last and which passes were run.
void ProviderA(qint32 langId)
{
    ProviderLog.emplace_back('A', langId);
    SetLangText(QStringLiteral("Shared"), QStringLiteral("A%1").arg(langId));
    SetLangText(QStringLiteral("OnlyA%1").arg(langId), QStringLiteral("a"));
}

void ProviderB(qint32 langId)
{
    ProviderLog.emplace_back('B', langId);
    SetLangText(QStringLiteral("Shared"), QStringLiteral("B%1").arg(langId));
}

// Stores a text before it throws, so a failed rebuild leaves something to look up. The English
// pass succeeds; only 1036 fails.
void FailingProvider(qint32 langId)
{
    SetLangText(QStringLiteral("Partial"), QStringLiteral("x"));
    if (langId == 1036)
        throw std::runtime_error("provider failed");
}

} // namespace

TEST_F(LangTable, LooksUpExactKeysAndFallsBackToTheKey)
{
    EXPECT_EQ(LangText(QStringLiteral("MenuFile")), QStringLiteral("File"));
    // Keys are case-sensitive: the lower-case spelling is not found and comes back as it is.
    EXPECT_EQ(LangText(QStringLiteral("menufile")), QStringLiteral("menufile"));
    EXPECT_EQ(LangText(QStringLiteral("NoSuchKey")), QStringLiteral("NoSuchKey"));
    EXPECT_EQ(LangText(QString()), QString());
    // Present with an empty text: the empty text, not the key.
    EXPECT_EQ(LangText(QStringLiteral("URLMainPage")), QString());
    EXPECT_EQ(LangText(QStringLiteral("MaskFile")), QStringLiteral(" file"));
    EXPECT_EQ(LangText(QStringLiteral("TableHeaderType")), QStringLiteral("Type"));
    EXPECT_EQ(LangText(QStringLiteral("FilterSample")), QStringLiteral("Filter (for example *.plist;*.list)"));
    EXPECT_EQ(LangText(QStringLiteral("NewVersion")),
              QStringLiteral("The current installed version is %s.\n\rThe latest version available for download "
                             "is %s.\n\r\n\rWould you like to go to the download page?"));

    // The shared keys in their order, then the program's own keys.
    const QStringList keys = Keys(GetLangTable());
    // The first 61 keys are the shared ones, at indexes 0 to 60; the other 97 are the program's
    // own and begin at index 61. The check is fatal because the at() calls below need those
    // indexes to exist.
    ASSERT_EQ(keys.size(), 61 + 10 + 20 + 3 + 7 + 6 + 2 + 6 + 10 + 16 + 2 + 3 + 6 + 4 + 2);
    EXPECT_EQ(keys.first(), QStringLiteral("ButtonYes"));
    EXPECT_EQ(keys.indexOf(QStringLiteral("MenuFile")), 21);
    EXPECT_EQ(keys.at(60), QStringLiteral("NewVersionNo"));
    EXPECT_EQ(keys.at(61), QStringLiteral("TableHeaderType"));
    EXPECT_EQ(keys.at(70), QStringLiteral("FilteringWait"));
    EXPECT_EQ(keys.at(71), QStringLiteral("MenuEditFind"));
}

// The newer program keys (the Edit menu and the find bar among them) come in all six
// languages; the older program keys stay English.
TEST_F(LangTable, FindKeysAreTranslated)
{
    const struct {
        qint32 Id;
        const char16_t* Find;
        const char16_t* NoMatches;
    } cases[] = {
        {1033, u"Find...", u"No matches"},
        {1031, u"Suchen...", u"Keine Treffer"},
        {3082, u"Buscar...", u"Sin coincidencias"},
        {1036, u"Rechercher...", u"Aucun résultat"},
        {1041, u"検索...", u"一致なし"},
        {1049, u"Найти...", u"Нет совпадений"},
    };
    for (const auto& c : cases) {
        SetLanguage(c.Id);
        EXPECT_EQ(LangText(QStringLiteral("MenuEditFind")), QString::fromUtf16(c.Find)) << c.Id;
        EXPECT_EQ(LangText(QStringLiteral("FindNoMatches")), QString::fromUtf16(c.NoMatches)) << c.Id;
        EXPECT_EQ(LangText(QStringLiteral("TableHeaderType")), QStringLiteral("Type")) << c.Id;
    }
}

TEST_F(LangTable, LangFormatFillsEachPlaceholderOnce)
{
    SetLanguage(1033);
    // The first argument itself contains "%s". It has to stay as it is, with "/b" going to the
    // second placeholder; searching again from the start after each replacement would put "/b"
    // inside the first path.
    EXPECT_EQ(LangFormat(QStringLiteral("RulesMissing"), {QStringLiteral("/a/%s"), QStringLiteral("/b")}),
              QStringLiteral("The highlight rules file was not found. Lodestar looked for \"/a/%s\" and \"/b\"."));
    // Too few arguments leave the rest empty; a key without a text gives the key.
    EXPECT_EQ(LangFormat(QStringLiteral("RulesMissing"), {}),
              QStringLiteral("The highlight rules file was not found. Lodestar looked for \"\" and \"\"."));
    // The fallback key is formatted like any other text: "No%sKey" is not found, and its own
    // placeholder is filled with "x".
    EXPECT_EQ(LangFormat(QStringLiteral("No%sKey"), {QStringLiteral("x")}), QStringLiteral("NoxKey"));
    SetLanguage(1049);
    EXPECT_EQ(LangFormat(QStringLiteral("FileNotFound"), {QStringLiteral("a.plist")}), QStringLiteral("«a.plist» не существует."));
}

TEST_F(LangTable, StartUpSelectsTheSystemLanguage)
{
    // Started again without the program's own initialization, so only the 61 shared keys are
    // present.
    wynLangFinalize();
    wynLangInitialize();
    EXPECT_EQ(GetLanguage(), GetSystemDefaultLangID());
    EXPECT_EQ(GetLangTable().size(), 61);
}

TEST_F(LangTable, EachLangIdSelectsItsTable)
{
    // An identifier is the sub-language times 1024 plus the primary language: 2055 is 2 * 1024 + 7
    // and shares its 7 with 1031, so both give German. Sub-languages outside the accepted range
    // fall to English, as 7180 (7 * 1024 + 12) does although 6156 is French. A primary language
    // alone, such as 10, gives English too.
    std::vector<std::pair<qint32, QString>> cases = {
        {1031, S(u"Datei")},   {2055, S(u"Datei")},   {3079, S(u"Datei")},   {4103, S(u"Datei")},
        {5127, S(u"Datei")},   {1036, S(u"Fichier")}, {2060, S(u"Fichier")}, {3084, S(u"Fichier")},
        {4108, S(u"Fichier")}, {5132, S(u"Fichier")}, {6156, S(u"Fichier")}, {1041, S(u"ファイル")},
        {1049, S(u"Файл")},    {1058, S(u"Файл")},    {1059, S(u"Файл")},    {1033, S(u"File")},
        {2057, S(u"File")},    {6153, S(u"File")},    {7180, S(u"File")},    {21514, S(u"File")},
        {1035, S(u"File")},    {10, S(u"File")},      {0, S(u"File")},       {-1, S(u"File")},
    };
    // Covers the Spanish sub-languages 1 to 20, from 1 * 1024 + 10 to 20 * 1024 + 10. The next
    // one, 21514, stands in the list above as English.
    for (qint32 id = 1034; id <= 20490; id += 1024)
        cases.emplace_back(id, S(u"Archivo"));
    // Taken while English is still selected, as SetUp left it.
    const QStringList englishKeys = Keys(GetLangTable());
    for (const auto& [id, menuFile] : cases) {
        SetLanguage(id);
        // The identifier is kept as given, even when its texts come from another language's table
        // or from English.
        EXPECT_EQ(GetLanguage(), id);
        EXPECT_EQ(LangText(QStringLiteral("MenuFile")), menuFile) << id;
        // English is laid down first and the language over it, in place.
        EXPECT_EQ(Keys(GetLangTable()), englishKeys) << id;
        EXPECT_EQ(LangText(QStringLiteral("TableHeaderType")), QStringLiteral("Type")) << id;
    }
}

TEST_F(LangTable, TellingRowsOfEachLanguage)
{
    // The order of these identifiers is the order of the five columns in the rows below.
    const qint32 ids[] = {1031, 3082, 1036, 1041, 1049};
    const struct {
        const char16_t* Key;
        const char16_t* Texts[5];
    } rows[] = {
        {u"MenuFile", {u"Datei", u"Archivo", u"Fichier", u"ファイル", u"Файл"}},
        {u"MenuView", {u"Ansehen", u"Ver", u"Afficher", u"表示", u"Вид"}},
        {u"MenuFileExit", {u"Verlassen", u"Salir", u"Quitter", u"終了", u"Выход"}},
        {u"MenuEditCopyAsXml", {u"Als XML kopieren", u"Copiar como XML", u"Copier en XML", u"XML としてコピー", u"Копировать как XML"}},
        {u"MenuHelpAbout", {u"Vorstellung", u"Acerca de", u"A propos", u"情報", u"О программе"}},
        {u"About", {u"Vorstellung", u"Acerca de", u"A propos", u"情報", u"О программе"}},
        {u"AboutBuildTime",
         {u"Erstellungszeit %s", u"Fecha de creación %s", u"Temps de construction %s", u"ビルド時刻 %s",
          u"Дата компиляции %s"}},
        {u"ButtonOk", {u"Ok", u"Aceptar", u"Ok", u"OK", u"Ок"}},
        {u"ButtonCancel", {u"Abbrechen", u"Cancelar", u"Annuler", u"キャンセル", u"Отмена"}},
        {u"ButtonStop", {u"Stop", u"Detener", u"Stop", u"停止", u"Стоп"}},
        {u"Hour", {u"Stunde(n)", u"hora", u"heure", u"時", u"час."}},
        {u"Min", {u"Min", u"minuto", u"min.", u"分", u"мин."}},
        {u"Sec", {u"sek", u"segundo", u"sec.", u"秒", u"сек."}},
        {u"Calculated", {u"berechnet", u"calculado", u"calculé", u"計算済", u"рассчитывается"}},
        // Left out by every table but Russian: the English text stays.
        {u"MenuFileSaveAs", {u"Save as...", u"Save as...", u"Save as...", u"Save as...", u"Сохранить как..."}},
        {u"MenuOptionsLang", {u"Sprache", u"Idioma", u"Language", u"言語", u"Язык"}},
        {u"URLHomePage", {u"", u"", u"", u"", u""}},
        {u"TableHeaderComment", {u"Comment", u"Comment", u"Comment", u"Comment", u"Comment"}},
        // The program's own translated keys.
        {u"AccessibleTreeLevel", {u"Ebene %s", u"Nivel %s", u"Niveau %s", u"レベル %s", u"Уровень %s"}},
        {u"MenuHelpRules",
         {u"Hervorhebungsregeln", u"Reglas de resaltado", u"Règles de surlignage", u"強調表示ルール", u"Правила подсветки"}},
        {u"WriteExporting", {u"Exportieren", u"Exportando", u"Exportation", u"エクスポート中", u"Экспорт"}},
        {u"FileNotPList", {u"%s ist keine Eigenschaftsliste", u"%s no es una lista de propiedades",
                           u"%s n'est pas une liste de propriétés", u"%s はプロパティ リストではありません",
                           u"%s не является списком свойств"}},
    };
    for (int lang = 0; lang < 5; ++lang) {
        SetLanguage(ids[lang]);
        for (const auto& row : rows)
            EXPECT_EQ(LangText(S(row.Key)), S(row.Texts[lang])) << ids[lang] << " " << S(row.Key).toStdString();
    }
    SetLanguage(1041);
    // The space at the end is part of the text and must survive.
    EXPECT_TRUE(LangText(QStringLiteral("RemainedTime")).endsWith(QStringLiteral("%s ")));
}

TEST_F(LangBare, EachTableGivesItsKeysInEnglishOrder)
{
    // Calling the provider directly skips the emptying and the English pass that SetLanguage
    // brings, so the table holds just what this one language supplies.
    BuiltInLangProvider(1033);
    const QStringList english = Keys(GetLangTable());
    ASSERT_EQ(english.size(), 61);

    // In the full table these keys show their English text under the languages that leave them
    // out.
    const QStringList leftOutByGerman = {
        QStringLiteral("MenuFileSaveAs"), QStringLiteral("MenuFileSaveAll"), QStringLiteral("URLMainPage"),
        QStringLiteral("URLHomePage"),    QStringLiteral("URLDownloadPage"), QStringLiteral("URLSupportEMail")};
    const struct {
        qint32 Id;
        QStringList LeftOut;
    } cases[] = {
        {1031, leftOutByGerman},
        {3082, leftOutByGerman},
        {1041, leftOutByGerman},
        {1036, leftOutByGerman + QStringList{QStringLiteral("MenuOptionsLang")}},
        {1049, {}},
    };
    for (const auto& c : cases) {
        // The provider only adds or replaces, so without this the keys of the previous case would
        // still be in the table.
        wynLangFinalize();
        BuiltInLangProvider(c.Id);
        // Starts from the English order and takes keys out, which leaves the others in their
        // places; a table that lists its keys in another order fails.
        QStringList expected = english;
        for (const QString& key : c.LeftOut)
            expected.removeOne(key);
        EXPECT_EQ(Keys(GetLangTable()), expected) << c.Id;
        // Every text the table gives is its own: none is left blank by mistake.
        for (const LangStr& entry : GetLangTable()) {
            // The URL keys are exempt because their texts may be empty on purpose.
            if (!entry.Name.startsWith(QStringLiteral("URL"))) {
                EXPECT_FALSE(entry.Value.isEmpty()) << c.Id << " " << entry.Name.toStdString();
            }
        }
    }
}

TEST_F(LangBare, SetLangTextReplacesInPlaceOrAppends)
{
    SetLangText(QStringLiteral("A"), QStringLiteral("1"));
    SetLangText(QStringLiteral("B"), QStringLiteral("2"));
    SetLangText(QStringLiteral("C"), QStringLiteral("3"));
    // An empty text does not remove the key: B stays at index 1 with nothing in it. The lower-case
    // "b" below is a different key and goes to the end.
    SetLangText(QStringLiteral("B"), QString());
    SetLangText(QStringLiteral("b"), QStringLiteral("4"));
    const QList<LangStr> table = GetLangTable();
    ASSERT_EQ(Keys(table), (QStringList{"A", "B", "C", "b"}));
    EXPECT_EQ(table.at(1).Value, QString());
    EXPECT_EQ(LangText(QStringLiteral("B")), QString());
    EXPECT_EQ(LangText(QStringLiteral("b")), QStringLiteral("4"));
}

TEST_F(LangBare, ProvidersLayDownEnglishThenTheLanguageInRegistrationOrder)
{
    ProviderLog.clear();
    SetLanguage(1049); // no provider yet: only the language is stored
    EXPECT_TRUE(GetLangTable().isEmpty());

    RegisterLangProvider(&ProviderA);
    RegisterLangProvider(&ProviderB);
    using Log = std::vector<std::pair<char, qint32>>;
    // Registering a provider runs it at once, for English and then for the stored language. The
    // log has four entries, so registering B did not run A again.
    EXPECT_EQ(ProviderLog, (Log{{'A', 1033}, {'A', 1049}, {'B', 1033}, {'B', 1049}}));
    EXPECT_EQ(LangText(QStringLiteral("Shared")), QStringLiteral("B1049"));

    ProviderLog.clear();
    SetLanguage(1031);
    EXPECT_EQ(ProviderLog, (Log{{'A', 1033}, {'A', 1031}, {'B', 1033}, {'B', 1031}}));
    // The later provider wins; the table was emptied, so the old language's keys are gone.
    EXPECT_EQ(LangText(QStringLiteral("Shared")), QStringLiteral("B1031"));
    // "Shared" stays first because A's English pass created it; the three later writes replace its
    // text in place.
    EXPECT_EQ(Keys(GetLangTable()), (QStringList{"Shared", "OnlyA1033", "OnlyA1031"}));
    EXPECT_EQ(LangText(QStringLiteral("OnlyA1049")), QStringLiteral("OnlyA1049"));
}

TEST_F(LangTable, ClientsReloadOnRegistrationAndLastRegisteredFirst)
{
    std::vector<int> log;
    TRecordingClient first(log, 1), second(log, 2), third(log, 3);
    RegisterLangClient(&first);
    RegisterLangClient(&second);
    RegisterLangClient(&third);
    // Registration tells only the client being added. Had the earlier ones been told again, the
    // log would be longer than three entries.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(first.Seen, QStringLiteral("File"));

    log.clear();
    SetLanguage(1031);
    // A language change goes through the clients backwards, from the last registered to the first.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    // Told after the rebuild, and free to look texts up.
    EXPECT_EQ(first.Seen, QStringLiteral("Datei"));

    log.clear();
    UnregisterLangClient(&second);
    // Unregistering a client that is no longer registered does nothing.
    UnregisterLangClient(&second);
    // A new provider changes the texts, so the clients still registered are told here as well,
    // again in reverse order.
    RegisterLangProvider(&PListLangProvider);
    EXPECT_EQ(log, (std::vector<int>{3, 1}));

    UnregisterLangClient(&first);
    UnregisterLangClient(&third);
    log.clear();
    ReloadLangClients();
    EXPECT_TRUE(log.empty());
}

TEST_F(LangTable, AClientMayUnregisterClientsWhileReloading)
{
    std::vector<int> log;
    TRecordingClient first(log, 1), second(log, 2), third(log, 3);
    RegisterLangClient(&first);
    RegisterLangClient(&second);
    RegisterLangClient(&third);
    // Runs in the middle of the round 3, 2, 1. The client removes itself while it is being called
    // and also the one whose turn comes next, so the walk must neither lose its place nor call a
    // client that has just gone.
    second.OnReload = [&] {
        UnregisterLangClient(&second);
        UnregisterLangClient(&first);
    };
    log.clear();
    ReloadLangClients();
    EXPECT_EQ(log, (std::vector<int>{3, 2}));
    log.clear();
    ReloadLangClients();
    // The removals last: only the third client is left for the next round.
    EXPECT_EQ(log, (std::vector<int>{3}));
}

TEST_F(LangBare, AFailingProviderReleasesTheLockAndLeavesClientsUntold)
{
    RegisterLangProvider(&FailingProvider);
    std::vector<int> log;
    TRecordingClient client(log, 1);
    RegisterLangClient(&client);
    // Registering the client already called it once; that entry must not be mistaken for a call
    // after the failure.
    log.clear();

    EXPECT_THROW(SetLanguage(1036), std::runtime_error);
    EXPECT_TRUE(log.empty());
    // The language is stored before the table is rebuilt, so it remains 1036 although the provider
    // threw.
    EXPECT_EQ(GetLanguage(), 1036);
    // Another thread can take the lock again.
    QString seen;
    // A second thread is needed because a lock that its owner may take again would let this thread
    // through even if it were still held. If it were, the join would hang.
    std::thread reader([&] { seen = LangText(QStringLiteral("Partial")); });
    reader.join();
    // The text written before the exception is still there: a failed rebuild is not rolled back.
    EXPECT_EQ(seen, QStringLiteral("x"));
}

TEST_F(LangTable, LookupsFromAnotherThreadNeverSeeAHalfBuiltTable)
{
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const QString text = LangText(QStringLiteral("MenuFile"));
            // A lookup in an emptied table would give the key "MenuFile", so that state is counted
            // as bad. "File" is accepted at any moment, which means the English pass of a German
            // rebuild would not be noticed.
            if (text != QStringLiteral("File") && text != QStringLiteral("Datei"))
                ++bad;
        }
    });
    // Even rounds select English and odd ones German, so the reader keeps meeting a table that is
    // being replaced.
    for (int i = 0; i < 300; ++i)
        SetLanguage(i % 2 ? 1031 : 1033);
    // Ends the reader's loop; it has to be set before the join, which would otherwise wait
    // forever.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(LangID, MapsLocalesToWindowsLanguageIdentifiers)
{
    // The mapping does not depend on which languages have texts: Italian gets its own 1040
    // although the program shows English for it. Belgium has no German identifier, so de_BE gets
    // sub-language 1, 1 * 1024 + 7 = 1031.
    const struct {
        const char* Locale;
        qint32 LangID;
    } cases[] = {
        {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"de_DE", 1031}, {"de_CH", 2055},
        {"de_AT", 3079}, {"es_ES", 3082}, {"es_MX", 2058}, {"es_AR", 11274}, {"fr_FR", 1036},
        {"fr_CA", 3084}, {"fr_BE", 2060}, {"ja_JP", 1041}, {"ru_RU", 1049}, {"uk_UA", 1058},
        {"be_BY", 1059}, {"it_IT", 1040}, {"C", 1033},
        // A country without its own identifier: the language's default sub-language.
        {"de_BE", 1031}, {"ru_UA", 1049}, {"pl_PL", 1045},
        // A language Windows gives no identifier here.
        {"sw_KE", 0x1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleToLangID(QLocale(QString::fromLatin1(c.Locale))), c.LangID) << c.Locale;
}
