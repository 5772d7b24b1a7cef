#pragma once
// Files that one engine reads and the other does not. qpdf gives up on a file whose trailer
// or cross-reference table is destroyed, where MuPDF rebuilds it by scanning the objects;
// MuPDF finds no page in a page tree it cannot follow (a missing or false /Count), where
// qpdf walks the tree itself. The open sequence that both layers' openers follow
// (core/open.h) then lets the other engine write a repaired copy into a private temporary
// folder and reads that copy instead; the user's file is never changed. Every such repair is noted here, so that a command or a
// page can say that its input was repaired.
//
// Any thread.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace folvio {

// Whether an open may fall back on the other engine's repaired copy.
enum class Repair {
    Allowed,
    None,  // this engine's reading only (used by the repair itself)
};

// A repaired copy: the file, and what keeps it (its private folder, removed when the last
// holder lets go, and also when a signal ends the process).
struct RepairedCopy {
    QString file;
    std::shared_ptr<const void> keep;
};

// Notes that path was read through a repaired copy.
void note_repaired(const QString& path);

// Sees the repairs made while it lives (on any thread).
class RepairWatch {
public:
    RepairWatch();
    // The files noted since construction, each once, in the order of their first repair.
    QStringList repaired() const;

private:
    quint64 start_;
};

// A new private folder for a repaired copy, named after the engine that writes it. Throws
// Error when none can be made.
RepairedCopy new_repair_folder(const QString& file_name);

// The copy that MuPDF writes of a PDF that qpdf cannot read: nullopt when MuPDF cannot read
// it either or finds no page in it. The copy keeps the file's encryption (same passwords).
// Throws qpdf::PasswordError when the password does not open it.
std::optional<RepairedCopy> mupdf_repaired_copy(const QString& path, const QString& password);

// The copy that qpdf writes of a PDF in which MuPDF finds no page: nullopt when qpdf cannot
// read it or finds no page either. The copy keeps the file's encryption (same passwords).
std::optional<RepairedCopy> qpdf_repaired_copy(const QString& path, const QString& password);

}  // namespace folvio
