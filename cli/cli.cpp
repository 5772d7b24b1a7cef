/*
 * Dispatches the first argument of folvio-cli to a command in a registry that static initialisers
 * fill through register_command. The tool's usage text, man page and bash completion script are
 * all built from that same registry. run() first handles the tool-wide words (--help, --version,
 * --manpage, --completion bash). It then builds a QCommandLineParser from the chosen command's
 * define callback, parses the arguments, and calls the command's run callback inside one try block
 * that turns each kind of exception into a message on standard error and an exit status. The man
 * page and the completion script come from each command's generated Qt help text, which
 * help_sections parses back, so they follow whatever options the commands define.
 */
#include "cli/cli.h"
#include "core/about.h"

#include "core/damage.h"
#include "core/error.h"
#include "core/repair.h"
#include "core/settings/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>

namespace folvio::cli {

namespace {

// A function-local static, so the map is built on first use, even when a FOLVIO_CLI_COMMAND
// initialiser in another translation unit runs first. A map at namespace scope might not be
// constructed yet at that point. std::map keeps the names sorted, so usage, man page and
// completion all list commands alphabetically.
std::map<std::string, Command>& commands()
{
    static std::map<std::string, Command> instance;
    return instance;
}

QString usage()
{
    // Each command gets one line with its name padded to 14 columns, left-aligned by the negative
    // field width, so summaries line up for names up to that length.
    QString text = QStringLiteral("usage: folvio-cli <command> [options] <inputs>\n\nCommands:\n");
    for (const auto& [name, command] : commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromStdString(name), -14).arg(QString::fromUtf8(command.summary));
    text += QStringLiteral("\nRun 'folvio-cli <command> --help' for a command's options.\n"
                           "'folvio-cli --version' prints the version and the licence, 'folvio-cli --manpage' the\n"
                           "manual page, 'folvio-cli --completion bash' the shell completion script.\n");
    return text;
}

QCommandLineOption verbose_option()
{
    // define_parser adds this option after the command's own options, so it comes last in every
    // command's help; run() reads it back by its name "verbose".
    return QCommandLineOption(QStringLiteral("verbose"),
                              QStringLiteral("After a failure, also prints what the PDF library or the system said (\"detail:\")."));
}

// The parser of one command, with its options defined.
void define_parser(const Command& command, QCommandLineParser& parser, const QCommandLineOption& help)
{
    // Every command parser shares the same setup: the same help option, the command's own options,
    // then --verbose. help_sections sees the options in this same order.
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    // With this mode a single-dash word such as -output is read as --output rather than as a
    // bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    command.define(parser);
    parser.addOption(verbose_option());
}

QCommandLineOption help_option()
{
    // One option object carries both -h and --help; run() keeps the instance it passed to
    // define_parser so that parser.isSet(help) can test it.
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
}

// A command's help, with the usage line naming the command as it is typed.
QString command_help(const std::string& name, const Command& command)
{
    // A throwaway parser, built only for its help text, whose first line is "Usage: " followed by
    // whatever program name Qt puts there.
    QCommandLineParser parser;
    define_parser(command, parser, help_option());
    QString text = parser.helpText();
    // If the text has no newline, end is -1 and left(-1) yields the whole text. When the usage
    // line holds " [options]", everything before it is replaced, so "Usage: prog [options] input"
    // becomes "Usage: folvio-cli compress [options] input". Otherwise the text is returned
    // unchanged.
    const int end = text.indexOf(QLatin1Char('\n'));
    const QString first = text.left(end);
    const int options = first.indexOf(QLatin1String(" [options]"));
    if (first.startsWith(QLatin1String("Usage: ")) && options > 0)
        text = QStringLiteral("Usage: folvio-cli ") + QString::fromStdString(name) + text.mid(options);
    return text;
}

// One option or argument of a command's help: its names with their value, and its text.
struct HelpEntry {
    QStringList names;  // "-o", "--output"; empty for an argument
    // The option's description, or the argument's. Continuation lines that Qt wrapped are joined
    // onto it with single spaces.
    QString value;      // "file" for "<file>"; the argument's name for an argument
    QString text;
};

// Options and arguments in the order Qt's help prints them, which is the order they were added.
struct HelpSections {
    QList<HelpEntry> options;
    QList<HelpEntry> arguments;
};

// Reads the option and argument lists back from a command's help text.
HelpSections help_sections(const QString& help)
{
    HelpSections sections;
    // Stays null until an "Options:" or "Arguments:" header is seen, so the usage line and the
    // description above the lists are skipped.
    QList<HelpEntry>* list = nullptr;
    // An entry line starts with exactly two spaces and then a non-space. The lazy name part ends
    // at the first run of two or more spaces, and the description follows; an entry with none gets
    // empty text. Qt's wrapped description lines start further in, so they fail this match and are
    // added to the previous entry.
    static const QRegularExpression entry_line(QStringLiteral("^  (\\S.*?)(?:  +(.*))?$"));
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Options:")) {
            list = &sections.options;
            continue;
        }
        if (line == QLatin1String("Arguments:")) {
            list = &sections.arguments;
            continue;
        }
        if (!list || line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch m = entry_line.match(line);
        if (!m.hasMatch()) {
            if (!list->isEmpty())
                list->last().text += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        HelpEntry entry;
        QString usage = m.captured(1).trimmed();
        entry.text = m.captured(2).trimmed();
        // An argument has no names; its value holds the argument's name, e.g. "input".
        if (list == &sections.arguments) {
            entry.value = usage;
        } else {
            const int angle = usage.indexOf(QLatin1String(" <"));
            if (angle > 0) {
                entry.value = usage.mid(angle + 2).chopped(1);
                usage = usage.left(angle);
            }
            for (const QString& name : usage.split(QLatin1Char(',')))
                entry.names << name.trimmed();
        }
        list->append(entry);
    }
    return sections;
}

QString roff(QString text)
{
    // Backslashes are escaped first. If this came after the hyphen step, the backslash of each new
    // \- would be turned into \e as well. Hyphens become \- so they print as minus signs. A
    // leading "." or "'" would start a troff request, so the zero-width \& goes before it.
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    text.replace(QLatin1Char('-'), QLatin1String("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QLatin1String("\\&"));
    // Characters beyond ASCII as troff escapes, which every formatter reads.
    QString out;
    // Each UTF-16 unit of 128 or more becomes \[uXXXX] with four upper-case hex digits, e.g. é
    // (0xE9) becomes \[u00E9].
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() < 128)
            out += c;
        else
            out += QStringLiteral("\\[u%1]").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return out;
}

QString manpage()
{
    QString m;
    // The empty third field of .TH leaves the date out; the version is filled in from
    // FOLVIO_VERSION.
    m += QStringLiteral(".TH FOLVIO\\-CLI 1 \"\" \"Folvio %1\" \"User Commands\"\n").arg(QStringLiteral(FOLVIO_VERSION));
    m += QStringLiteral(".SH NAME\nfolvio\\-cli \\- the PDF operations of Folvio for scripts\n");
    m += QStringLiteral(".SH SYNOPSIS\n.B folvio\\-cli\n.I command\n.RI [ options ] \" \" inputs\n.br\n"
                        ".B folvio\\-cli\n.RB [ \\-\\-help | \\-\\-manpage | \"\\-\\-completion bash\" ]\n");
    m += QStringLiteral(".SH DESCRIPTION\nEach command reads one or more PDFs (or, for \\fBimport\\fR, other files) and writes "
                        "its result to the output named with \\fB\\-o\\fR. An output is written beside its destination "
                        "and renamed into place, so an existing file is replaced whole or not at all, and an input is "
                        "never changed. Messages go to standard error, results to standard output. A password given as "
                        "\\fB\\-\\fR is read from standard input, so that it appears neither in the command line nor in "
                        "a process list.\n");
    m += QStringLiteral(".SH COMMANDS\n");
    // For each command: a subsection with its summary, a synopsis built from its argument names,
    // then one tagged paragraph per option and one per argument, all read back from its help. For
    // compress the synopsis reads ".B folvio\-cli compress", then ".RI [ options ] " " input".
    for (const auto& [name, command] : commands()) {
        m += QStringLiteral(".SS %1\n%2\n").arg(roff(QString::fromStdString(name)), roff(QString::fromUtf8(command.summary)));
        const HelpSections sections = help_sections(command_help(name, command));
        QString synopsis = QStringLiteral(".PP\n.B folvio\\-cli %1\n.RI [ options ]").arg(roff(QString::fromStdString(name)));
        for (const HelpEntry& argument : sections.arguments)
            synopsis += QStringLiteral(" \" \" %1").arg(roff(argument.value));
        m += synopsis + QLatin1Char('\n');
        for (const HelpEntry& option : sections.options) {
            QStringList names;
            for (const QString& n : option.names)
                names << QStringLiteral("\\fB%1\\fR").arg(roff(n));
            QString head = names.join(QStringLiteral(", "));
            // Options that take a value show it in italics after their names, e.g. "\fB\-o\fR,
            // \fB\-\-output\fR \fIfile\fR".
            if (!option.value.isEmpty())
                head += QStringLiteral(" \\fI%1\\fR").arg(roff(option.value));
            m += QStringLiteral(".TP\n%1\n%2\n").arg(head, roff(option.text));
        }
        for (const HelpEntry& argument : sections.arguments)
            m += QStringLiteral(".TP\n\\fI%1\\fR\n%2\n").arg(roff(argument.value), roff(argument.text));
    }
    m += QStringLiteral(".SH EXIT STATUS\n.TP\n.B 0\nSuccess.\n.TP\n.B 1\nThe operation failed (a damaged or protected "
                        "input, a wrong password, an output that cannot be written, a missing outside program); the "
                        "message says why, and no output file is left behind.\n.TP\n.B 2\nBad usage: an unknown command, a "
                        "missing or invalid option.\n");
    m += QStringLiteral(".SH ENVIRONMENT\n.TP\n.B TMPDIR\nWhere the private temporary folder of a run is made; it is removed "
                        "when the run ends, also on SIGINT and SIGTERM.\n");
    m += QStringLiteral(".SH SEE ALSO\n.BR folvio (1),\n.BR qpdf (1),\n.BR gs (1),\n.BR tesseract (1)\n");
    return m;
}

// A bash completion script: the commands, then each command's options; files elsewhere.
// The values an option's help text lists ("a, b (default) or c."), at its start or after
// a colon; empty when it lists none.
QStringList listed_choices(const QString& text)
{
    // Words joined by ", " or " or ", each perhaps followed by a remark in brackets, making
    // up the whole sentence ("a, b (default) or c.").
    static const QRegularExpression list(
        QStringLiteral(R"((?:^|: )((?:[\w-]+(?:\.[\w-]+)*(?: \([^)]*\))?(?:, | or ))+[\w-]+(?:\.[\w-]+)*)(?: \([^)]*\))?(?:\.|$))"));
    // Bracketed remarks such as " (default)" are removed before splitting, so they never become
    // choices.
    static const QRegularExpression remarks(QStringLiteral(R"( \([^)]*\))"));
    static const QRegularExpression separators(QStringLiteral(", | or "));
    // For "extreme, recommended (default) or low." the match starts at the beginning. Group 1 is
    // "extreme, recommended (default) or low", which without the remark becomes "extreme,
    // recommended or low" and splits into extreme, recommended and low. A list after ": " is found
    // the same way.
    const QRegularExpressionMatch m = list.match(text);
    if (!m.hasMatch())
        return {};
    QString words = m.captured(1);
    words.remove(remarks);
    return words.split(separators, Qt::SkipEmptyParts);
}

// What the shell offers after an option that takes a value: files, folders, the listed
// values, or nothing (a number, a page range, a password).
QString value_completion(const HelpEntry& option)
{
    // The value name decides, case-insensitively. For example, edit's "EDITS.json" becomes
    // "edits.json" and matches the .json test.
    const QString value = option.value.toLower();
    const QStringList names = option.names;
    if (value == QLatin1String("dir") || value == QLatin1String("folder"))
        return QStringLiteral("COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null");
    if (value == QLatin1String("file") || value.endsWith(QLatin1String(".json")) || value.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null");
    // Only when the value name names no path do the values listed in the option's text count, e.g.
    // compress's --level offers extreme, recommended and low.
    const QStringList choices = listed_choices(option.text);
    if (!choices.isEmpty())
        return QStringLiteral("COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))").arg(choices.join(QLatin1Char(' ')));
    // An empty reply offers nothing, not even file names, for free values such as a password.
    return QStringLiteral("COMPREPLY=()");
}

QString bash_completion()
{
    // names collects the command list for the first word. cases maps each command to its option
    // words. value_cases maps "command:option" to the completion of that option's value.
    QStringList names;
    QString cases;
    QString value_cases;
    for (const auto& [name, command] : commands()) {
        const QString command_name = QString::fromStdString(name);
        names << command_name;
        QStringList options;
        for (const HelpEntry& option : help_sections(command_help(name, command)).options) {
            options << option.names;
            if (option.value.isEmpty())
                continue;
            QStringList patterns;
            // Every name of the option gets its own pattern, e.g. "compress:-o|compress:--output",
            // so the value is completed after the short and the long spelling alike.
            for (const QString& n : option.names)
                patterns << command_name + QLatin1Char(':') + n;
            value_cases += QStringLiteral("        %1) %2; return ;;\n").arg(patterns.join(QLatin1Char('|')), value_completion(option));
        }
        cases += QStringLiteral("        %1) options=\"%2\" ;;\n").arg(command_name, options.join(QLatin1Char(' ')));
    }
    QString s;
    s += QStringLiteral("# bash completion for folvio-cli (made by 'folvio-cli --completion bash')\n");
    s += QStringLiteral("_folvio_cli()\n{\n    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n");
    s += QStringLiteral("    local prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n");
    s += QStringLiteral("    local commands=\"%1\"\n").arg(names.join(QLatin1Char(' ')));
    // The first word offers the commands and the tool-wide flags; nothing else is tried there.
    s += QStringLiteral("    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                        "        COMPREPLY=($(compgen -W \"$commands --help --version --manpage --completion\" -- \"$cur\"))\n"
                        "        return\n    fi\n");
    // Any first word that is neither a command nor --completion ends completion with no reply.
    s += QStringLiteral("    local options=\"\"\n    case \"${COMP_WORDS[1]}\" in\n") + cases +
         QStringLiteral(
             "        --completion) COMPREPLY=($(compgen -W \"bash\" -- \"$cur\")); return ;;\n        *) return ;;\n    esac\n");
    // The value of the option before the cursor: files, folders or the option's values.
    s += QStringLiteral("    case \"${COMP_WORDS[1]}:$prev\" in\n") + value_cases + QStringLiteral("    esac\n");
    // With no value case matched, a word starting with "-" completes to the command's options and
    // anything else to file names, for the inputs.
    s += QStringLiteral("    if [[ \"$cur\" == -* ]]; then\n        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n    else\n"
                        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n        compopt -o filenames 2>/dev/null\n    fi\n}\n");
    s += QStringLiteral("complete -F _folvio_cli folvio-cli\n");
    return s;
}

}  // namespace

bool runs_here(int argc, char** argv)
{
    // argv[1] is the command name; with no argument there is nothing to run.
    if (argc < 2)
        return false;
    // --help, --manpage and --completion do not count here; only a registered command, or
    // --version as the only argument, makes this true.
    return commands().count(argv[1]) != 0 || (argc == 2 && std::strcmp(argv[1], "--version") == 0);
}

bool register_command(Command command)
{
    // A later registration under the same name replaces the earlier one.
    commands()[command.name] = std::move(command);
    // Always true, so the call can initialise the static bool that FOLVIO_CLI_COMMAND declares.
    return true;
}

void error(const QString& message)
{
    // Prefixed with the tool's name and ended with a newline, in the local 8-bit encoding.
    std::fprintf(stderr, "folvio-cli: %s\n", message.toLocal8Bit().constData());
}

void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

void add_output_option(QCommandLineParser& parser)
{
    // The value name "file" makes the completion script offer file names after -o and --output.
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The output file."), QStringLiteral("file")});
}

QString output_path(const QCommandLineParser& parser)
{
    const QString value = parser.value(QStringLiteral("output"));
    // Empty both when -o is missing and when it is given an empty value. The UsageError becomes
    // exit status 2 in run().
    if (value.isEmpty())
        throw UsageError{QStringLiteral("an output file is needed (-o FILE)")};
    return value;
}

void add_password_option(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("password"),
                      QStringLiteral("The password of an encrypted input (\"-\" reads it from standard input)."),
                      QStringLiteral("password")});
}

QString password(const QCommandLineParser& parser)
{
    return secret(parser, QStringLiteral("password"));
}

QString secret(const QCommandLineParser& parser, const QString& option)
{
    // Only the exact value "-" reads standard input; any other value, including an empty one, is
    // returned as it stands.
    const QString value = parser.value(option);
    if (value != QLatin1String("-"))
        return value;
    std::string line;
    // Each call that gets "-" takes the next line, so two secret options read two lines, in call
    // order. At end of input the line is empty, and so is the secret.
    std::getline(std::cin, line);
    // A trailing carriage return from CRLF input is dropped, so it never becomes part of the
    // secret.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int run(const QStringList& args)
{
    // With no arguments, usage goes to standard error with status 2. An explicit help request
    // below sends it to standard output with status 0.
    if (args.isEmpty()) {
        std::fputs(usage().toLocal8Bit().constData(), stderr);
        return USAGE;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return OK;
    }
    // --version, --manpage and --completion act only in their exact forms. "--version x" falls
    // through to the command lookup and ends as an unknown command.
    if (name == QLatin1String("--version") && args.size() == 1) {
        std::fputs(version_text().toUtf8().constData(), stdout);
        return OK;
    }
    if (name == QLatin1String("--manpage") && args.size() == 1) {
        std::fputs(manpage().toUtf8().constData(), stdout);
        return OK;
    }
    if (name == QLatin1String("--completion")) {
        if (args.size() != 2 || args[1] != QLatin1String("bash")) {
            error(QStringLiteral("--completion takes one shell: bash"));
            return USAGE;
        }
        std::fputs(bash_completion().toUtf8().constData(), stdout);
        return OK;
    }
    const auto it = commands().find(name.toStdString());
    if (it == commands().end()) {
        error(QStringLiteral("unknown command '%1'").arg(name));
        std::fputs(usage().toLocal8Bit().constData(), stderr);
        return USAGE;
    }
    const Command& command = it->second;
    QCommandLineParser parser;
    const QCommandLineOption help = help_option();
    define_parser(command, parser, help);
    // QCommandLineParser::parse skips the first element as the program name. Putting "folvio-cli
    // <name>" there keeps the command name from being read as a positional argument.
    QStringList argv = args;
    argv[0] = QStringLiteral("folvio-cli ") + name;
    // Unknown options and options missing their value fail here, before the command runs, with
    // status 2.
    if (!parser.parse(argv)) {
        error(parser.errorText());
        return USAGE;
    }
    // Checked only after a successful parse, so "--help" together with a bad option still reports
    // the bad option.
    if (parser.isSet(help)) {
        std::fputs(command_help(it->first, command).toLocal8Bit().constData(), stdout);
        return OK;
    }
    // A failure is one line in the user's words; with --verbose the library's or the
    // system's own words follow on a second line.
    const bool verbose = parser.isSet(QStringLiteral("verbose"));
    // Newlines in the detail become spaces, so the detail stays one "detail:" line.
    const auto report_failure = [&](const QString& message, const QString& detail) {
        error(message);
        if (verbose && !detail.isEmpty())
            error(QStringLiteral("detail: ") + QString(detail).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    };
    // A file that one engine could only read through the other's repaired copy is named on
    // standard error, whether the command then succeeds or fails.
    // So is an input whose damaged content was copied as it is into an output.
    const RepairWatch repairs;
    // Both watches live across the whole try block. report_repairs reads their lists after the
    // command returns or throws.
    const DamageWatch damage;
    const auto report_repairs = [&] {
        for (const QString& file : repairs.repaired())
            error(t(QStringLiteral("msg.repaired"), {{QStringLiteral("path"), QDir::toNativeSeparators(file)}}));
        for (const QString& file : damage.damaged())
            error(t(QStringLiteral("msg.damaged_copy"), {{QStringLiteral("path"), QDir::toNativeSeparators(file)}}));
    };
    // Handlers are tried in order: EngineError before the general Error, and std::bad_alloc before
    // std::exception, since it derives from it. A UsageError leads to no repair report, because it
    // comes from the arguments.
    try {
        const int status = command.run(parser);
        report_repairs();
        return status;
    } catch (const UsageError& e) {
        error(e.message);
        return USAGE;
    } catch (const CancelledError&) {
        report_repairs();
        error(t(QStringLiteral("progress.cancelled")));
        return FAILED;
    } catch (const EngineError& e) {
        // A failure of the library said of no file yet is said of the input, when there is one.
        report_repairs();
        // Only positional arguments that are existing files count as inputs. In "compress in.pdf
        // -o out.pdf" only in.pdf is positional. With zero or several such files, the error is
        // reported as thrown.
        QStringList inputs;
        for (const QString& argument : parser.positionalArguments())
            if (QFileInfo(argument).isFile())
                inputs << argument;
        const EngineError named = inputs.size() == 1 ? e.about(inputs.first()) : e;
        report_failure(named.message(), named.detail());
        return FAILED;
    } catch (const Error& e) {
        report_repairs();
        report_failure(e.message(), e.detail());
        return FAILED;
    } catch (const std::bad_alloc& e) {
        report_repairs();
        report_failure(t(QStringLiteral("msg.out_of_memory")), QString::fromLocal8Bit(e.what()));
        return FAILED;
    } catch (const std::exception& e) {
        report_repairs();
        report_failure(t(QStringLiteral("msg.unexpected")), QString::fromLocal8Bit(e.what()));
        return FAILED;
    }
}

}  // namespace folvio::cli
