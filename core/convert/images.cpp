#include "core/convert/images.h"
#include "core/error.h"

#include "core/convert/source.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/mupdf/styled_text.h"
#include "core/settings/i18n.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace folvio {

QString page_image_name(int page_number, const QString& extension)
{
    return QStringLiteral("page_%1.%2").arg(page_number, 3, 10, QLatin1Char('0')).arg(extension);
}

namespace {

QByteArray encode_jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(JPEG_QUALITY);
    if (!writer.write(image))
        throw Error(t(QStringLiteral("convert.jpeg_failed")), writer.errorString());
    return bytes;
}

// What the workers share.
struct Run {
    QString input;
    QString password;
    QDir folder;
    QString extension;
    bool jpeg = false;
    double scale = 1;
    int total = 0;
    std::atomic<int> next{0};
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> pictures_left_out{false};
    std::vector<std::unique_ptr<mu::Cookie>> cookies;  // one per worker, to stop a render at once
    std::mutex failure_lock;
    QString failure;  // the first failure's message

    void fail(const QString& message)
    {
        std::lock_guard<std::mutex> lock(failure_lock);
        if (failure.isEmpty())
            failure = message;
        stop = true;
    }
};

// A worker thread: pages taken one at a time from the shared counter, rendered with a
// document of the thread's own (and so the thread's own MuPDF context), and written at once.
void work(Run& run, mu::Cookie& cookie)
{
    const WorkingOn working_on(run.input);
    int index = -1;
    try {
        mu::Document doc = mu::open_checked(run.input, run.password);
        mu::RenderOptions render;
        render.scale = run.scale;
        render.annotations = true;
        render.cookie = &cookie;
        for (;;) {
            index = run.next++;
            if (index >= run.total || run.stop)
                break;
            QImage image;
            if (convert_detail::run_page_without_broken_pictures(doc, index, [&] { image = mu::render_page(doc, index, render); }))
                run.pictures_left_out = true;
            QByteArray bytes = run.jpeg ? encode_jpeg(image) : mu::encode_png(image);
            image = QImage();
            if (run.stop)
                break;
            write_file(run.folder.filePath(page_image_name(index + 1, run.extension)), bytes);
            ++run.written;
        }
    } catch (const CancelledError&) {
        // Stopped from outside: nothing to report.
    } catch (const mu::PageTooLargeError&) {
        run.fail(t(QStringLiteral("msg.page_too_large"), {{QStringLiteral("page"), index + 1}}));
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
    }
}

}  // namespace

ConvertResult convert_to_images(const QString& input, const QString& folder, const ConvertOptions& options, const ConvertProgress& progress)
{
    Run run;
    run.input = input;
    run.password = convert_detail::source_password(input, options.password);
    run.total = convert_detail::open_source(input, run.password).pages;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw Error(file_problem_text(FileProblem::FolderNotCreated, folder));
    run.folder = QDir(folder);
    run.jpeg = options.format == ConvertFormat::Jpg;
    run.extension = run.jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
    run.scale = std::max(1, options.dpi) / 72.0;

    const int jobs = std::clamp(options.jobs > 0 ? options.jobs : QThread::idealThreadCount(), 1, std::max(1, run.total));
    bool cancelled = false;
    {
        std::vector<std::thread> workers;
        for (int j = 0; j < jobs; ++j)
            run.cookies.push_back(std::make_unique<mu::Cookie>());
        for (int j = 0; j < jobs; ++j)
            workers.emplace_back([&run, j] { work(run, *run.cookies[size_t(j)]); });
        int reported = 0;
        for (;;) {
            const int written = run.written;
            const bool finished = written >= run.total;
            // Every count is reported, in order; while pages take long, the last one again
            // every tick, so that a cancel is noticed promptly.
            if (progress && !cancelled) {
                const bool again = reported == written;
                while (!cancelled && (reported < written || again)) {
                    if (reported < written)
                        ++reported;
                    if (!progress(reported, run.total)) {
                        cancelled = true;
                        run.stop = true;
                    }
                    if (again)
                        break;
                }
            }
            if (run.stop)
                for (auto& cookie : run.cookies)
                    cookie->cancel();
            if (finished || run.stop)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    if (cancelled)
        throw ImagesStoppedError(QStringLiteral("cancelled"), run.written, true);
    if (!run.failure.isEmpty())
        throw ImagesStoppedError(run.failure, run.written, false);

    ConvertResult result;
    result.pages = run.total;
    result.written = run.written;
    result.output = folder;
    result.pictures_left_out = run.pictures_left_out;
    return result;
}

}  // namespace folvio
