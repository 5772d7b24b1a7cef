// folvio-cli import [--type txt|images|md|docx|pptx|xlsx|html|epub] IN... -o OUT.pdf

#include "cli/cli.h"
#include "core/import/import.h"

namespace folvio::cli {
namespace {

// Builds one PDF from one or more non-PDF files.
FOLVIO_CLI_COMMAND(Command{
    "import", "Builds one PDF from text, Markdown, image, DOCX, PPTX, XLSX, HTML or EPUB files.",
    [](QCommandLineParser& p) {
        p.addOption({QStringLiteral("type"),
                     QStringLiteral("txt, images, md, docx, pptx, xlsx, html or epub (default: from the first file's extension)."),
                     QStringLiteral("TYPE")});
        add_output_option(p);
        p.addPositionalArgument(QStringLiteral("inputs"), QStringLiteral("The files, in the order of the output."),
                                QStringLiteral("IN..."));
    },
    [](const QCommandLineParser& p) {
        // All positionals are inputs, and their order is the order of the output.
        const QStringList inputs = p.positionalArguments();
        if (inputs.isEmpty())
            throw UsageError{QStringLiteral("import takes at least one input file")};
        std::optional<ImportType> type;
        if (p.isSet(QStringLiteral("type"))) {
            // An explicit --type wins. An unknown name yields no type and is a usage error.
            type = import_type_from_name(p.value(QStringLiteral("type")));
            if (!type)
                throw UsageError{QStringLiteral("--type takes txt, images, md, docx, pptx, xlsx, html or epub")};
        } else {
            // Without --type, only the first file's extension decides, and every input is then
            // imported as that type.
            type = import_type_for_file(inputs.first());
            if (!type)
                throw UsageError{QStringLiteral("the type of %1 is not known from its extension: give --type").arg(inputs.first())};
        }
        const QString output = output_path(p);
        // shown starts at -1 so that the first report, with done 0, is printed.
        int shown = -1;
        // The progress callback prints "file done+1/total" only when done changes and is below
        // total. For example, done 0 of 3 prints "file 1/3", and the final done == total call
        // prints nothing. It returns true every time.
        const ImportResult result = import_files(*type, inputs, output, [&shown](int done, int total) {
            if (done != shown && done < total) {
                shown = done;
                error(QStringLiteral("file %1/%2").arg(done + 1).arg(total));
            }
            return true;
        });
        // The page count goes to the error stream, leaving standard output for the output path
        // alone.
        error(QStringLiteral("%1 pages").arg(result.pages));
        out(output);
        return int(OK);
    }});

}  // namespace
}  // namespace folvio::cli
