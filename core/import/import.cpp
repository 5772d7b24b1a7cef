/*
 * Looks an import type up by its name or by a file's suffix, and turns a list of source files of
 * one type into a single PDF. import_files reads each source inside with_source, so that its
 * failures carry the source's path. Between sources it asks the progress callback whether to go
 * on. Every page goes into one PdfBuilder, which is saved to the OutputFile's temporary path and
 * committed only at the end.
 */
#include "core/import/import.h"

#include "core/import/pdf_builder.h"
#include "core/import/sources.h"

#include "core/output.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <optional>

namespace folvio {

namespace {

// The seven extension slots are filled in order; a type with fewer extensions leaves the remaining
// slots null, and import_type_for_file skips those.
struct TypeInfo {
    ImportType type;
    const char* name;
    std::array<const char*, 7> extensions;
};

// All three lookups scan this table in order and return the first entry that matches.
const TypeInfo TYPES[] = {
    {ImportType::Text, "txt", {"txt", "text"}},
    {ImportType::Images, "images", {"png", "jpg", "jpeg", "bmp", "tiff", "webp", "gif"}},
    {ImportType::Markdown, "md", {"md", "markdown"}},
    {ImportType::Docx, "docx", {"docx"}},
    {ImportType::Pptx, "pptx", {"pptx"}},
    {ImportType::Xlsx, "xlsx", {"xlsx"}},
    {ImportType::Html, "html", {"html", "htm", "xhtml"}},
    {ImportType::Epub, "epub", {"epub"}},
};

// Reads the whole file at once, and throws Error with the file's own error text both when it
// cannot be opened and when reading fails part way.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
    return data;
}

// Runs one source's step; a failure is reported with the source's path in front.
template <class Fn>
void with_source(const QString& path, Fn&& fn)
{
    // CancelledError and EngineError pass through unchanged. Any other Error is rethrown as "path:
    // message" with native separators, keeping its detail. Running out of memory becomes an
    // EngineError of the Memory kind.
    try {
        const WorkingOn working_on(path);
        fn();
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError&) {
        throw;  // it names the source already
    } catch (const Error& e) {
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.message()), e.detail());
    } catch (const std::bad_alloc& e) {
        throw EngineError(QString::fromUtf8(e.what()), EngineError::Kind::Memory);
    }
}

}  // namespace

QString import_type_name(ImportType type)
{
    for (const TypeInfo& info : TYPES)
        if (info.type == type)
            return QString::fromLatin1(info.name);
    // A type not in the table gives an empty name.
    return QString();
}

std::optional<ImportType> import_type_from_name(const QString& name)
{
    for (const TypeInfo& info : TYPES)
        if (name == QLatin1String(info.name))
            return info.type;
    return std::nullopt;
}

std::optional<ImportType> import_type_for_file(const QString& path)
{
    // The suffix is lower-cased, so "Scan.JPG" matches "jpg"; a path without a suffix matches no
    // type.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const TypeInfo& info : TYPES)
        for (const char* ext : info.extensions)
            if (ext && suffix == QLatin1String(ext))
                return info.type;
    return std::nullopt;
}

ImportResult import_files(ImportType type, const QStringList& sources, const QString& output, const ImportProgress& progress)
{
    // Throws before the OutputFile is made, so nothing at all is set up for an empty list.
    if (sources.isEmpty())
        throw Error(t(QStringLiteral("tool.import.select_file")));
    OutputFile out(output, sources);
    const int total = int(sources.size());
    int done = 0;
    // With no progress callback, check never cancels. Otherwise it reports the sources finished so
    // far: for 3 sources it asks (0,3) first, then (1,3), (2,3) and (3,3). A false answer throws
    // CancelledError.
    auto check = [&] {
        if (progress && !progress(done, total))
            throw CancelledError();
    };
    check();

    PdfBuilder pdf;
    switch (type) {
    case ImportType::Text: {
        // Set as it is read: a long text is never held whole.
        PlainTextLayout layout(pdf, check);
        for (const QString& path : sources) {
            with_source(path, [&] { read_utf8_lines(path, [&](const QString& line) { layout.add(line); }); });
            // An empty line separates the text of one file from the next.
            layout.add(QString());
            ++done;
            check();
        }
        layout.finish();
        break;
    }
    case ImportType::Images:
        for (const QString& path : sources) {
            with_source(path, [&] { pdf.image_page(read_bytes(path)); });
            ++done;
            check();
        }
        break;
    case ImportType::Markdown: {
        QStringList texts;
        for (const QString& path : sources) {
            with_source(path, [&] { texts << read_utf8_file(path); });
            ++done;
            check();
        }
        // All Markdown files are laid out as one document, with a "---" line between each file's
        // text and the next.
        layout_markdown(pdf, _md_to_lines(texts.join(QStringLiteral("\n\n---\n\n"))), check);
        break;
    }
    case ImportType::Docx:
    case ImportType::Xlsx:
    case ImportType::Html:
    case ImportType::Epub:
        for (const QString& path : sources) {
            with_source(path, [&] {
                if (type == ImportType::Docx) {
                    // Laid out as the document is read: a long document is never held whole.
                    check();
                    LineLayout layout(pdf, check);
                    read_docx_lines(path, [&](const Line& line) { layout.add(line); });
                    layout.finish();
                    return;
                }
                if (type == ImportType::Xlsx) {
                    // Each sheet on new pages, its rows laid out as they are read.
                    std::optional<LineLayout> layout;
                    read_xlsx_lines(
                        path,
                        [&] {
                            if (layout)
                                layout->finish();
                            check();
                            layout.emplace(pdf, check);
                        },
                        [&](const Line& line) { layout->add(line); }, check);
                    // Finishes the last sheet, which no later sheet start closed.
                    if (layout)
                        layout->finish();
                    return;
                }
                // An HTML document is parsed whole; a book is laid out one document at a time.
                const auto lay_out = [&](const Lines& lines) {
                    check();
                    if (!lines.isEmpty())
                        _render_lines_to_doc(pdf, lines, check);
                };
                if (type == ImportType::Html)
                    lay_out(_html_to_lines(read_bytes(path)));
                else
                    read_epub_sections(path, lay_out);
            });
            ++done;
            check();
        }
        break;
    case ImportType::Pptx:
        for (const QString& path : sources) {
            with_source(path, [&] { layout_pptx(pdf, read_pptx(path), check); });
            ++done;
            check();
        }
        break;
    }

    ImportResult result;
    result.pages = pdf.page_count();
    // No pages at all is an error, raised before anything is saved or committed.
    if (result.pages == 0)
        throw Error(t(QStringLiteral("tool.import.no_pages")));
    // The PDF goes to the temporary file first. Checking again afterwards lets a late cancel stop
    // the commit, so the destination is never replaced by a cancelled import.
    pdf.save(out.temp_path());
    check();
    out.commit();
    return result;
}

}  // namespace folvio
