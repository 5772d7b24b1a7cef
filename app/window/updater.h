#pragma once
// The update dialog: the release's notes, then download, verification and installation of
// the program file for this system, with progress and a plain error line.

#include "core/update/signature.h"

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace folvio {

class UpdateSignals;

// Asks the release feed on its own thread; done() carries a newer release.
class UpdateCheckWorker : public QObject {
    Q_OBJECT
public:
    void run();

signals:
    void done(const QJsonObject& release);
};

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const QJsonObject& release, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // What runs when a verified download is ready; by default the platform's installer
    // (replace the program file and restart, or start the Windows installer and quit).
    // Tests put a recorder here.
    using Installer = std::function<void(const QString& downloaded_path)>;
    void set_installer(Installer installer);

    // The key a download's signature must be made with; by default the key built into the
    // program (none: the published digest alone is checked). Tests put their own here.
    void set_public_key(const std::optional<PublicKey>& key);

    QString status_text() const;
    bool install_enabled() const;
    bool download_running() const;
    // Cancel: stops a running download (the dialog closes once it has stopped), else closes.
    void cancel();
    void reject() override;

private:
    void _start_download();
    void _on_progress(int percent);
    void _on_finished(const QString& path);
    void _on_error(const QString& message);
    void _start_dots(const QString& text);
    void _stop_dots();
    void default_installer(const QString& path);

    QJsonObject _release;
    bool _dark = true;
    QLabel* _info = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _cancel_btn = nullptr;
    QPushButton* _update_btn = nullptr;
    UpdateSignals* _signals = nullptr;
    QPointer<QThread> _thread;
    QTimer* _dots_timer = nullptr;
    QString _dots_text;
    int _dots = 0;
    bool _has_asset = false;
    bool _cancelling = false;
    std::optional<PublicKey> _public_key;
    Installer _installer;
};

}  // namespace folvio
