/*
 * Lays several pages of one PDF onto each sheet of a new document, in a grid of cols by rows
 * cells. The geometry helpers work in top-left sheet coordinates: nup_sheet_size picks the
 * orientation, nup_cell_size divides the sheet after margins and gaps, nup_cell_origin finds a
 * slot's cell and nup_placement fits a page into it. nup_pdf checks the input and options, then on
 * a big-stack thread turns each page into a form XObject, copies it into the result and places it,
 * building one content stream per sheet. Pages whose content was copied undecoded are reported
 * after the commit.
 */
#include "core/ops/nup.h"
#include "core/big_stack.h"

#include "core/damage.h"
#include "core/error.h"
#include "core/output.h"
#include "core/pages.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <QDir>
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace folvio {

const std::vector<NUpLayout> LAYOUTS = {{1, 2}, {2, 2}, {2, 3}, {3, 3}, {4, 4}};

// Portrait sizes in points, width before height; each index matches the name at the same index in
// PAGE_SIZE_NAMES.
const std::vector<QSizeF> PAGE_SIZES = {{595.0, 842.0}, {612.0, 792.0}, {842.0, 1191.0}};
const std::vector<const char*> PAGE_SIZE_NAMES = {"a4", "letter", "a3"};

QSizeF nup_cell_size(const NUpOptions& o, const QSizeF& sheet)
{
    const int cols = o.layout.cols, rows = o.layout.rows;
    // For A4 with 2 columns, a margin of 20 and a gap of 10: (595 − 40 − 10) / 2 = 272.5. The
    // clamp gives zero when margins and gaps exceed the sheet, and nup_pdf refuses that case.
    const double w = (sheet.width() - 2 * o.margin - (cols - 1) * o.gap) / cols;
    const double h = (sheet.height() - 2 * o.margin - (rows - 1) * o.gap) / rows;
    return {std::max(0.0, w), std::max(0.0, h)};
}

QSizeF nup_sheet_size(const NUpOptions& o)
{
    const QSizeF portrait = o.sheet;
    const QSizeF landscape(o.sheet.height(), o.sheet.width());
    switch (o.orientation) {
    case NUpOrientation::Portrait:
        return portrait;
    case NUpOrientation::Landscape:
        return landscape;
    case NUpOrientation::Auto:
        break;
    }
    // Auto picks the orientation whose cells have the larger area; a tie keeps portrait.
    const QSizeF p = nup_cell_size(o, portrait), l = nup_cell_size(o, landscape);
    return l.width() * l.height() > p.width() * p.height() ? landscape : portrait;
}

QPointF nup_cell_origin(const NUpOptions& o, const QSizeF& cell, int slot)
{
    int row, col;
    // With 2 columns, row by row, slot 3 is row 1, column 1; with 3 rows and the other order, slot
    // 3 is column 1, row 0.
    if (o.order == NUpOrder::RowByRow) {
        row = slot / o.layout.cols;
        col = slot % o.layout.cols;
    } else {
        col = slot / o.layout.rows;
        row = slot % o.layout.rows;
    }
    return {o.margin + col * (cell.width() + o.gap), o.margin + row * (cell.height() + o.gap)};
}

QRectF nup_placement(const QRectF& cell, const QSizeF& page)
{
    // The smaller ratio keeps the aspect and fits both sides; a page smaller than the cell is
    // scaled up. A 595 × 842 page in a 272.5 × 401 cell scales by 0.458 to 272.5 × 385.6 and is
    // centred 7.7 below the cell's top.
    const double scale = std::min(cell.width() / page.width(), cell.height() / page.height());
    const QSizeF size = page * scale;
    return {cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height()};
}

namespace {

// Whether a stream's data decodes.
bool decodes(QPDFObjectHandle stream)
{
    Pl_Discard discard;
    try {
        // The data is decoded at the generalized level into a discarding pipeline with warnings
        // suppressed; a false return or any exception counts as not decoding.
        return stream.pipeStreamData(&discard, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

// A page whose content is split over several streams, one of which does not decode.
struct NUpDamagedPage {
    QString stream;  // "4 0 R"
};

// The page as a form XObject whose matrix turns it upright. qpdf fills the form with the
// page's content decoded; a content stream whose data does not decode is put into the form
// as it is instead (its data with its filters), as the other page operations copy it, and
// *damaged is set. Several content streams of which one is damaged cannot be joined into
// one form: such a page is refused in plain words (NUpDamagedPage).
QPDFObjectHandle page_form(QPDFPageObjectHelper& page, bool* damaged)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    // A one-element array is treated as its single stream, so it can take the raw-copy path below.
    if (contents.isArray() && contents.getArrayNItems() == 1)
        contents = contents.getArrayItem(0);
    // Only arrays of two or more streams reach this check, and one undecodable part refuses the
    // whole page.
    if (contents.isArray())
        for (QPDFObjectHandle part : contents.getArrayAsVector())
            if (part.isStream() && !decodes(part))
                throw NUpDamagedPage{QString::fromStdString(part.unparse())};
    QPDFObjectHandle form = page.getFormXObjectForPage(true);
    if (!contents.isStream())
        return form;
    if (decodes(contents)) {
        try {
            // What qpdf's form reads: the page's content as one piece.
            Pl_Discard whole;
            // This reads the page's content as one piece, the way qpdf's form reads it; if that
            // throws, the raw copy below is used instead.
            page.pipeContents(&whole);
            return form;
        } catch (const std::exception&) {
        }
    }
    // A copy of the content stream itself, its data read from the file as it is when written,
    // with the form's entries.
    QPDFObjectHandle copy = contents.copyStream();
    QPDFObjectHandle copy_dict = copy.getDict();
    QPDFObjectHandle form_dict = form.getDict();
    // The copy keeps its own length and filter entries, which describe its still-encoded data, and
    // takes every other entry from the form.
    for (const std::string& key : form_dict.getKeys())
        if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
            copy_dict.replaceKey(key, form_dict.getKey(key));
    *damaged = true;
    return copy;
}

}  // namespace

NUpResult nup_pdf(const QString& input, const QString& output, const NUpOptions& options, const QString& password)
{
    const WorkingOn working_on(input);
    OutputFile out(output, {input});
    const qpdf::Document source = qpdf::Document::open(input, password);
    const int count = source.page_count();
    if (count == 0)
        throw NUpRefusal(open_problem_text(OpenProblem::NoPages, input));
    // Written as a negation so that a NaN gap fails the test and is refused too.
    if (!(options.gap >= 0 && options.gap <= MAX_NUP_GAP))
        throw Error(t(QStringLiteral("tool.nup.bad_gap"), {{QStringLiteral("max"), MAX_NUP_GAP}}));
    if (!(options.margin >= 0 && options.margin <= MAX_NUP_MARGIN))
        throw Error(t(QStringLiteral("tool.nup.bad_margin"), {{QStringLiteral("max"), MAX_NUP_MARGIN}}));
    const QSizeF sheet = nup_sheet_size(options);
    const QSizeF cell = nup_cell_size(options, sheet);
    // Cells clamped to zero by nup_cell_size are refused here, before any page is copied.
    if (cell.width() <= 0 || cell.height() <= 0)
        throw NUpRefusal(t(QStringLiteral("tool.nup.cells_too_small")));
    const int per_sheet = options.layout.cols * options.layout.rows;
    // Rounded up: 10 pages at 4 per sheet give (10 + 3) / 4 = 3 sheets, the last one partly
    // filled.
    const int sheets = (count + per_sheet - 1) / per_sheet;

    qpdf::Document result = qpdf::Document::create();
    bool damaged = false;
    run_on_big_stack([&] {
        qpdf::guard([&] {
            QPDF& src = source.qpdf();
            QPDF& dst = result.qpdf();
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(src).getAllPages();
            const QList<int> order = resolve_pages({}, int(pages.size()));
            QPDFPageDocumentHelper dst_pages(dst);
            for (int s = 0; s < sheets; ++s) {
                // Each sheet gets its own resources, so the /Fx names can repeat from sheet to
                // sheet.
                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
                QPDFObjectHandle page_dict = QPDFObjectHandle::newDictionary();
                page_dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                page_dict.replaceKey("/MediaBox",
                                     QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, sheet.width(), sheet.height())));
                page_dict.replaceKey("/Resources", resources);
                QPDFPageObjectHelper sheet_page(dst.makeIndirectObject(page_dict));
                std::string content;
                for (int slot = 0; slot < per_sheet; ++slot) {
                    const int k = s * per_sheet + slot;
                    // The last sheet stops at the final page and leaves its remaining cells empty.
                    if (k >= order.size())
                        break;
                    QPDFPageObjectHelper& page = pages[size_t(order[k])];
                    // The page as a form XObject whose matrix turns it upright.
                    QPDFObjectHandle own_form;
                    try {
                        own_form = page_form(page, &damaged);
                    } catch (const NUpDamagedPage& part) {
                        throw Error(t(QStringLiteral("tool.nup.damaged_page"),
                                      {{QStringLiteral("path"), QDir::toNativeSeparators(input)}, {QStringLiteral("page"), order[k] + 1}}),
                                    QStringLiteral("content stream %1 cannot be decoded").arg(part.stream));
                    }
                    QPDFObjectHandle form = dst.copyForeignObject(own_form);
                    // The name is unique on the sheet by slot index: /Fx0, /Fx1 and so on.
                    const std::string name = "/Fx" + std::to_string(slot);
                    sheet_page.getObjectHandle().getKey("/Resources").getKey("/XObject").replaceKey(name, form);
                    // The page's displayed size, rotation applied.
                    const QPDFObjectHandle::Rectangle box = form.getDict().getKey("/BBox").getArrayAsRectangle();
                    double pw = box.urx - box.llx, ph = box.ury - box.lly;
                    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
                    // The rotation is normalised to 0–359, so −90 becomes ((−90 % 360) + 360) %
                    // 360 = 270, which swaps width and height.
                    const int turns = rotate.isInteger() ? ((int(rotate.getIntValue()) % 360) + 360) % 360 : 0;
                    if (turns == 90 || turns == 270)
                        std::swap(pw, ph);
                    const QPointF origin = nup_cell_origin(options, cell, slot);
                    const QRectF placed = nup_placement(QRectF(origin, cell), QSizeF(pw, ph));
                    // Top-left placement to PDF's bottom-left coordinates.
                    const QPDFObjectHandle::Rectangle target(placed.left(), sheet.height() - placed.bottom(), placed.right(),
                                                             sheet.height() - placed.top());
                    // The form is placed without inverting its transformations, and may shrink or
                    // grow to fill the target.
                    content += sheet_page.placeFormXObject(form, name, target, false, true, true);
                }
                // The sheet's content stream is set only after every slot has appended its drawing
                // operators.
                sheet_page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&dst, content));
                dst_pages.addPage(sheet_page, false);
            }
        });
    });
    qpdf::WriteOptions write;
    write.compress = true;
    write.object_streams = true;
    // The result's encryption follows that of the opened source.
    write.encryption_of = &source;
    result.write(out, write);
    out.commit();
    // Damaged pages are noted only once the output has been committed.
    if (damaged)
        note_damaged_copy(input);
    return {sheets};
}

}  // namespace folvio
