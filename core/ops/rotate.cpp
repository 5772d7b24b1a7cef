/*
 * Turns selected pages of a PDF and writes the whole document to a new file. The angle is checked
 * before the file opens; the page text is resolved against the page count and reduced to distinct
 * indices, so a page listed twice is turned once.
 */
#include "core/ops/rotate.h"
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/output.h"
#include "core/pages.h"
#include "core/qpdf/document.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace folvio {

void rotate_pdf(const QString& input, const QString& pages_text, int angle, const QString& output, const QString& password)
{
    const WorkingOn working_on(input);
    if (angle != 90 && angle != 180 && angle != 270)
        throw Error(t(QStringLiteral("tool.rotate.bad_angle"), {{QStringLiteral("angle"), angle}}));
    qpdf::Document doc = qpdf::Document::open(input, password);
    const int total = doc.page_count();
    if (total == 0)
        throw OpenError(OpenProblem::NoPages, input);
    const QList<int> chosen = distinct_pages(resolve_pages(pages_text, total), total);
    OutputFile out(output, {input});
    qpdf::guard([&] {
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc.qpdf()).getAllPages();
        for (const int index : chosen) {
            QPDFPageObjectHelper page = pages[size_t(index)];
            // true makes the angle relative: a page already at 90 turned by 180 ends at 270.
            page.rotatePage(angle, true);
        }
    });
    // A protected input gives a result protected as it is.
    qpdf::WriteOptions write;
    write.encryption_of = &doc;
    doc.write(out, write);
    out.commit();
    qpdf::release(std::move(doc));
}

}  // namespace folvio
