/*
 * Writes chosen pages of one PDF, in a given order, into a new document, optionally adding a
 * multiple of 90 degrees to each copy's display rotation. The Document overload checks the order
 * and the turns before any output exists, copies the pages into a fresh document, rotates the
 * copies and writes them with the source's protection; the file overload opens the input with the
 * password and hands it on.
 */
#include "core/ops/reorder.h"

#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QSet>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>

namespace folvio {

void reorder_pdf(const qpdf::Document& source, const QList<int>& order, const QString& output, const QList<int>& turns)
{
    const int total = source.page_count();
    if (total == 0)
        throw OpenError(OpenProblem::NoPages, source.path());
    // An order that keeps no page would write a document without pages.
    if (order.isEmpty())
        throw Error(t(QStringLiteral("tool.reorder.empty_order")));
    QSet<int> seen;
    // Each index must lie inside the document and occur once; errors name the page one-based, so
    // index 5 in a 5-page file reads as page 6 of 5.
    for (const int index : order) {
        if (index < 0 || index >= total)
            throw Error(
                t(QStringLiteral("tool.reorder.page_missing"), {{QStringLiteral("page"), index + 1}, {QStringLiteral("total"), total}}));
        if (seen.contains(index))
            throw Error(t(QStringLiteral("tool.reorder.page_twice"), {{QStringLiteral("page"), index + 1}}));
        seen.insert(index);
    }
    // An empty turns list means no rotation; otherwise turns[i] belongs to order[i], position by
    // position.
    if (!turns.isEmpty() && turns.size() != order.size())
        throw Error(QStringLiteral("%1 turns were given for %2 pages.").arg(turns.size()).arg(order.size()));
    // Negative multiples pass, since -90 % 90 is 0 in C++.
    for (const int angle : turns)
        if (angle % 90 != 0)
            throw Error(t(QStringLiteral("tool.reorder.bad_angle"), {{QStringLiteral("angle"), angle}}));
    // Made only after every check, so an output naming the source file is refused before any page
    // is copied.
    OutputFile out(output, {source.path()});
    qpdf::Document result = qpdf::Document::create();
    qpdf::copy_pages(result, source, order);
    // When every angle is a whole turn, or there are none, the rotation pass is skipped.
    if (std::any_of(turns.begin(), turns.end(), [](int angle) { return angle % 360 != 0; })) {
        qpdf::guard([&] {
            const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(result.qpdf()).getAllPages();
            for (qsizetype i = 0; i < turns.size(); ++i) {
                // Brings any multiple into 0..359: -90 gives (-90 + 360) % 360 = 270, 450 gives
                // (90 + 360) % 360 = 90.
                const int angle = (turns[i] % 360 + 360) % 360;
                if (angle != 0)
                    QPDFPageObjectHelper(pages[size_t(i)]).rotatePage(angle, true);
            }
        });
    }
    qpdf::WriteOptions write;
    // The result is protected as the source is.
    write.encryption_of = &source;
    result.write(out, write);
    out.commit();
}

void reorder_pdf(const QString& input, const QList<int>& order, const QString& output, const QString& password, const QList<int>& turns)
{
    const WorkingOn working_on(input);
    reorder_pdf(qpdf::Document::open(input, password), order, output, turns);
}

}  // namespace folvio
