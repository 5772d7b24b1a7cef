/*
 * Checks for, downloads and installs program updates. UpdateCheckWorker::run asks the release feed
 * whether a release is newer than APP_VERSION, emits done only when one is found, and then quits
 * its thread. UpdateDialog shows the release notes. On Install it starts a QThread that downloads
 * the matching asset under a size cap, with the published digest and, when a key is set, a
 * signature check. The thread reports through an UpdateSignals object that the dialog owns, over
 * queued connections back to the GUI thread. A finished download goes to the installer callable,
 * and an error or a cancel stops the dot animation and resets the buttons.
 */
#include "app/window/updater.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/window/window.h"
#include "core/error.h"
#include "core/settings/i18n.h"
#include "core/update/download.h"
#include "core/update/install.h"
#include "core/update/release.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#endif

namespace folvio {

namespace {

#ifdef Q_OS_WIN
// The installer is started through the runas verb with show flag 1, a normal window. ShellExecuteW
// returns a value above 32 on success, so 32 or less is raised as an Error that carries the code.
void _apply_update_windows(const QString& installer)
{
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", reinterpret_cast<LPCWSTR>(installer.utf16()), nullptr, nullptr, 1));
    if (result <= 32)
        throw Error(QStringLiteral("ShellExecuteW failed (code %1)").arg(qlonglong(result)));
}
#endif

}  // namespace

void UpdateCheckWorker::run()
{
    if (auto found = check_for_update(release_feed(), QString::fromLatin1(APP_VERSION))) {
        emit done(*found);
    }
    // The thread's event loop is quit whether or not a release was found, so the thread ends in
    // both cases.
    thread()->quit();
}

UpdateDialog::UpdateDialog(const QJsonObject& release, QWidget* parent) : QDialog(parent), _release(release)
{
    // The platform installer is bound by default, and set_installer can replace it before Install
    // is pressed.
    _installer = [this](const QString& path) { default_installer(path); };
    _public_key = builtin_public_key();
    // Without a MainWindow parent the dialog keeps its dark default.
    if (auto* window = qobject_cast<MainWindow*>(parent))
        _dark = window->dark_mode();
    const QString secondary = QLatin1String(_dark ? TEXT_SEC : LQ);
    const QJsonValue tag = release.value(QStringLiteral("tag_name"));
    // A tag_name that is missing or not a string shows as "?".
    const QString version = tag.isString() ? tag.toString() : QStringLiteral("?");

    setWindowTitle(QStringLiteral("Folvio — Update"));
    setMinimumSize(520, 420);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    _info = new QLabel(t(QStringLiteral("update.available"), {{QStringLiteral("version"), version}}), this);
    _info->setWordWrap(true);
    _info->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: 600;"));
    layout->addWidget(_info);

    auto* changes = new QLabel(t(QStringLiteral("update.changes")), this);
    changes->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt;").arg(secondary));
    layout->addWidget(changes);

    _notes = new QPlainTextEdit(this);
    _notes->setReadOnly(true);
    _notes->setMinimumHeight(180);
    const QString notes = release.value(QStringLiteral("body")).toString().trimmed();
    // Notes that are empty or only whitespace show a fixed message instead.
    _notes->setPlainText(notes.isEmpty() ? t(QStringLiteral("update.no_notes")) : _localize_notes(notes));
    layout->addWidget(_notes, 1);

    _progress = new QProgressBar(this);
    _progress->setRange(0, 100);
    _progress->setValue(0);
    _progress->hide();
    layout->addWidget(_progress);

    _status = new QLabel(this);
    _status->setWordWrap(true);
    _status->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(secondary));
    layout->addWidget(_status);

    auto* row = new QHBoxLayout();
    row->addStretch();
    _cancel_btn = new QPushButton(t(QStringLiteral("btn.cancel")), this);
    connect(_cancel_btn, &QPushButton::clicked, this, &UpdateDialog::cancel);
    row->addWidget(_cancel_btn);
    _update_btn = new QPushButton(t(QStringLiteral("update.install")), this);
    _update_btn->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; padding: 8px 20px; "
                                              "border-radius: 6px; border: none;")
                                   .arg(QLatin1String(ACCENT)));
    connect(_update_btn, &QPushButton::clicked, this, &UpdateDialog::_start_download);
    row->addWidget(_update_btn);
    layout->addLayout(row);

    // The result is kept so that _on_error re-enables Install only when the release has an asset
    // to fetch.
    _has_asset = _find_asset(release).has_value();
    if (!_has_asset) {
        _update_btn->setEnabled(false);
        _status->setText(t(QStringLiteral("update.no_asset")));
    }

    // The signals object is parented to the dialog, and its connections are queued: the download
    // thread emits, and the slots run on the GUI thread.
    _signals = new UpdateSignals();
    _signals->setParent(this);
    connect(_signals, &UpdateSignals::progress, this, &UpdateDialog::_on_progress, Qt::QueuedConnection);
    connect(_signals, &UpdateSignals::finished, this, &UpdateDialog::_on_finished, Qt::QueuedConnection);
    connect(_signals, &UpdateSignals::error, this, &UpdateDialog::_on_error, Qt::QueuedConnection);

    _dots_timer = new QTimer(this);
    _dots_timer->setInterval(400);
    // The count of dots cycles 1, 2, 3: starting from 0, 0 % 3 + 1 gives 1, then 2 and 3, and then
    // 3 % 3 + 1 gives 1 again.
    connect(_dots_timer, &QTimer::timeout, this, [this] {
        _dots = _dots % 3 + 1;
        _status->setText(_dots_text + QString(_dots, QLatin1Char('.')));
    });
}

UpdateDialog::~UpdateDialog()
{
    // A download still running reports to signals this dialog owns: wait for it to end.
    if (_thread) {
        _thread->requestInterruption();
        _thread->wait();
    }
}

void UpdateDialog::set_installer(Installer installer)
{
    _installer = std::move(installer);
}

void UpdateDialog::set_public_key(const std::optional<PublicKey>& key)
{
    _public_key = key;
}

void UpdateDialog::cancel()
{
    // With nothing running, Cancel simply closes the dialog.
    if (!download_running()) {
        reject();
        return;
    }
    // The download stops at its next piece of data (or wait); the error it then reports
    // closes the dialog.
    _cancelling = true;
    _cancel_btn->setEnabled(false);
    _thread->requestInterruption();
}

void UpdateDialog::reject()
{
    // Escape and the close button come here as well. While a download runs they cancel it, and the
    // dialog stays open until the download has stopped.
    if (download_running()) {
        cancel();
        return;
    }
    QDialog::reject();
}

QString UpdateDialog::status_text() const
{
    return _status->text();
}

bool UpdateDialog::install_enabled() const
{
    return _update_btn->isEnabled();
}

bool UpdateDialog::download_running() const
{
    return _thread && _thread->isRunning();
}

void UpdateDialog::_start_download()
{
    // A second click while a download runs is ignored.
    if (download_running())
        return;
    const auto asset = _find_asset(_release);
    if (!asset)
        return;
    _update_btn->setEnabled(false);
    _cancelling = false;
    _progress->setValue(0);
    _progress->show();
    _start_dots(t(QStringLiteral("update.downloading")));

    const QString name = asset->value(QStringLiteral("name")).toString();
    const QString address = asset->value(QStringLiteral("browser_download_url")).toString();
    const std::optional<QString> digest = _get_expected_hash(_release, name);
    // No more than the release record says the file holds, and never more than the cap.
    const qint64 stated = asset->value(QStringLiteral("size")).toInteger();
    // Example: a stated size of 50,000,000 under a larger cap gives 50,000,000, while a missing,
    // zero or negative size gives MAX_UPDATE_BYTES.
    const qint64 max_bytes = stated > 0 ? std::min(stated, MAX_UPDATE_BYTES) : MAX_UPDATE_BYTES;
    std::optional<SignatureCheck> signature;
    if (_public_key) {
        // With a key set, the address of the matching .minisig asset goes along with it, and an
        // empty address is passed when the release has no such asset.
        const auto signature_asset = _find_asset(_release, name + QStringLiteral(".minisig"));
        signature = SignatureCheck{*_public_key,
                                   signature_asset ? signature_asset->value(QStringLiteral("browser_download_url")).toString() : QString()};
    }
    QString destination;
    try {
        // Creating the target file can fail before any thread exists, so the error shows at once
        // and there is nothing to stop.
        destination = make_download_file(name);
    } catch (const Error& e) {
        _on_error(e.message());
        return;
    }
    UpdateSignals* reporter = _signals;
    // The lambda captures plain values and the signals pointer but not this, so the thread body
    // reads no dialog member.
    _thread = QThread::create([address, destination, reporter, digest, max_bytes, signature] {
        _download(address, destination, reporter, digest, 60000, max_bytes, signature);
    });
    // The thread deletes itself once it finishes, and the QPointer _thread then becomes null,
    // which download_running relies on.
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    _thread->start();
}

void UpdateDialog::_on_progress(int percent)
{
    _progress->setValue(percent);
}

void UpdateDialog::_on_finished(const QString& path)
{
    _stop_dots();
    _progress->setValue(100);
    if (_public_key)
        _info->setText(t(QStringLiteral("update.signature_verified")));
    _start_dots(t(QStringLiteral("update.applying")));
    try {
        // Any std::exception from the installer, including the one raised when settling unsaved
        // tabs is cancelled, appears on the error line instead of leaving the slot.
        _installer(path);
    } catch (const std::exception& e) {
        _on_error(QString::fromUtf8(e.what()));
    }
}

void UpdateDialog::default_installer(const QString& path)
{
    // The program restarts or quits: results not saved yet are settled first, as when the
    // window closes. Cancel there installs nothing.
    auto* window = qobject_cast<MainWindow*>(parentWidget());
    // When settling is refused, the downloaded file is deleted before the cancel is reported.
    if (window && !window->_settle_unsaved_tabs()) {
        QFile::remove(path);
        throw Error(t(QStringLiteral("progress.cancelled")));
    }
#ifdef Q_OS_WIN
    _apply_update_windows(path);
    if (window)
        window->_end_pipelines();
    prompts::information(window, QStringLiteral("Folvio"), t(QStringLiteral("update.restart")));
    QApplication::quit();
#else
    QString version = _release.value(QStringLiteral("tag_name")).toString();
    // Every leading v or V is stripped, so v1.2.3 becomes 1.2.3.
    while (version.startsWith(QLatin1Char('v')) || version.startsWith(QLatin1Char('V')))
        version.remove(0, 1);
    try {
        // The callback ends the window's pipelines, and it does nothing when the dialog has no
        // MainWindow parent.
        _apply_update_unix(path, version, [window] {
            if (window)
                window->_end_pipelines();
        });
    } catch (...) {
        // On any failure the downloaded file is removed, and the exception is rethrown so that
        // _on_finished shows it.
        QFile::remove(path);
        throw;
    }
#endif
}

void UpdateDialog::_on_error(const QString& message)
{
    _stop_dots();
    if (_cancelling) {
        // The download the user cancelled has stopped and left nothing behind.
        _cancelling = false;
        _cancel_btn->setEnabled(true);
        // The dialog closes on the next event-loop turn. QDialog::reject is called directly
        // because the override would cancel again if it still found the thread winding down.
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
        return;
    }
    // Install becomes usable again only if the release has an asset, so the user can retry after
    // an error.
    _update_btn->setEnabled(_has_asset);
    _cancel_btn->setEnabled(true);
    _status->setText(t(QStringLiteral("update.error")) + QLatin1Char(' ') + message);
    _status->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 12px;"));
}

void UpdateDialog::_start_dots(const QString& text)
{
    QString base = text;
    // Trailing dots are stripped so that the animated ones replace them instead of adding to them:
    // "Downloading..." becomes "Downloading".
    while (base.endsWith(QLatin1Char('.')))
        base.chop(1);
    _dots_text = base;
    _dots = 0;
    _dots_timer->start();
}

void UpdateDialog::_stop_dots()
{
    _dots_timer->stop();
}

}  // namespace folvio
