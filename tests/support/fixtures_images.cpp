#include "support/fixtures_images.h"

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
    const int w = int(8.27 * dpi), h = int(11.69 * dpi);
    QRandomGenerator rng(42);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int noise = int(rng.bounded(40));
                line[x] = qRgb((x * 255 / w + noise) % 256, (y * 255 / h + noise) % 256, (128 + p * 40 + noise) % 256);
            }
        }
        painter.drawImage(QRect(0, 0, w, h), image);
    }
    painter.end();
    return path;
}

QColor rendered_pixel(const QString& pdf, int page_index, int x, int y)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("p"));
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                   QString::number(page_index + 1), QStringLiteral("-l"), QString::number(page_index + 1),
                                                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    return image.isNull() ? QColor() : image.pixelColor(x, y);
}

}  // namespace folvio::testing
