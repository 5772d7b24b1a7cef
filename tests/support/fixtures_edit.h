#pragma once
// Fixtures and independent readers for the editor's writing: PDFs with images and with
// every kind of form field, image files, and readers built on qpdf, poppler and mutool.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace folvio::testing {

// A solid-colour PNG of w × h pixels.
QString make_image_file(const QString& path, const QColor& color, int w = 40, int h = 20);

// One A4 page with the line "Beside the picture" at the top and a solid-colour image
// drawn over rect (top-left coordinates, points).
QString make_image_pdf(const QString& path, const QColor& color, const QRectF& rect);

// Two A4 pages with one resource dictionary: a blue image /Im1 and a green one /Im2 (32 × 32
// pixels), a Form XObject /Fm1 that writes "Form words" with its baseline at (72, 200), and
// the font /F1. Page 1 writes "Shared secret line" (baseline at (72, 96)), draws /Im1 over
// (100, 300, 200, 200) and draws /Fm1. With shared_content page 2 draws the same content
// stream; otherwise it writes "Second page" and draws /Im2 at the same place.
QString make_shared_pages_pdf(const QString& path, bool shared_content);

// One A4 page with 30 lines, each one text object that shows "Secret" (in 10-point
// Helvetica, 28.9 points wide) and then "after words here". Line k (from 0) starts at
// x = 72.15 + k × 0.1, so the text after "Secret" starts half way between two tenths of a
// point; the lines are 20.1 points apart, the first baseline at 61.65 from the top.
QString make_continued_lines_pdf(const QString& path);

// One A4 page with a layer (optional content group "Notes") that is off: on it "Hidden
// secret" with its baseline at (72, 126) and "Hidden kept" at (72, 300); visible, "Shown
// line" at (72, 96).
QString make_hidden_layer_pdf(const QString& path);

// One A4 page with two pictures: a blue 64 × 64 image XObject drawn as a square of 100
// points turned by 45 degrees around (150, 200), and a green 8 × 8 inline image over
// (300, 400, 100, 100).
QString make_turned_and_inline_images_pdf(const QString& path);

// One A4 page with "Secret words" (baseline at (72, 96)) and "Kept words" (baseline at
// (72, 242)) in 24-point Helvetica, a 4 × 4 inline image in an indexed colour space with
// red and green columns over (300, 442, 100, 100), and an 8 × 8 image in a separation
// colour space (a magenta spot colour, full strength) over (60, 42, 200, 100).
QString make_unusual_images_pdf(const QString& path);

// One A4 page with "Secret words" (baseline at (72, 96)) and two figures drawn in an
// ICC-based RGB colour space /CS0 (its profile is sRGB's stand-in: N 3, alternate
// DeviceRGB): a square filled with 0.2 0.4 0.6 over (300, 442, 100, 100) and a line
// stroked with 0.9 0.1 0.1; and a text "Calibrated" in a CalRGB space /CS1.
QString make_icc_colours_pdf(const QString& path);

// One A4 page with a form: text field "name" (value "Ada"), check box "agree" whose export
// value is "On" (unchecked), radio group "colour" with buttons "Red" and "Blue" (Red on),
// combo box "size" with the options "S", "M", "L" (value "S"); with_push_button adds a push
// button "Button1" (no value) after them.
QString make_form_pdf(const QString& path, bool with_push_button = false);

// One A4 page turned by rotation degrees (/Rotate, 90 by default) and cropped to [20 30 575 812], with form
// fields whose widgets have an appearance of a black box, given in the page's own space:
// a multi-line text field "notes" (value "Line one") over [100 600 300 700], a read-only
// text field "id" (value "A-17") over [100 400 200 424], a text field "code" of at most 5
// characters over [300 400 400 424] turned back upright (/MK /R 90), and a list box "fruit" with the options (a, Apple) and
// (b, Banana) (value "a") over [300 600 400 700] whose appearance is turned clockwise by
// its matrix [0 -1 1 0 0 100], and a text field "hidden" whose widget is hidden (/F 2). As shown, the page is 782 × 555 points and
// "notes" lies over (570, 80, 100, 200).
QString make_rotated_form_pdf(const QString& path, int rotation = 90);

// Adds an annotation over rect (top-left coordinates, points) to an A4 page of the file at path,
// in place: the dictionary's text without its /Rect, e.g. "<< /Subtype /Link >>".
void add_annotation(const QString& path, int index, const QRectF& rect, const QString& dict);
// Adds a redaction mark (a /Redact annotation, not applied).
void add_redaction_mark(const QString& path, int index, const QRectF& rect);

// One A4 page with a text field "city" (value "Paris") shown by two widgets, over
// (72, 100, 200, 24) and (72, 300, 200, 24), an empty text field "code" over
// (72, 500, 200, 24) whose appearance box is [100 100 300 124], and a signature field
// "signature" over (320, 100, 200, 40), unsigned.
QString make_two_widget_form_pdf(const QString& path);

// One A4 page with a text field "name" over (72, 100, 300, 24) whose font /Dif is
// Helvetica with an encoding of /Differences that puts é, ü, ë and € at the codes 128 to
// 131 (and keeps WinAnsi for the rest).
QString make_differences_form_pdf(const QString& path);

// Adds to the file at path, in place, XMP metadata whose title is text and a structure tree
// with one element whose /Alt and /ActualText are text.
void add_xmp_and_structure(const QString& path, const QString& text);

struct AnnotInfo {
    QString subtype;      // "Text", "Highlight", "Ink" …
    QList<double> color;  // /C
    QString contents;
};
// The annotations of a page in /Annots order, read with qpdf.
std::vector<AnnotInfo> read_annotations(const QString& path, int index);

// The object numbers of the page objects in page order (qpdf --show-pages), each once.
std::set<int> read_page_objects(const QString& path);

// Every field's value by the qpdf command line's JSON: "name=value" lines (names of button
// states keep their slash), in the form's order.
QStringList qpdf_form_values(const QString& path);
// True when the document's form has NeedAppearances true.
bool reads_need_appearances(const QString& path);

// The text of a page as `mutool draw -F txt` extracts it (with a password for a protected file).
QString mutool_page_text(const QString& path, int index, const QString& password = {});

// A copy of input protected by the qpdf command line: `qpdf --encrypt user owner bits
// <restrictions> -- input output`, bits "40", "128" (RC4), "aes128" or "256"; its objects
// are packed into object streams.
QString encrypt_with_qpdf(const QString& input, const QString& output, const QString& user, const QString& owner, const QString& bits,
                          const QStringList& restrictions = {});
// What `qpdf --show-encryption` reports of a protected file (method, revision and every
// permission), without the line that says which password was supplied.
QStringList qpdf_encryption_report(const QString& path, const QString& password);
// The whole file with every stream uncompressed (qpdf --qdf), for looking at raw content.
QByteArray uncompressed_file(const QString& path);
// The images of a page extracted with pdfimages, as PNG.
std::vector<QImage> extract_images(const QString& path, int index);

// The words of a page with their boxes by pdftotext -bbox (top-left coordinates, points).
struct WordBox {
    QString text;
    QRectF box;
};
std::vector<WordBox> read_word_boxes(const QString& path, int index);

}  // namespace folvio::testing
