#pragma once
// The arithmetic both page canvases share: zoom steps, the column of pages, the visible
// band and the page under a point. Pure functions; any thread.

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRectF>
#include <QString>

#include <optional>

namespace folvio {

// The gap under every page of a column, in logical pixels.
inline constexpr int PAGE_GAP = 4;

// The next zoom factor up (×1.25, rounded to 4 decimals, at most 4.0) and down (÷1.25, at
// least 0.2); rounding is decimal, so the steps land on the same values however reached.
double zoom_step_in(double factor);
double zoom_step_out(double factor);
// The factor as the percentage shown (nearest integer).
int zoom_percent(double factor);

// One page's slot in the column, in pixels.
struct PageSlot {
    int top = 0;
    int width = 0;
    int height = 0;
};

// The pages stacked top to bottom with gap pixels between them, each side rounded to the
// nearest integer (halves to even).
QList<PageSlot> layout_pages(const QList<QRectF>& pages, double zoom, int gap);
// The height of the column (the last page's bottom), 0 without pages.
int column_height(const QList<PageSlot>& column);

// The first and last page touching the pixel rows y0 … y1, widened by buffer pages on
// each side and clipped to the pages; (0, −1) without pages.
QPair<int, int> visible_range(const QList<PageSlot>& column, int y0, int y1, int buffer);

// A zoom typed by the user: "150", "150%" or "150 %" (also with a decimal comma or point);
// nullopt for anything else or a value outside 1 … 1000.
std::optional<double> parse_zoom_percent(const QString& text);

// The zoom factor (relative to fit width) at which a page of the given size, in points,
// shows whole in a view of viewport_height pixels, when fit width gives the first page
// base_avail pixels for its first_width points: never more than fit width, never below
// the smallest zoom step.
double fit_page_factor(const QRectF& page, double base_avail, double first_width, int viewport_height, int gap);

// The page of a point: the first page whose slot, extended by the upper half of the gap
// under it (gap / 2 rows), reaches below y; the last page otherwise. −1 without pages.
int page_at(const QList<PageSlot>& column, int y, int gap);

}  // namespace folvio
