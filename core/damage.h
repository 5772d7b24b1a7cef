#pragma once
// Outputs that carry damaged content of their inputs as it is. qpdf copies a page's content
// streams through even when their data cannot be decoded (a broken compression), so the
// copy shows what the input showed, damage included. Such a copy is noted here when it is
// written, so that a command or a page can say so once.
//
// Any thread.

#include <QString>
#include <QStringList>

namespace folvio {

// Notes that damaged content of the input path was copied as it is into an output.
void note_damaged_copy(const QString& path);

// While it lives, notes made on this thread about `intermediate` (a file an operation writes
// on its way, in a folder of its own) are made about `input` (the user's file) instead.
class DamageAlias {
public:
    DamageAlias(const QString& intermediate, const QString& input);
    ~DamageAlias();
    DamageAlias(const DamageAlias&) = delete;
    DamageAlias& operator=(const DamageAlias&) = delete;

private:
    QString intermediate_;
};

// While it lives, notes made on this thread are held instead of made: work whose result may
// be thrown away notes nothing, and its notes are made (note_damaged_copy on each of
// held()) only when its result is kept.
class DamageHold {
public:
    DamageHold();
    ~DamageHold();
    DamageHold(const DamageHold&) = delete;
    DamageHold& operator=(const DamageHold&) = delete;
    // The inputs noted so far (aliases already applied), in the order noted.
    const QStringList& held() const { return held_; }

private:
    QStringList held_;
    QStringList* outer_;
};

// Sees the copies of damaged content noted while it lives (on any thread).
class DamageWatch {
public:
    DamageWatch();
    // The inputs noted since construction, each once, in the order of their first note.
    QStringList damaged() const;

private:
    quint64 start_;
};

}  // namespace folvio
