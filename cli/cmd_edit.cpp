// folvio-cli edit IN --edits EDITS.json [--clean-metadata] [--password PW] -o OUT

#include "cli/cli.h"
#include "core/edit/edit.h"
#include "core/error.h"
#include "core/settings/i18n.h"

#include <QFile>

namespace folvio::cli {
namespace {

FOLVIO_CLI_COMMAND(Command{"edit", "Writes edits (redactions, text, images, notes, highlights, drawings, text replacements) into a PDF.",
                           [](QCommandLineParser& p) {
                               // Point coordinates are measured from the top-left corner of the
                               // page as displayed. Pages are numbered from 1.
                               p.addOption(
                                   {QStringLiteral("edits"),
                                    QStringLiteral("A JSON list of edits: each with \"type\", \"page\" (from 1) and the fields of its "
                                                   "type, in points from the top-left corner of the page as shown."),
                                    QStringLiteral("EDITS.json")});
                               // A flag without a value; isSet alone decides it.
                               p.addOption({QStringLiteral("clean-metadata"),
                                            QStringLiteral("Also remove the document information, XMP metadata, outline entries and "
                                                           "structure-tree texts that repeat a word a redaction removed.")});
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("edit takes one input PDF")};
                               // Both --edits and -o are checked before any file is opened or any
                               // password is read, so usage errors come first with status 2.
                               if (!p.isSet(QStringLiteral("edits")))
                                   throw UsageError{QStringLiteral("edit needs --edits EDITS.json")};
                               const QString output = output_path(p);
                               QFile file(p.value(QStringLiteral("edits")));
                               // An unreadable edits file is an Error rather than a UsageError, so
                               // run() reports it with status 1 and, with --verbose, no extra
                               // detail beyond the message.
                               if (!file.open(QIODevice::ReadOnly))
                                   throw Error(file_problem_text(FileProblem::CannotRead, file.fileName(), file.errorString()));
                               // The whole file is read at once and handed to edits_from_json. The
                               // list it returns is written in one call to write_edits.
                               const QList<PendingEdit> edits = edits_from_json(file.readAll());
                               EditWriteOptions options;
                               options.password = password(p);
                               options.clean_metadata = p.isSet(QStringLiteral("clean-metadata"));
                               const RedactionReport report = write_edits(p.positionalArguments().first(), edits, output, options);
                               // The output path goes to standard output first. The report's
                               // remaining lines then go to standard error, and the status stays 0
                               // whatever they say.
                               out(output);
                               for (const QString& line : report.remaining)
                                   error(line);
                               // The count of metadata texts removed is mentioned only when at
                               // least one was removed with --clean-metadata.
                               if (report.cleaned > 0)
                                   error(t(QStringLiteral("edit.check_cleaned"), {{QStringLiteral("count"), report.cleaned}}));
                               if (report.paths_covered)
                                   error(t(QStringLiteral("edit.check_paths")));
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
