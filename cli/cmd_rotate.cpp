// folvio-cli rotate IN [--pages PAGES] --angle 90|180|270 -o OUT

#include "cli/cli.h"
#include "core/ops/rotate.h"

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "rotate", "Turns pages of a PDF clockwise.",
    [](QCommandLineParser& p) {
        // Left empty when --pages is not given; the help text gives "all" as the default.
        p.addOption(
            {QStringLiteral("pages"), QStringLiteral("The pages to turn, e.g. \"1, 3-5\" (default: all)."), QStringLiteral("PAGES")});
        p.addOption({QStringLiteral("angle"), QStringLiteral("Degrees clockwise: 90, 180 or 270."), QStringLiteral("DEG")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("rotate takes one input PDF")};
        // Only 90, 180 and 270 are accepted. Unlike reorder, -90 and 0 are refused, and so are a
        // missing --angle and one that is not a number.
        bool ok = false;
        const int angle = p.value(QStringLiteral("angle")).toInt(&ok);
        if (!ok || (angle != 90 && angle != 180 && angle != 270))
            throw UsageError{QStringLiteral("rotate needs --angle 90, 180 or 270")};
        const QString output = output_path(p);
        // The page text is passed through raw, so it is parsed by rotate_pdf.
        rotate_pdf(p.positionalArguments().first(), p.value(QStringLiteral("pages")), angle, output, password(p));
        // Only the output path is printed, with no page count.
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
