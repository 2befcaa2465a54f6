#include "app/PListExportAction.h"

#include "views/PListSource.h"
#include "views/PListWriteJob.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>

TPListExportAction::TPListExportAction(QObject* AOwner) : TwynAction(AOwner)
{
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
}

void TPListExportAction::ReloadLang() { setText(LangText(QStringLiteral("MenuFileExport"))); }

bool TPListExportAction::DoGetEnabled()
{
    return FSource && FSource->GetPList() && FSource->GetPList()->GetRoot();
}

void TPListExportAction::Export(const QString& AFileName, TPListFormat AFormat)
{
    const TwynPList* document = FSource ? FSource->GetPList() : nullptr;
    if (!document || !document->GetRoot())
        return;
    // The same file under another name (a link, a relative path, another mount of its
    // folder) counts as the open file.
    const QFileInfo target(AFileName), open(FSource->GetPListFileName());
    struct stat targetInfo {}, openInfo {};
    const bool sameFile = target.absoluteFilePath() == open.absoluteFilePath()
        || (::stat(QFile::encodeName(AFileName).constData(), &targetInfo) == 0
            && ::stat(QFile::encodeName(FSource->GetPListFileName()).constData(), &openInfo) == 0
            && targetInfo.st_dev == openInfo.st_dev && targetInfo.st_ino == openInfo.st_ino);
    if (sameFile)
        throw Exception(LangText(QStringLiteral("ExportOverOpenFile")));
    WritePListValue(FSource, *document->GetRoot(), AFormat, AFileName, nullptr);
}

void TPListExportAction::DoExecute()
{
    const QString xmlFilter = LangText(QStringLiteral("ExportXmlFiles")) + QStringLiteral(" (*.plist *.xml)");
    const QString jsonFilter = LangText(QStringLiteral("ExportJsonFiles")) + QStringLiteral(" (*.json)");
    const QFileInfo open(FSource ? FSource->GetPListFileName() : QString());
    QString chosenFilter = xmlFilter;
    QFileDialog dialog(qobject_cast<QWidget*>(parent()), text().remove(QStringLiteral("...")),
                       open.absolutePath() + QLatin1Char('/') + open.completeBaseName() + QStringLiteral(".xml"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({xmlFilter, jsonFilter});
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, jsonFilter](const QString& filter) {
        dialog.setDefaultSuffix(filter == jsonFilter ? QStringLiteral("json") : QStringLiteral("xml"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    const bool json = dialog.selectedNameFilter() == jsonFilter || fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    Export(fileName, json ? TPListFormat::Json : TPListFormat::Xml);
}
