#include "platform/FolderWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The signs that tell of an item: it came, went, was renamed, written or touched.
constexpr uint32_t ItemSigns = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY
    | IN_ATTRIB;
// The signs that tell of the folder itself.
constexpr uint32_t FolderSigns = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

} // namespace

TFolderWatch::TFolderWatch(QObject* AParent) : QObject(AParent)
{
    FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FInotify < 0)
        return; // no watch to be had: nothing is ever gathered
    FNotifier = new QSocketNotifier(FInotify, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        const bool had = HasChanges();
        ReadSigns();
        if (!had && HasChanges())
            Q_EMIT Changed();
    });
}

TFolderWatch::~TFolderWatch()
{
    if (FInotify >= 0)
        ::close(FInotify);
}

void TFolderWatch::SetFolder(const QString& AFolder)
{
    if (FInotify < 0)
        return;
    if (FWatch >= 0)
        ::inotify_rm_watch(FInotify, FWatch);
    FWatch = -1;
    FFolder = AFolder;
    if (!FFolder.isEmpty())
        FWatch = ::inotify_add_watch(FInotify, QFile::encodeName(FFolder).constData(),
                                     ItemSigns | FolderSigns | IN_ONLYDIR | IN_EXCL_UNLINK);
    Clear();
}

void TFolderWatch::Poll()
{
    if (FInotify >= 0)
        ReadSigns();
}

QSet<QString> TFolderWatch::TakeChanges(bool& AEverything)
{
    AEverything = FEverything;
    FEverything = false;
    QSet<QString> names;
    names.swap(FNames);
    return names;
}

void TFolderWatch::Clear()
{
    Poll();
    FNames.clear();
    FEverything = false;
}

void TFolderWatch::ReadSigns()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(FInotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                FEverything = true;
                continue;
            }
            // Signs of a watch given up earlier may still be queued.
            if (event.wd != FWatch || FWatch < 0)
                continue;
            if (event.mask & FolderSigns) {
                FEverything = true;
                continue;
            }
            if (event.len == 0 || name[0] == 0 || FEverything)
                continue;
            FNames.insert(QFile::decodeName(name));
            if (FNames.size() > MaxNames) {
                FNames.clear();
                FEverything = true;
            }
        }
    }
}
