// folvio-cli ocr IN [--lang CODE] [--format pdf|txt] [--jobs N] [--password PW] -o OUT

#include "cli/cli.h"
#include "core/ops/ocr.h"
#include "core/settings/i18n.h"

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "ocr", "Recognises the text of a scanned PDF with Tesseract: a searchable PDF or a text file.",
    [](QCommandLineParser& p) {
        // The language text goes to Tesseract as given. A '+' joins several codes, as in
        // "por+eng".
        p.addOption({QStringLiteral("lang"), QStringLiteral("Tesseract language code(s), e.g. eng or por+eng (default: eng)."),
                     QStringLiteral("CODE"), QStringLiteral("eng")});
        p.addOption({QStringLiteral("format"), QStringLiteral("pdf (searchable PDF, default) or txt."), QStringLiteral("FORMAT"),
                     QStringLiteral("pdf")});
        // --jobs has no default, so options.jobs keeps the OcrOptions value unless the option is
        // given.
        p.addOption({QStringLiteral("jobs"), QStringLiteral("Pages recognised at once (default: one per core)."), QStringLiteral("N")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("ocr takes one input PDF")};
        OcrOptions options;
        // Trimmed so that surrounding spaces do not reach the language code.
        options.language = p.value(QStringLiteral("lang")).trimmed();
        const QString format = p.value(QStringLiteral("format"));
        // Only the exact words pdf and txt are accepted.
        if (format == QLatin1String("pdf"))
            options.format = OcrFormat::Pdf;
        else if (format == QLatin1String("txt"))
            options.format = OcrFormat::Text;
        else
            throw UsageError{QStringLiteral("--format takes pdf or txt")};
        if (p.isSet(QStringLiteral("jobs"))) {
            bool ok = false;
            options.jobs = p.value(QStringLiteral("jobs")).toInt(&ok);
            // Non-numbers and values below 1 are refused. For example, "0" and "two" both fail.
            if (!ok || options.jobs < 1)
                throw UsageError{QStringLiteral("--jobs takes a whole number of 1 or more")};
        }
        // The output path and the password are settled before Tesseract is probed.
        const QString output = output_path(p);
        options.password = password(p);

        // Asking for the version serves as a probe. Any Error it throws is reported as Tesseract
        // missing, with an install hint, and returns FAILED rather than propagating.
        options.tesseract = prepare_tesseract();
        try {
            tesseract_version(options.tesseract);
        } catch (const Error&) {
            error(QStringLiteral("Tesseract OCR is not installed or could not be started. Install it and try again: %1")
                      .arg(tesseract_install_hint()));
            return int(FAILED);
        }

        int shown = -1;
        // Progress prints "page done+1/total" to the error stream only when done changes and is
        // below total. The callback returns true every time.
        const OcrResult result = ocr_pdf(p.positionalArguments().first(), output, options, [&shown](int done, int total) {
            if (done != shown && done < total) {
                shown = done;
                error(QStringLiteral("page %1/%2").arg(done + 1).arg(total));
            }
            return true;
        });
        // The summary goes to the error stream: pages recognised, total pages, and pages that
        // already had text.
        error(QStringLiteral("%1 of %2 pages recognised, %3 already had text").arg(result.recognised).arg(result.pages).arg(result.kept));
        // When no text was found at all, a translated notice is added, but the exit status stays
        // OK.
        if (!result.text_found)
            error(t(QStringLiteral("tool.ocr.no_text")));
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
