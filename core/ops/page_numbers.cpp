/*
 * Numbers the chosen pages of a PDF. qpdf reads the true page count, and MuPDF, on the input or on
 * a qpdf rewrite of it, searches a band at the top or bottom of each numbered page for existing
 * numbers, optionally redacts them and stamps the new labels. qpdf then writes the final file with
 * the input's encryption. The label, position and band helpers are free functions that the
 * operation calls for each page. The caller's decide callback is asked once, and only when
 * existing numbers were found.
 */
#include "core/ops/page_numbers.h"
#include "core/settings/i18n.h"

#include "core/cleanup.h"
#include "core/damage.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/edit.h"
#include "core/output.h"
#include "core/pages.h"
#include "core/passwords.h"
#include "core/qpdf/document.h"

#include <QDir>
#include <QTemporaryDir>
#include <optional>

#include <QRegularExpression>
#include <algorithm>

namespace folvio {

// The second string is the code page_number_position reads: a first letter t means top (anything
// else means bottom), and a second letter l, c or r sets the horizontal alignment.
const std::vector<PagePosition> POSITIONS = {
    {"tool.page_numbers.pos.top_left", "tl"},      {"tool.page_numbers.pos.top_center", "tc"},
    {"tool.page_numbers.pos.top_right", "tr"},     {"tool.page_numbers.pos.bottom_left", "bl"},
    {"tool.page_numbers.pos.bottom_center", "bc"}, {"tool.page_numbers.pos.bottom_right", "br"},
};

// Patterns for page_number_label, where {n} and {total} are replaced.
const std::vector<PageFormat> FORMATS = {
    {"tool.page_numbers.fmt.simple", "{n}"},
    {"tool.page_numbers.fmt.slash", "{n} / {total}"},
    {"tool.page_numbers.fmt.page", "Page {n}"},
    {"tool.page_numbers.fmt.page_of", "Page {n} of {total}"},
};

// Distance of the label from the page edge: font 12 gives 20 points, while font 8 stays at the 18
// point floor.
double page_number_margin(int font_size)
{
    return std::max(18.0, font_size + 8.0);
}

// Height of the strip searched for existing numbers: font 12 gives the 50 point floor, and font 20
// gives 80.
double page_number_band_height(int font_size)
{
    return std::max(50.0, font_size * 4.0);
}

QList<int> numbered_pages(int page_count, const PageNumberOptions& options)
{
    QList<int> out;
    // start_page is 1-based, so start_page 3 drops indices 0 and 1 even when the page selection
    // names them.
    for (const int index : distinct_pages(resolve_pages(options.pages, page_count), page_count))
        if (index >= options.start_page - 1)
            out << index;
    return out;
}

// k is the 1-based position among the numbered pages and n is their count; with start_number 5 and
// n 10, the first label reads 5 and {total} reads 14, which is the number the last page gets.
QString page_number_label(const QString& pattern, int k, int n, int start_number)
{
    QString label = pattern;
    label.replace(QStringLiteral("{n}"), QString::number(start_number + k - 1));
    label.replace(QStringLiteral("{total}"), QString::number(n + start_number - 1));
    return label;
}

QPointF page_number_position(const QSizeF& page, const QString& label, const PageNumberOptions& options)
{
    const double size = options.font_size;
    const double margin = page_number_margin(options.font_size);
    // The label width is estimated as half the font size per character: "3 / 10" at 12 points is
    // 36 points wide, so centred on a 595 point page it starts at x 279.5.
    const double w = label.size() * size * 0.5;
    const bool top = options.position.startsWith(QLatin1Char('t'));
    // A bottom label sits a margin above the lower edge, pushed down by 0.3 of the font size: on
    // an 842 point page at size 12, y is 842 − 20 + 3.6 = 825.6.
    const double y = top ? margin : page.height() - margin + size * 0.3;
    // A one-letter position centres the label.
    const QChar align = options.position.size() > 1 ? options.position[1] : QLatin1Char('c');
    double x = (page.width() - w) / 2;
    if (align == QLatin1Char('l'))
        x = margin;
    else if (align == QLatin1Char('r'))
        x = page.width() - margin - w;
    return {x, y};
}

bool looks_like_page_number(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\s*(?:\\d+\\s*(?:/\\s*\\d+)?|(?:page|página|pagina|seite|stránka)\\s+\\d+(?:\\s+(?:of|de|sur|von|di|van)\\s+\\d+)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The text is trimmed first; "12", "3 / 10" and "Page 4 of 9" match in any letter case, while
    // any other words around the number prevent a match.
    return pattern.match(text.trimmed()).hasMatch();
}

namespace {

// The MuPDF view of the input, on a copy that qpdf rewrote when MuPDF does not see the
// pages qpdf finds (a page tree that MuPDF cannot follow, or whose /Count lies).
struct MuInput {
    mu::Document doc;
    int pages = 0;
};

MuInput open_for_mupdf(const QString& input, const QString& password, const qpdf::Document& reference, int pages,
                       const QTemporaryDir& scratch)
{
    // Repair is allowed only on the real input; a document that is not a PDF, or whose page count
    // differs from qpdf's, yields nullopt so the caller can try the rewrite.
    auto try_open = [&](const QString& path) -> std::optional<MuInput> {
        // The scratch copy is this operation's own file: never a repair to note.
        OpenRequest request;
        request.password = password;
        request.remembered = false;
        request.repair = path == input ? Repair::Allowed : Repair::None;
        mu::Document doc;
        try {
            doc = mu::open(path, request);
        } catch (const PasswordError&) {
            // MuPDF's password failure is reported as qpdf's, naming the input even when the
            // scratch copy was the file opened, and telling whether a password was given.
            throw qpdf::PasswordError(input, !password.isEmpty());
        }
        if (!doc.pdf())
            return std::nullopt;
        const int count = mu::page_count(doc);
        if (count != pages)
            return std::nullopt;
        return MuInput{std::move(doc), count};
    };
    // A password failure is passed on; any other Error from the direct open falls through to the
    // rewrite, just as a nullopt does.
    try {
        if (std::optional<MuInput> direct = try_open(input))
            return std::move(*direct);
    } catch (const qpdf::PasswordError&) {
        throw;
    } catch (const Error&) {
    }
    // qpdf's rewrite, its page tree the one qpdf read; protected as the input is (a protected
    // document is never written decrypted).
    const QString copy = QDir(scratch.path()).filePath(QStringLiteral("input.pdf"));
    // The copy is written with the reference's encryption, so a protected input stays protected in
    // the scratch folder.
    qpdf::WriteOptions keep;
    keep.encryption_of = &reference;
    reference.write(copy, keep);
    // Only a rewrite that MuPDF reads with the right page count counts as a repair and is noted
    // against the input.
    if (std::optional<MuInput> repaired = try_open(copy)) {
        note_repaired(input);
        return std::move(*repaired);
    }
    throw Error(t(QStringLiteral("msg.pages_unreadable"), {{QStringLiteral("path"), QDir::toNativeSeparators(input)}}));
}

}  // namespace

PageNumberResult write_page_numbers(const QString& input, const QString& output, const PageNumberOptions& options,
                                    const std::function<ExistingNumbers(int)>& decide, const QString& given_password)
{
    const WorkingOn working_on(input);
    const QString password = password_for(input, given_password);
    OutputFile out(output, {input});
    // The page count comes from qpdf's walk of the real page list, never from a /Count.
    const qpdf::Document original = qpdf::Document::open(input, password);
    const int count = original.page_count();
    // A document without pages is refused before any scratch folder is made.
    if (count == 0)
        throw OpenError(OpenProblem::NoPages, input);
    const QList<int> pages = numbered_pages(count, options);
    QTemporaryDir scratch(temporary_folder_pattern(QStringLiteral("numbers")));
    if (!scratch.isValid())
        throw Error(file_problem_text(FileProblem::NoTemporary, {}, scratch.errorString()));
    const TemporaryGuard scratch_guard(scratch.path());
    MuInput mu_input = open_for_mupdf(input, password, original, count, scratch);
    mu::Document& doc = mu_input.doc;
    const bool top = options.position.startsWith(QLatin1Char('t'));
    const double band = page_number_band_height(options.font_size);

    PageNumberResult result;
    QMap<int, QList<QRectF>> found;
    // Each numbered page's strip, band high and at the same edge as the new label, is searched;
    // every matching span's box is recorded under its page index, so found has one entry per page
    // and pages_with_existing counts pages, not spans.
    for (const int index : pages) {
        mu::Page page = mu::load_page(doc, index);
        const QRectF rect = mu::page_rect(page);
        const QRectF strip = top ? QRectF(rect.left(), rect.top(), rect.width(), band)
                                 : QRectF(rect.left(), rect.bottom() - band, rect.width(), band);
        for (const mu::TextSpan& span : mu::text_spans(page, strip))
            if (looks_like_page_number(span.text))
                found[index] << span.box;
    }
    result.pages_with_existing = int(found.size());
    if (!found.isEmpty()) {
        // Without a decide callback, existing numbers are kept; Cancel returns before anything is
        // saved, leaving numbered and written at their defaults.
        const ExistingNumbers choice = decide ? decide(int(found.size())) : ExistingNumbers::Keep;
        if (choice == ExistingNumbers::Cancel)
            return result;
        // The white redactions cover only the recorded boxes, and they run before the labels are
        // inserted, so the new labels are not touched by them.
        if (choice == ExistingNumbers::Remove)
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                mu::redact_areas(doc, it.key(), it.value(), Qt::white);
    }

    const int n = int(pages.size());
    // k runs 1-based over the numbered pages in their order, so skipped pages get no label and do
    // not advance the count.
    for (int k = 1; k <= n; ++k) {
        const int index = pages[k - 1];
        const QRectF rect = mu::page_rect(doc, index);
        const QString label = page_number_label(options.pattern, k, n, options.start_number);
        // The position is relative to the page's top-left corner, so it is shifted by the page
        // rectangle's origin.
        const QPointF at = page_number_position(rect.size(), label, options) + rect.topLeft();
        mu::insert_text(doc, index, at, label, options.font_size, Qt::black);
    }
    // MuPDF writes its changes with the input's encryption and without collecting garbage
    // (its collection recurses over the object graph, which hostile files make deep enough to
    // overflow the stack); qpdf then writes the final file, keeping only the objects in use
    // and the input's encryption with the same passwords.
    const QString edited = QDir(scratch.path()).filePath(QStringLiteral("edited.pdf"));
    mu::SaveOptions save;
    save.encryption = mu::Encryption::Keep;
    mu::save(doc, edited, save);
    // Damaged content the edited copy carries is the input's.
    const DamageAlias alias(edited, input);
    const qpdf::Document result_doc = qpdf::Document::open(edited, password);
    // A page count changed by MuPDF's save is refused instead of written.
    if (result_doc.page_count() != count)
        throw Error(t(QStringLiteral("msg.page_count_changed"),
                      {{QStringLiteral("after"), result_doc.page_count()}, {QStringLiteral("before"), count}}));
    qpdf::WriteOptions write;
    write.compress = true;
    write.object_streams = true;
    // An encrypted input's encryption is passed on to the result; compression and object streams
    // apply in either case.
    if (original.is_encrypted())
        write.encryption_of = &original;
    result_doc.write(out, write);
    out.commit();
    // written and numbered are set only after commit returns.
    result.written = true;
    result.numbered = n;
    return result;
}

}  // namespace folvio
