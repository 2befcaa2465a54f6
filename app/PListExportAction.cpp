#include "app/PListExportAction.h"

#include "views/PListSource.h"
#include "views/PListWriteJob.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The same file under another name (a link, a relative path, another mount of its folder)
// counts as the same.
bool IsSameFile(const QString& AOne, const QString& AOther)
{
    struct stat oneInfo {}, otherInfo {};
    return QFileInfo(AOne).absoluteFilePath() == QFileInfo(AOther).absoluteFilePath()
        || (::stat(QFile::encodeName(AOne).constData(), &oneInfo) == 0
            && ::stat(QFile::encodeName(AOther).constData(), &otherInfo) == 0 && oneInfo.st_dev == otherInfo.st_dev
            && oneInfo.st_ino == otherInfo.st_ino);
}

} // namespace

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
    if (IsSameFile(AFileName, FSource->GetPListFileName()))
        throw Exception(LangText(QStringLiteral("ExportOverOpenFile")));
    if (WritePListValue(FSource, *document->GetRoot(), AFormat, AFileName, nullptr))
        Q_EMIT Exported(AFileName);
}

QString TPListExportAction::ProposedFileName(const QString& AOpenFile, TPListFormat AFormat)
{
    const QFileInfo open(AOpenFile);
    const QString stem = open.absolutePath() + QLatin1Char('/') + open.completeBaseName();
    const QString suffix = AFormat == TPListFormat::Json ? QStringLiteral(".json") : QStringLiteral(".xml");
    const QString plain = stem + suffix;
    if (!IsSameFile(plain, AOpenFile))
        return plain;
    for (int n = 1;; ++n) {
        const QString name = stem + QStringLiteral("-export") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + suffix;
        if (!QFileInfo::exists(name))
            return name;
    }
}

void TPListExportAction::DoExecute()
{
    const QString xmlFilter = LangText(QStringLiteral("ExportXmlFiles")) + QStringLiteral(" (*.xml *.plist)");
    const QString jsonFilter = LangText(QStringLiteral("ExportJsonFiles")) + QStringLiteral(" (*.json)");
    const QString openFile = FSource ? FSource->GetPListFileName() : QString();
    QString proposed = ProposedFileName(openFile, TPListFormat::Xml);
    QFileDialog dialog(qobject_cast<QWidget*>(parent()), text().remove(QStringLiteral("...")), proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({xmlFilter, jsonFilter});
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    // The proposed name follows the type chosen, unless the user typed one of their own.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &proposed, jsonFilter, openFile](const QString& filter) {
                         const bool json = filter == jsonFilter;
                         dialog.setDefaultSuffix(json ? QStringLiteral("json") : QStringLiteral("xml"));
                         const QStringList typed = dialog.selectedFiles();
                         // (Qt's own dialog may have given the typed name the filter's suffix already.)
                         if (!typed.isEmpty()
                             && QFileInfo(typed.constFirst()).completeBaseName() != QFileInfo(proposed).completeBaseName())
                             return;
                         proposed = ProposedFileName(openFile, json ? TPListFormat::Json : TPListFormat::Xml);
                         dialog.selectFile(QFileInfo(proposed).fileName());
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    const bool json = dialog.selectedNameFilter() == jsonFilter || fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    Export(fileName, json ? TPListFormat::Json : TPListFormat::Xml);
}
