#include "core/output.h"

#include "core/error.h"
#include "core/fileio.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace folvio {

bool same_file(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

void check_not_input(const QString& destination, const QStringList& inputs)
{
    for (const QString& input : inputs)
        if (!input.isEmpty() && same_file(destination, input))
            throw Error(t(QStringLiteral("msg.output_is_input"), {{QStringLiteral("path"), destination}}));
}

namespace {

const QString& not_an_input(const QString& destination, const QStringList& inputs)
{
    check_not_input(QFileInfo(destination).absoluteFilePath(), inputs);
    return destination;
}

}  // namespace

OutputFile::OutputFile(const QString& destination, const QStringList& inputs) : writer_(not_an_input(destination, inputs)) {}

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

void OutputBatch::add(std::unique_ptr<OutputFile> output, qsizetype size)
{
    pending_.push_back(std::move(output));
    if (qsizetype(pending_.size()) >= size)
        commit();
}

QStringList OutputBatch::commit()
{
    if (pending_.empty())
        return {};
    for (const std::unique_ptr<OutputFile>& output : pending_)
        output->refuse_empty();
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
