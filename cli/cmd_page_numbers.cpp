// folvio-cli page-numbers IN [--format 0-3] [--position tl|tc|tr|bl|bc|br] [--size N]
//   [--start-page N] [--start-number N] [--pages PAGES] [--existing remove|keep] -o OUT

#include "cli/cli.h"
#include "core/ops/page_numbers.h"

namespace folvio::cli {
namespace {

// Parses a whole number and accepts it only from low to high inclusive. For example, --size 5
// fails with "from 6 to 48".
int int_option(const QCommandLineParser& p, const QString& name, int low, int high)
{
    bool ok = false;
    const int value = p.value(name).toInt(&ok);
    if (!ok || value < low || value > high)
        throw UsageError{QStringLiteral("--%1 takes a whole number from %2 to %3").arg(name).arg(low).arg(high)};
    return value;
}

FOLVIO_CLI_COMMAND(Command{
    "page-numbers", "Writes page numbers on a PDF.",
    [](QCommandLineParser& p) {
        // The format is chosen by index: 0 to 3 selects one of the four patterns shown.
        p.addOption({QStringLiteral("format"),
                     QStringLiteral("0: \"{n}\", 1: \"{n} / {total}\", 2: \"Page {n}\", 3: \"Page {n} of {total}\"."),
                     QStringLiteral("0-3"), QStringLiteral("0")});
        p.addOption({QStringLiteral("position"), QStringLiteral("tl, tc, tr, bl, bc (default) or br."), QStringLiteral("POS"),
                     QStringLiteral("bc")});
        p.addOption({QStringLiteral("size"), QStringLiteral("Font size in points, 6 to 48 (default 10)."), QStringLiteral("N"),
                     QStringLiteral("10")});
        p.addOption({QStringLiteral("start-page"), QStringLiteral("The first page that gets a number (default 1)."), QStringLiteral("N"),
                     QStringLiteral("1")});
        p.addOption({QStringLiteral("start-number"), QStringLiteral("The first number shown (default 1)."), QStringLiteral("N"),
                     QStringLiteral("1")});
        p.addOption(
            {QStringLiteral("pages"), QStringLiteral("The pages to number, e.g. \"1, 3-5\" (default: all)."), QStringLiteral("PAGES")});
        p.addOption({QStringLiteral("existing"), QStringLiteral("Numbers already in the band: remove (default) or keep."),
                     QStringLiteral("WHAT"), QStringLiteral("remove")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("page-numbers takes one input PDF")};
        PageNumberOptions options;
        // int_option bounds the index to 0–3 before it picks from FORMATS.
        options.pattern = QString::fromLatin1(FORMATS[size_t(int_option(p, QStringLiteral("format"), 0, 3))].pattern);
        options.position = p.value(QStringLiteral("position"));
        // The position must equal one of the codes in POSITIONS. The loop keeps running after a
        // match, but known stays true.
        bool known = false;
        for (const PagePosition& position : POSITIONS)
            known = known || options.position == QLatin1String(position.code);
        if (!known)
            throw UsageError{QStringLiteral("--position takes tl, tc, tr, bl, bc or br")};
        options.font_size = int_option(p, QStringLiteral("size"), 6, 48);
        // Both the start page and the start number must be from 1 to 99999.
        options.start_page = int_option(p, QStringLiteral("start-page"), 1, 99999);
        options.start_number = int_option(p, QStringLiteral("start-number"), 1, 99999);
        // Left empty when --pages is not given; the help text gives "all" as the default for that
        // case.
        options.pages = p.value(QStringLiteral("pages"));
        const QString existing = p.value(QStringLiteral("existing"));
        // Only remove and keep are accepted. The word is checked here, before any output is
        // written.
        if (existing != QLatin1String("remove") && existing != QLatin1String("keep"))
            throw UsageError{QStringLiteral("--existing takes remove or keep")};
        const QString output = output_path(p);
        // The callback ignores its page argument and returns the same choice for every page.
        const PageNumberResult result = write_page_numbers(
            p.positionalArguments().first(), output, options,
            [&](int) { return existing == QLatin1String("remove") ? ExistingNumbers::Remove : ExistingNumbers::Keep; }, password(p));
        // Pages that already carried numbers are reported with the action taken; nothing is
        // printed when there were none.
        if (result.pages_with_existing > 0)
            error(QStringLiteral("%1 page(s) already had numbers: %2")
                      .arg(result.pages_with_existing)
                      .arg(existing == QLatin1String("remove") ? "removed" : "kept"));
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
