// folvio-cli pages IN PAGES: the zero-based indices a page-range text selects.

#include "cli/cli.h"
#include "core/error.h"
#include "core/ops/split.h"
#include "core/pages.h"

#include <QStringList>

namespace folvio::cli {
namespace {

// Prints the page count and the indices a range text selects, without writing any file.
FOLVIO_CLI_COMMAND(Command{"pages", "Prints the zero-based page indices a page-range text selects in a PDF.",
                           [](QCommandLineParser& p) {
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                               // The two positionals are read by position: index 0 is the PDF and
                               // index 1 is the range text.
                               p.addPositionalArgument(QStringLiteral("pages"), QStringLiteral("Page ranges such as \"1-3, 5\"."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 2)
                                   throw UsageError{QStringLiteral("pages takes an input PDF and a page-range text")};
                               // The page count is read with the password, because the ranges are
                               // checked against the file's real length.
                               const int total = pdf_page_count(p.positionalArguments().at(0), password(p));
                               // A file with no pages is refused with an open error before any
                               // range text is parsed.
                               if (total == 0)
                                   throw OpenError(OpenProblem::NoPages, p.positionalArguments().at(0));
                               // parse_pages receives the count as its bound, and whatever it
                               // returns is printed unchanged.
                               const QList<int> pages = parse_pages(p.positionalArguments().at(1), total);
                               QStringList numbers;
                               // The indices are joined with single spaces after a "pages:" line
                               // that gives the count.
                               for (const int index : pages)
                                   numbers << QString::number(index);
                               out(QStringLiteral("pages: %1").arg(total));
                               out(QStringLiteral("indices: %1").arg(numbers.join(QLatin1Char(' '))));
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
