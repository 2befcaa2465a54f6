#pragma once
// Follows one file on disk and tells when it changed (rewritten in place, replaced by a
// rename, truncated, grown, its rights changed) or is gone. Both the file and its folder
// are watched: replacing a file by a rename leaves a watch on the old file behind.
//
// Notices are coalesced: the first sign of a change starts a short delay, and only then
// is the file compared with how it stood when it was last taken as seen; nothing is told
// when it is the same. A notice is never given while the previous one is still being
// handled (a reload may show a modal box): changes meanwhile give one more notice after it.

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QFileSystemWatcher;

class TPListFileWatch : public QObject {
    Q_OBJECT
public:
    // How long after the first sign of a change the file is looked at.
    static constexpr int DelayMs = 150;

    explicit TPListFileWatch(QObject* AParent = nullptr);
    ~TPListFileWatch() override;

    // Follows AFileName as it stands now; "" follows nothing.
    const QString& GetFileName() const { return FFileName; }
    void SetFileName(const QString& AFileName);

    // True when the file differs from how it stood when last taken as seen: a reader that
    // failed can tell a file caught half written from a damaged one.
    bool HasChangedSinceSeen() const;

Q_SIGNALS:
    // The file differs from how it stood when last taken as seen; it now counts as seen.
    void Changed();
    // The file (or its folder) no longer exists.
    void Vanished();

private:
    struct TIdentity;
    static TIdentity IdentityOf(const QString& AFileName);
    void Watch();
    void OnSign();
    void OnDelay();

    QString FFileName;
    std::unique_ptr<TIdentity> FSeen;
    QFileSystemWatcher* FWatcher = nullptr; // owned as a child QObject
    QTimer FDelay;
    bool FTelling = false;
    bool FSignWhileTelling = false;
};
