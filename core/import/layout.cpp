// The page layouts: plain text, Markdown, the shared line layout and slides.

#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace folvio {

namespace {

constexpr double LEFT = 50;
constexpr double TOP = 50;
constexpr double TEXT_WIDTH = 495;    // 50 to 545
constexpr double LINES_BOTTOM = 780;  // the shared and Markdown layouts
constexpr double TEXT_BOTTOM = 792;   // the plain-text layout
constexpr double TEXT_SIZE = 10;
constexpr double TEXT_LINE = 14;  // 10 × 1.4

// Tabs become spaces; a line break inside a line's text starts a new visual line.
QStringList visual_lines(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\t'), QStringLiteral("    "));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\v'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

// The pieces of a line as it is drawn: every visual line wrapped at width.
QStringList wrapped(PdfBuilder& pdf, const QString& text, double size, bool bold, double width)
{
    QStringList out;
    for (const QString& part : visual_lines(text))
        out += pdf.wrap(part, size, bold, width);
    return out;
}

// A picture's size made smaller in proportion to fit width × height; empty when it has no
// size.
QSizeF fitted(const QSizeF& size, double width, double height)
{
    if (!(size.width() > 0) || !(size.height() > 0) || width <= 0 || height <= 0)
        return QSizeF();
    const double scale = std::min({1.0, width / size.width(), height / size.height()});
    return size * scale;
}

// Pages made on demand: a page break takes effect only when something is drawn after it, so
// that gaps and blank lines at the end of a text never leave an empty page behind.
class Pager {
public:
    Pager(PdfBuilder& pdf, double width = A4_WIDTH, double height = A4_HEIGHT) : pdf_(pdf), width_(width), height_(height) {}
    // The next drawing starts a new page.
    void page_break() { pending_ = true; }
    // A new page now, drawn on or not.
    void new_page()
    {
        pdf_.new_page(width_, height_);
        pending_ = false;
        made_ = true;
    }
    // A picture; one that cannot be read is left out. True when it was drawn.
    bool image(double x, double top, const QSizeF& size, const QByteArray& data)
    {
        if (pending_)
            new_page();
        try {
            pdf_.image(x, top, size.width(), size.height(), data);
            return true;
        } catch (const Error&) {
            return false;  // a format that cannot be read (a metafile): the text goes on
        }
    }
    void text(double x, double y, const QString& text, double size, bool bold)
    {
        if (text.trimmed().isEmpty())
            return;  // nothing to see: no page for it
        if (pending_)
            new_page();
        pdf_.text(x, y, text, size, bold);
    }
    // A page for a text that drew nothing at all (only blank lines).
    void ensure_page()
    {
        if (!made_)
            new_page();
    }

private:
    PdfBuilder& pdf_;
    double width_, height_;
    bool pending_ = true;
    bool made_ = false;
};

}  // namespace

QString read_utf8_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(data);
    if (decode.hasError())
        throw Error(t(QStringLiteral("tool.import.not_utf8")));
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

void read_utf8_lines(const QString& path, const std::function<void(const QString&)>& line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
    // Each piece is decoded on its own up to its last whole character; the bytes of a
    // character cut by the piece's end go in front of the next piece. Byte-order marks are
    // kept by the decoder so that only the file's first one is dropped.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    constexpr qint64 PIECE = TEXT_PIECE_BYTES;
    QByteArray bytes;
    QString pending;        // the start of a line whose end is still to come
    bool after_cr = false;  // the text so far ended with CR: an LF next belongs to it
    bool first = true;
    for (bool end = false; !end;) {
        const qsizetype carried = bytes.size();
        bytes.resize(carried + PIECE);
        const qint64 n = file.read(bytes.data() + carried, PIECE);
        if (n < 0)
            throw Error(t(QStringLiteral("tool.import.unreadable"), {{QStringLiteral("reason"), file.errorString()}}));
        bytes.resize(carried + n);
        end = n == 0;
        qsizetype whole = bytes.size();
        if (!end) {
            // Back up to the lead byte of the last character when its bytes are not all here.
            qsizetype lead = whole;
            while (lead > 0 && whole - lead < 4 && (uchar(bytes.at(lead - 1)) & 0xc0) == 0x80)
                --lead;
            if (lead > 0) {
                const uchar b = uchar(bytes.at(lead - 1));
                const qsizetype length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
                if (whole - (lead - 1) < length)
                    whole = lead - 1;
            }
        }
        QString text = decode(QByteArrayView(bytes.constData(), whole));
        if (decode.hasError())
            throw Error(t(QStringLiteral("tool.import.not_utf8")));
        bytes.remove(0, whole);
        if (first && !text.isEmpty()) {
            first = false;
            if (text.startsWith(QChar(0xfeff)))
                text.remove(0, 1);
        }
        qsizetype start = 0;
        const qsizetype size = text.size();
        if (after_cr && size > 0) {
            after_cr = false;
            if (text.at(0) == QLatin1Char('\n'))
                start = 1;
        }
        for (qsizetype i = start; i < size; ++i) {
            const QChar c = text.at(i);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            pending += QStringView(text).mid(start, i - start);
            line(pending);
            pending.clear();
            if (c == QLatin1Char('\r')) {
                if (i + 1 == size)
                    after_cr = true;
                else if (text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
            }
            start = i + 1;
        }
        pending += QStringView(text).mid(start);
    }
    if (!pending.isEmpty())
        line(pending);
}

QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

struct PlainTextLayout::State {
    explicit State(PdfBuilder& p) : pdf(p), pager(p) {}
    PdfBuilder& pdf;
    Pager pager;
    double y = TOP;
    bool started = false;
    qint64 count = 0;
};

PlainTextLayout::PlainTextLayout(PdfBuilder& pdf, const CancelCheck& check) : d(std::make_unique<State>(pdf)), check_(check) {}

PlainTextLayout::~PlainTextLayout() = default;

void PlainTextLayout::add(const QString& line)
{
    Pager& pager = d->pager;
    double& y = d->y;
    if (++d->count % 500 == 0 && check_)
        check_();
    if (!d->started || y + TEXT_SIZE > TEXT_BOTTOM) {
        if (d->started && check_)
            check_();  // at every page as well: a page may hold few, long lines
        pager.page_break();
        d->started = true;
        y = TOP;
    }
    if (line.trimmed().isEmpty()) {
        y += TEXT_LINE;
        return;
    }
    const QStringList pieces = wrapped(d->pdf, line, TEXT_SIZE, false, TEXT_WIDTH);
    // The whole line goes on a new page when it does not fit in the room left.
    if (y + pieces.size() * TEXT_LINE > TEXT_BOTTOM && y > TOP) {
        pager.page_break();
        y = TOP;
    }
    double start = y;  // where the line's last part begins (on its last page)
    double top = y;
    for (const QString& piece : pieces) {
        // A line longer than a whole page goes on over further pages.
        if (top + TEXT_LINE > TEXT_BOTTOM && top > start) {
            if (check_)
                check_();
            pager.page_break();
            top = start = TOP;
        }
        pager.text(LEFT, top + TEXT_SIZE, piece, TEXT_SIZE, false);
        top += TEXT_LINE;
    }
    // The advance estimates the wrapped height from half the font size per character;
    // where the text really took more room, that room is kept free.
    const double estimate = TEXT_LINE * std::max(1.0, line.toUcs4().size() * TEXT_SIZE * 0.5 / TEXT_WIDTH + 1);
    y = start + std::max(estimate, top - start);
}

void PlainTextLayout::finish()
{
    d->pager.ensure_page();
}

void layout_plain_text(PdfBuilder& pdf, const QStringList& lines, const CancelCheck& check)
{
    PlainTextLayout layout(pdf, check);
    for (const QString& line : lines)
        layout.add(line);
    layout.finish();
}

Lines _md_to_lines(const QString& text)
{
    static const QString RULE = QString(60, QChar(0x2500));
    Lines out;
    for (const QString& raw : split_lines(text)) {
        const QString s = raw.trimmed();
        if (s.startsWith(QLatin1String("# ")))
            out.append({s.mid(2), 18, true});
        else if (s.startsWith(QLatin1String("## ")))
            out.append({s.mid(3), 15, true});
        else if (s.startsWith(QLatin1String("### ")))
            out.append({s.mid(4), 13, true});
        else if (s.startsWith(QLatin1String("#### ")))
            out.append({s.mid(5), 12, true});
        else if (s.startsWith(QLatin1String("- ")) || s.startsWith(QLatin1String("* ")))
            out.append({QStringLiteral("  •  ") + s.mid(2), 10, false});
        else if (s.startsWith(QLatin1String("```")))
            continue;
        else if (s == QLatin1String("---") || s == QLatin1String("***"))
            out.append({RULE, 8, false});
        else if (s.isEmpty())
            out.append({QString(), 10, false});
        else {
            QString plain = s;
            plain.remove(QStringLiteral("**")).remove(QStringLiteral("__"));
            plain.remove(QLatin1Char('*')).remove(QLatin1Char('_'));
            plain.remove(QLatin1Char('`'));
            out.append({plain, 10, false});
        }
    }
    return out;
}

void layout_markdown(PdfBuilder& pdf, const Lines& lines, const CancelCheck& check)
{
    constexpr int CHUNK = 55;
    Pager pager(pdf);
    for (qsizetype first = 0; first < lines.size(); first += CHUNK) {
        if (check)
            check();
        pager.new_page();  // every chunk starts a page of its own
        double y = TOP;
        const qsizetype end = std::min(lines.size(), first + CHUNK);
        for (qsizetype i = first; i < end; ++i) {
            const Line& line = lines.at(i);
            for (const QString& piece : wrapped(pdf, line.text, line.size, line.bold, TEXT_WIDTH)) {
                if (y > LINES_BOTTOM) {
                    pager.page_break();
                    y = TOP;
                }
                pager.text(LEFT, y, piece, line.size, line.bold);
                y += line.size * 1.5;
            }
        }
    }
    pager.ensure_page();
}

struct LineLayout::State {
    explicit State(PdfBuilder& p) : pdf(p), pager(p) {}
    PdfBuilder& pdf;
    Pager pager;  // the layout starts on a new page
    double y = TOP;
    qint64 count = 0;
};

LineLayout::LineLayout(PdfBuilder& pdf, const CancelCheck& check) : d(std::make_unique<State>(pdf)), check_(check) {}

LineLayout::~LineLayout() = default;

void LineLayout::add(const Line& line)
{
    Pager& pager = d->pager;
    double& y = d->y;
    // Asked every few hundred lines, and at every page (a page may hold one long paragraph).
    auto page_break = [&] {
        if (check_)
            check_();
        pager.page_break();
        y = TOP;
    };
    if (++d->count % 200 == 0 && check_)
        check_();
    if (!line.picture.isEmpty()) {
        // Its top where the top of a 10-point line would be, at most the text's width
        // and the page's text height; the text goes on below it.
        const QSizeF size = fitted(line.picture_size, TEXT_WIDTH, LINES_BOTTOM - TOP);
        if (size.isEmpty())
            return;
        if (y - TEXT_SIZE + size.height() > LINES_BOTTOM)
            page_break();
        if (pager.image(LEFT, y - TEXT_SIZE, size, line.picture))
            y += size.height() + TEXT_SIZE * 0.5;
        return;
    }
    if (line.text.isEmpty()) {
        if (y + line.size > LINES_BOTTOM)
            page_break();
        y += line.size * 0.8;
        return;
    }
    for (const QString& piece : wrapped(d->pdf, line.text, line.size, line.bold, TEXT_WIDTH)) {
        if (y + line.size > LINES_BOTTOM)
            page_break();
        pager.text(LEFT, y, piece, line.size, line.bold);
        y += line.size * 1.5;
    }
}

void LineLayout::finish()
{
    if (d->count > 0)
        d->pager.ensure_page();
}

void _render_lines_to_doc(PdfBuilder& pdf, const Lines& lines, const CancelCheck& check)
{
    LineLayout layout(pdf, check);
    for (const Line& line : lines)
        layout.add(line);
    layout.finish();
}

void layout_pptx(PdfBuilder& pdf, const PptxDeck& deck, const CancelCheck& check)
{
    constexpr double MARGIN = 40;
    const double width = std::max(1.0, deck.width - 2 * MARGIN);
    for (const PptxSlide& slide : deck.slides) {
        if (check)
            check();
        pdf.new_page(deck.width, deck.height);
        // The baseline of the last line drawn and its size; a line advances from it by the
        // larger of the two sizes, so that a large line does not run into a small one above.
        double last_y = MARGIN;
        double last_size = 0;
        bool after_picture = false;  // last_y is then the bottom of a picture
        for (const Lines& shape : slide.shapes) {
            bool full = false;
            for (const Line& para : shape) {
                if (!para.picture.isEmpty()) {
                    // In the flow below the text above, at most the slide's text width and
                    // the height left; a picture with no room left is left out.
                    const double top = last_size > 0 ? last_y + last_size * 0.4 : after_picture ? last_y + 4 : MARGIN - 10;
                    const QSizeF size = fitted(para.picture_size, width, deck.height - 20 - top);
                    if (size.isEmpty() || size.height() < 3) {
                        full = true;
                        break;
                    }
                    try {
                        pdf.image(MARGIN, top, size.width(), size.height(), para.picture);
                        // The next line's top 10 points below it, as after a line.
                        last_y = top + size.height();
                        last_size = 0;
                        after_picture = true;
                    } catch (const Error&) {
                        // A picture that cannot be read (a metafile) is left out.
                    }
                    continue;
                }
                for (const QString& piece : wrapped(pdf, para.text, para.size, para.bold, width)) {
                    const double y = last_size > 0   ? last_y + std::max(last_size, para.size) * 1.4
                                     : after_picture ? last_y + para.size * 1.2
                                                     : MARGIN;
                    if (y + para.size > deck.height - 20) {
                        full = true;  // the rest of this shape is left out
                        break;
                    }
                    pdf.text(MARGIN, y, piece, para.size, para.bold);
                    after_picture = false;
                    last_y = y;
                    last_size = para.size;
                }
                if (full)
                    break;
            }
        }
    }
}

}  // namespace folvio
