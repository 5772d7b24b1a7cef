#pragma once
// The editor's drawing surface: every page of one PDF in a left-aligned column, seen through
// the canvas's own view (it is a scroll area whose viewport paints only the pages in view),
// rendered in the background at the current zoom, with the pending edits painted over the
// pages. Mouse gestures become page-relative coordinates in points, in the
// page as it is shown (rotation applied), reported by signals. Form fields can be filled in on
// the pages: the values typed or clicked are reported and drawn over the fields until written.
// It never writes the file; the only change it makes to its open document is removing a note
// the user deletes.
//
// Rendering is the viewer's RenderScheduler (app/viewer/render_scheduler.h): the pages in and
// near the visible band are rendered in the background, and their images kept within its
// memory budget, the farthest from the band dropped first. Layout and zoom arithmetic are
// app/page_layout.h.
//
// The column is laid out in document coordinates: pixels from the top-left corner of the
// first page at the current zoom. The scroll bars' values are the document point at the
// top-left corner of the view, so the column has no height limit (a widget could be no taller
// than 16,777,215 pixels). Gestures, drags and strokes are kept in document coordinates, so
// that they stay on their pages when the view scrolls; overlay_box and handle_at are in
// viewport coordinates, as the mouse events are.
//
// Everything here runs on the GUI thread.

#include "app/page_layout.h"
#include "app/viewer/zoom_target.h"
#include "core/edit/edit.h"
#include "core/mupdf/edit.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

namespace folvio {

class RenderScheduler;

inline constexpr int EDIT_NOTE_ICON_SIZE = 22;

class PdfEditCanvas : public QAbstractScrollArea, public ZoomTarget {
    Q_OBJECT
public:
    explicit PdfEditCanvas(QWidget* parent = nullptr);
    ~PdfEditCanvas() override;

    // Opens path (closing the open document) and queues a layout; the zoom goes back to fit
    // width. The overlays stay. Throws Error when the file cannot be opened; the canvas then
    // holds no document.
    void load(const QString& path, const QString& password = QString());
    // Back to the empty canvas: no document, no pages, no overlays.
    void close_doc();
    // Closes the document only; the pages on screen and the overlays stay.
    void release_doc();
    bool has_document() const;
    // The canvas's own open document (GUI thread), or null.
    const mu::Document* document() const;
    const QString& path() const { return _path; }

    void set_overlays(const QList<PendingEdit>& overlays);
    const QList<PendingEdit>& overlays() const { return _overlays; }
    void set_select_mode(bool active);
    void set_draw_mode(bool active, std::optional<QColor> color = std::nullopt, std::optional<int> width = std::nullopt);
    void set_dark_mode(bool dark);
    QColor background() const { return _bg_color; }

    QObject* zoom_object() override { return this; }
    void zoom_in() override;
    void zoom_out() override;
    void zoom_reset() override;
    double zoom_factor() const override { return _zoom_factor; }
    void set_zoom_factor(double factor) override;
    void fit_page() override;
    // Pixels per point.
    double zoom() const { return _zoom; }

    int page_count() const { return int(_rects.size()); }
    // Top of the page's slot in document coordinates (the vertical scroll bar's value that
    // puts it at the top of the view); 0 for an index out of range.
    int scroll_to_page(int index) const;
    // Schedules the renders of the pages in view and repaints (after any scroll).
    void on_scroll();
    // The span under the point or nearest within 30 points; none without a document.
    std::optional<mu::StyledSpan> get_span_at(int page, const QPointF& point) const;
    // The layout pass (also queued by the page when the view is resized at 100 %).
    void _layout_and_schedule();

    // The index in the overlays of the note icon under p (document coordinates), −1 when none.
    int _note_icon_at(QPoint p) const;
    int open_note() const { return _open_note; }
    // Select mode: the overlay chosen on the page (−1 when none). Pending edits can be moved
    // by dragging, the rectangle kinds resized by their handles, nudged with the arrow keys
    // (1 point, 10 with Shift) and deleted with Delete; the canvas reports each change.
    int selected() const { return _selected; }
    void select(int index);
    // The overlay's frame in the view.
    QRect overlay_box(int index) const;
    // The handle of the selected overlay under p: 0 top-left, clockwise to 7 left; −1 none.
    int handle_at(QPoint p) const;
    // The slots of the pages; the pages whose images are kept.
    const QList<PageSlot>& page_slots() const { return _slots; }

    // Form fields. The fields of the document with their widgets (read_form_fields); each
    // keeps the value it was read with, and a value set since is drawn over its widgets until
    // the document is written. Setting the fields closes an open field editor without
    // keeping its text.
    void set_form_fields(const QList<FormFieldInfo>& fields);
    const QList<FormFieldInfo>& form_fields() const { return _fields; }
    // The value the field holds now (the document's, or the one set since).
    QString form_value(const QString& name) const;
    void set_form_value(const QString& name, const QString& value);
    // True when the field's value differs from the document's.
    bool form_value_pending(const QString& name) const;
    // While on, fillable fields are outlined and a click fills them: a text field takes
    // typing in place, a check box or radio button toggles, a choice field opens its list.
    // Gestures that start elsewhere keep their mode's meaning.
    void set_form_filling(bool on);
    bool form_filling() const { return _form_filling; }
    // The in-place editor of a field while one is open (a line edit, a multi-line editor or
    // a combo box over the field), else null.
    QWidget* field_editor() const { return _field_editor; }
    // Keeps what the open field editor holds and closes it (nothing without one): before a
    // write or a question about unsaved work, so that a text still being typed counts.
    void finish_field_editing() { _close_field_editor(true); }
    // The renders of the pages and the images kept for them.
    const RenderScheduler& renderer() const { return *_renderer; }
    RenderScheduler& renderer() { return *_renderer; }

signals:
    void rect_selected(int page, QRectF rect);
    void point_clicked(int page, QPointF point);
    void stroke_finished(int page, QList<QPointF> points);
    void note_deleted(folvio::PendingEdit note);
    void zoom_changed(int percent);
    // A pending edit moved, resized or nudged on the page (its new state).
    void edit_changed(int index, folvio::PendingEdit edit);
    void edit_delete_requested(int index);
    void selection_changed(int index);
    // A field's value was changed on the page.
    void form_value_changed(QString name, QString value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The document point at the top-left corner of the view, and a view point in document
    // coordinates.
    QPoint _offset() const;
    QPoint _to_doc(QPoint view) const { return view + _offset(); }
    // Ranges and steps of both scroll bars after a layout or a resize.
    void _update_scroll_bars();
    // The pages touching the view, without the buffer pages; (0, −1) without pages.
    QPair<int, int> _pages_in_view() const;
    // Sets the zoom factor and lays out again, keeping the point of the page under anchor
    // (viewport coordinates; the top-left corner of the view when none) where it is.
    void _set_zoom_factor(double factor, std::optional<QPoint> anchor = std::nullopt);
    // Puts the point of a page (in points) at a view point, as far as the column allows.
    void _place(int page, QPointF point, QPoint at);
    // Coordinate mapping: the page of a point in document coordinates and the point relative
    // to that page.
    QPair<int, QPoint> _page_and_local(QPoint p) const;
    QPointF _to_pdf(QPointF local) const;
    QRectF _rect_to_pdf(const QRect& local) const;
    // The note of the document under p (document coordinates): its overlay index (a
    // display-only overlay is added for a note that has none), −1 when none.
    int _annot_note_at(QPoint p);
    // Whether an overlay can be chosen (an edit not yet written) and moved (all but a text
    // replacement, which stays on the text it replaces).
    static bool selectable(const PendingEdit& e) { return !e._existing; }
    static bool movable(const PendingEdit& e) { return selectable(e) && e.type != QLatin1String("text_edit"); }
    static bool resizable(const PendingEdit& e);
    // In document coordinates: the overlay's frame, the topmost selectable overlay under p
    // (−1 when none), the handle of the selected overlay under p (as handle_at) and the
    // fillable field and widget under p ({−1, −1} when none).
    QRect _overlay_box(int index) const;
    int _overlay_at(QPoint p) const;
    int _handle_at(QPoint p) const;
    QPair<int, int> _field_at(QPoint p) const;
    void _schedule_visible();
    QRect _to_screen(int page, const QRectF& r) const;
    QPoint _point_to_screen(int page, const QPointF& p) const;
    void _paint_overlay(QPainter& p, int index, const PendingEdit& e) const;
    void _delete_note(int index);
    QList<QRect> _handles(const QRect& box) const;
    QRectF _page_bounds(int page) const;
    QRect _field_to_screen(const FormWidget& widget) const;
    void _paint_fields(QPainter& p) const;
    void _paint_field_value(QPainter& p, const FormFieldInfo& field, const FormWidget& widget, const QString& value) const;
    // A click on a field's widget: toggles a button, opens the editor of a text or choice.
    void _activate_field(int field, int widget);
    void _open_field_editor(int field, int widget);
    // Closes the field editor, keeping its value when commit is set.
    void _close_field_editor(bool commit);
    void _change_form_value(int field, const QString& value);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<mu::Document> _doc;
    QString _path;
    QString _password;
    double _zoom = 1.0;
    double _zoom_factor = 1.0;
    int _base_avail = 300;
    QList<QRectF> _rects;    // page rectangles in points
    QList<PageSlot> _slots;  // their slots at the current zoom
    int _column_width = 0;   // the widest page, pixels
    int _column_height = 0;  // the last page's bottom, pixels
    // The slots lay out the document shown (not one loaded since): a new layout keeps the
    // place in it.
    bool _same_document = false;
    RenderScheduler* _renderer;

    std::optional<QPoint> _drag_start;
    std::optional<QRect> _drag_rect;
    QList<PendingEdit> _overlays;
    bool _select_mode = false;
    bool _draw_mode = false;
    QColor _draw_color{255, 0, 0};
    int _draw_width = 2;
    QList<QPoint> _current_stroke;
    int _stroke_page = -1;
    int _open_note = -1;
    int _selected = -1;
    // A drag of the selected overlay: −1 moves it, 0 … 7 pulls that handle.
    std::optional<int> _grab;
    QPoint _grab_start;
    PendingEdit _grab_origin;
    // The tool's cursor while a hover over an edit or handle shows another one.
    std::optional<QCursor> _tool_cursor;
    void _hover(QPoint p);
    QColor _bg_color;

    QList<FormFieldInfo> _fields;
    QHash<QString, QString> _form_values;  // values set since the document was read, by name
    bool _form_filling = false;
    QPointer<QWidget> _field_editor;
    QRect _field_editor_rect;  // where the field editor sits, document coordinates
    int _editing_field = -1;
    int _editing_widget = -1;
};

}  // namespace folvio
