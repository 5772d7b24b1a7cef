/*
 * Builds an inventory of a Document and compares two of them. inventory reads each page's
 * rotation, box sizes and annotation subtypes, then the page labels, the outline and the form
 * fields, all inside guard so that qpdf's exceptions leave as folvio errors. inventory_loss checks
 * the page count first, then each page, then labels, outline and fields, and stops at the first
 * difference it finds.
 */
#include "core/qpdf/inventory.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <map>

namespace folvio::qpdf {

namespace {

// The size comes from the absolute extents, so a box whose corners are given in reverse order
// reads the same. For example, [0 0 595.3 841.9] gives "595 x 842".
QString box_size(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return QStringLiteral("?");
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return QStringLiteral("%1 x %2")
        .arg(qlonglong(std::llround(std::fabs(r.urx - r.llx))))
        .arg(qlonglong(std::llround(std::fabs(r.ury - r.lly))));
}

// The value is rounded, and a negative remainder is brought into 0..359: -90 gives ((-90 % 360) +
// 360) % 360 = 270, and 450 gives 90. A missing or non-numeric /Rotate counts as 0.
int page_rotation(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isNumber())
        return 0;
    const long long value = std::llround(rotate.getNumericValue());
    return int(((value % 360) + 360) % 360);
}

// Walks depth first, each item before its kids one level deeper. The page is the one-based index
// of the destination's object. It is "-" when the destination is not an indirect object or is not
// one of the document's pages.
void walk_outline(std::vector<QPDFOutlineObjectHelper> items, int level, const std::map<QPDFObjGen, int>& page_index, QStringList& out)
{
    for (QPDFOutlineObjectHelper& item : items) {
        QPDFObjectHandle dest = item.getDestPage();
        const auto found = dest.isIndirect() ? page_index.find(dest.getObjGen()) : page_index.end();
        const QString page = found == page_index.end() ? QStringLiteral("-") : QString::number(found->second + 1);
        out << QStringLiteral("%1/%2/%3").arg(level).arg(QString::fromStdString(item.getTitle()), page);
        walk_outline(item.getKids(), level + 1, page_index, out);
    }
}

}  // namespace

Inventory inventory(const Document& doc)
{
    return guard([&] {
        QPDF& pdf = doc.qpdf();
        Inventory inv;
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (QPDFPageObjectHelper& page : pages) {
            PageInventory p;
            p.rotation = page_rotation(page);
            p.media_size = box_size(page.getMediaBox());
            p.crop_size = box_size(page.getCropBox());
            for (QPDFAnnotationObjectHelper& annot : page.getAnnotations()) {
                const std::string subtype = annot.getSubtype();
                if (subtype != "/Popup")
                    p.annotations << QString::fromStdString(subtype);
            }
            inv.pages << p;
        }
        QPDFPageLabelDocumentHelper labels(pdf);
        if (labels.hasPageLabels()) {
            // Each page gets exactly one entry, and a label that is not a dictionary is kept as an
            // empty string. The list therefore lines up with the pages by index.
            for (size_t i = 0; i < pages.size(); ++i) {
                QPDFObjectHandle label = labels.getLabelForPage(static_cast<long long>(i));
                inv.labels << QString::fromStdString(label.isDictionary() ? label.unparse() : std::string());
            }
        }
        // Maps each page's object and generation number to its zero-based index, so outline
        // destinations can be resolved without searching the pages.
        std::map<QPDFObjGen, int> page_index;
        for (size_t i = 0; i < pages.size(); ++i)
            page_index[pages[i].getObjectHandle().getObjGen()] = int(i);
        QPDFOutlineDocumentHelper outline(pdf);
        walk_outline(outline.getTopLevelOutlines(), 1, page_index, inv.outline);
        QPDFAcroFormDocumentHelper form(pdf);
        if (form.hasAcroForm()) {
            for (QPDFFormFieldObjectHelper& field : form.getFormFields())
                inv.fields << QString::fromStdString(field.getFullyQualifiedName() + "=" + field.getValueAsString());
            // Sorting makes the comparison ignore the order in which the document lists its
            // fields.
            inv.fields.sort();
        }
        return inv;
    });
}

QString inventory_loss(const Inventory& before, const Inventory& after)
{
    // The page count is checked first because the loop below pairs the pages by index.
    if (before.pages.size() != after.pages.size())
        return QStringLiteral("%1 pages became %2").arg(before.pages.size()).arg(after.pages.size());
    for (qsizetype i = 0; i < before.pages.size(); ++i) {
        const PageInventory& a = before.pages[i];
        const PageInventory& b = after.pages[i];
        const QString page = QStringLiteral("page %1: ").arg(i + 1);
        if (a.rotation != b.rotation)
            return page + QStringLiteral("rotation %1 became %2").arg(a.rotation).arg(b.rotation);
        if (a.media_size != b.media_size)
            return page + QStringLiteral("media box %1 became %2").arg(a.media_size, b.media_size);
        if (a.crop_size != b.crop_size)
            return page + QStringLiteral("crop box %1 became %2").arg(a.crop_size, b.crop_size);
        if (a.annotations != b.annotations)
            return page + QStringLiteral("annotations [%1] became [%2]")
                              .arg(a.annotations.join(QLatin1Char(' ')), b.annotations.join(QLatin1Char(' ')));
    }
    // Labels and outline are compared as whole lists and reported only as changed. Fields are
    // reported with their full contents before and after.
    if (before.labels != after.labels)
        return QStringLiteral("page labels changed");
    if (before.outline != after.outline)
        return QStringLiteral("outline changed");
    if (before.fields != after.fields)
        return QStringLiteral("form fields [%1] became [%2]")
            .arg(before.fields.join(QStringLiteral(", ")), after.fields.join(QStringLiteral(", ")));
    return {};
}

}  // namespace folvio::qpdf
