// Conversion head to head: a generated text-and-picture PDF converted by folvio-cli to every
// format, and in the same run by poppler's tools where they do the same job: pdftoppm
// -r 150 -png against PNG export, pdftotext against TXT, pdftohtml -s -i -noframes against
// HTML. Prints the times and the ratios. Run by hand:
//   build/bench/convert/bench_convert [--pages N] [--keep DIR]   (--keep leaves the files in DIR)
// Goals: PNG export at most 0.7 × pdftoppm's time (two cores); TXT and HTML at most 1.5 ×
// their peer's. TXT and HTML are also timed inside this process, without program start-up.

#include "core/convert/convert.h"
#include "support/fixtures.h"
#include "support/fixtures_convert.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

using namespace folvio::testing;

namespace {

// Processor seconds (user and system) of the finished children so far.
double child_cpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double last_cpu = 0;  // processor seconds of the last timed command

// Seconds the command took, or −1 when it failed.
double timed(const QString& program, const QStringList& args)
{
    const double cpu_before = child_cpu();
    QProcess p;
    // Progress lines and results are not part of the figures.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    last_cpu = child_cpu() - cpu_before;
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

QString sentence(int page, int block)
{
    static const char* const words[] = {"harbour", "lantern", "meadow", "silver",  "window", "kettle",  "copper",
                                        "orange",  "pelican", "quartz", "bicycle", "garden", "thunder", "marble",
                                        "violin",  "canyon",  "pepper", "saddle",  "winter", "planet"};
    QStringList out;
    for (int i = 0; i < 14; ++i)
        out << words[(page * 7 + block * 3 + i * 5) % 20];
    return out.join(' ');
}

QString make_document(const QString& path, int pages)
{
    std::vector<StyledPagePlan> plan(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        StyledPagePlan& page = plan[size_t(p)];
        page.blocks.push_back(text_block(QStringLiteral("Chapter %1").arg(p + 1), 20, true));
        for (int b = 0; b < 6; ++b) {
            BlockPlan block;
            for (int l = 0; l < 3; ++l)
                block.lines.push_back(
                    {RunPlan{sentence(p, b * 3 + l), 10, false, l == 2, l == 1 ? QColor(30, 60, 160) : QColor(Qt::black)}});
            page.blocks.push_back(block);
            if (b == 2) {
                BlockPlan picture;
                picture.picture = true;
                page.blocks.push_back(picture);
            }
        }
    }
    return make_styled_pdf(path, plan);
}

struct Timing {
    double wall = -1;
    double cpu = 0;
};

Timing measure(const QString& program, const QStringList& args)
{
    Timing t;
    t.wall = timed(program, args);
    t.cpu = last_cpu;
    return t;
}

void row(const char* name, Timing ours_t, Timing peer_t, const char* peer_name, double goal)
{
    const double ours = ours_t.wall, peer = peer_t.wall;
    if (ours < 0) {
        std::printf("%-5s  failed\n", name);
        return;
    }
    if (peer <= 0) {
        std::printf("%-5s  %7.2f s (cpu %.2f)\n", name, ours, ours_t.cpu);
        return;
    }
    const double ratio = ours / peer;
    std::printf("%-5s  %7.2f s (cpu %.2f)   %-10s %7.2f s (cpu %.2f)   ratio %.2f (goal ≤ %.1f) %s\n", name, ours, ours_t.cpu, peer_name,
                peer, peer_t.cpu, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int pages = 200;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages"))
            pages = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    QTemporaryDir temp;
    const QDir dir(keep.isEmpty() ? temp.path() : keep);
    dir.mkpath(QStringLiteral("."));
    const QString input = make_document(dir.filePath(QStringLiteral("bench.pdf")), pages);
    std::printf("%d pages, %lld KB, %d cores\n", pages, QFileInfo(input).size() / 1024, QThread::idealThreadCount());

    const QString cli = QStringLiteral(FOLVIO_CLI);
    auto ours = [&](const char* to, const QString& out) {
        return measure(cli, {QStringLiteral("convert"), input, QStringLiteral("--to"), QLatin1String(to), QStringLiteral("-o"), out});
    };
    auto have = [](const char* tool) { return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(); };

    dir.mkpath(QStringLiteral("pdftoppm"));
    const Timing png = ours("png", dir.filePath(QStringLiteral("png")));
    const Timing ppm = have("pdftoppm")
                           ? measure(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                                  input, dir.filePath(QStringLiteral("pdftoppm/page"))})
                           : Timing{};
    row("png", png, ppm, "pdftoppm", 0.7);
    row("jpg", ours("jpg", dir.filePath(QStringLiteral("jpg"))), Timing{}, "", 0);
    const Timing txt = ours("txt", dir.filePath(QStringLiteral("out.txt")));
    const Timing pdftotext = have("pdftotext") ? measure(QStringLiteral("pdftotext"), {input, dir.filePath(QStringLiteral("peer.txt"))})
                                               : Timing{};
    row("txt", txt, pdftotext, "pdftotext", 1.5);
    const Timing html = ours("html", dir.filePath(QStringLiteral("out.html")));
    const Timing pdftohtml = have("pdftohtml") ? measure(QStringLiteral("pdftohtml"),
                                                         {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-noframes"), input,
                                                          dir.filePath(QStringLiteral("peer.html"))})
                                               : Timing{};
    row("html", html, pdftohtml, "pdftohtml", 1.5);
    // The same conversions inside this process: the converters alone, without the start-up
    // of a program (dynamic linking of the large executable) that the runs above include.
    for (folvio::ConvertFormat format : {folvio::ConvertFormat::Txt, folvio::ConvertFormat::Html}) {
        folvio::ConvertOptions options;
        options.format = format;
        QElapsedTimer clock;
        clock.start();
        folvio::convert_pdf(input, dir.filePath(QStringLiteral("inproc.") + QLatin1String(folvio::format_info(format).name)), options);
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double peer = format == folvio::ConvertFormat::Txt ? pdftotext.wall : pdftohtml.wall;
        std::printf("%-5s  %7.2f s in-process (converter alone)   ratio to the peer's whole run %.2f\n", folvio::format_info(format).name,
                    seconds, peer > 0 ? seconds / peer : 0.0);
    }
    for (const char* to : {"docx", "pptx", "xlsx", "epub"})
        row(to, ours(to, dir.filePath(QStringLiteral("out.") + QLatin1String(to))), Timing{}, "", 0);
    return 0;
}
