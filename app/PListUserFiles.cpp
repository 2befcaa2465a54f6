#include "PListUserFiles.h"

#include "app/PListOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kFolderName = QStringLiteral("lodestar");
const QString kSettingsName = QStringLiteral("lodestar.config");
const QString kRulesName = QStringLiteral("rules.txt");

} // namespace

QString UserConfigFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QLatin1Char('/') + kFolderName);
}

bool IsWritablePath(const QString& APath)
{
    // The effective user's rights (root may write everywhere), read-only mounts included.
    return !APath.isEmpty() && ::euidaccess(QFile::encodeName(APath).constData(), W_OK) == 0;
}

QString SettingsFileName(const QString& AExecutablePath)
{
    const QString beside = OptionsFileName(AExecutablePath);
    const QFileInfo besideInfo(beside);
    const bool installed = besideInfo.absolutePath() == QStringLiteral(LODESTAR_INSTALL_DIR);
    if (!installed && (IsWritablePath(besideInfo.absolutePath()) || (besideInfo.isFile() && IsWritablePath(beside))))
        return beside;
    return UserConfigFolder() + QLatin1Char('/') + kSettingsName;
}

QString DefaultRulesFileName(const QString& AExecutablePath)
{
    return QFileInfo(AExecutablePath).absolutePath() + QLatin1Char('/') + kRulesName;
}

QString UserRulesFileName() { return UserConfigFolder() + QLatin1Char('/') + kRulesName; }

QString RulesFileName(const QString& AExecutablePath)
{
    const QString user = UserRulesFileName();
    return QFileInfo(user).isFile() ? user : DefaultRulesFileName(AExecutablePath);
}
