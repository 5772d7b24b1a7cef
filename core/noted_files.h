#pragma once
// A log of file paths noted from any thread (files repaired on opening, files whose damaged
// content was copied as it is), and the place an operation starts reading it from. Notes are
// numbered; a reader remembers the number it began at and asks for the files noted since.
// A reader lives for one operation, which notes a few files: only the last few are kept.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <utility>

namespace folvio {

class NotedFiles {
public:
    // Notes path (any thread).
    void note(const QString& path);
    // The number the next note gets: where a reader starts.
    quint64 next() const;
    // The files noted from number `start` on, each once, in the order first noted.
    QStringList since(quint64 start) const;

private:
    static constexpr size_t KEPT = 256;
    mutable std::mutex mutex_;
    quint64 next_ = 0;
    std::deque<std::pair<quint64, QString>> entries_;
};

}  // namespace folvio
