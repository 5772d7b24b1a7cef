/*
 * Builds PDF fixtures with Qt's PDF writer and reads pixels back through poppler's pdftoppm.
 * make_scanned_pdf paints one generated noisy gradient image over each A4 page.
 * make_right_to_left_pdf writes right-to-left lines, either shaped by Qt or glyph by glyph in
 * visual order, and returns the logical text a test should expect. rendered_pixel renders one page
 * to a temporary PNG at 72 dpi and samples one pixel of it.
 */
#include "support/fixtures_images.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace folvio::testing {

QString make_scanned_pdf(const QString& path, int pages, int dpi)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(dpi);
    QPainter painter(&writer);
    // A4 is 8.27 × 11.69 inches, so at 300 dpi the image is 2481 × 3507 pixels and covers the
    // margin-free page exactly at the writer's resolution.
    const int w = int(8.27 * dpi), h = int(11.69 * dpi);
    // A fixed seed makes every run draw the same noise, so file sizes stay comparable between
    // runs.
    QRandomGenerator rng(42);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int noise = int(rng.bounded(40));
                // Noise of 0 to 39 is added to each channel and % 256 wraps the sum into byte
                // range; the blue base moves by 40 per page so that pages differ.
                line[x] = qRgb((x * 255 / w + noise) % 256, (y * 255 / h + noise) % 256, (128 + p * 40 + noise) % 256);
            }
        }
        painter.drawImage(QRect(0, 0, w, h), image);
    }
    painter.end();
    return path;
}

QStringList make_right_to_left_pdf(const QString& path, bool visual_order)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    QStringList lines;
    if (!visual_order) {
        lines = {QStringLiteral("مرحبا بالعالم الجميل"), QStringLiteral("في عام 2024 كتب Folvio هذا"), QStringLiteral("שלום עולם יפה"),
                 QStringLiteral("لا سلام")};
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(40, 60 + 40 * i), lines[i]);
    } else {
        // From left to right as they stand on the page: "2024", then "بالعالم" and "مرحبا" in
        // their joined forms, each from its last letter; "עולם" before "שלום".
        const QStringList drawn = {QString::fromUtf16(u"2024 \uFEE2\uFEDF\uFE8E\uFECC\uFEDF\uFE8E\uFE91 \uFE8E\uFE92\uFEA3\uFEAE\uFEE3"),
                                   QString::fromUtf16(u"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9")};
        // These are the lines in reading order with base letters, which is what extracted text is
        // compared with, not the glyph sequence drawn above.
        lines = {QStringLiteral("مرحبا بالعالم 2024"), QStringLiteral("שלום עולם")};
        const QFontMetricsF metrics(font);
        for (int i = 0; i < drawn.size(); ++i) {
            double x = 40;
            // One drawText call per character keeps Qt from shaping or reordering the run; each
            // glyph starts where the previous one's advance ended.
            for (const QChar c : drawn[i]) {
                painter.drawText(QPointF(x, 60 + 40 * i), QString(c));
                x += metrics.horizontalAdvance(c);
            }
        }
    }
    painter.end();
    return lines;
}

QColor rendered_pixel(const QString& pdf, int page_index, int x, int y)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("p"));
    // pdftoppm counts pages from 1, and -singlefile names the output prefix.png with no
    // page-number suffix.
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                   QString::number(page_index + 1), QStringLiteral("-l"), QString::number(page_index + 1),
                                                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    // A missing or unreadable PNG gives an invalid QColor.
    return image.isNull() ? QColor() : image.pixelColor(x, y);
}

}  // namespace folvio::testing
