#pragma once
// Long tool runs (OCR, conversion, import): the work goes to a worker thread behind a
// window-modal progress dialog with Cancel, while this thread keeps the window alive; and
// a protected input asks for its password first, as the viewer does.

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace folvio {

// What the work reports: (done, total) → false once the user cancelled.
using ProgressReport = std::function<bool(int done, int total)>;

struct ProgressDialogSetup {
    QString object_name;  // of the dialog, for tests
    QString title;
    // The dialog's text while page (or file) `current` of `total` is under way.
    std::function<QString(int current, int total)> label;
    // Called on this thread when the count moved (status lines); may be empty.
    std::function<void(int done, int total)> on_tick;
    int total = 0;  // known in advance, or 0 until the work reports it
};

// Runs work(report) on a worker thread and waits, showing the dialog. Returns nothing when
// the work ended normally, otherwise the exception it ended with (CancelledError after a
// cancel, when the work throws that).
std::exception_ptr run_with_progress(QWidget* parent, const ProgressDialogSetup& setup,
                                     const std::function<void(const ProgressReport& report)>& work);

// How a run ended: true when it ended normally; otherwise `cancelled` is set (a
// CancelledError) or `error` holds the failure's message.
bool run_succeeded(const std::exception_ptr& failure, bool& cancelled, QString& error);

// The password that opens a protected PDF: none needed (empty string), the one this
// session already knows, or one asked for until it opens the file; nullopt when the user
// cancelled the prompt. A file that cannot be opened gives an empty string (the operation
// then fails with its own words).
std::optional<QString> ask_pdf_password(QWidget* parent, const QString& path);

}  // namespace folvio
