/*
 * Creates the temporary file an update download goes into and streams a release asset into it on a
 * worker thread. _download hands http_get a callback that checks for cancellation and the size cap
 * on each chunk, writes the chunk, feeds it to a SHA-256 hash and emits progress. After the
 * transfer it flushes and closes the file, compares the digest and, when asked, verifies a
 * signature fetched in a second request. Success emits finished; each catch branch removes the
 * destination before emitting error.
 */
#include "core/update/download.h"

#include "core/error.h"
#include "core/settings/i18n.h"
#include "core/update/http.h"
#include "core/update/release.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

namespace folvio {

QString make_download_file(const QString& asset_name)
{
    // QTemporaryFile replaces the XXXXXX with unique characters. The suffix keeps the asset's
    // ending, because install_program_file tells an archive apart by the name ending in .tar.gz or
    // .zip.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("Folvio_update_XXXXXX") + download_suffix(asset_name)));
    // Without this, the file would be deleted when the QTemporaryFile goes out of scope at return.
    // Old files named Folvio_update_* are swept later by remove_update_leftovers.
    file.setAutoRemove(false);
    if (!file.open())
        throw Error(file_problem_text(FileProblem::NoTemporary, {}, file.errorString()));
    return file.fileName();
}

void _download(const QString& address, const QString& destination, UpdateSignals* signals_, const std::optional<QString>& expected_digest,
               int idle_timeout_ms, qint64 max_bytes, const std::optional<SignatureCheck>& signature)
{
    try {
        QFile file(destination);
        // Truncate empties whatever the path already holds, so a repeated download starts from
        // zero bytes.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(write_problem_text(destination, file.errorString()));
        QCryptographicHash digest(QCryptographicHash::Sha256);
        qint64 received = 0;
        int last_percent = -1;
        // The message is built once before the transfer. The limit is shown in KiB: the default
        // 512 MiB cap gives 524288.
        const QString too_large = t(QStringLiteral("update.too_large"), {{QStringLiteral("size"), QString::number(max_bytes / 1024)}});
        // Total time is 0, meaning no overall limit. Only idle_timeout_ms bounds each wait for
        // data.
        http_get(QUrl(address), {0, idle_timeout_ms}, 65536, [&](const QByteArray& chunk, qint64 expected) {
            // Thrown inside the callback, CancelledError passes through http_get, which aborts the
            // request and rethrows it.
            if (QThread::currentThread()->isInterruptionRequested())
                throw CancelledError();
            // The announced length fails the download on the first chunk. The running count also
            // stops a server that announces nothing (expected 0) or sends more than it announced.
            if (expected > max_bytes || received + chunk.size() > max_bytes)
                throw Error(too_large);
            if (file.write(chunk) != chunk.size())
                throw Error(write_problem_text(destination, file.errorString()));
            digest.addData(chunk);
            received += chunk.size();
            if (expected > 0) {
                // For example, 1500000 of 3000000 bytes gives 50. qMin keeps the value at 100 when
                // more arrives than was announced.
                const int percent = int(qMin<qint64>(100, received * 100 / expected));
                // A signal is emitted only when the value changes, so the many chunks within one
                // percent do not flood the queued connection.
                if (percent != last_percent) {
                    last_percent = percent;
                    emit signals_->progress(percent);
                }
            }
        });
        if (!file.flush())
            throw Error(write_problem_text(destination, file.errorString()));
        file.close();
        // The close can itself fail to write buffered data, so the file's error is checked again
        // afterwards.
        if (file.error() != QFileDevice::NoError)
            throw Error(write_problem_text(destination, file.errorString()));

        // toHex gives lowercase, and _get_expected_hash lowercases the published digest, so an
        // exact comparison is enough.
        const QString computed = QString::fromLatin1(digest.result().toHex());
        // A release without a published digest is refused only after the whole file has arrived.
        // The name shown is the last segment of the URL path.
        if (!expected_digest)
            throw Error(t(QStringLiteral("update.no_checksum"), {{QStringLiteral("name"), QFileInfo(QUrl(address).path()).fileName()}}));
        if (computed != *expected_digest)
            throw Error(t(QStringLiteral("update.checksum_mismatch")),
                        QStringLiteral("SHA256 mismatch: expected %1, got %2").arg(*expected_digest, computed));
        if (signature) {
            if (signature->address.isEmpty())
                throw Error(t(QStringLiteral("update.signature_missing")));
            // The signature request allows 30 s in total. Any Error raised while fetching or
            // verifying lands in the catch below, which removes the file.
            verify_signature(destination, http_get_all(QUrl(signature->address), {30000, idle_timeout_ms}), signature->key);
        }
        emit signals_->finished(destination);
    } catch (const CancelledError&) {
        QFile::remove(destination);
        emit signals_->error(t(QStringLiteral("progress.cancelled")));
    } catch (const Error& e) {
        QFile::remove(destination);
        // The window shows the reason under the plain words.
        emit signals_->error(e.detail().isEmpty() ? e.message() : e.message() + QLatin1Char('\n') + e.detail());
    } catch (const std::exception& e) {
        QFile::remove(destination);
        emit signals_->error(QString::fromUtf8(e.what()));
    } catch (...) {
        QFile::remove(destination);
        emit signals_->error(t(QStringLiteral("msg.unexpected")));
    }
}

}  // namespace folvio
