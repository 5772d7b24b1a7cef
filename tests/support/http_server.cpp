/*
 * Serves canned HTTP responses on a loopback port that the system picks. Each accepted socket is
 * answered from its readyRead signal. answer() buffers bytes in a dynamic property on the socket
 * until the header ends, records the requested path, and writes a response from the route table or
 * a 404. Sockets delete themselves when they disconnect.
 */
#include "support/http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace folvio::testing {

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system choose a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString LocalHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void LocalHttpServer::route(const QString& path, const HttpRoute& route)
{
    routes_.insert(path, route);
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // A request can arrive in pieces, so bytes build up in the socket's "request" property across
    // readyRead calls.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (request.indexOf("\r\n\r\n") < 0)
        return;
    // The path is the second word of the request line, for example "/x" from "GET /x HTTP/1.1",
    // and any query string stays part of it.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    requests_ << path;
    const HttpRoute route = routes_.value(path, HttpRoute{404, "not found"});
    // With HTTP/1.0 and Connection: close, the body ends when the socket closes, which is how a
    // route without Content-Length gets read.
    QByteArray head = "HTTP/1.0 " + QByteArray::number(route.status) + " X\r\nConnection: close\r\nContent-Type: " + route.content_type +
                      "\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    if (route.content_length)
        head += "Content-Length: " + QByteArray::number(route.announced_length >= 0 ? route.announced_length : route.body.size()) + "\r\n";
    socket->write(head + "\r\n" + route.body);
    // A stalling route leaves the socket open, so the client keeps waiting for more.
    if (!route.stall)
        socket->disconnectFromHost();
}

}  // namespace folvio::testing
