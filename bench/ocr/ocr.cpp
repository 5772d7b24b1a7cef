// Text recognition head to head: a scanned document whose words are known (text drawn into
// 300 dpi pictures, saved as an image-only PDF) made searchable by folvio-cli, by ocrmypdf
// (when installed) and by a plain loop of one pdftoppm and one tesseract call per page. For
// each: pages per minute, output size and word recall (the share of the known words that
// pdftotext finds in the output). Run by hand:
//   build/bench/ocr/bench_ocr [--pages N] [--keep DIR]   (--keep leaves the files in DIR)
// Goals: at least ocrmypdf's throughput and 1.8 × the loop's on 2 cores, recall no lower
// than ocrmypdf's, output no larger than ocrmypdf's.

#include "support/fixtures.h"
#include "support/fixtures_scans.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>

using namespace folvio::testing;

namespace {

// Pool for the scanned words: each line takes four entries chosen with the seeded generator, and
// recall compares the output against these choices.
const char* const VOCABULARY[] = {
    "harbour", "lantern", "meadow", "silver", "window",   "kettle", "copper", "orange", "pelican", "quartz", "bicycle", "garden", "thunder",
    "marble",  "violin",  "canyon", "pepper", "saddle",   "winter", "planet", "rocket", "forest",  "candle", "mirror",  "anchor", "basket",
    "castle",  "dolphin", "engine", "falcon", "glacier",  "hammer", "island", "jungle", "kitten",  "ladder", "magnet",  "needle", "oyster",
    "parrot",  "rabbit",  "spider", "tunnel", "umbrella", "valley", "walnut", "yellow", "zebra",   "bridge", "cotton",
};

// ran turns false when the command fails or leaves no output file; size and recall are only filled
// in for a run that produced output.
struct Outcome {
    bool ran = false;
    double seconds = 0;
    qint64 size = -1;
    double recall = 0;
};

// Waits up to timeout_ms, where −1 means no limit; true only for a normal exit with code 0. Error
// output still reaches the terminal, standard output is dropped.
bool run(const QString& program, const QStringList& args, int timeout_ms = -1)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(timeout_ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Lowercases, then splits on every run of characters outside a–z, so "Harbour," gives "harbour";
// digits and accented letters act as separators.
QStringList words_of(const QString& text)
{
    static const QRegularExpression non_letters(QStringLiteral("[^a-z]+"));
    return text.toLower().split(non_letters, Qt::SkipEmptyParts);
}

// Share of the known words (page by page, counted with repetitions) found in the output.
double recall(const QString& pdf, const std::vector<QStringList>& known)
{
    int total = 0, found = 0;
    for (size_t i = 0; i < known.size(); ++i) {
        QStringList seen = words_of(read_page_text(pdf, int(i)));
        for (const QString& word : known[i]) {
            ++total;
            // Each matched word is removed from the page's list so it cannot count twice: known
            // "winter winter" against one recognised "winter" scores 1 of 2.
            if (const qsizetype at = seen.indexOf(word); at >= 0) {
                ++found;
                seen.removeAt(at);
            }
        }
    }
    // With at least one page there are 44 known words per page, so total is never zero here; the
    // guard covers an empty plan.
    return total ? double(found) / total : 0;
}

void report(const char* name, const Outcome& o, int pages)
{
    if (!o.ran) {
        std::printf("%-10s  not run\n", name);
        return;
    }
    // Throughput is pages × 60 / seconds, e.g. 20 pages in 40 s gives 30 pages/min; size is shown
    // in whole KB, rounded down.
    std::printf("%-10s  %6.1f s  %6.1f pages/min  %8lld KB  recall %5.1f %%\n", name, o.seconds, pages * 60.0 / o.seconds,
                static_cast<long long>(o.size / 1024), o.recall * 100);
}

}  // namespace

int main(int argc, char** argv)
{
    // Lets the GUI application start without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int pages = 20;
    const QStringList args = app.arguments();
    // A missing or non-numeric value gives toInt 0, which the max raises to one page.
    if (const qsizetype i = args.indexOf("--pages"); i >= 0 && i + 1 < args.size())
        pages = std::max(1, args[i + 1].toInt());
    TempDir temp;
    QDir dir(temp.path());
    // The temporary directory is still created, but all files go to the absolute --keep path, so
    // they outlast the run.
    if (const qsizetype i = args.indexOf("--keep"); i >= 0 && i + 1 < args.size()) {
        QDir().mkpath(args[i + 1]);
        dir = QDir(QFileInfo(args[i + 1]).absoluteFilePath());
    }

    std::printf("making a %d-page scan…\n", pages);
    // Fixed seed: the same words, 11 lines of 4 per page, on every run, so figures are comparable
    // between runs.
    QRandomGenerator rng(7);
    std::vector<ScanPage> plan(static_cast<size_t>(pages));
    std::vector<QStringList> known(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        for (int line = 0; line < 11; ++line) {
            QStringList words;
            for (int w = 0; w < 4; ++w)
                words << QString::fromLatin1(VOCABULARY[rng.bounded(int(std::size(VOCABULARY)))]);
            plan[size_t(p)].lines.append(words.join(QLatin1Char(' ')));
            known[size_t(p)] << words;
        }
    }
    const QString input = make_scan_pdf(dir.filePath("scan.pdf"), plan);
    std::printf("input: %lld KB\n", static_cast<long long>(QFileInfo(input).size() / 1024));

    // Old output is removed first so a stale file cannot pass as success; the clock covers only
    // body, and recall is measured after the time is taken.
    auto measure = [&](const QString& output, const std::function<bool()>& body) {
        Outcome o;
        QFile::remove(output);
        QElapsedTimer clock;
        clock.start();
        o.ran = body();
        o.seconds = clock.elapsed() / 1000.0;
        if (o.ran && QFileInfo::exists(output)) {
            o.size = QFileInfo(output).size();
            o.recall = recall(output, known);
        } else {
            o.ran = false;
        }
        return o;
    };

    const QString folvio_out = dir.filePath("folvio.pdf");
    const Outcome folvio = measure(folvio_out, [&] {
        return run(QStringLiteral(FOLVIO_CLI), {"ocr", input, "--lang", "eng", "-o", folvio_out});
    });

    const QString ocrmypdf_out = dir.filePath("ocrmypdf.pdf");
    Outcome ocrmypdf;
    // Without ocrmypdf on the path its Outcome stays not run and report prints "not run".
    if (!QStandardPaths::findExecutable("ocrmypdf").isEmpty())
        ocrmypdf = measure(ocrmypdf_out, [&] { return run("ocrmypdf", {"-q", "-l", "eng", input, ocrmypdf_out}); });

    const QString loop_out = dir.filePath("loop.pdf");
    const Outcome loop = measure(loop_out, [&] {
        QStringList parts;
        // Renders page p alone at 300 dpi to base.png (-singlefile leaves no page suffix), then
        // tesseract writes base.pdf; one failed page fails the whole loop.
        for (int p = 1; p <= pages; ++p) {
            const QString base = dir.filePath(QStringLiteral("loop_%1").arg(p));
            if (!run("pdftoppm", {"-r", "300", "-f", QString::number(p), "-l", QString::number(p), "-png", "-singlefile", input, base}) ||
                !run("tesseract", {base + ".png", base, "-l", "eng", "pdf"}))
                return false;
            QFile::remove(base + ".png");
            parts << base + ".pdf";
        }
        // Joins the one-page PDFs in page order; the parts are deleted whether or not the join
        // worked.
        QStringList qpdf_args = {"--empty", "--pages"};
        qpdf_args << parts << "--" << loop_out;
        const bool ok = run("qpdf", qpdf_args);
        for (const QString& part : parts)
            QFile::remove(part);
        return ok;
    });

    std::printf("\n%d pages, %d cores\n", pages, QThread::idealThreadCount());
    report("folvio", folvio, pages);
    report("ocrmypdf", ocrmypdf, pages);
    report("loop", loop, pages);
    if (folvio.ran && loop.ran)
        std::printf("folvio / loop throughput: %.2f×  (goal ≥ 1.8)\n", loop.seconds / folvio.seconds);
    if (folvio.ran && ocrmypdf.ran) {
        std::printf("folvio / ocrmypdf throughput: %.2f×  (goal ≥ 1)\n", ocrmypdf.seconds / folvio.seconds);
        std::printf("size folvio / ocrmypdf: %.2f  (goal ≤ 1)\n", double(folvio.size) / double(ocrmypdf.size));
        // Recall is a fraction, so ×100 gives the difference in percentage points, e.g. 0.97 −
        // 0.95 gives +2.0.
        std::printf("recall folvio − ocrmypdf: %+.1f points  (goal ≥ 0)\n", (folvio.recall - ocrmypdf.recall) * 100);
    }
    return 0;
}
