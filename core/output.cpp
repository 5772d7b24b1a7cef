/*
 * Guards every tool output: the destination is checked against the inputs before its FileWriter
 * exists, and an empty temporary file is refused at commit. OutputBatch gives many outputs one
 * hidden staging folder, made at the first make(); each added output closes its descriptor and
 * waits in pending_, and commit() checks all for emptiness, syncs the folder once, then moves each
 * into place.
 */
#include "core/output.h"

#include "core/cleanup.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace folvio {

bool same_file(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    // Existing files compare after links resolve, so a link to the input counts as the input; a
    // destination not yet made compares by cleaned absolute path, so "out/../a.pdf" matches
    // "a.pdf".
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

void check_not_input(const QString& destination, const QStringList& inputs)
{
    // Empty entries are skipped, so an optional input may be passed as an empty string.
    for (const QString& input : inputs)
        if (!input.isEmpty() && same_file(destination, input))
            throw Error(t(QStringLiteral("msg.output_is_input"), {{QStringLiteral("path"), destination}}));
}

namespace {

// Returns its argument so the check runs inside the member initializer, before writer_ makes any
// temporary file.
const QString& not_an_input(const QString& destination, const QStringList& inputs)
{
    check_not_input(QFileInfo(destination).absoluteFilePath(), inputs);
    return destination;
}

}  // namespace

OutputFile::OutputFile(const QString& destination, const QStringList& inputs) : writer_(not_an_input(destination, inputs)) {}

OutputFile::OutputFile(const QString& destination, const QStringList& inputs, const QString& temp_path)
    : writer_(not_an_input(destination, inputs), temp_path)
{}

void OutputFile::refuse_empty() const
{
    if (QFileInfo(writer_.temp_path()).size() == 0)
        throw Error(t(QStringLiteral("msg.nothing_written"), {{QStringLiteral("path"), QDir::toNativeSeparators(writer_.destination())}}));
}

void OutputFile::commit(bool allow_empty)
{
    if (!allow_empty)
        refuse_empty();
    writer_.commit();
}

// The batch's hidden folder for the private files of its outputs, registered for removal
// when a signal ends the process.
struct OutputBatch::Staging {
    // QTemporaryDir fills the trailing X's with random characters; the leading dot hides the
    // folder on Unix-like systems.
    explicit Staging(const QString& folder) : dir(QDir(folder).filePath(QStringLiteral(".folvio-batch-XXXXXX"))), guard(dir.path()) {}
    QTemporaryDir dir;
    TemporaryGuard guard;
};

OutputBatch::OutputBatch(const QString& folder) : folder_(folder) {}

OutputBatch::~OutputBatch()
{
    // The outputs first (each removes its own file), then the folder with anything left.
    pending_.clear();
}

std::unique_ptr<OutputFile> OutputBatch::make(const QString& destination, const QStringList& inputs)
{
    // staging_ is set only once its folder is valid, so a failed attempt is tried again at the
    // next make().
    if (!staging_) {
        auto staging = std::make_unique<Staging>(folder_);
        if (!staging->dir.isValid())
            throw Error(write_problem_text(destination, staging->dir.errorString()));
        staging_ = std::move(staging);
    }
    // made_ counts every output made, so the names 1.part, 2.part and so on never repeat within a
    // batch.
    const QString temp = QDir(staging_->dir.path()).filePath(QStringLiteral("%1.part").arg(++made_));
    return std::unique_ptr<OutputFile>(new OutputFile(destination, inputs, temp));
}

void OutputBatch::add(std::unique_ptr<OutputFile> output, qsizetype size)
{
    // A finished output waits for the commit with its file closed: a batch may hold thousands.
    output->writer_.close_descriptor();
    pending_.push_back(std::move(output));
    // With the default of 64 the 64th add commits; a size of the largest qsizetype never commits
    // here and leaves everything for an explicit commit().
    if (qsizetype(pending_.size()) >= size)
        commit();
}

QStringList OutputBatch::commit()
{
    if (pending_.empty())
        return {};
    // All are checked before any is moved, so one empty file stops the batch with no destination
    // replaced.
    for (const std::unique_ptr<OutputFile>& output : pending_)
        output->refuse_empty();
    // One sync covers every pending file; commit_synced then only moves each into place.
    sync_folder_data(folder_);
    QStringList done;
    for (const std::unique_ptr<OutputFile>& output : pending_) {
        output->writer_.commit_synced();
        done << output->destination();
    }
    pending_.clear();
    committed_ += done;
    return done;
}

}  // namespace folvio
