/*
 * Runs a long job on a QtConcurrent worker behind a window-modal QProgressDialog, then turns its
 * outcome into a cancel flag or a message, and asks for a PDF password up front. The worker and
 * the GUI thread share only three atomics: the worker writes done and total through the report
 * callback and reads cancel, while a 50 ms timer on the GUI thread copies the counters into the
 * dialog. The returned exception_ptr is meant for run_succeeded.
 */
#include "app/progress_run.h"

#include "app/viewer/password_dialog.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/settings/i18n.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <new>

namespace folvio {

std::exception_ptr run_with_progress(QWidget* parent, const ProgressDialogSetup& setup,
                                     const std::function<void(const ProgressReport& report)>& work)
{
    // Held by shared_ptr so the lambdas copied into the worker own the counters and the flag
    // themselves.
    auto done = std::make_shared<std::atomic<int>>(0);
    auto total = std::make_shared<std::atomic<int>>(setup.total);
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    QProgressDialog dialog(setup.label ? setup.label(1, setup.total) : setup.title, t(QStringLiteral("progress.cancel")), 0, setup.total,
                           parent);
    dialog.setObjectName(setup.object_name);
    dialog.setWindowTitle(setup.title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // With auto close and reset off, reaching the maximum neither hides nor resets the dialog; it
    // is closed explicitly once the work has returned.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.show();
    dialog.setValue(0);

    QFutureWatcher<std::exception_ptr> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<std::exception_ptr>::finished, &loop, &QEventLoop::quit);
    QTimer ticker;
    ticker.setInterval(50);
    int shown = -1;
    QObject::connect(&ticker, &QTimer::timeout, &dialog, [&] {
        // Cancel is noticed here and through the canceled signal below; either only sets the flag,
        // and the work stops only when its next report returns false.
        if (dialog.wasCanceled()) {
            *cancel = true;
            return;
        }
        const int count = total->load();
        // done is capped at the total: total 10 with done 12 gives 10, which the now < count test
        // then keeps off the dialog.
        const int now = std::min(done->load(), std::max(count, 0));
        // The value never reaches the total here, so the label shows at most item count of count;
        // the dialog jumps to its maximum only after the work returns.
        if (count > 0 && now != shown && now < count) {
            shown = now;
            dialog.setMaximum(count);
            dialog.setValue(now);
            if (setup.label)
                dialog.setLabelText(setup.label(now + 1, count));
            if (setup.on_tick)
                setup.on_tick(now, count);
        }
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [cancel] { *cancel = true; });
    watcher.setFuture(QtConcurrent::run([work, done, total, cancel]() -> std::exception_ptr {
        try {
            // Each report overwrites both counters and returns false once cancel is set; how the
            // work stops, such as by throwing CancelledError, is up to it.
            work([done, total, cancel](int d, int n) {
                *total = n;
                *done = d;
                return !cancel->load();
            });
        } catch (...) {
            // Exceptions are caught on the worker and returned as the future's value, so they
            // reach this thread as data.
            return std::current_exception();
        }
        return nullptr;
    }));
    ticker.start();
    // When the work has already finished the loop is skipped.
    if (!watcher.isFinished())
        loop.exec();
    ticker.stop();
    dialog.setValue(dialog.maximum());
    dialog.close();
    return watcher.result();
}

bool run_succeeded(const std::exception_ptr& failure, bool& cancelled, QString& error)
{
    if (!failure)
        return true;
    try {
        // Rethrowing is how the stored exception's type is told; the handlers are tried in order,
        // CancelledError before Error and std::exception.
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const Error& e) {
        error = e.message();
    } catch (const std::bad_alloc&) {
        error = t(QStringLiteral("msg.out_of_memory"));
    } catch (const std::exception& e) {
        // What went wrong, in its own words, under the plain line.
        error = t(QStringLiteral("msg.unexpected")) + QLatin1Char('\n') + QString::fromUtf8(e.what());
    } catch (...) {
        error = t(QStringLiteral("msg.unexpected"));
    }
    return false;
}

std::optional<QString> ask_pdf_password(QWidget* parent, const QString& path)
{
    QString password;
    try {
        OpenRequest request;
        request.repair = Repair::None;
        request.ask = [&](bool wrong) -> std::optional<QString> {
            PdfPasswordDialog dialog(QFileInfo(path).fileName(), wrong, parent);
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
            return dialog.password();
        };
        request.unlocked_with = &password;
        mu::open(path, request);
    } catch (const CancelledError&) {
        return std::nullopt;
    } catch (const Error&) {
        return QString();
    }
    // password holds whatever the open wrote through unlocked_with.
    return password;
}

}  // namespace folvio
