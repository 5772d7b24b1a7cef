// XLSX: every worksheet's cached cell values as rows of text.

#include "core/import/package.h"
#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

namespace folvio {

namespace {

// The most cells (rows × columns of the used range) a sheet may span.
constexpr qint64 MAX_SHEET_CELLS = 4'000'000;

// The shortest decimal form that reads back as the same double, written as Python writes
// floats: fixed notation for exponents from −4 to 15, else d.ddde±XX; ".0" on whole values.
QString float_text(double v)
{
    // NaN and the infinities are spelled out before to_chars runs, so the digit and exponent
    // handling below only ever sees finite values.
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[64];
    // Without a precision, std::to_chars gives the shortest digits that read back exactly. For
    // 1234.5 it gives "1.2345e+03": the exponent 3 and the digits "12345" are then placed by the
    // branches below.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    std::string mantissa = sci.substr(0, e);
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    std::string out;
    // The fixed range is exponents −4 to 15. For 1234.5 the point goes after 4 digits, giving
    // "1234.5". For 0.001 (exponent −3) the point is −2, giving "0.001". For 100 ("1e+02") the
    // digit is padded to "100.0".
    if (exponent >= -5 + 1 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0)
            out = "0." + std::string(size_t(-point), '0') + digits;
        else if (size_t(point) >= digits.size())
            out = digits + std::string(size_t(point) - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    } else {
        // Outside that range the first digit stands before the point. So 1e16 becomes "1e+16" and
        // 1.5e-7 becomes "1.5e-07", with the exponent at least two digits wide.
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ebuf;
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

// Column letters ("AB") to a one-based number.
int column_number(QStringView ref)
{
    // Letters are read case-insensitively until the first other character, so "AB12" gives A = 1,
    // then 1 × 26 + 2 = 28. A reference without letters gives 0.
    int col = 0;
    for (QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            col = col * 26 + (c.unicode() - 'a' + 1);
        else
            break;
        // Past column 16384 the result is 0, which read_cells treats as no column and drops the
        // cell. Returning early also stops a long run of letters from overflowing col.
        if (col > 16384)
            return 0;
    }
    return col;
}

int row_number(QStringView ref)
{
    // Skips the column letters and reads the rest as the row. "AB12" gives 12, and a missing or
    // non-numeric rest gives 0.
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i).isLetter())
        ++i;
    return ref.mid(i).toInt();
}

// The built-in number formats that show dates or times.
bool builtin_date_format(int id)
{
    // These are the OOXML built-in number format ids for dates and times. Every other built-in id
    // counts as a number.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

struct Styles {
    // Indexed by a cell's s attribute: entry i belongs to the i-th xf element of cellXfs.
    QList<bool> date_by_xf;  // per cell format index: shows a date or time
};

Styles read_styles(const ZipReader& zip, const QString& member)
{
    Styles styles;
    // Without a styles part the list stays empty, and every number cell is then written as a
    // number.
    if (member.isEmpty() || !zip.contains(member))
        return styles;
    QHash<int, QString> custom;
    QXmlStreamReader xml(zip.read(member));
    bool in_cell_xfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // The end tag is checked before the start-tag filter, so xf elements of cellStyleXfs after
        // cellXfs are not counted as cell formats.
        if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
            in_cell_xfs = false;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("numFmt")) {
            custom.insert(attribute(xml, QLatin1String("numFmtId")).toInt(), attribute(xml, QLatin1String("formatCode")));
        } else if (xml.name() == QLatin1String("cellXfs")) {
            in_cell_xfs = true;
        } else if (in_cell_xfs && xml.name() == QLatin1String("xf")) {
            const int id = attribute(xml, QLatin1String("numFmtId")).toInt();
            // A custom numFmt with the same id as a built-in one takes precedence, and its format
            // code is classified by xlsx_is_date_format.
            styles.date_by_xf << (custom.contains(id) ? xlsx_is_date_format(custom.value(id)) : builtin_date_format(id));
            xml.skipCurrentElement();
        }
    }
    check_xml(xml, member);
    return styles;
}

// The text of a rich or plain string item (si or is), phonetic runs left out.
QString read_string_item(QXmlStreamReader& xml)
{
    QString text;
    // Each t element's text is added in document order, so a rich string made of several runs
    // comes out as one joined text. The phonetic rPh elements are skipped whole.
    walk_element(xml, [&](int) {
        if (xml.name() == QLatin1String("rPh"))
            xml.skipCurrentElement();
        else if (xml.name() == QLatin1String("t"))
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            return false;
        return true;
    });
    return text;
}

QStringList read_shared_strings(const ZipReader& zip, const QString& member)
{
    // The position in this list is the index that a t="s" cell's value refers to.
    QStringList strings;
    if (member.isEmpty() || !zip.contains(member))
        return strings;
    QXmlStreamReader xml(zip.read(member));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings << read_string_item(xml);
    }
    check_xml(xml, member);
    return strings;
}

QString iso_date_text(const QString& stored)
{
    // A full date-time is tried first, then a date alone at midnight. Text that neither parse
    // accepts is returned unchanged.
    QDateTime dt = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(stored, Qt::ISODate);
        if (!d.isValid())
            return stored;
        dt = d.startOfDay();
    }
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reads the cells of a worksheet part as it inflates and hands each cell with a value to
// cell(row, column, text), in the order of the part.
void read_cells(const ZipReader& zip, const QString& member, const QStringList& strings, const Styles& styles, bool date1904,
                const CancelCheck& check, const std::function<void(int, int, const QString&)>& cell)
{
    const std::unique_ptr<ZipReader::Stream> stream = zip.open(member);
    QXmlStreamReader xml(stream.get());
    // Holds the current row element's number. A row without a usable r attribute is taken to be
    // the one after the previous row.
    int row = 0;
    qint64 cells = 0;
    // The last cell given out in the current row element: a cell without a reference
    // follows it.
    int previous_row = 0, previous_col = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            const int r = attribute(xml, QLatin1String("r")).toInt();
            row = r > 0 ? r : row + 1;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        // The cancel check runs once every 1000 cells, not on every cell.
        if (check && ++cells % 1000 == 0)
            check();
        const QString ref = attribute(xml, QLatin1String("r"));
        // A cell without a reference takes the column after the last cell given out in the same
        // row, or column 1 at the start of a row.
        const int col = ref.isEmpty() ? (previous_row == row ? previous_col + 1 : 1) : column_number(ref);
        const int cell_row = ref.isEmpty() ? row : row_number(ref);
        const QString type = attribute(xml, QLatin1String("t"));
        const int style = attribute(xml, QLatin1String("s")).toInt();
        QString value;
        bool has_value = false;
        // The cell's children are read to its end. If both v and an inline is element appear, the
        // later one wins.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
                has_value = true;
            } else if (xml.name() == QLatin1String("is")) {
                value = read_string_item(xml);
                has_value = true;
            } else {
                xml.skipCurrentElement();  // formulas: only the cached value counts
            }
        }
        // Cells without a value are dropped here. So are cells whose reference gave no usable
        // column or row, and rows past 1048576.
        if (!has_value || col <= 0 || cell_row <= 0 || cell_row > 1048576)
            continue;
        QString text;
        if (type == QLatin1String("s")) {
            // A shared-string index outside the table throws. An index that does not parse also
            // becomes 0 and then reads the first string, if there is one.
            const int index = value.trimmed().toInt();
            if (index < 0 || index >= strings.size())
                throw Error(t(QStringLiteral("tool.import.damaged_part")));
            text = strings.at(index);
        } else if (type == QLatin1String("b")) {
            // Only "1" and "true" count as true, and the result is spelled as "True"/"False".
            text = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true") ? QStringLiteral("True")
                                                                                                     : QStringLiteral("False");
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr") || type == QLatin1String("e")) {
            text = value;
        } else if (type == QLatin1String("d")) {
            text = iso_date_text(value.trimmed());
        } else {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            // A date style is applied only when the value parses as a number and s names an
            // existing format entry. Anything else goes through xlsx_number_text, which leaves
            // unparseable text as it is.
            if (ok && style >= 0 && style < styles.date_by_xf.size() && styles.date_by_xf.at(style))
                text = xlsx_date_text(number, date1904);
            else
                text = xlsx_number_text(value.trimmed());
        }
        // previous_col is reset at the first cell of a new row. It keeps the highest column seen
        // so far, so a reference-less cell follows the rightmost explicit one.
        if (cell_row == row) {
            if (previous_row != row)
                previous_col = 0;
            previous_row = row;
            previous_col = std::max(previous_col, col);
        }
        cell(cell_row, col, text);
    }
    stream->check();
    check_xml(xml, member);
}

}  // namespace

QString xlsx_number_text(const QString& stored)
{
    // Integers are kept as digit strings rather than parsed, so values beyond a double's exact
    // range keep every digit.
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    if (integer.match(stored).hasMatch()) {
        QString s = stored;
        const bool negative = s.startsWith(QLatin1Char('-'));
        if (s.startsWith(QLatin1Char('+')) || negative)
            s.remove(0, 1);
        while (s.size() > 1 && s.startsWith(QLatin1Char('0')))
            s.remove(0, 1);
        // "+007" becomes "7", "-0012" becomes "-12", and "-0" becomes "0".
        return (negative && s != QLatin1String("0") ? QStringLiteral("-") : QString()) + s;
    }
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok ? float_text(v) : stored;
}

QString xlsx_date_text(double serial, bool date1904)
{
    double day = std::floor(serial);
    const double fraction = serial - day;
    // The fraction of the day is rounded to whole milliseconds. For 1.5, day is 1 and ms is
    // 43,200,000, which gives 12:00:00. A fraction that rounds up to a full day carries over into
    // the next day.
    qint64 ms = qint64(std::llround(fraction * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    auto time_text = [&] {
        QString t = time.toString(QStringLiteral("HH:mm:ss"));
        // Milliseconds are written as six microsecond digits, so 250 ms prints as ".250000".
        if (time.msec())
            t += QStringLiteral(".%1").arg(time.msec() * 1000, 6, 10, QLatin1Char('0'));
        return t;
    };
    // A serial in [0, 1) is a time of day alone, with no date.
    if (serial >= 0 && serial < 1 && day == 0)
        return time_text();
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // The 1900 system counts a 29 February 1900 that never was.
    if (!date1904 && serial > 0 && serial < 60)
        base = base.addDays(1);
    const QDate date = base.addDays(qint64(day));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time_text();
}

bool xlsx_is_date_format(const QString& format_code)
{
    // Only the first section of the format (the one for positive numbers) decides.
    QString f = format_code.section(QLatin1Char(';'), 0, 0);
    // The pattern removes quoted literals, backslash escapes, bracketed parts other than
    // elapsed-time [h]/[mm]/[ss], and the _x padding and *x fill pairs. So "0.00\"d\"" and
    // "[Red]0" are left with no date letter.
    static const QRegularExpression strip(QStringLiteral("\"[^\"]*\"|\\\\.|\\[(?![hms]+\\])[^\\]]*\\]|_.|\\*."),
                                          QRegularExpression::CaseInsensitiveOption);
    f.remove(strip);
    static const QRegularExpression date_part(QStringLiteral("[dmyhs]"), QRegularExpression::CaseInsensitiveOption);
    return date_part.match(f).hasMatch();
}

QList<Lines> xlsx_to_sections(const QString& path, const CancelCheck& check)
{
    QList<Lines> sections;
    // The section callback appends an empty list and each line goes to the last one. This relies
    // on read_xlsx_lines calling section before a sheet's lines.
    read_xlsx_lines(
        path, [&] { sections.append(Lines()); }, [&](const Line& line) { sections.last().append(line); }, check);
    return sections;
}

void read_xlsx_lines(const QString& path, const std::function<void()>& section, const std::function<void(const Line&)>& line,
                     const CancelCheck& check)
{
    const ZipReader zip(path);
    const QString main = package_main_part(zip, QStringLiteral("/officeDocument"), QStringLiteral("xl/workbook.xml"));
    const QByteArray workbook = zip.read(main);
    const QHash<QString, QString> rels = package_relationships(zip, main);
    QString shared_member, styles_member;
    // The shared strings and styles parts are found by the file-name ending of the workbook's
    // relationship targets.
    for (auto it = rels.constBegin(); it != rels.constEnd(); ++it) {
        if (it.value().endsWith(QLatin1String("sharedStrings.xml")))
            shared_member = it.value();
        else if (it.value().endsWith(QLatin1String("styles.xml")))
            styles_member = it.value();
    }
    const QStringList strings = read_shared_strings(zip, shared_member);
    const Styles styles = read_styles(zip, styles_member);

    struct SheetRef {
        QString title, member;
    };
    QList<SheetRef> sheets;
    bool date1904 = false;
    QXmlStreamReader xml(workbook);
    bool root = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // Only the first start element is tested: anything other than a workbook root throws.
        if (std::exchange(root, false) && xml.name() != QLatin1String("workbook"))
            throw Error(t(QStringLiteral("tool.import.not_xlsx")));
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString v = attribute(xml, QLatin1String("date1904"));
            date1904 = ooxml_on(v, !v.isNull());
        } else if (xml.name() == QLatin1String("sheet")) {
            // A sheet whose relationship id resolves to no part throws rather than being skipped.
            const QString member = rels.value(relationship_id(xml));
            if (member.isEmpty())
                throw Error(t(QStringLiteral("tool.import.damaged_part")));
            sheets.append({attribute(xml, QLatin1String("name")), member});
        }
    }
    check_xml(xml, main);

    for (const SheetRef& ref : sheets) {
        // Chart sheets and dialog sheets have no cells.
        if (ref.member.contains(QLatin1String("chartsheets/")) || ref.member.contains(QLatin1String("dialogsheets/")))
            continue;
        // One reading finds the used range (every row up to the last used one is written
        // out, each with every column up to the last used one) and whether the cells come in
        // order, row by row, as spreadsheet programs write them; meanwhile the cells go to a
        // temporary file, from which the rows are then written out, so that a long sheet is
        // never held in memory. Only a sheet whose cells are out of order is collected in
        // memory, read a second time.
        int last_row = 0, last_col = 0;
        // The last cell handed out, used to test that every cell comes strictly after the previous
        // one in row-then-column order.
        int previous_row = 0, previous_col = 0;
        bool in_order = true;
        QTemporaryFile spill(QDir::tempPath() + QStringLiteral("/folvio-sheet-XXXXXX"));
        if (!spill.open())
            throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), spill.errorString()}}));
        QDataStream out(&spill);
        read_cells(zip, ref.member, strings, styles, date1904, check, [&](int r, int c, const QString& text) {
            last_row = std::max(last_row, r);
            last_col = std::max(last_col, c);
            // Once one cell is out of order, in_order stays false and nothing more is spilled. The
            // used range is still tracked to the end of the part.
            in_order = in_order && (r > previous_row || (r == previous_row && c > previous_col));
            previous_row = r;
            previous_col = c;
            if (in_order)
                out << qint32(r) << qint32(c) << text;
        });
        // The spill file is flushed and rewound only when it will be read back.
        if (in_order && (out.status() != QDataStream::Ok || !spill.flush() || !spill.seek(0)))
            throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), spill.errorString()}}));
        // A stray cell far out must not turn into gigabytes of lines.
        if (qint64(last_row) * qint64(last_col) > MAX_SHEET_CELLS)
            throw Error(t(QStringLiteral("tool.import.sheet_too_large"),
                          {{QStringLiteral("name"), ref.title}, {QStringLiteral("rows"), last_row}, {QStringLiteral("cols"), last_col}}));
        section();
        // Each sheet becomes its own section: a title line, then an empty line before the rows.
        line({QStringLiteral("— ") + ref.title + QStringLiteral(" —"), 12, true});
        line({QString(), 10, false});
        int written = 0;    // rows written out
        QStringList cells;  // the texts of the row being read
        // Writes rows up to row number last. The first row written takes the collected texts, and
        // any later rows come out empty. Every row is resized to last_col fields, so with last_col
        // 3 and only column 2 holding "x", the line is "  |  x  |  ".
        auto write_rows_to = [&](int last) {
            for (; written < last; ++written) {
                if (check && (written + 1) % 1000 == 0)
                    check();
                QStringList texts = cells;
                texts.resize(last_col);
                cells.clear();
                line({texts.join(QStringLiteral("  |  ")), 8, false});
            }
        };
        if (in_order) {
            QDataStream in(&spill);
            qint32 r = 0, c = 0;
            QString text;
            while (!in.atEnd()) {
                in >> r >> c >> text;
                // A record that cannot be read back, or that lies outside the used range, is
                // treated as a temporary-file failure.
                if (in.status() != QDataStream::Ok || r < 1 || c < 1 || c > last_col)
                    throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), spill.errorString()}}));
                // If a sheet starts at row 3, the first cell here writes two empty rows. A later
                // cell in row 5 then writes row 3 from the collected cells and an empty row 4.
                write_rows_to(r - 1);  // the rows above this cell's are complete
                if (cells.size() < c)
                    cells.resize(c);
                cells[c - 1] = text;
            }
        } else {
            QMap<int, QMap<int, QString>> rows;  // row → column → text
            // Only an out-of-order sheet comes here. The part is read a second time, and the QMap
            // orders cells by row, then column, so they feed write_rows_to in the same order as
            // the spilled ones.
            read_cells(zip, ref.member, strings, styles, date1904, check, [&](int r, int c, const QString& text) { rows[r][c] = text; });
            for (auto r = rows.constBegin(); r != rows.constEnd(); ++r) {
                write_rows_to(r.key() - 1);
                for (auto c = r.value().constBegin(); c != r.value().constEnd(); ++c) {
                    if (cells.size() < c.key())
                        cells.resize(c.key());
                    cells[c.key() - 1] = c.value();
                }
            }
        }
        // Flushes the last row still held in cells, and any empty rows before it up to last_row.
        write_rows_to(last_row);
        line({QString(), 10, false});
    }
}

}  // namespace folvio
