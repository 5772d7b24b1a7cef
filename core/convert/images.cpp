/*
 * Renders each page to an image and writes it into a folder as a numbered PNG or JPEG file.
 * convert_to_images opens the input first only to count pages, then creates the folder and hands
 * the pages to run_pages. Each worker renders, encodes and writes its own page at once. Shared
 * atomics count the files written and note any pictures left out, so a stop can report how far the
 * run got.
 */
#include "core/convert/images.h"
#include "core/error.h"

#include "core/convert/source.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/mupdf/styled_text.h"
#include "core/page_runner.h"
#include "core/settings/i18n.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <atomic>

namespace folvio {

QString page_image_name(int page_number, const QString& extension)
{
    // The number is padded to three digits with zeros: 7 gives "page_007.png" and 1234 gives
    // "page_1234.png".
    return QStringLiteral("page_%1.%2").arg(page_number, 3, 10, QLatin1Char('0')).arg(extension);
}

namespace {

QByteArray encode_jpeg(const QImage& image)
{
    // Encodes into memory, so a failed encode throws before any file is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(JPEG_QUALITY);
    if (!writer.write(image))
        throw Error(t(QStringLiteral("convert.jpeg_failed")), writer.errorString());
    return bytes;
}

}  // namespace

ConvertResult convert_to_images(const QString& input, const QString& folder, const ConvertOptions& options, const ConvertProgress& progress)
{
    const QString password = password_for(input, options.password);
    const int total = convert_detail::open_source(input, password).pages;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw Error(file_problem_text(FileProblem::FolderNotCreated, folder));
    const bool jpeg = options.format == ConvertFormat::Jpg;
    const QString extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
    const QDir out(folder);
    // Atomic because workers on several threads update these at the same time.
    std::atomic<int> written{0};
    std::atomic<bool> pictures_left_out{false};
    PageRun run;
    run.input = input;
    run.pages = total;
    run.jobs = options.jobs;
    run.open = [&] { return mu::open_checked(input, password); };
    run.progress = progress;
    try {
        // Each page is rendered, encoded and written at once by the worker that took it.
        run_pages(run, [&](const mu::Document& doc, int index, PageJob& job) {
            mu::RenderOptions render;
            // A dpi below 1 counts as 1; 150 dpi gives a scale of 150 / 72 ≈ 2.08 times the page's
            // size in points.
            render.scale = std::max(1, options.dpi) / 72.0;
            render.annotations = true;
            // The job's cookie lets a cancel interrupt rendering partway through a page.
            render.cookie = &job.cookie();
            QImage image;
            try {
                // When MuPDF fails over a picture, the page is rendered again without it, and the
                // run is marked as having left pictures out.
                if (convert_detail::run_page_without_broken_pictures(doc, index, [&] { image = mu::render_page(doc, index, render); }))
                    pictures_left_out = true;
            } catch (const mu::PageTooLargeError&) {
                // The page number in the message is 1-based.
                throw Error(t(QStringLiteral("msg.page_too_large"), {{QStringLiteral("page"), index + 1}}));
            }
            QByteArray bytes = jpeg ? encode_jpeg(image) : mu::encode_png(image);
            // The rendered image is released before writing, so only the encoded bytes stay in
            // memory.
            image = QImage();
            // Checked after encoding, so a page that finishes during a cancel is not written.
            if (job.stopping())
                throw CancelledError();
            write_file(out.filePath(page_image_name(index + 1, extension)), bytes);
            ++written;
        });
    } catch (const CancelledError&) {
        // Both paths report the count of files written so far; the flag tells a cancel apart from
        // a failure.
        throw ImagesStoppedError(QStringLiteral("cancelled"), written, true);
    } catch (const std::exception& e) {
        throw ImagesStoppedError(QString::fromUtf8(e.what()), written, false);
    }

    ConvertResult result;
    result.pages = total;
    result.written = written;
    result.output = folder;
    result.pictures_left_out = pictures_left_out;
    return result;
}

}  // namespace folvio
