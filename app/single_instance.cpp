#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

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

namespace {
// Connecting is answered by the system as soon as a program listens, however busy it is.
constexpr int CONNECT_MS = 2000;
}  // namespace

bool instance_socket_is_live()
{
    QLocalSocket socket;
    socket.connectToServer(instance_socket_path());
    const bool live = socket.waitForConnected(CONNECT_MS);
    socket.abort();
    return live;
}

bool hand_to_running_instance(const QStringList& paths, int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(instance_socket_path());
    if (!socket.waitForConnected(std::min(timeout_ms, CONNECT_MS)))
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
#ifdef Q_OS_WIN
    _server.setSocketOptions(QLocalServer::UserAccessOption);
#endif
    // Elsewhere the socket is bound at its path directly, under an owner-only umask (see
    // listen): with access options Qt binds it elsewhere and renames it over whatever is at
    // the path, a live socket of a running window included.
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
#ifndef Q_OS_WIN
    // The socket is made owner-only from its creation on (no moment open to others).
    const mode_t previous = ::umask(0077);
#endif
    bool listening = _server.listen(path);
    // A live socket belongs to a window that runs (perhaps busy): it is never taken. One
    // that nobody listens on was left by a program that ended.
    if (!listening && _server.serverError() == QAbstractSocket::AddressInUseError && !instance_socket_is_live()) {
        QLocalServer::removeServer(path);
        listening = _server.listen(path);
    }
#ifndef Q_OS_WIN
    ::umask(previous);
    if (listening)
        ::chmod(QFile::encodeName(_server.fullServerName()).constData(), S_IRUSR | S_IWUSR);
#endif
    return listening;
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
