// folvio-cli search IN TEXT: one line per hit, "PAGE X0 Y0 X1 Y1" (page from 1, the hit's
// rectangle in points from the page's top-left corner), in page order.

#include "cli/cli.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/search.h"

namespace folvio::cli {
namespace {

// Fixed notation with two decimals, so a coordinate such as 72.5 prints as 72.50 and never in
// exponent form.
QString number(double v)
{
    return QString::number(v, 'f', 2);
}

FOLVIO_CLI_COMMAND(Command{"search", "Finds a text in a PDF as the viewer's search does (letters A-Z in any case).",
                           [](QCommandLineParser& p) {
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                               p.addPositionalArgument(QStringLiteral("text"), QStringLiteral("The text to find."));
                           },
                           [](const QCommandLineParser& p) {
                               // Exactly two positional arguments, the PDF and the text; any other
                               // count is a usage error, raised before the file is opened.
                               if (p.positionalArguments().size() != 2)
                                   throw UsageError{QStringLiteral("search takes an input PDF and a text")};
                               // Surrounding spaces are dropped, so "  word " is searched as
                               // "word"; a text of only spaces becomes empty and is refused below.
                               const QString text = p.positionalArguments().at(1).trimmed();
                               if (text.isEmpty())
                                   throw UsageError{QStringLiteral("the text to find is blank")};
                               const mu::Document doc = mu::open_checked(p.positionalArguments().at(0), password(p));
                               // The callback gets one page's hits at a time; hits.page counts
                               // from zero, hence the +1, so a hit on the first page prints as 1.
                               mu::search_document(doc, text, [](const mu::PageHits& hits) {
                                   // A page whose rects list is empty prints nothing.
                                   for (const QRectF& r : hits.rects)
                                       out(QStringLiteral("%1 %2 %3 %4 %5")
                                               .arg(hits.page + 1)
                                               .arg(number(r.left()), number(r.top()), number(r.right()), number(r.bottom())));
                               });
                               // The status is OK even when nothing was found: then there are
                               // simply no lines.
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
