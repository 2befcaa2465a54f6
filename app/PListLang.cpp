#include "PListLang.h"

#include "platform/wynLang.h"

#include <iterator>

namespace {

// Keys of the Edit menu, the find bar, archive references, file offsets, accessible names,
// the rules and start-up messages, copying and exporting, comparing, in English, German, Spanish,
// French, Japanese and Russian.
// clang-format off
constexpr TLangRow ProgramTexts[] = {
    {u"MenuEditFind", {u"Find...", u"Suchen...", u"Buscar...", u"Rechercher...", u"検索...", u"Найти..."}},
    {u"MenuEditFindNext", {u"Find next", u"Weitersuchen", u"Buscar siguiente", u"Rechercher le suivant", u"次を検索", u"Найти далее"}},
    {u"MenuEditFindPrevious", {u"Find previous", u"Rückwärts suchen", u"Buscar anterior", u"Rechercher le précédent", u"前を検索", u"Найти ранее"}},
    {u"MenuEditGoToReference", {u"Go to referenced object", u"Zum referenzierten Objekt", u"Ir al objeto referido", u"Aller à l'objet référencé", u"参照先のオブジェクトへ移動", u"Перейти к объекту по ссылке"}},
    {u"MenuEditBack", {u"Back", u"Zurück", u"Atrás", u"Précédent", u"戻る", u"Назад"}},
    {u"MenuEditForward", {u"Forward", u"Vorwärts", u"Adelante", u"Suivant", u"進む", u"Вперёд"}},
    {u"MenuViewFileOffsets", {u"File offsets", u"Dateipositionen", u"Posiciones en el archivo", u"Positions dans le fichier", u"ファイル内オフセット", u"Смещения в файле"}},
    {u"FindLabel", {u"Find:", u"Suchen:", u"Buscar:", u"Rechercher :", u"検索:", u"Найти:"}},
    {u"FindMatchCase", {u"Match case", u"Groß-/Kleinschreibung", u"Coincidir mayúsculas", u"Respecter la casse", u"大文字と小文字を区別", u"С учётом регистра"}},
    {u"FindRegExp", {u"Regular expression", u"Regulärer Ausdruck", u"Expresión regular", u"Expression régulière", u"正規表現", u"Регулярное выражение"}},
    {u"FindPaths", {u"Paths", u"Pfade", u"Rutas", u"Chemins", u"パス", u"Пути"}},
    {u"FindStatus", {u"Find result", u"Suchergebnis", u"Resultado de la búsqueda", u"Résultat de la recherche", u"検索結果", u"Результат поиска"}},
    {u"FindMatchOf", {u"%1 of %2", u"%1 von %2", u"%1 de %2", u"%1 sur %2", u"%1 / %2 件", u"%1 из %2"}},
    {u"FindMatchCount", {u"Matches: %1", u"Treffer: %1", u"Coincidencias: %1", u"Résultats : %1", u"一致: %1 件", u"Совпадений: %1"}},
    {u"FindNoMatches", {u"No matches", u"Keine Treffer", u"Sin coincidencias", u"Aucun résultat", u"一致なし", u"Нет совпадений"}},
    {u"FindSearching", {u"Searching...", u"Suche läuft...", u"Buscando...", u"Recherche...", u"検索中...", u"Поиск..."}},
    {u"FindWrapped", {u"search wrapped around", u"Suche am anderen Ende fortgesetzt", u"la búsqueda volvió al principio", u"la recherche a repris au début", u"折り返して検索しました", u"поиск продолжен с другого конца"}},
    {u"FindPatternError", {u"%1 at offset %2", u"%1 an Position %2", u"%1 en la posición %2", u"%1 à la position %2", u"%1 (位置 %2)", u"%1 в позиции %2"}},
    {u"FindTooCostly", {u"Pattern too costly at row %1", u"Muster zu aufwendig in Zeile %1", u"Patrón demasiado costoso en la fila %1", u"Motif trop coûteux à la ligne %1", u"行 %1 でパターンの処理が重すぎます", u"Шаблон слишком сложен в строке %1"}},
    {u"AccessibleTreeName", {u"Property list", u"Eigenschaftsliste", u"Lista de propiedades", u"Liste de propriétés", u"プロパティ リスト", u"Список свойств"}},
    {u"AccessibleTreeLevel", {u"Level %s", u"Ebene %s", u"Nivel %s", u"Niveau %s", u"レベル %s", u"Уровень %s"}},
    {u"AccessibleHexPaneName", {u"Bytes of the focused value", u"Bytes des gewählten Werts", u"Bytes del valor seleccionado", u"Octets de la valeur sélectionnée", u"選択した値のバイト", u"Байты выбранного значения"}},
    {u"AccessibleFirstHexPaneName", {u"Bytes of the first document's focused value", u"Bytes des gewählten Werts im ersten Dokument", u"Bytes del valor seleccionado del primer documento", u"Octets de la valeur sélectionnée du premier document", u"1 番目の文書で選択した値のバイト", u"Байты выбранного значения первого документа"}},
    {u"AccessibleSecondHexPaneName", {u"Bytes of the second document's focused value", u"Bytes des gewählten Werts im zweiten Dokument", u"Bytes del valor seleccionado del segundo documento", u"Octets de la valeur sélectionnée du second document", u"2 番目の文書で選択した値のバイト", u"Байты выбранного значения второго документа"}},
    {u"MenuFileOpenRecent", {u"Open recent", u"Zuletzt geöffnet", u"Abrir reciente", u"Ouvrir un fichier récent", u"最近使ったファイル", u"Недавние файлы"}},
    {u"MenuFileClearRecent", {u"Clear list", u"Liste leeren", u"Vaciar la lista", u"Vider la liste", u"一覧を消去", u"Очистить список"}},
    {u"MenuFileReload", {u"Reload", u"Neu laden", u"Recargar", u"Recharger", u"再読み込み", u"Перезагрузить"}},
    {u"MenuViewLanguage", {u"Language", u"Sprache", u"Idioma", u"Langue", u"言語", u"Язык"}},
    {u"OpenFilterPropertyLists", {u"Property lists", u"Eigenschaftslisten", u"Listas de propiedades", u"Listes de propriétés", u"プロパティリスト", u"Списки свойств"}},
    {u"OpenFilterAllFiles", {u"All files", u"Alle Dateien", u"Todos los archivos", u"Tous les fichiers", u"すべてのファイル", u"Все файлы"}},
    {u"HexCopyAsText", {u"Copy as text", u"Als Text kopieren", u"Copiar como texto", u"Copier en texte", u"テキストとしてコピー", u"Копировать как текст"}},
    {u"HexSelectAll", {u"Select all", u"Alles auswählen", u"Seleccionar todo", u"Tout sélectionner", u"すべて選択", u"Выделить всё"}},
    {u"ReferenceMissing", {u"%1 does not exist", u"%1 existiert nicht", u"%1 no existe", u"%1 n'existe pas", u"%1 は存在しません", u"%1 не существует"}},
    {u"RuleTooCostly", {
        u"The highlight rule \"%1\" is too costly to test on some values: it does not mark them.",
        u"Die Hervorhebungsregel \"%1\" ist für einige Werte zu aufwendig: Sie markiert sie nicht.",
        u"La regla de resaltado \"%1\" es demasiado costosa para algunos valores: no los marca.",
        u"La règle de surlignage « %1 » est trop coûteuse pour certaines valeurs : elle ne les marque pas.",
        u"強調表示ルール \"%1\" は一部の値に対して処理が重すぎるため、それらの値には適用されません。",
        u"Правило подсветки «%1» слишком сложно для некоторых значений: оно их не отмечает."}},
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
    {u"MenuEditCopyAsXml", {u"Copy as XML", u"Als XML kopieren", u"Copiar como XML", u"Copier en XML", u"XML としてコピー", u"Копировать как XML"}},
    {u"MenuEditCopyAsJson", {u"Copy as JSON", u"Als JSON kopieren", u"Copiar como JSON", u"Copier en JSON", u"JSON としてコピー", u"Копировать как JSON"}},
    {u"MenuFileExport", {u"Export...", u"Exportieren...", u"Exportar...", u"Exporter...", u"エクスポート...", u"Экспорт..."}},
    {u"ExportXmlFiles", {u"XML property lists", u"XML-Eigenschaftslisten", u"Listas de propiedades XML", u"Listes de propriétés XML", u"XML プロパティリスト", u"Списки свойств XML"}},
    {u"ExportJsonFiles", {u"JSON files", u"JSON-Dateien", u"Archivos JSON", u"Fichiers JSON", u"JSON ファイル", u"Файлы JSON"}},
    {u"WriteCopying", {u"Copying", u"Kopieren", u"Copiando", u"Copie", u"コピー中", u"Копирование"}},
    {u"WriteExporting", {u"Exporting", u"Exportieren", u"Exportando", u"Exportation", u"エクスポート中", u"Экспорт"}},
    {u"ExportOverOpenFile", {u"The open file cannot be overwritten: choose another name.",
                             u"Die geöffnete Datei kann nicht überschrieben werden: Wählen Sie einen anderen Namen.",
                             u"No se puede sobrescribir el archivo abierto: elija otro nombre.",
                             u"Le fichier ouvert ne peut pas être écrasé : choisissez un autre nom.",
                             u"開いているファイルは上書きできません。別の名前を選んでください。",
                             u"Открытый файл нельзя перезаписать: выберите другое имя."}},
    {u"FileCannotBeRead", {u"%s cannot be read: %s", u"%s kann nicht gelesen werden: %s", u"%s no se puede leer: %s",
                           u"%s ne peut pas être lu : %s", u"%s を読み込めません: %s", u"Не удаётся прочитать %s: %s"}},
    {u"FileNotPList", {u"%s is not a property list", u"%s ist keine Eigenschaftsliste", u"%s no es una lista de propiedades",
                       u"%s n'est pas une liste de propriétés", u"%s はプロパティ リストではありません", u"%s не является списком свойств"}},
    {u"MessageBarClose", {u"Close", u"Schließen", u"Cerrar", u"Fermer", u"閉じる", u"Закрыть"}},
    {u"MessageBarError", {u"Error", u"Fehler", u"Error", u"Erreur", u"エラー", u"Ошибка"}},
    {u"MessageBarInformation", {u"Information", u"Information", u"Información", u"Information", u"情報", u"Сведения"}},
    {u"ExportedTo", {u"Exported to %s", u"Exportiert nach %s", u"Exportado a %s", u"Exporté vers %s", u"%s にエクスポートしました",
                     u"Экспортировано в %s"}},
    {u"MenuEditCopyPath", {u"Copy path", u"Pfad kopieren", u"Copiar ruta", u"Copier le chemin", u"パスをコピー", u"Копировать путь"}},
    {u"MenuViewExpandAll", {u"Expand all", u"Alle aufklappen", u"Expandir todo", u"Tout déplier", u"すべて展開", u"Развернуть все"}},
    {u"MenuViewCollapseAll", {u"Collapse all", u"Alle zuklappen", u"Contraer todo", u"Tout replier", u"すべて折りたたむ", u"Свернуть все"}},
    {u"MenuViewArchiveAsObjects", {u"Archive as objects", u"Archiv als Objekte", u"Archivo como objetos", u"Archive en objets", u"アーカイブをオブジェクトとして表示", u"Архив как объекты"}},
    {u"ArchiveFirstShownAt", {u"\u2192 first shown at %1", u"\u2192 zuerst gezeigt bei %1", u"\u2192 mostrado primero en %1", u"\u2192 affiché d'abord à %1", u"\u2192 最初の表示位置: %1", u"\u2192 впервые показан в %1"}},
    {u"ArchiveMalformedRecord", {u"Malformed record: shown as its keys", u"Fehlerhafter Datensatz: als seine Schlüssel gezeigt", u"Registro mal formado: se muestran sus claves", u"Enregistrement mal formé : affiché par ses clés", u"不正なレコード: キーとして表示", u"Повреждённая запись: показаны её ключи"}},
    {u"StatusDecodedFrom", {u"Decoded from %1", u"Dekodiert aus %1", u"Decodificado de %1", u"Décodé depuis %1", u"デコード元: %1", u"Декодировано из %1"}},
    {u"MenuViewIndexesAndCounts", {u"Indexes and counts", u"Indizes und Anzahlen", u"Índices y recuentos", u"Index et nombres", u"インデックスと件数", u"Индексы и количество"}},
    // The size of an array or a dictionary in the plural form the count takes: one, few
    // (Russian 2-4, 22-24, ...) and many.
    {u"TreeCountItemsOne", {u"%1 item", u"%1 Element", u"%1 elemento", u"%1 élément", u"%1 個の項目", u"%1 элемент"}},
    {u"TreeCountItemsFew", {u"%1 items", u"%1 Elemente", u"%1 elementos", u"%1 éléments", u"%1 個の項目", u"%1 элемента"}},
    {u"TreeCountItemsMany", {u"%1 items", u"%1 Elemente", u"%1 elementos", u"%1 éléments", u"%1 個の項目", u"%1 элементов"}},
    {u"TreeCountKeysOne", {u"%1 key", u"%1 Schlüssel", u"%1 clave", u"%1 clé", u"%1 個のキー", u"%1 ключ"}},
    {u"TreeCountKeysFew", {u"%1 keys", u"%1 Schlüssel", u"%1 claves", u"%1 clés", u"%1 個のキー", u"%1 ключа"}},
    {u"TreeCountKeysMany", {u"%1 keys", u"%1 Schlüssel", u"%1 claves", u"%1 clés", u"%1 個のキー", u"%1 ключей"}},
    {u"MenuFileCompare", {u"Compare with...", u"Vergleichen mit...", u"Comparar con...", u"Comparer avec...", u"比較...", u"Сравнить с..."}},
    {u"MenuFileEndCompare", {u"End compare", u"Vergleich beenden", u"Terminar la comparación", u"Terminer la comparaison", u"比較を終了", u"Завершить сравнение"}},
    {u"CompareDifferences", {u"%1 differences", u"%1 Unterschiede", u"%1 diferencias", u"%1 différences", u"相違 %1 件", u"Различий: %1"}},
    {u"CompareOneDifference", {u"1 difference", u"1 Unterschied", u"1 diferencia", u"1 différence", u"相違 1 件", u"Различий: 1"}},
    {u"CompareNoDifferences", {u"No differences", u"Keine Unterschiede", u"Sin diferencias", u"Aucune différence", u"相違なし", u"Различий нет"}},
    {u"CompareOnlyDifferences", {u"Only differences", u"Nur Unterschiede", u"Solo diferencias", u"Différences seulement", u"相違のみ", u"Только различия"}},
    {u"CompareNext", {u"Next difference", u"Nächster Unterschied", u"Diferencia siguiente", u"Différence suivante", u"次の相違", u"Следующее различие"}},
    {u"ComparePrevious", {u"Previous difference", u"Vorheriger Unterschied", u"Diferencia anterior", u"Différence précédente", u"前の相違", u"Предыдущее различие"}},
    {u"CompareComparing", {u"Comparing", u"Vergleichen", u"Comparando", u"Comparaison", u"比較中", u"Сравнение"}},
    {u"CompareRemoved", {u"Removed", u"Entfernt", u"Eliminado", u"Supprimé", u"削除", u"Удалено"}},
    {u"CompareAdded", {u"Added", u"Hinzugefügt", u"Añadido", u"Ajouté", u"追加", u"Добавлено"}},
    {u"CompareChanged", {u"Changed", u"Geändert", u"Modificado", u"Modifié", u"変更", u"Изменено"}},
    {u"CompareGap", {u"Not in this document", u"Nicht in diesem Dokument", u"No está en este documento", u"Absent de ce document", u"この文書にはありません", u"Нет в этом документе"}},
    {u"CompareFirstDocument", {u"First document", u"Erstes Dokument", u"Primer documento", u"Premier document", u"1 番目の文書", u"Первый документ"}},
    {u"CompareBar", {u"Comparison", u"Vergleich", u"Comparación", u"Comparaison", u"比較", u"Сравнение"}},
    {u"CompareSecondDocument", {u"Second document", u"Zweites Dokument", u"Segundo documento", u"Second document", u"2 番目の文書", u"Второй документ"}},
    {u"FilterCount", {u"Filter: %1 — %2 of %3 files", u"Filter: %1 — %2 von %3 Dateien", u"Filtro: %1 — %2 de %3 archivos",
                      u"Filtre : %1 — %2 fichiers sur %3", u"フィルター: %1 — %3 個中 %2 個のファイル", u"Фильтр: %1 — %2 из %3 файлов"}},
    {u"FilterCountOne", {u"Filter: %1 — %2 of 1 file", u"Filter: %1 — %2 von 1 Datei", u"Filtro: %1 — %2 de 1 archivo",
                         u"Filtre : %1 — %2 fichier sur 1", u"フィルター: %1 — 1 個中 %2 個のファイル", u"Фильтр: %1 — %2 из 1 файла"}},
    {u"FilterSignature", {u"property lists", u"Eigenschaftslisten", u"listas de propiedades", u"listes de propriétés",
                          u"プロパティ リスト", u"списки свойств"}},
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
    SetLangRows(ProgramTexts, std::size(ProgramTexts), langId);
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
