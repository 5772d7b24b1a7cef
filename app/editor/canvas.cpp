/*
 * Shows the editor's document as one scrolling column of pages and turns gestures on it into
 * signals. load opens the file; a deferred _layout_and_schedule lays out every page at a zoom
 * taken from the first page's width, then schedules renders near the view. paintEvent draws page
 * images or placeholders, then pending form values, the edits set_overlays handed in, the
 * selection, the live stroke and the drag rectangle. Points go from viewport to column by the
 * scroll offset, to a page by its slot top, and to page units by dividing by _zoom. Moves,
 * strokes, rectangles, clicks and field values leave as signals rather than being written here.
 */
#include "app/editor/canvas.h"

#include "app/constants.h"
#include "app/viewer/render_scheduler.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/passwords.h"
#include "core/settings/i18n.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace folvio {

namespace {

// An invalid colour gives the fallback; a valid one is rebuilt from red, green and blue alone, so
// any alpha is dropped and the result is opaque, e.g. a red of 0.5 becomes 127.
QColor to_qcolor(const QColor& c, const QColor& fallback)
{
    if (!c.isValid())
        return fallback;
    // Each component × 255, cut to an integer.
    return QColor(int(c.redF() * 255), int(c.greenF() * 255), int(c.blueF() * 255));
}

// These four kinds keep their geometry in rect; every other kind uses point, points or bbox.
bool rect_kind(const QString& type)
{
    return type == QLatin1String("redact") || type == QLatin1String("highlight") || type == QLatin1String("image") ||
           type == QLatin1String("signature");
}

// What a move keeps on the page: the rectangle, the text's or note's anchor point, the
// stroke's bounding box.
QRectF extent(const PendingEdit& e)
{
    if (rect_kind(e.type))
        return e.rect.normalized();
    if (e.type == QLatin1String("draw")) {
        QPolygonF poly;
        for (const QPointF& q : e.points)
            poly << q;
        return poly.boundingRect();
    }
    // Text, note and any other kind are a zero-size box at point, so a move keeps that anchor on
    // the page.
    return QRectF(e.point, QSizeF(0, 0));
}

double two_decimals(double v)
{
    // Rounds to two decimals, halves away from zero: 12.346 becomes 12.35.
    return std::round(v * 100) / 100;
}

// The edit moved by d points, kept on the page (bounds) where it fits.
PendingEdit moved(const PendingEdit& e, QPointF d, const QRectF& bounds)
{
    const QRectF box = extent(e);
    // Empty bounds, from a page index out of range, move the edit by d unchecked.
    if (!bounds.isEmpty()) {
        // Each axis allows d from the gap to the page's near edge up to the gap to its far edge,
        // with 0 always in range: a box from x 10 to 110 on a 600-wide page moves by -10 to 490,
        // and a box already past an edge may stay or move back but not further out.
        d.setX(std::clamp(d.x(), std::min(0.0, bounds.left() - box.left()), std::max(0.0, bounds.right() - box.right())));
        d.setY(std::clamp(d.y(), std::min(0.0, bounds.top() - box.top()), std::max(0.0, bounds.bottom() - box.bottom())));
    }
    PendingEdit out = e;
    if (rect_kind(e.type)) {
        out.rect = e.rect.normalized().translated(d);
    } else if (e.type == QLatin1String("draw")) {
        // Stroke points are rounded again to two decimals, matching the points stroke_finished
        // reports.
        for (QPointF& q : out.points)
            q = QPointF(two_decimals(q.x() + d.x()), two_decimals(q.y() + d.y()));
    } else if (e.type == QLatin1String("text") || e.type == QLatin1String("note")) {
        out.point = e.point + d;
    }
    return out;
}

// The rectangle with the edges of one handle (0 top-left, clockwise to 7 left) pulled by d,
// at least 4 points wide and high and kept on the page.
PendingEdit resized(const PendingEdit& e, int handle, QPointF d, const QRectF& bounds)
{
    QRectF r = e.rect.normalized();
    // Handles run 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6
    // bottom-left, 7 left; a corner sets two flags, a side one.
    const bool left = handle == 0 || handle == 6 || handle == 7;
    const bool right = handle >= 2 && handle <= 4;
    const bool top = handle <= 2;
    const bool bottom = handle >= 4 && handle <= 6;
    constexpr double MIN = 4;
    // Without page bounds the limits are ±100000, so only the minimum size restrains the edges.
    const QRectF b = bounds.isEmpty() ? QRectF(-1e5, -1e5, 2e5, 2e5) : bounds;
    // An edge stops 4 points short of the opposite edge and at the page edge, unless it already
    // lies beyond, where it may stay: left at 100, right at 200 and d.x of -150 on a page from 0
    // give clamp(-50, 0, 196) = 0.
    if (left)
        r.setLeft(std::clamp(r.left() + d.x(), std::min(b.left(), r.left()), r.right() - MIN));
    if (right)
        r.setRight(std::clamp(r.right() + d.x(), r.left() + MIN, std::max(b.right(), r.right())));
    if (top)
        r.setTop(std::clamp(r.top() + d.y(), std::min(b.top(), r.top()), r.bottom() - MIN));
    if (bottom)
        r.setBottom(std::clamp(r.bottom() + d.y(), r.top() + MIN, std::max(b.bottom(), r.bottom())));
    PendingEdit out = e;
    out.rect = r;
    return out;
}

const QColor SELECTION_BLUE(0x3B, 0x82, 0xF6);
const QColor FIELD_BLUE(0x3B, 0x82, 0xF6);

// A combo box that says when its list closes (picked or dismissed).
class FieldCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called after the list has closed, whether an item was picked or the list was dismissed.
    std::function<void()> on_hide;
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (on_hide)
            on_hide();
    }
};

// The size of a field's text in points: what its appearance asks, else one that fits a line
// into the widget (its height as the field stands, upright on its page).
double field_text_size(const FormFieldInfo& field, const FormWidget& widget)
{
    // A size from the appearance wins; otherwise multi-line fields get 10 and single-line ones
    // 0.65 of their height kept to 4..12: a field 16 high gets 10.4, one 30 high gets 12.
    if (field.font_size > 0)
        return field.font_size;
    // A widget turned by 90 or 270 degrees has its upright height along the page's width.
    const double height = widget.rotation % 180 ? widget.rect.width() : widget.rect.height();
    return field.multiline ? 10.0 : std::clamp(height * 0.65, 4.0, 12.0);
}

// The text a choice field shows for an export value.
QString shown_choice(const FormFieldInfo& field, const QString& value)
{
    // An export value with a label at the same index shows that label; one without a label, or not
    // among the options, shows itself.
    const qsizetype i = field.options.indexOf(value);
    return i >= 0 && i < field.option_labels.size() ? field.option_labels[i] : value;
}

}  // namespace

// The scheduler is a child of the canvas and goes with it; the background starts in the dark
// theme's colour until set_dark_mode.
PdfEditCanvas::PdfEditCanvas(QWidget* parent) : QAbstractScrollArea(parent), _renderer(new RenderScheduler(this)), _bg_color(BG_INNER)
{
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The view shows the canvas's cursor (it sets none of its own).
    setCursor(Qt::CrossCursor);
    // A click gives the canvas the keyboard: Delete and the arrow keys act on the choice.
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent fills the whole viewport first, so Qt need not clear it before each paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    // Each page the scheduler finishes repaints the viewport, which then draws its image.
    connect(_renderer, &RenderScheduler::page_ready, viewport(), qOverload<>(&QWidget::update));
}

PdfEditCanvas::~PdfEditCanvas()
{
    // Closes without committing, so no form value is sent out while the canvas is destroyed.
    _close_field_editor(false);
}

void PdfEditCanvas::load(const QString& path, const QString& given_password)
{
    // A document the user opened in a tab with its password opens here without asking.
    const QString password = password_for(path, given_password);
    // A value being typed is dropped, the old document released and its renders stopped before the
    // new file opens.
    _close_field_editor(false);
    _doc.reset();
    _renderer->stop_renders();
    // The same file opened again (after a failed write) keeps the place in it; its pages
    // are drawn afresh all the same.
    const bool same_file = !_path.isEmpty() && _path == path;
    // Reopening the same file throws away its page images, while _slots stays for the place check
    // below.
    if (same_file)
        _renderer->drop_images();
    _path.clear();
    OpenRequest request;
    request.password = password;
    // The page rectangles go into a local list first; _rects, _password and the scheduler's file
    // change only after the open and every rectangle read returned.
    auto doc = std::make_unique<mu::Document>(mu::open(path, request));
    QList<QRectF> rects;
    const int count = mu::page_count(*doc);
    for (int i = 0; i < count; ++i)
        rects << mu::page_rect(*doc, i);
    _doc = std::move(doc);
    _path = path;
    _password = password;
    _renderer->set_file(path, password);
    _rects = rects;
    _zoom_factor = 1.0;
    // The place is kept only when the same file came back with as many pages as the old layout
    // has; _layout_and_schedule then keeps the view where it was.
    _same_document = same_file && rects.size() == _slots.size();
    // Layout waits for the event loop; _zoom_factor is back at fit width, so the pages take the
    // view's width.
    QTimer::singleShot(0, this, &PdfEditCanvas::_layout_and_schedule);
}

void PdfEditCanvas::close_doc()
{
    // Everything tied to the document goes, form fields, pending values and overlays included, and
    // the scroll ranges fall to zero; the next paint shows the open prompt.
    _renderer->clear();
    _doc.reset();
    _path.clear();
    _rects.clear();
    _slots.clear();
    _overlays.clear();
    _open_note = -1;
    _selected = -1;
    _grab.reset();
    _close_field_editor(false);
    _fields.clear();
    _form_values.clear();
    _same_document = false;
    _column_width = 0;
    _column_height = 0;
    _update_scroll_bars();
    viewport()->update();
}

void PdfEditCanvas::release_doc()
{
    // Only the document handle goes: layout, images, overlays and fields stay on screen, while
    // calls that need the document return early.
    _doc.reset();
}

bool PdfEditCanvas::has_document() const
{
    return _doc && *_doc;
}

const mu::Document* PdfEditCanvas::document() const
{
    return has_document() ? _doc.get() : nullptr;
}

QPoint PdfEditCanvas::_offset() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PdfEditCanvas::_update_scroll_bars()
{
    const QSize view = viewport()->size();
    QScrollBar* bar = verticalScrollBar();
    // The range is the column's excess over the view, never negative: a column 3000 px tall in an
    // 800 px view scrolls from 0 to 2200.
    bar->setRange(0, std::max(0, _column_height - view.height()));
    bar->setPageStep(std::max(1, view.height()));
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(0, std::max(0, _column_width - view.width()));
    hbar->setPageStep(std::max(1, view.width()));
}

void PdfEditCanvas::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    _update_scroll_bars();
    // At fit width the pages follow the view's width.
    if (has_document() && _zoom_factor == 1.0)
        QTimer::singleShot(0, this, &PdfEditCanvas::_layout_and_schedule);
    else
        _schedule_visible();
}

void PdfEditCanvas::scrollContentsBy(int, int)
{
    // The field editor is a viewport child placed in viewport coordinates, so each scroll moves it
    // from its stored column rectangle.
    if (_field_editor)
        _field_editor->setGeometry(_field_editor_rect.translated(-_offset()));
    on_scroll();
}

QPair<int, int> PdfEditCanvas::_pages_in_view() const
{
    const int y0 = verticalScrollBar()->value();
    // No buffer here: these are the pages actually painted.
    return visible_range(_slots, y0, y0 + viewport()->height(), 0);
}

void PdfEditCanvas::_place(int page, QPointF point, QPoint at)
{
    if (page < 0 || page >= int(_slots.size()))
        return;
    // The page point lands at viewport position at: at zoom 1.5, point (100, 200) on a page whose
    // slot top is 2000, with at (0, 0), sets the scroll bars to 150 and 2300.
    horizontalScrollBar()->setValue(int(std::lround(point.x() * _zoom)) - at.x());
    verticalScrollBar()->setValue(_slots[page].top + int(std::lround(point.y() * _zoom)) - at.y());
}

void PdfEditCanvas::_layout_and_schedule()
{
    if (!has_document())
        return;
    // The editor sits over the field at the old zoom: what was typed is kept.
    _close_field_editor(true);
    // The first page's width sets the scale for every page; with no pages or a zero width, 595 is
    // used.
    const double first_width = !_rects.isEmpty() && _rects[0].width() > 0 ? _rects[0].width() : 595.0;
    if (_zoom_factor == 1.0) {
        // At fit width 4 px stay free beside the pages, and the width never goes below 300 px.
        int avail = viewport()->width() - 4;
        if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible()) {
            // The vertical scroll bar shows as soon as the pages are taller than the view and
            // narrows it: fit to that width at once rather than overflowing sideways.
            const QList<PageSlot> fitted = layout_pages(_rects, std::max(avail, 300) / first_width, PAGE_GAP);
            if (column_height(fitted) > viewport()->height())
                avail -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        }
        _base_avail = std::max(avail, 300);
    }
    // Example: 900 px available, a first page 600 wide and a factor of 1.5 give a zoom of 2.25
    // pixels per page unit.
    const double zoom = _base_avail / first_width * _zoom_factor;
    // All three must hold: the same document, an unchanged scale and a layout with one slot per
    // page.
    if (_same_document && zoom == _zoom && _slots.size() == _rects.size()) {
        // The pages keep their scale (a resize at fit width that leaves the width alone):
        // their images and the renders under way stay.
        _update_scroll_bars();
        viewport()->update();
        _schedule_visible();
        return;
    }
    // The view keeps its place in the document: the same point of the same page stays at
    // the top-left corner.
    const bool keep_place = _same_document && !_slots.isEmpty() && _zoom > 0;
    // Found at the old zoom, before _slots and _zoom change below.
    const int top_page = keep_place ? page_at(_slots, verticalScrollBar()->value(), PAGE_GAP) : 0;
    const QPointF top_point = keep_place ? QPointF(horizontalScrollBar()->value() / _zoom,
                                                   (verticalScrollBar()->value() - _slots[top_page].top) / _zoom)
                                         : QPointF();
    _zoom = zoom;
    _slots = layout_pages(_rects, _zoom, PAGE_GAP);
    // The scheduler learns the new page count and zoom before any schedule call uses them.
    _renderer->reset(int(_slots.size()), _zoom);
    _column_width = 0;
    // The column is as wide as its widest page.
    for (const PageSlot& s : std::as_const(_slots))
        _column_width = std::max(_column_width, s.width);
    _column_height = column_height(_slots);
    _update_scroll_bars();
    if (keep_place) {
        // An at of (0, 0) puts the remembered point back at the top-left corner.
        _place(top_page, top_point, QPoint(0, 0));
    } else {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    // After the first layout of a document, later relayouts keep the place.
    _same_document = true;
    emit zoom_changed(zoom_percent(_zoom_factor));
    viewport()->update();
    _schedule_visible();
}

void PdfEditCanvas::_schedule_visible()
{
    // Nothing is scheduled before a layout or after close_doc.
    if (_slots.isEmpty() || _path.isEmpty())
        return;
    const int y0 = verticalScrollBar()->value();
    // BUFFER_PGS is passed as the buffer, where painting passes 0, so pages beyond the view are
    // asked for too.
    const QPair<int, int> range = visible_range(_slots, y0, y0 + viewport()->height(), BUFFER_PGS);
    _renderer->schedule(range.first, range.second, devicePixelRatioF());
}

void PdfEditCanvas::on_scroll()
{
    _schedule_visible();
    viewport()->update();
}

int PdfEditCanvas::scroll_to_page(int index) const
{
    // Any index out of range gives 0, the column's top.
    return index >= 0 && index < int(_slots.size()) ? _slots[index].top : 0;
}

void PdfEditCanvas::_set_zoom_factor(double factor, std::optional<QPoint> anchor)
{
    if (!has_document())
        return;
    // The anchor becomes a page point at the old zoom before the factor changes; after the
    // relayout _place puts that point back under the anchor. Without an anchor the relayout keeps
    // the top-left place as usual.
    const bool keep = anchor && _same_document && !_slots.isEmpty() && _zoom > 0;
    const QPoint at = _to_doc(anchor.value_or(QPoint()));
    const int page = keep ? page_at(_slots, at.y(), PAGE_GAP) : -1;
    const QPointF point = keep ? QPointF(at.x() / _zoom, (at.y() - _slots[page].top) / _zoom) : QPointF();
    _zoom_factor = factor;
    _layout_and_schedule();
    if (keep)
        _place(page, point, *anchor);
}

void PdfEditCanvas::zoom_in()
{
    _set_zoom_factor(zoom_step_in(_zoom_factor));
}

void PdfEditCanvas::zoom_out()
{
    _set_zoom_factor(zoom_step_out(_zoom_factor));
}

void PdfEditCanvas::zoom_reset()
{
    _set_zoom_factor(1.0);
}

void PdfEditCanvas::set_zoom_factor(double factor)
{
    // Factors at or below 0 are ignored; others are held to 0.2..4.0, so 6 becomes 4.
    if (factor > 0)
        _set_zoom_factor(std::clamp(factor, 0.2, 4.0));
}

void PdfEditCanvas::fit_page()
{
    if (_rects.isEmpty() || _slots.isEmpty())
        return;
    // The page at the top of the view is fitted; a negative result becomes page 0.
    const int page = std::max(0, page_at(_slots, verticalScrollBar()->value(), PAGE_GAP));
    const double first_width = _rects[0].width() > 0 ? _rects[0].width() : 595.0;
    _set_zoom_factor(fit_page_factor(_rects[page], _base_avail, first_width, viewport()->height(), 2 * PAGE_GAP));
    // Then the view moves to that page's top.
    verticalScrollBar()->setValue(scroll_to_page(page));
}

void PdfEditCanvas::set_overlays(const QList<PendingEdit>& overlays)
{
    // New overlays may differ in order and count: the open note, a grab in progress and the choice
    // are dropped, the last with a signal.
    _overlays = overlays;
    _open_note = -1;
    _grab.reset();
    if (_selected >= 0) {
        _selected = -1;
        emit selection_changed(-1);
    }
    viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Choosing, moving and resizing pending edits (select mode)

bool PdfEditCanvas::resizable(const PendingEdit& e)
{
    return selectable(e) && rect_kind(e.type);
}

void PdfEditCanvas::select(int index)
{
    // Out of range or not selectable means no choice.
    if (index < 0 || index >= int(_overlays.size()) || !selectable(_overlays[index]))
        index = -1;
    // Choosing takes the keyboard so Delete, Escape and the arrows reach keyPressEvent.
    if (index >= 0)
        setFocus(Qt::OtherFocusReason);
    if (index == _selected)
        return;
    _selected = index;
    emit selection_changed(index);
    viewport()->update();
}

QRectF PdfEditCanvas::_page_bounds(int page) const
{
    // The page's size at the origin in page units; an index out of range gives an empty rectangle,
    // which turns the page limits in moved and resized off.
    return page >= 0 && page < int(_rects.size()) ? QRectF(QPointF(0, 0), _rects[page].size()) : QRectF();
}

QRect PdfEditCanvas::overlay_box(int index) const
{
    const QRect box = _overlay_box(index);
    // A null box stays null; others move from column into viewport coordinates.
    return box.isNull() ? box : box.translated(-_offset());
}

QRect PdfEditCanvas::_overlay_box(int index) const
{
    if (index < 0 || index >= int(_overlays.size()))
        return {};
    const PendingEdit& e = _overlays[index];
    if (e.page < 0 || e.page >= int(_slots.size()))
        return {};
    if (rect_kind(e.type))
        return _to_screen(e.page, e.rect.normalized());
    if (e.type == QLatin1String("text_edit"))
        return _to_screen(e.page, e.bbox.normalized());
    if (e.type == QLatin1String("text")) {
        QFont font = this->font();
        // Example: size 12 at zoom 1.5 gives a point size of int(13.5) = 13; it never goes below
        // 4.
        font.setPointSize(std::max(4, int(e.size * _zoom * 0.75)));
        const QFontMetrics fm(font);
        const QPoint at = _point_to_screen(e.page, e.point);
        return QRect(at.x(), at.y() - fm.ascent(), std::max(1, fm.horizontalAdvance(e.text)), fm.height());
    }
    if (e.type == QLatin1String("note")) {
        const QPoint corner = _point_to_screen(e.page, e.point);
        // The edit's point is the icon's bottom-left corner.
        return QRect(corner.x(), corner.y() - EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE);
    }
    if (e.type == QLatin1String("draw") && !e.points.isEmpty()) {
        const QRectF box = extent(e);
        // The box grows by half the scaled pen plus 1 px: width 3 at zoom 2 grows it by 6 / 2 + 1
        // = 4 px on every side.
        const int grow = std::max(1, int(std::max(1, e.width) * _zoom)) / 2 + 1;
        return _to_screen(e.page, box).adjusted(-grow, -grow, grow, grow);
    }
    return {};
}

int PdfEditCanvas::_overlay_at(QPoint p) const
{
    // From the last overlay back, so the one painted on top wins; each box counts 3 px larger.
    for (int i = int(_overlays.size()) - 1; i >= 0; --i)
        if (selectable(_overlays[i]) && _overlay_box(i).adjusted(-3, -3, 3, 3).contains(p))
            return i;
    return -1;
}

QList<QRect> PdfEditCanvas::_handles(const QRect& box) const
{
    // Eight 9-pixel squares centred on the corners and edge midpoints, in the handle order resized
    // uses.
    const int l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    QList<QRect> out;
    for (const QPoint& c :
         {QPoint(l, t), QPoint(cx, t), QPoint(r, t), QPoint(r, cy), QPoint(r, b), QPoint(cx, b), QPoint(l, b), QPoint(l, cy)})
        out << QRect(c.x() - 4, c.y() - 4, 9, 9);
    return out;
}

int PdfEditCanvas::handle_at(QPoint p) const
{
    return _handle_at(_to_doc(p));
}

int PdfEditCanvas::_handle_at(QPoint p) const
{
    if (_selected < 0 || _selected >= int(_overlays.size()) || !resizable(_overlays[_selected]))
        return -1;
    const QList<QRect> handles = _handles(_overlay_box(_selected));
    for (int i = 0; i < int(handles.size()); ++i)
        if (handles[i].adjusted(-2, -2, 2, 2).contains(p))
            return i;
    return -1;
}

void PdfEditCanvas::_hover(QPoint p)
{
    // In select mode the pointer shows what a press would do: move an edit or pull a handle.
    std::optional<Qt::CursorShape> shape;
    if (_select_mode) {
        // One cursor per handle index: diagonal ones for corners, vertical for top and bottom,
        // horizontal for the sides.
        static const Qt::CursorShape handles[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                                  Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        const int handle = _handle_at(p);
        const int over = _overlay_at(p);
        if (handle >= 0)
            shape = handles[handle];
        else if (over >= 0)
            shape = movable(_overlays[over]) ? Qt::SizeAllCursor : Qt::PointingHandCursor;
    }
    // Over a field that a click fills: the I-beam for typing, the pointing hand for the rest.
    if (!shape && _form_filling) {
        const int field = _field_at(p).first;
        if (field >= 0)
            shape = _fields[field].kind == FormFieldKind::Text ? Qt::IBeamCursor : Qt::PointingHandCursor;
    }
    if (shape) {
        // The tool's cursor is saved before the first override and put back once the pointer is
        // over nothing that changes it.
        if (!_tool_cursor)
            _tool_cursor = cursor();
        setCursor(*shape);
    } else if (_tool_cursor) {
        setCursor(*_tool_cursor);
        _tool_cursor.reset();
    }
}

void PdfEditCanvas::keyPressEvent(QKeyEvent* event)
{
    // With nothing chosen every key goes to the scroll area, so the arrows scroll.
    if (_selected < 0 || _selected >= int(_overlays.size())) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int index = _selected;
    // One page unit per press, ten with Shift.
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QPointF d;
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The page removes the edit; the canvas only asks.
        emit edit_delete_requested(index);
        return;
    case Qt::Key_Escape:
        select(-1);
        return;
    case Qt::Key_Left:
        d = {-step, 0};
        break;
    case Qt::Key_Right:
        d = {step, 0};
        break;
    case Qt::Key_Up:
        d = {0, -step};
        break;
    case Qt::Key_Down:
        d = {0, step};
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Arrow keys are taken even for an edit that cannot move, so they never scroll the view while
    // something is chosen.
    event->accept();
    if (!movable(_overlays[index]))
        return;
    const PendingEdit after = moved(_overlays[index], d, _page_bounds(_overlays[index].page));
    // At a page edge the clamp leaves the edit where it was and no change is sent.
    if (extent(after) != extent(_overlays[index]))
        emit edit_changed(index, after);
}

void PdfEditCanvas::set_select_mode(bool active)
{
    _select_mode = active;
    if (!active) {
        _grab.reset();
        select(-1);
        if (_tool_cursor) {
            setCursor(*_tool_cursor);
            _tool_cursor.reset();
        }
    }
}

void PdfEditCanvas::set_draw_mode(bool active, std::optional<QColor> color, std::optional<int> width)
{
    _draw_mode = active;
    if (color)
        _draw_color = *color;
    if (width)
        _draw_width = std::max(1, *width);
    if (!active) {
        // Turning draw mode off drops a stroke in progress without sending it.
        _current_stroke.clear();
        _stroke_page = -1;
        viewport()->update();
    }
}

void PdfEditCanvas::set_dark_mode(bool dark)
{
    // The dark theme's inner background or the light theme's.
    _bg_color = QColor(dark ? BG_INNER : LN);
    viewport()->update();
}

std::optional<mu::StyledSpan> PdfEditCanvas::get_span_at(int page, const QPointF& point) const
{
    if (!has_document() || page < 0 || page >= page_count())
        return std::nullopt;
    // An Error while loading the page or reading the span gives no span.
    try {
        return mu::span_at(mu::load_page(*_doc, page), point, 30);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------
// Coordinates

QPair<int, QPoint> PdfEditCanvas::_page_and_local(QPoint p) const
{
    // With no layout the point passes unchanged as if on page 0.
    if (_slots.isEmpty())
        return {0, p};
    const int page = page_at(_slots, p.y(), PAGE_GAP);
    return {page, QPoint(p.x(), p.y() - _slots[page].top)};
}

QPointF PdfEditCanvas::_to_pdf(QPointF local) const
{
    return {local.x() / _zoom, local.y() / _zoom};
}

QRectF PdfEditCanvas::_rect_to_pdf(const QRect& r) const
{
    return QRectF(QPointF(r.left() / _zoom, r.top() / _zoom), QPointF(r.right() / _zoom, r.bottom() / _zoom));
}

QRect PdfEditCanvas::_to_screen(int page, const QRectF& r) const
{
    const double z = _zoom;
    const int t = _slots[page].top;
    // Each side is at least 1 px, so a tiny edit stays visible and clickable.
    return QRect(int(r.left() * z), t + int(r.top() * z), std::max(1, int(r.width() * z)), std::max(1, int(r.height() * z)));
}

QPoint PdfEditCanvas::_point_to_screen(int page, const QPointF& p) const
{
    return QPoint(int(p.x() * _zoom), _slots[page].top + int(p.y() * _zoom));
}

// ---------------------------------------------------------------------------------------
// Notes

int PdfEditCanvas::_note_icon_at(QPoint p) const
{
    for (int i = 0; i < int(_overlays.size()); ++i) {
        const PendingEdit& e = _overlays[i];
        if (e.type != QLatin1String("note") || e.page < 0 || e.page >= int(_slots.size()))
            continue;
        const QPoint corner = _point_to_screen(e.page, e.point);
        const QRect icon(corner.x(), corner.y() - EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE);
        // The icon answers 10 px beyond its square, more than the 3 px _overlay_at allows.
        if (icon.adjusted(-10, -10, 10, 10).contains(p))
            return i;
    }
    return -1;
}

// Looks at the document's own notes on the page under the point; a note whose trimmed text equals
// an overlay note's gives that overlay.
int PdfEditCanvas::_annot_note_at(QPoint p)
{
    if (!has_document() || _slots.isEmpty())
        return -1;
    const auto [page, local] = _page_and_local(p);
    const QPointF at = _to_pdf(local);
    QList<mu::StickyNote> notes;
    try {
        notes = mu::sticky_notes(*_doc, page);
    } catch (const Error&) {
        return -1;
    }
    for (const mu::StickyNote& note : std::as_const(notes)) {
        if (!note.rect.adjusted(-10, -10, 10, 10).contains(at))
            continue;
        const QString text = note.contents.trimmed();
        for (int i = 0; i < int(_overlays.size()); ++i)
            if (_overlays[i].type == QLatin1String("note") && _overlays[i].text.trimmed() == text)
                return i;
        // Notes without text are passed over.
        if (text.isEmpty())
            continue;
        // A note not yet shown becomes an overlay marked _existing, appended so it can be opened
        // and deleted like a pending one; its index is returned.
        PendingEdit shown;
        shown.type = QStringLiteral("note");
        shown.page = page;
        // The note rectangle's left-bottom corner becomes the point, the corner the icon is drawn
        // from.
        shown.point = QPointF(note.rect.left(), note.rect.bottom());
        shown.text = text;
        shown._existing = true;
        _overlays.append(shown);
        return int(_overlays.size()) - 1;
    }
    return -1;
}

void PdfEditCanvas::_delete_note(int index)
{
    const PendingEdit note = _overlays[index];
    // A note already in the document is also deleted from the canvas's loaded copy.
    if (note._existing && has_document()) {
        try {
            mu::delete_note(*_doc, note.page, note.text, note.point);
        } catch (const Error&) {
            // The canvas's copy only; the write leaves the note out either way.
        }
    }
    _overlays.removeAt(index);
    // Indices past the removed one shift down by one: removing overlay 2 while 5 is chosen leaves
    // 4 chosen.
    if (_open_note == index)
        _open_note = -1;
    else if (_open_note > index)
        --_open_note;
    if (_selected == index)
        _selected = -1;
    else if (_selected > index)
        --_selected;
    // note_deleted carries a copy taken before the removal.
    emit note_deleted(note);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Gestures

void PdfEditCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = _to_doc(event->position().toPoint());
    // A press in draw mode starts a stroke on the page under it; nothing else happens until
    // release.
    if (_draw_mode && !_slots.isEmpty()) {
        _stroke_page = _page_and_local(p).first;
        _current_stroke = {p};
        viewport()->update();
        return;
    }
    if (_select_mode) {
        const int handle = _handle_at(p);
        // A handle grabs the chosen edit; otherwise the topmost edit under the point is chosen and
        // grabbed.
        const int hit = handle >= 0 ? _selected : _overlay_at(p);
        if (hit >= 0) {
            select(hit);
            // _grab holds the handle index, or -1 for a move; empty means no grab.
            _grab = handle;
            _grab_start = p;
            // The edit as it stood at the press: every move is computed from it, so steps never
            // add up rounding.
            _grab_origin = _overlays[hit];
            return;
        }
        // An empty spot clears the choice and then starts a rectangle as in any other mode.
        select(-1);
    }
    _drag_start = p;
    _drag_rect.reset();
}

void PdfEditCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = _to_doc(event->position().toPoint());
    if (!(event->buttons() & Qt::LeftButton)) {
        _hover(p);
        return;
    }
    if (_draw_mode) {
        if (_current_stroke.isEmpty() || _stroke_page < 0)
            return;
        const PageSlot& s = _slots[_stroke_page];
        // Points stay inside the stroke's own page, and one closer than 2 px to the last point (a
        // squared distance under 4) is skipped.
        const QPoint clamped(std::clamp(p.x(), 0, s.width), std::clamp(p.y(), s.top, s.top + s.height));
        const QPoint d = clamped - _current_stroke.last();
        if (d.x() * d.x() + d.y() * d.y() >= 4)
            _current_stroke.append(clamped);
        viewport()->update();
        return;
    }
    if (_grab && _selected >= 0 && _selected < int(_overlays.size())) {
        // The whole movement since the press, in page units, applied to the copy from the press.
        const QPointF d((p - _grab_start).x() / _zoom, (p - _grab_start).y() / _zoom);
        const QRectF bounds = _page_bounds(_grab_origin.page);
        if (*_grab >= 0)
            _overlays[_selected] = resized(_grab_origin, *_grab, d, bounds);
        else if (movable(_grab_origin))
            _overlays[_selected] = moved(_grab_origin, d, bounds);
        viewport()->update();
        return;
    }
    if (_drag_start) {
        _drag_rect = QRect(*_drag_start, p).normalized();
        viewport()->update();
    }
}

void PdfEditCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = _to_doc(event->position().toPoint());
    if (_draw_mode) {
        if (_current_stroke.size() >= 2 && _stroke_page >= 0) {
            // A zero zoom is read as 1 to avoid a division by zero.
            const double z = _zoom == 0 ? 1.0 : _zoom;
            const int top = _slots[_stroke_page].top;
            QList<QPointF> points;
            for (const QPoint& q : std::as_const(_current_stroke))
                points << QPointF(std::round(q.x() / z * 100) / 100, std::round((q.y() - top) / z * 100) / 100);
            emit stroke_finished(_stroke_page, points);
        }
        _current_stroke.clear();
        _stroke_page = -1;
        viewport()->update();
        return;
    }
    if (_grab) {
        _grab.reset();
        const int index = _selected;
        if (index >= 0 && index < int(_overlays.size())) {
            const PendingEdit after = _overlays[index];
            // The rect is compared too, since extent compares normalized rectangles only.
            const bool changed = extent(after) != extent(_grab_origin) || after.rect != _grab_origin.rect;
            if (changed) {
                // The page records the change and hands the overlays back.
                _overlays[index] = _grab_origin;
                emit edit_changed(index, after);
            } else if (after.type == QLatin1String("note")) {
                // A note pressed and released without moving toggles its bubble.
                _open_note = _open_note == index ? -1 : index;
            }
        }
        viewport()->update();
        return;
    }
    // A drag over 3 px both ways is a rectangle; anything smaller counts as a click.
    if (_drag_rect && _drag_rect->width() > 3 && _drag_rect->height() > 3) {
        // The page under the rectangle's top-left corner decides, and the rectangle is measured
        // from that page's top.
        const auto [page, local] = _page_and_local(_drag_rect->topLeft());
        const QRect shifted = _drag_rect->translated(0, -(_slots.isEmpty() ? 0 : _slots[page].top));
        emit rect_selected(page, _rect_to_pdf(shifted));
    } else {
        int note = _note_icon_at(p);
        if (note < 0)
            note = _annot_note_at(p);
        // A note comes first, then a form field, then a plain click on the page.
        const QPair<int, int> field = note >= 0 ? QPair<int, int>(-1, -1) : _field_at(p);
        if (note >= 0) {
            _open_note = _open_note == note ? -1 : note;
        } else if (field.first >= 0) {
            _open_note = -1;
            _activate_field(field.first, field.second);
        } else {
            _open_note = -1;
            const auto [page, local] = _page_and_local(p);
            if (!_slots.isEmpty())
                emit point_clicked(page, _to_pdf(local));
        }
    }
    _drag_start.reset();
    _drag_rect.reset();
    viewport()->update();
}

void PdfEditCanvas::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The point under the mouse stays under it.
        const double factor = event->angleDelta().y() > 0 ? zoom_step_in(_zoom_factor) : zoom_step_out(_zoom_factor);
        // The anchor is in viewport coordinates.
        _set_zoom_factor(factor, event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PdfEditCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint at = _to_doc(event->pos());
    int note = _note_icon_at(at);
    if (note < 0)
        note = _annot_note_at(at);
    if (note < 0) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* remove = menu.addAction(t(QStringLiteral("viewer.delete_comment")));
    // Deletion happens only if that action was chosen.
    if (menu.exec(event->globalPos()) == remove)
        _delete_note(note);
}

// ---------------------------------------------------------------------------------------
// Form fields

void PdfEditCanvas::set_form_fields(const QList<FormFieldInfo>& fields)
{
    _close_field_editor(false);
    _fields = fields;
    // Values not yet written belong to the old fields and go with them.
    _form_values.clear();
    viewport()->update();
}

QString PdfEditCanvas::form_value(const QString& name) const
{
    // A value not yet written comes first, then the first field of that name, then an empty
    // string.
    const auto set = _form_values.constFind(name);
    if (set != _form_values.constEnd())
        return *set;
    for (const FormFieldInfo& field : _fields)
        if (field.name == name)
            return field.value;
    return {};
}

void PdfEditCanvas::set_form_value(const QString& name, const QString& value)
{
    for (int i = 0; i < int(_fields.size()); ++i) {
        if (_fields[i].name != name)
            continue;
        // A value given from outside wins over a text being typed into the same field.
        if (_editing_field == i)
            _close_field_editor(false);
        // A value equal to the field's own is not kept as pending, so form_value_pending turns
        // false.
        if (value == _fields[i].value)
            _form_values.remove(name);
        else
            _form_values.insert(name, value);
        viewport()->update();
        return;
    }
}

bool PdfEditCanvas::form_value_pending(const QString& name) const
{
    return _form_values.contains(name);
}

void PdfEditCanvas::set_form_filling(bool on)
{
    _form_filling = on;
    if (!on) {
        // Leaving fill mode commits what was being typed.
        _close_field_editor(true);
        if (_tool_cursor) {
            setCursor(*_tool_cursor);
            _tool_cursor.reset();
        }
    }
    viewport()->update();
}

QPair<int, int> PdfEditCanvas::_field_at(QPoint p) const
{
    // Fields respond only in fill mode and with a layout.
    if (!_form_filling || _slots.isEmpty())
        return {-1, -1};
    const auto [page, local] = _page_and_local(p);
    const QPointF at = _to_pdf(local);
    // The last widget drawn is the one on top.
    for (int f = int(_fields.size()) - 1; f >= 0; --f) {
        if (!_fields[f].fillable())
            continue;
        for (int w = int(_fields[f].widgets.size()) - 1; w >= 0; --w) {
            const FormWidget& widget = _fields[f].widgets[w];
            // Both the page and the widget's rectangle, in page units, must match.
            if (widget.page == page && widget.rect.contains(at))
                return {f, w};
        }
    }
    return {-1, -1};
}

QRect PdfEditCanvas::_field_to_screen(const FormWidget& widget) const
{
    // Whole pixels outwards, so that what is drawn over a field covers its appearance.
    const double z = _zoom;
    return QRectF(widget.rect.left() * z, _slots[widget.page].top + widget.rect.top() * z, widget.rect.width() * z,
                  widget.rect.height() * z)
        .toAlignedRect();
}

void PdfEditCanvas::_change_form_value(int field, const QString& value)
{
    const QString name = _fields[field].name;
    set_form_value(name, value);
    emit form_value_changed(name, value);
}

void PdfEditCanvas::_activate_field(int field, int widget)
{
    const FormFieldInfo& f = _fields[field];
    // Check boxes and radio groups switch at once; clicked_value gives the value this widget sets,
    // and nothing is sent if it stays the same.
    if (f.kind == FormFieldKind::CheckBox || f.kind == FormFieldKind::RadioGroup) {
        const QString now = form_value(f.name);
        const QString next = f.clicked_value(widget, now);
        if (next != now)
            _change_form_value(field, next);
    } else if (f.kind == FormFieldKind::Text || f.kind == FormFieldKind::Choice) {
        _open_field_editor(field, widget);
    }
}

void PdfEditCanvas::_open_field_editor(int field, int widget)
{
    // Any editor already open is committed first.
    _close_field_editor(true);
    const FormFieldInfo& f = _fields[field];
    const FormWidget& w = f.widgets[widget];
    if (w.page < 0 || w.page >= int(_slots.size()))
        return;
    QRect r = _field_to_screen(w);
    // At least 48 by 22 px, so a tiny field stays usable.
    r.setWidth(std::max(r.width(), 48));
    r.setHeight(std::max(r.height(), 22));
    QFont font = this->font();
    // Example: text size 12 at zoom 1.5 gives 18 px; the size is kept to 9..48.
    font.setPixelSize(std::clamp(int(field_text_size(f, w) * _zoom), 9, 48));
    const QString current = form_value(f.name);
    // The page stays white under the editor whatever the theme.
    // The theme's style sheet would set its own size; the field's text keeps the page's.
    const QString light = QStringLiteral("background:#FFFFFF; color:#000000; border:1px solid #3B82F6; border-radius:0px; "
                                         "padding:0px 1px; margin:0px; min-height:0px; font-size:%1px;")
                              .arg(font.pixelSize());
    QWidget* editor = nullptr;
    if (f.kind == FormFieldKind::Text && f.multiline) {
        auto* text = new QPlainTextEdit(viewport());
        text->setPlainText(current);
        text->moveCursor(QTextCursor::End);
        text->setStyleSheet(light);
        editor = text;
    } else if (f.kind == FormFieldKind::Text) {
        auto* line = new QLineEdit(viewport());
        // A maximum length of 0 or less sets no limit.
        if (f.max_length > 0)
            line->setMaxLength(f.max_length);
        line->setText(current);
        line->setStyleSheet(light);
        editor = line;
    } else {
        auto* combo = new FieldCombo(viewport());
        // A plain list under the field, in the field's text size (the theme's size would not fit
        // the list's height, which follows the combo box's font).
        combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup:0; min-height:0px; padding:0px 2px; font-size:%1px; }"
                                            "QComboBox QAbstractItemView { font-size:%1px; }")
                                 .arg(font.pixelSize()));
        for (int i = 0; i < int(f.options.size()); ++i)
            combo->addItem(shown_choice(f, f.options[i]), f.options[i]);
        combo->setEditable(f.editable);
        const qsizetype index = f.options.indexOf(current);
        // A value that is not among the options gives -1, no item.
        combo->setCurrentIndex(int(index));
        if (f.editable) {
            combo->setEditText(shown_choice(f, current));
            // The line edit inside an editable combo box is filtered too, so Enter and Escape
            // typed there act on the field.
            combo->lineEdit()->installEventFilter(this);
        } else {
            // A pick closes the list first and then sets the index: the value is read after.
            combo->on_hide = [this, combo] {
                QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(combo)] {
                    if (shown && _field_editor == shown)
                        _close_field_editor(true);
                });
            };
        }
        editor = combo;
    }
    editor->setFont(font);
    // The rectangle is kept in column coordinates; scrollContentsBy moves the editor from it.
    _field_editor_rect = r;
    editor->setGeometry(r.translated(-_offset()));
    editor->installEventFilter(this);
    _field_editor = editor;
    _editing_field = field;
    _editing_widget = widget;
    editor->show();
    editor->setFocus(Qt::MouseFocusReason);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The list opens at once, so one click on the field shows its choices.
        combo->showPopup();
        // The theme's frame around the list takes room its height did not count: the list grows
        // so that every option shows without scrolling (up to the combo box's usual count).
        QAbstractItemView* view = combo->view();
        const int rows = combo->count();
        // Example: five rows of 20 px need 100 px; a list showing 92 grows by 8.
        const int missing = view->sizeHintForRow(0) * rows - view->viewport()->height();
        if (rows > 0 && rows <= combo->maxVisibleItems() && missing > 0) {
            QWidget* popup = view->window();
            popup->resize(popup->width(), popup->height() + missing);
            view->scrollToTop();
        }
    }
    viewport()->update();
}

void PdfEditCanvas::_close_field_editor(bool commit)
{
    // With no editor, or a field index no longer valid after set_form_fields, only the index is
    // cleared.
    if (!_field_editor || _editing_field < 0 || _editing_field >= int(_fields.size())) {
        _editing_field = -1;
        return;
    }
    QWidget* editor = _field_editor;
    const FormFieldInfo& f = _fields[_editing_field];
    const int field = _editing_field;
    // The editor state is cleared before the widget is read and deleted, so a call that arrives
    // meanwhile finds nothing open.
    _field_editor = nullptr;
    _editing_field = -1;
    _editing_widget = -1;
    // Starts from the current value, which a non-editable combo box without a choice keeps.
    QString value = form_value(f.name);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        value = line->text();
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) {
        value = text->toPlainText();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->isEditable()) {
            // A shown text the user picked or typed stands for its export value.
            const qsizetype shown = f.option_labels.indexOf(combo->currentText());
            // Typing or picking a label that matches the third option's label stores the third
            // export value; other text is stored as typed.
            value = shown >= 0 && shown < f.options.size() ? f.options[shown] : combo->currentText();
        } else if (combo->currentIndex() >= 0) {
            value = combo->currentData().toString();
        }
        // Hiding the list later must not schedule another close.
        static_cast<FieldCombo*>(combo)->on_hide = nullptr;
        if (combo->lineEdit())
            combo->lineEdit()->removeEventFilter(this);
    }
    editor->removeEventFilter(this);
    // Focus returns to the canvas only when the editor or one of its children had it.
    const bool had_focus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
    editor->hide();
    // deleteLater because this may run inside one of the editor's own events.
    editor->deleteLater();
    if (had_focus)
        setFocus(Qt::OtherFocusReason);
    // The form value changes only on commit, and only when it differs.
    if (commit && value != form_value(f.name))
        _change_form_value(field, value);
    viewport()->update();
}

bool PdfEditCanvas::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* editor = _field_editor;
    // Events of the editor or of a direct child, such as a combo box's line edit.
    const bool ours = editor && (watched == editor || watched->parent() == editor);
    if (!ours)
        return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            _close_field_editor(false);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A multi-line field takes Enter as a new line; Ctrl+Enter ends the typing.
            if (qobject_cast<QPlainTextEdit*>(editor) && !(key->modifiers() & Qt::ControlModifier))
                return false;
            _close_field_editor(true);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The list of a combo box and a context menu take the focus for a while only.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // The check waits for the event loop, when the focus has settled, and closes only if
            // this editor is still open and holds no focus.
            QTimer::singleShot(0, this, [this, editor = QPointer<QWidget>(editor)] {
                if (!editor)
                    return;
                // A list shown in a window of its own (X11) takes the focus with another reason.
                auto* combo = qobject_cast<QComboBox*>(editor);
                if (combo && combo->view()->isVisible())
                    return;
                if (_field_editor == editor && !editor->hasFocus() && !editor->isAncestorOf(QApplication::focusWidget()))
                    _close_field_editor(true);
            });
        }
    }
    return false;
}

void PdfEditCanvas::_paint_fields(QPainter& p) const
{
    for (int f = 0; f < int(_fields.size()); ++f) {
        const FormFieldInfo& field = _fields[f];
        const auto value = _form_values.constFind(field.name);
        // A field is drawn when it has a value not yet written or when fill mode outlines it.
        const bool pending = value != _form_values.constEnd();
        const bool outline = _form_filling && field.fillable();
        if (!pending && !outline)
            continue;
        for (int w = 0; w < int(field.widgets.size()); ++w) {
            const FormWidget& widget = field.widgets[w];
            // The widget under an open editor is skipped, since the editor covers it.
            if (widget.page < 0 || widget.page >= int(_slots.size()) || (f == _editing_field && w == _editing_widget))
                continue;
            const QRect r = _field_to_screen(widget);
            if (pending)
                _paint_field_value(p, field, widget, *value);
            if (outline) {
                p.setPen(QPen(FIELD_BLUE, 1));
                p.setBrush(QColor(59, 130, 246, 28));
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
            if (pending) {
                // Not yet written, as the other pending edits are marked.
                p.setPen(QPen(QColor(0x22, 0xC5, 0x5E), 1, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
    }
}

void PdfEditCanvas::_paint_field_value(QPainter& p, const FormFieldInfo& field, const FormWidget& widget, const QString& value) const
{
    const QRect r = _field_to_screen(widget);
    p.save();
    // White hides the old appearance under the new value.
    p.fillRect(r, Qt::white);
    // The field stands upright on its page: its contents turn with the page's rotation.
    p.translate(QRectF(r).center());
    p.rotate(widget.rotation);
    const bool turned = widget.rotation % 180 != 0;
    // For 90 and 270 degrees width and height swap, so the contents are laid out upright.
    const QSizeF size = turned ? QSizeF(r.height(), r.width()) : QSizeF(r.size());
    const QRectF box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    p.setClipRect(box);
    if (field.kind == FormFieldKind::CheckBox || field.kind == FormFieldKind::RadioGroup) {
        // A mark shows only when the value is this widget's on state; an empty on state never
        // shows one.
        if (!widget.on_state.isEmpty() && value == widget.on_state) {
            // The mark takes 60 % of the shorter side: a box 20 px square gets a 12 px mark.
            const double side = std::min(box.width(), box.height()) * 0.6;
            const QRectF mark(-side / 2, -side / 2, side, side);
            if (field.kind == FormFieldKind::RadioGroup) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(mark);
            } else {
                p.setPen(QPen(Qt::black, std::max(1.5, side / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                const QPointF tick[] = {
                    {mark.left(), mark.center().y()}, {mark.left() + side * 0.38, mark.bottom()}, {mark.right(), mark.top()}};
                p.drawPolyline(tick, 3);
            }
        }
    } else {
        QFont font = this->font();
        font.setPixelSize(std::max(4, int(field_text_size(field, widget) * _zoom)));
        p.setFont(font);
        p.setPen(Qt::black);
        const QString shown = field.kind == FormFieldKind::Choice ? shown_choice(field, value) : value;
        // Two page units of padding, scaled by zoom.
        const double pad = 2 * _zoom;
        const int flags = field.multiline ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap : Qt::AlignLeft | Qt::AlignVCenter;
        p.drawText(box.adjusted(pad, field.multiline ? pad : 0, -pad, 0), flags, shown);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------
// Painting

void PdfEditCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    // The whole viewport is filled each time, as the opaque-paint attribute requires.
    p.fillRect(viewport()->rect(), _bg_color);
    if (_slots.isEmpty()) {
        QFont font = p.font();
        font.setPointSize(11);
        p.setFont(font);
        p.setPen(QColor(TEXT_SEC));
        p.drawText(viewport()->rect(), Qt::AlignCenter, t(QStringLiteral("edit.open_prompt")));
        return;
    }
    // Everything below is drawn in document coordinates; only the pages in view are drawn.
    p.translate(-_offset());
    const auto [first, last] = _pages_in_view();
    for (int i = first; i <= last; ++i) {
        const PageSlot& s = _slots[i];
        // A rendered image covers the page; until it arrives the page shows white with an
        // hourglass and its number.
        if (const QPixmap& image = _renderer->image(i); !image.isNull()) {
            p.drawPixmap(0, s.top, image);
            continue;
        }
        p.fillRect(QRect(0, s.top, s.width, s.height), Qt::white);
        QFont font = p.font();
        font.setPointSize(9);
        p.setFont(font);
        p.setPen(QColor(TEXT_SEC));
        p.drawText(QRect(0, s.top, s.width, s.height), Qt::AlignCenter, QStringLiteral("⏳ %1").arg(i + 1));
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, s.top, s.width - 1, s.height - 1);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Layers, each over the last: pages, form values, overlays, selection, live stroke, drag
    // rectangle.
    _paint_fields(p);
    for (int i = 0; i < int(_overlays.size()); ++i)
        if (_overlays[i].page >= 0 && _overlays[i].page < int(_slots.size()))
            _paint_overlay(p, i, _overlays[i]);
    // The selection frame sits 2 px outside the box; handles are drawn only for edits that can be
    // resized.
    if (_selected >= 0 && _selected < int(_overlays.size())) {
        const QRect box = _overlay_box(_selected);
        p.setPen(QPen(SELECTION_BLUE, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(-2, -2, 2, 2));
        if (resizable(_overlays[_selected])) {
            p.setPen(QPen(SELECTION_BLUE, 1));
            p.setBrush(Qt::white);
            for (const QRect& h : _handles(box))
                p.drawRect(h);
        }
    }
    if (_draw_mode && _current_stroke.size() >= 2) {
        // The live stroke uses the same scaled width a finished stroke gets.
        p.setPen(QPen(_draw_color, std::max(1, int(_draw_width * _zoom)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(_current_stroke.constData(), int(_current_stroke.size()));
    }
    if (_drag_rect) {
        // Blue in select mode, dashed red otherwise.
        if (_select_mode) {
            p.setPen(QPen(QColor(0x3B, 0x82, 0xF6), 2));
            p.setBrush(QColor(59, 130, 246, 50));
        } else {
            p.setPen(QPen(QColor(0xEF, 0x44, 0x44), 2, Qt::DashLine));
            p.setBrush(QColor(239, 68, 68, 50));
        }
        p.drawRect(*_drag_rect);
    }
}

void PdfEditCanvas::_paint_overlay(QPainter& p, int index, const PendingEdit& e) const
{
    const double z = _zoom;
    const int t = _slots[e.page].top;
    const QString& type = e.type;
    if (type == QLatin1String("redact")) {
        const QRect r = _to_screen(e.page, e.rect);
        QColor fill = to_qcolor(e.fill, Qt::black);
        // Alpha 210 of 255 leaves the page faintly visible under a redaction.
        fill.setAlpha(210);
        p.fillRect(r, fill);
        p.setPen(QPen(QColor(0xEF, 0x44, 0x44), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    } else if (type == QLatin1String("highlight")) {
        QColor fill = to_qcolor(e.color, Qt::yellow);
        // Alpha 120 keeps the text under a highlight readable.
        fill.setAlpha(120);
        p.fillRect(_to_screen(e.page, e.rect), fill);
    } else if (type == QLatin1String("text")) {
        QFont font = this->font();  // not the bold of a note painted before
        font.setPointSize(std::max(4, int(e.size * z * 0.75)));
        p.setFont(font);
        p.setPen(to_qcolor(e.color, Qt::black));
        p.drawText(_point_to_screen(e.page, e.point), e.text);
    } else if (type == QLatin1String("image") || type == QLatin1String("signature")) {
        const QRect r = _to_screen(e.page, e.rect);
        // The image is read from its file on every paint; a failed read leaves only the frame.
        const QImage image(e.path);
        if (!image.isNull())
            p.drawImage(r, image);
        p.setPen(QPen(QColor(type == QLatin1String("signature") ? "#22C55E" : ACCENT), 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    } else if (type == QLatin1String("note")) {
        const QPoint corner = _point_to_screen(e.page, e.point);
        const QRect icon(corner.x(), corner.y() - EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE, EDIT_NOTE_ICON_SIZE);
        p.setPen(QPen(QColor(0xD9, 0x77, 0x06), 1));
        p.setBrush(QColor(0xFB, 0xBF, 0x24));
        p.drawRoundedRect(icon, 4, 4);
        QFont font = p.font();
        font.setPointSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x1C, 0x19, 0x17));
        p.drawText(icon, Qt::AlignCenter, QStringLiteral("✎"));
        // Only the open note shows its bubble.
        if (index == _open_note) {
            QFont small = p.font();
            small.setBold(false);
            small.setPointSize(9);
            p.setFont(small);
            const QFontMetrics fm(small);
            const QStringList lines = e.text.split(QLatin1Char('\n'));
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            const int w = std::max(120, std::min(widest + 20, 260));
            // Its height fits every line plus 16 px, and is at least 32.
            const int h = std::max(32, fm.height() * int(lines.size()) + 16);
            const QRect bubble(icon.right() + 1 + 6, icon.top() - 4, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 30));
            p.drawRoundedRect(bubble.translated(2, 2), 6, 6);
            p.setPen(QPen(QColor(0xD9, 0x77, 0x06), 1));
            p.setBrush(QColor(0xFF, 0xFD, 0xF5));
            p.drawRoundedRect(bubble, 6, 6);
            p.setPen(Qt::black);
            p.drawText(bubble.adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, e.text);
        }
    } else if (type == QLatin1String("draw")) {
        if (e.points.size() < 2)
            return;
        // A width below 1 draws as 1.
        const int w = std::max(1, e.width);
        p.setPen(QPen(to_qcolor(e.color, Qt::red), std::max(1, int(w * z)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPolygonF line;
        for (const QPointF& q : e.points)
            line << QPointF(q.x() * z, t + q.y() * z);
        p.drawPolyline(line);
    } else if (type == QLatin1String("text_edit")) {
        // The replacement is previewed where it will be written: the old span is whited out
        // and the new text sits on the old baseline, so the lines around it stay readable.
        // A dashed green frame marks it as not yet written.
        const QRect r = _to_screen(e.page, e.bbox);
        p.fillRect(r, Qt::white);
        const QString replacement = e.new_text.trimmed();
        // A replacement of only whitespace shows the old span blanked.
        if (!replacement.isEmpty()) {
            QFont font = this->font();
            font.setPixelSize(std::max(4, int(std::max(4.0, e.size) * z)));
            p.setFont(font);
            p.setPen(to_qcolor(e.color, Qt::black));
            // The writer's baseline: the box's bottom less a typical descent.
            const int baseline = t + int((e.bbox.bottom() - 0.21 * std::max(4.0, e.size)) * z);
            // Lines sit 1.2 times the size apart, and sizes below 4 are taken as 4.
            const double step = std::max(4.0, e.size) * 1.2 * z;
            const QStringList lines = replacement.split(QLatin1Char('\n'));
            for (int i = 0; i < int(lines.size()); ++i)
                p.drawText(QPointF(r.left(), baseline + i * step), lines[i]);
        }
        p.setPen(QPen(QColor(0x22, 0xC5, 0x5E), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

}  // namespace folvio
