#include "core/edit/edit.h"
#include "core/edit/edit_check.h"
#include "core/settings/i18n.h"

#include "core/cleanup.h"
#include "core/damage.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/edit.h"
#include "core/output.h"
#include "core/qpdf/document.h"

#include <QDir>
#include <QFileInfo>
#include <QMultiHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <optional>

namespace folvio {

namespace {

QString describe(const PendingEdit& edit, int position)
{
    return t(QStringLiteral("edit.in_edit"),
             {{QStringLiteral("number"), position}, {QStringLiteral("type"), edit.type}, {QStringLiteral("page"), edit.page + 1}});
}

void check_page(const mu::Document& doc, int page)
{
    const int count = mu::page_count(doc);
    if (page < 0 || page >= count)
        throw Error(t(QStringLiteral("msg.no_such_page"), {{QStringLiteral("page"), page + 1}, {QStringLiteral("count"), count}}));
}

void require_file(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw Error(file_problem_text(FileProblem::NoSuchFile, path));
}

// How far a character may move and still count as the same character where it was:
// MuPDF's rewriting of a page's content moves glyphs by rounding noise (a ten-thousandth of
// a point); a removal that disturbs its neighbours moves them by whole glyph widths.
constexpr double SAME_PLACE = 0.05;

bool is_space(const mu::PlacedChar& ch)
{
    return ch.c <= 0xFFFF && QChar(char16_t(ch.c)).isSpace();
}

// Pairs the characters of one list with those of another that show the same character at the
// same place (within SAME_PLACE), each used once. Returns for each character of `from`
// whether it found its pair.
QList<bool> pair_up(const QList<mu::PlacedChar>& from, const QList<mu::PlacedChar>& to)
{
    QMultiHash<char32_t, qsizetype> by_char;
    for (qsizetype i = 0; i < to.size(); ++i)
        by_char.insert(to[i].c, i);
    QList<bool> used(to.size(), false), found(from.size(), false);
    for (qsizetype i = 0; i < from.size(); ++i) {
        for (auto it = by_char.constFind(from[i].c); it != by_char.constEnd() && it.key() == from[i].c; ++it) {
            const QPointF d = to[it.value()].origin - from[i].origin;
            if (!used[it.value()] && std::abs(d.x()) <= SAME_PLACE && std::abs(d.y()) <= SAME_PLACE) {
                used[it.value()] = true;
                found[i] = true;
                break;
            }
        }
    }
    return found;
}

// The characters other than white space, split by whether their box centre lies inside the area.
std::pair<QList<mu::PlacedChar>, QList<mu::PlacedChar>> split_by_area(const QList<mu::PlacedChar>& chars, const QRectF& area)
{
    std::pair<QList<mu::PlacedChar>, QList<mu::PlacedChar>> out;
    for (const mu::PlacedChar& ch : chars)
        if (!is_space(ch))
            (area.contains(ch.box.center()) ? out.first : out.second) << ch;
    return out;
}

// Removes what lies under the area and paints it. Fails when text would stay under it, and
// when the removal would disturb text beside it (MuPDF's redaction can move the text that
// follows a text object it removed whole).
// The words (three characters or more) that the characters under the area make, in order.
QStringList words_of(const QList<mu::PlacedChar>& under)
{
    QStringList words;
    QString word;
    auto flush = [&] {
        if (word.size() >= 3 && !words.contains(word))
            words << word;
        word.clear();
    };
    const mu::PlacedChar* last = nullptr;
    for (const mu::PlacedChar& ch : under) {
        const QString c = QString::fromUcs4(&ch.c, 1);
        // A new line, or a gap wider than a space, ends a word too.
        if (last && (std::abs(ch.origin.y() - last->origin.y()) > 1 || ch.origin.x() < last->origin.x() ||
                     ch.box.left() - last->box.right() > 0.25 * last->box.height()))
            flush();
        if (c.size() == 1 && !c[0].isLetterOrNumber() && c[0] != QLatin1Char('@') && c[0] != QLatin1Char('.') && c[0] != QLatin1Char('-'))
            flush();
        else
            word += c;
        last = &ch;
    }
    flush();
    return words;
}

struct Removed {
    QStringList words;
    bool paths = false;
};

void redact(const mu::Document& doc, int page, const QRectF& area, const QColor& fill, Removed* removed = nullptr)
{
    const QRectF box = area.normalized();
    const mu::AllLayersShown shown(doc);
    const QList<mu::PlacedChar> all_before = mu::page_chars(mu::load_page(doc, page));
    const QList<mu::PlacedChar> beside = split_by_area(all_before, box).second;
    if (removed) {
        QList<mu::PlacedChar> under;  // white space included: it ends words
        for (const mu::PlacedChar& ch : all_before)
            if (box.contains(ch.box.center()))
                under << ch;
        for (const QString& w : words_of(under))
            if (!removed->words.contains(w))
                removed->words << w;
        removed->paths = removed->paths || mu::paths_under(mu::load_page(doc, page), box);
    }
    mu::clear_annotations_under(doc, page, box);
    mu::redact_precisely(doc, page, box, fill);
    const auto [under, outside] = split_by_area(mu::page_chars(mu::load_page(doc, page)), box);
    // A neighbour whose centre was on the edge may now count as under the box by a hair.
    const QList<bool> neighbour = pair_up(under, beside);
    if (neighbour.contains(false))
        throw Error(t(QStringLiteral("edit.redact_failed")));
    QList<mu::PlacedChar> after = outside;
    after << under;
    const QList<bool> kept = pair_up(beside, after);
    if (kept.contains(false) || after.size() != beside.size())
        throw Error(t(QStringLiteral("edit.redact_disturbs")));
}

// Lines of text from the first baseline, 1.2 × size apart, each running in the direction
// given (the next line below it as the text reads).
void insert_lines(const mu::Document& doc, int page, QPointF baseline, const QString& text, double size, const QColor& color,
                  const QPointF& direction = {1, 0})
{
    const QPointF next(-direction.y() * size * 1.2, direction.x() * size * 1.2);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            mu::insert_text(doc, page, baseline, line, size, color, direction);
        baseline += next;
    }
}

// Where the replaced span's baseline starts: the origin of the first character inside the
// box, or, when the box holds no text any more, the bottom of the box less a typical
// descent.
struct Baseline {
    QPointF start;
    QPointF dir{1, 0};
};

Baseline old_baseline(const mu::Document& doc, int page, const PendingEdit& edit)
{
    const QRectF box = edit.bbox.normalized();
    for (const mu::StyledSpan& span : mu::styled_spans(mu::load_page(doc, page)))
        if (box.adjusted(-1, -1, 1, 1).contains(span.box.center()) && box.intersects(span.box)) {
            // A line that runs down or up the page as shown starts where its first glyph does.
            if (std::abs(span.dir.y()) > std::abs(span.dir.x()))
                return {span.origin, span.dir};
            return {QPointF(box.left(), span.origin.y()), {1, 0}};
        }
    return {QPointF(box.left(), box.bottom() - 0.21 * std::max(4.0, edit.size)), {1, 0}};
}

// Coordinates further out than this are no place on any page (and overflow the single
// precision MuPDF draws with, writing "inf" into the page).
constexpr double FAR_OUT = 1e5;

bool reasonable(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) < FAR_OUT && std::abs(p.y()) < FAR_OUT;
}

// Refuses coordinates that are no place on a page, and an area wholly outside the page.
void check_geometry(const mu::Document& doc, const PendingEdit& edit)
{
    QList<QPointF> points;
    std::optional<QRectF> area;
    const QString& type = edit.type;
    if (type == QLatin1String("redact") || type == QLatin1String("highlight") || type == QLatin1String("image") ||
        type == QLatin1String("signature"))
        area = edit.rect.normalized();
    else if (type == QLatin1String("text_edit"))
        area = edit.bbox.normalized();
    else if (type == QLatin1String("text") || type == QLatin1String("note"))
        points << edit.point;
    else if (type == QLatin1String("draw"))
        points = edit.points;
    if (area)
        points << area->topLeft() << area->bottomRight();
    for (const QPointF& p : std::as_const(points))
        if (!reasonable(p))
            throw Error(t(QStringLiteral("edit.far_out")));
    if (area && !area->intersects(mu::page_rect(doc, edit.page)))
        throw Error(t(QStringLiteral("edit.off_page")));
}

void apply(const mu::Document& doc, const PendingEdit& edit, mu::OwnPages& own, Removed& removed)
{
    check_page(doc, edit.page);
    check_geometry(doc, edit);
    own.own(doc, edit.page);
    const QString& type = edit.type;
    if (type == QLatin1String("redact")) {
        redact(doc, edit.page, edit.rect, edit.fill, &removed);
    } else if (type == QLatin1String("text")) {
        insert_lines(doc, edit.page, edit.point, edit.text, edit.size, edit.color);
    } else if (type == QLatin1String("image") || type == QLatin1String("signature")) {
        require_file(edit.path);
        mu::insert_image(doc, edit.page, edit.rect.normalized(), edit.path);
    } else if (type == QLatin1String("highlight")) {
        mu::add_highlight(doc, edit.page, edit.rect.normalized(), edit.color);
    } else if (type == QLatin1String("note")) {
        mu::add_note(doc, edit.page, edit.point, edit.text);
    } else if (type == QLatin1String("draw")) {
        if (edit.points.size() >= 2)
            mu::add_ink(doc, edit.page, edit.points, edit.color.isValid() ? edit.color : QColor(Qt::red), std::max(1, edit.width));
    } else if (type == QLatin1String("text_edit")) {
        const Baseline baseline = old_baseline(doc, edit.page, edit);
        redact(doc, edit.page, edit.bbox, Qt::white);
        const QString replacement = edit.new_text.trimmed();
        if (!replacement.isEmpty())
            insert_lines(doc, edit.page, baseline.start, replacement, std::max(4.0, edit.size), edit.color, baseline.dir);
    } else {
        throw Error(QStringLiteral("unknown type of edit"));
    }
}

// Writes the edited document to target. MuPDF writes its changes without encryption and
// without collecting garbage (its collection renumbers objects and then points the trailer
// at an encryption dictionary that is no longer there; it also merges equal pages into one
// object); qpdf then writes the final file with only the objects in use and, for a
// protected input, the input's encryption: same method, passwords and permissions.
void write_result(const mu::Document& doc, const QString& input, const QString& password, const QString& target,
                  const QStringList& clean_words, int* cleaned)
{
    std::optional<qpdf::Document> original;
    if (doc.pdf()->crypt) {
        original = qpdf::Document::open(input, password);
        if (!original->is_encrypted())
            throw Error(t(QStringLiteral("edit.protection_lost")));
    }
    QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("folvio_edit_XXXXXX")));
    if (!scratch.isValid())
        throw Error(file_problem_text(FileProblem::NoTemporary, {}, scratch.errorString()));
    const TemporaryGuard scratch_guard(scratch.path());
    const QString edited = QDir(scratch.path()).filePath(QStringLiteral("edited.pdf"));
    mu::SaveOptions save;
    save.encryption = mu::Encryption::None;
    mu::save(doc, edited, save);

    // Damaged content the edited copy carries is the input's.
    const DamageAlias alias(edited, input);
    const qpdf::Document result = qpdf::Document::open(edited);
    const int pages = mu::page_count(doc);
    if (result.page_count() != pages)
        throw Error(t(QStringLiteral("msg.page_count_changed"),
                      {{QStringLiteral("after"), result.page_count()}, {QStringLiteral("before"), pages}}));
    if (!clean_words.isEmpty())
        *cleaned = clean_metadata(result.qpdf(), clean_words);
    qpdf::WriteOptions write;
    write.compress = true;
    write.object_streams = true;
    if (original)
        write.encryption_of = &*original;
    result.write(target, write);
}

}  // namespace

QColor color_from_srgb(int srgb)
{
    return QColor((srgb >> 16) & 255, (srgb >> 8) & 255, srgb & 255);
}

RedactionReport write_edits(const QString& input, const QList<PendingEdit>& edits, const QString& output, const EditWriteOptions& options)
{
    const WorkingOn working_on(input);
    if (!options.form_values.isEmpty()) {
        // The form values go into a private copy first; the edits are then written from it,
        // so that a failure of either writes nothing.
        if (!options.replace_input)
            check_not_input(output, {input});
        QTemporaryDir scratch(temporary_folder_pattern(QStringLiteral("form")));
        if (!scratch.isValid())
            throw Error(file_problem_text(FileProblem::NoTemporary, {}, scratch.errorString()));
        const TemporaryGuard scratch_guard(scratch.path());
        const QString filled = scratch.filePath(QStringLiteral("filled.pdf"));
        write_form_values(input, options.form_values, filled, options.password);
        EditWriteOptions rest = options;
        rest.form_values.clear();
        rest.replace_input = false;
        return write_edits(filled, edits, output, rest);
    }
    Removed removed;
    OutputFile out(output, options.replace_input ? QStringList() : QStringList{input});
    mu::Document doc = mu::open_checked(input, options.password);
    mu::require_pdf(doc);

    mu::OwnPages own;
    for (const PendingEdit& note : options.deleted_notes) {
        check_page(doc, note.page);
        own.own(doc, note.page);
        mu::delete_note(doc, note.page, note.text, note.point);
    }
    for (int i = 0; i < edits.size(); ++i) {
        const PendingEdit& edit = edits[i];
        if (edit._existing)
            continue;
        try {
            apply(doc, edit, own, removed);
        } catch (const Error& e) {
            throw Error(describe(edit, i + 1) + QStringLiteral(": ") + e.message(), e.detail());
        }
    }
    own.share_unchanged(doc);
    own.drop_unused_originals(doc);
    RedactionReport report;
    report.words = removed.words;
    report.paths_covered = removed.paths;
    write_result(doc, input, options.password, out.temp_path(), options.clean_metadata ? removed.words : QStringList(), &report.cleaned);
    // The output opens with the input's password (same protection).
    report.remaining = words_remaining(out.temp_path(), options.password, removed.words);
    out.commit();
    return report;
}

QString edit_label(const PendingEdit& edit)
{
    const QString page = QStringLiteral(" — p. ") + QString::number(edit.page + 1);
    const QString& type = edit.type;
    if (type == QLatin1String("redact"))
        return QStringLiteral("Redact") + page;
    if (type == QLatin1String("text"))
        return QStringLiteral("Text '") + edit.text.left(18) + QLatin1Char('\'') + page;
    if (type == QLatin1String("image"))
        return QStringLiteral("Image '") + QFileInfo(edit.path).fileName() + QLatin1Char('\'') + page;
    if (type == QLatin1String("highlight"))
        return QStringLiteral("Highlight") + page;
    if (type == QLatin1String("note"))
        return QStringLiteral("Note") + page;
    if (type == QLatin1String("text_edit"))
        return QStringLiteral("Edit '") + edit.old_text.left(15) + QStringLiteral("' → '") + edit.new_text.left(15) + QLatin1Char('\'') +
               page;
    if (type == QLatin1String("signature"))
        return QStringLiteral("Signature") + page;
    if (type == QLatin1String("draw"))
        return QStringLiteral("Drawing") + page;
    return type + page;
}

}  // namespace folvio
