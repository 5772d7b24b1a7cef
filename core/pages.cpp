/*
 * Turns page-selection text into zero-based page indices and back, and derives output file names.
 * parse_pages splits the text at commas, reads each piece as one number or a dash range through
 * read_int, and caps the list at MAX_PAGES. check_in_range then rejects pages outside the document
 * with a single message naming every bad page one-based. resolve_pages adds the meaning of blank
 * text on top of that, pages_text writes a list back as text, and distinct_pages orders and
 * dedupes a list.
 */
#include "core/pages.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace folvio {

namespace {

// A decimal integer with optional blanks and sign around it, as typed by a person.
int read_int(const QString& piece, const QString& shown)
{
    bool ok = false;
    const QString trimmed = piece.trimmed();
    // Reading 64 bits first lets a number too large for int, such as "3000000000", fail here
    // instead of wrapping.
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok || trimmed.isEmpty() || value > INT_MAX || value < INT_MIN)
        throw Error(t(QStringLiteral("pages.invalid_number"), {{QStringLiteral("text"), shown}}));
    return int(value);
}

void check_in_range(const QList<int>& pages, int total)
{
    QStringList bad;
    for (const int index : pages)
        if (index < 0 || index >= total)
            bad << QString::number(qlonglong(index) + 1);
    if (!bad.isEmpty())
        throw Error(t(QStringLiteral("pages.out_of_range"),
                      {{QStringLiteral("pages"), bad.join(QStringLiteral(", "))}, {QStringLiteral("total"), total}}));
}

}  // namespace

QList<int> parse_pages(const QString& text, int total)
{
    QList<int> pages;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        // Only the first dash splits: in "-5" the start is empty, and the message shows the whole
        // piece "-5" instead of an empty text.
        const qsizetype dash = piece.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            const QString a = piece.left(dash);
            const QString b = piece.mid(dash + 1);
            const int start = read_int(a, a.isEmpty() ? piece : a);
            const int end = read_int(b, b);
            // The width is computed in 64 bits: "1-100001" is 100001 pages and throws. A reversed
            // range such as "5-3" gives -1, and the loop below adds nothing.
            if (qlonglong(end) - start + 1 > MAX_PAGES)
                throw Error(t(QStringLiteral("pages.range_too_large"),
                              {{QStringLiteral("from"), a}, {QStringLiteral("to"), b}, {QStringLiteral("max"), MAX_PAGES}}));
            for (int n = start; n <= end; ++n)
                pages.append(n - 1);
        } else {
            pages.append(read_int(piece, piece) - 1);
        }
        // Checked after every piece, so the list holds at most MAX_PAGES entries before this piece
        // and no more than twice that when it throws.
        if (pages.size() > MAX_PAGES)
            throw Error(t(QStringLiteral("pages.too_many"), {{QStringLiteral("max"), MAX_PAGES}}));
    }
    check_in_range(pages, total);
    return pages;
}

QList<int> resolve_pages(const QString& text, int total, BlankText blank)
{
    if (text.trimmed().isEmpty()) {
        QList<int> all;
        if (blank == BlankText::AllPages) {
            // std::max keeps a negative total from being passed to reserve; such a total yields an
            // empty list.
            all.reserve(std::max(0, total));
            for (int i = 0; i < total; ++i)
                all.append(i);
        }
        return all;
    }
    const QList<int> pages = parse_pages(text, total);
    check_in_range(pages, total);
    return pages;
}

QString pages_text(const QList<int>& pages)
{
    QStringList pieces;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype end = i;
        // Comparing in 64 bits keeps INT_MAX + 1 from overflowing. For {0, 1, 2, 6}, end moves
        // from 0 to 2, giving "1-3", and then i = 3 gives "7".
        while (end + 1 < pages.size() && qlonglong(pages[end + 1]) == qlonglong(pages[end]) + 1)
            ++end;
        const QString first = QString::number(qlonglong(pages[i]) + 1);
        if (end == i)
            pieces << first;
        else
            pieces << first + QLatin1Char('-') + QString::number(qlonglong(pages[end]) + 1);
        i = end + 1;
    }
    return pieces.join(QStringLiteral(", "));
}

QList<int> distinct_pages(const QList<int>& pages, int total)
{
    check_in_range(pages, total);
    // check_in_range has already thrown for any index outside 0..total-1, so every chosen[index]
    // below is in bounds. For {2, 0, 2} with total 3, the result is {0, 2}.
    std::vector<bool> chosen(size_t(std::max(0, total)), false);
    for (const int index : pages)
        chosen[size_t(index)] = true;
    QList<int> out;
    for (int i = 0; i < total; ++i)
        if (chosen[size_t(i)])
            out.append(i);
    return out;
}

QString name_extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A result of -1 means the name has no dot, and 0 means its only dot comes first: neither name
    // has an extension.
    if (dot <= 0)
        return QString();
    // Only leading dots: ".bashrc" or "..x" have no extension.
    for (qsizetype i = 0; i < dot; ++i)
        if (name[i] != QLatin1Char('.'))
            return name.mid(dot);
    return QString();
}

QString default_output_name(const QString& default_name, const QString& input_path)
{
    const QString start = default_name.isEmpty() ? QStringLiteral("result.pdf") : default_name;
    const QString ext = name_extension(start);
    if (input_path.isEmpty() || ext.isEmpty())
        return start;
    const QString input_name = QFileInfo(input_path).fileName();
    const QString input_ext = name_extension(input_name);
    const QString input_stem = input_name.left(input_name.size() - input_ext.size());
    const QString stem = start.left(start.size() - ext.size());
    // For input "/x/scan.tar.gz" and the default "compressed.pdf", the input stem is "scan.tar",
    // giving "scan.tar_compressed.pdf". An input "notes" gives "notes_compressed.pdf".
    return input_stem + QLatin1Char('_') + stem + ext;
}

}  // namespace folvio
