#include "app/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace folvio {

namespace {
// A request is one line of JSON (an array of paths); anything longer is not ours.
constexpr qint64 MAX_REQUEST = 1024 * 1024;
}  // namespace

bool is_pdf_argument(const QString& arg)
{
    return arg.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) && QFileInfo(arg).isFile();
}

QString instance_socket_path()
{
#ifdef Q_OS_WIN
    return QStringLiteral("folvio-instance-") + qEnvironmentVariable("USERNAME");
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("folvio-instance"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("folvio-instance-%1").arg(::getuid()));
#endif
}

bool hand_to_running_instance(const QStringList& paths, int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(instance_socket_path());
    if (!socket.waitForConnected(timeout_ms))
        return false;
    QJsonArray list;
    for (const QString& path : paths)
        list << QFileInfo(path).absoluteFilePath();
    socket.write(QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeout_ms))
        return false;
    // The window answers once it has taken the files.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeout_ms))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent)
{
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool InstanceServer::listen()
{
    const QString path = instance_socket_path();
    if (_server.listen(path))
        return true;
    // Nobody answers there (checked by the caller's failed hand-over): a leftover socket.
    QLocalServer::removeServer(path);
    return _server.listen(path);
}

void InstanceServer::_read(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MAX_REQUEST)
            socket->abort();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(MAX_REQUEST));
    if (!document.isArray()) {
        socket->abort();
        return;
    }
    QStringList paths;
    for (const QJsonValue& value : document.array())
        if (value.isString())
            paths << value.toString();
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit files_received(paths);
}

}  // namespace folvio
