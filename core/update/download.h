#pragma once
// Downloading a release asset on a worker thread, with progress and a SHA-256 check.

#include "core/update/signature.h"

#include <QObject>
#include <QString>

#include <optional>

namespace folvio {

// How a download reports to the update dialog (queued to the GUI thread).
class UpdateSignals : public QObject {
    Q_OBJECT
signals:
    void progress(int percent);
    void finished(const QString& path);
    void error(const QString& message);
};

// Makes the empty temporary file a download goes to: in the system's temporary folder,
// named "Folvio_update_…" with the asset's ending (download_suffix). Throws Error.
QString make_download_file(const QString& asset_name);

// The most an update download may be, whatever the release record says.
inline constexpr qint64 MAX_UPDATE_BYTES = 512LL * 1024 * 1024;

// With a key built into the program: where the release publishes the file's signature
// (empty when it publishes none, which is refused) and the key it must be made with.
struct SignatureCheck {
    PublicKey key;
    QString address;
};

// Fetches address into destination in 64 KiB chunks, reporting progress when the server
// announces a length, and checks the SHA-256 digest against expected_digest, then the
// signature when one is asked for. More than max_bytes (announced or received) stops the
// download; so does an interruption of the calling thread (the dialog's Cancel). Success
// emits finished(destination); any failure (network, HTTP status, time-out, too large,
// cancelled, writing, no published digest, a digest that differs, a missing or wrong
// signature) removes destination and emits error(message). An unverified file is never
// left behind. Blocking; never throws.
void _download(const QString& address, const QString& destination, UpdateSignals* signals_, const std::optional<QString>& expected_digest,
               int idle_timeout_ms = 60000, qint64 max_bytes = MAX_UPDATE_BYTES,
               const std::optional<SignatureCheck>& signature = std::nullopt);

}  // namespace folvio
