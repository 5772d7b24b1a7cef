// Files that only one engine reads: every command works on a repaired copy, says so on
// standard error, and leaves the file itself and its temporary folder as they were.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace folvio::testing;

namespace {

// Hashes the whole file with SHA-256, so that the input can be compared before and after every
// command has run on it.
QByteArray digest(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs folvio-cli with its own TMPDIR.
CliRun run_in(const QString& tmp, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(FOLVIO_CLI), args);
    // Closing standard input at once means a command that reads from it sees its end instead of
    // waiting; the run gets up to 180 seconds, and a run that crashed reports status -1 instead of
    // an exit code.
    process.closeWriteChannel();
    process.waitForFinished(180000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// The engine a command reads its input with: only a file that this engine cannot read is
// repaired.
enum Reader { Qpdf, Mupdf, Both };

// One command line, the engine it reads its input with, and what to check in what it writes.
struct Case {
    Reader reader;
    QStringList args;  // {in}, {out}, {dir}, {stamp}: the input, the output, the output folder, a stamp PDF
    QString output;    // the file to read back ({out} or a name in {dir}); empty: none
    int pages;         // pages qpdf must find in the output (0: not a PDF)
    QString password;  // that opens the output
};

}  // namespace

TEST(CliRepair, EveryCommandWorksOnFilesThatOnlyOneEngineReads)
{
    // Each command appears once; compress is the only one expected to end with status 1, since its
    // two small pages give nothing to shrink.
    const QList<Case> cases = {
        {Qpdf, {"info", "{in}"}, "", 0, ""},
        {Qpdf, {"pages", "{in}", "2"}, "", 0, ""},
        {Qpdf, {"rotate", "{in}", "--angle", "90", "-o", "{out}"}, "{out}", 2, ""},
        // Two small pages leave nothing to gain: the command refuses to write a bigger file.
        {Both, {"compress", "{in}", "-o", "{out}"}, "", 0, ""},
        {Both, {"page-numbers", "{in}", "-o", "{out}"}, "{out}", 2, ""},
        {Qpdf, {"nup", "{in}", "--layout", "2", "-o", "{out}"}, "{out}", 1, ""},
        {Qpdf, {"extract", "{in}", "--pages", "2", "-o", "{out}"}, "{out}", 1, ""},
        {Qpdf, {"split", "{in}", "--range", "1-2:part", "--out-dir", "{dir}"}, "{dir}/part.pdf", 2, ""},
        {Qpdf, {"merge", "{in}", "{in}", "-o", "{out}"}, "{out}", 4, ""},
        {Qpdf, {"reorder", "{in}", "--order", "2,1", "-o", "{out}"}, "{out}", 2, ""},
        {Qpdf, {"watermark", "{in}", "--stamp", "{stamp}", "-o", "{out}"}, "{out}", 2, ""},
        {Qpdf, {"encrypt", "{in}", "--owner", "boss", "-o", "{out}"}, "{out}", 2, "boss"},
        {Qpdf, {"decrypt", "{in}", "-o", "{out}"}, "{out}", 2, ""},
        {Mupdf, {"render", "{in}", "--page", "2", "-o", "{dir}/page.png"}, "{dir}/page.png", 0, ""},
        {Mupdf, {"search", "{in}", "page 2"}, "", 0, ""},
        {Mupdf, {"convert", "{in}", "--to", "txt", "-o", "{dir}/text.txt"}, "{dir}/text.txt", 0, ""},
        {Mupdf, {"ocr", "{in}", "--format", "txt", "--jobs", "1", "-o", "{dir}/ocr.txt"}, "{dir}/ocr.txt", 0, ""},
    };
    TempDir dir;
    const QString stamp = make_pdf(dir.path(), "stamp.pdf", 1);
    const QString mupdf_only = make_mupdf_only_pdf(dir.file("mupdf_only.pdf"));
    const QString qpdf_only = make_qpdf_only_pdf(dir.file("qpdf_only.pdf"));
    // Every case runs against both inputs, each readable by only one engine; the input's digest is
    // taken once before all its commands and compared after the last.
    for (const QString& input : {mupdf_only, qpdf_only}) {
        const QByteArray before = digest(input);
        for (const Case& c : cases) {
            SCOPED_TRACE((QFileInfo(input).fileName() + " " + c.args.first()).toStdString());
            // Each run gets its own folder named after the input's base name and the command, e.g.
            // "mupdf_only_rotate", holding out/ and tmp/, so a leftover of one run is never blamed
            // on another.
            const QString run = dir.file(QFileInfo(input).baseName() + "_" + c.args.first());
            QDir().mkpath(run + "/out");
            QDir().mkpath(run + "/tmp");
            QStringList args;
            // The loop variable is a copy, so replace() rewrites the new argument and leaves
            // c.args with its placeholders for the next input.
            for (QString a : c.args)
                args << a.replace("{stamp}", stamp)
                            .replace("{in}", input)
                            .replace("{out}", run + "/out/result.pdf")
                            .replace("{dir}", run + "/out");
            const CliRun result = run_in(run + "/tmp", args);
            if (c.args.first() == "compress") {
                EXPECT_EQ(result.status, 1);
                EXPECT_TRUE(result.err.contains("No size reduction")) << result.err.toStdString();
            } else {
                EXPECT_EQ(result.status, 0) << result.err.toStdString();
            }
            // Worked out: Both always repairs; Qpdf with mupdf_only gives true == true, repair;
            // Mupdf with qpdf_only gives false == false, repair; Qpdf with qpdf_only gives false
            // == true, no repair.
            const bool needs_repair = c.reader == Both || (c.reader == Qpdf) == (input == mupdf_only);
            EXPECT_EQ(result.err.contains("repaired: " + input), needs_repair) << result.err.toStdString();
            if (!c.output.isEmpty()) {
                const QString output = QString(c.output).replace("{out}", run + "/out/result.pdf").replace("{dir}", run + "/out");
                EXPECT_GT(QFileInfo(output).size(), 0);
                // A case with pages 0 writes no PDF (a PNG or text file), so only its size is
                // checked; PDFs are also opened with their password and checked by qpdf.
                if (c.pages > 0) {
                    EXPECT_EQ(read_page_count(output, c.password), c.pages);
                    EXPECT_EQ(qpdf_check(output, c.password), "");
                }
                if (output.endsWith(".txt")) {
                    QFile text(output);
                    text.open(QIODevice::ReadOnly);
                    EXPECT_TRUE(QString::fromUtf8(text.readAll()).contains("Page 2"));
                }
            }
            if (c.args.first() == "search") {
                EXPECT_TRUE(result.out.startsWith("2 ")) << result.out.toStdString();
            }
            if (c.args.first() == "info" || c.args.first() == "pages") {
                EXPECT_TRUE(result.out.contains("2")) << result.out.toStdString();
            }
            // The run's own TMPDIR must be empty afterwards, and the output folder must hold no
            // name starting with a dot, such as an unfinished output.
            EXPECT_EQ(QDir(run + "/tmp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            EXPECT_EQ(QDir(run + "/out").entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
        // Compared after all seventeen commands, so a write to the input by any one of them shows
        // here.
        EXPECT_EQ(digest(input), before) << "the input changed";
    }
    // A file that both engines read is not reported.
    const CliRun clean = run_cli({"rotate", stamp, "--angle", "90", "-o", dir.file("clean.pdf")});
    EXPECT_EQ(clean.status, 0);
    EXPECT_FALSE(clean.err.contains("repaired")) << clean.err.toStdString();
}

// Each command that copies the damaged file's pages reports it exactly once, even merge, which
// reads the file twice, and extract, which takes page 2 twice.
TEST(CliRepair, DamagedContentCopiedAsItIsIsSaidOnce)
{
    TempDir dir;
    const QString damaged = make_damaged_content_pdf(dir.file("damaged.pdf"));
    const QString out = dir.file("out.pdf");
    const QList<QStringList> commands = {
        {"rotate", damaged, "--angle", "90", "-o", out}, {"extract", damaged, "--pages", "2,2", "-o", out},
        {"merge", damaged, damaged, "-o", out},          {"encrypt", damaged, "--owner", "boss", "-o", out},
        {"nup", damaged, "--layout", "2", "-o", out},
    };
    const QString note = "damaged content copied as it is: parts of " + damaged;
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.first().toStdString());
        // Removed before each command so that the page count read back comes from this run.
        QFile::remove(out);
        const CliRun result = run_cli(args);
        EXPECT_EQ(result.status, 0) << result.err.toStdString();
        EXPECT_EQ(result.err.count(note), 1) << result.err.toStdString();
        // merge of two 2-page copies gives 4, nup with layout 2 puts both pages on 1, and the
        // others keep 2.
        const int pages = args.first() == "merge" ? 4 : args.first() == "nup" ? 1 : 2;
        EXPECT_EQ(read_page_count(out, args.first() == "encrypt" ? "boss" : ""), pages);
    }
}
