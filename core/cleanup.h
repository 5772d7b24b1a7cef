#pragma once
// Temporary files and folders that must not outlive the process, even when it is ended by
// SIGINT or SIGTERM (a command-line run stopped with Ctrl+C, a killed job) or crashes
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE). FileWriter, compression, Ghostscript and repaired
// copies register what they create; install_signal_cleanup() makes those signals remove
// every registered path before the process ends by the same signal.
//
// Registration is thread-safe; the removal on a signal uses only calls that are safe in a
// signal handler (unlink, rmdir, open/getdents64-based folder reading, no allocation).

#include <QString>

namespace folvio {

// Registers a path; returns a token for unregister_temporary, or -1 when the table is full
// (the path is then simply not removed on a signal).
int register_temporary(const QString& path);
void unregister_temporary(int token);

// Registers a path for as long as it lives.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const QString& path) : token_(register_temporary(path)) {}
    ~TemporaryGuard() { unregister_temporary(token_); }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

private:
    int token_;
};

// Removes every registered path now (a folder with its contents, four levels deep).
void remove_registered_temporaries() noexcept;

// The QTemporaryDir pattern of a private folder of this program in the temporary folder:
// the program's prefix, the kind of folder and this process's id, so that a later run can
// tell whether the process that made it is gone ("folvio-<pid>-<kind>-XXXXXX").
QString temporary_folder_pattern(const QString& kind);

// Removes what runs that died left in the temporary folder: folders named with the
// program's prefix ("folvio-" or the older "folvio_"), owned by this user, unchanged for
// longer than max_age_seconds and, when the name holds a process id, whose process is gone.
// Never follows a link; other files and folders are left alone. Returns how many folders
// were removed.
int remove_stale_temporaries(qint64 max_age_seconds = 24 * 3600);

// SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGABRT and SIGFPE remove the registered paths, then end
// the process by the same signal with its default action (the exit status still says what
// ended it). The handler runs on a stack of its own on the calling thread, so that a stack
// overflow there is cleaned up too. Call once, from the main thread.
void install_signal_cleanup();

}  // namespace folvio
