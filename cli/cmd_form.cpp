// folvio-cli form IN [--password PW]                      prints name<TAB>value per field
// folvio-cli form IN --set NAME=VALUE... [--password PW] -o OUT

#include "cli/cli.h"
#include "core/edit/edit.h"

namespace folvio::cli {
namespace {

// With no --set the command only reads and prints fields. With one or more --set it writes a
// filled copy.
FOLVIO_CLI_COMMAND(Command{"form", "Lists the form fields of a PDF, or fills them.",
                           [](QCommandLineParser& p) {
                               // The option may be repeated. values() gathers every occurrence in
                               // command-line order.
                               p.addOption(
                                   {QStringLiteral("set"),
                                    QStringLiteral("Sets a field: NAME=VALUE (check boxes and radio buttons take their export value "
                                                   "or Off). Repeat for more fields."),
                                    QStringLiteral("NAME=VALUE")});
                               add_output_option(p);
                               add_password_option(p);
                               p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF."));
                           },
                           [](const QCommandLineParser& p) {
                               if (p.positionalArguments().size() != 1)
                                   throw UsageError{QStringLiteral("form takes one input PDF")};
                               const QString input = p.positionalArguments().first();
                               const QStringList sets = p.values(QStringLiteral("set"));
                               // No --set means list mode.
                               if (sets.isEmpty()) {
                                   // -o is refused in list mode so that an output path is never
                                   // silently ignored.
                                   if (p.isSet(QStringLiteral("output")))
                                       throw UsageError{QStringLiteral("form writes a file only with --set NAME=VALUE")};
                                   // Each field prints as one line, name then tab then value, on
                                   // standard output.
                                   for (const FormValue& field : read_form_fields(input, password(p)))
                                       out(field.name + QLatin1Char('\t') + field.value);
                                   return int(OK);
                               }
                               QList<FormValue> values;
                               // Every --set is parsed before any file is touched, so one
                               // malformed pair stops the run with nothing written.
                               for (const QString& set : sets) {
                                   // Only the first '=' splits the pair, so a value may contain
                                   // '='. For example, "a=b=c" gives name "a" and value "b=c".
                                   const qsizetype eq = set.indexOf(QLatin1Char('='));
                                   // A result of -1 (no '=') and a result of 0 (empty name, as in
                                   // "=x") are both refused. An empty value such as "name=" is
                                   // accepted.
                                   if (eq <= 0)
                                       throw UsageError{QStringLiteral("--set takes NAME=VALUE, not \"%1\"").arg(set)};
                                   values << FormValue{set.left(eq), set.mid(eq + 1)};
                               }
                               // The output path is needed only in write mode, so it is resolved
                               // after list mode has returned.
                               const QString output = output_path(p);
                               write_form_values(input, values, output, password(p));
                               out(output);
                               return int(OK);
                           }});

}  // namespace
}  // namespace folvio::cli
