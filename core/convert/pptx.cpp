/*
 * Builds a PPTX package in which every page becomes a slide holding one PNG picture that fills the
 * slide. convert_to_pptx takes the slide size from the first page and renders every page at twice
 * its point size through for_each_page. write_pptx then zips the fixed parts (content types,
 * presentation, master, layout, theme) together with one slide part, relationship part and image
 * per page. The parts refer to each other by relationship ids such as rId1 and rId2, so the order
 * of entries in each relationship list must match the ids written into the XML.
 */
#include "core/convert/pptx.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/mupdf/styled_text.h"
#include "core/office/zip_writer.h"
#include "core/output.h"

#include <algorithm>

namespace folvio {

namespace {

// 914400 EMU per inch divided by 72 points per inch.
constexpr qint64 EMU_PER_POINT = 12700;
// ST_SlideSizeCoordinate: 914400 (1 inch) to 51206400 (56 inches).
constexpr qint64 MIN_SLIDE = 914400;
constexpr qint64 MAX_SLIDE = 51206400;

// The DrawingML, relationships and PresentationML namespaces, written with the prefixes a, r and
// p.
const QString A = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString R = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString P = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");

}  // namespace

QSize pptx_slide_size(QSizeF page_points)
{
    // The product is truncated to an integer before clamping. A 612 × 792 point page gives 7772400
    // × 10058400, while a 50 point side gives 635000 and is raised to 914400.
    auto emu = [](double points) { return int(std::clamp<qint64>(qint64(points * EMU_PER_POINT), MIN_SLIDE, MAX_SLIDE)); };
    return QSize(emu(page_points.width()), emu(page_points.height()));
}

namespace {

QByteArray content_types(int slides)
{
    const QString prefix = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    // Every override here must name a part that write_pptx adds, and the other way round; one
    // slide entry is added per page.
    std::vector<office::PartType> parts = {
        {QStringLiteral("/ppt/presentation.xml"), prefix + QStringLiteral("presentationml.presentation.main+xml")},
        {QStringLiteral("/ppt/presProps.xml"), prefix + QStringLiteral("presentationml.presProps+xml")},
        {QStringLiteral("/ppt/slideMasters/slideMaster1.xml"), prefix + QStringLiteral("presentationml.slideMaster+xml")},
        {QStringLiteral("/ppt/slideLayouts/slideLayout1.xml"), prefix + QStringLiteral("presentationml.slideLayout+xml")},
        {QStringLiteral("/ppt/theme/theme1.xml"), prefix + QStringLiteral("theme+xml")},
    };
    for (int n = 1; n <= slides; ++n)
        parts.emplace_back(QStringLiteral("/ppt/slides/slide%1.xml").arg(n), prefix + QStringLiteral("presentationml.slide+xml"));
    return office::content_types(parts);
}

void namespaces(QXmlStreamWriter& x)
{
    // Called before the root element is started, so the three prefixes are declared on that root.
    x.writeNamespace(A, QStringLiteral("a"));
    x.writeNamespace(R, QStringLiteral("r"));
    x.writeNamespace(P, QStringLiteral("p"));
}

// An empty shape tree's mandatory group properties.
void tree_start(QXmlStreamWriter& x)
{
    // Leaves spTree open so the caller can add shapes before tree_end closes it.
    x.writeStartElement(P, QStringLiteral("cSld"));
    x.writeStartElement(P, QStringLiteral("spTree"));
    x.writeStartElement(P, QStringLiteral("nvGrpSpPr"));
    x.writeEmptyElement(P, QStringLiteral("cNvPr"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("name"), QString());
    x.writeEmptyElement(P, QStringLiteral("cNvGrpSpPr"));
    x.writeEmptyElement(P, QStringLiteral("nvPr"));
    x.writeEndElement();  // nvGrpSpPr
    x.writeStartElement(P, QStringLiteral("grpSpPr"));
    x.writeStartElement(A, QStringLiteral("xfrm"));
    for (const char* name : {"off", "ext", "chOff", "chExt"}) {
        x.writeEmptyElement(A, QLatin1String(name));
        // Picks cx/cy for "ext" (first letter 'e') and for "chExt" (third letter 'E'), and x/y for
        // "off" and "chOff"; every value is zero.
        const bool ext = name[0] == 'e' || name[2] == 'E';
        x.writeAttribute(ext ? QStringLiteral("cx") : QStringLiteral("x"), QStringLiteral("0"));
        x.writeAttribute(ext ? QStringLiteral("cy") : QStringLiteral("y"), QStringLiteral("0"));
    }
    x.writeEndElement();  // xfrm
    x.writeEndElement();  // grpSpPr
}

// Closes the two elements tree_start left open, so each tree_start needs exactly one tree_end
// after the shapes.
void tree_end(QXmlStreamWriter& x)
{
    x.writeEndElement();  // spTree
    x.writeEndElement();  // cSld
}

void master_mapping(QXmlStreamWriter& x)
{
    // The slide uses the master's colour mapping rather than one of its own.
    x.writeStartElement(P, QStringLiteral("clrMapOvr"));
    x.writeEmptyElement(A, QStringLiteral("masterClrMapping"));
    x.writeEndElement();
}

QByteArray presentation(QSize slide, int slides)
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    namespaces(x);
    x.writeStartElement(P, QStringLiteral("presentation"));
    x.writeAttribute(QStringLiteral("saveSubsetFonts"), QStringLiteral("1"));
    x.writeStartElement(P, QStringLiteral("sldMasterIdLst"));
    x.writeEmptyElement(P, QStringLiteral("sldMasterId"));
    // 2147483648 is the smallest id a slide master may have; the layout in slide_master uses the
    // next number.
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("2147483648"));
    // rId1 is the master, the first relationship write_pptx lists for presentation.xml.
    x.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rId1"));
    x.writeEndElement();
    x.writeStartElement(P, QStringLiteral("sldIdLst"));
    for (int n = 1; n <= slides; ++n) {
        x.writeEmptyElement(P, QStringLiteral("sldId"));
        // Slide ids start at 256, the smallest allowed. Slide 1 gets id 256 and rId4, because rId1
        // to rId3 are the master, theme and presProps entries in write_pptx.
        x.writeAttribute(QStringLiteral("id"), QString::number(255 + n));
        x.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rId%1").arg(3 + n));
    }
    x.writeEndElement();
    x.writeEmptyElement(P, QStringLiteral("sldSz"));
    x.writeAttribute(QStringLiteral("cx"), QString::number(slide.width()));
    x.writeAttribute(QStringLiteral("cy"), QString::number(slide.height()));
    // 6858000 × 9144000 EMU is 7.5 × 10 inches.
    x.writeEmptyElement(P, QStringLiteral("notesSz"));
    x.writeAttribute(QStringLiteral("cx"), QStringLiteral("6858000"));
    x.writeAttribute(QStringLiteral("cy"), QStringLiteral("9144000"));
    x.writeEndElement();
    return part.finish();
}

QByteArray pres_props()
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    namespaces(x);
    // An empty presentation properties part, which the content types and relationships still list.
    x.writeEmptyElement(P, QStringLiteral("presentationPr"));
    return part.finish();
}

QByteArray slide_master()
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    namespaces(x);
    x.writeStartElement(P, QStringLiteral("sldMaster"));
    // The master's shape tree holds no shapes.
    tree_start(x);
    tree_end(x);
    // The attributes belong to the empty clrMap element and must be written before the next
    // element starts. bg1 and tx1 map to the theme's lt1 and dk1, which gives dark text on a light
    // background.
    x.writeEmptyElement(P, QStringLiteral("clrMap"));
    const char* map[][2] = {{"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},         {"tx2", "dk2"},
                            {"accent1", "accent1"}, {"accent2", "accent2"}, {"accent3", "accent3"}, {"accent4", "accent4"},
                            {"accent5", "accent5"}, {"accent6", "accent6"}, {"hlink", "hlink"},     {"folHlink", "folHlink"}};
    for (const auto& pair : map)
        x.writeAttribute(QLatin1String(pair[0]), QLatin1String(pair[1]));
    x.writeStartElement(P, QStringLiteral("sldLayoutIdLst"));
    x.writeEmptyElement(P, QStringLiteral("sldLayoutId"));
    // rId1 is the slideLayout entry, listed first in the master's relationship part.
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("2147483649"));
    x.writeAttribute(R, QStringLiteral("id"), QStringLiteral("rId1"));
    x.writeEndElement();
    x.writeEndElement();  // sldMaster
    return part.finish();
}

QByteArray slide_layout()
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    namespaces(x);
    x.writeStartElement(P, QStringLiteral("sldLayout"));
    x.writeAttribute(QStringLiteral("type"), QStringLiteral("blank"));
    x.writeAttribute(QStringLiteral("preserve"), QStringLiteral("1"));
    x.writeStartElement(P, QStringLiteral("cSld"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Blank"));
    // Built inline rather than through tree_start, because here the group properties stay empty.
    x.writeStartElement(P, QStringLiteral("spTree"));
    x.writeStartElement(P, QStringLiteral("nvGrpSpPr"));
    x.writeEmptyElement(P, QStringLiteral("cNvPr"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("name"), QString());
    x.writeEmptyElement(P, QStringLiteral("cNvGrpSpPr"));
    x.writeEmptyElement(P, QStringLiteral("nvPr"));
    x.writeEndElement();
    x.writeEmptyElement(P, QStringLiteral("grpSpPr"));
    x.writeEndElement();  // spTree
    x.writeEndElement();  // cSld
    master_mapping(x);
    x.writeEndElement();
    return part.finish();
}

QByteArray slide(QSize size)
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    namespaces(x);
    x.writeStartElement(P, QStringLiteral("sld"));
    tree_start(x);
    // The picture is shape id 2, since the tree's group takes id 1.
    x.writeStartElement(P, QStringLiteral("pic"));
    x.writeStartElement(P, QStringLiteral("nvPicPr"));
    x.writeEmptyElement(P, QStringLiteral("cNvPr"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("2"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture 1"));
    x.writeStartElement(P, QStringLiteral("cNvPicPr"));
    x.writeEmptyElement(A, QStringLiteral("picLocks"));
    x.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
    x.writeEndElement();
    x.writeEmptyElement(P, QStringLiteral("nvPr"));
    x.writeEndElement();  // nvPicPr
    x.writeStartElement(P, QStringLiteral("blipFill"));
    x.writeEmptyElement(A, QStringLiteral("blip"));
    // rId2 is the image, the second entry in each slide's relationship part. Relationship ids are
    // local to a slide, so the same XML points to a different image on each slide.
    x.writeAttribute(R, QStringLiteral("embed"), QStringLiteral("rId2"));
    // stretch with fillRect scales the image to the whole shape. The shape sits at 0,0 with the
    // slide's size, so the picture covers the slide.
    x.writeStartElement(A, QStringLiteral("stretch"));
    x.writeEmptyElement(A, QStringLiteral("fillRect"));
    x.writeEndElement();
    x.writeEndElement();  // blipFill
    x.writeStartElement(P, QStringLiteral("spPr"));
    x.writeStartElement(A, QStringLiteral("xfrm"));
    x.writeEmptyElement(A, QStringLiteral("off"));
    x.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    x.writeEmptyElement(A, QStringLiteral("ext"));
    x.writeAttribute(QStringLiteral("cx"), QString::number(size.width()));
    x.writeAttribute(QStringLiteral("cy"), QString::number(size.height()));
    x.writeEndElement();  // xfrm
    x.writeStartElement(A, QStringLiteral("prstGeom"));
    x.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    x.writeEmptyElement(A, QStringLiteral("avLst"));
    x.writeEndElement();
    x.writeEndElement();  // spPr
    x.writeEndElement();  // pic
    tree_end(x);
    master_mapping(x);
    x.writeEndElement();  // sld
    return part.finish();
}

// A complete theme: colour, font and format schemes with the three styles of each kind the
// schema asks for.
QByteArray theme()
{
    office::XmlPart part;
    QXmlStreamWriter& x = part.xml();
    x.writeNamespace(A, QStringLiteral("a"));
    x.writeStartElement(A, QStringLiteral("theme"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Office Theme"));
    x.writeStartElement(A, QStringLiteral("themeElements"));

    x.writeStartElement(A, QStringLiteral("clrScheme"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Office"));
    // sysClr names a system colour, and lastClr gives the value to use when that colour is not
    // known.
    auto sys = [&](const char* name, const char* sys_name, const char* last) {
        x.writeStartElement(A, QLatin1String(name));
        x.writeEmptyElement(A, QStringLiteral("sysClr"));
        x.writeAttribute(QStringLiteral("val"), QLatin1String(sys_name));
        x.writeAttribute(QStringLiteral("lastClr"), QLatin1String(last));
        x.writeEndElement();
    };
    auto srgb = [&](const char* name, const char* rgb) {
        x.writeStartElement(A, QLatin1String(name));
        x.writeEmptyElement(A, QStringLiteral("srgbClr"));
        x.writeAttribute(QStringLiteral("val"), QLatin1String(rgb));
        x.writeEndElement();
    };
    // dk1 and lt1 are the colours that the master's clrMap assigns to text and background.
    sys("dk1", "windowText", "000000");
    sys("lt1", "window", "FFFFFF");
    srgb("dk2", "44546A");
    srgb("lt2", "E7E6E6");
    srgb("accent1", "4472C4");
    srgb("accent2", "ED7D31");
    srgb("accent3", "A5A5A5");
    srgb("accent4", "FFC000");
    srgb("accent5", "5B9BD5");
    srgb("accent6", "70AD47");
    srgb("hlink", "0563C1");
    srgb("folHlink", "954F72");
    x.writeEndElement();  // clrScheme

    x.writeStartElement(A, QStringLiteral("fontScheme"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Office"));
    // The major and minor fonts are both Calibri, with empty East Asian and complex script
    // typefaces.
    for (const char* kind : {"majorFont", "minorFont"}) {
        x.writeStartElement(A, QLatin1String(kind));
        x.writeEmptyElement(A, QStringLiteral("latin"));
        x.writeAttribute(QStringLiteral("typeface"), QStringLiteral("Calibri"));
        x.writeEmptyElement(A, QStringLiteral("ea"));
        x.writeAttribute(QStringLiteral("typeface"), QString());
        x.writeEmptyElement(A, QStringLiteral("cs"));
        x.writeAttribute(QStringLiteral("typeface"), QString());
        x.writeEndElement();
    }
    x.writeEndElement();  // fontScheme

    // phClr takes whatever colour the shape that uses the style supplies.
    auto solid_phase = [&] {
        x.writeStartElement(A, QStringLiteral("solidFill"));
        x.writeEmptyElement(A, QStringLiteral("schemeClr"));
        x.writeAttribute(QStringLiteral("val"), QStringLiteral("phClr"));
        x.writeEndElement();
    };
    x.writeStartElement(A, QStringLiteral("fmtScheme"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("Office"));
    x.writeStartElement(A, QStringLiteral("fillStyleLst"));
    for (int i = 0; i < 3; ++i)
        solid_phase();
    x.writeEndElement();
    x.writeStartElement(A, QStringLiteral("lnStyleLst"));
    // Line widths in EMU: 6350, 12700 and 19050 are 0.5, 1 and 1.5 points.
    for (int width : {6350, 12700, 19050}) {
        x.writeStartElement(A, QStringLiteral("ln"));
        x.writeAttribute(QStringLiteral("w"), QString::number(width));
        solid_phase();
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeStartElement(A, QStringLiteral("effectStyleLst"));
    // Three effect styles, each with an empty effect list, to meet the schema's count.
    for (int i = 0; i < 3; ++i) {
        x.writeStartElement(A, QStringLiteral("effectStyle"));
        x.writeEmptyElement(A, QStringLiteral("effectLst"));
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeStartElement(A, QStringLiteral("bgFillStyleLst"));
    for (int i = 0; i < 3; ++i)
        solid_phase();
    x.writeEndElement();
    x.writeEndElement();  // fmtScheme

    x.writeEndElement();  // themeElements
    x.writeEndElement();  // theme
    return part.finish();
}

}  // namespace

QByteArray write_pptx(QSize slide_emu, const QList<QByteArray>& slide_pngs)
{
    // With no PNGs the package has no slide parts and an empty slide list.
    const int slides = int(slide_pngs.size());
    office::ZipWriter zip;
    zip.add(QStringLiteral("[Content_Types].xml"), content_types(slides));
    zip.add(QStringLiteral("_rels/.rels"),
            office::relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}}));
    zip.add(QStringLiteral("ppt/presentation.xml"), presentation(slide_emu, slides));
    // presentation() writes the master as rId1 and slide n as rId(3 + n), so these entries must
    // keep this order and the slides must come after them.
    std::vector<std::pair<QString, QString>> rels = {{QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
                                                     {QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")},
                                                     {QStringLiteral("presProps"), QStringLiteral("presProps.xml")}};
    for (int n = 1; n <= slides; ++n)
        rels.emplace_back(QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(n));
    zip.add(QStringLiteral("ppt/_rels/presentation.xml.rels"), office::relationships(rels));
    zip.add(QStringLiteral("ppt/presProps.xml"), pres_props());
    zip.add(QStringLiteral("ppt/slideMasters/slideMaster1.xml"), slide_master());
    // The layout comes first, to match the rId1 that slide_master() writes.
    zip.add(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
            office::relationships({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                                   {QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}}));
    zip.add(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), slide_layout());
    zip.add(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
            office::relationships({{QStringLiteral("slideMaster"), QStringLiteral("../slideMasters/slideMaster1.xml")}}));
    zip.add(QStringLiteral("ppt/theme/theme1.xml"), theme());
    // Built once and reused, since every slide has the same size and finds its image through its
    // own rId2.
    const QByteArray slide_xml = slide(slide_emu);
    for (int n = 1; n <= slides; ++n) {
        zip.add(QStringLiteral("ppt/slides/slide%1.xml").arg(n), slide_xml);
        zip.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n),
                office::relationships({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                                       {QStringLiteral("image"), QStringLiteral("../media/image%1.png").arg(n)}}));
        // Image n holds slide n's PNG, taken from slot n − 1.
        zip.add(QStringLiteral("ppt/media/image%1.png").arg(n), slide_pngs[n - 1], false);
    }
    return zip.finish();
}

ConvertResult convert_to_pptx(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    // The output is refused before anything is opened or rendered.
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    // Only the first page's size is used; later pages of other sizes are stretched to fit it.
    const QSize slide_emu = pptx_slide_size(mu::page_rect(source.doc, 0).size());
    mu::RenderOptions render;
    // A scale of 2 renders each page at 144 dpi, twice its 72-point size, with annotations drawn.
    render.scale = 2;
    render.annotations = true;
    std::vector<QByteArray> slides(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&slides, &render](const mu::Document& doc, int i, bool&) { slides[size_t(i)] = mu::encode_png(mu::render_page(doc, i, render)); },
        progress);
    // Copied into a QList in page order for write_pptx.
    QList<QByteArray> pngs;
    for (QByteArray& png : slides)
        pngs << png;
    convert_detail::write_output(input, output, write_pptx(slide_emu, pngs));
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
