#include "core/ops/split.h"

#include "core/big_stack.h"
#include "core/damage.h"
#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/content_check.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"

#include <QDir>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace folvio {

QString split_file_name(const QString& typed, int row)
{
    const QString fallback = QStringLiteral("part_%1.pdf").arg(row + 1);
    QString name = typed.trimmed();
    if (name.isEmpty())
        name = fallback;
    // The last path component only, whichever separator the platform knows.
    qsizetype cut = name.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, name.lastIndexOf(QLatin1Char('\\')));
#endif
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar ch : name) {
        const bool keep = ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('-') || ch == QLatin1Char('.') ||
                          ch == QLatin1Char(' ');
        cleaned += keep ? ch : QLatin1Char('_');
    }
    if (cleaned.isEmpty() || cleaned.startsWith(QLatin1Char('.')))
        cleaned = fallback;
    if (!cleaned.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        cleaned += QStringLiteral(".pdf");
    return cleaned;
}

int pdf_page_count(const QString& path, const QString& password)
{
    const WorkingOn working_on(path);
    return qpdf::Document::open(path, password).page_count();
}

SplitResult split_pdf(const QString& input, const QString& out_dir, const QList<SplitRow>& rows, const QString& password)
{
    const WorkingOn working_on(input);
    qpdf::Document source = qpdf::Document::open(input, password);
    const int total = source.page_count();
    if (total == 0)
        throw OpenError(OpenProblem::NoPages, input);
    if (!QDir().mkpath(out_dir))
        throw Error(file_problem_text(FileProblem::FolderNotCreated, out_dir));

    SplitResult result;
    const auto within = [total](const SplitRow& row) { return row.start >= 1 && row.end >= row.start && row.end <= total; };
    // Every part is copied and written on the one big-stack thread of the run, into the
    // batch's private folder; the parts then go to the disk with one sync and into place
    // together. When a part fails, the parts finished before it still go in place.
    OutputBatch batch(out_dir);
    const QDir folder(out_dir);
    run_on_big_stack([&] {
        // The content of the pages the parts take is checked once, for all of them, while
        // they are written; a part does not check its own.
        std::optional<qpdf::ContentCheck> check;
        {
            std::vector<bool> taken(size_t(total), false);
            for (const SplitRow& row : rows)
                if (within(row))
                    std::fill(taken.begin() + (row.start - 1), taken.begin() + row.end, true);
            std::vector<QPDFObjectHandle> pages;
            qpdf::guard([&] {
                const std::vector<QPDFObjectHandle>& all = source.qpdf().getAllPages();
                for (size_t i = 0; i < all.size() && i < taken.size(); ++i)
                    if (taken[i])
                        pages.push_back(all[i]);
            });
            check.emplace(pages);
        }
        const auto note_damage = [&] {
            if (!result.written.isEmpty() && check->damaged())
                note_damaged_copy(input);
        };
        try {
            for (int r = 0; r < rows.size(); ++r) {
                const SplitRow& row = rows[r];
                const QString name = split_file_name(row.name, r);
                if (!within(row)) {
                    result.invalid << QStringLiteral("Row %1: %2\u2013%3 invalid").arg(r + 1).arg(row.start).arg(row.end);
                    continue;
                }
                QList<int> indices;
                for (int p = row.start; p <= row.end; ++p)
                    indices << p - 1;
                qpdf::Document part = qpdf::Document::create();
                qpdf::copy_pages(part, source, indices);
                std::unique_ptr<OutputFile> out = batch.make(folder.filePath(name), QStringList{input});
                qpdf::WriteOptions write;
                write.encryption_of = &source;
                write.check_content = false;
                part.write(*out, write);
                batch.add(std::move(out), std::numeric_limits<qsizetype>::max());
                result.written << name;
            }
        } catch (...) {
            try {
                batch.commit();
            } catch (const Error&) {
                // The first failure is the one to report.
            }
            note_damage();
            throw;
        }
        batch.commit();
        note_damage();
    });
    qpdf::release(std::move(source));
    return result;
}

}  // namespace folvio
