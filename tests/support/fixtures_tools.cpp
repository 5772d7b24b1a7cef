/*
 * Test helpers for the page tools, built on qpdf and poppler. One helper writes numbered PDFs with
 * internal links. The others reopen a PDF on their own and report annotations, link targets, form
 * fields and values, outline titles, page label styles and shared annotation objects, or render a
 * page to an image. Each reader opens its own QPDF through open(), so results do not depend on
 * state in the code under test. Page indexes are zero-based, and page_handle throws
 * std::out_of_range for an index outside the document.
 */
#include "support/fixtures_tools.h"

#include "support/fixtures.h"

#include "core/paths.h"
#include "core/settings/i18n.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#include <stdexcept>

namespace folvio::testing {

namespace {

std::shared_ptr<QPDF> open(const QString& path, const QString& password = {})
{
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    // pw owns the bytes that c_str() points at for the whole processFile call; an empty password
    // is passed as no password.
    const std::string pw = password.toUtf8().toStdString();
    pdf->processFile(QFile::encodeName(path).constData(), password.isEmpty() ? nullptr : pw.c_str());
    return pdf;
}

std::vector<QPDFPageObjectHelper> pages_of(QPDF& pdf)
{
    return QPDFPageDocumentHelper(pdf).getAllPages();
}

QPDFObjectHandle page_handle(QPDF& pdf, int index)
{
    const auto pages = pages_of(pdf);
    if (index < 0 || index >= int(pages.size()))
        throw std::out_of_range("page index");
    return pages[size_t(index)].getObjectHandle();
}

}  // namespace

void use_shipped_translations()
{
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    set_current_language(QStringLiteral("en"));
}

QString make_linked_pdf(const QString& path, int pages, const std::vector<Link>& links)
{
    // The numbered pages go to a sibling file first; qpdf then adds the links and writes to path,
    // and the sibling is removed.
    const QString plain = path + QStringLiteral(".plain.pdf");
    make_pdf(plain, PdfPlan::numbered(pages));
    {
        auto pdf = open(plain);
        const auto all = pages_of(*pdf);
        for (const Link& link : links) {
            // at() throws std::out_of_range when from or to lies outside the pages.
            QPDFObjectHandle from = all.at(size_t(link.from)).getObjectHandle();
            // An /XYZ destination with null left, top and zoom keeps the viewer's position; item 0
            // is then set to the target page object.
            QPDFObjectHandle dest = QPDFObjectHandle::parse("[null /XYZ null null null]");
            dest.setArrayItem(0, all.at(size_t(link.to)).getObjectHandle());
            QPDFObjectHandle annot = pdf->makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [20 800 60 830] /Border [0 0 0] >>"));
            if (link.action) {
                QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
                action.replaceKey("/D", dest);
                annot.replaceKey("/A", action);
            } else {
                annot.replaceKey("/Dest", dest);
            }
            // A page without /Annots gets a new array; otherwise the link is appended after the
            // existing annotations.
            if (!from.hasKey("/Annots"))
                from.replaceKey("/Annots", QPDFObjectHandle::newArray());
            from.getKey("/Annots").appendItem(annot);
        }
        // qpdf keeps the pointer to the name until the end of write().
        const QByteArray file_name = QFile::encodeName(path);
        QPDFWriter writer(*pdf, file_name.constData());
        writer.write();
    }
    QFile::remove(plain);
    return path;
}

QStringList read_annotation_subtypes(const QString& path, int index, const QString& password)
{
    auto pdf = open(path, password);
    QStringList out;
    QPDFObjectHandle annots = page_handle(*pdf, index).getKey("/Annots");
    if (!annots.isArray())
        return out;
    for (QPDFObjectHandle annot : annots.aitems())
        out << QString::fromStdString(annot.getKey("/Subtype").getName()).mid(1);
    return out;
}

std::vector<int> read_link_targets(const QString& path, int index)
{
    auto pdf = open(path);
    const auto all = pages_of(*pdf);
    std::vector<int> out;
    QPDFObjectHandle annots = page_handle(*pdf, index).getKey("/Annots");
    if (!annots.isArray())
        return out;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (annot.getKey("/Subtype").getName() != "/Link")
            continue;
        QPDFObjectHandle dest = annot.getKey("/Dest");
        // A /Dest array is used as it is; otherwise the /D of an /A action is read. A named
        // destination is not resolved and gives -1.
        if (!dest.isArray() && annot.getKey("/A").isDictionary())
            dest = annot.getKey("/A").getKey("/D");
        int target = -1;
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            QPDFObjectHandle page = dest.getArrayItem(0);
            // The page is matched by object and generation number; a direct page item never
            // matches.
            for (size_t i = 0; i < all.size(); ++i)
                if (page.isIndirect() && all[i].getObjectHandle().getObjGen() == page.getObjGen())
                    target = int(i);
        }
        out.push_back(target);
    }
    return out;
}

QStringList read_page_field_names(const QString& path, int index)
{
    auto pdf = open(path);
    QPDFAcroFormDocumentHelper form(*pdf);
    QStringList out;
    const auto all = pages_of(*pdf);
    for (QPDFAnnotationObjectHelper& widget : form.getWidgetAnnotationsForPage(all.at(size_t(index)))) {
        QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(widget);
        if (!field.isNull())
            out << QString::fromStdString(field.getFullyQualifiedName());
    }
    // getWidgetAnnotationsForPage lists every widget of the page; only those whose field is
    // in the form's /Fields count.
    QStringList listed;
    for (QPDFFormFieldObjectHelper& field : form.getFormFields())
        listed << QString::fromStdString(field.getFullyQualifiedName());
    // Names keep the page's widget order, so a field with two widgets on the page is reported
    // twice.
    QStringList known;
    for (const QString& name : out)
        if (listed.contains(name))
            known << name;
    return known;
}

QString read_field_value(const QString& path, const QString& name)
{
    auto pdf = open(path);
    QPDFAcroFormDocumentHelper form(*pdf);
    for (QPDFFormFieldObjectHelper& field : form.getFormFields())
        if (QString::fromStdString(field.getFullyQualifiedName()) == name) {
            QPDFObjectHandle value = field.getValue();
            return QString::fromStdString(value.isName() ? value.getName() : field.getValueAsString());
        }
    return QStringLiteral("<none>");
}

namespace {
void outline_titles(std::vector<QPDFOutlineObjectHelper> items, QStringList& out)
{
    for (QPDFOutlineObjectHelper& item : items) {
        out << QString::fromStdString(item.getTitle());
        // Each title comes before its kids' titles, giving a depth-first pre-order.
        outline_titles(item.getKids(), out);
    }
}
}  // namespace

QStringList read_outline_titles(const QString& path)
{
    auto pdf = open(path);
    QPDFOutlineDocumentHelper outline(*pdf);
    QStringList out;
    outline_titles(outline.getTopLevelOutlines(), out);
    return out;
}

QString read_page_label_style(const QString& path, int index)
{
    auto pdf = open(path);
    QPDFPageLabelDocumentHelper labels(*pdf);
    if (!labels.hasPageLabels())
        return {};
    // A page no label range covers, or a label without /S (a prefix only), returns empty.
    QPDFObjectHandle label = labels.getLabelForPage(index);
    if (!label.isDictionary() || !label.getKey("/S").isName())
        return {};
    return QString::fromStdString(label.getKey("/S").getName());
}

bool pages_share_annotations(const QString& path, int a, int b)
{
    auto pdf = open(path);
    std::set<QPDFObjGen> first;
    QPDFObjectHandle annots_a = page_handle(*pdf, a).getKey("/Annots");
    QPDFObjectHandle annots_b = page_handle(*pdf, b).getKey("/Annots");
    // A page without /Annots shares nothing.
    if (!annots_a.isArray() || !annots_b.isArray())
        return false;
    for (QPDFObjectHandle annot : annots_a.aitems())
        first.insert(annot.getObjGen());
    for (QPDFObjectHandle annot : annots_b.aitems())
        if (annot.isIndirect() && first.count(annot.getObjGen()))
            return true;
    return false;
}

QImage render_page_image(const QString& path, int index)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).filePath(QStringLiteral("page"));
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-f"), QString::number(index + 1), QStringLiteral("-l"), QString::number(index + 1), QStringLiteral("-r"),
                   QStringLiteral("72"), QStringLiteral("-singlefile"), QStringLiteral("-png"), path, root});
    // A timeout, crash or non-zero exit gives a null image.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // -singlefile names the file root.png with no page-number suffix.
    return QImage(root + QStringLiteral(".png"));
}

}  // namespace folvio::testing
