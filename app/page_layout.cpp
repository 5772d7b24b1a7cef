/*
 * Implements the pure page-canvas arithmetic: zoom steps, reading a typed percentage, the fit-page
 * factor and a column of page slots. layout_pages builds the column that column_height,
 * visible_range and page_at read, so those expect slots in top order built with the same gap.
 */
#include "app/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace folvio {

namespace {

// x to 4 decimal places as a correctly rounded decimal conversion does it.
double round4(double x)
{
    // Printing with %.4f and reading back gives the decimal value nearest x: 1.5625 × 1.25 =
    // 1.953125 becomes 1.9531, so any route to a step lands on the same double.
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", x);
    return std::strtod(text, nullptr);
}

}  // namespace

double zoom_step_in(double factor)
{
    return std::min(4.0, round4(factor * 1.25));
}

double zoom_step_out(double factor)
{
    return std::max(0.2, round4(factor / 1.25));
}

int zoom_percent(double factor)
{
    return int(std::nearbyint(factor * 100.0));
}

std::optional<double> parse_zoom_percent(const QString& text)
{
    QString s = text.trimmed();
    if (s.endsWith(QLatin1Char('%')))
        s.chop(1);
    s = s.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = s.toDouble(&ok);
    // The negated range test also rejects NaN, which fails every comparison.
    if (!ok || !(value >= 1 && value <= 1000))
        return std::nullopt;
    return value;
}

double fit_page_factor(const QRectF& page, double base_avail, double first_width, int viewport_height, int gap)
{
    if (page.height() <= 0 || base_avail <= 0 || first_width <= 0 || viewport_height <= gap)
        return 1.0;
    // The page's pixel height at fit width. Example: base_avail 600, first_width 600, height 800
    // gives 800; a viewport of 804 with gap 4 then gives 800 / 800 = 1.0.
    const double fit_width_height = page.height() * base_avail / first_width;
    return std::clamp((viewport_height - gap) / fit_width_height, 0.2, 1.0);
}

QList<PageSlot> layout_pages(const QList<QRectF>& pages, double zoom, int gap)
{
    QList<PageSlot> column;
    column.reserve(pages.size());
    int y = 0;
    for (const QRectF& page : pages) {
        const PageSlot slot{y, int(std::nearbyint(page.width() * zoom)), int(std::nearbyint(page.height() * zoom))};
        column.append(slot);
        y += slot.height + gap;
    }
    return column;
}

int column_height(const QList<PageSlot>& column)
{
    return column.isEmpty() ? 0 : column.last().top + column.last().height;
}

QPair<int, int> visible_range(const QList<PageSlot>& column, int y0, int y1, int buffer)
{
    const int n = int(column.size());
    if (n == 0)
        return {0, -1};
    int first = 0;
    while (first < n - 1 && column[first].top + column[first].height < y0)
        ++first;
    int last = n - 1;
    while (last > 0 && column[last].top > y1)
        --last;
    // max(last, first) keeps a page in range when the band falls in a gap: with four pages 100
    // high and gap 4, y0 309 and y1 311 stop first at 3 and last at 2, so 3 is used.
    return {std::max(0, first - buffer), std::min(n - 1, std::max(last, first) + buffer)};
}

int page_at(const QList<PageSlot>& column, int y, int gap)
{
    for (int i = 0; i < int(column.size()); ++i)
        if (y < column[i].top + column[i].height + gap / 2)
            return i;
    return int(column.size()) - 1;
}

}  // namespace folvio
