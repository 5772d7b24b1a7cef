// Times the page tools against the qpdf command doing the same job, in the same run:
//   merge of 200 generated files (10 pages each),
//   extract of every other page of a 2,000-page file,
//   rotate of all pages of that file,
//   split of that file into single pages, and into 10 parts.
// Each job runs as folvio-cli and as qpdf in turn (pairs interleaved, so that a busy moment
// of the machine falls on both), N times each, each run starting with nothing left to write
// back; the medians count, with the peak memory of each command. The in-process time of the
// core operation is shown too (no process start, no translation table). Goals: folvio-cli at
// most 1.0 times qpdf's time and 1.2 times its memory.
//
// usage: bench_page_tools [--runs N] [--qpdf PATH] [--cli PATH] [--keep DIR]
//   --keep DIR  generates the inputs into DIR and leaves them there (for profiling).

#include "core/ops/extract.h"
#include "core/ops/merge.h"
#include "core/ops/rotate.h"
#include "core/ops/split.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A PDF of n A4 pages, each with a few lines of text in a shared font; the first page has
// a link to the last one, so that the annotation path is part of the measurement.
void generate(const QString& path, int pages, int serial)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    const QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFObjectHandle> all;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        std::string content = "BT /F1 12 Tf 72 770 Td 14 TL\n";
        for (int line = 0; line < 40; ++line)
            content += "(File " + std::to_string(serial) + ", page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog) '\n";
        content += "ET\n";
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        doc.addPage(QPDFPageObjectHelper(page), false);
        all.push_back(page);
    }
    if (pages > 1) {
        QPDFObjectHandle link = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 72 144 96] /Border [0 0 0] >>"));
        QPDFObjectHandle dest = QPDFObjectHandle::parse("[null /Fit]");
        dest.setArrayItem(0, all.back());
        link.replaceKey("/Dest", dest);
        all.front().replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link}));
    }
    // qpdf keeps the pointer to the name until the end of write().
    const QByteArray file_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, file_name.constData());
    writer.setCompressStreams(true);
    writer.write();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Before each timed run: the job's own preparation, then every file written so far goes to
// the disk. A command that syncs (the splits wait for their parts to reach the disk) would
// otherwise also wait for the data the command before it left in the page cache.
void settle(const std::function<void()>& prepare)
{
    prepare();
    ::sync();
}

double median_of(int runs, const std::function<void()>& job, const std::function<void()>& prepare)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        settle(prepare);
        QElapsedTimer timer;
        timer.start();
        job();
        times.push_back(timer.nsecsElapsed() / 1e9);
    }
    return median(times);
}

struct Run {
    double seconds = 0;
    double peak_mb = 0;  // the command's largest resident size
};

// The peak memory a child reports to wait4 includes the memory of the process it was forked
// from (the kernel keeps the largest resident size of every memory the process had, and a
// forked child starts with a copy of this bench's): the commands are therefore started by
// GNU time, a small process, which reports the peak of its own child. Without it the
// figures include this bench's size, and the bench says so.
const char* const TIME_PROGRAM = "/usr/bin/time";

bool have_time_program()
{
    static const bool found = ::access(TIME_PROGRAM, X_OK) == 0;
    return found;
}

// Runs a command to its end (output discarded) and measures it; a failure ends the bench.
Run run_program(const QString& program, const QStringList& args)
{
    char peak_file[] = "/tmp/bench_page_tools_peak_XXXXXX";
    const int peak_fd = have_time_program() ? ::mkstemp(peak_file) : -1;
    std::vector<QByteArray> storage;
    if (peak_fd >= 0)
        storage = {TIME_PROGRAM, "-f", "%M", "-o", peak_file};
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    double peak_kb = double(usage.ru_maxrss);
    if (peak_fd >= 0) {
        char text[64] = {};
        const ssize_t got = ::pread(peak_fd, text, sizeof text - 1, 0);
        if (got > 0)
            peak_kb = std::atof(text);
        ::close(peak_fd);
        ::unlink(peak_file);
    }
    return Run{seconds, peak_kb / 1024.0};
}

struct Row {
    const char* job;
    double cli, core, qpdf;
    double cli_mb, qpdf_mb;
};

// The command pair run in turn, `runs` times; before each run, settle(prepare) (not timed).
Row measure(
    const char* job, int runs, const QString& cli, const QStringList& cli_args, const QString& qpdf, const QStringList& qpdf_args,
    const std::function<void()>& in_process, const std::function<void()>& prepare = [] {})
{
    std::vector<double> cli_s, qpdf_s, cli_mb, qpdf_mb;
    for (int i = 0; i < runs; ++i) {
        settle(prepare);
        const Run a = run_program(cli, cli_args);
        settle(prepare);
        const Run b = run_program(qpdf, qpdf_args);
        cli_s.push_back(a.seconds);
        cli_mb.push_back(a.peak_mb);
        qpdf_s.push_back(b.seconds);
        qpdf_mb.push_back(b.peak_mb);
    }
    const double core = median_of(runs, in_process, prepare);
    return Row{job, median(cli_s), core, median(qpdf_s), median(cli_mb), median(qpdf_mb)};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    QString qpdf = QStringLiteral("qpdf");
    QString cli = QStringLiteral(FOLVIO_CLI);
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--qpdf"))
            qpdf = args[i + 1];
        else if (args[i] == QLatin1String("--cli"))
            cli = args[i + 1];
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }

    QTemporaryDir temp;
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    const QDir d(keep.isEmpty() ? temp.path() : keep);
    std::printf("Generating inputs in %s …\n", qPrintable(d.path()));
    QStringList parts;
    for (int i = 0; i < 200; ++i) {
        parts << d.filePath(QStringLiteral("part%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        generate(parts.last(), 10, i);
    }
    const QString big = d.filePath(QStringLiteral("big.pdf"));
    generate(big, 2000, 0);
    QStringList odd;
    for (int p = 1; p <= 2000; p += 2)
        odd << QString::number(p);
    const QString odd_text = odd.join(QLatin1Char(','));
    const QString out = d.filePath(QStringLiteral("out.pdf"));

    const QString parts_dir = d.filePath(QStringLiteral("split"));
    const auto empty_parts_dir = [&] {
        QDir(parts_dir).removeRecursively();
        QDir().mkpath(parts_dir);
    };
    QStringList single_ranges, ten_ranges;
    QList<folvio::SplitRow> single_rows, ten_rows;
    for (int p = 1; p <= 2000; ++p) {
        single_ranges << QStringLiteral("--range") << QStringLiteral("%1-%1").arg(p);
        single_rows.append(folvio::SplitRow{p, p, QString()});
    }
    for (int p = 1; p <= 2000; p += 200) {
        ten_ranges << QStringLiteral("--range") << QStringLiteral("%1-%2").arg(p).arg(p + 199);
        ten_rows.append(folvio::SplitRow{p, p + 199, QString()});
    }

    std::vector<Row> rows;
    {
        QStringList qpdf_args{QStringLiteral("--empty"), QStringLiteral("--pages")};
        qpdf_args << parts << QStringLiteral("--") << out;
        rows.push_back(measure("merge 200 files × 10 pages", runs, cli,
                               QStringList{QStringLiteral("merge")} + parts + QStringList{QStringLiteral("-o"), out}, qpdf, qpdf_args,
                               [&] { folvio::merge_pdfs(parts, out); }));
    }
    rows.push_back(
        measure("extract odd pages of 2,000", runs, cli,
                {QStringLiteral("extract"), big, QStringLiteral("--pages"), odd_text, QStringLiteral("-o"), out}, qpdf,
                {QStringLiteral("--empty"), QStringLiteral("--pages"), big, QStringLiteral("1-z:odd"), QStringLiteral("--"), out},
                [&] { folvio::extract_pdf(big, odd_text, out); }));
    rows.push_back(measure("rotate all 2,000 pages", runs, cli,
                           {QStringLiteral("rotate"), big, QStringLiteral("--angle"), QStringLiteral("90"), QStringLiteral("-o"), out},
                           qpdf, {big, out, QStringLiteral("--rotate=+90")}, [&] { folvio::rotate_pdf(big, QString(), 90, out); }));
    rows.push_back(measure(
        "split 2,000 single pages", runs, cli,
        QStringList{QStringLiteral("split"), big, QStringLiteral("--out-dir"), parts_dir} + single_ranges, qpdf,
        {QStringLiteral("--split-pages"), big, parts_dir + QStringLiteral("/page-%d.pdf")},
        [&] { folvio::split_pdf(big, parts_dir, single_rows); }, empty_parts_dir));
    rows.push_back(measure(
        "split 2,000 into 10 parts", runs, cli,
        QStringList{QStringLiteral("split"), big, QStringLiteral("--out-dir"), parts_dir} + ten_ranges, qpdf,
        {QStringLiteral("--split-pages=200"), big, parts_dir + QStringLiteral("/part-%d.pdf")},
        [&] { folvio::split_pdf(big, parts_dir, ten_rows); }, empty_parts_dir));

    std::printf("\nmedians of %d runs: seconds, and peak memory in MB\n", runs);
    std::printf("%-28s %10s %10s %10s %9s %9s %9s %9s %8s\n", "job", "folvio-cli", "in-process", "qpdf", "cli/qpdf", "op/qpdf", "cli MB",
                "qpdf MB", "mem");
    bool within = true;
    for (const Row& r : rows) {
        const double ratio = r.cli / r.qpdf;
        const double memory = r.cli_mb / r.qpdf_mb;
        within = within && ratio <= 1.0 && memory <= 1.2;
        std::printf("%-28s %10.3f %10.3f %10.3f %8.2fx %8.2fx %9.1f %9.1f %7.2fx\n", r.job, r.cli, r.core, r.qpdf, ratio, r.core / r.qpdf,
                    r.cli_mb, r.qpdf_mb, memory);
    }
    if (!have_time_program())
        std::printf("\n%s is missing: the peak memory figures include this bench's own size.\n", TIME_PROGRAM);
    std::printf("\ncli/qpdf: both as commands, process start included; op/qpdf: the core operation called in\n"
                "this process against the qpdf command; mem: the commands' peak memory. Goals: time at most\n"
                "1.0x, memory at most 1.2x: %s\n",
                within ? "met" : "NOT met");
    return 0;
}
