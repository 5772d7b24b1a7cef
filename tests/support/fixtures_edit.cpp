/*
 * Builds small PDFs with qpdf's object API for the editing tests: pictures, shared resources,
 * hidden layers, unusual colour spaces and forms. It also edits existing files in place, and reads
 * results back through qpdf, mutool, pdftotext and pdfimages. Page-building helpers create an A4
 * page, a widget or a button appearance; callers must still add the page to the page tree and put
 * widgets into /Annots themselves. Rectangles given with a top-left origin pass through
 * rect_array, which flips them against the A4 height of 842. run starts the command-line tools and
 * turns any failure into a thrown std::runtime_error.
 */
#include "support/fixtures_edit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <stdexcept>

namespace folvio::testing {

namespace {

// Fixed three decimals give plain decimal numbers for content streams and parsed arrays.
std::string num(double v)
{
    return QString::number(v, 'f', 3).toStdString();
}

// Waits up to 60 seconds and throws std::runtime_error, carrying the tool's standard error, on
// timeout, crash or a nonzero exit. With allow_warnings, exit code 3, which qpdf uses when it
// succeeds with warnings, counts as success. Only standard output is returned.
QByteArray run(const QString& program, const QStringList& args, bool allow_warnings = false)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && !(allow_warnings && process.exitCode() == 3)))
        throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError())).toStdString());
    return process.readAllStandardOutput();
}

QPDFObjectHandle font(QPDF& pdf)
{
    // Each call makes a new indirect font object; files that must refer to one font share the
    // returned handle.
    return pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// Resources that name the font as /Helv, as form fields expect.
QPDFObjectHandle helv_resources(const QPDFObjectHandle& helv)
{
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/Helv", helv);
    resources.replaceKey("/Font", fonts);
    return resources;
}

// The document's form: its fields, Helvetica as default appearance, and readers asked to
// draw the appearances when need_appearances.
void set_acro_form(QPDF& pdf, const std::vector<QPDFObjectHandle>& fields, const QPDFObjectHandle& helv, bool need_appearances)
{
    // /Fields holds only the handles passed in; any kid widgets reach the form through their
    // parents. /NeedAppearances is written only when it is true, and the whole /AcroForm replaces
    // any that the root already has.
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
    form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    form.replaceKey("/DR", helv_resources(helv));
    if (need_appearances)
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    pdf.getRoot().replaceKey("/AcroForm", form);
}

// The page is an indirect object with an A4 /MediaBox, but it is not yet in the page tree: callers
// add it with addPage. The resources handle is stored as given, so passing one indirect dictionary
// to two pages makes them share it.
QPDFObjectHandle new_page(QPDF& pdf, const std::string& content, QPDFObjectHandle resources)
{
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595 842]"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    return page;
}

void write(QPDF& pdf, const QString& path)
{
    // qpdf keeps the name until write() ends: it must outlive the writer.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

QPDFObjectHandle rect_array(double x0, double y0, double x1, double y1)
{
    // Turns a top-left rectangle on an A4 page into a PDF /Rect by flipping y against 842: (72,
    // 100)–(272, 124) becomes [72 718 272 742].
    return QPDFObjectHandle::parse("[" + num(x0) + " " + num(842 - y1) + " " + num(x1) + " " + num(842 - y0) + "]");
}

QPDFObjectHandle state_stream(QPDF& pdf, bool on)
{
    // Both states get an 18 × 18 form box; the "on" state fills a 12 × 12 square inset by 3
    // points, and the "off" state draws nothing.
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf, on ? "q 0 g 3 3 12 12 re f Q\n" : "");
    s.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    s.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 18 18]"));
    return s;
}

QPDFObjectHandle widget(QPDF& pdf, QPDFObjectHandle page, double x, double y, double w, double h)
{
    // The widget links back to its page through /P, but it is not added to the page's /Annots;
    // callers collect the widgets and set /Annots themselves.
    QPDFObjectHandle a = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    a.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    a.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    a.replaceKey("/Rect", rect_array(x, y, x + w, y + h));
    a.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    a.replaceKey("/P", page);
    return a;
}

QPDFObjectHandle button_states(QPDF& pdf, const std::string& on_name)
{
    // The normal appearance dictionary holds two streams: one under the given on-state name and
    // one under /Off. A widget's /AS then selects which one shows. Each call makes new streams.
    QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
    normal.replaceKey(on_name, state_stream(pdf, true));
    normal.replaceKey("/Off", state_stream(pdf, false));
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", normal);
    return ap;
}

}  // namespace

QString make_image_file(const QString& path, const QColor& color, int w, int h)
{
    // Throws when the PNG cannot be written, so a test never goes on with a file that is missing.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write image");
    return path;
}

namespace {

QPDFObjectHandle solid_image(QPDF& pdf, const QColor& color, int side = 32)
{
    // side × side uncompressed pixels of 3 bytes each; the default side of 32 gives 3072 bytes.
    std::string pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels += char(color.red());
        pixels += char(color.green());
        pixels += char(color.blue());
    }
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return image;
}

}  // namespace

QString make_image_pdf(const QString& path, const QColor& color, const QRectF& rect)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = solid_image(pdf, color);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font(pdf));
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", image);
    resources.replaceKey("/XObject", xobjects);
    // The picture's rectangle uses a top-left origin, so its bottom edge becomes the translation:
    // a rectangle (100, 100, 200 × 50) is drawn from y = 842 − 150 = 692. The text baseline at 746
    // lies 96 points below the top.
    const std::string content = "BT /F1 24 Tf 72 746 Td (Beside the picture) Tj ET\nq " + num(rect.width()) + " 0 0 " + num(rect.height()) +
                                " " + num(rect.left()) + " " + num(842 - rect.bottom()) + " cm /Im1 Do Q\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_shared_pages_pdf(const QString& path, bool shared_content)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle f1 = font(pdf);
    QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
    form_resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    form_resources.getKey("/Font").replaceKey("/F1", f1);
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 642 Td (Form words) Tj ET\n");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 595 842]"));
    form.getDict().replaceKey("/Resources", form_resources);

    // Indirect, so both pages below refer to one resource dictionary. It holds both pictures and
    // the form XObject, although each page's own content uses only some of them.
    QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", f1);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", solid_image(pdf, Qt::blue));
    xobjects.replaceKey("/Im2", solid_image(pdf, Qt::green));
    xobjects.replaceKey("/Fm1", form);
    resources.replaceKey("/XObject", xobjects);

    const std::string first = "BT /F1 24 Tf 72 746 Td (Shared secret line) Tj ET\nq 200 0 0 200 100 342 cm /Im1 Do Q\n/Fm1 Do\n";
    const std::string second = "BT /F1 24 Tf 72 746 Td (Second page) Tj ET\nq 200 0 0 200 100 342 cm /Im2 Do Q\n";
    QPDFObjectHandle page1 = new_page(pdf, first, resources);
    QPDFObjectHandle page2 = new_page(pdf, second, resources);
    // With shared_content, page 2 points at page 1's content stream, so both pages show the
    // "Shared secret" line, the first picture and the form words.
    if (shared_content)
        page2.replaceKey("/Contents", page1.getKey("/Contents"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page1), false);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page2), false);
    write(pdf, path);
    return path;
}

QString make_continued_lines_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font(pdf));
    std::string content;
    // 30 lines, each placed by an absolute Tm at coordinates off the whole-point grid: x = 72.15 +
    // 0.1k and y = 780.35 − 20.1k, so the last line (k = 29) sits at (75.05, 197.45). The two Tj
    // in one BT/ET make "after words here" follow "Secret" on the same line.
    for (int k = 0; k < 30; ++k)
        content += "BT /F1 10 Tf 1 0 0 1 " + num(72.15 + k * 0.1) + " " + num(780.35 - k * 20.1) +
                   " Tm (Secret) Tj (after words here) Tj ET\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_hidden_layer_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle layer = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (Notes) >>"));
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCProperties", QPDFObjectHandle::newDictionary());
    // The layer is listed in /OCGs and set /OFF in the default configuration /D, so viewers that
    // honour optional content hide it; /Order lists it for a layer panel.
    QPDFObjectHandle oc = QPDFObjectHandle::newDictionary();
    oc.replaceKey("/OCGs", QPDFObjectHandle::newArray({layer}));
    QPDFObjectHandle config = QPDFObjectHandle::newDictionary();
    config.replaceKey("/OFF", QPDFObjectHandle::newArray({layer}));
    config.replaceKey("/Order", QPDFObjectHandle::newArray({layer}));
    oc.replaceKey("/D", config);
    pdf.getRoot().replaceKey("/OCProperties", oc);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font(pdf));
    resources.replaceKey("/Properties", QPDFObjectHandle::newDictionary());
    resources.getKey("/Properties").replaceKey("/L1", layer);
    const std::string content = "BT /F1 24 Tf 72 746 Td (Shown line) Tj ET\n"
                                "/OC /L1 BDC BT /F1 24 Tf 72 716 Td (Hidden secret) Tj ET EMC\n"
                                "/OC /L1 BDC BT /F1 24 Tf 72 542 Td (Hidden kept) Tj ET EMC\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_turned_and_inline_images_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = solid_image(pdf, Qt::blue, 64);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Im1", image);
    std::string green;
    for (int i = 0; i < 64; ++i)
        green += "00FF00";
    // The unit square turned by 45 degrees, scaled to 100 points, its centre at (150, 642).
    const double c = 100 * std::cos(M_PI / 4);
    // The first picture is a 64 × 64 XObject drawn turned. The second is an inline 8 × 8 RGB
    // picture in ASCII-hex: 64 pixels × 3 bytes give 384 hex digits, ended by '>'. It is drawn 100
    // × 100 with its corner at (300, 342).
    const std::string content = "q " + num(c) + " " + num(c) + " " + num(-c) + " " + num(c) + " 150 " + num(642 - c) + " cm /Im1 Do Q\n" +
                                "q 100 0 0 100 300 342 cm BI /W 8 /H 8 /CS /RGB /BPC 8 /F /AHx ID\n" + green + ">\nEI Q\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_unusual_images_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    // An 8 × 8 picture in a /Separation colour space has one component per pixel, so it holds 64
    // bytes, all 255. Its type 2 function maps the tint onto DeviceCMYK.
    QPDFObjectHandle spot = QPDFObjectHandle::newStream(&pdf, std::string(64, char(255)));
    spot.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    spot.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    spot.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(8));
    spot.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(8));
    spot.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    spot.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::parse("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                                                                     "/C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font(pdf));
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Sp", spot);
    std::string indexed;
    // The inline indexed picture is 4 × 4 at one byte per pixel: four copies of 8 hex digits give
    // 16 indexes, each 0 or 1, into a two-entry RGB palette (hival 1, 6 bytes).
    for (int i = 0; i < 4; ++i)
        indexed += "00010001";
    // The spot picture covers 60–260 × 700–800 in PDF coordinates, which overlaps the "Secret
    // words" line at baseline 746.
    const std::string content = "BT /F1 24 Tf 72 746 Td (Secret words) Tj ET\nBT /F1 24 Tf 72 600 Td (Kept words) Tj ET\n"
                                "q 200 0 0 100 60 700 cm /Sp Do Q\n"
                                "q 100 0 0 100 300 300 cm BI /W 4 /H 4 /CS [/I /RGB 1 <FF000000FF00>] /BPC 8 /F /AHx ID\n" +
                                indexed + ">\nEI Q\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_icc_colours_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    // The profile stream's bytes are not an ICC profile; /N 3 and /Alternate /DeviceRGB are all a
    // reader gets from it.
    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, "not a real profile");
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    profile.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName("/DeviceRGB"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font(pdf));
    resources.replaceKey("/ColorSpace", QPDFObjectHandle::newDictionary());
    resources.getKey("/ColorSpace").replaceKey("/CS0", QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"), profile}));
    resources.getKey("/ColorSpace").replaceKey("/CS1", QPDFObjectHandle::parse("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"));
    // CS0 sets both the fill of a rectangle (cs/sc) and the stroke of a line (CS/SC); CS1, a
    // CalRGB space, colours the "Calibrated" line. The "Secret words" line between them keeps the
    // default colour.
    const std::string content =
        "/CS0 cs 0.2 0.4 0.6 sc 300 300 100 100 re f\n/CS0 CS 0.9 0.1 0.1 SC 5 w 300 250 m 400 250 l S\n"
        "BT /F1 24 Tf 72 746 Td (Secret words) Tj ET\n/CS1 cs 0 0.5 0 sc BT /F1 24 Tf 72 200 Td (Calibrated) Tj ET\n";
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, content, resources)), false);
    write(pdf, path);
    return path;
}

QString make_two_widget_form_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle helv = font(pdf);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/Helv", helv);
    QPDFObjectHandle page = new_page(pdf, "BT /Helv 18 Tf 72 780 Td (Two widgets) Tj ET\n", resources);
    // "city" is a parent field with no widget of its own. Its two kids each carry /Parent, go into
    // the page's /Annots and share the parent's value "Paris"; only the parent goes into /Fields.
    QPDFObjectHandle city = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    city.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
    city.replaceKey("/T", QPDFObjectHandle::newUnicodeString("city"));
    city.replaceKey("/V", QPDFObjectHandle::newUnicodeString("Paris"));
    city.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 12 Tf 0 g"));
    std::vector<QPDFObjectHandle> kids, annots;
    for (const double y : {100.0, 300.0}) {
        QPDFObjectHandle kid = widget(pdf, page, 72, y, 200, 24);
        kid.replaceKey("/Parent", city);
        kids.push_back(kid);
        annots.push_back(kid);
    }
    city.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    // A field whose appearance box does not start at the origin.
    QPDFObjectHandle code = widget(pdf, page, 72, 500, 200, 24);
    code.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
    code.replaceKey("/T", QPDFObjectHandle::newUnicodeString("code"));
    code.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 12 Tf 0 g"));
    QPDFObjectHandle shown = QPDFObjectHandle::newStream(&pdf, "/Tx BMC EMC\n");
    // The /BBox starts at (100, 100), not at the origin, and the appearance content is an empty
    // /Tx marked-content section.
    shown.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[100 100 300 124]"));
    shown.getDict().replaceKey("/Resources", resources);
    code.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    code.getKey("/AP").replaceKey("/N", shown);
    annots.push_back(code);
    // A /Sig field with no value and no appearance.
    QPDFObjectHandle signature = widget(pdf, page, 320, 100, 200, 40);
    signature.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    signature.replaceKey("/T", QPDFObjectHandle::newUnicodeString("signature"));
    annots.push_back(signature);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // The form is built here rather than through set_acro_form, so it has no /NeedAppearances.
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({city, code, signature}));
    form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    form.replaceKey("/DR", QPDFObjectHandle::newDictionary());
    form.getKey("/DR").replaceKey("/Font", QPDFObjectHandle::newDictionary());
    form.getKey("/DR").getKey("/Font").replaceKey("/Helv", helv);
    pdf.getRoot().replaceKey("/AcroForm", form);
    write(pdf, path);
    return path;
}

QString make_differences_form_pdf(const QString& path)
{
    QPDF pdf;
    pdf.emptyPDF();
    // The encoding starts from WinAnsi, and /Differences renames codes 128 to 131 to the four
    // glyph names listed. Both the page text and the field's /DA use this font through the name
    // /Dif.
    QPDFObjectHandle dif = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
        "/Differences [128 /eacute /udieresis /edieresis /Euro] >> >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/Dif", dif);
    QPDFObjectHandle page = new_page(pdf, "BT /Dif 18 Tf 72 780 Td (A form) Tj ET\n", resources);
    QPDFObjectHandle name = widget(pdf, page, 72, 100, 300, 24);
    name.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
    name.replaceKey("/T", QPDFObjectHandle::newUnicodeString("name"));
    name.replaceKey("/DA", QPDFObjectHandle::newString("/Dif 12 Tf 0 g"));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({name}));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // This form sets no default appearance of its own; only the field's /DA names a font.
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({name}));
    form.replaceKey("/DR", QPDFObjectHandle::newDictionary());
    form.getKey("/DR").replaceKey("/Font", QPDFObjectHandle::newDictionary());
    form.getKey("/DR").getKey("/Font").replaceKey("/Dif", dif);
    pdf.getRoot().replaceKey("/AcroForm", form);
    write(pdf, path);
    return path;
}

QString make_form_pdf(const QString& path, bool with_push_button)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle helv = font(pdf);
    QPDFObjectHandle resources = helv_resources(helv);
    QPDFObjectHandle page = new_page(pdf, "BT /Helv 18 Tf 72 780 Td (A form) Tj ET\n", resources);
    std::vector<QPDFObjectHandle> annots, fields;

    QPDFObjectHandle name = widget(pdf, page, 72, 100, 200, 24);
    name.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
    name.replaceKey("/T", QPDFObjectHandle::newUnicodeString("name"));
    name.replaceKey("/V", QPDFObjectHandle::newUnicodeString("Ada"));
    name.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 12 Tf 0 g"));
    annots.push_back(name);
    fields.push_back(name);

    // A checkbox that starts unchecked: /V and /AS are both /Off, and /On is its only other
    // appearance state.
    QPDFObjectHandle agree = widget(pdf, page, 72, 150, 18, 18);
    agree.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
    agree.replaceKey("/T", QPDFObjectHandle::newUnicodeString("agree"));
    agree.replaceKey("/V", QPDFObjectHandle::newName("/Off"));
    agree.replaceKey("/AS", QPDFObjectHandle::newName("/Off"));
    agree.replaceKey("/AP", button_states(pdf, "/On"));
    annots.push_back(agree);
    fields.push_back(agree);

    // "colour" is a parent with two kid widgets 40 points apart. The first has /Red as its state
    // and the second /Blue, and only the first starts selected, matching /V /Red. The kids go into
    // /Annots and the parent into /Fields.
    QPDFObjectHandle colour = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    colour.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
    colour.replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 15 | 1 << 14));
    colour.replaceKey("/T", QPDFObjectHandle::newUnicodeString("colour"));
    colour.replaceKey("/V", QPDFObjectHandle::newName("/Red"));
    std::vector<QPDFObjectHandle> kids;
    const char* states[] = {"/Red", "/Blue"};
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle kid = widget(pdf, page, 72 + i * 40, 200, 18, 18);
        kid.replaceKey("/Parent", colour);
        kid.replaceKey("/AS", QPDFObjectHandle::newName(i == 0 ? "/Red" : "/Off"));
        kid.replaceKey("/AP", button_states(pdf, states[i]));
        kids.push_back(kid);
        annots.push_back(kid);
    }
    colour.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    fields.push_back(colour);

    QPDFObjectHandle size = widget(pdf, page, 72, 250, 100, 24);
    size.replaceKey("/FT", QPDFObjectHandle::newName("/Ch"));
    size.replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 17));  // combo box
    size.replaceKey("/T", QPDFObjectHandle::newUnicodeString("size"));
    size.replaceKey("/Opt", QPDFObjectHandle::parse("[(S) (M) (L)]"));
    size.replaceKey("/V", QPDFObjectHandle::newUnicodeString("S"));
    size.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 12 Tf 0 g"));
    annots.push_back(size);
    fields.push_back(size);

    // The push button has neither a value nor an appearance.
    if (with_push_button) {
        QPDFObjectHandle button = widget(pdf, page, 72, 300, 80, 24);
        button.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
        button.replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 16));  // push button
        button.replaceKey("/T", QPDFObjectHandle::newUnicodeString("Button1"));
        annots.push_back(button);
        fields.push_back(button);
    }

    page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // /NeedAppearances is set, since the text and choice fields have no appearance streams.
    set_acro_form(pdf, fields, helv, true);
    write(pdf, path);
    return path;
}

QString make_rotated_form_pdf(const QString& path, int rotation)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle helv = font(pdf);
    QPDFObjectHandle resources = helv_resources(helv);
    QPDFObjectHandle page = new_page(pdf, "BT /Helv 18 Tf 72 780 Td (A turned form) Tj ET\n", resources);
    // The /CropBox and /Rotate are set on the page itself, so widget rectangles below are given in
    // unrotated PDF coordinates, not through rect_array.
    page.replaceKey("/CropBox", QPDFObjectHandle::parse("[20 30 575 812]"));
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
    std::vector<QPDFObjectHandle> annots;
    // Every field is a single widget with its own /AP: a black box filling the widget's own size.
    // For "[100 600 300 700]" that is a 200 × 100 box. The handle is returned so that callers can
    // add keys.
    auto field = [&](const std::string& rect, const char* type, const char* name, int flags, const std::string& value) {
        QPDFObjectHandle r = QPDFObjectHandle::parse(rect);
        const double w = r.getArrayItem(2).getNumericValue() - r.getArrayItem(0).getNumericValue();
        const double h = r.getArrayItem(3).getNumericValue() - r.getArrayItem(1).getNumericValue();
        QPDFObjectHandle box = QPDFObjectHandle::newStream(&pdf, "0 g 0 0 " + num(w) + " " + num(h) + " re f\n");
        box.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        box.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        box.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 " + num(w) + " " + num(h) + "]"));
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", box);
        QPDFObjectHandle a = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        a.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        a.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
        a.replaceKey("/Rect", r);
        a.replaceKey("/F", QPDFObjectHandle::newInteger(4));
        a.replaceKey("/P", page);
        a.replaceKey("/AP", ap);
        a.replaceKey("/FT", QPDFObjectHandle::newName(type));
        a.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
        a.replaceKey("/Ff", QPDFObjectHandle::newInteger(flags));
        a.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
        a.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 10 Tf 0 g"));
        annots.push_back(a);
        return a;
    };
    field("[100 600 300 700]", "/Tx", "notes", 1 << 12, "Line one");
    field("[100 400 200 424]", "/Tx", "id", 1, "A-17");
    QPDFObjectHandle code = field("[300 400 400 424]", "/Tx", "code", 0, "");
    code.replaceKey("/MaxLen", QPDFObjectHandle::newInteger(5));
    code.replaceKey("/MK", QPDFObjectHandle::parse("<< /R 90 >>"));
    QPDFObjectHandle fruit = field("[300 600 400 700]", "/Ch", "fruit", 0, "a");
    fruit.replaceKey("/Opt", QPDFObjectHandle::parse("[[(a) (Apple)] [(b) (Banana)]]"));
    // The matrix [0 −1 1 0 0 100] turns the appearance a quarter turn and shifts it by 100, which
    // maps the 100 × 100 box onto itself.
    fruit.getKey("/AP").getKey("/N").getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[0 -1 1 0 0 100]"));
    // /F 2 replaces the 4 that the lambda set.
    field("[450 100 550 124]", "/Tx", "hidden", 0, "").replaceKey("/F", QPDFObjectHandle::newInteger(2));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // The widgets themselves serve as the form's fields, and /NeedAppearances stays unset because
    // each widget has an appearance.
    set_acro_form(pdf, annots, helv, false);
    write(pdf, path);
    return path;
}

void add_redaction_mark(const QString& path, int index, const QRectF& rect)
{
    // The dictionary text is parsed by add_annotation, which then adds /Type and a /Rect.
    add_annotation(path, index, rect, QStringLiteral("<< /Subtype /Redact /Contents (marked for review) >>"));
}

// Throws when qpdf cannot read the file, and std::out_of_range for a page index past the end.
// /Type and /Rect overwrite any given in dict, with rect flipped by rect_array against the A4
// height. A missing or non-array /Annots is replaced by an empty array before the new annotation
// is appended.
void add_annotation(const QString& path, int index, const QRectF& rect, const QString& dict)
{
    QPDF pdf;
    const QByteArray name = QFile::encodeName(path);
    pdf.processFile(name.constData());
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(size_t(index));
    QPDFObjectHandle mark = pdf.makeIndirectObject(QPDFObjectHandle::parse(dict.toStdString()));
    mark.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    mark.replaceKey("/Rect", rect_array(rect.left(), rect.top(), rect.right(), rect.bottom()));
    QPDFObjectHandle page_obj = page.getObjectHandle();
    if (!page_obj.getKey("/Annots").isArray())
        page_obj.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page_obj.getKey("/Annots").appendItem(mark);
    // The result goes to a sibling file first, then replaces the original.
    const QString temp = path + QStringLiteral(".new");
    write(pdf, temp);
    QFile::remove(path);
    QFile::rename(temp, path);
}

void add_xmp_and_structure(const QString& path, const QString& text)
{
    // Sets the XMP title to text inside an XMP packet, and adds a structure tree holding one
    // /Figure element whose /Alt and /ActualText carry the same text. The element points back to
    // the root through /P.
    QPDF pdf;
    const QByteArray name = QFile::encodeName(path);
    pdf.processFile(name.constData());
    const std::string utf8 = text.toStdString();
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
        &pdf, "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
              "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                  utf8 + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    pdf.getRoot().replaceKey("/Metadata", xmp);
    QPDFObjectHandle element = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    element.replaceKey("/Type", QPDFObjectHandle::newName("/StructElem"));
    element.replaceKey("/S", QPDFObjectHandle::newName("/Figure"));
    element.replaceKey("/Alt", QPDFObjectHandle::newUnicodeString(utf8));
    element.replaceKey("/ActualText", QPDFObjectHandle::newUnicodeString(utf8));
    QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/StructTreeRoot"));
    root.replaceKey("/K", QPDFObjectHandle::newArray({element}));
    element.replaceKey("/P", root);
    pdf.getRoot().replaceKey("/StructTreeRoot", root);
    const QString temp = path + QStringLiteral(".new");
    write(pdf, temp);
    QFile::remove(path);
    QFile::rename(temp, path);
}

std::vector<AnnotInfo> read_annotations(const QString& path, int index)
{
    QPDF pdf;
    // Warnings are suppressed so that damaged input can still be inspected.
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::vector<AnnotInfo> out;
    QPDFObjectHandle annots = pages.at(size_t(index)).getObjectHandle().getKey("/Annots");
    if (!annots.isArray())
        return out;
    // The subtype loses its leading slash ("/Redact" becomes "Redact"). Colour components come
    // from /C in order, and contents are read only when /Contents is a string.
    for (QPDFObjectHandle a : annots.aitems()) {
        AnnotInfo info;
        info.subtype = QString::fromStdString(a.getKey("/Subtype").getName()).mid(1);
        QPDFObjectHandle c = a.getKey("/C");
        if (c.isArray())
            for (QPDFObjectHandle v : c.aitems())
                info.color << v.getNumericValue();
        if (a.getKey("/Contents").isString())
            info.contents = QString::fromStdString(a.getKey("/Contents").getUTF8Value());
        out.push_back(info);
    }
    return out;
}

std::set<int> read_page_objects(const QString& path)
{
    // Warnings from qpdf are accepted. Each "page N: M 0 R" line gives the object number M; as a
    // set, the numbers lose page order and collapse when pages share an object.
    const QString pages = QString::fromUtf8(run(QStringLiteral("qpdf"), {QStringLiteral("--show-pages"), path}, true));
    static const QRegularExpression page(QStringLiteral("^page \\d+: (\\d+) 0 R"), QRegularExpression::MultilineOption);
    std::set<int> out;
    for (auto it = page.globalMatch(pages); it.hasNext();)
        out.insert(it.next().captured(1).toInt());
    return out;
}

QStringList qpdf_form_values(const QString& path)
{
    const QByteArray json = run(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path}, true);
    QStringList out;
    // Values that qpdf marks as text start with "u:", which is removed. Duplicate "fullname=value"
    // lines are kept only once, so widgets of one field, like "city=Paris", appear once; the
    // first-seen order stays.
    for (const QJsonValue& f : QJsonDocument::fromJson(json).object().value("acroform").toObject().value("fields").toArray()) {
        const QJsonObject o = f.toObject();
        QString value = o.value("value").toString();
        if (value.startsWith("u:"))  // qpdf's mark of a text value
            value = value.mid(2);
        const QString line = o.value("fullname").toString() + QLatin1Char('=') + value;
        if (!out.contains(line))
            out << line;
    }
    return out;
}

bool reads_need_appearances(const QString& path)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(path).constData());
    QPDFObjectHandle v = pdf.getRoot().getKey("/AcroForm").getKey("/NeedAppearances");
    // True only when the key holds the boolean true; any other value counts as false.
    return v.isBool() && v.getBoolValue();
}

QString mutool_page_text(const QString& path, int index, const QString& password)
{
    // Text goes to standard output ("-"). Pages are numbered from 1 for mutool, and a password is
    // passed only when one is given. Any nonzero exit throws.
    QStringList args{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                     QStringLiteral("txt"),  QStringLiteral("-o"), QStringLiteral("-")};
    if (!password.isEmpty())
        args << QStringLiteral("-p") << password;
    return QString::fromUtf8(run(QStringLiteral("mutool"), args << path << QString::number(index + 1)));
}

QString encrypt_with_qpdf(const QString& input, const QString& output, const QString& user, const QString& owner, const QString& bits,
                          const QStringList& restrictions)
{
    // Objects packed into object streams, as most files written today have them.
    QStringList args{QStringLiteral("--object-streams=generate"), QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), user,
                     owner};
    // "aes128" becomes 128-bit with AES and "128" becomes 128-bit with RC4; anything else, such as
    // "40" or "256", is passed as the key length. The restrictions come before "--", which ends
    // the encryption options.
    if (bits == QLatin1String("aes128"))
        args << QStringLiteral("128") << QStringLiteral("--use-aes=y");
    else if (bits == QLatin1String("128"))
        args << QStringLiteral("128") << QStringLiteral("--use-aes=n");
    else
        args << bits;
    run(QStringLiteral("qpdf"), args << restrictions << QStringLiteral("--") << input << output);
    return output;
}

QStringList qpdf_encryption_report(const QString& path, const QString& password)
{
    const QString report = QString::fromUtf8(
        run(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, path}));
    QStringList lines;
    // Lines that start with "Supplied password" or "User password" are dropped, so reports opened
    // with different passwords can be compared. A password that does not open the file makes qpdf
    // fail, and run throws.
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("Supplied password")) && !line.startsWith(QLatin1String("User password")))
            lines << line;
    return lines;
}

QByteArray uncompressed_file(const QString& path)
{
    // QDF mode with object streams disabled writes every object uncompressed to standard output,
    // so tests can search the raw bytes; warnings are accepted.
    return run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")},
               true);
}

std::vector<QImage> extract_images(const QString& path, int index)
{
    // The images are loaded into memory before the temporary folder is deleted on return. Sorting
    // by file name keeps the order in which pdfimages numbered them.
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).filePath(QStringLiteral("img"));
    run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"), QString::number(index + 1), QStringLiteral("-l"),
                                      QString::number(index + 1), path, root});
    std::vector<QImage> out;
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("img*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        out.push_back(QImage(QDir(dir.path()).filePath(f)));
    return out;
}

std::vector<WordBox> read_word_boxes(const QString& path, int index)
{
    const QString html = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-q"), QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(index + 1),
                                          QStringLiteral("-l"), QString::number(index + 1), path, QStringLiteral("-")}));
    // Each word element yields its text and a rectangle from xMin/yMin to xMax/yMax; the text is
    // taken as captured between the tags.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    std::vector<WordBox> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

}  // namespace folvio::testing
