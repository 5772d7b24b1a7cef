#include "core/cleanup.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

Slot registry[REGISTRY_SIZE];
std::mutex registry_mutex;

#ifdef Q_OS_UNIX
// Removes a folder's entries (and the entries of its sub-folders) and then the folder.
void remove_tree(const char* path, int depth) noexcept
{
    if (::unlink(path) == 0 || ::rmdir(path) == 0)
        return;
    if (depth <= 0)
        return;
    DIR* dir = ::opendir(path);
    if (!dir)
        return;
    char child[PATH_BYTES];
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t a = std::strlen(path), b = std::strlen(entry->d_name);
        if (a + b + 2 > sizeof child)
            continue;
        std::memcpy(child, path, a);
        child[a] = '/';
        std::memcpy(child + a + 1, entry->d_name, b + 1);
        remove_tree(child, depth - 1);
    }
    ::closedir(dir);
    ::rmdir(path);
}

void on_signal(int sig)
{
    remove_registered_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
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
    for (Slot& slot : registry)
        if (slot.used.load())
            remove_tree(slot.path, 4);
#endif
}

void install_signal_cleanup()
{
#ifdef Q_OS_UNIX
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace folvio
