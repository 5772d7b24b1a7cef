/*
 * Dispatches a PDF conversion to the converter for the chosen format and holds what the converters
 * share: the format table and its lookups, control-character and HTML clean-up, and the
 * convert_detail helpers that open the source, run pages over several jobs with a retry that drops
 * unreadable pictures, and write the result.
 */
#include "core/convert/convert.h"
#include "core/error.h"

#include "core/convert/docx.h"
#include "core/convert/epub.h"
#include "core/convert/html.h"
#include "core/convert/images.h"
#include "core/convert/pptx.h"
#include "core/convert/source.h"
#include "core/convert/txt.h"
#include "core/convert/xlsx.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/mupdf/styled_text.h"
#include "core/output.h"
#include "core/page_runner.h"
#include "core/passwords.h"

#include <atomic>

namespace folvio {

// format_info indexes this array by the enum's value, so the rows must stay in ConvertFormat
// order; the last flag is true only for Png and Jpg, which also have no filter key.
const std::array<ConvertFormatInfo, 8> CONVERT_FORMATS = {{
    {ConvertFormat::Png, "png", "tool.convert.png", "png", nullptr, "tool.convert.done_images", true},
    {ConvertFormat::Jpg, "jpg", "tool.convert.jpg", "jpg", nullptr, "tool.convert.done_images", true},
    {ConvertFormat::Docx, "docx", "tool.convert.docx", ".docx", "file_filter.docx", "tool.convert.done_docx", false},
    {ConvertFormat::Txt, "txt", "tool.convert.txt", ".txt", "file_filter.txt", "tool.convert.done_txt", false},
    {ConvertFormat::Pptx, "pptx", "tool.convert.pptx", ".pptx", "file_filter.pptx", "tool.convert.done_pptx", false},
    {ConvertFormat::Xlsx, "xlsx", "tool.convert.xlsx", ".xlsx", "file_filter.xlsx", "tool.convert.done_xlsx", false},
    {ConvertFormat::Html, "html", "tool.convert.html", ".html", "file_filter.html", "tool.convert.done_html", false},
    {ConvertFormat::Epub, "epub", "tool.convert.epub", ".epub", "file_filter.epub", "tool.convert.done_epub", false},
}};

const ConvertFormatInfo& format_info(ConvertFormat format)
{
    return CONVERT_FORMATS.at(size_t(format));
}

// Exact, case-sensitive match on the short names ("docx", not "DOCX"); *format is left untouched
// when nothing matches.
bool format_from_name(const QString& name, ConvertFormat* format)
{
    for (const ConvertFormatInfo& info : CONVERT_FORMATS) {
        if (name == QLatin1String(info.name)) {
            *format = info.format;
            return true;
        }
    }
    return false;
}

QString _clean(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Drops the C0 control characters except tab, line feed and carriage return, plus DEL:
        // form feed 0x0C goes, tab 0x09 stays.
        if ((u <= 0x08) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F)
            continue;
        out.append(ch);
    }
    return out;
}

QString escape_html(const QString& text)
{
    QString out = text;
    // & is replaced first so that the & of &lt; is not escaped again; quotes and > are left as
    // they are.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return out;
}

namespace convert_detail {

Source open_source(const QString& input, const QString& password)
{
    Source source;
    source.doc = mu::open_checked(input, password_for(input, password));
    source.pages = mu::page_count(source.doc);
    return source;
}

// Runs work; after an Error other than cancellation or a too-large page, it drops the page's
// unreadable images and runs work once more, returning true. If no image was dropped, or the image
// walk fails too, the first error is rethrown; an error from the second run propagates.
bool run_page_without_broken_pictures(const mu::Document& doc, int index, const std::function<void()>& work)
{
    try {
        work();
        return false;
    } catch (const CancelledError&) {
        throw;
    } catch (const mu::PageTooLargeError&) {
        throw;
    } catch (const Error&) {
        int dropped = 0;
        try {
            dropped = mu::drop_unreadable_images(mu::load_page(doc, index));
        } catch (const Error&) {
            // The page's resources cannot be walked either: the first failure is the one to tell.
        }
        if (dropped == 0)
            throw;
    }
    work();
    return true;
}

bool for_each_page(const QString& input, const QString& password, const Source& source, int jobs, const PageWork& work,
                   const ConvertProgress& progress)
{
    // Atomic because every page job may set it; true when some page was retried without pictures
    // or its work set own.
    std::atomic<bool> left_out{false};
    PageRun run;
    run.input = input;
    run.pages = source.pages;
    run.jobs = jobs;
    run.open = [&] { return mu::open_checked(input, password); };
    run.calling_thread_document = &source.doc;
    run.progress = progress;
    run_pages(run, [&](const mu::Document& doc, int index, PageJob&) {
        bool own = false;
        if (run_page_without_broken_pictures(doc, index, [&] { work(doc, index, own); }) || own)
            left_out = true;
    });
    return left_out;
}

void write_output(const QString& input, const QString& output, const QByteArray& bytes)
{
    check_not_input(output, {input});
    write_file(output, bytes);
}

}  // namespace convert_detail

ConvertResult convert_pdf(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    const WorkingOn working_on(input);
    switch (options.format) {
    case ConvertFormat::Png:
    case ConvertFormat::Jpg:
        return convert_to_images(input, output, options, progress);
    case ConvertFormat::Docx:
        return convert_to_docx(input, output, options, progress);
    case ConvertFormat::Txt:
        return convert_to_txt(input, output, options, progress);
    case ConvertFormat::Pptx:
        return convert_to_pptx(input, output, options, progress);
    case ConvertFormat::Xlsx:
        return convert_to_xlsx(input, output, options, progress);
    case ConvertFormat::Html:
        return convert_to_html(input, output, options, progress);
    case ConvertFormat::Epub:
        return convert_to_epub(input, output, options, progress);
    }
    // Reached only for a value outside the enum's named cases.
    throw Error("Unknown output format.");
}

}  // namespace folvio
