#pragma once
// Every tool writes its output through OutputFile: the core's one writer (FileWriter,
// fileio.h) with the rules of a tool's output on top (never over one of the inputs, never an
// empty file). A failure (an exception, a full disk, a cancel) leaves no partial file and
// leaves an existing file at the destination untouched.

#include "core/fileio.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace folvio {

class OutputFile {
public:
    // Throws Error when the destination is one of the inputs (a tool never writes over its
    // input) or when no temporary file can be made in the destination folder.
    explicit OutputFile(const QString& destination, const QStringList& inputs = {});
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the writer puts the data (an existing, empty file).
    QString temp_path() const { return writer_.temp_path(); }
    QString destination() const { return writer_.destination(); }

    // Replaces the destination with the finished temporary file. Throws Error on failure,
    // and for an empty file unless allow_empty (a text of pages where no text was found).
    void commit(bool allow_empty = false);

private:
    FileWriter writer_;
};

// True when two paths name the same file (existing files are compared after resolving
// links; otherwise the cleaned absolute paths are compared).
bool same_file(const QString& a, const QString& b);

// Refuses (throws Error) when the destination is one of the inputs.
void check_not_input(const QString& destination, const QStringList& inputs);

}  // namespace folvio
