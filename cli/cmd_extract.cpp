// folvio-cli extract IN --pages PAGES -o OUT

#include "cli/cli.h"
#include "core/ops/extract.h"

namespace folvio::cli {
namespace {

// Copies pages into a new file.
FOLVIO_CLI_COMMAND(Command{"extract", "Copies chosen pages of a PDF into a new PDF, in the order written.",
                           [](QCommandLineParser& p) {
                               // The page text is passed through as written, so the order and
                               // repetitions it lists reach extract_pdf unchanged.
                               p.addOption({QStringLiteral("pages"),
                                            QStringLiteral("The pages, e.g. \"3, 1-2, 1\" (order and repetitions kept)."),
                                            QStringLiteral("PAGES")});
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("extract takes one input PDF")};
                               // Trimming makes whitespace-only text count as missing. value() is
                               // also empty when --pages is not given, so one check covers both
                               // cases.
                               const QString pages_text = p.value(QStringLiteral("pages")).trimmed();
                               if (pages_text.isEmpty())
                                   throw UsageError{QStringLiteral("extract needs --pages")};
                               // The output path is resolved only after the page text has been
                               // checked.
                               const QString output = output_path(p);
                               // extract_pdf parses the page text against the document itself and
                               // returns how many pages it wrote.
                               const int written = extract_pdf(p.positionalArguments().first(), pages_text, output, password(p));
                               // The reported count is the one extract_pdf returns, not one worked
                               // out here from the text.
                               out(QStringLiteral("%1 pages → %2").arg(QString::number(written), output));
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
