// folvio-cli nup IN [--layout 2|4|6|9|16] [--sheet a4|letter|a3] [--orientation auto|portrait|landscape]
//   [--gap PT] [--margin PT] [--order row|column] -o OUT

#include "cli/cli.h"
#include "core/ops/nup.h"

namespace folvio::cli {
namespace {

// Returns the position of the option's value in names, compared exactly and case-sensitively. For
// example, --order column against {"row", "column"} gives 1. Any other value is a usage error that
// lists the allowed words.
int choice(const QCommandLineParser& p, const QString& name, const std::vector<const char*>& names)
{
    QStringList allowed;
    for (const char* n : names)
        allowed << QString::fromLatin1(n);
    const int index = int(allowed.indexOf(p.value(name)));
    if (index < 0)
        throw UsageError{QStringLiteral("--%1 takes %2").arg(name, allowed.join(QStringLiteral(", ")))};
    return index;
}

// Parses a point value and accepts it only from 0 to high inclusive. For example, "12.5" passes
// and "-1" or "abc" fails.
double points(const QCommandLineParser& p, const QString& name, double high)
{
    bool ok = false;
    const double value = p.value(name).toDouble(&ok);
    if (!ok || value < 0 || value > high)
        throw UsageError{QStringLiteral("--%1 takes points from 0 to %2").arg(name).arg(high)};
    return value;
}

FOLVIO_CLI_COMMAND(Command{
    "nup", "Places several pages side by side on each sheet of a new PDF.",
    [](QCommandLineParser& p) {
        // Every option here has a default, so value() always has text to check even when the
        // option is not given.
        p.addOption({QStringLiteral("layout"), QStringLiteral("Pages per sheet: 2, 4 (default), 6, 9 or 16."), QStringLiteral("N"),
                     QStringLiteral("4")});
        p.addOption({QStringLiteral("sheet"), QStringLiteral("a4 (default), letter or a3."), QStringLiteral("SIZE"), QStringLiteral("a4")});
        p.addOption({QStringLiteral("orientation"), QStringLiteral("auto (default), portrait or landscape."), QStringLiteral("O"),
                     QStringLiteral("auto")});
        p.addOption({QStringLiteral("gap"), QStringLiteral("Gap between cells in points, 0 to %1 (default 8).").arg(MAX_NUP_GAP),
                     QStringLiteral("PT"), QStringLiteral("8")});
        p.addOption({QStringLiteral("margin"), QStringLiteral("Sheet margin in points, 0 to %1 (default 20).").arg(MAX_NUP_MARGIN),
                     QStringLiteral("PT"), QStringLiteral("20")});
        p.addOption({QStringLiteral("order"), QStringLiteral("row (default) or column."), QStringLiteral("ORDER"), QStringLiteral("row")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("nup takes one input PDF")};
        NUpOptions options;
        // The index picks from LAYOUTS, so this list is read in LAYOUTS order. For example, "9" is
        // index 3.
        options.layout = LAYOUTS[size_t(choice(p, QStringLiteral("layout"), {"2", "4", "6", "9", "16"}))];
        // PAGE_SIZE_NAMES supplies both the accepted words and the index into PAGE_SIZES.
        options.sheet = PAGE_SIZES[size_t(choice(p, QStringLiteral("sheet"), PAGE_SIZE_NAMES))];
        // The index is cast straight to NUpOrientation: auto is 0, portrait is 1 and landscape is
        // 2 in the enum's order.
        options.orientation = NUpOrientation(choice(p, QStringLiteral("orientation"), {"auto", "portrait", "landscape"}));
        // Gap and margin are bounded by MAX_NUP_GAP and MAX_NUP_MARGIN, the same limits quoted in
        // the help text.
        options.gap = points(p, QStringLiteral("gap"), MAX_NUP_GAP);
        options.margin = points(p, QStringLiteral("margin"), MAX_NUP_MARGIN);
        // Index 0 ("row") maps to RowByRow; anything else maps to ColumnByColumn.
        options.order = choice(p, QStringLiteral("order"), {"row", "column"}) == 0 ? NUpOrder::RowByRow : NUpOrder::ColumnByColumn;
        const QString output = output_path(p);
        const NUpResult result = nup_pdf(p.positionalArguments().first(), output, options, password(p));
        // Prints the output path with the sheet count from nup_pdf.
        out(QStringLiteral("%1 (%2 sheets)").arg(output).arg(result.sheets));
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
