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

// Sends the absolute paths to the running window and waits for its answer. True when a
// window took them; false (quickly) when none answers.
bool hand_to_running_instance(const QStringList& paths, int timeout_ms = 2000);

// Listens for later starts; files_received carries the paths one sent (empty when it was
// started without files, to bring the window forward).
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    // Takes the socket over (a socket left by a program that ended without closing it is
    // replaced). False when it cannot listen; the program then runs on without it.
    bool listen();

signals:
    void files_received(const QStringList& paths);

private:
    void _read(class QLocalSocket* socket);
    QLocalServer _server;
};

}  // namespace folvio
