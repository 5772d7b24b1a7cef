/*
 * Rebuilds a PDF as a Word document from each page's styled text blocks. convert_to_docx first
 * takes the page size and margins from where the words of the first pages stand. It then has
 * for_each_page turn each page's blocks into paragraphs on worker threads, each page into its own
 * slot, and joins the slots in page order. docx_paragraphs decides for each block whether it
 * becomes a picture paragraph, a heading, a normal paragraph or nothing. write_docx puts the
 * paragraphs, styles, pictures and their relationships into one ZIP package, which is written out
 * only after every page is done.
 */
#include "core/convert/docx.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/office/zip_writer.h"
#include "core/output.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace folvio {

namespace {

// The namespaces of the package's XML. write_docx binds all five to their usual prefixes (w, r,
// wp, a, pic), and styles binds only w.
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString R = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WP = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString A = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString PIC = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");

// DrawingML extents are in English Metric Units, 914400 per inch and so 12700 per point: a
// 468-point-wide picture is 5943600 EMU wide.
constexpr double EMU_PER_POINT = 12700;
// The text area of the Letter page with 1-inch margins that the document is written on.
constexpr double SMALLEST_MARGIN = 36;
// Margins are clamped to 36–108 points, half an inch to an inch and a half. A page must be at
// least three times the largest, 324 points, in each direction before its size is used at all.
constexpr double LARGEST_MARGIN = 108;
// Pictures narrower or lower than this on the page are rules and dots drawn as pictures.
constexpr double SMALLEST_PICTURE = 3;

// A span without a positive size counts as 12 points, DocxRun's default. It is used both for the
// heading decision and for the run's own size.
double span_size(const mu::BlockSpan& span)
{
    return span.size > 0 ? span.size : 12.0;
}

}  // namespace

// The thresholds are tried from the largest down, so the first match wins. 24 points gives 1 and
// 18 gives 2, bold or not. 14 points gives 3 only when bold, 11 or 12 points bold gives 4, and 14
// points regular gives 0. Bold here means that any span of the block is bold.
int docx_heading_level(double s, bool bold)
{
    if (s >= 20)
        return 1;
    if (s >= 16)
        return 2;
    if (s >= 13 && bold)
        return 3;
    if (bold && s >= 11)
        return 4;
    return 0;
}

// Each side is kept at least 1 point, so docx_picture_size never divides by zero or gets a
// negative scale. For the default Letter layout this is 468 by 648 points.
QSizeF DocxPageLayout::text_area() const
{
    return QSizeF(std::max(1.0, size.width() - margins.left() - margins.right()),
                  std::max(1.0, size.height() - margins.top() - margins.bottom()));
}

DocxPageLayout docx_page_layout(const QRectF& page, const QRectF& content)
{
    DocxPageLayout layout;
    // Written as a negated >= so that a NaN size also falls back. A page narrower or lower than
    // 324 points keeps the Letter default, size included.
    if (!(page.width() >= 3 * LARGEST_MARGIN) || !(page.height() >= 3 * LARGEST_MARGIN))
        return layout;  // no page, or one too small to hold text between margins
    layout.size = page.size();
    // The content is clipped to the page first. With no words at all the page's size is still
    // taken, but the 1-inch margins stay.
    const QRectF within = content.intersected(page);
    if (within.isEmpty())
        return layout;
    // Each margin is the gap from the page edge to the content, clamped. On an A4 page (595 by
    // 842) with text from x 50 to 545, the left and right margins are 50. If the text started at x
    // 20, the left margin would be 36; with a 150-point gap it would be 108.
    const auto margin = [](double space) { return std::clamp(space, SMALLEST_MARGIN, LARGEST_MARGIN); };
    layout.margins = QMarginsF(margin(within.left() - page.left()), margin(within.top() - page.top()),
                               margin(page.right() - within.right()), margin(page.bottom() - within.bottom()));
    return layout;
}

QSizeF docx_picture_size(const QSizeF& on_page, const QSizeF& text_area)
{
    const double w = on_page.width(), h = on_page.height();
    // The negated comparison also rejects NaN sizes. A picture under 3 points in either direction
    // gives an empty size, which docx_paragraphs takes as leaving it out.
    if (!(w >= SMALLEST_PICTURE) || !(h >= SMALLEST_PICTURE))
        return QSizeF();
    // The scale is never above 1, so pictures are only shrunk, in proportion. A 600 by 300 picture
    // in the default 468 by 648 area gets scale min(1, 0.78, 2.16) = 0.78 and comes out 468 by
    // 234.
    const double scale = std::min({1.0, text_area.width() / w, text_area.height() / h});
    return QSizeF(w * scale, h * scale);
}

bool docx_skips_block(const QString& text)
{
    // The page-number pattern must match the whole text. The leader pattern may match anywhere, so
    // a contents line such as "Introduction .... 5" is dropped whole.
    static const QRegularExpression page_number(QStringLiteral("^\\d{1,4}$"));
    static const QRegularExpression leader(QStringLiteral("\\.[\\s.]*\\.[\\s.]*\\.[\\s.]*\\."));
    return text.isEmpty() || page_number.match(text).hasMatch() || leader.match(text).hasMatch();
}

QList<DocxParagraph> docx_paragraphs(const QList<mu::PageBlock>& blocks, const QSizeF& text_area)
{
    QList<DocxParagraph> paragraphs;
    for (const mu::PageBlock& block : blocks) {
        // A picture block becomes a paragraph only when it has PNG data, a positive pixel size and
        // a non-empty fitted size. Otherwise it is dropped without a trace.
        if (block.type == mu::PageBlock::Type::Image) {
            const QSizeF size = docx_picture_size(block.box.size(), text_area);
            if (!block.image_png.isEmpty() && block.image_pixels.width() > 0 && block.image_pixels.height() > 0 && !size.isEmpty()) {
                DocxParagraph picture;
                picture.picture_png = block.image_png;
                picture.picture_pixels = block.image_pixels;
                picture.picture_points = size;
                paragraphs.append(picture);
            }
            continue;
        }
        // The first pass over the spans only gathers the block's whole text, its largest size and
        // whether any span is bold. These decide skipping and the heading level; the runs are
        // built in the second pass.
        QStringList pieces;
        double max_size = 0;
        bool any_span = false, bold = false;
        for (const mu::BlockLine& line : block.lines) {
            for (const mu::BlockSpan& span : line.spans) {
                any_span = true;
                pieces << _clean(span.text);
                max_size = std::max(max_size, span_size(span));
                bold = bold || (span.flags & mu::SPAN_BOLD);
            }
        }
        // A text block without any span gives no paragraph, not even an empty one.
        if (!any_span)
            continue;
        // This joined text serves only the skip test; the document gets the runs built below.
        const QString text = pieces.join(QLatin1Char(' ')).trimmed();
        if (docx_skips_block(text))
            continue;
        DocxParagraph paragraph;
        paragraph.heading = docx_heading_level(max_size, bold);
        for (qsizetype l = 0; l < block.lines.size(); ++l) {
            for (const mu::BlockSpan& span : block.lines[l].spans) {
                // Spans that are empty after removing control characters give no run. They still
                // counted toward the block's size and boldness above.
                const QString cleaned = _clean(span.text);
                if (cleaned.isEmpty())
                    continue;
                DocxRun run;
                run.text = cleaned;
                run.size = span_size(span);
                run.bold = span.flags & mu::SPAN_BOLD;
                run.italic = span.flags & mu::SPAN_ITALIC;
                // Colour 0 (black) is left unset, so such a run takes the style's colour: the
                // heading colour inside a heading.
                if (span.color != 0)
                    run.color = span.color;
                paragraph.runs.append(run);
            }
            // The PDF's line breaks within a block become a single space run between lines, so the
            // paragraph reflows in the word processor. No space follows the last line.
            if (l + 1 < block.lines.size()) {
                DocxRun space;
                space.text = QStringLiteral(" ");
                paragraph.runs.append(space);
            }
        }
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

namespace {

// Overrides for the two XML parts whose type the package must name: the main document and the
// styles.
QByteArray content_types()
{
    return office::content_types({
        {QStringLiteral("/word/document.xml"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")},
        {QStringLiteral("/word/styles.xml"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml")},
    });
}

// Writes the <w:name w:val="value"/> form most WordprocessingML properties take, e.g. val(x, "sz",
// "22") for an 11-point size.
void val(QXmlStreamWriter& x, const QString& name, const QString& value)
{
    x.writeEmptyElement(W, name);
    x.writeAttribute(W, QStringLiteral("val"), value);
}

QByteArray styles()
{
    // Single-spaced with a small gap after each paragraph: a PDF's text blocks, not a
    // word processor's airy defaults, so that the pages fill as the PDF's did.
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    x.writeNamespace(W, QStringLiteral("w"));
    x.writeStartElement(W, QStringLiteral("styles"));
    x.writeStartElement(W, QStringLiteral("docDefaults"));
    x.writeStartElement(W, QStringLiteral("rPrDefault"));
    x.writeStartElement(W, QStringLiteral("rPr"));
    x.writeEmptyElement(W, QStringLiteral("rFonts"));
    for (const char* attr : {"ascii", "hAnsi", "cs", "eastAsia"})
        x.writeAttribute(W, QLatin1String(attr), QStringLiteral("Calibri"));
    // Sizes are in half-points: 22 is 11 points of Calibri for text that sets no size of its own.
    val(x, QStringLiteral("sz"), QStringLiteral("22"));
    val(x, QStringLiteral("szCs"), QStringLiteral("22"));
    x.writeEndElement();  // rPr
    x.writeEndElement();  // rPrDefault
    x.writeStartElement(W, QStringLiteral("pPrDefault"));
    x.writeStartElement(W, QStringLiteral("pPr"));
    x.writeEmptyElement(W, QStringLiteral("spacing"));
    // Spacing is in twentieths of a point, so 120 is 6 points after each paragraph. A line of 240
    // with the auto rule is single spacing.
    x.writeAttribute(W, QStringLiteral("after"), QStringLiteral("120"));
    x.writeAttribute(W, QStringLiteral("line"), QStringLiteral("240"));
    x.writeAttribute(W, QStringLiteral("lineRule"), QStringLiteral("auto"));
    x.writeEndElement();  // pPr
    x.writeEndElement();  // pPrDefault
    x.writeEndElement();  // docDefaults

    // The default paragraph style that the heading styles below are based on.
    x.writeStartElement(W, QStringLiteral("style"));
    x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("paragraph"));
    x.writeAttribute(W, QStringLiteral("default"), QStringLiteral("1"));
    x.writeAttribute(W, QStringLiteral("styleId"), QStringLiteral("Normal"));
    val(x, QStringLiteral("name"), QStringLiteral("Normal"));
    x.writeEmptyElement(W, QStringLiteral("qFormat"));
    x.writeEndElement();

    // Heading 1–4: size in half-points and colour of each level.
    const struct {
        int size;
        const char* color;
    } levels[] = {{32, "2F5496"}, {26, "2F5496"}, {24, "1F3763"}, {22, "2F5496"}};
    // The style ids Heading1 to Heading4 are what write_docx names in pStyle for levels 1–4.
    // keepNext holds a heading on the same page as the next paragraph, 240 before is 12 points
    // above it, and outlineLvl counts from 0.
    for (int level = 1; level <= 4; ++level) {
        x.writeStartElement(W, QStringLiteral("style"));
        x.writeAttribute(W, QStringLiteral("type"), QStringLiteral("paragraph"));
        x.writeAttribute(W, QStringLiteral("styleId"), QStringLiteral("Heading%1").arg(level));
        val(x, QStringLiteral("name"), QStringLiteral("heading %1").arg(level));
        val(x, QStringLiteral("basedOn"), QStringLiteral("Normal"));
        val(x, QStringLiteral("next"), QStringLiteral("Normal"));
        val(x, QStringLiteral("uiPriority"), QStringLiteral("9"));
        x.writeEmptyElement(W, QStringLiteral("qFormat"));
        x.writeStartElement(W, QStringLiteral("pPr"));
        x.writeEmptyElement(W, QStringLiteral("keepNext"));
        x.writeEmptyElement(W, QStringLiteral("spacing"));
        x.writeAttribute(W, QStringLiteral("before"), QStringLiteral("240"));
        x.writeAttribute(W, QStringLiteral("after"), QStringLiteral("0"));
        val(x, QStringLiteral("outlineLvl"), QString::number(level - 1));
        x.writeEndElement();  // pPr
        x.writeStartElement(W, QStringLiteral("rPr"));
        x.writeEmptyElement(W, QStringLiteral("b"));
        // write_run always sets each run's own size and bold. So within a paragraph the style's
        // size and bold are overridden, while its colour shows for runs without a colour.
        val(x, QStringLiteral("color"), QLatin1String(levels[level - 1].color));
        val(x, QStringLiteral("sz"), QString::number(levels[level - 1].size));
        val(x, QStringLiteral("szCs"), QString::number(levels[level - 1].size));
        x.writeEndElement();  // rPr
        x.writeEndElement();  // style
    }
    x.writeEndElement();  // styles
    return part.finish();
}

QString hex_color(quint32 rgb)
{
    // Only the low 24 bits are kept, padded to six upper-case hex digits: 0x00FF00 gives "00FF00",
    // 0x12ABCDEF gives "ABCDEF".
    return QStringLiteral("%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

void write_run(QXmlStreamWriter& x, const DocxRun& run)
{
    x.writeStartElement(W, QStringLiteral("r"));
    x.writeStartElement(W, QStringLiteral("rPr"));
    // Bold and italic are set either way, so that a heading's bold does not leak into a
    // run that was regular in the PDF.
    val(x, QStringLiteral("b"), run.bold ? QStringLiteral("1") : QStringLiteral("0"));
    val(x, QStringLiteral("i"), run.italic ? QStringLiteral("1") : QStringLiteral("0"));
    if (run.color)
        val(x, QStringLiteral("color"), hex_color(*run.color));
    // The size is rounded to half-points and kept at least 1: 10.3 points gives 21, and 0.2 points
    // would give 0 and so becomes 1.
    const QString half_points = QString::number(std::max<qint64>(1, std::llround(run.size * 2)));
    val(x, QStringLiteral("sz"), half_points);
    val(x, QStringLiteral("szCs"), half_points);
    x.writeEndElement();  // rPr
    x.writeStartElement(W, QStringLiteral("t"));
    // Without preserve, the single-space runs between lines and any edge spaces of a span could be
    // dropped by the reader.
    x.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    x.writeCharacters(office::xml_safe(run.text));
    x.writeEndElement();  // t
    x.writeEndElement();  // r
}

void write_picture(QXmlStreamWriter& x, const DocxParagraph& p, int rel_id, int picture_id)
{
    // The same EMU extent goes into both wp:extent and a:ext, each at least 1. A 468 by 234 point
    // picture is 5943600 by 2971800.
    const qint64 cx = std::max<qint64>(1, std::llround(p.picture_points.width() * EMU_PER_POINT));
    const qint64 cy = std::max<qint64>(1, std::llround(p.picture_points.height() * EMU_PER_POINT));
    const QString name = QStringLiteral("Picture %1").arg(picture_id);
    x.writeStartElement(W, QStringLiteral("r"));
    x.writeStartElement(W, QStringLiteral("drawing"));
    x.writeStartElement(WP, QStringLiteral("inline"));
    for (const char* d : {"distT", "distB", "distL", "distR"})
        x.writeAttribute(QLatin1String(d), QStringLiteral("0"));
    x.writeEmptyElement(WP, QStringLiteral("extent"));
    x.writeAttribute(QStringLiteral("cx"), QString::number(cx));
    x.writeAttribute(QStringLiteral("cy"), QString::number(cy));
    x.writeEmptyElement(WP, QStringLiteral("docPr"));
    // picture_id is the picture's 1-based count in document order, so each drawing's docPr id and
    // name differ.
    x.writeAttribute(QStringLiteral("id"), QString::number(picture_id));
    x.writeAttribute(QStringLiteral("name"), name);
    x.writeStartElement(WP, QStringLiteral("cNvGraphicFramePr"));
    x.writeEmptyElement(A, QStringLiteral("graphicFrameLocks"));
    // Locks the aspect ratio, so resizing in the word processor keeps the proportions
    // docx_picture_size kept.
    x.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
    x.writeEndElement();
    x.writeStartElement(A, QStringLiteral("graphic"));
    x.writeStartElement(A, QStringLiteral("graphicData"));
    x.writeAttribute(QStringLiteral("uri"), PIC);
    x.writeStartElement(PIC, QStringLiteral("pic"));
    x.writeStartElement(PIC, QStringLiteral("nvPicPr"));
    x.writeEmptyElement(PIC, QStringLiteral("cNvPr"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("image%1.png").arg(picture_id));
    x.writeEmptyElement(PIC, QStringLiteral("cNvPicPr"));
    x.writeEndElement();  // nvPicPr
    x.writeStartElement(PIC, QStringLiteral("blipFill"));
    x.writeEmptyElement(A, QStringLiteral("blip"));
    // The embed id ties the picture to its entry in the document's relationships, where write_docx
    // put the media file at that position.
    x.writeAttribute(R, QStringLiteral("embed"), QStringLiteral("rId%1").arg(rel_id));
    x.writeStartElement(A, QStringLiteral("stretch"));
    x.writeEmptyElement(A, QStringLiteral("fillRect"));
    x.writeEndElement();  // stretch
    x.writeEndElement();  // blipFill
    x.writeStartElement(PIC, QStringLiteral("spPr"));
    x.writeStartElement(A, QStringLiteral("xfrm"));
    x.writeEmptyElement(A, QStringLiteral("off"));
    x.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    x.writeEmptyElement(A, QStringLiteral("ext"));
    x.writeAttribute(QStringLiteral("cx"), QString::number(cx));
    x.writeAttribute(QStringLiteral("cy"), QString::number(cy));
    x.writeEndElement();  // xfrm
    x.writeStartElement(A, QStringLiteral("prstGeom"));
    x.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    x.writeEmptyElement(A, QStringLiteral("avLst"));
    x.writeEndElement();  // prstGeom
    x.writeEndElement();  // spPr
    x.writeEndElement();  // pic
    x.writeEndElement();  // graphicData
    x.writeEndElement();  // graphic
    x.writeEndElement();  // inline
    x.writeEndElement();  // drawing
    x.writeEndElement();  // r
}

}  // namespace

QByteArray write_docx(const QList<DocxParagraph>& paragraphs, const DocxPageLayout& layout)
{
    office::ZipWriter zip;
    // The styles relationship comes first, and each picture appends one image entry. The picture's
    // relation id is its 1-based position in this list, so the first picture gets 2.
    std::vector<std::pair<QString, QString>> doc_rels = {{QStringLiteral("styles"), QStringLiteral("styles.xml")}};

    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    x.writeNamespace(W, QStringLiteral("w"));
    x.writeNamespace(R, QStringLiteral("r"));
    x.writeNamespace(WP, QStringLiteral("wp"));
    x.writeNamespace(A, QStringLiteral("a"));
    x.writeNamespace(PIC, QStringLiteral("pic"));
    x.writeStartElement(W, QStringLiteral("document"));
    x.writeStartElement(W, QStringLiteral("body"));
    int pictures = 0;
    for (const DocxParagraph& p : paragraphs) {
        x.writeStartElement(W, QStringLiteral("p"));
        if (p.heading > 0) {
            x.writeStartElement(W, QStringLiteral("pPr"));
            val(x, QStringLiteral("pStyle"), QStringLiteral("Heading%1").arg(p.heading));
            x.writeEndElement();
        }
        // Only picture paragraphs from docx_paragraphs carry PNG data, and those have no runs, so
        // the picture is the paragraph's only content.
        if (!p.picture_png.isEmpty()) {
            ++pictures;
            const QString media = QStringLiteral("media/image%1.png").arg(pictures);
            // Media files are added stored, not compressed, like the mimetype in write_epub; PNG
            // data is already compressed.
            zip.add(QStringLiteral("word/") + media, p.picture_png, false);
            doc_rels.emplace_back(QStringLiteral("image"), media);
            write_picture(x, p, int(doc_rels.size()), pictures);
        }
        for (const DocxRun& run : p.runs)
            write_run(x, run);
        x.writeEndElement();  // p
    }
    // Page size and margins in twentieths of a point.
    const auto twips = [](double points) { return QString::number(std::llround(points * 20)); };
    // One section properties element at the end of the body: every page of the document gets the
    // same size and margins from the layout.
    x.writeStartElement(W, QStringLiteral("sectPr"));
    x.writeEmptyElement(W, QStringLiteral("pgSz"));
    x.writeAttribute(W, QStringLiteral("w"), twips(layout.size.width()));
    x.writeAttribute(W, QStringLiteral("h"), twips(layout.size.height()));
    x.writeEmptyElement(W, QStringLiteral("pgMar"));
    x.writeAttribute(W, QStringLiteral("top"), twips(layout.margins.top()));
    x.writeAttribute(W, QStringLiteral("right"), twips(layout.margins.right()));
    x.writeAttribute(W, QStringLiteral("bottom"), twips(layout.margins.bottom()));
    x.writeAttribute(W, QStringLiteral("left"), twips(layout.margins.left()));
    // Header and footer distances are 720 twips, half an inch from the edge.
    x.writeAttribute(W, QStringLiteral("header"), QStringLiteral("720"));
    x.writeAttribute(W, QStringLiteral("footer"), QStringLiteral("720"));
    x.writeAttribute(W, QStringLiteral("gutter"), QStringLiteral("0"));
    x.writeEndElement();  // sectPr
    x.writeEndElement();  // body
    x.writeEndElement();  // document

    // The package parts are added after the body is finished. The document's relationships go last
    // because doc_rels is complete only once every picture has been seen.
    zip.add(QStringLiteral("[Content_Types].xml"), content_types());
    zip.add(QStringLiteral("_rels/.rels"),
            office::relationships({{QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")}}));
    zip.add(QStringLiteral("word/document.xml"), part.finish());
    zip.add(QStringLiteral("word/styles.xml"), styles());
    zip.add(QStringLiteral("word/_rels/document.xml.rels"), office::relationships(doc_rels));
    return zip.finish();
}

namespace {

// The layout of the first page, with margins from where the text of the first few pages
// stands (a title page alone holds too little). A page that cannot be read leaves the usual
// Letter page.
DocxPageLayout first_page_layout(const convert_detail::Source& source)
{
    constexpr int PAGES_LOOKED_AT = 5;
    // A document without pages keeps the Letter layout.
    if (source.pages <= 0)
        return {};
    try {
        QRectF content;
        // The union of the word boxes on up to the first five pages. The page size still comes
        // from page 0 alone.
        for (int i = 0; i < std::min(source.pages, PAGES_LOOKED_AT); ++i)
            // The words alone: reading the pictures too could change the document in hand
            // (see styled_blocks), which the page loop reads afterwards.
            for (const mu::Word& word : mu::page_words(source.doc, i))
                content = content.united(word.box);
        return docx_page_layout(mu::page_rect(source.doc, 0), content);
    } catch (const CancelledError&) {
        throw;
    } catch (const Error&) {
        return {};
    }
}

}  // namespace

ConvertResult convert_to_docx(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    // Checked before the input is even opened, so an output that names the input fails at once.
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    // The layout is read once on the calling thread's document, before the workers start, and
    // fixes the text area every page's pictures are fitted to.
    const DocxPageLayout layout = first_page_layout(source);
    const QSizeF text_area = layout.text_area();
    // One slot per page. Each call writes only its own index, so the joined result is in page
    // order however the workers finish.
    std::vector<QList<DocxParagraph>> pages(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&pages, text_area](const mu::Document& doc, int i, bool& pictures_left_out) {
            // The worker's own document is read here. Whether pictures were left out comes back
            // through the flag, and for_each_page returns it for the result.
            pages[size_t(i)] = docx_paragraphs(mu::styled_blocks(mu::load_page(doc, i), true, &pictures_left_out), text_area);
        },
        progress);
    QList<DocxParagraph> paragraphs;
    for (const QList<DocxParagraph>& page : pages)
        paragraphs += page;
    // The package is built and written only after every page succeeded. A failure or cancellation
    // before this point throws, and nothing is written.
    convert_detail::write_output(input, output, write_docx(paragraphs, layout));
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
