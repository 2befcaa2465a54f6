#include "views/PListFileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <sys/stat.h>

#include <cerrno>

// What tells one state of a file from another: which file the name leads to, its size and
// its modification and change times (nanoseconds where the file system keeps them).
struct TPListFileWatch::TIdentity {
    bool Exists = false;
    int Error = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    mode_t Mode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec StatusChanged{};

    bool operator==(const TIdentity& AOther) const
    {
        return Exists == AOther.Exists && Error == AOther.Error && Device == AOther.Device && Inode == AOther.Inode
            && Mode == AOther.Mode && Size == AOther.Size && Modified.tv_sec == AOther.Modified.tv_sec
            && Modified.tv_nsec == AOther.Modified.tv_nsec && StatusChanged.tv_sec == AOther.StatusChanged.tv_sec
            && StatusChanged.tv_nsec == AOther.StatusChanged.tv_nsec;
    }
    bool operator!=(const TIdentity& AOther) const { return !(*this == AOther); }
};

TPListFileWatch::TIdentity TPListFileWatch::IdentityOf(const QString& AFileName)
{
    TIdentity identity;
    struct stat info {};
    if (::stat(QFile::encodeName(AFileName).constData(), &info) != 0) {
        identity.Error = errno;
        return identity;
    }
    identity.Exists = true;
    identity.Device = info.st_dev;
    identity.Inode = info.st_ino;
    identity.Mode = info.st_mode;
    identity.Size = info.st_size;
    identity.Modified = info.st_mtim;
    identity.StatusChanged = info.st_ctim;
    return identity;
}

TPListFileWatch::TPListFileWatch(QObject* AParent)
    : QObject(AParent), FSeen(std::make_unique<TIdentity>())
{
    FDelay.setSingleShot(true);
    FDelay.setInterval(DelayMs);
    connect(&FDelay, &QTimer::timeout, this, &TPListFileWatch::OnDelay);
}

TPListFileWatch::~TPListFileWatch() = default;

void TPListFileWatch::SetFileName(const QString& AFileName)
{
    FDelay.stop();
    FSignWhileTelling = false;
    FFileName = AFileName;
    if (FWatcher) {
        // Not deleted at once: it may be telling of a change right now.
        FWatcher->disconnect(this);
        FWatcher->deleteLater();
        FWatcher = nullptr;
    }
    if (FFileName.isEmpty())
        return;
    *FSeen = IdentityOf(FFileName);
    FWatcher = new QFileSystemWatcher(this);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &TPListFileWatch::OnSign);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &TPListFileWatch::OnSign);
    Watch();
}

bool TPListFileWatch::HasChangedSinceSeen() const
{
    return !FFileName.isEmpty() && IdentityOf(FFileName) != *FSeen;
}

void TPListFileWatch::Watch()
{
    // Watch the file the name leads to now: after a rename-replace the old watch follows
    // the old file. Both calls fail quietly for a name or folder that is gone.
    const QStringList files = FWatcher->files();
    if (!files.isEmpty())
        FWatcher->removePaths(files);
    if (QFileInfo::exists(FFileName))
        FWatcher->addPath(FFileName);
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!FWatcher->directories().contains(folder) && QFileInfo::exists(folder))
        FWatcher->addPath(folder);
}

void TPListFileWatch::OnSign()
{
    if (FTelling)
        FSignWhileTelling = true;
    else if (!FDelay.isActive())
        FDelay.start();
}

void TPListFileWatch::OnDelay()
{
    if (FFileName.isEmpty())
        return;
    if (FTelling) {
        FSignWhileTelling = true;
        return;
    }
    Watch();
    const TIdentity now = IdentityOf(FFileName);
    if (now == *FSeen)
        return;
    *FSeen = now;
    const bool gone = !now.Exists && (now.Error == ENOENT || now.Error == ENOTDIR);

    FTelling = true;
    FSignWhileTelling = false;
    // A handler may follow another file, or none, meanwhile (SetFileName).
    const QString told = FFileName;
    if (gone)
        Q_EMIT Vanished();
    else
        Q_EMIT Changed();
    FTelling = false;
    if (FSignWhileTelling && FFileName == told && !FFileName.isEmpty())
        FDelay.start();
    FSignWhileTelling = false;
}
