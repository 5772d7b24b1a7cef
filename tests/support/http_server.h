#pragma once
// A small HTTP/1.0 server on the loopback host, served by the test's own event loop (the
// updater's blocking requests run one, so a request made on the test thread is answered).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace folvio::testing {

struct HttpRoute {
    int status = 200;
    QByteArray body;
    bool content_length = true;  // false: the length is not announced
    QByteArray location;         // a redirect target, with status 301/302
    QByteArray content_type = "application/octet-stream";
    qint64 announced_length = -1;  // with content_length: the length announced (-1: the body's)
    bool stall = false;            // true: the connection stays open after the body (more seems to come)
};

class LocalHttpServer : public QObject {
public:
    LocalHttpServer();
    // The address of a path on this server, such as "http://127.0.0.1:PORT/x".
    QString url(const QString& path) const;
    void route(const QString& path, const HttpRoute& route);
    // The paths asked for so far, in order.
    const QList<QString>& requests() const { return requests_; }

private:
    void answer(class QTcpSocket* socket);
    QTcpServer server_;
    QHash<QString, HttpRoute> routes_;
    QList<QString> requests_;
};

}  // namespace folvio::testing
