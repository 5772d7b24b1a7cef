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
