// folvio-cli info IN [--password PW]: the information page's report.

#include "cli/cli.h"
#include "core/ops/info.h"

namespace folvio::cli {
namespace {

// Read-only: there is no output option, only the password that opens the input.
FOLVIO_CLI_COMMAND(Command{"info", "Prints file, page and metadata facts of a PDF.",
                           [](QCommandLineParser& p) {
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("info takes one input PDF")};
                               // The document facts are read, formatted into a report, and the
                               // report's text is printed to standard output.
                               out(info_report(read_document_info(p.positionalArguments().first(), password(p))).text);
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
