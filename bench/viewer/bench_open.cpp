// The steps of opening a document in the viewer before its layout exists, timed one by one
// on a generated long PDF (the viewer benchmark's document), run by hand:
//
//   bench_open [--pages N] [--file PDF] [--write PDF] [--steps open|map|rects|layout] [--repeat R]
//
// open: the document opened; map: mu::keep_page_map; rects: mu::page_rects after it;
// layout: mu::page_layout (the map and the rectangles from one reading of the page tree, as
// the viewer does it). With --write the document is only written (to time the steps of a
// run under callgrind without the writing).

#include "bench_pdf.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace folvio;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("pages"), QStringLiteral("Pages of the generated document (default 4000)."), QStringLiteral("n"),
                      QStringLiteral("4000")});
    parser.addOption({QStringLiteral("file"), QStringLiteral("Use this PDF instead of generating one."), QStringLiteral("pdf")});
    parser.addOption({QStringLiteral("write"), QStringLiteral("Only write the generated document to this path."), QStringLiteral("pdf")});
    parser.addOption({QStringLiteral("steps"), QStringLiteral("map: keep_page_map then page_rects; layout: page_layout; open: only open."),
                      QStringLiteral("steps"), QStringLiteral("map")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("Runs (default 5; medians)."), QStringLiteral("r"), QStringLiteral("5")});
    parser.process(app);
    const int pages = parser.value(QStringLiteral("pages")).toInt();
    const QString steps = parser.value(QStringLiteral("steps"));
    const int repeat = std::max(1, parser.value(QStringLiteral("repeat")).toInt());
    try {
        if (parser.isSet(QStringLiteral("write"))) {
            bench::write_bench_pdf(parser.value(QStringLiteral("write")), pages);
            return 0;
        }
        QTemporaryDir temp;
        QString path = parser.value(QStringLiteral("file"));
        if (path.isEmpty()) {
            path = QDir(temp.path()).filePath(QStringLiteral("bench_%1.pdf").arg(pages));
            bench::write_bench_pdf(path, pages);
        }
        std::vector<double> open_ms, map_ms, rects_ms, layout_ms;
        qsizetype laid_out = 0;
        for (int run = 0; run < repeat; ++run) {
            QElapsedTimer clock;
            clock.start();
            mu::Document doc = mu::open_document(path);
            open_ms.push_back(clock.nsecsElapsed() / 1e6);
            if (steps == QLatin1String("map")) {
                clock.restart();
                mu::keep_page_map(doc);
                map_ms.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                laid_out = mu::page_rects(doc).size();
                rects_ms.push_back(clock.nsecsElapsed() / 1e6);
            } else if (steps == QLatin1String("rects")) {
                clock.restart();
                laid_out = mu::page_rects(doc).size();
                rects_ms.push_back(clock.nsecsElapsed() / 1e6);
            } else if (steps == QLatin1String("layout")) {
                clock.restart();
                laid_out = mu::page_layout(doc).size();
                layout_ms.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
        std::printf("%s: %lld pages laid out; medians of %d runs: open %.1f ms", qPrintable(steps), static_cast<long long>(laid_out), repeat,
                    median(open_ms));
        if (!map_ms.empty())
            std::printf(", keep_page_map %.1f ms", median(map_ms));
        if (!rects_ms.empty())
            std::printf(", page_rects %.1f ms", median(rects_ms));
        if (!layout_ms.empty())
            std::printf(", page_layout %.1f ms", median(layout_ms));
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_open: %s\n", e.what());
        return 1;
    }
    return 0;
}
