// folvio-cli compress IN [--level extreme|recommended|low] [--password PW] -o OUT

#include "cli/cli.h"
#include "core/ops/compress.h"

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "compress", "Makes a smaller copy of a PDF (Ghostscript, MuPDF and qpdf passes; the smallest wins).",
    [](QCommandLineParser& p) {
        // The default "recommended" makes p.value return it when --level is absent. The help
        // text's "a, b (default) or c." form is what listed_choices reads for completion.
        p.addOption({QStringLiteral("level"), QStringLiteral("extreme, recommended (default) or low."), QStringLiteral("LEVEL"),
                     QStringLiteral("recommended")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        // Exactly one positional argument; none or several is a usage error with status 2.
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("compress takes one input PDF")};
        // The value is checked here, because the parser accepts any string for --level.
        const QString level = p.value(QStringLiteral("level"));
        if (level != QLatin1String("extreme") && level != QLatin1String("recommended") && level != QLatin1String("low"))
            throw UsageError{QStringLiteral("--level takes extreme, recommended or low")};
        // Checked before password(p), so a missing -o is reported before a "-" password reads
        // standard input.
        const QString output = output_path(p);
        try {
            // On success one line goes to standard output, such as "1000 bytes -> 400 bytes
            // (<winner>)", giving both sizes and result.winner.
            const CompressResult result = _compress_pdf(p.positionalArguments().first(), output, level, {}, {}, password(p));
            out(QStringLiteral("%1 bytes -> %2 bytes (%3)").arg(result.input_size).arg(result.output_size).arg(result.winner));
        } catch (const NoGainError& e) {
            error(e.message());
            return int(FAILED);
        }
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
