// folvio-cli encrypt IN --owner PW [--user PW] -o OUT

#include "cli/cli.h"
#include "core/ops/encrypt.h"

namespace folvio::cli {
namespace {

// Pairs the command name and summary with two lambdas: the first declares the options on the
// parser, the second checks them, runs the work and returns the exit status.
FOLVIO_CLI_COMMAND(Command{
    "encrypt", "Protects a PDF with passwords (AES-256, all permissions granted).",
    [](QCommandLineParser& p) {
        p.addOption({QStringLiteral("owner"), QStringLiteral("The owner password (\"-\" reads it from standard input)."),
                     QStringLiteral("password")});
        p.addOption({QStringLiteral("user"),
                     QStringLiteral("The password that opens the file (default: the owner password; \"-\" reads it from "
                                    "standard input, after the owner password when both are read so)."),
                     QStringLiteral("password")});
        add_output_option(p);
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
    },
    [](const QCommandLineParser& p) {
        // Exactly one input is accepted, so a stray extra argument is reported rather than
        // ignored.
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("encrypt takes one input PDF")};
        // --owner is required, and this is checked before any password is read.
        if (!p.isSet(QStringLiteral("owner")))
            throw UsageError{QStringLiteral("encrypt needs --owner")};
        const QString output = output_path(p);
        // The owner is read before the user, so when both come from standard input the owner
        // password comes first, as the help text describes.
        const QString owner = secret(p, QStringLiteral("owner"));
        // The check comes after secret() because text read that way could itself be empty.
        if (owner.isEmpty())
            throw UsageError{QStringLiteral("the owner password must not be empty")};
        // Without --user, an empty string goes to encrypt_pdf. What stands in for it is left to
        // that function.
        const QString user = p.isSet(QStringLiteral("user")) ? secret(p, QStringLiteral("user")) : QString();
        // password(p) is the password that opens the input, and it is separate from the two new
        // passwords.
        encrypt_pdf(p.positionalArguments().first(), output, owner, user, password(p));
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
