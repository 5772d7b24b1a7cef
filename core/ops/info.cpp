/*
 * Gathers a PDF's size, page count, encryption, Info metadata and first-page media box into a
 * DocumentInfo, and turns that into a text report and a status line. read_document_info checks
 * that the path is a file and opens it, then reads the trailer's /Info entries in METADATA_ROWS
 * order inside qpdf::guard, passing date entries through format_pdf_date. info_report pads each
 * label to 16 characters and formats values with format_file_size, kilobytes and whole.
 */
#include "core/ops/info.h"

#include "core/error.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace folvio {

namespace {

struct MetadataRow {
    const char* pdf_key;
    const char* label_key;
};

// The order of these rows is the order of the metadata lines in the report.
constexpr MetadataRow METADATA_ROWS[] = {
    {"/Title", "tool.info.title"},      {"/Author", "tool.info.author"},     {"/Subject", "tool.info.subject"},
    {"/Creator", "tool.info.creator"},  {"/Producer", "tool.info.producer"}, {"/CreationDate", "tool.info.created"},
    {"/ModDate", "tool.info.modified"},
};

// Strings are read as UTF-8 and names lose their leading slash ("/Foo" gives "Foo"). Null gives an
// empty string, which the caller skips, and any other object is shown unparsed with its references
// resolved.
QString metadata_value(QPDFObjectHandle value)
{
    if (value.isString())
        return QString::fromStdString(value.getUTF8Value());
    if (value.isName())
        return QString::fromStdString(value.getName()).mid(1);
    if (value.isNull())
        return {};
    return QString::fromStdString(value.unparseResolved());
}

// The label followed by spaces up to 16 characters; a longer label is kept whole.
QString padded(const QString& label)
{
    return label.leftJustified(16, QLatin1Char(' '), false);
}

// A number without decimals, halves rounded away from zero.
QString whole(double value)
{
    return QString::number(std::llround(value));
}

// One decimal place: 1536 bytes give 1536 / 1024 = 1.5, shown as "1.5".
QString kilobytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

}  // namespace

DocumentInfo read_document_info(const QString& path, const QString& password)
{
    const WorkingOn working_on(path);
    const QFileInfo file(path);
    // A missing path or a directory gives the no-such-file message before qpdf opens anything.
    if (!file.isFile())
        throw Error(file_problem_text(FileProblem::NoSuchFile, path));
    const qpdf::Document doc = qpdf::Document::open(path, password);
    DocumentInfo info;
    info.path = file.absoluteFilePath();
    info.size = file.size();
    info.pages = doc.page_count();
    info.encrypted = doc.is_encrypted();
    qpdf::guard([&] {
        QPDFObjectHandle dict = doc.qpdf().getTrailer().getKey("/Info");
        if (dict.isDictionary()) {
            for (const MetadataRow& row : METADATA_ROWS) {
                QString value = metadata_value(dict.getKey(row.pdf_key));
                if (value.isEmpty())
                    continue;
                // Only the two date keys are reformatted; the other values are kept as stored.
                if (qstrcmp(row.pdf_key, "/CreationDate") == 0 || qstrcmp(row.pdf_key, "/ModDate") == 0)
                    value = format_pdf_date(value);
                info.metadata.append({QString::fromLatin1(row.label_key), value});
            }
        }
        if (info.pages > 0) {
            // Reached only when pages > 0, so getAllPages has at least one page for front().
            QPDFPageObjectHelper first = QPDFPageDocumentHelper(doc.qpdf()).getAllPages().front();
            const QPDFObjectHandle::Rectangle box = first.getMediaBox().getArrayAsRectangle();
            // std::abs keeps the size positive when the box's corners are stored in reverse, e.g.
            // llx 612 and urx 0 give a width of 612.
            info.first_page = QSizeF(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly));
        }
    });
    return info;
}

QString format_pdf_date(const QString& value)
{
    QString text = value.trimmed();
    if (text.startsWith(QStringLiteral("D:")))
        text = text.mid(2);
    // Each noise string is removed wherever it occurs: "D:20260213104540-05'00'" becomes
    // "20260213104540-0500", and its first 14 digits then form the date.
    for (const char* noise : {"Z", "'", "+00", "+01", "+02"})
        text.remove(QLatin1String(noise));
    text = text.trimmed();
    // Only digits make a date; free text such as "Tuesday, 13 February" stays as it is.
    const auto digits = [&](qsizetype n) { return std::all_of(text.begin(), text.begin() + n, [](QChar c) { return c.isDigit(); }); };
    if (text.size() >= 14 && digits(14))
        return QStringLiteral("%1-%2-%3 %4:%5:%6")
            .arg(text.mid(0, 4), text.mid(4, 2), text.mid(6, 2), text.mid(8, 2), text.mid(10, 2), text.mid(12, 2));
    if (text.size() >= 8 && digits(8))
        return QStringLiteral("%1-%2-%3").arg(text.mid(0, 4), text.mid(4, 2), text.mid(6, 2));
    return text;
}

QString format_file_size(qint64 bytes)
{
    // Thousands grouped by spaces: 1234567 → "1 234 567".
    QString digits = QString::number(bytes);
    // Spaces are inserted every three digits, working leftward from the end: 1234567 becomes "1234
    // 567" and then "1 234 567". The isDigit test stops before a leading minus, so "-123456"
    // becomes "-123 456".
    for (qsizetype i = digits.size() - 3; i > 0 && digits[i - 1].isDigit(); i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return QStringLiteral("%1 KB  (%2 bytes)").arg(kilobytes(bytes), digits);
}

InfoReport info_report(const DocumentInfo& info)
{
    const QFileInfo file(info.path);
    QStringList lines;
    lines << QStringLiteral("  📄  ") + file.fileName();
    lines << QStringLiteral("  📁  ") + info.path;
    lines << QString();
    lines << QStringLiteral("  ") + padded(t(QStringLiteral("tool.info.pages"))) + QString::number(info.pages);
    // The separators of this line are spaces, the label's commas included.
    QString size_line = QStringLiteral("  ") + padded(t(QStringLiteral("tool.info.size"))) + format_file_size(info.size);
    lines << size_line.replace(QLatin1Char(','), QLatin1Char(' '));
    lines << QStringLiteral("  ") + padded(t(QStringLiteral("tool.info.encrypted"))) +
                 t(info.encrypted ? QStringLiteral("tool.info.yes") : QStringLiteral("tool.info.no"));
    lines << QString();
    for (const auto& [label_key, value] : info.metadata)
        lines << QStringLiteral("  ") + padded(t(label_key)) + value;
    if (info.first_page) {
        const double w = info.first_page->width(), h = info.first_page->height();
        lines << QString();
        lines << QStringLiteral("  ") + t(QStringLiteral("tool.info.page_size")) + QStringLiteral("  ") + whole(w) + QStringLiteral(" × ") +
                     whole(h) + QStringLiteral(" pt");
        // The 19 spaces line the millimetre values up under the point values; 72 pt is 25.4 mm, so
        // 595 × 842 pt gives 210 × 297 mm.
        lines << QString(19, QLatin1Char(' ')) + whole(w / 72.0 * 25.4) + QStringLiteral(" × ") + whole(h / 72.0 * 25.4) +
                     QStringLiteral(" mm");
    }
    InfoReport report;
    report.text = lines.join(QLatin1Char('\n'));
    // The page label is lowercased to fit mid-sentence, and the size uses the same one-decimal
    // kilobytes as the report.
    report.status = QStringLiteral("ℹ  %1  ·  %2 %3  ·  %4 KB")
                        .arg(file.fileName(), QString::number(info.pages), t(QStringLiteral("tool.info.pages")).toLower(),
                             kilobytes(info.size));
    return report;
}

}  // namespace folvio
