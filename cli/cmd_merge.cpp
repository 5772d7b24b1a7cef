// folvio-cli merge IN IN… -o OUT

#include "cli/cli.h"
#include "core/ops/merge.h"

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{
    "merge", "Joins PDFs into one, in the order given.",
    [](QCommandLineParser& p) {
        add_output_option(p);
        // The same path may appear more than once; only the count is checked.
        p.addPositionalArgument(QStringLiteral("inputs"), QStringLiteral("Two or more PDFs (the same file may be given twice)."),
                                QStringLiteral("IN IN…"));
    },
    [](const QCommandLineParser& p) {
        const QStringList inputs = p.positionalArguments();
        // A single input is refused because there is nothing to join.
        if (inputs.size() < 2)
            throw UsageError{QStringLiteral("merge takes at least two input PDFs")};
        const QString output = output_path(p);
        // merge_pdfs fills protected_as with an input's name when the result takes that input's
        // protection. It stays empty otherwise.
        QString protected_as;
        const int pages = merge_pdfs(inputs, output, &protected_as);
        out(QStringLiteral("%1 pages → %2").arg(QString::number(pages), output));
        // The protection notice goes to the error stream, so standard output carries only the page
        // count and path.
        if (!protected_as.isEmpty())
            error(QStringLiteral("The result is protected as %1 is (same passwords and permissions).").arg(protected_as));
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
