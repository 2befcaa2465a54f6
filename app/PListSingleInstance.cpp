#include "app/PListSingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a start sends: this tag, then the path. What the window answers once it has
// opened the path: kTaken.
constexpr quint32 kHandOverTag = 0x4C445331; // "LDS1"
constexpr char kTaken = 'y';

} // namespace

QString TPListSingleInstance::ServerName(const QString& ASettingsFile)
{
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(ASettingsFile).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    const QString name = QStringLiteral("lodestar-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    // The user's own runtime folder, which nobody else may enter; otherwise the socket
    // (in the temporary folder) lets only its user connect.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool TPListSingleInstance::IsSomeoneElses() const
{
    // In a folder that others may write to, another user may have put a socket under the
    // name: it is never spoken to (it would learn the paths) nor replaced.
    struct stat info {};
    return ::lstat(QFile::encodeName(FServerName).constData(), &info) == 0 && info.st_uid != ::getuid();
}

TPListSingleInstance::TPListSingleInstance(const QString& AServerName, QObject* AParent)
    : QObject(AParent), FServerName(AServerName)
{
}

TPListSingleInstance::~TPListSingleInstance() = default;

bool TPListSingleInstance::HandOver(const QString& APath, int ATimeoutMs) const
{
    if (IsSomeoneElses())
        return false;
    QLocalSocket socket;
    socket.connectToServer(FServerName);
    if (!socket.waitForConnected(ATimeoutMs))
        return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << kHandOverTag << APath;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(ATimeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(ATimeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

bool TPListSingleInstance::Listen()
{
    if (IsListening())
        return true;
    if (IsSomeoneElses())
        return false;
    // Someone answers under the name: that window stays the one. (Listening would not
    // tell: with access options Qt puts its socket in place of any other.) Nobody
    // answers: a socket left behind, taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(FServerName);
        if (probe.waitForConnected(1000))
            return false;
    }
    QLocalServer::removeServer(FServerName);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FServerName))
        return false;
    FServer = server.release();
    connect(FServer, &QLocalServer::newConnection, this, &TPListSingleInstance::TakeConnection);
    return true;
}

bool TPListSingleInstance::IsListening() const
{
    return FServer && FServer->isListening();
}

void TPListSingleInstance::TakeConnection()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto stream = std::make_shared<QDataStream>(socket);
        const auto read = [this, socket, stream] {
            stream->startTransaction();
            quint32 tag = 0;
            QString path;
            *stream >> tag >> path;
            if (!stream->commitTransaction())
                return; // more to come
            if (tag != kHandOverTag) {
                socket->abort();
                return;
            }
            const QPointer<QLocalSocket> alive(socket);
            Q_EMIT PathReceived(path);
            if (alive) {
                alive->putChar(kTaken);
                alive->flush();
                alive->disconnectFromServer();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0)
            read();
    }
}
