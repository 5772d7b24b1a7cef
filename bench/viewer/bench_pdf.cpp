/*
 * Writes a PDF object by object straight into the file, keeping only the current object in memory.
 * The objects are a catalog, a page tree and one shared Helvetica font, then, for each page, a
 * page dictionary, a deflated content stream and a deflated RGB image. The object lambda numbers
 * each object by the count of offsets recorded so far, so the calls must come in exactly the order
 * that page_obj assumes. The page tree lists its kids by those computed numbers before any page is
 * written. The cross-reference table at the end is built from the recorded offsets.
 */
#include "bench_pdf.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <stdexcept>

namespace folvio::bench {

namespace {

// zlib data for /FlateDecode: qCompress puts a four-byte length in front of it.
QByteArray deflate(const QByteArray& data, int level = 6)
{
    return qCompress(data, level).mid(4);
}

const char* const WORDS[] = {"lorem",  "ipsum",   "dolor",  "sit",        "amet", "consectetur", "adipiscing",  "elit",   "sed",
                             "do",     "eiusmod", "tempor", "incididunt", "ut",   "labore",      "et",          "dolore", "magna",
                             "aliqua", "enim",    "minim",  "veniam",     "quis", "nostrud",     "exercitation"};

QByteArray page_content(int index)
{
    QByteArray s;
    // A vector drawing: a filled band, a few curves and a grid of strokes.
    s += "q 0.85 0.9 0.97 rg 50 700 495 90 re f Q\n";
    s += "q 0.2 0.3 0.6 RG 1.5 w\n";
    for (int i = 0; i < 6; ++i)
        s += QByteArray::number(60 + i * 80) + " 300 m " + QByteArray::number(90 + i * 80) + " 380 " + QByteArray::number(120 + i * 80) +
             " 220 " + QByteArray::number(140 + i * 80) + " 300 c S\n";
    for (int i = 0; i < 12; ++i)
        s += QByteArray::number(60 + i * 40) + " 200 m " + QByteArray::number(60 + i * 40) + " 260 l S\n";
    s += "Q\n";
    // The image, 200 × 150 points.
    s += "q 200 0 0 150 345 520 cm /Im0 Do Q\n";
    // Text: a heading with the page number and the common word, then 24 lines.
    s += "BT /F1 18 Tf 60 760 Td (Page " + QByteArray::number(index + 1) + " " + EVERY_PAGE_WORD + ") Tj ET\n";
    s += "BT /F1 10 Tf 60 680 Td 13 TL\n";
    // The seed comes from the page index alone, so a page always gets the same 24 lines and
    // different pages get different ones.
    unsigned seed = unsigned(index) * 2654435761u + 17u;
    for (int line = 0; line < 24; ++line) {
        QByteArray text;
        for (int w = 0; w < 9; ++w) {
            seed = seed * 1103515245u + 12345u;
            // WORDS holds 25 entries, so each word is picked by (seed >> 16) % 25 after the seed
            // has advanced.
            text += WORDS[(seed >> 16) % (sizeof WORDS / sizeof *WORDS)];
            text += ' ';
        }
        // trimmed() drops the space left after the ninth word.
        s += "(" + text.trimmed() + ") Tj T*\n";
    }
    s += "ET\n";
    return s;
}

// A 240 × 180 RGB picture that differs from page to page.
QByteArray page_image(int index)
{
    const int w = 240, h = 180;
    // 240 × 180 × 3 = 129,600 bytes, one byte per channel. This must agree with the /Width,
    // /Height, /DeviceRGB and /BitsPerComponent entries written for the image.
    QByteArray pixels(w * h * 3, '\0');
    char* p = pixels.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            *p++ = char((x + index * 7) & 0xff);
            *p++ = char((y * 2 + index * 3) & 0xff);
            *p++ = char(((x ^ y) + index) & 0xff);
        }
    return pixels;
}

}  // namespace

void write_bench_pdf(const QString& path, int pages)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Written as it is made, so that the generator's memory stays small.
    qint64 written = 0;
    auto write = [&](const QByteArray& bytes) {
        if (file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + path.toStdString());
        written += bytes.size();
    };
    QList<qint64> offsets;  // offset of object n at n − 1
    write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    auto object = [&](const QByteArray& body) {
        // The offset is taken before the write, so it points at "n 0 obj"; after the append the
        // size is n, so the first object is 1.
        offsets.append(written);
        write(QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    auto stream = [&](const QByteArray& dict, const QByteArray& data) {
        object("<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    };
    // 1 catalog, 2 page tree, 3 font; then per page: page, contents, image.
    const auto page_obj = [](int i) { return 4 + i * 3; };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(page_obj(i)) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pages; ++i) {
        // The page's contents and image must be the next two object() calls, to receive
        // page_obj(i) + 1 and + 2: page 0 uses objects 4, 5 and 6, page 1 uses 7, 8 and 9.
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(page_obj(i) + 1) +
               " 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 " + QByteArray::number(page_obj(i) + 2) + " 0 R >> >> >>");
        stream("/Filter /FlateDecode", deflate(page_content(i)));
        stream("/Type /XObject /Subtype /Image /Width 240 /Height 180 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               "/Filter /FlateDecode",
               deflate(page_image(i), 1));
    }
    // Recorded before the table is written, since startxref must hold the offset of the "xref"
    // keyword itself.
    const qint64 xref = written;
    // The count includes the free entry for object 0. Two pages make 3 + 6 = 9 objects, so the
    // table has 10 entries and /Size is 10.
    QByteArray tail = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : std::as_const(offsets))
        tail += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    tail += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
            "\n%%EOF\n";
    write(tail);
    // A failed flush throws like a failed write, so a truncated file is never reported as written.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace folvio::bench
