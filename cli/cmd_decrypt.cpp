// folvio-cli decrypt IN --password PW -o OUT

#include "cli/cli.h"
#include "core/ops/encrypt.h"

namespace folvio::cli {
namespace {

// Needs nothing beyond the common options. Without --password, password(p) gives an empty string,
// and "-" reads it from standard input. Failures from decrypt_pdf reach run()'s handlers and
// become status 1.
FOLVIO_CLI_COMMAND(Command{"decrypt", "Writes an unprotected copy of a protected PDF.",
                           [](QCommandLineParser& p) {
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("decrypt takes one input PDF")};
                               // Checked before password(p), so a missing -o is reported before a
                               // "-" password reads standard input.
                               const QString output = output_path(p);
                               decrypt_pdf(p.positionalArguments().first(), output, password(p));
                               // The output path goes to standard output only after decrypt_pdf
                               // returns.
                               out(output);
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
