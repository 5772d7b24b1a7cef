// Compression head to head: for a set of generated PDFs and each level, the size folvio-cli
// reaches beside the size of each single tool run alone (Ghostscript with the level's
// preset, qpdf's structural options, mutool clean -gggz), and folvio's time against the sum
// of the three runs. Ghostscript also runs with the arguments folvio gives it (the level's
// resolutions with bicubic downsampling of every image above them, and grey conversion at
// "extreme"), which take it several times longer than the bare preset; the second time ratio
// counts that run in place of the preset's. Run by hand:
//   build/bench/compress/bench_compress [--pages N] [--keep DIR]   (--keep leaves the inputs in DIR)
// Goals: never larger than the smallest single tool, never larger than the input, time at
// most 1.1 × the sum of the three.

#include "core/ops/compress.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

using namespace folvio::testing;

namespace {

struct Run {
    qint64 size = -1;
    double seconds = 0;
};

Run run(const QString& program, const QStringList& args, const QString& output)
{
    QFile::remove(output);
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(-1);
    Run r;
    r.seconds = clock.elapsed() / 1000.0;
    r.size = QFileInfo(output).exists() ? QFileInfo(output).size() : -1;
    return r;
}

const char* preset(const QString& level)
{
    return level == "extreme" ? "/screen" : level == "low" ? "/printer" : "/ebook";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int pages = 10;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--pages"); i >= 0 && i + 1 < args.size())
        pages = args[i + 1].toInt();
    TempDir temp;
    struct Dir {
        QString path;
        QString file(const QString& name) const { return path + QLatin1Char('/') + name; }
    } dir{temp.path()};
    if (const qsizetype i = args.indexOf("--keep"); i >= 0 && i + 1 < args.size()) {
        QDir().mkpath(args[i + 1]);
        dir.path = QFileInfo(args[i + 1]).absoluteFilePath();
    }

    // The set: scanned-style image pages, vector and text pages, and a file already compressed.
    std::printf("making the inputs (%d pages each)…\n", pages);
    QList<QPair<QString, QString>> inputs;
    inputs << qMakePair(QStringLiteral("scanned"), make_scanned_pdf(dir.file("scanned.pdf"), pages, 200));
    PdfPlan text = PdfPlan::numbered(pages * 5);
    for (auto& page : text.pages) {
        page.lines = QStringList();
        for (int l = 0; l < 20; ++l)
            page.lines->append(QStringLiteral("Line %1 of a page of plain text, set in Helvetica for the benchmark.").arg(l));
        for (int r = 0; r < 30; ++r)
            page.rects.push_back({QRectF(40 + r * 15, 600, 10, 10 + r * 5), QColor::fromHsv(r * 12, 200, 200)});
    }
    inputs << qMakePair(QStringLiteral("vector+text"), make_pdf(dir.file("vector.pdf"), text));
    QProcess::execute("gs", {"-q", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                             "-sOutputFile=" + dir.file("already.pdf"), dir.file("scanned.pdf")});
    inputs << qMakePair(QStringLiteral("already compressed"), dir.file("already.pdf"));

    std::printf("\n%-20s %-12s %10s %10s %10s %10s %10s  %6s %6s %8s  %7s %7s %7s %7s %7s\n", "file", "level", "input", "folvio", "gs",
                "qpdf", "mutool", "size", "time", "time/gs*", "folvio", "gs", "gs*", "qpdf", "mutool");
    for (const auto& [name, input] : inputs) {
        const qint64 in_size = QFileInfo(input).size();
        for (const QString level : {"extreme", "recommended", "low"}) {
            const Run folvio = run(FOLVIO_CLI, {"compress", input, "--level", level, "-o", dir.file("f.pdf")}, dir.file("f.pdf"));
            const Run gs = run("gs",
                               {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", QStringLiteral("-dPDFSETTINGS=") + preset(level),
                                "-dNOPAUSE", "-dQUIET", "-dBATCH", "-dSAFER", "-sOutputFile=" + dir.file("g.pdf"), input},
                               dir.file("g.pdf"));
            const QString same_out = dir.file("gs_same.pdf");
            const Run gs_same = run("gs", folvio::ghostscript_arguments(folvio::compress_level(level), input, same_out), same_out);
            const Run qpdf = run("qpdf",
                                 {"--object-streams=generate", "--recompress-flate", "--compression-level=9", input, dir.file("q.pdf")},
                                 dir.file("q.pdf"));
            const Run mutool = run("mutool", {"clean", "-gggz", input, dir.file("m.pdf")}, dir.file("m.pdf"));
            // With no gain folvio writes nothing and the input stays the best file.
            const qint64 ours = folvio.size < 0 ? in_size : folvio.size;
            qint64 best_single = -1;
            for (qint64 s : {gs.size, qpdf.size, mutool.size})
                if (s > 0 && (best_single < 0 || s < best_single))
                    best_single = s;
            const double size_ratio = best_single > 0 ? double(ours) / best_single : 0;
            const double time_ratio = folvio.seconds / (gs.seconds + qpdf.seconds + mutool.seconds);
            const double same_ratio = folvio.seconds / (gs_same.seconds + qpdf.seconds + mutool.seconds);
            std::printf("%-20s %-12s %10lld %10lld %10lld %10lld %10lld  %6.3f %6.2f %8.2f  %7.2f %7.2f %7.2f %7.2f %7.2f%s\n",
                        qPrintable(name), qPrintable(level), qlonglong(in_size), qlonglong(ours), qlonglong(gs.size), qlonglong(qpdf.size),
                        qlonglong(mutool.size), size_ratio, time_ratio, same_ratio, folvio.seconds, gs.seconds, gs_same.seconds,
                        qpdf.seconds, mutool.seconds, ours > in_size ? "  LARGER THAN INPUT" : "");
        }
    }
    std::printf("\nsize = folvio / smallest single tool (goal <= 1), time = folvio / (gs + qpdf + mutool) (goal <= 1.1),\n"
                "time/gs* = folvio / (gs* + qpdf + mutool), gs* being Ghostscript with folvio's own arguments; then each\n"
                "run's seconds\n");
    return 0;
}
