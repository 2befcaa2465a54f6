/*
 * Holds the program's interface texts in one process-wide table of key and text, and refills it
 * when the language changes. Providers are functions that write rows through SetLangText. Each is
 * run first for English and then for the wanted language, so the second run overwrites what it can
 * translate and the rest stays English. Once the table is filled, the registered clients are told
 * to reload, and they fetch their texts by key. Start-up stores the system language before adding
 * the built-in provider, and shutdown drops both lists and the table.
 */
#include "wynLang.h"

#include "platform/LangID.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Recursive, so that a provider may look texts up while SetLanguage holds the lock.
// Constant-initialised: lookups are safe before start-up and after shutdown too.
QRecursiveMutex Lock;
// Keys are unique because SetLangText replaces an existing row; rows stay in the order their keys
// were first set.
QList<LangStr> Table;
// Stays 0 until SetLanguage runs; BuiltInLanguage maps 0 to English, so a provider registered
// before then still fills in usable texts.
qint32 CurrentLanguage = 0;
// Null until the first registration and again after wynLangFinalize, so every use tests the
// pointer first.
std::unique_ptr<std::vector<TLangProviderProc>> Providers;
// Clients are not owned: one must unregister before it is destroyed, or the next reload calls a
// dangling pointer.
std::unique_ptr<std::vector<ILangClient*>> Clients;

constexpr qint32 LangEnglish = 1033;

// One row per shared key, in table order; a key a language leaves out keeps its English
// text.
// clang-format off
constexpr TLangRow BuiltInTexts[] = {
    {u"ButtonYes", {u"Yes", u"Ja", u"Sí", u"Oui", u"はい", u"Да"}},
    {u"ButtonNo", {u"No", u"Nein", u"No", u"Non", u"いいえ", u"Нет"}},
    {u"ButtonOk", {u"Ok", u"Ok", u"Aceptar", u"Ok", u"OK", u"Ок"}},
    {u"ButtonCancel", {u"Cancel", u"Abbrechen", u"Cancelar", u"Annuler", u"キャンセル", u"Отмена"}},
    {u"ButtonAbort", {u"Abort", u"Abbruch", u"Anular", u"Abandonner", u"中止", u"Прервать"}},
    {u"ButtonRetry", {u"Retry", u"Wiederholen", u"Reintentar", u"Réessayer", u"再試行", u"Повторить"}},
    {u"ButtonIgnore", {u"Ignore", u"Ignorieren", u"Omitir", u"Ignorer", u"無視", u"Пропустить"}},
    {u"ButtonAll", {u"All", u"Alle", u"Todos", u"Tous", u"すべて", u"Все"}},
    {u"ButtonNoToAll", {u"No to all", u"Nein für alle", u"No a todo", u"Non pour tous", u"すべていいえ", u"Нет для всех"}},
    {u"ButtonYesToAll", {u"Yes to all", u"Ja für alle", u"Sí a todo", u"Oui pour tous", u"すべてはい", u"Да для всех"}},
    {u"ButtonHelp", {u"Help", u"Hilfe", u"Ayuda", u"Aide", u"ヘルプ", u"Справка"}},
    {u"ButtonClose", {u"Close", u"Schließen", u"Cerrar", u"Fermer", u"閉じる", u"Закрыть"}},
    {u"ButtonExit", {u"Exit", u"Beenden", u"Salir", u"Quitter", u"終了", u"Выход"}},
    {u"ButtonStop", {u"Stop", u"Stop", u"Detener", u"Stop", u"停止", u"Стоп"}},
    {u"CaptionInfo", {u"Information", u"Information", u"Información", u"Information", u"情報", u"Информация"}},
    {u"CaptionConfirmation", {u"Confirmation", u"Bestätigung", u"Confirmación", u"Confirmation", u"確認", u"Подтверждение"}},
    {u"CaptionWarning", {u"Warning", u"Warnung", u"Advertencia", u"Avertissement", u"警告", u"Предупреждение"}},
    {u"CaptionError", {u"Error", u"Fehler", u"Error", u"Erreur", u"エラー", u"Ошибка"}},
    {u"MaskAllFiles", {u"All files", u"Alle Dateien", u"Todos los archivos", u"Tous les fichiers", u"すべてのファイル", u"Все файлы"}},
    {u"MaskAllSupportedFiles", {u"All supported files", u"Alle unterstützten Dateien", u"Todos los archivos compatibles", u"Tous les fichiers pris en charge", u"サポートされているすべてのファイル", u"Все поддерживаемые файлы"}},
    {u"MaskFile", {u" file", u"-Datei", u" (archivo)", u" (fichier)", u" ファイル", u" (файл)"}},
    {u"MenuFile", {u"File", u"Datei", u"Archivo", u"Fichier", u"ファイル", u"Файл"}},
    {u"MenuFileNew", {u"New", u"Neu", u"Nuevo", u"Nouveau", u"新規作成", u"Создать"}},
    {u"MenuFileOpen", {u"Open...", u"Öffnen...", u"Abrir...", u"Ouvrir...", u"開く...", u"Открыть..."}},
    {u"MenuFileMerge", {u"Merge with...", u"Zusammenführen mit...", u"Combinar con...", u"Fusionner avec...", u"マージ...", u"Объединить с..."}},
    {u"MenuFileReopen", {u"Reopen", u"Erneut öffnen", u"Volver a abrir", u"Rouvrir", u"再度開く", u"Открыть повторно"}},
    {u"MenuFileSave", {u"Save", u"Speichern", u"Guardar", u"Enregistrer", u"保存", u"Сохранить"}},
    {u"MenuFileSaveAs", {u"Save as...", nullptr, nullptr, nullptr, nullptr, u"Сохранить как..."}},
    {u"MenuFileSaveAll", {u"Save all", nullptr, nullptr, nullptr, nullptr, u"Сохранить все"}},
    {u"MenuFileClose", {u"Close", u"Schließen", u"Cerrar", u"Fermer", u"閉じる", u"Закрыть"}},
    {u"MenuFileExit", {u"Exit", u"Verlassen", u"Salir", u"Quitter", u"終了", u"Выход"}},
    {u"MenuEdit", {u"Edit", u"Bearbeiten", u"Edición", u"Édition", u"編集", u"Правка"}},
    {u"MenuEditCopy", {u"Copy", u"Kopieren", u"Copiar", u"Copier", u"コピー", u"Копировать"}},
    {u"MenuEditCut", {u"Cut", u"Ausschneiden", u"Cortar", u"Couper", u"切り取り", u"Вырезать"}},
    {u"MenuEditPaste", {u"Paste", u"Einfügen", u"Pegar", u"Coller", u"貼り付け", u"Вставить"}},
    {u"MenuView", {u"View", u"Ansehen", u"Ver", u"Afficher", u"表示", u"Вид"}},
    {u"MenuOptions", {u"Options", u"Optionen", u"Opciones", u"Options", u"オプション", u"Настройки"}},
    {u"MenuOptionsLang", {u"Language", u"Sprache", u"Idioma", nullptr, u"言語", u"Язык"}},
    {u"MenuOptionsSaveLang", {u"Save lang file", u"Sprachdatei speichern", u"Guardar archivo de idioma", u"Enregistrer le fichier de langue", u"言語ファイルを保存", u"Сохранить языковой файл"}},
    {u"MenuHelp", {u"Help", u"Hilfe", u"Ayuda", u"Aide", u"ヘルプ", u"Справка"}},
    {u"MenuHelpHomePage", {u"Home page", u"Homepage", u"Página principal", u"Page d'accueil", u"ホームページ", u"Домашняя страница"}},
    {u"MenuHelpUpdate", {u"Check updates", u"Nach Updates suchen", u"Buscar actualizaciones", u"Rechercher des mises à jour", u"更新の確認", u"Проверить обновления"}},
    {u"MenuHelpUpdate2", {u"Checking for updates", u"Suche nach Updates", u"Buscando actualizaciones", u"Recherche de mises à jour", u"更新を確認しています", u"Проверка обновлений"}},
    {u"MenuHelpAbout", {u"About", u"Vorstellung", u"Acerca de", u"A propos", u"情報", u"О программе"}},
    {u"About", {u"About", u"Vorstellung", u"Acerca de", u"A propos", u"情報", u"О программе"}},
    {u"AboutVersion", {u"Version %s", u"Version %s", u"Versión %s", u"Version %s", u"バージョン %s", u"Версия %s"}},
    {u"AboutBuildTime", {u"Build time %s", u"Erstellungszeit %s", u"Fecha de creación %s", u"Temps de construction %s", u"ビルド時刻 %s", u"Дата компиляции %s"}},
    {u"URLMainPage", {u"", nullptr, nullptr, nullptr, nullptr, u""}},
    {u"URLHomePage", {u"", nullptr, nullptr, nullptr, nullptr, u""}},
    {u"URLDownloadPage", {u"", nullptr, nullptr, nullptr, nullptr, u""}},
    {u"URLSupportEMail", {u"", nullptr, nullptr, nullptr, nullptr, u""}},
    {u"lngUnnamed", {u"Unnamed %s", u"Unbenannt %s", u"Sin nombre %s", u"Sans nom %s", u"無題 %s", u"Безымянный %s"}},
    {u"SaveChangesToFilename", {u"Save changes to %s?", u"Änderungen an %s speichern?", u"¿Guardar los cambios en %s?", u"Enregistrer les modifications de %s ?", u"%s への変更を保存しますか?", u"Сохранить изменения в %s?"}},
    {u"Progress", {u"Progress", u"Fortschritt", u"Progreso", u"Progression", u"進行状況", u"Ход выполнения"}},
    {u"RemainedTime", {u"Remained time: %s", u"Verbleibende Zeit: %s", u"Tiempo restante: %s", u"Temps restant : %s", u"残り時間: %s ", u"Осталось времени: %s"}},
    {u"Calculated", {u"calculated", u"berechnet", u"calculado", u"calculé", u"計算済", u"рассчитывается"}},
    {u"Hour", {u"hour", u"Stunde(n)", u"hora", u"heure", u"時", u"час."}},
    {u"Min", {u"min", u"Min", u"minuto", u"min.", u"分", u"мин."}},
    {u"Sec", {u"sec", u"sek", u"segundo", u"sec.", u"秒", u"сек."}},
    {u"NewVersion", {
        u"The current installed version is %s.\n\rThe latest version available for download is %s.\n\r\n\rWould you like to go to the download page?",
        u"Die installierte Version ist %s.\n\rDie neueste zum Herunterladen verfügbare Version ist %s.\n\r\n\rMöchten Sie die Download-Seite öffnen?",
        u"La versión instalada actualmente es %s.\n\rLa última versión disponible para descargar es %s.\n\r\n\r¿Desea ir a la página de descarga?",
        u"La version installée est %s.\n\rLa dernière version disponible au téléchargement est %s.\n\r\n\rVoulez-vous aller à la page de téléchargement ?",
        u"現在インストールされているバージョンは %s です。\n\rダウンロード可能な最新バージョンは %s です。\n\r\n\rダウンロード ページを開きますか?",
        u"Установленная версия: %s.\n\rПоследняя версия, доступная для загрузки: %s.\n\r\n\rПерейти на страницу загрузки?"}},
    {u"NewVersionNo", {u"Your version is most current.", u"Sie verwenden die aktuellste Version.", u"Su versión es la más reciente.", u"Votre version est la plus récente.", u"お使いのバージョンは最新です。", u"У вас самая последняя версия."}},
};
// clang-format on

} // namespace

// Picks the text column for a Windows language identifier. Several regional variants share one
// column, and an identifier that matches nothing, 0 included, gets English.
TBuiltInLanguage BuiltInLanguage(qint32 langId)
{
    switch (langId) {
    case 1031: case 2055: case 3079: case 4103: case 5127:
        return German;
    case 1036: case 2060: case 3084: case 4108: case 5132: case 6156:
        return French;
    case 1041:
        return Japanese;
    case 1049: case 1058: case 1059:
        return Russian;
    // Spanish is left to the arithmetic test below, as its variants lie 1024 apart: 3082 - 1034 =
    // 2048, a multiple of 1024, so 3082 is Spanish, while 1043 leaves 9 and falls through to
    // English.
    default:
        break;
    }
    // Every Spanish sub-language from 1034 (0x040A) to 20490 (0x500A).
    if (langId >= 1034 && langId <= 20490 && (langId - 1034) % 1024 == 0)
        return Spanish;
    return English;
}

// The order matters: registering a provider runs it for the stored language, so that language has
// to be set first. Clients registered earlier are reloaded by both steps.
void wynLangInitialize()
{
    // No provider yet: this only stores the language the built-in tables are laid down in.
    SetLanguage(GetSystemDefaultLangID());
    RegisterLangProvider(&BuiltInLangProvider);
}

// Afterwards LangText gives back the key itself, while the stored language number is kept. Clients
// are not told of the change.
void wynLangFinalize()
{
    // Dropping the whole list, not just its entries, lets a client destroyed later still call
    // UnregisterLangClient, which returns at once on a null list.
    Clients.reset();
    Providers.reset();
    QMutexLocker locker(&Lock);
    Table.clear();
}

// Finds the text by a linear, case-sensitive search. An unknown key is returned unchanged, so a
// missing text shows up as its key, for example "MenuFile".
QString LangText(const QString& key)
{
    QMutexLocker locker(&Lock);
    // The const view keeps the loop from detaching the list, which would copy it whenever a result
    // of GetLangTable still shares its data.
    for (const LangStr& entry : std::as_const(Table)) {
        if (entry.Name == key)
            return entry.Value;
    }
    return key;
}

// Replaces the text in place or appends a new row, so the last writer of a key wins. The
// English-then-language filling relies on this.
void SetLangText(const QString& key, const QString& text)
{
    for (LangStr& entry : Table) {
        if (entry.Name == key) {
            entry.Value = text;
            return;
        }
    }
    Table.append(LangStr{key, text});
}

void SetLanguage(qint32 langId)
{
    {
        // Held for the whole refill, so a lookup from another thread waits instead of finding a
        // half-filled table.
        QMutexLocker locker(&Lock);
        // This also discards texts set directly through SetLangText; only what the providers write
        // comes back.
        Table.clear();
        CurrentLanguage = langId;
        if (Providers) {
            for (TLangProviderProc proc : *Providers) {
                // For 1036, "MenuFile" becomes "File" and then "Fichier", while "MenuFileSaveAs"
                // has no French text and stays "Save as...". As both runs belong to one provider,
                // a later provider's English text replaces an earlier one's translation of the
                // same key.
                proc(LangEnglish);
                proc(langId);
            }
        }
    }
    // Done after the lock is released, so client code does not run while other threads are kept
    // from looking texts up.
    ReloadLangClients();
}

// Gives the identifier as it was set, not the column it resolved to: after SetLanguage(1043) this
// is 1043, though the built-in texts are English.
qint32 GetLanguage()
{
    QMutexLocker locker(&Lock);
    return CurrentLanguage;
}

void RegisterLangProvider(TLangProviderProc proc)
{
    if (!proc)
        return;
    if (!Providers)
        Providers = std::make_unique<std::vector<TLangProviderProc>>();
    // Duplicates are not checked: a provider registered twice runs twice on each language change.
    Providers->push_back(proc);
    // Running it now adds its texts to the current table without a full refill, overwriting keys
    // that earlier providers set.
    proc(LangEnglish);
    proc(CurrentLanguage);
    ReloadLangClients();
}

// Calls ReloadLang before returning, so the client must be fully constructed: from a base class
// constructor, the derived override would not be reached. TwynAction registers in
// AfterConstruction for this reason.
void RegisterLangClient(ILangClient* client)
{
    if (!client)
        return;
    if (!Clients)
        Clients = std::make_unique<std::vector<ILangClient*>>();
    Clients->push_back(client);
    client->ReloadLang();
}

void UnregisterLangClient(ILangClient* client)
{
    if (!Clients)
        return;
    // Removes one entry only, so a client registered twice must be unregistered twice. An unknown
    // client is ignored.
    const auto it = std::find(Clients->begin(), Clients->end(), client);
    if (it != Clients->end())
        Clients->erase(it);
}

void TLangClientRegistration::Register(ILangClient* AClient)
{
    // Releases the previous client first, so this object holds one registration at most. Passing
    // null therefore only unregisters.
    Reset();
    // Stored before registering, because that calls ReloadLang at once, and a Reset made from
    // there must already find the client.
    FClient = AClient;
    RegisterLangClient(AClient);
}

void TLangClientRegistration::Reset()
{
    // The exchange empties FClient before the unregister call runs, so a repeated Reset does
    // nothing.
    if (FClient)
        UnregisterLangClient(std::exchange(FClient, nullptr));
}

// Calls the clients from the newest to the oldest. One that registers during the walk is not in
// the copy, but RegisterLangClient has already loaded it.
void ReloadLangClients()
{
    if (!Clients)
        return;
    // A client may unregister itself or another one while it reloads: walk a copy and
    // call only those still registered.
    const std::vector<ILangClient*> snapshot = *Clients;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        // The pointer is tested on each turn because a reload may end in wynLangFinalize, which
        // drops the list. The search compares addresses only, so a client that is already
        // destroyed is not touched.
        if (Clients && std::find(Clients->begin(), Clients->end(), *it) != Clients->end())
            (*it)->ReloadLang();
    }
}

// The returned list is a snapshot: Qt shares its data until one side is modified, so later
// language changes do not alter it.
QList<LangStr> GetLangTable()
{
    QMutexLocker locker(&Lock);
    return Table;
}

// Writes one language's column of ARows into the table; ARows must hold at least ACount rows, with
// zero-terminated strings.
void SetLangRows(const TLangRow* ARows, size_t ACount, qint32 langId)
{
    const TBuiltInLanguage language = BuiltInLanguage(langId);
    for (size_t i = 0; i < ACount; ++i) {
        // A null text is skipped, not stored, which leaves the English text from the preceding run
        // in place.
        if (const char16_t* text = ARows[i].Texts[language])
            SetLangText(QString::fromUtf16(ARows[i].Key), QString::fromUtf16(text));
    }
}

// The row count comes from the array itself, so a row added to BuiltInTexts is picked up without
// further changes.
void BuiltInLangProvider(qint32 langId) { SetLangRows(BuiltInTexts, std::size(BuiltInTexts), langId); }

