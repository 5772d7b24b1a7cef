/*
 * Each note takes the counter's current value as its number, and only the newest KEPT notes stay,
 * so since() cannot return notes that fell off the front.
 */
#include "core/noted_files.h"

namespace folvio {

void NotedFiles::note(const QString& path)
{
    std::lock_guard lock(mutex_);
    entries_.emplace_back(next_++, path);
    while (entries_.size() > KEPT)
        entries_.pop_front();
}

quint64 NotedFiles::next() const
{
    std::lock_guard lock(mutex_);
    return next_;
}

QStringList NotedFiles::since(quint64 start) const
{
    std::lock_guard lock(mutex_);
    QStringList files;
    for (const auto& [number, path] : entries_)
        if (number >= start && !files.contains(path))
            files << path;
    return files;
}

}  // namespace folvio
