/*
 * Prepares import fixtures: office files made once per folder by a Python script, and gradient
 * raster images written with Qt in the format that the path's suffix selects.
 */
#include "support/fixtures_office.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>

#include <stdexcept>

namespace folvio::testing {

QString make_office_fixtures(const QString& dir)
{
    // book.epub marks a folder the script has already filled; a later call returns at once without
    // starting Python.
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("book.epub"))))
        return dir;
    QProcess python;
    // Merged channels let the thrown message carry the script's error output as well as its normal
    // output.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FOLVIO_TEST_SUPPORT_DIR "/office_fixtures.py"), dir});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error("office_fixtures.py failed (needs python3-docx and python3-openpyxl): " + python.readAll().toStdString());
    return dir;
}

QString make_image(const QString& path, int width, int height, int dpi)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    if (dpi > 0) {
        // Qt stores resolution per metre: 300 dpi / 0.0254 rounds to 11811 dots per metre.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    // The writer picks JPEG, PNG or WebP from the path's suffix.
    QImageWriter writer(path);
    writer.setQuality(85);
    if (!writer.write(image))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + writer.errorString().toStdString());
    return path;
}

}  // namespace folvio::testing
