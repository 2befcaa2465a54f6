#pragma once
// One window per user and settings file. A start that finds a window running on the same
// settings hands it the path it was given (or none) and ends, so that two copies never
// race each other for the settings file; the running window opens the path and comes to
// the front. Starts are told apart by a local socket whose name is made from the user and
// the settings file (ServerName); a socket left behind by a window that is gone (a crash,
// a kill) is taken over.

#include <QObject>
#include <QString>

class QLocalServer;

class TPListSingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's path for the settings file ASettingsFile: in $XDG_RUNTIME_DIR when that
    // is a folder, else in the system's temporary folder, named by the user's id and a hash
    // of the settings file's absolute path. A socket there that belongs to another user
    // is left alone: no path is handed to it, and it is not taken over.
    static QString ServerName(const QString& ASettingsFile);

    explicit TPListSingleInstance(const QString& AServerName, QObject* AParent = nullptr);
    ~TPListSingleInstance() override;

    // Hands APath (absolute; "" for none) to the window listening under the name and
    // waits up to ATimeoutMs for it to take it. True when a window took it; false when
    // none listens (or it does not answer in time).
    bool HandOver(const QString& APath, int ATimeoutMs = HandOverTimeoutMs) const;
    static constexpr int HandOverTimeoutMs = 5000;

    // Listens under the name for later starts, taking over a socket left behind by a
    // window that is gone. False when a live window listens there already, or the socket
    // cannot be made.
    bool Listen();
    bool IsListening() const;

Q_SIGNALS:
    // A later start handed over APath ("" for none). Told before that start is answered,
    // so it ends only after the path is open.
    void PathReceived(const QString& APath);

private:
    void TakeConnection();
    bool IsSomeoneElses() const;

    QString FServerName;
    QLocalServer* FServer = nullptr; // owned as a child QObject
};
