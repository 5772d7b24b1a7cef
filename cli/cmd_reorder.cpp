// folvio-cli reorder IN --order 3,1:90,2 -o OUT

#include "cli/cli.h"
#include "core/ops/reorder.h"

namespace folvio::cli {
namespace {

// "3,1:90,2" → zero-based indices 2, 0, 1, and the second copy turned 90 degrees clockwise
// (turns stay empty when none is given). Only the shape is checked here; the operation
// refuses pages outside the document, pages listed twice and angles that are no multiple of
// 90.
struct Order {
    // Zero-based page indices, in output order.
    QList<int> pages;
    // Angles, one per entry of pages when any piece carries one, and otherwise empty.
    QList<int> turns;
};

// Splits the text on commas, then each piece on ':'. For example, "2:-90, 1" gives pages {1, 0}
// and turns {-90, 0}.
Order parse_order(const QString& text)
{
    Order order;
    bool turned = false;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        bool page_ok = false;
        // With no ':' there is no angle to parse, so turn_ok starts true. With a ':', toInt sets
        // it.
        bool turn_ok = parts.size() == 1;
        const int number = parts.first().trimmed().toInt(&page_ok);
        // "1:" fails because its empty angle does not parse. "1:2:3" takes no angle here and is
        // refused by the size check.
        const int turn = parts.size() == 2 ? parts.last().trimmed().toInt(&turn_ok) : 0;
        // An empty text or a trailing comma yields an empty piece, and the page number fails to
        // parse.
        if (!page_ok || !turn_ok || parts.size() > 2)
            throw UsageError{
                QStringLiteral("--order takes one-based page numbers separated by commas, each with an optional :ANGLE, not '%1'")
                    .arg(text)};
        // "0" becomes -1 here; range checks are left to reorder_pdf.
        order.pages << number - 1;
        order.turns << turn;
        turned = turned || parts.size() == 2;
    }
    // Clearing turns when no piece had an angle gives reorder_pdf an empty list rather than a list
    // of zeros.
    if (!turned)
        order.turns.clear();
    return order;
}

FOLVIO_CLI_COMMAND(Command{"reorder", "Writes the pages of a PDF in a new order; pages left out are dropped.",
                           [](QCommandLineParser& p) {
                               p.addOption({QStringLiteral("order"),
                                            QStringLiteral("The pages to write, one-based, each at most once, e.g. 3,1,2; a page "
                                                           "followed by :90, :180 or :270 (or :-90) is turned that many degrees "
                                                           "clockwise, e.g. 3,1:90,2."),
                                            QStringLiteral("N[:ANGLE],…")});
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("reorder takes one input PDF")};
                               // --order is required; without it there would be no pages to write.
                               if (!p.isSet(QStringLiteral("order")))
                                   throw UsageError{QStringLiteral("reorder needs --order")};
                               const Order order = parse_order(p.value(QStringLiteral("order")));
                               const QString output = output_path(p);
                               reorder_pdf(p.positionalArguments().first(), order.pages, output, password(p), order.turns);
                               // The count printed is the number of parsed entries, not one
                               // returned by reorder_pdf.
                               out(QStringLiteral("%1 pages → %2").arg(QString::number(order.pages.size()), output));
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
