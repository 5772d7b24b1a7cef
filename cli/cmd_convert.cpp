// folvio-cli convert IN --to png|jpg|docx|txt|pptx|xlsx|html|epub [--dpi 72|150|300] [--password PW] -o OUT

#include "cli/cli.h"
#include "core/convert/convert.h"
#include "core/settings/i18n.h"

#include <QStringList>

namespace folvio::cli {
namespace {

QStringList format_names()
{
    QStringList names;
    // Names in the order of CONVERT_FORMATS; the same list feeds the help text, the usage error
    // and, through the help, the completion values.
    for (const ConvertFormatInfo& info : CONVERT_FORMATS)
        names << QString::fromLatin1(info.name);
    return names;
}

QStringList dpi_names()
{
    QStringList names;
    for (int dpi : DPI_VALUES)
        names << QString::number(dpi);
    return names;
}

FOLVIO_CLI_COMMAND(Command{
    "convert", "Converts a PDF to page images (a folder), DOCX, TXT, PPTX, XLSX, HTML or EPUB.",
    [](QCommandLineParser& p) {
        // The help text ends in ": a, b, c.", the form listed_choices reads back. --to has no
        // default, so leaving it out fails at format_from_name.
        p.addOption({QStringLiteral("to"), QStringLiteral("The output format: %1.").arg(format_names().join(QStringLiteral(", "))),
                     QStringLiteral("FORMAT")});
        p.addOption(
            {QStringLiteral("dpi"),
             QStringLiteral("Resolution of page images: %1 (default: %2).").arg(dpi_names().join(QStringLiteral(", "))).arg(DEFAULT_DPI),
             QStringLiteral("DPI")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("convert takes one input PDF")};
        ConvertOptions options;
        // An absent --to gives an empty value that format_from_name rejects. The usage error then
        // lists the names joined by "|", e.g. "png|jpg|...".
        if (!format_from_name(p.value(QStringLiteral("to")), &options.format))
            throw UsageError{QStringLiteral("convert needs --to %1").arg(format_names().join(QLatin1Char('|')))};
        // Without --dpi the dpi already in options is kept. A given value must equal one of the
        // listed numbers as text, so "0150" is rejected even though it reads as 150.
        if (p.isSet(QStringLiteral("dpi"))) {
            if (!dpi_names().contains(p.value(QStringLiteral("dpi"))))
                throw UsageError{QStringLiteral("--dpi takes %1").arg(dpi_names().join(QStringLiteral(", ")))};
            options.dpi = p.value(QStringLiteral("dpi")).toInt();
        }
        const QString output = output_path(p);
        options.password = password(p);

        int shown = 0;
        // Writes a "page done/total" line to standard error only when done changes, so repeated
        // calls for the same page print once. Returning true every time never asks the conversion
        // to stop.
        auto progress = [&shown](int done, int total) {
            if (done != shown) {
                shown = done;
                error(QStringLiteral("page %1/%2").arg(done).arg(total));
            }
            return true;
        };
        try {
            const ConvertResult result = convert_pdf(p.positionalArguments().first(), output, options, progress);
            // The image count is printed only for image formats, whose output is a folder.
            if (format_info(options.format).images)
                error(QStringLiteral("%1 images written").arg(result.written));
            if (result.pictures_left_out)
                error(t(QStringLiteral("tool.convert.pictures_left_out")));
        } catch (const ImagesStoppedError& e) {
            error(e.message());
            error(QStringLiteral("%1 images were written before the conversion stopped").arg(e.written()));
            return int(FAILED);
        }
        // The output path goes to standard output only after the conversion returns without an
        // exception.
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
