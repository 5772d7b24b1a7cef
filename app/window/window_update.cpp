// The main window's side of updates: the start-up check, the bar button and the question.

#include "app/prompts.h"
#include "app/window/updater.h"
#include "app/window/window.h"
#include "core/settings/i18n.h"
#include "core/update/install.h"
#include "core/update/release.h"

#include <QPushButton>
#include <QThread>

namespace folvio {

void MainWindow::_check_for_updates_async()
{
    if (update_check_disabled())
        return;
#ifndef Q_OS_WIN
    // A copy this user cannot replace (installed by the package manager) is updated by its
    // package manager.
    if (!program_file_replaceable())
        return;
#endif
    // The worker moves to a new thread so that run executes off the window's thread; the thread's
    // finished signal deletes both the worker and the thread.
    auto* thread = new QThread();
    auto* worker = new UpdateCheckWorker();
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &UpdateCheckWorker::run);
    // The queued connection delivers the release on the window's thread, where the button and
    // question can be shown.
    connect(worker, &UpdateCheckWorker::done, this, &MainWindow::_on_update_found, Qt::QueuedConnection);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void MainWindow::_on_update_found(const QJsonObject& release)
{
    // The release is kept so that _show_update_dialog can build its dialog from it after the
    // question.
    _update_release = release;
    _notify_update();
}

void MainWindow::_notify_update()
{
    _update_btn->show();
    // With no release stored, or a tag_name that is not a string, the question shows "?" as the
    // version.
    const QJsonValue tag = _update_release ? _update_release->value(QStringLiteral("tag_name")) : QJsonValue();
    const QString version = tag.isString() ? tag.toString() : QStringLiteral("?");
    const QString text = t(QStringLiteral("update.available"), {{QStringLiteral("version"), version}}) + QStringLiteral("\n\n") +
                         t(QStringLiteral("update.installer_info")) + QStringLiteral("\n\n") + t(QStringLiteral("update.install")) +
                         QStringLiteral("?");
    // Any answer but Yes leaves the bar button shown and opens no dialog.
    if (prompts::question(this, QStringLiteral("Folvio"), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        _show_update_dialog();
}

void MainWindow::_show_update_dialog()
{
    if (!_update_release)
        return;
    // The dialog is parented to the window and runs modally until closed.
    auto* dialog = new UpdateDialog(*_update_release, this);
    dialog->exec();
}

}  // namespace folvio
