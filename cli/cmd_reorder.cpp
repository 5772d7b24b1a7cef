// folvio-cli reorder IN --order 3,1,2 -o OUT

#include "cli/cli.h"
#include "core/ops/reorder.h"

namespace folvio::cli {
namespace {

// "3,1,2" → zero-based indices 2, 0, 1. Only the shape is checked here; the operation
// refuses pages outside the document and pages listed twice.
QList<int> parse_order(const QString& text)
{
    QList<int> order;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int number = piece.trimmed().toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--order takes one-based page numbers separated by commas, not '%1'").arg(text)};
        order << number - 1;
    }
    return order;
}

FOLVIO_CLI_COMMAND(Command{"reorder", "Writes the pages of a PDF in a new order; pages left out are dropped.",
                           [](QCommandLineParser& p) {
                               p.addOption({QStringLiteral("order"),
                                            QStringLiteral("The pages to write, one-based, each at most once, e.g. 3,1,2."),
                                            QStringLiteral("N,N,…")});
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("reorder takes one input PDF")};
                               if (!p.isSet(QStringLiteral("order")))
                                   throw UsageError{QStringLiteral("reorder needs --order")};
                               const QList<int> order = parse_order(p.value(QStringLiteral("order")));
                               const QString output = output_path(p);
                               reorder_pdf(p.positionalArguments().first(), order, output, password(p));
                               out(QStringLiteral("%1 pages → %2").arg(QString::number(order.size()), output));
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
