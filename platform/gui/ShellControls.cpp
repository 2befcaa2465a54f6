#include "platform/gui/ShellControls.h"

#include "platform/Wildcard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// --- TShellLink ---------------------------------------------------------------------------

TShellLink::TShellLink(QObject* AParent) : QObject(AParent) {}

TShellLink::~TShellLink()
{
    // Take the list first: each control's SetShellLink(nullptr) unregisters from us.
    const std::vector<IShellControl*> controls = std::move(FControls);
    FControls.clear();
    for (IShellControl* control : controls) {
        if (control->GetShellLink() == this)
            control->SetShellLink(nullptr);
    }
}

void TShellLink::RegisterShellControl(IShellControl* AControl)
{
    if (AControl && std::find(FControls.begin(), FControls.end(), AControl) == FControls.end())
        FControls.push_back(AControl);
}

void TShellLink::UnregisterShellControl(IShellControl* AControl)
{
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
}

namespace {

// Calls ATell for every control of the snapshot that is still joined when its turn
// comes; the link itself may go away during a call.
template <typename TTell>
void Relay(TShellLink* ALink, IShellControl* ASender, TTell ATell)
{
    const std::vector<IShellControl*> snapshot = ALink->GetControls();
    QPointer<TShellLink> alive(ALink);
    for (IShellControl* control : snapshot) {
        if (!alive)
            return;
        if (control == ASender)
            continue;
        const auto& current = ALink->GetControls();
        if (std::find(current.begin(), current.end(), control) == current.end())
            continue;
        ATell(control);
    }
}

} // namespace

void TShellLink::PathChanged(IShellControl* ASender, const QString& AFolder)
{
    Relay(this, ASender, [&](IShellControl* control) { control->PathChanged(AFolder); });
}

void TShellLink::FileChanged(IShellControl* ASender, const QString& AFolder, const QString& AItem)
{
    Relay(this, ASender, [&](IShellControl* control) { control->FileChanged(AFolder, AItem); });
}

// --- TShellBrowser ------------------------------------------------------------------------

struct TShellBrowser::TWalk {
    DIR* Dir = nullptr;
    ~TWalk()
    {
        if (Dir)
            closedir(Dir);
    }
};

TShellBrowser::TShellBrowser(QObject* AParent) : QObject(AParent) {}

TShellBrowser::~TShellBrowser() = default;

QString TShellBrowser::NormalizeFolder(const QString& APath)
{
    if (APath.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
}

QString TShellBrowser::NearestExistingFolder(const QString& APath)
{
    QString folder = NormalizeFolder(APath);
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        folder = parent == folder ? QString() : parent;
    }
    return folder;
}

QString TShellBrowser::GetFolder() const
{
    if (FFolder.isEmpty() || FFolder.endsWith(QLatin1Char('/')))
        return FFolder;
    return FFolder + QLatin1Char('/');
}

void TShellBrowser::SetFolder(const QString& APath)
{
    if (APath.isEmpty())
        throw EShellError(QStringLiteral("No folder given."));
    const QString folder = NormalizeFolder(APath);
    const QFileInfo info(folder);
    if (!info.exists())
        throw EShellError(QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
    if (!info.isDir())
        throw EShellError(QStringLiteral("\"%1\" is not a folder.").arg(folder));
    ResetWalk();
    FFolder = folder;
    FObjectName.clear();
    FObjectIsFolder = false;
}

QString TShellBrowser::GetFolderIdList() const
{
    return FFolder;
}

void TShellBrowser::SetFolderIdList(const QString& AFolder)
{
    SetFolder(AFolder);
}

QString TShellBrowser::GetObjectName() const
{
    return FObjectName;
}

namespace {

QByteArray ItemPath(const QString& AFolder, const QString& AName)
{
    QByteArray path = QFile::encodeName(AFolder);
    if (!path.endsWith('/'))
        path += '/';
    return path + QFile::encodeName(AName);
}

} // namespace

void TShellBrowser::SetObjectName(const QString& AName)
{
    if (AName.isEmpty()) {
        ResetWalk();
        FObjectName.clear();
        FObjectIsFolder = false;
        return;
    }
    if (FFolder.isEmpty())
        throw EShellError(QStringLiteral("No folder is addressed for \"%1\".").arg(AName));
    if (AName.contains(QLatin1Char('/')) || AName == QLatin1String(".") || AName == QLatin1String(".."))
        throw EShellError(QStringLiteral("\"%1\" is not an item name.").arg(AName));
    const QByteArray path = ItemPath(FFolder, AName);
    struct stat st;
    // lstat: a link whose target is gone is still an item of the folder.
    if (::lstat(path.constData(), &st) != 0)
        throw EShellError(QStringLiteral("\"%1\" does not exist in \"%2\".").arg(AName, FFolder));
    bool isFolder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode))
        isFolder = ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    ResetWalk();
    FObjectName = AName;
    FObjectIsFolder = isFolder;
}

bool TShellBrowser::IsFolder() const
{
    return FObjectIsFolder;
}

QString TShellBrowser::GetFullPath() const
{
    if (FObjectName.isEmpty())
        return FFolder;
    return GetFolder() + FObjectName;
}

QString TShellBrowser::GetFilter() const
{
    return FMasks.isEmpty() ? QStringLiteral("*") : FMasks.join(QLatin1Char(';'));
}

void TShellBrowser::SetFilter(const QString& AFilter)
{
    FMasks = SplitMaskList(AFilter);
}

bool TShellBrowser::MatchesFilter(const QString& AName) const
{
    return MatchesMaskList(AName, FMasks);
}

bool TShellBrowser::Next(QStringList* AMaskedOut)
{
    if (!FWalk) {
        FWalk = std::make_unique<TWalk>();
        if (!FFolder.isEmpty())
            FWalk->Dir = ::opendir(QFile::encodeName(FFolder).constData());
    }
    while (FWalk->Dir) {
        const dirent* entry = ::readdir(FWalk->Dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Only here is a stat needed: to learn whether the item (or the link's target)
            // is a folder. A FIFO or device is never opened.
            struct stat st;
            isFolder = ::fstatat(dirfd(FWalk->Dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        const QString itemName = QFile::decodeName(name);
        if (!isFolder && !FMasks.isEmpty() && !MatchesMaskList(itemName, FMasks)) {
            if (AMaskedOut)
                AMaskedOut->append(itemName);
            continue;
        }
        FObjectName = itemName;
        FObjectIsFolder = isFolder;
        return true;
    }
    // The pass is over (or the folder could not be read): the next call starts anew.
    FWalk.reset();
    FObjectName.clear();
    FObjectIsFolder = false;
    return false;
}

void TShellBrowser::ResetWalk()
{
    FWalk.reset();
}

void SwitchShellLink(IShellControl* AControl, TShellLink*& ACurrent, TShellLink* ANext)
{
    if (ANext == ACurrent)
        return;
    if (ACurrent)
        ACurrent->UnregisterShellControl(AControl);
    ACurrent = ANext;
    if (ACurrent)
        ACurrent->RegisterShellControl(AControl);
}
