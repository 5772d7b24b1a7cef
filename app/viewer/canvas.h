#pragma once
// The continuous page canvas of a viewer tab: every page of one open PDF stacked top to
// bottom, seen through the canvas's own view (it is a scroll area whose viewport paints
// only the band in view).
//
// The layout comes from the page sizes alone and is kept in document coordinates: y counts
// pixels from the top of the first page at the current zoom, in 64 bits, so a document has
// no length limit (a widget could be no taller than 16,777,215 pixels). The vertical scroll
// bar's int value maps to document y through a whole scale factor, 1 unless the document is
// taller than the bar's range; the canvas keeps the exact y itself. Painting, the mouse and
// scrolling to a page or a hit all go through that offset.
//
// Only the pages in and near the visible band are rendered, by the canvas's RenderScheduler
// (app/viewer/render_scheduler.h), which also keeps the images within its memory budget;
// every layout starts a new generation there, so results of an older layout are dropped.
//
// The canvas also carries text selection (on the words delivered with the images), search
// highlights handed in by the panel, and the document's text notes as icons with balloons,
// which can be deleted from the file.
//
// Everything here runs on the GUI thread.

#include "app/page_layout.h"
#include "app/viewer/render_scheduler.h"
#include "app/viewer/zoom_target.h"
#include "core/mupdf/document.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace folvio {

inline constexpr int NOTE_ICON_SIZE = 22;

// A text note of a page as the canvas shows it.
struct PageNote {
    QRectF rect;  // page points
    QString text;
};

// One laid-out page.
struct PageEntry {
    qint64 y_off = 0;  // top edge in document coordinates
    int w = 0;         // size at the current scale, logical pixels
    int h = 0;
    QList<PageNote> annots;  // the page's text notes with text
};

class SelectCanvas : public QAbstractScrollArea, public ZoomTarget {
    Q_OBJECT
public:
    explicit SelectCanvas(QWidget* parent = nullptr);
    ~SelectCanvas() override;

    // Shows an opened (and authenticated) document. doc is shared with the panel; path is
    // the file the jobs open (the document's own path when empty). The layout runs on the
    // next turn of the event loop; until then the previous entries stay.
    void load(std::shared_ptr<mu::Document> doc, const QString& path = QString(), const QString& password = QString());
    // Closes the document and returns to the empty canvas.
    void close_doc();
    bool has_document() const { return _doc != nullptr; }
    // At fit width (zoom factor 1) the layout follows the canvas's width.
    bool at_fit_width() const { return _doc && _zoom_factor == 1.0; }
    // Logical pixels per page point at the current layout.
    double pixels_per_point() const { return _zoom; }
    // The selected text (empty without a selection).
    const QString& selected_text() const { return _sel_text; }

    // The document y at the top of the view, and the largest it can be.
    qint64 scroll_y() const { return _scroll_y; }
    qint64 max_scroll_y() const;
    // Puts document y at the top of the view (clamped to the document).
    void scroll_to_y(qint64 y);
    // Puts the top of a page at the top of the view (as far as the document allows).
    void go_to_page(int index);
    // The page at the top of the view (0 without pages).
    int current_page() const { return page_at_y(_scroll_y); }
    // The height of all pages with their gaps, and the widest page, in pixels.
    qint64 doc_height() const { return _doc_height; }
    int doc_width() const { return _doc_width; }
    // The left edge of the pages in the viewport: centred when narrower than the view,
    // otherwise moved by the horizontal scroll bar.
    int _x_origin() const;
    // A page's top edge in the viewport.
    int _view_top(int page) const;
    // A point of a page, in points, in viewport coordinates (it may lie outside the view).
    QPoint page_to_view(int page, QPointF points) const;

    // Schedules the renders of the band in view and repaints it (after any scroll).
    void on_scroll();
    // Opens the document just loaded at a remembered place: the zoom factor at once, the
    // page at the top of the view once the pages are laid out.
    void restore_place(int page, double zoom_factor);
    // The top of the page in document coordinates (0 for an index out of range). Does not
    // scroll.
    qint64 scroll_to_page(int index) const;
    // The page whose band (page and the gap under it) holds document y; the last page when
    // none does.
    int page_at_y(qint64 y) const;
    int page_count() const { return int(_entries.size()); }
    // Every page's rectangle in points, read when the document was loaded.
    const QList<QRectF>& page_rects() const { return _page_rects; }

    QObject* zoom_object() override { return this; }
    void zoom_in() override;
    void zoom_out() override;
    void zoom_reset() override;
    double zoom_factor() const override { return _zoom_factor; }
    void set_zoom_factor(double factor) override;
    void fit_page() override;

    void set_dark_mode(bool dark);
    void set_night_mode(bool active);
    bool night_mode() const { return _night_mode; }

    // The search hits (page, rectangle in points) in page order and the current one (−1:
    // none); the view repaints.
    void set_search_highlights(const QList<QPair<int, QRectF>>& highlights, int current = -1);
    void set_current_search_hit(int current);
    const QList<QPair<int, QRectF>>& search_highlights() const { return _search_highlights; }
    int current_search_hit() const { return _search_current; }

    void _invalidate_and_relayout();
    void _layout_and_schedule();
    // The first and last page index of the visible band (with BUFFER_PGS on each side).
    QPair<int, int> _visible_range() const;
    void _schedule_visible();
    // A word's box on a page, in viewport coordinates.
    QRect _page_word_to_screen(int page, const QRectF& box) const;
    // Typographic ligatures as the letters they stand for, so that copied text reads and
    // searches as typed ("\uFB01le" becomes "file").
    static QString expand_ligatures(QString text);
    // The selection at the current layout, in viewport coordinates.
    QList<QRect> selection_rects() const;
    // (page, note) of the note icon under p (viewport coordinates), or nullopt.
    std::optional<QPair<int, int>> _note_icon_at(QPoint p) const;
    // The balloon of a note whose icon has its top-left corner at corner (viewport
    // coordinates).
    QRect _balloon_rect(const PageNote& note, QPoint corner) const;
    // Deletes a note from the document and saves the file; true when it was removed.
    bool _delete_note(int page, int note);
    // The renders of the pages and the images kept for them.
    const RenderScheduler& renderer() const { return *_renderer; }
    RenderScheduler& renderer() { return *_renderer; }
    // The laid-out pages of the current layout.
    const std::vector<PageEntry>& entries() const { return _entries; }
    // A page's image (null until rendered) and its words, in page points.
    const QPixmap& page_image(int page) const { return _renderer->image(page); }
    const QList<mu::Word>& page_words(int page) const { return _renderer->words(page); }
    // The document shown (shared with the panel) and the password its render jobs use.
    const std::shared_ptr<mu::Document>& document() const { return _doc; }
    const QString& password() const { return _password; }
    // The width pages are fitted to at zoom factor 1, in logical pixels.
    int fit_width() const { return _base_avail; }
    // The colour around the pages.
    QColor background() const { return _bg_color; }
    // (page, note) of the note whose balloon is open.
    std::optional<QPair<int, int>> open_note() const { return _open_note; }
    // The largest value the vertical scroll bar is given (lowered to try the scale factor on
    // small documents), and the document pixels per step of the bar.
    void set_scroll_bar_limit(qint64 limit) { _bar_limit = limit; }
    qint64 scroll_bar_scale() const { return _bar_scale; }

signals:
    void zoom_changed(int percent);
    // The view moved to another document y.
    void scrolled();
    void text_copied(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void _clear_selection();
    void _compute_selection();
    // (page, word) of the word whose centre is nearest to p (document coordinates), or
    // (−1, −1).
    QPair<int, int> _find_closest_word(QPointF p) const;

    // Sets the exact document y and the bar to match; emits scrolled() when y changed.
    void _set_scroll_y(qint64 y);
    // Ranges and steps of both scroll bars after a layout or a resize.
    void _update_scroll_bars();
    // The document y of a viewport point.
    QPointF _view_to_doc(QPoint p) const;
    void _load_notes(int first, int last);
    void _paint_notes(QPainter& painter, int first, int last);
    void _set_zoom_factor(double factor);
    // Repaints a page whose image arrived (or whose render failed) when it is in view.
    void _repaint_page(int index);
    // Scrolls the page asked for by restore_place or fit_page to the top of the view.
    void _apply_restore_page();

    std::shared_ptr<mu::Document> _doc;
    QString _path;
    QString _password;
    double _zoom = 1.0;
    double _zoom_factor = 1.0;
    int _base_avail = 700;
    std::vector<PageEntry> _entries;
    bool _night_mode = false;
    QColor _bg_color;
    bool _dark = true;

    // Selection, highlights, notes. The drag's ends are in document coordinates, so that
    // the selection follows the pages when the view scrolls during a drag.
    std::optional<QPointF> _drag_start;
    std::optional<QPointF> _drag_end;
    // The selected words' boxes in page points, so that the selection stays on its words
    // through zoom and width changes; selection_rects() maps them to the canvas.
    QList<QPair<int, QRectF>> _sel_boxes;
    QString _sel_text;
    std::optional<QPair<int, int>> _open_note;
    QList<QPair<int, QRectF>> _search_highlights;
    int _search_current = -1;

    // The largest value the vertical scroll bar is given (INT_MAX less a margin; lowered by
    // tests to try the scale factor on small documents).
    qint64 _bar_limit = qint64(1) << 30;
    // Document pixels per step of the vertical scroll bar (1 unless the document is taller
    // than _bar_limit).
    qint64 _bar_scale = 1;

    RenderScheduler* _renderer;
    // Page rectangles (points) and text notes of the open document, read once per document:
    // layouts at another zoom reuse them. Notes are read when a page first enters the band.
    QList<QRectF> _page_rects;
    std::vector<std::optional<QList<PageNote>>> _notes;
    // False from load(), close_doc() and _invalidate_and_relayout() until the next layout:
    // the entries then do not describe the document at the current settings.
    bool _layout_valid = false;
    // The fitted width is measured again at the next layout (a new document), whatever the
    // zoom factor.
    bool _measure_fit = true;
    int _restore_page = -1;
    qint64 _scroll_y = 0;  // document y at the top of the view
    qint64 _doc_height = 0;
    int _doc_width = 0;
    bool _setting_bar = false;  // the canvas itself is moving the bar
    // The entries lay out the document shown (not one loaded since): a new layout keeps
    // the place in it.
    bool _same_document = false;
};

}  // namespace folvio
