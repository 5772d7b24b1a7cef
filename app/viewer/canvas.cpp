/*
 * Shows every page of a MuPDF document in one column, rendering the pages near the view through a
 * RenderScheduler, and lets the reader select words by dragging, copy them, and open or delete
 * text notes. load keeps the document and its page sizes; a queued _layout_and_schedule then works
 * out each page's scaled size and offset (_entries) at the current zoom. Scrolling, resizing and
 * zoom changes all end in _schedule_visible, which reads notes and asks for renders of the pages
 * in view plus a buffer. The position is a 64-bit document y (_scroll_y); the vertical bar holds
 * it divided by _bar_scale, so documents taller than an int can hold still scroll.
 */
#include "app/viewer/canvas.h"

#include "app/constants.h"
#include "app/page_layout.h"
#include "app/utils.h"
#include "core/error.h"
#include "core/mupdf/page_view.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace folvio {

namespace {

int percent_of(double factor)
{
    return zoom_percent(factor);
}

// The size of a page at a scale, each side to the nearest integer.
int scaled(double points, double zoom)
{
    // nearbyint rounds to the nearest integer under the default rounding mode, ties to even: 595
    // points at 1.5 give 892.5, drawn 892 wide.
    return int(std::nearbyint(points * zoom));
}

// A rectangle of a page, in points, in the viewport, the page's top-left corner at (x, top).
QRect page_rect_to_screen(const QRectF& r, double z, int x, int top)
{
    // Each coordinate is truncated toward zero here rather than rounded as in scaled.
    return QRect(x + int(r.left() * z), top + int(r.top() * z), int(r.width() * z), int(r.height() * z));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Canvas: document, layout, scheduling

SelectCanvas::SelectCanvas(QWidget* parent) : QAbstractScrollArea(parent), _bg_color(BG_INNER), _renderer(new RenderScheduler(this))
{
    setFrameShape(QFrame::NoFrame);
    // A click on the pages gives them the keyboard (Home, End and the arrows scroll them).
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport with the background first, so Qt need not clear it
    // before each paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    resize(300, 400);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    // A finished and a failed render both repaint the page: paintEvent then draws the image or the
    // error placeholder.
    connect(_renderer, &RenderScheduler::page_ready, this, &SelectCanvas::_repaint_page);
    connect(_renderer, &RenderScheduler::page_failed, this, &SelectCanvas::_repaint_page);
}

SelectCanvas::~SelectCanvas() = default;

void SelectCanvas::load(std::shared_ptr<mu::Document> doc, const QString& path, const QString& password)
{
    _doc = std::move(doc);
    // An empty path falls back to the document's own path.
    _path = path.isEmpty() && _doc ? _doc->path() : path;
    _password = password;
    _zoom_factor = 1.0;
    // The next layout measures the fitting width afresh, and with _same_document false it starts
    // at the top rather than keeping the old place.
    _measure_fit = true;
    _restore_page = -1;
    _same_document = false;
    // Renders under way for the old file are stopped before the scheduler is pointed at the new
    // one.
    _renderer->stop_renders();
    _renderer->set_file(_path, _password);
    _clear_selection();
    _page_rects.clear();
    if (_doc && *_doc) {
        // Pages are found from a map of the page tree: laying out, and the notes of the
        // pages in view, then read no page object but the one wanted. The page sizes come
        // from the walk that makes the map.
        try {
            _page_rects = mu::page_layout(*_doc);
        } catch (const std::exception&) {
            // A page tree MuPDF cannot walk in one go: page by page, a page that cannot be
            // read laid out at A4.
            int count = 0;
            try {
                count = mu::page_count(*_doc);
            } catch (const std::exception&) {
            }
            for (int i = 0; i < count; ++i) {
                try {
                    _page_rects.append(mu::page_rect(*_doc, i));
                } catch (const std::exception&) {
                    // 595 by 842 points is A4 portrait.
                    _page_rects.append(QRectF(0, 0, 595, 842));
                }
            }
        }
    }
    if (_doc && *_doc)
        mu::release_parsed_objects(*_doc);  // the page sizes are kept; the pages' objects need not be
    // One slot per page, all empty: a page's notes are read when it first comes near the view, in
    // _load_notes.
    _notes.assign(size_t(_page_rects.size()), std::nullopt);
    // The entries on screen belong to the previous document: the next layout replaces them.
    _layout_valid = false;
    // The layout runs from the event loop after load returns; until then _layout_valid being false
    // keeps _schedule_visible from acting on the old entries.
    QTimer::singleShot(0, this, &SelectCanvas::_layout_and_schedule);
}

void SelectCanvas::close_doc()
{
    _renderer->clear();
    _renderer->set_file(QString(), QString());
    if (_doc)
        _doc->close();
    _doc.reset();
    _path.clear();
    _password.clear();
    _page_rects.clear();
    _notes.clear();
    _entries.clear();
    _layout_valid = false;
    _same_document = false;
    _open_note.reset();
    _clear_selection();
    _doc_height = 0;
    _doc_width = 0;
    // With both sizes zero the bars get an empty range and the view goes back to the top.
    _update_scroll_bars();
    _set_scroll_y(0);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Scrolling: document y and the scroll bars

qint64 SelectCanvas::max_scroll_y() const
{
    // A 5000-pixel document in an 800-pixel view can scroll to 4200; a document shorter than the
    // view gives 0.
    return std::max<qint64>(0, _doc_height - viewport()->height());
}

void SelectCanvas::_update_scroll_bars()
{
    const qint64 max_y = max_scroll_y();
    const qint64 limit = std::max<qint64>(1, _bar_limit);
    // The scale is max_y divided by the limit, rounded up: with a limit of 1000 and max_y 2500 it
    // is 3, and the bar's range becomes 0 to 834.
    _bar_scale = max_y > limit ? (max_y + limit - 1) / limit : 1;
    const QSize view = viewport()->size();
    QScrollBar* bar = verticalScrollBar();
    // While the flag is set, scrollContentsBy, which Qt calls when a range change moves the value,
    // reads no document y back from the bar.
    _setting_bar = true;
    bar->setRange(0, int((max_y + _bar_scale - 1) / _bar_scale));
    bar->setPageStep(std::max(1, int(view.height() / _bar_scale)));
    bar->setSingleStep(std::max(1, int(20 / _bar_scale)));
    _setting_bar = false;
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(0, std::max(0, _doc_width - view.width()));
    hbar->setPageStep(std::max(1, view.width()));
    // Re-applying the current y clamps it to the new maximum and sets the bar to the matching
    // step.
    _set_scroll_y(_scroll_y);
}

void SelectCanvas::_set_scroll_y(qint64 y)
{
    y = std::clamp<qint64>(y, 0, max_scroll_y());
    QScrollBar* bar = verticalScrollBar();
    // The bar's step at or below y (its end at the end of the document); the exact y is
    // kept here.
    const int value = y == max_scroll_y() ? bar->maximum() : int(std::min<qint64>(bar->maximum(), y / _bar_scale));
    if (bar->value() != value) {
        _setting_bar = true;
        bar->setValue(value);
        _setting_bar = false;
    }
    // An unchanged y neither schedules renders nor emits scrolled, even if the bar itself moved.
    if (y == _scroll_y)
        return;
    _scroll_y = y;
    on_scroll();
    emit scrolled();
}

void SelectCanvas::scroll_to_y(qint64 y)
{
    _set_scroll_y(y);
}

void SelectCanvas::go_to_page(int index)
{
    _set_scroll_y(scroll_to_page(index));
}

void SelectCanvas::scrollContentsBy(int dx, int dy)
{
    if (dy != 0 && !_setting_bar) {
        // The reader moved the bar (drag, wheel, keys): its value gives the document y; at
        // its end, the end of the document, whatever the scale.
        QScrollBar* bar = verticalScrollBar();
        // With a scale of 3, a bar value of 5 gives y 15.
        const qint64 y = bar->value() >= bar->maximum() ? max_scroll_y() : qint64(bar->value()) * _bar_scale;
        if (y != _scroll_y) {
            _scroll_y = std::clamp<qint64>(y, 0, max_scroll_y());
            on_scroll();
            emit scrolled();
        }
    }
    // _x_origin reads the horizontal bar itself, so a sideways scroll needs only a repaint.
    if (dx != 0)
        viewport()->update();
}

void SelectCanvas::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    _update_scroll_bars();
    _schedule_visible();
}

int SelectCanvas::_x_origin() const
{
    const int view = viewport()->width();
    // A document narrower than the view is centred: view 1000 and document 800 give an origin of
    // 100; a wider one follows the horizontal bar.
    if (_doc_width < view)
        return (view - _doc_width) / 2;
    return -horizontalScrollBar()->value();
}

int SelectCanvas::_view_top(int page) const
{
    if (page < 0 || page >= int(_entries.size()))
        return 0;
    // Far-away pages are clamped: only pages near the view are ever drawn.
    const qint64 top = _entries[size_t(page)].y_off - _scroll_y;
    // Clamping to 2^30 keeps the conversion to int from overflowing for pages far from the view.
    return int(std::clamp<qint64>(top, -(qint64(1) << 30), qint64(1) << 30));
}

QPointF SelectCanvas::_view_to_doc(QPoint p) const
{
    // x is measured from the left edge of the page column, y is the absolute document y.
    return QPointF(p.x() - _x_origin(), double(_scroll_y + p.y()));
}

QPoint SelectCanvas::page_to_view(int page, QPointF points) const
{
    return QPoint(_x_origin() + int(points.x() * _zoom), _view_top(page) + int(points.y() * _zoom));
}

void SelectCanvas::_invalidate_and_relayout()
{
    // Images at the old zoom or colours are dropped, and the layout is rebuilt in full since
    // _layout_valid is false.
    _renderer->drop_images();
    _layout_valid = false;
    _layout_and_schedule();
}

void SelectCanvas::_layout_and_schedule()
{
    if (!_doc || !*_doc)
        return;
    const int count = int(_page_rects.size());
    // The first page's width sets the fit for all pages; 595 points stand in when there is no page
    // or its width is not positive.
    const double first_width = count > 0 && _page_rects[0].width() > 0 ? _page_rects[0].width() : 595.0;

    // The fitted width is measured only at zoom factor 1 or when load asked for it; other factors
    // reuse _base_avail, so zooming scales from the same fitted width.
    if (_zoom_factor == 1.0 || _measure_fit) {
        _measure_fit = false;
        // 4 pixels are kept free beside the pages.
        int avail = viewport()->width() - 4;
        if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible()) {
            // The vertical scroll bar appears as soon as the pages are taller than the view,
            // which narrows the view: fit to that width at once rather than laying out
            // twice (and rendering the first pages twice) when the bar shows up.
            const double zoom = std::max(avail, 300) / first_width * _zoom_factor;
            qint64 total = 0;
            for (const QRectF& r : std::as_const(_page_rects))
                total += scaled(r.height(), zoom) + PAGE_GAP;
            // If the pages at this zoom would be taller than the view, the bar's width is taken
            // off now.
            if (total > viewport()->height())
                avail -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        }
        // The fitted width never drops below 300 pixels.
        _base_avail = std::max(avail, 300);
    }
    // With _base_avail 900, a first page 600 points wide and a factor of 1.5, zoom is 900 / 600 *
    // 1.5 = 2.25.
    const double zoom = _base_avail / first_width * _zoom_factor;

    // A layout at the scale the pages already have (a resize that leaves the fitted width
    // alone, the scroll bar appearing as foreseen) keeps their images and the jobs under way.
    if (_layout_valid && zoom == _zoom && int(_entries.size()) == count) {
        _update_scroll_bars();
        _apply_restore_page();
        emit zoom_changed(percent_of(_zoom_factor));
        _open_note.reset();
        viewport()->update();
        _schedule_visible();
        return;
    }

    // The view keeps its place in the document: the same point of the same page stays at
    // the top.
    const bool keep_place = _same_document && !_entries.empty() && _zoom > 0;
    // The page at the top and how far into it the view is, in points, are taken from the old
    // layout before _zoom changes.
    const int top_page = keep_place ? page_at_y(_scroll_y) : 0;
    // With an old zoom of 1, the page at offset 1000 and the view at 1100, top_within is 100
    // points; at zoom 2 the view goes to the page's new offset plus 200.
    const double top_within = keep_place ? double(_scroll_y - _entries[size_t(top_page)].y_off) / _zoom : 0.0;
    _zoom = zoom;
    std::vector<PageEntry> entries(static_cast<size_t>(count));
    qint64 total = 0;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        PageEntry& entry = entries[size_t(i)];
        entry.y_off = total;
        entry.w = scaled(_page_rects[i].width(), zoom);
        entry.h = scaled(_page_rects[i].height(), zoom);
        if (_notes[size_t(i)])
            entry.annots = *_notes[size_t(i)];
        total += entry.h + PAGE_GAP;
        widest = std::max(widest, entry.w);
    }
    _entries = std::move(entries);
    // The scheduler is given the new layout's page count, zoom and night mode.
    _renderer->reset(count, zoom, _night_mode);
    _layout_valid = true;
    // Later layouts of this document keep the reader's place.
    _same_document = true;
    _doc_height = total;
    _doc_width = std::max(widest, 1);
    // The new place is set before the bars follow, so that no render is asked for the old
    // place in the new layout.
    const qint64 old_y = _scroll_y;
    // With no pages, top_page 0 is not below count 0 and the view goes to 0.
    _scroll_y = top_page < count ? std::clamp<qint64>(_entries[size_t(top_page)].y_off + std::llround(top_within * zoom), 0, max_scroll_y())
                                 : 0;
    _update_scroll_bars();
    // scrolled is emitted by hand because _scroll_y was set directly rather than through
    // _set_scroll_y.
    if (_scroll_y != old_y)
        emit scrolled();
    // The page to restore is applied only after the bars have their new range.
    _apply_restore_page();
    emit zoom_changed(percent_of(_zoom_factor));
    _open_note.reset();
    viewport()->update();
    _schedule_visible();
}

void SelectCanvas::_apply_restore_page()
{
    // exchange clears the request, so each restore is applied once.
    const int page = std::exchange(_restore_page, -1);
    if (page < 0 || page >= int(_entries.size()))
        return;
    go_to_page(page);
}

void SelectCanvas::restore_place(int page, double zoom_factor)
{
    // The factor is clamped to 0.2 through 4; it and the page take effect at the next layout.
    _zoom_factor = std::clamp(zoom_factor, 0.2, 4.0);
    _restore_page = page;
}

QPair<int, int> SelectCanvas::_visible_range() const
{
    const int n = int(_entries.size());
    // {0, -1} is an empty range: loops from first to last do not run.
    if (n == 0)
        return {0, -1};
    const qint64 y0 = _scroll_y;
    const qint64 y1 = y0 + viewport()->height();
    // Entries are in ascending order of y_off and of y_off + h.
    const auto first_it = std::lower_bound(_entries.begin(), _entries.end(), y0,
                                           [](const PageEntry& e, qint64 y) { return e.y_off + e.h < y; });
    // No page reaches y0: the last page stands in.
    const int first = first_it == _entries.end() ? n - 1 : int(first_it - _entries.begin());
    const auto last_it = std::upper_bound(_entries.begin(), _entries.end(), y1, [](qint64 y, const PageEntry& e) { return y < e.y_off; });
    // The last page whose top is not below y1.
    const int last = last_it == _entries.begin() ? 0 : int(last_it - _entries.begin()) - 1;
    // BUFFER_PGS pages on each side of the view are included so neighbouring pages are ready
    // before they scroll in.
    return {std::max(0, first - BUFFER_PGS), std::min(n - 1, last + BUFFER_PGS)};
}

void SelectCanvas::on_scroll()
{
    _schedule_visible();
    viewport()->update();
}

void SelectCanvas::_schedule_visible()
{
    // Between load() and its layout the entries still describe the previous document.
    if (_entries.empty() || _path.isEmpty() || !_layout_valid)
        return;
    const auto [first, last] = _visible_range();
    _load_notes(first, last);
    // The device pixel ratio lets the renders match the screen's density.
    _renderer->schedule(first, last, devicePixelRatioF());
}

void SelectCanvas::_load_notes(int first, int last)
{
    if (!_doc || !*_doc)
        return;
    // Each page's notes are read at most once; both _notes and the entry are filled so later
    // layouts copy them into new entries.
    for (int i = std::max(0, first); i <= last && i < int(_entries.size()) && i < int(_notes.size()); ++i) {
        if (_notes[size_t(i)])
            continue;
        QList<PageNote> notes;
        try {
            for (const mu::TextNote& note : mu::text_notes(*_doc, i))
                if (!note.contents.isEmpty())
                    notes.append(PageNote{note.rect, note.contents});
        } catch (const std::exception&) {
            // A page whose notes cannot be read shows none.
        }
        _notes[size_t(i)] = notes;
        _entries[size_t(i)].annots = notes;
        // The page's objects stay parsed in the document until a release: reading on through
        // a long document would keep every page read.
        mu::page_read(*_doc);
    }
}

void SelectCanvas::_repaint_page(int index)
{
    if (index < 0 || index >= int(_entries.size()))
        return;
    const PageEntry& entry = _entries[size_t(index)];
    const qint64 top = entry.y_off - _scroll_y;
    // Only a page that overlaps the viewport asks for a repaint, and only of its own rectangle.
    if (top < viewport()->height() && top + entry.h > 0)
        viewport()->update(QRect(_x_origin(), int(top), entry.w, entry.h));
}

qint64 SelectCanvas::scroll_to_page(int index) const
{
    if (index < 0 || index >= int(_entries.size()))
        return 0;
    return _entries[size_t(index)].y_off;
}

int SelectCanvas::page_at_y(qint64 y) const
{
    if (_entries.empty())
        return 0;
    // The first band y_off ≤ y < y_off + h + gap; bands follow each other without holes.
    const auto it = std::upper_bound(_entries.begin(), _entries.end(), y,
                                     [](qint64 value, const PageEntry& e) { return value < e.y_off + e.h + PAGE_GAP; });
    // A y past the last band gives the last page.
    if (it == _entries.end() || y < it->y_off)
        return int(_entries.size()) - 1;
    return int(it - _entries.begin());
}

// ---------------------------------------------------------------------------------------
// Zoom, theme, night mode

void SelectCanvas::_set_zoom_factor(double factor)
{
    _zoom_factor = factor;
    // Every zoom change drops all images and lays out again.
    _invalidate_and_relayout();
}

void SelectCanvas::zoom_in()
{
    _set_zoom_factor(zoom_step_in(_zoom_factor));
}

void SelectCanvas::zoom_out()
{
    _set_zoom_factor(zoom_step_out(_zoom_factor));
}

void SelectCanvas::zoom_reset()
{
    _set_zoom_factor(1.0);
}

void SelectCanvas::set_zoom_factor(double factor)
{
    // A factor of zero or below is ignored; others are clamped to 0.2 through 4.
    if (factor > 0)
        _set_zoom_factor(std::clamp(factor, 0.2, 4.0));
}

void SelectCanvas::fit_page()
{
    if (_page_rects.isEmpty() || _entries.empty())
        return;
    const int page = page_at_y(_scroll_y);
    const double first_width = _page_rects[0].width() > 0 ? _page_rects[0].width() : 595.0;
    // The page at the top now is restored after the new layout, so fitting keeps it in view.
    _restore_page = page;
    _set_zoom_factor(fit_page_factor(_page_rects[page], _base_avail, first_width, viewport()->height(), 2 * PAGE_GAP));
}

void SelectCanvas::set_dark_mode(bool dark)
{
    _dark = dark;
    // Night mode keeps a black background whatever the theme.
    _bg_color = _night_mode ? QColor("#000000") : QColor(dark ? BG_INNER : LN);
    viewport()->update();
}

void SelectCanvas::set_night_mode(bool active)
{
    if (active == _night_mode)
        return;
    _night_mode = active;
    _bg_color = active ? QColor("#000000") : QColor(_dark ? BG_INNER : LN);
    // Night mode changes the page images themselves, so they are rendered again; a theme change
    // only repaints.
    _invalidate_and_relayout();
    viewport()->update();
}

void SelectCanvas::set_search_highlights(const QList<QPair<int, QRectF>>& highlights, int current)
{
    _search_highlights = highlights;
    _search_current = current;
    viewport()->update();
}

void SelectCanvas::set_current_search_hit(int current)
{
    _search_current = current;
    viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Painting

void SelectCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), _bg_color);
    // With no pages laid out, the viewport shows only a prompt to open a file.
    if (_entries.empty()) {
        QFont font = painter.font();
        font.setPointSizeF(11);
        painter.setFont(font);
        painter.setPen(QColor(TEXT_SEC));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, t(QStringLiteral("viewer.open_prompt")));
        return;
    }
    const auto [first, last] = _visible_range();
    QFont loading_font = painter.font();
    loading_font.setPointSizeF(9);
    const int x = _x_origin();
    for (int i = first; i <= last; ++i) {
        const PageEntry& entry = _entries[size_t(i)];
        const QRect page(x, _view_top(i), entry.w, entry.h);
        const QPixmap& image = _renderer->image(i);
        const QString& error = _renderer->error(i);
        if (!image.isNull()) {
            painter.drawPixmap(page.topLeft(), image);
        } else if (!error.isEmpty()) {
            // A page-sized placeholder that says why the page is missing.
            painter.fillRect(page, QColor("#F3F4F6"));
            painter.setPen(QColor("#374151"));
            painter.setFont(loading_font);
            const QRect text_box = page.adjusted(24, 24, -24, -24);
            // The reason is cut to about three lines' width so it fits the placeholder.
            const QString reason = painter.fontMetrics().elidedText(error, Qt::ElideRight, text_box.width() * 3);
            painter.drawText(text_box, Qt::AlignCenter | Qt::TextWordWrap,
                             t(QStringLiteral("viewer.page_error")) + QStringLiteral("\n\n") + reason);
        } else {
            painter.fillRect(page, QColor("#252F45"));
            painter.setPen(QColor(TEXT_SEC));
            painter.setFont(loading_font);
            painter.drawText(page, Qt::AlignCenter, t(QStringLiteral("viewer.loading")));
        }
        painter.setPen(QPen(QColor("#0d0d1a"), 1));
        painter.setBrush(Qt::NoBrush);
        // One pixel less on each side keeps the border inside the page rectangle.
        painter.drawRect(QRect(page.x(), page.y(), entry.w - 1, entry.h - 1));
    }

    // Notes are drawn over the pages, then search hits, then the selection on top of all.
    _paint_notes(painter, first, last);

    const double z = _zoom;
    for (int k = 0; k < _search_highlights.size(); ++k) {
        const auto& [page, r] = _search_highlights[k];
        // Hits on pages outside the drawn range are skipped.
        if (page < first || page > last || page >= int(_entries.size()))
            continue;
        const QRect box = page_rect_to_screen(r, z, x, _view_top(page));
        // The current hit is orange with an outline; the others are a lighter yellow wash.
        if (k == _search_current) {
            painter.fillRect(box, QColor(249, 115, 22, 140));
            painter.setPen(QPen(QColor("#F97316"), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
        } else {
            painter.fillRect(box, QColor(250, 204, 21, 100));
        }
    }

    for (const QRect& r : selection_rects())
        painter.fillRect(r, QColor(59, 130, 246, 90));
}

void SelectCanvas::_paint_notes(QPainter& painter, int first, int last)
{
    for (int page = first; page <= last; ++page) {
        const PageEntry& entry = _entries[size_t(page)];
        for (int k = 0; k < entry.annots.size(); ++k) {
            const PageNote& note = entry.annots[k];
            const QPoint corner = page_to_view(page, note.rect.topLeft());
            const QRect icon(corner, QSize(NOTE_ICON_SIZE, NOTE_ICON_SIZE));
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor("#D97706"), 1));
            painter.setBrush(QColor("#FBBF24"));
            painter.drawRoundedRect(icon, 4, 4);
            QFont icon_font;
            icon_font.setPointSizeF(10);
            icon_font.setBold(true);
            painter.setFont(icon_font);
            painter.setPen(QColor("#1C1917"));
            painter.drawText(icon, Qt::AlignCenter, QStringLiteral("✎"));

            // Only the one open note, given as (page, index), shows its balloon.
            if (_open_note && *_open_note == qMakePair(page, k)) {
                QFont font;
                font.setPointSizeF(9);
                const QRect balloon = _balloon_rect(note, corner);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 30));
                painter.drawRoundedRect(balloon.translated(2, 2), 6, 6);
                painter.setPen(QPen(QColor("#D97706"), 1));
                painter.setBrush(QColor("#FFFDF5"));
                painter.drawRoundedRect(balloon, 6, 6);
                painter.setFont(font);
                painter.setPen(QColor("#000000"));
                painter.drawText(balloon.adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note.text);
            }
            // Antialiasing is turned off again so the page drawing that follows is not smoothed.
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    painter.setBrush(Qt::NoBrush);
}

QRect SelectCanvas::_balloon_rect(const PageNote& note, QPoint corner) const
{
    QFont font;
    font.setPointSizeF(9);
    const QFontMetrics metrics(font);
    const QStringList lines = note.text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int text_w = widest + 20;
    const int text_h = metrics.height() * int(lines.size()) + 16;
    // Width stays between 140 and 300 pixels and height at least 36: a widest line of 80 pixels
    // gives text_w 100, drawn 140 wide.
    QRect balloon(corner.x() + NOTE_ICON_SIZE + 6, corner.y(), std::max(140, std::min(text_w, 300)), std::max(36, text_h));
    // A note near the right edge would have its balloon cut off by the edge of the page:
    // it then opens to the left of the icon.
    const int left = _x_origin();
    // The balloon flips only when it would pass the document's right edge and there is room left
    // of the icon within the left edge.
    if (balloon.right() >= left + _doc_width && corner.x() - 6 - balloon.width() >= left)
        balloon.moveRight(corner.x() - 7);
    return balloon;
}

// ---------------------------------------------------------------------------------------
// Selection

void SelectCanvas::_clear_selection()
{
    _drag_start.reset();
    _drag_end.reset();
    _sel_boxes.clear();
    _sel_text.clear();
}

QRect SelectCanvas::_page_word_to_screen(int page, const QRectF& b) const
{
    const double z = _zoom;
    // Width and height are at least 1 pixel, so a very thin word still shows.
    return QRect(_x_origin() + int(b.left() * z), _view_top(page) + int(b.top() * z), std::max(1, int((b.right() - b.left()) * z)),
                 std::max(1, int((b.bottom() - b.top()) * z)));
}

QList<QRect> SelectCanvas::selection_rects() const
{
    QList<QRect> rects;
    for (const auto& [page, box] : _sel_boxes) {
        if (page < 0 || page >= int(_entries.size()))
            continue;
        rects.append(_page_word_to_screen(page, box));
    }
    return rects;
}

QString SelectCanvas::expand_ligatures(QString text)
{
    // The Latin ligatures of Unicode's presentation forms become their letters, so copied text
    // matches plain words: "ﬁ" becomes "fi".
    static const std::pair<char16_t, const char*> ligatures[] = {
        {u'\uFB00', "ff"},  {u'\uFB01', "fi"}, {u'\uFB02', "fl"}, {u'\uFB03', "ffi"},
        {u'\uFB04', "ffl"}, {u'\uFB05', "st"}, {u'\uFB06', "st"},
    };
    for (const auto& [ligature, letters] : ligatures)
        text.replace(QChar(ligature), QLatin1String(letters));
    return text;
}

QPair<int, int> SelectCanvas::_find_closest_word(QPointF p) const
{
    double best = std::numeric_limits<double>::infinity();
    QPair<int, int> result(-1, -1);
    const double z = _zoom;
    // Only pages within 50 pixels of p can hold the word: from the page above p's band on.
    const int from = std::max(0, page_at_y(qint64(p.y()) - 50) - 1);
    for (int page = from; page < int(_entries.size()); ++page) {
        const PageEntry& entry = _entries[size_t(page)];
        // Pages start further down in order, so once one starts more than 50 pixels below p none
        // after it can be near.
        if (entry.y_off - 50 > p.y())
            break;
        const QList<mu::Word>& words = _renderer->words(page);
        // A page whose words the scheduler has not yet got is skipped.
        if (words.isEmpty())
            continue;
        if (p.y() < entry.y_off - 50 || p.y() > entry.y_off + entry.h + 50)
            continue;
        // p is turned into the page's points: x from the column's left edge, y from the page's
        // top.
        const double px = p.x() / z, py = (p.y() - double(entry.y_off)) / z;
        for (int k = 0; k < words.size(); ++k) {
            const QRectF& b = words[k].box;
            const double dx = (b.left() + b.right()) / 2 - px, dy = (b.top() + b.bottom()) / 2 - py;
            // Squared distances between word centres compare the same as distances, so no square
            // root is needed.
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                result = {page, k};
            }
        }
    }
    return result;
}

void SelectCanvas::_compute_selection()
{
    if (!_drag_start || !_drag_end)
        return;
    QPair<int, int> a = _find_closest_word(*_drag_start);
    QPair<int, int> b = _find_closest_word(*_drag_end);
    if (a.first < 0 || b.first < 0)
        return;
    // Pairs compare by page, then word index, so a drag upward selects the same words as one
    // downward.
    if (b < a)
        std::swap(a, b);
    QList<QPair<int, QRectF>> boxes;
    QStringList texts;
    for (int page = a.first; page <= b.first; ++page) {
        const QList<mu::Word>& words = _renderer->words(page);
        if (words.isEmpty())
            continue;
        const int from = page == a.first ? a.second : 0;
        const int to = page == b.first ? b.second : int(words.size()) - 1;
        for (int k = from; k <= to && k < words.size(); ++k) {
            mu::Word word = words[k];
            if (k < to) {
                const QRectF& next = words[k + 1].box;
                const double line_height = word.box.bottom() - word.box.top();
                const double overlap = std::min(word.box.bottom(), next.bottom()) - std::max(word.box.top(), next.top());
                // A next word overlapping by more than half the height is on the same line, and
                // the box stretches to it to cover the space: boxes 100 to 110 and 101 to 111
                // overlap by 9, more than 5.
                if (overlap > 0.5 * line_height)
                    word.box.setRight(next.left());
            }
            boxes.append({page, word.box});
            texts.append(word.text);
        }
    }
    _sel_boxes = boxes;
    // Words are joined with single spaces before the ligatures are expanded.
    _sel_text = expand_ligatures(texts.join(QLatin1Char(' ')));
}

// ---------------------------------------------------------------------------------------
// Notes

std::optional<QPair<int, int>> SelectCanvas::_note_icon_at(QPoint p) const
{
    // The icon's hit area is the icon grown by 8 pixels on each side.
    const int margin = 8;
    const int side = NOTE_ICON_SIZE + 2 * margin;
    if (_entries.empty())
        return std::nullopt;
    // Icons are drawn for the pages of the band in view only.
    const auto [first, last] = _visible_range();
    for (int page = first; page <= last; ++page) {
        const PageEntry& entry = _entries[size_t(page)];
        if (entry.annots.isEmpty())
            continue;
        const int top = _view_top(page);
        if (p.y() < top - margin || p.y() > top + entry.h + margin)
            continue;
        for (int k = 0; k < entry.annots.size(); ++k) {
            const QPoint corner = page_to_view(page, entry.annots[k].rect.topLeft());
            const int x = corner.x() - margin, y = corner.y() - margin;
            if (p.x() >= x && p.x() <= x + side && p.y() >= y && p.y() <= y + side)
                return qMakePair(page, k);
        }
    }
    return std::nullopt;
}

bool SelectCanvas::_delete_note(int page, int index)
{
    if (page < 0 || page >= int(_entries.size()) || index < 0 || index >= _entries[size_t(page)].annots.size())
        return false;
    // The note is found in the document by its trimmed text; the first note on the page with that
    // text is deleted.
    const QString text = _entries[size_t(page)].annots[index].text.trimmed();
    if (_doc && *_doc) {
        try {
            for (const mu::TextNote& note : mu::text_notes(*_doc, page)) {
                if (note.contents.trimmed() == text) {
                    mu::delete_annotation(*_doc, page, note.object_number);
                    break;
                }
            }
            if (!_path.isEmpty()) {
                mu::SaveOptions incremental;
                incremental.incremental = true;
                try {
                    mu::save(*_doc, _path, incremental);
                } catch (const Error& e) {
                    // MuPDF cannot append to a file it had to repair: write the whole file
                    // (beside it, then renamed over it).
                    std::fprintf(stderr, "incremental save of %s failed (%s); saving the whole file\n", qPrintable(_path), e.what());
                    mu::save(*_doc, _path, mu::SaveOptions{});
                }
                // After a save the document in memory no longer describes the file (a
                // second incremental save from it would point at the wrong cross-reference
                // section): read the file afresh.
                OpenRequest request;
                // The file is opened again with the password of the load.
                request.password = _password;
                request.remembered = false;
                *_doc = mu::open(_path, request);
                mu::keep_page_map(*_doc);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "deleting a note from %s failed: %s\n", qPrintable(_path), e.what());
            // On a failure the note stays in the list and false is returned.
            return false;
        }
    }
    // Without an open document the note is only taken off the screen.
    _entries[size_t(page)].annots.removeAt(index);
    if (size_t(page) < _notes.size())
        _notes[size_t(page)] = _entries[size_t(page)].annots;
    if (_open_note && _open_note->first == page) {
        if (_open_note->second == index)
            _open_note.reset();
        else if (_open_note->second > index)
            _open_note->second -= 1;  // the same note, one place earlier in the list
    }
    viewport()->update();
    return true;
}

// ---------------------------------------------------------------------------------------
// Mouse, keys, context menu

void SelectCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF at = _view_to_doc(event->position().toPoint());
    // A press starts a drag at one point and clears the old selection.
    _drag_start = at;
    _drag_end = at;
    _sel_boxes.clear();
    _sel_text.clear();
    viewport()->update();
}

void SelectCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only with the left button held after a press here.
    if (!(event->buttons() & Qt::LeftButton) || !_drag_start)
        return;
    _drag_end = _view_to_doc(event->position().toPoint());
    _compute_selection();
    viewport()->update();
}

void SelectCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_drag_start)
        return;
    const QPoint release = event->position().toPoint();
    _drag_end = _view_to_doc(release);
    // A movement under 4 pixels on both axes counts as a click.
    const bool click = std::abs(_drag_start->x() - _drag_end->x()) < 4 && std::abs(_drag_start->y() - _drag_end->y()) < 4;
    if (click) {
        if (const auto note = _note_icon_at(release)) {
            // Clicking the open note's icon closes its balloon; clicking another opens that one.
            if (_open_note == note)
                _open_note.reset();
            else
                _open_note = note;
            _drag_start.reset();
            _drag_end.reset();
            viewport()->update();
            return;
        }
        // A click off the icons closes any balloon and still goes on to select.
        _open_note.reset();
    }
    _compute_selection();
    _drag_start.reset();
    _drag_end.reset();
    if (!_sel_text.isEmpty()) {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->setText(_sel_text);
        // Where the system has one (X11), the selection is also offered for middle-click.
        if (clipboard->supportsSelection())
            clipboard->setText(_sel_text, QClipboard::Selection);
    }
    // text_copied is emitted even when nothing was selected, with an empty text.
    emit text_copied(_sel_text);
    viewport()->update();
}

void SelectCanvas::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+C copies only to the clipboard, not to the X11 selection.
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_C && !_sel_text.isEmpty()) {
        QApplication::clipboard()->setText(_sel_text);
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && !_entries.empty()) {
        // Home and End move to the ends of the document; the page keys and arrows are the
        // scroll bars' own steps.
        if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
            _set_scroll_y(event->key() == Qt::Key_Home ? 0 : max_scroll_y());
            event->accept();
            return;
        }
    }
    // All other keys, the page keys and arrows among them, go to the scroll area.
    QAbstractScrollArea::keyPressEvent(event);
}

void SelectCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    if (const auto note = _note_icon_at(event->pos())) {
        QMenu menu(this);
        QAction* remove = menu.addAction(t(QStringLiteral("viewer.delete_comment")));
        if (menu.exec(event->globalPos()) == remove) {
            const auto& [page, index] = *note;
            // The indices are checked again once the menu's own event loop has returned.
            if (page < int(_entries.size()) && index < _entries[size_t(page)].annots.size())
                _delete_note(page, index);
        }
        return;
    }
    if (_sel_text.isEmpty())
        return;
    QMenu menu(this);
    QAction* copy = menu.addAction(fa_icon(QStringLiteral("copy"), QColor(TEXT_SEC)),
                                   QStringLiteral("  Copy  (%1 chars)").arg(_sel_text.toUcs4().size()));
    if (menu.exec(event->globalPos()) == copy)
        QApplication::clipboard()->setText(_sel_text);
}

}  // namespace folvio
