/*
 * Builds PDFs byte by byte for the conversion tests and runs outside readers on the conversion
 * outputs. make_styled_pdf lays text blocks and pictures from top to bottom into raw object
 * bodies, numbered to match the order in which make_raw_pdf writes them; small helpers supply PDF
 * strings, numbers, stream bodies and font names. make_broken_picture_pdf does the same for one
 * fixed two-page file. readers_missing checks that Python with its modules, Java and the epubcheck
 * jar are present; read_output and epubcheck then run those readers through QProcess with fixed
 * timeouts and return JSON or report text.
 */
#include "support/fixtures_convert.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace folvio::testing {

namespace {

// Builds a PDF literal string. toLatin1 turns characters outside Latin-1 into '?', and each
// parenthesis or backslash gets a backslash before it so the brackets stay balanced: "a(b" becomes
// "(a\(b)".
QByteArray pdf_string(const QString& text)
{
    QByteArray out = "(";
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// Fixed three decimals keep every number in content streams in plain decimal form, never exponent
// form: 770 becomes "770.000".
QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// Regular maps to /F1, bold to /F2, italic to /F3 and bold italic to /F4. Every page binds these
// names to objects 3–6, which make_styled_pdf creates in the same order.
const char* font_name(const RunPlan& run)
{
    return run.bold ? (run.italic ? "/F4" : "/F2") : (run.italic ? "/F3" : "/F1");
}

// /Length counts the bytes of data alone; the newlines around data belong to the stream keywords.
QByteArray stream(const QByteArray& dict_extra, const QByteArray& data)
{
    return "<< " + dict_extra + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Fixed paths; readers_missing checks both before read_output or epubcheck uses them.
const QString PYTHON = QStringLiteral("/usr/bin/python3");
const QString EPUBCHECK_JAR = QStringLiteral("/usr/share/java/epubcheck.jar");

// The source directory is compiled in, so the script is found wherever the test binary runs.
QString script()
{
    return QStringLiteral(FOLVIO_SOURCE_DIR "/tests/support/read_outputs.py");
}

}  // namespace

BlockPlan text_block(const QString& text, double size, bool bold, bool italic, QColor color)
{
    BlockPlan block;
    block.lines.push_back({RunPlan{text, size, bold, italic, color}});
    return block;
}

QString make_styled_pdf(const QString& path, const std::vector<StyledPagePlan>& pages)
{
    // 1 catalog, 2 page tree, 3–6 fonts, 7 picture, 8 soft-masked picture, 9 its mask, then
    // a page and its contents per page.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    // The loop order gives objects 3, 4, 5 and 6 in the order font_name expects.
    for (const char* face : {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"})
        objects << "<< /Type /Font /Subtype /Type1 /BaseFont /" + QByteArray(face) + " /Encoding /WinAnsiEncoding >>";
    // 40 × 20 pixels of 3 bytes each, 2400 bytes in all: the left 20 columns of each row hold one
    // pixel value and the right 20 another.
    QByteArray pixels;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            pixels += QByteArray::fromRawData(x < 20 ? "\xd0\x20\x20" : "\x20\x40\xd0", 3);
    objects << stream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixels);
    // Object 8's colour samples are all zero; its look comes from object 9, its soft mask.
    objects << stream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 9 0 R",
                      QByteArray(40 * 20 * 3, '\0'));
    // One byte per pixel: 0xff (opaque) in the left 20 columns and 0 (transparent) in the right
    // 20, so only the left half of object 8 shows.
    QByteArray alpha;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            alpha += x < 20 ? '\xff' : '\0';
    objects << stream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8", alpha);

    QByteArray kids;
    for (const StyledPagePlan& page : pages) {
        const double h = page.size.height();
        // y counts downwards from the top while PDF puts the origin at the bottom, so each
        // position is written as h − y.
        double y = 60;  // top of the next block, from the top of the page
        QByteArray content;
        for (const BlockPlan& block : page.blocks) {
            if (block.picture) {
                const QSizeF size = block.picture_points;
                // The cm matrix scales the unit square to the picture size and puts its
                // bottom-left corner at x 72. For a 200 × 100 picture at y = 60 on A4, that corner
                // lies at 842 − 60 − 100 = 682.
                content += "q " + num(size.width()) + " 0 0 " + num(size.height()) + " 72 " + num(h - y - size.height()) + " cm " +
                           (block.soft_mask ? "/Im2" : "/Im1") + " Do Q\n";
                // Adds a 40-point gap, so after that picture the next block starts at y = 200.
                y += size.height() + 40;
                continue;
            }
            double biggest = 0;
            for (const auto& line : block.lines) {
                // A line is as tall as its largest run; runs of mixed sizes share one baseline.
                double line_size = 0;
                for (const RunPlan& run : line)
                    line_size = std::max(line_size, run.size);
                y += line_size;  // the baseline
                // Each line is its own BT/ET with an absolute Td, and runs on a line follow one
                // another by the font's advance. Trace: one 12-point line starting from y = 60
                // puts the baseline at y = 72 and Td at 842 − 72 = 770; the 0.25 leading then
                // makes y 75, and the block gap of max(30, 24) makes it 105.
                content += "BT 72 " + num(h - y) + " Td\n";
                for (const RunPlan& run : line) {
                    content += QByteArray(font_name(run)) + " " + num(run.size) + " Tf " + num(run.color.redF()) + " " +
                               num(run.color.greenF()) + " " + num(run.color.blueF()) + " rg " + pdf_string(run.text) + " Tj\n";
                }
                content += "ET\n";
                y += line_size * 0.25;
                biggest = std::max(biggest, line_size);
            }
            // The gap after a block is twice its largest line, but at least 30 points; a 24-point
            // heading is followed by 48 points.
            y += std::max(30.0, biggest * 2);
        }
        // The page and its contents take the next two numbers. For the first page these are 10 and
        // 11, since objects 1–9 are fixed.
        const int page_obj = int(objects.size()) + 1;
        // Every page binds the same font and picture names, whether its content uses them or not.
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(page.size.width()) + " " + num(h) + "] /Contents " +
                       QByteArray::number(page_obj + 1) +
                       " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >> /XObject << /Im1 7 0 R /Im2 8 0 R >> >> >>";
        objects << stream(QByteArray(), content);
        kids += QByteArray::number(page_obj) + " 0 R ";
    }
    // The page tree fills slot 1 last, once all kids are known; the empty placeholder kept the
    // numbers of later objects fixed.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return make_raw_pdf(path, objects);
}

// Object numbers follow list order: page 1 is object 3 with contents 4, the font is 5, the images
// are 6 and 7, and page 2 is 8 with contents 9. Both pages use the same resource string.
QString make_broken_picture_pdf(const QString& path)
{
    auto stream = [](const QByteArray& dict, const QByteArray& data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const QByteArray page1 = "BT /F1 18 Tf 72 770 Td (Above the pictures) Tj ET\n"
                             "q 200 0 0 100 72 600 cm /Broken Do Q\n"
                             "q 200 0 0 100 72 450 cm /Good Do Q\n"
                             "BT /F1 18 Tf 72 400 Td (Below the pictures) Tj ET";
    const QByteArray page2 = "BT /F1 18 Tf 72 770 Td (Second page) Tj ET";
    // 12 bytes are exactly 2 × 2 pixels of 3 bytes for the good image; the broken image reuses the
    // same bytes but declares a height of 0.
    const QByteArray pixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
    const QByteArray resources = "/Resources << /Font << /F1 5 0 R >> /XObject << /Broken 6 0 R /Good 7 0 R >> >>";
    return make_raw_pdf(path,
                        {
                            "<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R " + resources + " >>",
                            stream("", page1),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                            stream("/Type /XObject /Subtype /Image /Width 2 /Height 0 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixels),
                            stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixels),
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 9 0 R " + resources + " >>",
                            stream("", page2),
                        });
}

// Checks in order — the Python executable, then the docx and openpyxl modules through an import
// probe, then java and the epubcheck jar — and returns the first reason found.
QString readers_missing()
{
    if (!QFileInfo(PYTHON).isExecutable())
        return QStringLiteral("no /usr/bin/python3");
    QProcess probe;
    probe.start(PYTHON, {QStringLiteral("-c"), QStringLiteral("import docx, openpyxl")});
    probe.waitForFinished(30000);
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-docx or python3-openpyxl is not installed (scripts/setup installs them)");
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty() || !QFileInfo(EPUBCHECK_JAR).isFile())
        return QStringLiteral("epubcheck is not installed (scripts/setup installs it)");
    return QString();
}

QJsonDocument read_output(const QString& kind, const QString& path, QString* error)
{
    QProcess process;
    process.start(PYTHON, {script(), kind, path});
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    // Standard output was read before this check. On failure the reader's standard error goes to
    // *error when a pointer is given, and the caller gets a null document. Output that is not
    // valid JSON also gives a null document, but with no message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return QJsonDocument();
    }
    return QJsonDocument::fromJson(out);
}

QString epubcheck(const QString& path)
{
    QProcess process;
    // Merged channels put everything epubcheck prints into one report. A pass needs exit code 0
    // and the "No errors or warnings" phrase; empty output, as when java does not start, becomes
    // "epubcheck did not run".
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("java"), {QStringLiteral("-jar"), EPUBCHECK_JAR, path});
    process.waitForFinished(180000);
    const QString report = QString::fromUtf8(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && report.contains(QLatin1String("No errors or warnings")))
        return QString();
    return report.isEmpty() ? QStringLiteral("epubcheck did not run") : report;
}

}  // namespace folvio::testing
