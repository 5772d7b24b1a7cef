#pragma once
// Downloading a release asset on a worker thread, with progress and a SHA-256 check.

#include <QObject>
#include <QString>

#include <optional>

namespace folvio {

// How a download reports to the update dialog (queued to the GUI thread).
class Signals : public QObject {
    Q_OBJECT
signals:
    void progress(int percent);
    void finished(const QString& path);
    void error(const QString& message);
};

// Makes the empty temporary file a download goes to: in the system's temporary folder,
// named "Folvio_update_…" with the asset's ending (download_suffix). Throws Error.
QString make_download_file(const QString& asset_name);

// Fetches address into destination in 64 KiB chunks, reporting progress when the server
// announces a length, and checks the SHA-256 digest against expected_digest. Success emits
// finished(destination); any failure (network, HTTP status, time-out, writing, no published
// digest, a digest that differs) removes destination and emits error(message). An
// unverified file is never left behind. Blocking; never throws.
void _download(const QString& address, const QString& destination, Signals* signals_, const std::optional<QString>& expected_digest,
               int idle_timeout_ms = 60000);

}  // namespace folvio
