// The viewer benchmark, run by hand: a long generated PDF (text, a vector drawing and an
// image on every page) in the real viewer panel, offscreen, against MuPDF's own mutool.
//
//   bench_viewer [--pages N] [--file PDF] [--no-child]
//
// 1. load: from PdfViewerPanel::load to the first page painted, against `mutool draw`
//    rendering page 1 to PNG at the same scale (goal: at most 1.5 times).
// 2. memory: peak resident memory after reading from the first page to the last at fit
//    width, and the same for twice as many pages in a child run (goal: at most 400 MB, and
//    no more for the longer document).
// 3. throughput: pages rendered per second while reading down, against two `mutool draw`
//    processes rendering the same pages at the same scale (goal: at least 0.7 times).
// 4. search: a word on every page typed one key at a time; the time from the last key to
//    the full hit list, and the longest stall of the GUI thread meanwhile (goal: none over
//    100 ms); the full hit list against `mutool draw -F txt` of the whole file (goal: at
//    most 0.6 times, the search running on two cores and the peer on one).
// 5. thumbnails: the side panel's page thumbnails opened on a 4,000-page document to the
//    first thumbnails painted (goal: at most 0.3 s), and the peak memory of reading the
//    4,000 pages end to end with the panel open against the same without it, the medians of
//    three child runs each (goal: within 5 %).

#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/viewer/thumbnails.h"
#include "bench_pdf.h"
#include "core/allocator.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace folvio;

namespace {

double vm_kib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble();
    return -1;
}

double peak_rss_mb()
{
    return vm_kib("VmHWM:") / 1024.0;
}

double rss_mb()
{
    return vm_kib("VmRSS:") / 1024.0;
}

// Longest gap between turns of the event loop, measured by a timer that fires as often as
// it can: a long gap is a stall of the GUI thread.
class StallMeter : public QObject {
public:
    explicit StallMeter(int interval_ms = 2)
    {
        _timer.setInterval(interval_ms);
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0)
                _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    void start()
    {
        _longest = 0;
        _last = -1;
        _clock.start();
        _timer.start();
    }
    double stop_ms()
    {
        _timer.stop();
        return _longest / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    qint64 _longest = 0;
};

// The parts of a viewer panel the measurements drive, found by type and name.
struct PanelParts {
    SelectCanvas* canvas;
    QTabWidget* side_tabs;
    ThumbnailView* thumbs;
    QLineEdit* search_input;
    QLabel* search_count;
};

PanelParts parts(const PdfViewerPanel& panel)
{
    return {panel.findChild<SelectCanvas*>(), panel.findChild<QTabWidget*>(QStringLiteral("viewer_side")),
            panel.findChild<ThumbnailView*>(), panel.findChild<QLineEdit*>(QStringLiteral("search_input")),
            panel.findChild<QLabel*>(QStringLiteral("search_count"))};
}

bool wait_until(const std::function<bool()>& pred, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    // A safety timer keeps the wait from blocking for good when nothing else happens.
    QTimer tick;
    tick.start(20);
    while (!pred()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        // Sleeps until something happens, as the program's event loop does; a busy loop
        // here would take a core from the render threads.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Wall-clock seconds of commands run side by side.
double run_parallel(const QList<QStringList>& commands)
{
    QList<QProcess*> running;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& command : commands) {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(command.first(), command.mid(1));
        running << p;
    }
    for (QProcess* p : running) {
        p->waitForFinished(-1);
        if (p->exitCode() != 0)
            std::fprintf(stderr, "warning: %s exited with %d\n", qPrintable(p->program()), p->exitCode());
        delete p;
    }
    return timer.nsecsElapsed() / 1e9;
}

QString dpi_text(double dpi)
{
    return QString::number(dpi, 'f', 3);
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's own start-up setting for large blocks (page images).
    folvio::keep_large_blocks_apart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run, and each child run, keeps its settings in a home of its own. With the
    // reader's home, a child run would open the 4,000-page document where the previous
    // child left it (the viewer remembers places), wait for a first page that is not in
    // view and report nothing; and the runs would fill the reader's remembered places
    // with temporary files.
    QTemporaryDir bench_home;
    if (bench_home.isValid()) {
        if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
            qputenv("XDG_CACHE_HOME", QDir::home().filePath(QStringLiteral(".cache")).toLocal8Bit());
        qputenv("HOME", bench_home.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    try {
        init();
    } catch (const std::exception&) {
    }
    set_current_language(QStringLiteral("en"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("pages"), QStringLiteral("Pages of the generated document (default 2000)."), QStringLiteral("n"),
                      QStringLiteral("2000")});
    parser.addOption({QStringLiteral("file"), QStringLiteral("Use this PDF instead of generating one."), QStringLiteral("pdf")});
    parser.addOption({QStringLiteral("memory-only"), QStringLiteral("Only read through the document and print the peak memory.")});
    parser.addOption({QStringLiteral("no-child"), QStringLiteral("Skip the child runs (twice as many pages; thumbnails).")});
    parser.addOption({QStringLiteral("thumbnails"), QStringLiteral("With --memory-only: read with the thumbnail panel open.")});
    parser.process(app);
    const bool memory_only = parser.isSet(QStringLiteral("memory-only"));
    const int pages = parser.value(QStringLiteral("pages")).toInt();
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));

    QTemporaryDir temp;
    QString path = parser.value(QStringLiteral("file"));
    if (path.isEmpty()) {
        path = QDir(temp.path()).filePath(QStringLiteral("bench_%1.pdf").arg(pages));
        QElapsedTimer made;
        made.start();
        bench::write_bench_pdf(path, pages);
        std::printf("document: %d pages, %.1f MB, generated in %.1f s\n", pages, QFile(path).size() / 1e6, made.elapsed() / 1000.0);
    }
    std::fflush(stdout);

    PdfViewerPanel panel;
    panel.resize(1000, 800);
    panel.show();
    QApplication::processEvents();
    SelectCanvas* canvas = parts(panel).canvas;
    StallMeter stalls;

    // 1. Load to first page painted.
    QElapsedTimer load_clock;
    load_clock.start();
    panel.load(path);
    if (!wait_until([&] { return canvas->page_count() > 0 && !canvas->page_image(0).isNull(); }, 60000)) {
        std::fprintf(stderr, "the first page never arrived\n");
        return 1;
    }
    canvas->repaint();
    const double load_ms = load_clock.nsecsElapsed() / 1e6;
    const int count = canvas->page_count();
    const double dpr = canvas->page_image(0).devicePixelRatio();
    const double dpi = canvas->pixels_per_point() * 72.0 * dpr;
    if (!memory_only) {
        std::printf("\n1. load to first page painted: %.0f ms (fit width: %d px, %s dpi)\n", load_ms, canvas->entries()[0].w,
                    qPrintable(dpi_text(dpi)));
        if (!mutool.isEmpty()) {
            const QString png = QDir(temp.path()).filePath(QStringLiteral("first.png"));
            const QStringList command{
                mutool, QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), dpi_text(dpi), QStringLiteral("-o"), png,
                path,   QStringLiteral("1")};
            const double best = std::min(run_parallel({command}), run_parallel({command})) * 1000;
            std::printf("   %s\n   mutool draw page 1 to PNG: %.0f ms; ratio %.2f (goal <= 1.5)\n", qPrintable(command.join(' ')), best,
                        load_ms / best);
        }
        std::fflush(stdout);
    }

    // 2 and 3. Read from the first page to the last, one page at a time, waiting for each.
    const double loaded_rss = rss_mb();
    if (parser.isSet(QStringLiteral("thumbnails"))) {
        panel._toggle_toc();
        parts(panel).side_tabs->setCurrentWidget(parts(panel).thumbs);
        QApplication::processEvents();
    }
    const qint64 rendered_before = canvas->renderer().rendered_count();
    QElapsedTimer read_clock;
    read_clock.start();
    stalls.start();
    for (int page = 1; page < count; ++page) {
        canvas->go_to_page(page);
        if (!wait_until([&] { return !canvas->page_image(page).isNull(); }, 60000)) {
            std::fprintf(stderr, "page %d never arrived\n", page + 1);
            return 1;
        }
    }
    const double read_s = read_clock.nsecsElapsed() / 1e9;
    const double read_stall = stalls.stop_ms();
    const qint64 rendered = canvas->renderer().rendered_count() - rendered_before;
    const double peak = peak_rss_mb();
    if (memory_only) {
        std::printf("peak_rss_mb=%.1f rss_mb=%.1f images_mb=%.1f loaded_rss_mb=%.1f\n", peak, rss_mb(),
                    canvas->renderer().kept_bytes() / 1048576.0, loaded_rss);
        return 0;
    }
    std::printf("\n2. memory after reading pages 1 to %d at fit width: peak %.0f MB (now %.0f MB, page images kept %.0f MB of a "
                "%.0f MB budget) (goal <= 400 MB)\n",
                count, peak, rss_mb(), canvas->renderer().kept_bytes() / 1048576.0, canvas->renderer().budget() / 1048576.0);
    if (!parser.isSet(QStringLiteral("no-child")) && parser.value(QStringLiteral("file")).isEmpty()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--pages"), QString::number(pages * 2), QStringLiteral("--memory-only")});
        child.waitForFinished(-1);
        const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("peak_rss_mb=([0-9.]+)")).match(said);
        if (m.hasMatch()) {
            const double longer = m.captured(1).toDouble();
            std::printf("   the same with %d pages (child run): peak %.0f MB, %+.0f MB (%+.1f %%) against %d pages\n", pages * 2, longer,
                        longer - peak, (longer - peak) / peak * 100, pages);
        } else
            std::printf("   the child run with %d pages failed: %s\n", pages * 2, qPrintable(said));
    }
    std::printf("\n3. reading: %lld pages rendered in %.1f s = %.1f pages/s (longest GUI stall %.0f ms)\n", rendered, read_s,
                rendered / read_s, read_stall);
    if (!mutool.isEmpty()) {
        const int half = count / 2;
        const QStringList a{mutool, QStringLiteral("draw"),          QStringLiteral("-q"), QStringLiteral("-r"), dpi_text(dpi),
                            path,   QStringLiteral("1-%1").arg(half)};
        const QStringList b{mutool,
                            QStringLiteral("draw"),
                            QStringLiteral("-q"),
                            QStringLiteral("-r"),
                            dpi_text(dpi),
                            path,
                            QStringLiteral("%1-%2").arg(half + 1).arg(count)};
        const double seconds = run_parallel({a, b});
        const double rate = count / seconds;
        std::printf("   %s &\n   %s\n   two mutool draw processes (render only, no output): %d pages in %.1f s = %.1f pages/s; "
                    "ratio %.2f (goal >= 0.7)\n",
                    qPrintable(a.join(' ')), qPrintable(b.join(' ')), count, seconds, rate, (rendered / read_s) / rate);
    }
    std::fflush(stdout);

    // 4. Search, typed one key at a time.
    canvas->scroll_to_y(0);
    wait_until([&] { return !canvas->page_image(0).isNull(); }, 10000);
    panel._toggle_search();
    const QString word = QString::fromLatin1(bench::EVERY_PAGE_WORD);
    int finished_total = -1;
    QElapsedTimer since_last_key;
    double full_list_ms = -1;
    QObject::connect(&panel, &PdfViewerPanel::search_finished, &panel, [&](int total) {
        finished_total = total;
        full_list_ms = since_last_key.nsecsElapsed() / 1e6;
    });
    stalls.start();
    double longest_key_ms = 0;
    for (int i = 1; i <= word.size(); ++i) {
        QElapsedTimer key;
        key.start();
        since_last_key.start();
        parts(panel).search_input->setText(word.left(i));
        longest_key_ms = std::max(longest_key_ms, key.nsecsElapsed() / 1e6);
        // About 8 keys a second, a quick typist.
        QElapsedTimer pause;
        pause.start();
        wait_until([&] { return pause.elapsed() >= 120; }, 1000);
    }
    finished_total = -1;
    const bool done = wait_until([&] { return finished_total >= 0; }, 120000) || (panel._search_total() > 0 && !panel._search_running());
    if (full_list_ms < 0)
        full_list_ms = since_last_key.nsecsElapsed() / 1e6;
    QElapsedTimer tail;
    tail.start();
    wait_until([&] { return tail.elapsed() >= 300; }, 1000);
    const double search_stall = stalls.stop_ms();
    std::printf("\n4. search for \"%s\" typed one key at a time (120 ms apart): %s %d hits, counter \"%s\"\n", qPrintable(word),
                done ? "full list of" : "unfinished,", panel._search_total(), qPrintable(parts(panel).search_count->text()));
    std::printf("   last key to full hit list: %.0f ms; longest key handling %.1f ms; longest GUI stall while typing and "
                "searching: %.0f ms (goal <= 100 ms)\n",
                full_list_ms, longest_key_ms, search_stall);
    if (done && !mutool.isEmpty()) {
        const QStringList text{mutool,
                               QStringLiteral("draw"),
                               QStringLiteral("-q"),
                               QStringLiteral("-F"),
                               QStringLiteral("txt"),
                               QStringLiteral("-o"),
                               QStringLiteral("/dev/null"),
                               path};
        const double peer_ms = std::min(run_parallel({text}), run_parallel({text})) * 1000;
        std::printf("   %s\n   mutool draw -F txt of the whole file: %.0f ms; ratio %.2f (goal <= 0.6)\n", qPrintable(text.join(' ')),
                    peer_ms, full_list_ms / peer_ms);
    }
    panel._close_search();

    // 5. Thumbnails of a 4,000-page document.
    if (!parser.isSet(QStringLiteral("no-child")) && parser.value(QStringLiteral("file")).isEmpty()) {
        const int thumb_pages = 4000;
        const QString long_path = QDir(temp.path()).filePath(QStringLiteral("bench_%1.pdf").arg(thumb_pages));
        bench::write_bench_pdf(long_path, thumb_pages);
        PdfViewerPanel long_panel;
        long_panel.resize(1000, 800);
        long_panel.show();
        long_panel.load(long_path);
        wait_until([&] { return parts(long_panel).canvas->page_count() > 0 && !parts(long_panel).canvas->page_image(0).isNull(); }, 60000);
        ThumbnailModel* model = parts(long_panel).thumbs->thumbnails();
        QElapsedTimer opened;
        opened.start();
        long_panel._toggle_toc();
        parts(long_panel).side_tabs->setCurrentWidget(parts(long_panel).thumbs);
        const bool painted = wait_until([&] { return model->thumbnail_count() > 0; }, 30000);
        parts(long_panel).thumbs->repaint();
        const double open_ms = opened.nsecsElapsed() / 1e6;
        std::printf("\n5. thumbnails panel opened on %d pages to the first thumbnails painted: %s%.0f ms (goal <= 300 ms)\n", thumb_pages,
                    painted ? "" : "never painted, ", open_ms);
        auto child_peak = [&](bool thumbnails) {
            QProcess child;
            QStringList args{QStringLiteral("--file"), long_path, QStringLiteral("--memory-only")};
            if (thumbnails)
                args << QStringLiteral("--thumbnails");
            child.start(QCoreApplication::applicationFilePath(), args);
            child.waitForFinished(-1);
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("peak_rss_mb=([0-9.]+)")).match(QString::fromLocal8Bit(child.readAllStandardOutput()));
            return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
        };
        // A single run's peak moves by a few per cent with the timing of the render threads:
        // three pairs, run in turn, and the medians of each side.
        std::vector<double> withouts, withs;
        for (int pair = 0; pair < 3; ++pair) {
            withouts.push_back(child_peak(false));
            withs.push_back(child_peak(true));
        }
        const auto median3 = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[1];
        };
        const double without = median3(withouts), with = median3(withs);
        std::printf("   peak memory reading the %d pages end to end, medians of three runs each: %.0f MB without the panel, %.0f MB "
                    "with it (%+.1f %%, goal within 5 %%)\n",
                    thumb_pages, without, with, without > 0 ? (with - without) / without * 100 : 0.0);
        std::printf("   the runs without: %.0f, %.0f, %.0f MB; with: %.0f, %.0f, %.0f MB\n", withouts[0], withouts[1], withouts[2], withs[0],
                    withs[1], withs[2]);
    }
    std::printf("\npeak resident memory of the whole run: %.0f MB\n", peak_rss_mb());
    return 0;
}
