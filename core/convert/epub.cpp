/*
 * Rebuilds a PDF as an EPUB 3 book of plain text with one chapter per page. convert_to_epub has
 * for_each_page read each page's text into its own slot on worker threads, splits it into one
 * paragraph per non-blank line, and gathers the chapters in page order into an EpubBook.
 * write_epub then packs the mimetype, the container, the package document, the navigation
 * document, the NCX and the chapters into one ZIP. Chapter numbers are 1-based, and chapter_file
 * and chapter_title give every part the same file names and titles, so the links, manifest and
 * spine agree.
 */
#include "core/convert/epub.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/office/zip_writer.h"
#include "core/output.h"

#include <QDateTime>
#include <QFileInfo>

namespace folvio {

QStringList epub_paragraphs(const QString& page_text)
{
    QStringList paragraphs;
    // Each line of the page text becomes one paragraph, and lines blank after trimming are
    // dropped. Kept lines are not trimmed, so their leading spaces stay. For "A\n\n  \nB" the
    // result is ["A", "B"].
    for (const QString& line : page_text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        const QString cleaned = _clean(line);
        // A line holding only control characters and spaces is blank only once cleaned, so it is
        // checked again.
        if (!cleaned.trimmed().isEmpty())
            paragraphs << cleaned;
    }
    return paragraphs;
}

namespace {

const QString XHTML = QStringLiteral("http://www.w3.org/1999/xhtml");
const QString OPS = QStringLiteral("http://www.idpf.org/2007/ops");

QString chapter_file(int n)
{
    // Page 3 is written as page_3.xhtml. The manifest, spine, navigation, NCX and write_epub all
    // build the name here, so they always match.
    return QStringLiteral("page_%1.xhtml").arg(n);
}

QString chapter_title(int n)
{
    return QStringLiteral("Page %1").arg(n);
}

// The start of an XHTML content document up to and including <body>.
void xhtml_start(QXmlStreamWriter& x, const QString& title, const QString& language)
{
    // The doctype is written as given. The XHTML default namespace and the epub prefix, which the
    // navigation's epub:type needs, are declared before the root element.
    x.writeDTD(QStringLiteral("<!DOCTYPE html>"));
    x.writeDefaultNamespace(XHTML);
    x.writeNamespace(OPS, QStringLiteral("epub"));
    x.writeStartElement(XHTML, QStringLiteral("html"));
    // The language goes into both lang and xml:lang, the HTML and the XML forms.
    x.writeAttribute(QStringLiteral("lang"), language);
    x.writeAttribute(QStringLiteral("xml:lang"), language);
    x.writeStartElement(XHTML, QStringLiteral("head"));
    x.writeTextElement(XHTML, QStringLiteral("title"), title);
    x.writeEndElement();
    x.writeStartElement(XHTML, QStringLiteral("body"));
}

QByteArray chapter(const EpubBook& book, int n, const QStringList& lines)
{
    office::XmlPart part(false);
    QXmlStreamWriter& x = part.xml();
    xhtml_start(x, chapter_title(n), book.language);
    // Every chapter starts with its "Page n" heading, so a page without text still gives a chapter
    // holding only the heading.
    x.writeTextElement(XHTML, QStringLiteral("h2"), chapter_title(n));
    for (const QString& line : lines)
        x.writeTextElement(XHTML, QStringLiteral("p"), office::xml_safe(line));
    x.writeEndElement();  // body
    x.writeEndElement();  // html
    return part.finish();
}

QByteArray navigation(const EpubBook& book)
{
    office::XmlPart part(false);
    QXmlStreamWriter& x = part.xml();
    xhtml_start(x, book.title, book.language);
    x.writeStartElement(XHTML, QStringLiteral("nav"));
    // The toc navigation element is how an EPUB 3 reader finds the table of contents. It lists one
    // link per chapter, in page order.
    x.writeAttribute(OPS, QStringLiteral("type"), QStringLiteral("toc"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("toc"));
    x.writeTextElement(XHTML, QStringLiteral("h1"), book.title);
    x.writeStartElement(XHTML, QStringLiteral("ol"));
    for (int n = 1; n <= book.chapters.size(); ++n) {
        x.writeStartElement(XHTML, QStringLiteral("li"));
        x.writeStartElement(XHTML, QStringLiteral("a"));
        x.writeAttribute(QStringLiteral("href"), chapter_file(n));
        x.writeCharacters(chapter_title(n));
        x.writeEndElement();  // a
        x.writeEndElement();  // li
    }
    x.writeEndElement();  // ol
    x.writeEndElement();  // nav
    x.writeEndElement();  // body
    x.writeEndElement();  // html
    return part.finish();
}

QByteArray ncx(const EpubBook& book)
{
    const QString NCX = QStringLiteral("http://www.daisy.org/z3986/2005/ncx/");
    office::XmlPart part(false);
    QXmlStreamWriter& x = part.xml();
    // The NCX table of contents is kept for readers that predate the EPUB 3 navigation document
    // and lists the same chapters.
    x.writeDefaultNamespace(NCX);
    x.writeStartElement(NCX, QStringLiteral("ncx"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("2005-1"));
    x.writeStartElement(NCX, QStringLiteral("head"));
    auto meta = [&](const char* name, const QString& content) {
        x.writeEmptyElement(NCX, QStringLiteral("meta"));
        x.writeAttribute(QStringLiteral("name"), QLatin1String(name));
        x.writeAttribute(QStringLiteral("content"), content);
    };
    // dtb:uid repeats the package's identifier; depth 1 means a flat list, and the page counts are
    // 0.
    meta("dtb:uid", book.identifier);
    meta("dtb:depth", QStringLiteral("1"));
    meta("dtb:totalPageCount", QStringLiteral("0"));
    meta("dtb:maxPageNumber", QStringLiteral("0"));
    x.writeEndElement();  // head
    x.writeStartElement(NCX, QStringLiteral("docTitle"));
    x.writeTextElement(NCX, QStringLiteral("text"), book.title);
    x.writeEndElement();
    x.writeStartElement(NCX, QStringLiteral("navMap"));
    for (int n = 1; n <= book.chapters.size(); ++n) {
        x.writeStartElement(NCX, QStringLiteral("navPoint"));
        x.writeAttribute(QStringLiteral("id"), QStringLiteral("navpoint_%1").arg(n));
        // playOrder follows the page number, 1 for the first page.
        x.writeAttribute(QStringLiteral("playOrder"), QString::number(n));
        x.writeStartElement(NCX, QStringLiteral("navLabel"));
        x.writeTextElement(NCX, QStringLiteral("text"), chapter_title(n));
        x.writeEndElement();
        x.writeEmptyElement(NCX, QStringLiteral("content"));
        x.writeAttribute(QStringLiteral("src"), chapter_file(n));
        x.writeEndElement();  // navPoint
    }
    x.writeEndElement();  // navMap
    x.writeEndElement();  // ncx
    return part.finish();
}

QByteArray package_document(const EpubBook& book)
{
    const QString OPF = QStringLiteral("http://www.idpf.org/2007/opf");
    const QString DC = QStringLiteral("http://purl.org/dc/elements/1.1/");
    office::XmlPart part(false);
    QXmlStreamWriter& x = part.xml();
    x.writeDefaultNamespace(OPF);
    x.writeNamespace(DC, QStringLiteral("dc"));
    x.writeStartElement(OPF, QStringLiteral("package"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    // unique-identifier names the id of the dc:identifier element written below, so the two
    // strings must stay equal.
    x.writeAttribute(QStringLiteral("unique-identifier"), QStringLiteral("book-id"));
    x.writeAttribute(QStringLiteral("xml:lang"), book.language);
    x.writeStartElement(OPF, QStringLiteral("metadata"));
    x.writeStartElement(DC, QStringLiteral("identifier"));
    x.writeAttribute(QStringLiteral("id"), QStringLiteral("book-id"));
    x.writeCharacters(book.identifier);
    x.writeEndElement();
    x.writeTextElement(DC, QStringLiteral("title"), book.title);
    x.writeTextElement(DC, QStringLiteral("language"), book.language);
    x.writeStartElement(OPF, QStringLiteral("meta"));
    x.writeAttribute(QStringLiteral("property"), QStringLiteral("dcterms:modified"));
    // The modification time is the moment of writing, in UTC, so two runs on the same input differ
    // in this field.
    x.writeCharacters(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    x.writeEndElement();
    x.writeEndElement();  // metadata

    x.writeStartElement(OPF, QStringLiteral("manifest"));
    auto item = [&](const QString& id, const QString& href, const char* type, const char* properties) {
        x.writeEmptyElement(OPF, QStringLiteral("item"));
        x.writeAttribute(QStringLiteral("id"), id);
        x.writeAttribute(QStringLiteral("href"), href);
        x.writeAttribute(QStringLiteral("media-type"), QLatin1String(type));
        if (properties)
            x.writeAttribute(QStringLiteral("properties"), QLatin1String(properties));
    };
    item(QStringLiteral("ncx"), QStringLiteral("toc.ncx"), "application/x-dtbncx+xml", nullptr);
    // The nav property marks the navigation document among the manifest's items; chapter ids
    // page_n match the spine's idrefs below.
    item(QStringLiteral("nav"), QStringLiteral("navigation.xhtml"), "application/xhtml+xml", "nav");
    for (int n = 1; n <= book.chapters.size(); ++n)
        item(QStringLiteral("page_%1").arg(n), chapter_file(n), "application/xhtml+xml", nullptr);
    x.writeEndElement();  // manifest

    x.writeStartElement(OPF, QStringLiteral("spine"));
    // The spine points to the NCX for older readers. The navigation document comes first in the
    // reading order, followed by the pages.
    x.writeAttribute(QStringLiteral("toc"), QStringLiteral("ncx"));
    x.writeEmptyElement(OPF, QStringLiteral("itemref"));
    x.writeAttribute(QStringLiteral("idref"), QStringLiteral("nav"));
    for (int n = 1; n <= book.chapters.size(); ++n) {
        x.writeEmptyElement(OPF, QStringLiteral("itemref"));
        x.writeAttribute(QStringLiteral("idref"), QStringLiteral("page_%1").arg(n));
    }
    x.writeEndElement();  // spine
    x.writeEndElement();  // package
    return part.finish();
}

QByteArray container()
{
    const QString NS = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container");
    office::XmlPart part(false);
    QXmlStreamWriter& x = part.xml();
    x.writeDefaultNamespace(NS);
    x.writeStartElement(NS, QStringLiteral("container"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    x.writeStartElement(NS, QStringLiteral("rootfiles"));
    x.writeEmptyElement(NS, QStringLiteral("rootfile"));
    // The path must match where write_epub adds the package document.
    x.writeAttribute(QStringLiteral("full-path"), QStringLiteral("EPUB/content.opf"));
    x.writeAttribute(QStringLiteral("media-type"), QStringLiteral("application/oebps-package+xml"));
    x.writeEndElement();  // rootfiles
    x.writeEndElement();  // container
    return part.finish();
}

}  // namespace

QByteArray write_epub(const EpubBook& book)
{
    office::ZipWriter zip;
    // The mimetype member comes first and is stored, so that the type shows at a fixed place.
    zip.add(QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"), false);
    // The remaining parts follow in any order; their paths under EPUB/ are the ones the container
    // and package document name.
    zip.add(QStringLiteral("META-INF/container.xml"), container());
    zip.add(QStringLiteral("EPUB/content.opf"), package_document(book));
    zip.add(QStringLiteral("EPUB/navigation.xhtml"), navigation(book));
    zip.add(QStringLiteral("EPUB/toc.ncx"), ncx(book));
    // Chapter n is book.chapters[n - 1], the text of page n.
    for (int n = 1; n <= book.chapters.size(); ++n)
        zip.add(QStringLiteral("EPUB/") + chapter_file(n), chapter(book, n, book.chapters[n - 1]));
    return zip.finish();
}

ConvertResult convert_to_epub(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    const QFileInfo info(input);
    EpubBook book;
    // The identifier depends only on the file name, so converting two files of the same name gives
    // the same identifier.
    book.identifier = office::xml_safe(QStringLiteral("folvio-") + info.fileName());
    // The title is the name without its last extension ("report.v2.pdf" gives "report.v2"). For a
    // name such as ".pdf" it is empty and the identifier "folvio-.pdf" is used instead.
    book.title = office::xml_safe(info.completeBaseName());
    if (book.title.trimmed().isEmpty())
        book.title = book.identifier;
    // One slot per page, written only by the call for that page, so the chapters stay in page
    // order whatever order the workers finish in.
    std::vector<QStringList> chapters(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&chapters](const mu::Document& doc, int i, bool&) {
            chapters[size_t(i)] = epub_paragraphs(mu::page_text(doc, i, convert_detail::TEXT_FLAGS));
        },
        progress);
    // Every page becomes a chapter, empty pages included, so the chapter count equals the page
    // count.
    for (QStringList& chapter : chapters)
        book.chapters << chapter;
    // The book is built and written only after all pages were read. A failure or cancellation
    // throws before anything is written.
    convert_detail::write_output(input, output, write_epub(book));
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
