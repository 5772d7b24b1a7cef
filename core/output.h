#pragma once
// Every tool writes its output through OutputFile: the core's one writer (FileWriter,
// fileio.h) with the rules of a tool's output on top (never over one of the inputs, never an
// empty file). A failure (an exception, a full disk, a cancel) leaves no partial file and
// leaves an existing file at the destination untouched.

#include "core/fileio.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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
    // The private file open for writing, once, where the writer holds it open (see FileWriter);
    // -1 otherwise.
    int take_descriptor() { return writer_.take_descriptor(); }

    // Replaces the destination with the finished temporary file. Throws Error on failure,
    // and for an empty file unless allow_empty (a text of pages where no text was found).
    void commit(bool allow_empty = false);

private:
    friend class OutputBatch;
    // An output whose private file is temp_path (see FileWriter).
    OutputFile(const QString& destination, const QStringList& inputs, const QString& temp_path);
    void refuse_empty() const;
    FileWriter writer_;
};

// Finished outputs of one folder committed together: their data goes to the disk with one
// sync of the folder's file system, then each replaces its destination. A run that writes
// many files (a split into single pages) saves a sync per file; each file is still either
// its old self or whole. Outputs not yet committed are removed with the batch.
class OutputBatch {
public:
    explicit OutputBatch(const QString& folder);
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // Takes a finished output; commits the batch once it holds `size` of them.
    void add(std::unique_ptr<OutputFile> output, qsizetype size = 64);
    // A new output for this batch, to be filled and then add()ed: its private file lies in a
    // hidden folder of the batch's own (made in the batch's folder at the first call,
    // owner-only, removed with the batch and also when a signal ends the process), so that
    // any number of outputs can wait for one commit. The destination must be in the batch's
    // folder. Throws as OutputFile's constructor does.
    std::unique_ptr<OutputFile> make(const QString& destination, const QStringList& inputs = {});
    // Commits what the batch holds (an empty file is refused as by OutputFile::commit).
    // Returns the destinations committed, in the order added. Throws Error.
    QStringList commit();
    // Every destination committed so far.
    const QStringList& committed() const { return committed_; }

private:
    struct Staging;
    QString folder_;
    std::vector<std::unique_ptr<OutputFile>> pending_;
    QStringList committed_;
    std::unique_ptr<Staging> staging_;
    int made_ = 0;
};

// True when two paths name the same file (existing files are compared after resolving
// links; otherwise the cleaned absolute paths are compared).
bool same_file(const QString& a, const QString& b);

// Refuses (throws Error) when the destination is one of the inputs.
void check_not_input(const QString& destination, const QStringList& inputs);

}  // namespace folvio
