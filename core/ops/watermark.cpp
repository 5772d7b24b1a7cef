#include "core/ops/watermark.h"
#include "core/big_stack.h"

#include "core/error.h"
#include "core/output.h"
#include "core/pages.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace folvio {

namespace {

QPDFObjectHandle content_stream(QPDF& pdf, const std::string& text)
{
    return QPDFObjectHandle::newStream(&pdf, text);
}

// Puts the form XObject on the page beneath or over the page's own drawing, at the form's
// own coordinates.
void stamp_page(QPDF& pdf, QPDFPageObjectHelper page, QPDFObjectHandle form, bool above)
{
    QPDFObjectHandle page_dict = page.getObjectHandle();
    QPDFObjectHandle resources = page_dict.getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page_dict.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    // Pages often share their resources: the stamp is entered once and found again.
    std::string name;
    for (const std::string& key : xobjects.getKeys())
        if (xobjects.getKey(key).getObjGen() == form.getObjGen())
            name = key;
    if (name.empty()) {
        int suffix = 1;
        name = resources.getUniqueResourceName("/Fxw", suffix);
        xobjects.replaceKey(name, form);
    }
    const std::string draw = "q " + name + " Do Q\n";
    if (above) {
        // The page's own drawing may leave the graphics state changed (a transformation, a
        // clip); it is put in its own q … Q so that the stamp starts from the page's default.
        page.addPageContents(content_stream(pdf, "q\n"), true);
        page.addPageContents(content_stream(pdf, "\nQ\n" + draw), false);
    } else {
        page.addPageContents(content_stream(pdf, draw), true);
    }
}

}  // namespace

void watermark_pdf(const QString& input, const QString& stamp, const QString& pages_text, bool above, const QString& output,
                   const QString& password)
{
    const WorkingOn working_on(input);
    qpdf::Document doc = qpdf::Document::open(input, password);
    const qpdf::Document stamp_doc = qpdf::Document::open(stamp);
    if (stamp_doc.page_count() == 0)
        throw Error(t(QStringLiteral("tool.watermark.no_pages")));
    const int total = doc.page_count();
    if (total == 0)
        throw OpenError(OpenProblem::NoPages, input);
    const QList<int> targets = distinct_pages(resolve_pages(pages_text, total), total);
    OutputFile out(output, {input, stamp});
    run_on_big_stack([&] {
        qpdf::guard([&] {
            QPDF& pdf = doc.qpdf();
            // Resources a page inherits from the page tree become its own, so that adding the
            // stamp to them touches no other page.
            pdf.pushInheritedAttributesToPage();
            QPDFPageObjectHelper stamp_page_helper = QPDFPageDocumentHelper(stamp_doc.qpdf()).getAllPages().front();
            // Without the stamp page's /Rotate and /UserUnit: its content keeps its coordinates.
            const QPDFObjectHandle foreign_form = stamp_page_helper.getFormXObjectForPage(false);
            const QPDFObjectHandle form = pdf.copyForeignObject(foreign_form);
            const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
            for (const int index : targets)
                stamp_page(pdf, pages[size_t(index)], form, above);
        });
    });
    // The stamp's file stays open (stamp_doc) until its copied objects are written.
    // Protected as the input is (the stamp's own protection is not carried over).
    qpdf::WriteOptions write;
    write.encryption_of = &doc;
    doc.write(out, write);
    out.commit();
}

}  // namespace folvio
