#pragma once
// One window per user session: a second start of the program hands its files to the
// window already running (over a local socket only this user can reach) and ends; when no
// window answers it starts as usual.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace folvio {

// True for a command-line argument the program opens: an existing file ending in ".pdf".
bool is_pdf_argument(const QString& arg);

// The socket's path: in the user's runtime folder, else in the temporary folder with the
// user's id in the name.
QString instance_socket_path();

// How long a second start waits for a running window that is busy (a long compress, an
// editor write) before it opens a window of its own.
inline constexpr int BUSY_WINDOW_WAIT_MS = 120000;

// Sends the absolute paths to the running window and waits for its answer. True when a
// window took them; false at once when none listens, and when one
// listens but does not answer within timeout_ms.
bool hand_to_running_instance(const QStringList& paths, int timeout_ms = BUSY_WINDOW_WAIT_MS);

// True when a program listens on the socket now (it may be too busy to answer).
bool instance_socket_is_live();

// Listens for later starts; files_received carries the paths one sent (empty when it was
// started without files, to bring the window forward).
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    // Takes the socket over: creates it readable and writable by this user only; a socket
    // left by a program that ended without closing it is replaced, a live one never. False
    // when it cannot listen; the program then runs on without it.
    bool listen();

signals:
    void files_received(const QStringList& paths);

private:
    void _read(class QLocalSocket* socket);
    QLocalServer _server;
};

}  // namespace folvio
