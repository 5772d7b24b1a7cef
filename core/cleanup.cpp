#include "core/cleanup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>
#endif

namespace folvio {

namespace {

constexpr int REGISTRY_SIZE = 64;
constexpr size_t PATH_BYTES = 4096;

// Plain storage that a signal handler can read: a slot is published by its flag.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_BYTES];
};

constinit Slot registry[REGISTRY_SIZE];
std::mutex registry_mutex;

#ifdef Q_OS_UNIX
// Removes a folder's entries (and the entries of its sub-folders, down to depth levels) and
// then the folder. Safe in a signal handler, also after a crash: no allocation, no lock,
// only open, the getdents64 system call, unlink, rmdir and close, with buffers on the stack
// (the handler runs on its own stack, see install_signal_cleanup).
void remove_tree(const char* path, int depth) noexcept
{
    if (::unlink(path) == 0 || ::rmdir(path) == 0)
        return;
    if (depth <= 0)
        return;
#ifdef __linux__
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char entries[2048];
    char child[PATH_BYTES];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            at += length;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const size_t a = std::strlen(path), b = std::strlen(name);
            if (a + b + 2 > sizeof child)
                continue;
            std::memcpy(child, path, a);
            child[a] = '/';
            std::memcpy(child + a + 1, name, b + 1);
            remove_tree(child, depth - 1);
        }
    }
    ::close(dir);
    ::rmdir(path);
#endif
}

// The signals that end the process: the two that stop it, and the crashes.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr int ENDING_COUNT = int(sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]);

// What each signal did before (the default action, or a sanitizer's report), restored once
// the clean-up is done.
struct sigaction previous_actions[ENDING_COUNT];

// The handler's own stack: a crash by stack overflow leaves no room on the thread's stack.
alignas(16) char signal_stack[256 * 1024];

void on_signal(int sig, siginfo_t* info, void*)
{
    remove_registered_temporaries();
    // A fault (si_code > 0, raised by the kernel) happens again when the handler returns, now
    // with the earlier action (the default, or a sanitizer's report). A signal sent by a
    // process (kill, raise, abort) is sent again with the default action, as its sender
    // meant. Either way it is blocked while this handler runs and delivered when it returns,
    // so the process ends by the same signal.
    const bool fault = info && info->si_code > 0;
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int i = 0; i < ENDING_COUNT; ++i)
        if (ENDING_SIGNALS[i] == sig)
            ::sigaction(sig, fault ? &previous_actions[i] : &fallback, nullptr);
    if (!fault)
        ::raise(sig);
}
#endif

}  // namespace

int register_temporary(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || size_t(bytes.size()) >= PATH_BYTES)
        return -1;
    std::lock_guard lock(registry_mutex);
    for (int i = 0; i < REGISTRY_SIZE; ++i) {
        if (!registry[i].used.load()) {
            std::memcpy(registry[i].path, bytes.constData(), size_t(bytes.size()) + 1);
            registry[i].used.store(true);
            return i;
        }
    }
    return -1;
}

void unregister_temporary(int token)
{
    if (token < 0 || token >= REGISTRY_SIZE)
        return;
    std::lock_guard lock(registry_mutex);
    registry[token].used.store(false);
}

void remove_registered_temporaries() noexcept
{
#ifdef Q_OS_UNIX
    // The other threads (and a child such as Ghostscript) run on while this removes: a file
    // one of them makes in a folder after its entries were read keeps the folder. Once a
    // folder is gone nothing more can be made in it, so a few more passes finish the job.
    for (int pass = 0; pass < 5; ++pass) {
        bool left = false;
        for (Slot& slot : registry)
            if (slot.used.load()) {
                remove_tree(slot.path, 4);
                left = left || ::access(slot.path, F_OK) == 0;
            }
        if (!left)
            break;
    }
#endif
}

QString temporary_folder_pattern(const QString& kind)
{
    return QDir::temp().filePath(QStringLiteral("folvio-%1-%2-XXXXXX").arg(QCoreApplication::applicationPid()).arg(kind));
}

int remove_stale_temporaries(qint64 max_age_seconds)
{
    int removed = 0;
#ifdef Q_OS_UNIX
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDir temp = QDir::temp();
    // The folder is read directly: a name filter of QDir would compile a regular expression
    // at every start of the command line.
    QStringList names;
    if (DIR* listing = ::opendir(QFile::encodeName(temp.path()).constData())) {
        while (const dirent* entry = ::readdir(listing))
            if (std::strncmp(entry->d_name, "folvio-", 7) == 0 || std::strncmp(entry->d_name, "folvio_", 7) == 0)
                names << QFile::decodeName(entry->d_name);
        ::closedir(listing);
    }
    for (const QString& name : std::as_const(names)) {
        const QString path = temp.filePath(name);
        struct stat info;
        // lstat: a link is never followed; only real folders of this user count.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        const QDateTime changed = QDateTime::fromSecsSinceEpoch(qint64(info.st_mtime), Qt::UTC);
        if (changed.secsTo(now) <= max_age_seconds)
            continue;
        // "folvio-<pid>-…": a process that still runs (or that this user may not signal) keeps
        // its folder.
        constexpr qsizetype digits_from = 7;  // after "folvio-"
        qsizetype end = digits_from;
        if (name.startsWith(QLatin1String("folvio-")))
            while (end < name.size() && name[end] >= QLatin1Char('0') && name[end] <= QLatin1Char('9'))
                ++end;
        if (end > digits_from && end < name.size() && name[end] == QLatin1Char('-')) {
            bool ok = false;
            const qint64 pid = name.mid(digits_from, end - digits_from).toLongLong(&ok);
            if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM)
                continue;
        }
        if (QDir(path).removeRecursively())
            ++removed;
    }
#else
    Q_UNUSED(max_age_seconds);
#endif
    return removed;
}

void install_signal_cleanup()
{
#ifdef Q_OS_UNIX
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    const bool own_stack = ::sigaltstack(&stack, nullptr) == 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | (own_stack ? SA_ONSTACK : 0);
    sigemptyset(&action.sa_mask);
    // Another ending signal that arrives during the clean-up waits for its end.
    for (const int sig : ENDING_SIGNALS)
        sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < ENDING_COUNT; ++i) {
        ::sigaction(ENDING_SIGNALS[i], nullptr, &previous_actions[i]);
        // A signal the process was started to ignore (SIGINT of a background job) stays
        // ignored.
        if (!(previous_actions[i].sa_flags & SA_SIGINFO) && previous_actions[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(ENDING_SIGNALS[i], &action, nullptr);
    }
#endif
}

}  // namespace folvio
