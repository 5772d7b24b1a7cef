#include "core/ops/page_numbers.h"

#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/edit.h"
#include "core/output.h"
#include "core/pages.h"

#include <QRegularExpression>
#include <algorithm>

namespace folvio {

const std::vector<PagePosition> POSITIONS = {
    {"tool.page_numbers.pos.top_left", "tl"},     {"tool.page_numbers.pos.top_center", "tc"},
    {"tool.page_numbers.pos.top_right", "tr"},    {"tool.page_numbers.pos.bottom_left", "bl"},
    {"tool.page_numbers.pos.bottom_center", "bc"}, {"tool.page_numbers.pos.bottom_right", "br"},
};

const std::vector<PageFormat> FORMATS = {
    {"tool.page_numbers.fmt.simple", "{n}"},
    {"tool.page_numbers.fmt.slash", "{n} / {total}"},
    {"tool.page_numbers.fmt.page", "Page {n}"},
    {"tool.page_numbers.fmt.page_of", "Page {n} of {total}"},
};

double page_number_margin(int font_size)
{
    return std::max(18.0, font_size + 8.0);
}

double page_number_band_height(int font_size)
{
    return std::max(50.0, font_size * 4.0);
}

QList<int> numbered_pages(int page_count, const PageNumberOptions& options)
{
    QList<int> out;
    for (const int index : distinct_pages(resolve_pages(options.pages, page_count), page_count))
        if (index >= options.start_page - 1)
            out << index;
    return out;
}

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
    const double w = label.size() * size * 0.5;
    const bool top = options.position.startsWith(QLatin1Char('t'));
    const double y = top ? margin : page.height() - margin + size * 0.3;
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
        QStringLiteral("^\\s*(?:\\d+\\s*(?:/\\s*\\d+)?|(?:page|página|pagina|seite|stránka)\\s+\\d+(?:\\s+(?:of|de|sur|von|di|van)\\s+\\d+)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text.trimmed()).hasMatch();
}

PageNumberResult write_page_numbers(const QString& input, const QString& output, const PageNumberOptions& options,
                                    const std::function<ExistingNumbers(int)>& decide, const QString& password)
{
    OutputFile out(output, {input});
    mu::Document doc = mu::open_document(input);
    if (mu::needs_password(doc) && !mu::authenticate(doc, password))
        throw Error(password.isEmpty() ? QStringLiteral("The PDF is protected by a password.")
                                       : QStringLiteral("The password is not correct."));
    if (!doc.pdf())
        throw Error(QStringLiteral("%1 is not a PDF file").arg(input));
    const int count = mu::page_count(doc);
    const QList<int> pages = numbered_pages(count, options);
    const bool top = options.position.startsWith(QLatin1Char('t'));
    const double band = page_number_band_height(options.font_size);

    PageNumberResult result;
    QMap<int, QList<QRectF>> found;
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
        const ExistingNumbers choice = decide ? decide(int(found.size())) : ExistingNumbers::Keep;
        if (choice == ExistingNumbers::Cancel)
            return result;
        if (choice == ExistingNumbers::Remove)
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                mu::redact_areas(doc, it.key(), it.value(), Qt::white);
    }

    const int n = int(pages.size());
    for (int k = 1; k <= n; ++k) {
        const int index = pages[k - 1];
        const QRectF rect = mu::page_rect(doc, index);
        const QString label = page_number_label(options.pattern, k, n, options.start_number);
        const QPointF at = page_number_position(rect.size(), label, options) + rect.topLeft();
        mu::insert_text(doc, index, at, label, options.font_size, Qt::black);
    }
    mu::SaveOptions save;
    save.garbage = 4;
    save.compress = true;
    // A protected input keeps its protection.
    save.encryption = mu::Encryption::Keep;
    mu::save(doc, out.temp_path(), save);
    out.commit();
    result.written = true;
    result.numbered = n;
    return result;
}

}  // namespace folvio
