#include "core/damage.h"

#include <QHash>

#include <deque>
#include <mutex>
#include <utility>

namespace folvio {

namespace {

// The recent notes, numbered; a watch remembers the number it started at. A watch lives for
// one operation, which writes a few files: only the last few notes are kept.
constexpr size_t DAMAGE_LOG_SIZE = 256;

struct DamageLog {
    std::mutex mutex;
    quint64 next = 0;
    std::deque<std::pair<quint64, QString>> entries;
};

DamageLog& damage_log()
{
    static DamageLog log;
    return log;
}

// The aliases of this thread: intermediate file → the input it stands for.
thread_local QHash<QString, QString> aliases;

}  // namespace

DamageAlias::DamageAlias(const QString& intermediate, const QString& input) : intermediate_(intermediate)
{
    aliases.insert(intermediate, input);
}

DamageAlias::~DamageAlias()
{
    aliases.remove(intermediate_);
}

void note_damaged_copy(const QString& path)
{
    const QString file = aliases.value(path, path);
    DamageLog& log = damage_log();
    std::lock_guard lock(log.mutex);
    log.entries.emplace_back(log.next++, file);
    while (log.entries.size() > DAMAGE_LOG_SIZE)
        log.entries.pop_front();
}

DamageWatch::DamageWatch()
{
    DamageLog& log = damage_log();
    std::lock_guard lock(log.mutex);
    start_ = log.next;
}

QStringList DamageWatch::damaged() const
{
    DamageLog& log = damage_log();
    std::lock_guard lock(log.mutex);
    QStringList files;
    for (const auto& [number, path] : log.entries)
        if (number >= start_ && !files.contains(path))
            files << path;
    return files;
}

}  // namespace folvio
