/*
 * Builds the PDF files the tests read, and inspects the files the code under test writes. make_pdf
 * turns a PdfPlan into a well-formed file through qpdf, with text, coloured rects, notes, form
 * fields, an outline, an info dictionary and optional encryption. make_raw_pdf lays out given
 * object bodies by hand with a classic xref table, and several make_* helpers feed it malformed or
 * unusual structures. The read_* helpers open a file with qpdf. qpdf_check, qpdf_show_encryption
 * and read_page_text run the qpdf and pdftotext command-line tools through QProcess, and give back
 * empty or fixed text when a tool fails.
 */
#include "support/fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>
#include <string>

namespace folvio::testing {

// Throws rather than hand a test an unusable path; path_ is cached only once dir_ is known to be
// valid.
TempDir::TempDir()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    path_ = dir_.path();
}

QString TempDir::file(const QString& name) const
{
    return QDir(path_).filePath(name);
}

// Pages carry only the given size, and every other PagePlan field keeps its default; n of zero or
// less gives a plan with no pages.
PdfPlan PdfPlan::numbered(int n, QSizeF size)
{
    PdfPlan plan;
    for (int i = 0; i < n; ++i) {
        PagePlan page;
        page.size = size;
        plan.pages.push_back(page);
    }
    return plan;
}

namespace {

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// "/Key" for a key given without its slash.
std::string name_key(const QString& key)
{
    return QStringLiteral("/%1").arg(key).toStdString();
}

// Fixed three decimals for every number written into PDF syntax, e.g. 0.5 becomes "0.500" and 842
// becomes "842.000".
std::string num(double v)
{
    return QString::number(v, 'f', 3).toStdString();
}

// A PDF literal string in WinAnsi (Latin-1 for the printable range) for a content stream.
std::string pdf_literal(const QString& text)
{
    std::string out = "(";
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // Code points from 0x100 up become '?'; lower ones are written as a single byte.
        const char c = u < 0x100 ? char(u) : '?';
        // Parentheses and backslashes are escaped so that the literal string stays balanced.
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    out += ")";
    return out;
}

// [x0 y0 x1 y1] in PDF user space from a top-left-origin rectangle on a page of that height.
QPDFObjectHandle pdf_rect(const QRectF& r, double page_height)
{
    // The y axis is flipped: a rect at left 10, top 20, width 100 and height 30 on a page 842 high
    // gives [10 792 110 822].
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle>{QPDFObjectHandle::newReal(r.left(), 3), QPDFObjectHandle::newReal(page_height - r.bottom(), 3),
                                      QPDFObjectHandle::newReal(r.right(), 3), QPDFObjectHandle::newReal(page_height - r.top(), 3)});
}

std::string page_content(const PagePlan& plan, int number)
{
    const double h = plan.size.height();
    std::string out;
    for (const ColorRect& r : plan.rects) {
        // Each rect is filled inside its own q/Q pair, so its fill colour does not carry into
        // later drawing.
        out += "q " + num(r.color.redF()) + " " + num(r.color.greenF()) + " " + num(r.color.blueF()) + " rg ";
        // re takes the lower-left corner, hence h - bottom for y; width and height pass through
        // unchanged.
        out += num(r.rect.left()) + " " + num(h - r.rect.bottom()) + " " + num(r.rect.width()) + " " + num(r.rect.height()) + " re f Q\n";
    }
    // Without explicit lines the page shows one line, "Page N", where N is the 1-based number
    // passed in.
    const QStringList lines = plan.lines.value_or(QStringList{QStringLiteral("Page %1").arg(number)});
    // The first baseline sits 72 points plus one font size below the top, and each further line
    // steps down 1.25 font sizes: with h 842 and size 12 the baselines are 758, 743 and 728.
    double y = h - 72 - plan.font_size;
    for (const QString& line : lines) {
        out += "BT /F1 " + num(plan.font_size) + " Tf 72 " + num(y) + " Td " + pdf_literal(line) + " Tj ET\n";
        y -= plan.font_size * 1.25;
    }
    return out;
}

QPDFObjectHandle appearance(QPDF& pdf, const QRectF& r, bool checked)
{
    // A checked box is a filled square inset 2 points from each edge of the field; an unchecked
    // one is an empty stream.
    const std::string data = checked ? "q 0 g 2 2 " + num(r.width() - 4) + " " + num(r.height() - 4) + " re f Q\n" : std::string();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, data);
    stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // BBox is the field's size at the origin, so the appearance is drawn in the widget's own
    // coordinates.
    stream.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 " + num(r.width()) + " " + num(r.height()) + "]"));
    return stream;
}

// Result of one level of sibling outline items: first and last are the ends of the chain that the
// parent points to with /First and /Last.
struct OutlineLevel {
    QPDFObjectHandle first, last;
    int count = 0;  // all descendants, for /Count of the parent
};

// Builds siblings in order, linking /Prev and /Next, and recurses into the children before adding
// their total. Two top items where the first has one child give count (1 + 1) + (1 + 0) = 3. An
// empty list leaves first and last uninitialized with count 0, which callers test with
// isInitialized().
OutlineLevel build_outline(QPDF& pdf, const std::vector<OutlineItem>& items, QPDFObjectHandle parent,
                           const std::vector<QPDFObjectHandle>& pages)
{
    OutlineLevel level;
    QPDFObjectHandle previous;
    for (const OutlineItem& item : items) {
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        node.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(utf8(item.title)));
        node.replaceKey("/Parent", parent);
        // A negative page leaves the item with no destination; an index past the last page makes
        // pages.at throw.
        if (item.page >= 0) {
            // /XYZ with three nulls keeps the viewer's current position and zoom.
            node.replaceKey("/Dest", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                         pages.at(size_t(item.page)), QPDFObjectHandle::newName("/XYZ"), QPDFObjectHandle::newNull(),
                                         QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull()}));
        }
        if (!previous.isInitialized()) {
            level.first = node;
        } else {
            previous.replaceKey("/Next", node);
            node.replaceKey("/Prev", previous);
        }
        const OutlineLevel children = build_outline(pdf, item.children, node, pages);
        if (children.first.isInitialized()) {
            node.replaceKey("/First", children.first);
            node.replaceKey("/Last", children.last);
            node.replaceKey("/Count", QPDFObjectHandle::newInteger(children.count));  // open
        }
        level.count += 1 + children.count;
        previous = node;
    }
    level.last = previous;
    return level;
}

// Latin-1 passwords for the older encryption revisions; characters that Latin-1 cannot represent
// become '?'.
std::string legacy(const QString& s)
{
    return s.toLatin1().toStdString();
}

// Every permission argument is true and printing is full in each case, so only the algorithm
// differs; AES-256 takes UTF-8 passwords, and the RC4 and AES-128 cases take Latin-1 ones.
void set_encryption(QPDFWriter& writer, const PdfPlan& plan)
{
    const std::string user = legacy(plan.user_password), owner = legacy(plan.owner_password);
    switch (plan.encryption) {
    case Encryption::None:
        return;
    case Encryption::Rc4_40:
        writer.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, true, true, true);
        return;
    case Encryption::Rc4_128:
        writer.setR3EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full);
        return;
    case Encryption::Aes128:
        writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full, true,
                                                 true);
        return;
    case Encryption::Aes256:
        writer.setR6EncryptionParameters(utf8(plan.user_password).c_str(), utf8(plan.owner_password).c_str(), true, true, true, true, true,
                                         true, qpdf_r3p_full, true);
        return;
    }
}

// An empty password opens with no password at all; warnings are silenced to keep them out of the
// test output, while exceptions from processFile reach the caller.
std::shared_ptr<QPDF> open_qpdf(const QString& path, const QString& password)
{
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    const std::string pw = utf8(password);
    pdf->processFile(QFile::encodeName(path).constData(), password.isEmpty() ? nullptr : pw.c_str());
    return pdf;
}

// Pages are in document order; an index outside 0 to count - 1 throws std::out_of_range.
QPDFPageObjectHelper page_at(QPDF& pdf, int index)
{
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (index < 0 || index >= int(pages.size()))
        throw std::out_of_range("page index");
    return pages[size_t(index)];
}

// Unlike write_all, a failure throws, so a fixture that cannot be written stops the test that
// builds it.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + utf8(path));
}

}  // namespace

// Builds the pages in plan order, each with its own resources and content. Form widgets and page
// handles are collected for the catalog's /AcroForm and /Outlines, and then the file is written,
// encrypted if the plan asks. Returns path, so that calls can be nested.
QString make_pdf(const QString& path, const PdfPlan& plan)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);

    // One indirect Helvetica font is shared by every page and by the form's default resources.
    const QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFObjectHandle> pages;
    std::vector<QPDFObjectHandle> fields;

    for (size_t i = 0; i < plan.pages.size(); ++i) {
        const PagePlan& ps = plan.pages[i];
        const double h = ps.size.height();
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + num(ps.size.width()) + " " + num(h) + "]"));
        // A page that does not inherit gets an explicit /Rotate whenever the tree has one, even 0,
        // so a page at 0 under a tree rotation of 90 shows at 0 rather than taking the tree's 90;
        // with inherit_rotation the key is left off.
        if (!ps.inherit_rotation && (ps.rotation != 0 || plan.tree_rotation != 0))
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(ps.rotation));
        // CropBox is written from the rectangle's left, top, right and bottom as given, without
        // the flip that pdf_rect applies.
        if (ps.crop)
            page.replaceKey("/CropBox", QPDFObjectHandle::parse("[" + num(ps.crop->left()) + " " + num(ps.crop->top()) + " " +
                                                                num(ps.crop->right()) + " " + num(ps.crop->bottom()) + "]"));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        // The same font under two names: /F1 for the page text and /Helv for the default
        // appearance of text fields.
        fonts.replaceKey("/Helv", font);
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        // i + 1 is the 1-based page number used by the default "Page N" line.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, page_content(ps, int(i) + 1)));

        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        for (const Note& note : ps.notes) {
            QPDFObjectHandle annot = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
            annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Text"));
            annot.replaceKey("/Rect", pdf_rect(note.rect, h));
            annot.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(utf8(note.contents)));
            annot.replaceKey("/T", QPDFObjectHandle::newUnicodeString(utf8(note.author)));
            annot.replaceKey("/Name", QPDFObjectHandle::newName("/Comment"));
            // /F 4 sets the Print flag, so notes and widgets also appear when printed.
            annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));
            annot.replaceKey("/P", page);
            annots.appendItem(annot);
        }
        for (const FormField& field : ps.fields) {
            QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
            widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
            widget.replaceKey("/Rect", pdf_rect(field.rect, h));
            widget.replaceKey("/F", QPDFObjectHandle::newInteger(4));
            widget.replaceKey("/P", page);
            widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(utf8(field.name)));
            // Any kind other than Text becomes a check box.
            if (field.kind == FormField::Kind::Text) {
                widget.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
                widget.replaceKey("/V", QPDFObjectHandle::newUnicodeString(utf8(field.value)));
                // Text fields get no /AP; their look comes from /DA together with the form's
                // /NeedAppearances.
                widget.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 12 Tf 0 g"));
            } else {
                // Only the exact value "Yes" checks the box; anything else, including "yes", is
                // Off.
                const bool checked = field.value == QStringLiteral("Yes");
                widget.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
                widget.replaceKey("/V", QPDFObjectHandle::newName(checked ? "/Yes" : "/Off"));
                // /AS picks which of the two /N appearances is shown, set to the same state as /V.
                widget.replaceKey("/AS", QPDFObjectHandle::newName(checked ? "/Yes" : "/Off"));
                QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
                normal.replaceKey("/Yes", appearance(pdf, field.rect, true));
                normal.replaceKey("/Off", appearance(pdf, field.rect, false));
                QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
                ap.replaceKey("/N", normal);
                widget.replaceKey("/AP", ap);
            }
            annots.appendItem(widget);
            // Each widget also serves as a field listed in /AcroForm /Fields, since it carries /T
            // and /FT itself.
            fields.push_back(widget);
        }
        // An empty /Annots array is not written.
        if (annots.getArrayNItems() > 0)
            page.replaceKey("/Annots", annots);

        // false appends after the pages already added, keeping plan order.
        doc.addPage(QPDFPageObjectHelper(page), false);
        pages.push_back(page);
    }

    QPDFObjectHandle root = pdf.getRoot();
    // Set on the root Pages node, from which pages that do not carry their own /Rotate pick it up.
    if (plan.tree_rotation != 0)
        root.getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(plan.tree_rotation));
    if (plan.roman_labels)
        root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >>] >>"));
    if (!fields.empty()) {
        QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
        // A font size of 0 in the form-wide /DA means auto-sized text.
        form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
        QPDFObjectHandle dr = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/Helv", font);
        dr.replaceKey("/Font", fonts);
        form.replaceKey("/DR", dr);
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
        root.replaceKey("/AcroForm", form);
    }
    if (!plan.outline.empty()) {
        QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        const OutlineLevel top = build_outline(pdf, plan.outline, outlines, pages);
        outlines.replaceKey("/First", top.first);
        outlines.replaceKey("/Last", top.last);
        // The root /Count is the total of all items, as build_outline sums it.
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(top.count));
        root.replaceKey("/Outlines", outlines);
    }
    if (!plan.info.empty()) {
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        for (const auto& [key, value] : plan.info)
            info.replaceKey(name_key(key), QPDFObjectHandle::newUnicodeString(utf8(value)));
        // /Info goes in the trailer as an indirect object, and every value becomes a Unicode text
        // string.
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    }

    // qpdf keeps the pointer to the name until the end of write().
    const QByteArray file_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, file_name.constData());
    // Encryption must be set before write() for it to apply.
    set_encryption(writer, plan);
    writer.write();
    return path;
}

// Objects are numbered from 1 in list order, so the first body must be the catalog that the
// trailer names as /Root 1 0 R. Each xref line is exactly 20 bytes: a 10-digit offset, a 5-digit
// generation and a type. Three objects give /Size 4, with object 0 as the free head.
QString make_raw_pdf(const QString& path, const QList<QByteArray>& objects)
{
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its "N 0 obj" line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref gives the byte position of the xref keyword.
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    write_bytes(path, out);
    return path;
}

namespace {
// /Length is computed from the text, so the stream length is exact.
QByteArray one_page_content()
{
    const QByteArray text = "BT /F1 24 Tf 72 770 Td (Page 1) Tj ET";
    return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
}
}  // namespace

// Page 1 has a valid content stream; page 2's stream claims FlateDecode but holds plain text, so
// decoding that one stream fails, and both pages share font object 5.
QString make_damaged_content_pdf(const QString& path)
{
    const QByteArray garbage = "this is not flate data at all";
    return make_raw_pdf(
        path, {
                  "<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  one_page_content(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 7 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  "<< /Filter /FlateDecode /Length " + QByteArray::number(garbage.size()) + " >>\nstream\n" + garbage + "\nendstream",
              });
}

// One page in /Kids while /Count says claimed, which is written as given, whatever its sign or
// size.
QString make_lying_count_pdf(const QString& path, qint64 claimed)
{
    return make_raw_pdf(path, {
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count " + QByteArray::number(claimed) + " >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                                  one_page_content(),
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              });
}

namespace {
// Object 1 is the catalog, 2 the given Pages node, 3 and 4 the pages, 5 and 6 their contents and 7
// the font; tree has to list 3 0 R and 4 0 R itself.
QList<QByteArray> two_page_objects(const QByteArray& tree)
{
    auto content = [](int n) {
        const QByteArray text = "BT /F1 24 Tf 72 770 Td (Page " + QByteArray::number(n) + ") Tj ET";
        return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    };
    // The prefix stops after /Contents, so each page appends its own stream reference and the
    // closing >>.
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> >> /Contents ";
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        tree,
        page + "5 0 R >>",
        page + "6 0 R >>",
        content(1),
        content(2),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
}
}  // namespace

QString make_mupdf_only_pdf(const QString& path)
{
    make_raw_pdf(path, two_page_objects("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + utf8(path));
    const QByteArray bytes = file.readAll();
    file.close();
    // Keeps everything up to the newline before the last xref keyword, dropping the xref table,
    // trailer and startxref, so a reader has to find the objects by scanning the file.
    write_bytes(path, bytes.left(bytes.lastIndexOf("\nxref\n") + 1));
    return path;
}

// The Pages node has no /Count. With a password, the plain file is moved aside, read with qpdf and
// rewritten at path with AES-256, using the given user password and the owner password "owner".
QString make_qpdf_only_pdf(const QString& path, const QString& user_password)
{
    make_raw_pdf(path, two_page_objects("<< /Type /Pages /Kids [3 0 R 4 0 R] >>"));
    if (user_password.isEmpty())
        return path;
    const QString plain = path + ".plain";
    QFile::rename(path, plain);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(plain).constData());
    const QByteArray file_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, file_name.constData());
    writer.setR6EncryptionParameters(utf8(user_password).c_str(), "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    // The plain copy is removed only after write(), because qpdf reads objects from its input file
    // while writing.
    QFile::remove(plain);
    return path;
}

// Page resources carry /Chain 6 0 R, the head of a chain of one-element arrays: with depth 3,
// object 6 is [7 0 R], 7 is [8 0 R] and 8 is []. depth must be at least 1 for object 6 to exist.
QString make_deep_pdf(const QString& path, int depth)
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /Chain 6 0 R >> >>",
        one_page_content(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < depth; ++i)
        objects << (i + 1 < depth ? "[" + QByteArray::number(7 + i) + " 0 R]" : QByteArray("[]"));
    return make_raw_pdf(path, objects);
}

// Kid 3 lists the root node 2 among its own kids, so walking the tree from 2 comes back to 2;
// neither /Count matches the single page.
QString make_page_tree_cycle_pdf(const QString& path)
{
    return make_raw_pdf(path, {
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                                  "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>",
                              });
}

// Object 4 starts as a stream dictionary followed by stray delimiters, with two data bytes where
// /Length says 5 and no endstream.
QString make_broken_object_pdf(const QString& path)
{
    return make_raw_pdf(path, {
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                  "<< /Length 5 >> ]]>> /( stream\nxx",
                              });
}

// Uses a cross-reference stream: object 5, the page resources, exists only inside object stream 4,
// and object 7 is the xref stream itself. offsets has one slot for each object number from 0 to 7,
// and object 5 never fills its slot.
QString make_object_stream_garbage_pdf(const QString& path)
{
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets(8, 0);
    // Records the byte offset of each object as it is written, indexed by object number.
    const auto object = [&](int number, const QByteArray& body) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 6 0 R >>");
    // Object 5 is said to be the first of this object stream, whose data is garbage.
    const QByteArray garbage("5 0 \x01\x02\x03 }}} @@@ garbage ))) <<<");
    // /First 4 says the object data starts at byte 4 of the stream, after the number pair.
    object(4, "<< /Type /ObjStm /N 1 /First 4 /Length " + QByteArray::number(garbage.size()) + " >>\nstream\n" + garbage + "\nendstream");
    object(6, one_page_content());
    const qsizetype xref = out.size();
    // Entries of 1 + 4 + 2 bytes: type, offset (or object stream), generation (or index).
    QByteArray entries;
    // Big-endian fields matching /W [1 4 2]: a type-1 entry for offset 0x1234 is 01 00 00 12 34 00
    // 00, and the eight entries make 56 bytes.
    const auto entry = [&](int type, quint32 field, quint16 second) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field >> shift) & 0xff);
        entries += char(second >> 8);
        entries += char(second & 0xff);
    };
    // Object 0 heads the free list with generation 65535.
    entry(0, 0, 65535);
    for (int number = 1; number < 8; ++number) {
        // Type 2 places object 5 in object stream 4 at index 0.
        if (number == 5)
            entry(2, 4, 0);
        else
            entry(1, quint32(number == 7 ? xref : offsets[number]), 0);
    }
    out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(entries.size()) + " >>\nstream\n" +
           entries + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write_bytes(path, out);
    return path;
}

// Shorthand for a plain file of numbered pages, named name inside dir.
QString make_pdf(const QString& dir, const QString& name, int pages)
{
    return make_pdf(QDir(dir).filePath(name), PdfPlan::numbered(pages));
}

QString make_damaged_pdf(const QString& path)
{
    QByteArray bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // Bytes from 0x80 upwards only: no keyword such as obj, xref or trailer can appear, so
    // not even a repairing reader finds anything.
    quint32 state = 12345;
    // A fixed seed gives the same 8192 bytes on every run; bits 16 to 22 of the state fill the low
    // seven bits of each byte.
    for (int i = 0; i < 8192; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(char(0x80 | ((state >> 16) & 0x7F)));
    }
    write_bytes(path, bytes);
    return path;
}

// Copies at most keep_bytes from the start of src; a larger value copies the whole file.
QString truncate_copy(const QString& src, const QString& dst, qint64 keep_bytes)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + utf8(src));
    write_bytes(dst, in.read(keep_bytes));
    return dst;
}

// The full three-page file is built beside path, cut down into path, and then removed.
QString make_truncated_pdf(const QString& path, qint64 keep_bytes)
{
    const QString full = path + QStringLiteral(".full");
    make_pdf(full, PdfPlan::numbered(3));
    truncate_copy(full, path, keep_bytes);
    QFile::remove(full);
    return path;
}

// Counts the pages that qpdf's page helper finds by walking /Kids, not the value that /Count
// states.
int read_page_count(const QString& path, const QString& password)
{
    auto pdf = open_qpdf(path, password);
    return int(QPDFPageDocumentHelper(*pdf).getAllPages().size());
}

int read_rotation(const QString& path, int index, const QString& password)
{
    auto pdf = open_qpdf(path, password);
    // getAttribute also looks through the parent Pages nodes, so a tree-level /Rotate counts;
    // false leaves a shared value in place instead of copying it onto the page.
    QPDFObjectHandle rotate = page_at(*pdf, index).getAttribute("/Rotate", false);
    const int r = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
    // Normalised into 0 to 359: -90 gives 270 and 450 gives 90.
    return ((r % 360) + 360) % 360;
}

QSizeF read_page_size(const QString& path, int index, const QString& password)
{
    auto pdf = open_qpdf(path, password);
    const QPDFObjectHandle::Rectangle box = page_at(*pdf, index).getMediaBox().getArrayAsRectangle();
    // The size is the media box width and height in user-space units, whatever its lower-left
    // corner.
    return QSizeF(box.urx - box.llx, box.ury - box.lly);
}

bool read_is_encrypted(const QString& path)
{
    // The structure of an encrypted file is readable without its password.
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(QFile::encodeName(path).constData());
    } catch (const QPDFExc& e) {
        // A password error shows that the file is encrypted; any other failure is rethrown to the
        // test.
        if (e.getErrorCode() == qpdf_e_password)
            return true;
        throw;
    }
    // Opening without a password also succeeds for an encrypted file whose user password is empty,
    // so qpdf is asked directly.
    return pdf->isEncrypted();
}

Encryption read_encryption(const QString& path, const QString& password)
{
    auto pdf = open_qpdf(path, password);
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
    if (!pdf->isEncrypted(R, P, V, stream, strings, files))
        return Encryption::None;
    // The revision decides the result: R 4 is AES-128 only when streams use AES, and every other
    // revision, 5 and 6 among them, maps to Aes256.
    switch (R) {
    case 2:
        return Encryption::Rc4_40;
    case 3:
        return Encryption::Rc4_128;
    case 4:
        return stream == QPDF::e_aes ? Encryption::Aes128 : Encryption::Rc4_128;
    default:
        return Encryption::Aes256;
    }
}

QString read_info(const QString& path, const QString& key, const QString& password)
{
    auto pdf = open_qpdf(path, password);
    QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
    // A file without an /Info dictionary, or with a missing or non-string value, gives an empty
    // string.
    if (!info.isDictionary())
        return {};
    QPDFObjectHandle value = info.getKey(name_key(key));
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

// Empty means qpdf --check exited with 0; otherwise the result is its combined output, or "qpdf
// did not run" when it could not start, crashed or took over 60 seconds.
QString qpdf_check(const QString& path, const QString& password)
{
    QStringList args{QStringLiteral("--check")};
    if (!password.isEmpty())
        args << QStringLiteral("--password=") + password;
    args << path;
    QProcess process;
    process.start(QStringLiteral("qpdf"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("qpdf did not run");
    if (process.exitCode() == 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString qpdf_show_encryption(const QString& path, const QString& password)
{
    QProcess process;
    // The password is always passed, even when empty, and any failure returns the fixed text
    // "error".
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, path});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("error");
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString read_page_text(const QString& path, int index, const QString& password)
{
    // pdftotext numbers pages from 1, so index 0 becomes -f 1 -l 1; "-" sends the text to standard
    // output.
    QStringList args{QStringLiteral("-q"), QStringLiteral("-f"), QString::number(index + 1), QStringLiteral("-l"),
                     QString::number(index + 1)};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    args << path << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), args);
    // Any failure returns an empty string, the same as a page with no text.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Form feeds that end a page are removed before trimming.
    text.remove(QChar('\f'));
    return text.trimmed();
}

}  // namespace folvio::testing
