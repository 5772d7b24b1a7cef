#include "core/mupdf/reading_order.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace folvio::mu {

namespace {

enum class Kind { Ltr, Rtl, Number, Neutral, Mark };

Kind kind_of(int code)
{
    if (code < 0 || code > 0x10FFFF)
        return Kind::Neutral;
    switch (QChar::direction(char32_t(code))) {
    case QChar::DirL:
        return Kind::Ltr;
    case QChar::DirR:
    case QChar::DirAL:
        return Kind::Rtl;
    case QChar::DirEN:
    case QChar::DirAN:
        return Kind::Number;
    case QChar::DirNSM:
        return Kind::Mark;
    default:
        return Kind::Neutral;
    }
}

// Separators that may stand inside a number ("3.14", "1,000", "12/5").
bool number_separator(int code)
{
    const QChar::Direction d = QChar::direction(char32_t(code));
    return d == QChar::DirCS || d == QChar::DirES;
}

bool horizontal(const fz_stext_line* line)
{
    return line->wmode == 0 && std::fabs(line->dir.y) < std::fabs(line->dir.x);
}

bool has_rtl(const fz_stext_line* line)
{
    for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
        if (kind_of(ch->c) == Kind::Rtl)
            return true;
    return false;
}

float baseline(const fz_stext_line* line)
{
    return line->first_char ? line->first_char->origin.y : line->bbox.y1;
}

float largest_size(const fz_stext_line* line)
{
    float size = 0;
    for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
        size = std::max(size, ch->size);
    return size;
}

// A character with the marks drawn over it (Arabic vowels, Hebrew points), kept together
// when the order changes.
struct Cluster {
    std::vector<const fz_stext_char*> chars;
    float x = 0;
    Kind kind = Kind::Neutral;
    int code = 0;
};

// Reverses [first, last) of the clusters and, inside it, puts back each stretch that reads
// left to right.
template <typename Keep>
void reverse_keeping(std::vector<Cluster>& clusters, size_t first, size_t last, Keep keeps_direction)
{
    std::reverse(clusters.begin() + ptrdiff_t(first), clusters.begin() + ptrdiff_t(last));
    size_t i = first;
    while (i < last) {
        if (!keeps_direction(clusters, i, first, last)) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < last && keeps_direction(clusters, j, first, last))
            ++j;
        std::reverse(clusters.begin() + ptrdiff_t(i), clusters.begin() + ptrdiff_t(j));
        i = j;
    }
}

bool strong_or_number(Kind k)
{
    return k == Kind::Ltr || k == Kind::Number;
}

// Whether cluster i belongs to a stretch read left to right inside right-to-left text:
// Latin letters and numbers, with the spaces and punctuation between two Latin letters and
// the separators inside a number.
bool left_to_right_at(const std::vector<Cluster>& c, size_t i, size_t first, size_t last)
{
    const Kind k = c[i].kind;
    if (strong_or_number(k))
        return true;
    if (k != Kind::Neutral || i == first || i + 1 >= last)
        return false;
    auto nearest = [&](size_t from, int step) -> const Cluster* {
        for (ptrdiff_t j = ptrdiff_t(from) + step; j >= ptrdiff_t(first) && j < ptrdiff_t(last); j += step)
            if (c[size_t(j)].kind != Kind::Neutral)
                return &c[size_t(j)];
        return nullptr;
    };
    const Cluster* before = nearest(i, -1);
    const Cluster* after = nearest(i, +1);
    if (!before || !after)
        return false;
    if (before->kind == Kind::Ltr && after->kind == Kind::Ltr)
        return true;
    return before->kind == Kind::Number && after->kind == Kind::Number && number_separator(c[i].code) && c[i - 1].kind == Kind::Number &&
           c[i + 1].kind == Kind::Number;
}

bool number_at(const std::vector<Cluster>& c, size_t i, size_t first, size_t last)
{
    if (c[i].kind == Kind::Number)
        return true;
    return i > first && i + 1 < last && number_separator(c[i].code) && c[i - 1].kind == Kind::Number && c[i + 1].kind == Kind::Number;
}

}  // namespace

std::vector<TextRow> block_rows(fz_stext_block* block)
{
    std::vector<TextRow> rows;
    fz_stext_line* previous = nullptr;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
        // A piece on the same baseline as the line before it, when either holds right-to-left
        // letters, is the rest of that row.
        const bool same_row = previous && !rows.empty() && horizontal(line) && horizontal(previous) && line->first_char &&
                              previous->first_char &&
                              std::fabs(baseline(line) - baseline(previous)) <
                                  0.3f * std::max({largest_size(line), largest_size(previous), 1.0f}) &&
                              (has_rtl(line) || has_rtl(previous));
        if (!same_row)
            rows.emplace_back();
        rows.back().lines.push_back(line);
        rows.back().bbox = fz_union_rect(rows.back().bbox, line->bbox);
        previous = line;
    }
    return rows;
}

std::vector<const fz_stext_char*> reading_order(const TextRow& row)
{
    std::vector<const fz_stext_char*> out;
    bool rtl = false;
    bool all_horizontal = true;
    for (const fz_stext_line* line : row.lines) {
        rtl = rtl || has_rtl(line);
        all_horizontal = all_horizontal && horizontal(line);
        for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
            out.push_back(ch);
    }
    if (!rtl || !all_horizontal)
        return out;

    // The clusters from left to right as they stand on the page.
    std::vector<Cluster> clusters;
    for (const fz_stext_char* ch : out) {
        const Kind kind = kind_of(ch->c);
        if (kind == Kind::Mark && !clusters.empty()) {
            clusters.back().chars.push_back(ch);
            continue;
        }
        Cluster cluster;
        cluster.chars.push_back(ch);
        cluster.x = (ch->quad.ll.x + ch->quad.lr.x) / 2;
        cluster.kind = kind;
        cluster.code = ch->c;
        clusters.push_back(std::move(cluster));
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.x < b.x; });

    int right_to_left = 0, left_to_right = 0;
    for (const Cluster& c : clusters) {
        right_to_left += c.kind == Kind::Rtl;
        left_to_right += c.kind == Kind::Ltr;
    }
    if (right_to_left >= left_to_right) {
        // A right-to-left row: read from the right, Latin words and numbers from their left.
        reverse_keeping(clusters, 0, clusters.size(), left_to_right_at);
    } else {
        // A left-to-right row: each right-to-left stretch (with the numbers and spaces inside
        // it) is read from its right end.
        size_t i = 0;
        while (i < clusters.size()) {
            if (clusters[i].kind != Kind::Rtl) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            for (size_t j = i + 1; j < clusters.size(); ++j) {
                if (clusters[j].kind == Kind::Ltr)
                    break;
                if (clusters[j].kind == Kind::Rtl)
                    end = j + 1;
            }
            reverse_keeping(clusters, i, end, number_at);
            i = end;
        }
    }
    out.clear();
    for (const Cluster& c : clusters)
        out.insert(out.end(), c.chars.begin(), c.chars.end());
    return out;
}

void append_reading_char(QString& text, int code)
{
    const char32_t c = char32_t(code);
    if ((c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
        const QString form = QString::fromUcs4(&c, 1);
        const QString base = form.normalized(QString::NormalizationForm_KC);
        text += base.isEmpty() ? form : base;
        return;
    }
    if (c > 0xFFFF && c <= 0x10FFFF) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else if (c <= 0xFFFF) {
        text.append(QChar(char16_t(c)));
    }
}

QString row_text(const TextRow& row)
{
    QString text;
    for (const fz_stext_char* ch : reading_order(row))
        append_reading_char(text, ch->c);
    return text;
}

}  // namespace folvio::mu
