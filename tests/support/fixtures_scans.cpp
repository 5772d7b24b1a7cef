/*
 * Builds scanned-text PDFs in two passes. First, Qt's PDF writer draws each page's lines either as
 * real text or into a grayscale picture that fills the page. Then qpdf reopens the file and adds
 * /Rotate, /CropBox and a flat outline with one entry per page. Geometry is given for the page as
 * shown, and shown_to_stored maps it into the unrotated stored page so that the text reads upright
 * once /Rotate is applied. scan_line_box fixes where each line lands, so tests can compare
 * recognised positions with it.
 */
#include "support/fixtures_scans.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTransform>

#include <stdexcept>

namespace folvio::testing {

namespace {

// Line height in points; draw_lines and scan_line_box both use it, so a box is exactly as high as
// the font size.
constexpr double kFontPoints = 30;

QSizeF stored_size(const ScanPage& page)
{
    // A quarter turn swaps width and height: a 595×842 page shown with rotation 90 is stored as
    // 842×595.
    return (page.rotation == 90 || page.rotation == 270) ? page.size.transposed() : page.size;
}

// From the page as shown to the page as stored (both top-left origin, y down), in units of
// `unit` per point.
QTransform shown_to_stored(const ScanPage& page, double unit)
{
    const QSizeF s = stored_size(page) * unit;
    switch (page.rotation) {
    case 90:
        // Shown (x, y) goes to stored (y, H − y'), that is (y, H − x) with H the stored height;
        // the shown top-left corner becomes the stored bottom-left, which /Rotate 90 turns
        // clockwise back to the top-left.
        return QTransform(0, -1, 1, 0, 0, s.height());
    case 180:
        // Shown (x, y) goes to stored (W − x, H − y).
        return QTransform(-1, 0, 0, -1, s.width(), s.height());
    case 270:
        // Shown (x, y) goes to stored (W − y, x).
        return QTransform(0, 1, -1, 0, s.width(), 0);
    default:
        return QTransform();
    }
}

// Draws the lines in the page-as-shown coordinates of a painter set up for `unit` per point.
void draw_lines(QPainter& painter, const ScanPage& page, double unit)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is in device units: 30 points at 300 dpi (unit 4.1667) gives 125 pixels.
    font.setPixelSize(int(kFontPoints * unit));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < page.lines.size(); ++i) {
        const QRectF box = scan_line_box(i);
        // drawText places the baseline, so the ascent is added to bring the top of the text to the
        // top of the box.
        painter.drawText(QPointF(box.left() * unit, box.top() * unit + metrics.ascent()), page.lines[i]);
    }
}

}  // namespace

QRectF scan_line_box(int index)
{
    return QRectF(72, 110 + index * 60, 400, kFontPoints);
}

QString make_scan_pdf(const QString& path, const std::vector<ScanPage>& pages, int dpi)
{
    {
        QPdfWriter writer(path);
        writer.setResolution(dpi);
        const double unit = dpi / 72.0;
        QPainter painter;
        for (size_t p = 0; p < pages.size(); ++p) {
            const ScanPage& page = pages[p];
            // Each page's size is set before begin() or newPage() starts that page, and it is the
            // stored (unrotated) size.
            writer.setPageSize(QPageSize(stored_size(page), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (p == 0) {
                // begin() opens the first page only after its size is set; every later page comes
                // from newPage().
                if (!painter.begin(&writer))
                    throw std::runtime_error("cannot draw the scan fixture");
            } else {
                writer.newPage();
            }
            const QSizeF stored = stored_size(page) * unit;
            if (page.real_text) {
                painter.save();
                painter.setTransform(shown_to_stored(page, unit));
                draw_lines(painter, page, unit);
                painter.restore();
            } else {
                // The picture has the stored size in device pixels: 595×842 points at 300 dpi
                // gives 2479×3508.
                QImage image(int(stored.width()), int(stored.height()), QImage::Format_Grayscale8);
                image.fill(Qt::white);
                QPainter picture(&image);
                picture.setRenderHint(QPainter::Antialiasing);
                picture.setRenderHint(QPainter::TextAntialiasing);
                picture.setTransform(shown_to_stored(page, unit));
                draw_lines(picture, page, unit);
                picture.end();
                // The picture covers the whole stored page, and no text object is written, so a
                // reader finds nothing to extract.
                painter.drawImage(QRectF(0, 0, stored.width(), stored.height()), image);
            }
        }
        painter.end();
    }

    // Rotation, crop box and outline, added with qpdf.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData());
    std::vector<QPDFPageObjectHelper> helpers = QPDFPageDocumentHelper(pdf).getAllPages();
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle previous;
    // The loop stops at whichever is shorter, the plan or the pages qpdf found.
    for (size_t p = 0; p < pages.size() && p < helpers.size(); ++p) {
        const ScanPage& page = pages[p];
        QPDFObjectHandle dict = helpers[p].getObjectHandle();
        if (page.rotation)
            dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotation));
        if (page.crop) {
            // The crop is mapped from shown to stored points and then flipped to PDF's bottom-left
            // origin, where y becomes h − y and top and bottom swap: on an unrotated 842-point
            // page, a crop from top 100 to bottom 300 gives y 542 to 742.
            const QRectF stored = shown_to_stored(page, 1.0).mapRect(*page.crop);
            const double h = stored_size(page).height();
            dict.replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(stored.left(), h - stored.bottom(),
                                                                                               stored.right(), h - stored.top())));
        }
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Chapter " + std::to_string(p + 1)));
        item.replaceKey("/Parent", outlines);
        // A /Fit destination shows the whole page.
        item.replaceKey("/Dest", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{dict, QPDFObjectHandle::newName("/Fit")}));
        // Entries form a doubly linked list through /Prev and /Next, and the outline root holds
        // /First and /Last.
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            outlines.replaceKey("/First", item);
        }
        outlines.replaceKey("/Last", item);
        previous = item;
    }
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(int(pages.size())));
    pdf.getRoot().replaceKey("/Outlines", outlines);
    // qpdf reads objects from path while it writes, so the output goes to a sibling file that then
    // replaces path.
    const QString tmp = path + QStringLiteral(".tmp");
    {
        // qpdf keeps the name until write() ends: it must outlive the writer.
        const QByteArray name = QFile::encodeName(tmp);
        QPDFWriter writer(pdf, name.constData());
        writer.write();
    }
    QFile::remove(path);
    QFile::rename(tmp, path);
    return path;
}

}  // namespace folvio::testing
