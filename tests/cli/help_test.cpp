// The tool's own description of itself: the command list, the bash completion made from
// it, and the manual page.

#include "cli_support.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace folvio::testing;

namespace {

// The command names of "folvio-cli --help".
QStringList help_commands()
{
    // Rows are read only from the "Commands:" line down to the first empty line. A row must be two
    // spaces, a lower-case name, then two more spaces. Wrapped description lines have deeper
    // indents, so they do not match.
    const CliRun help = run_cli({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    QStringList names;
    bool in_list = false;
    static const QRegularExpression row(QStringLiteral("^  ([a-z][a-z-]*)  "));
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Commands:"))
            in_list = true;
        else if (in_list && line.isEmpty())
            break;
        else if (in_list) {
            const auto m = row.match(line);
            if (m.hasMatch())
                names << m.captured(1);
        }
    }
    return names;
}

// The long options of "folvio-cli COMMAND --help".
QSet<QString> help_options(const QString& command)
{
    // Any line with two spaces and then a long option counts, with or without a short form before
    // it such as "-o, ". So options listed anywhere in the help are collected.
    const CliRun help = run_cli({command, QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << command.toStdString();
    QSet<QString> options;
    static const QRegularExpression option(QStringLiteral("^  (?:-[a-zA-Z], )?(--[a-z][a-z0-9-]*)"));
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        const auto m = option.match(line);
        if (m.hasMatch())
            options << m.captured(1);
    }
    return options;
}

// What the completion script offers for the words typed so far (the last one being
// completed), as bash would call it.
QStringList complete(const QString& script, const QStringList& words)
{
    // Each word is wrapped in single quotes for the bash array. An empty word becomes '' and still
    // counts as the word being completed.
    QStringList quoted;
    for (const QString& w : words)
        quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
    // COMP_CWORD is the index of the last word; for {folvio-cli, ro} it is 1. After sourcing the
    // script, _folvio_cli fills COMPREPLY, and printf puts each reply on its own line.
    const QString program = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _folvio_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                .arg(script, quoted.join(QLatin1Char(' ')))
                                .arg(words.size() - 1);
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), program});
    bash.waitForFinished(20000);
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    // Empty lines are dropped, so when there are no replies the list is empty.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(CliHelp, CompletionOffersEveryCommandAndEachCommandsOptions)
{
    const QStringList commands = help_commands();
    // The set comparisons below would also hold if the parser found no commands, so a minimum
    // count is required first.
    ASSERT_GE(commands.size(), 15);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("folvio-cli"));
    {
        // The script file is named folvio-cli, so it is also the only file-name completion
        // expected for the stem "folv" below.
        const CliRun made = run_cli({QStringLiteral("--completion"), QStringLiteral("bash")});
        ASSERT_EQ(made.status, 0);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(made.out.toUtf8());
    }

    QSet<QString> offered;
    // Completing an empty word after the program may offer global options too. Words starting with
    // '-' are dropped, so the rest must match the command list exactly.
    for (const QString& word : complete(script, {QStringLiteral("folvio-cli"), QString()}))
        if (!word.startsWith(QLatin1Char('-')))
            offered << word;
    EXPECT_EQ(offered, QSet<QString>(commands.begin(), commands.end()));
    EXPECT_EQ(complete(script, {QStringLiteral("folvio-cli"), QStringLiteral("ro")}), QStringList{QStringLiteral("rotate")});

    for (const QString& command : commands) {
        // After each command, "--" must complete to exactly the long options that command's help
        // lists.
        const QStringList options = complete(script, {QStringLiteral("folvio-cli"), command, QStringLiteral("--")});
        EXPECT_EQ(QSet<QString>(options.begin(), options.end()), help_options(command)) << command.toStdString();
    }
    // After an option that takes a file, files; a folder, folders; one of a few values,
    // those values; a number or a page range, nothing.
    const QString file_stem = dir.filePath(QStringLiteral("folv"));
    // "fol" matches both the script and this folder, but folder completion should offer only the
    // folder. "folv" matches only the script.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folders")));
    const QString folder_stem = dir.filePath(QStringLiteral("fol"));
    auto after = [&](const char* command, const char* option, const QString& typed) {
        return complete(script, {QStringLiteral("folvio-cli"), QString::fromLatin1(command), QString::fromLatin1(option), typed});
    };
    EXPECT_EQ(after("rotate", "-o", file_stem), QStringList{script});
    EXPECT_EQ(after("watermark", "--stamp", file_stem), QStringList{script});
    EXPECT_EQ(after("edit", "--edits", file_stem), QStringList{script});
    EXPECT_EQ(after("split", "--out-dir", folder_stem), QStringList{dir.filePath(QStringLiteral("folders"))});
    // Fixed value lists are compared in the order the script gives them, not sorted.
    EXPECT_EQ(after("compress", "--level", QString()), (QStringList{"extreme", "recommended", "low"}));
    EXPECT_EQ(after("rotate", "--angle", QString()), (QStringList{"90", "180", "270"}));
    // A partly typed value narrows the list: "c" leaves only column.
    EXPECT_EQ(after("nup", "--order", QStringLiteral("c")), QStringList{"column"});
    EXPECT_TRUE(after("rotate", "--pages", QString()).isEmpty());
}

TEST(CliHelp, VersionNamesTheLicence)
{
    const CliRun run = run_cli({QStringLiteral("--version")});
    EXPECT_EQ(run.status, 0);
    // The first line is "Folvio", the version of the build, then a newline. The licence can appear
    // anywhere in the output.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Folvio ") + QStringLiteral(FOLVIO_VERSION) + QLatin1Char('\n')))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("AGPL-3.0-or-later")));
}

TEST(CliHelp, ManualPageDescribesEveryCommandAndOptionWithoutWarnings)
{
    const CliRun page = run_cli({QStringLiteral("--manpage")});
    ASSERT_EQ(page.status, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folvio-cli.1"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page.out.toUtf8());
    }
    QProcess groff;
    // -ww turns on all groff warnings, so an empty standard error means the page raised none.
    groff.start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"), path});
    groff.waitForFinished(20000);
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_TRUE(groff.readAllStandardError().isEmpty());
    // Plain text of the page, with bold and underline overstrikes removed.
    QString text = QString::fromUtf8(groff.readAllStandardOutput());
    // Each pair of a character and a backspace is removed, leaving the letter that was printed
    // over it.
    text.remove(QRegularExpression(QStringLiteral(".\\x08")));
    // groff's UTF-8 output can use U+2010 hyphens and U+2212 minus signs. Folding both to '-' lets
    // the plain ASCII option names match.
    text.replace(QChar(0x2010), QLatin1Char('-'));
    text.replace(QChar(0x2212), QLatin1Char('-'));

    for (const QString& command : help_commands()) {
        // Each command needs a synopsis "folvio-cli NAME [options]", and each long option from its
        // help must appear somewhere in the page.
        EXPECT_TRUE(text.contains(QStringLiteral("folvio-cli ") + command + QStringLiteral(" [options]"))) << command.toStdString();
        for (const QString& option : help_options(command))
            EXPECT_TRUE(text.contains(option)) << command.toStdString() << " " << option.toStdString();
    }
    // The page must also have these section headings.
    for (const char* section : {"EXIT STATUS", "SYNOPSIS", "DESCRIPTION"})
        EXPECT_TRUE(text.contains(QLatin1String(section))) << section;
}
