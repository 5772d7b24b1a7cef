// folvio-cli split IN --range START-END[:NAME] [--range …] [--out-dir DIR]

#include "cli/cli.h"
#include "core/ops/split.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace folvio::cli {
namespace {

// Turns one --range value into a row; spaces around the numbers and the dash are allowed, and
// everything after the first colon, further colons and spaces included, becomes the name ("3 -
// 5:Part:A" gives 3, 5 and "Part:A").
SplitRow parse_range(const QString& text)
{
    // Static, so the pattern is compiled once for all --range values of the run.
    static const QRegularExpression shape(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*(?::(.*))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        throw UsageError{QStringLiteral("--range takes START-END or START-END:NAME, not '%1'").arg(text)};
    SplitRow row;
    // Only digits match, so no negative numbers; toInt gives 0 for digits too large for an int,
    // and nothing here checks START against END or against the page count.
    row.start = m.captured(1).toInt();
    row.end = m.captured(2).toInt();
    // Without a colon the capture is empty: "2-4" gives start 2, end 4 and no name.
    row.name = m.captured(3);
    return row;
}

FOLVIO_CLI_COMMAND(Command{
    "split", "Writes page ranges of a PDF as separate files.",
    [](QCommandLineParser& p) {
        p.addOption({QStringLiteral("range"), QStringLiteral("A page range (one-based, inclusive) and an optional file name; repeatable."),
                     QStringLiteral("START-END[:NAME]")});
        p.addOption(
            {QStringLiteral("out-dir"), QStringLiteral("The folder for the parts (default: the input's folder)."), QStringLiteral("dir")});
        add_password_option(p);
        p.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The PDF to split."));
    },
    [](const QCommandLineParser& p) {
        if (p.positionalArguments().size() != 1)
            throw UsageError{QStringLiteral("split takes one input PDF")};
        const QString input = p.positionalArguments().first();
        const QStringList ranges = p.values(QStringLiteral("range"));
        if (ranges.isEmpty())
            throw UsageError{QStringLiteral("split needs at least one --range")};
        QList<SplitRow> rows;
        // Every value is parsed before split_pdf runs, so one malformed range stops the command
        // before any file is written.
        for (const QString& range : ranges)
            rows << parse_range(range);
        // Without --out-dir the parts go next to the input, as an absolute path even when the
        // input was given relative.
        const QString folder = p.isSet(QStringLiteral("out-dir")) ? p.value(QStringLiteral("out-dir")) : QFileInfo(input).absolutePath();
        const SplitResult result = split_pdf(input, folder, rows, password(p));
        // Rows that split_pdf reports as invalid go to the error stream while the files it did
        // write are still listed; any invalid row makes the status FAILED.
        for (const QString& line : result.invalid)
            error(line);
        for (const QString& name : result.written)
            out(QDir(folder).filePath(name));
        return result.invalid.isEmpty() ? int(OK) : int(FAILED);
    }});

}  // namespace
}  // namespace folvio::cli
