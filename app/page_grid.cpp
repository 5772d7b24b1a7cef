/*
 * Shows a document's pages as a wrapping grid of thumbnails that can be reordered, turned and
 * removed. PageGridModel keeps the arrangement as a list of original page numbers, one per row,
 * plus a map of turn angles keyed by page number. It draws each cell's square picture from the
 * ThumbnailModel's pixmaps and caches it until the thumbnail, the turn or the order changes.
 * PageGridView lays the cells out, paints its own drop bar, and after a scroll, resize, show or
 * model change uses a short timer to ask the thumbnail model for the pages in view. PageGrid puts
 * both together, with turn and remove buttons in arrange mode or a fixed grid otherwise, and
 * callers read the result back through order() and turns().
 */
#include "app/page_grid.h"

#include "app/constants.h"
#include "app/utils.h"
#include "app/viewer/thumbnails.h"
#include "app/widgets.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "core/settings/i18n.h"

#include <QDataStream>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace folvio {

namespace {

// Marks drags that carry grid rows; PageGridView accepts no other format, so outside drags never
// reach the model.
const QString ROWS_MIME = QStringLiteral("application/x-folvio-page-rows");

// At most this many drawn thumbnails are kept beside the thumbnail model's own.
constexpr int DRAWN_CACHE = 300;

// Drops rows outside 0..count-1, then sorts and removes duplicates; e.g. {3, 1, 3, 9} with count 5
// gives {1, 3}.
QList<int> sorted_unique(QList<int> rows, int count)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }), rows.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Maps any angle, negative or above a full turn, into 0..359; e.g. -90 gives 270 and 450 gives 90.
int normal_angle(int angle)
{
    return (angle % 360 + 360) % 360;
}

// Draws a cell: the page as it is (never tinted), its number under it, and a frame of the
// highlight colour behind both when selected.
class PageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The selection frame goes first so the page and its number are painted on top of it; the
    // dotted focus frame is drawn last, over everything.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QRect cell = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.highlight());
            painter->drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 6, 6);
        }
        const QPixmap page = index.data(Qt::DecorationRole).value<QPixmap>();
        const int icon = icon_side(option);
        // Centred horizontally, 4 pixels below the cell's top; the page number fills the space
        // under it.
        const QRect icon_rect(cell.left() + (cell.width() - icon) / 2, cell.top() + 4, icon, icon);
        if (!page.isNull()) {
            // Smoothing is only needed when the view has shrunk its icons below GRID_ICON and the
            // square is scaled down.
            painter->setRenderHint(QPainter::SmoothPixmapTransform, icon != GRID_ICON);
            painter->drawPixmap(icon_rect, page);
        }
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(cell.left(), icon_rect.bottom() + 2, cell.width(), cell.bottom() - icon_rect.bottom() - 2),
                          Qt::AlignHCenter | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        painter->restore();
    }

    // 8 pixels wider and 24 taller than the icon, which leaves room for the number line and the
    // selection frame inside the grid cell set by the view.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int icon = icon_side(option);
        return QSize(icon + 8, icon + 24);
    }

private:
    // The view shrinks its icons when it is short (see PageGridView::resizeEvent).
    static int icon_side(const QStyleOptionViewItem& option)
    {
        // A missing or zero decoration size falls back to the full GRID_ICON, and larger sizes are
        // capped at it, because the model's squares are never larger.
        const int side = option.decorationSize.height();
        return side > 0 ? std::min(side, GRID_ICON) : GRID_ICON;
    }
};

}  // namespace

// Thumbnail rows are page numbers, so a finished thumbnail updates whichever grid row now shows
// that page; a reset of the thumbnail model makes every cached square stale.
PageGridModel::PageGridModel(ThumbnailModel* thumbnails, QObject* parent) : QAbstractListModel(parent), _thumbnails(thumbnails)
{
    connect(_thumbnails, &QAbstractItemModel::dataChanged, this, &PageGridModel::_on_thumbnail);
    connect(_thumbnails, &QAbstractItemModel::modelReset, this, [this] { _drawn.clear(); });
}

// Gives the identity order 0..count-1 and forgets all turns; a zero or negative count leaves the
// grid empty.
void PageGridModel::reset_pages(int count)
{
    QList<int> all;
    all.reserve(std::max(0, count));
    for (int i = 0; i < count; ++i)
        all << i;
    _turns.clear();
    set_order(all);
}

// Turns are not cleared here: they are keyed by page number, so they follow each page to its new
// row.
void PageGridModel::set_order(const QList<int>& pages)
{
    beginResetModel();
    _order = pages;
    _drawn.clear();
    endResetModel();
}

// One angle per row in the current order, 0 for pages never turned, so it lines up with order().
QList<int> PageGridModel::turns() const
{
    QList<int> out;
    out.reserve(_order.size());
    for (const int page : _order)
        out << turn_of(page);
    return out;
}

// Returns the new rows of the moved pages, or nothing when no valid row was given. `before` is an
// old row index and the moved rows are inserted just ahead of it, keeping their relative order.
// E.g. count 5, rows {1, 3}, before 3 gives new_rows [0, 2, 1, 3, 4] and returns {2, 3}.
QList<int> PageGridModel::move_rows(QList<int> rows, int before)
{
    const int count = int(_order.size());
    rows = sorted_unique(rows, count);
    // `before` equal to count means after the last row.
    before = std::clamp(before, 0, count);
    if (rows.isEmpty())
        return {};
    // The new order: rows not moved, with the moved ones inserted where `before` was.
    QList<int> moved_set_flags(count, 0);
    for (const int r : rows)
        moved_set_flags[r] = 1;
    QList<int> new_rows;  // new_rows[k] = old row now at k
    new_rows.reserve(count);
    // Runs one step past the end so that rows inserted at `before` == count are still appended.
    for (int r = 0; r <= count; ++r) {
        if (r == before)
            new_rows << rows;
        if (r < count && !moved_set_flags[r])
            new_rows << r;
    }
    QList<int> result;
    for (int k = 0; k < count; ++k)
        if (moved_set_flags[new_rows[k]])
            result << k;
    // A move that leaves every row in place, e.g. rows {1, 2} before 2, emits nothing, so no
    // edited() signal follows.
    bool same = true;
    for (int k = 0; k < count && same; ++k)
        same = new_rows[k] == k;
    if (same)
        return result;

    // A layout change rather than a reset keeps the view's selection and current index, which are
    // remapped below through old_to_new.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<int> old_to_new(count);
    QList<int> order;
    order.reserve(count);
    for (int k = 0; k < count; ++k) {
        old_to_new[new_rows[k]] = k;
        order << _order[new_rows[k]];
    }
    _order = order;
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList to;
    to.reserve(persistent.size());
    for (const QModelIndex& index : persistent)
        to << (index.row() < count ? this->index(old_to_new[index.row()]) : index);
    changePersistentIndexList(persistent, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit edited();
    return result;
}

// E.g. rows {1, 2, 5} remove row 5 first, then rows 1..2 as one block. Turn entries of removed
// pages stay in _turns.
void PageGridModel::remove_rows(QList<int> rows)
{
    rows = sorted_unique(rows, int(_order.size()));
    if (rows.isEmpty())
        return;
    // Runs of neighbouring rows go at once, from the end so that earlier rows keep their place.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        qsizetype first = i;
        // Walks back while the previous selected row is directly before, to find the start of this
        // run.
        while (first > 0 && rows[first - 1] == rows[first] - 1)
            --first;
        beginRemoveRows({}, rows[first], rows[i]);
        _order.remove(rows[first], rows[i] - rows[first] + 1);
        endRemoveRows();
        i = first - 1;
    }
    emit edited();
}

void PageGridModel::turn_rows(const QList<int>& rows, int angle)
{
    // Angles are added to each page's current turn, so four calls with 90 bring a page back to 0.
    const QList<int> valid = sorted_unique(rows, int(_order.size()));
    if (valid.isEmpty() || normal_angle(angle) == 0)
        return;
    for (const int r : valid) {
        const int page = _order[r];
        const int turn = normal_angle(turn_of(page) + angle);
        // A page back at 0 leaves _turns, so the map only holds turned pages.
        if (turn == 0)
            _turns.remove(page);
        else
            _turns.insert(page, turn);
        // Drops the cached square so the next DecorationRole request draws the page rotated.
        _drawn.remove(page);
    }
    // One signal from the first to the last turned row; rows in between that were not turned are
    // repainted too.
    emit dataChanged(index(valid.first()), index(valid.last()), {Qt::DecorationRole, Qt::ToolTipRole});
    emit edited();
}

int PageGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_order.size());
}

QVariant PageGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _order.size())
        return {};
    // Row contents come from the original page number, so labels and pictures move with the page.
    const int page = _order[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // The label is the original page number, counted from 1, not the row's position.
        return QString::number(page + 1);
    case Qt::ToolTipRole:
        return t(QStringLiteral("tool.reorder.page"), {{QStringLiteral("n"), page + 1}});
    case Qt::UserRole:
        // The zero-based original page number.
        return page;
    case Qt::DecorationRole: {
        const auto it = _drawn.constFind(page);
        if (it != _drawn.constEnd())
            return *it;
        // Until the thumbnail model has a picture this yields an empty, transparent square; it is
        // cached too and dropped in _on_thumbnail once the picture arrives.
        QPixmap thumb = _thumbnails->pixmap(page);
        // The square takes the thumbnail's device pixel ratio so it stays sharp on high-density
        // screens.
        const qreal dpr = thumb.isNull() ? 1.0 : thumb.devicePixelRatio();
        QPixmap square(QSize(GRID_ICON, GRID_ICON) * dpr);
        square.setDevicePixelRatio(dpr);
        square.fill(Qt::transparent);
        if (!thumb.isNull()) {
            const int turn = turn_of(page);
            // A 90 or 270 degree turn swaps width and height, so a portrait page becomes a
            // landscape picture before it is fitted.
            if (turn != 0)
                thumb = thumb.transformed(QTransform().rotate(turn));
            // In logical pixels, the page as large as the square allows.
            const QSizeF size = QSizeF(thumb.size()).scaled(QSizeF(GRID_ICON - 2, GRID_ICON - 2), Qt::KeepAspectRatio);
            // Centres the fitted page in the GRID_ICON square, leaving at least a one-pixel margin
            // for the faint outline drawn below.
            const QRectF target((GRID_ICON - size.width()) / 2, (GRID_ICON - size.height()) / 2, size.width(), size.height());
            QPainter painter(&square);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, thumb, QRectF(thumb.rect()));
            painter.setPen(QColor(0, 0, 0, 70));
            painter.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        // When the cache is full it is emptied whole, not entry by entry; squares are redrawn on
        // demand.
        if (_drawn.size() >= DRAWN_CACHE)
            _drawn.clear();
        _drawn.insert(page, square);
        return square;
    }
    default:
        return {};
    }
}

// The invalid index stands for the empty space of the view, so drops between and after cells are
// only allowed when the grid is movable.
Qt::ItemFlags PageGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return _movable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (_movable)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList PageGridModel::mimeTypes() const
{
    return {ROWS_MIME};
}

// Writes the model's address, then the chosen rows, deduplicated and sorted.
QMimeData* PageGridModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The model's address: rows dropped on another grid mean nothing there.
    out << quint64(reinterpret_cast<quintptr>(this));
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.model() == this)
            rows << index.row();
    out << sorted_unique(rows, int(_order.size()));
    auto* data = new QMimeData;
    data->setData(ROWS_MIME, bytes);
    return data;
}

// Only moves of rows from this same model are taken; a drag from another grid, a copy, or a
// damaged payload returns false and changes nothing.
bool PageGridModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (!_movable || !data || action != Qt::MoveAction || !data->hasFormat(ROWS_MIME))
        return false;
    QByteArray bytes = data->data(ROWS_MIME);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    quint64 source = 0;
    QList<int> rows;
    in >> source >> rows;
    if (in.status() != QDataStream::Ok || source != quint64(reinterpret_cast<quintptr>(this)) || rows.isEmpty())
        return false;
    // An explicit row wins; a drop onto an item puts the rows before that item; otherwise they go
    // after the last row.
    const int before = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
    // Returns true even when move_rows leaves the order unchanged.
    move_rows(rows, before);
    return true;
}

void PageGridModel::_on_thumbnail(const QModelIndex& first, const QModelIndex& last)
{
    // The thumbnail model's rows are page numbers, not grid rows.
    for (int page = first.row(); page <= last.row(); ++page) {
        _drawn.remove(page);
        const qsizetype row = _order.indexOf(page);
        // Removed pages have no row any more and are only dropped from the cache.
        if (row >= 0)
            emit dataChanged(index(int(row)), index(int(row)), {Qt::DecorationRole});
    }
}

PageGridView::PageGridView(PageGridModel* pages, ThumbnailModel* thumbnails, QWidget* parent)
    : QListView(parent), _pages(pages), _thumbnails(thumbnails), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("page_grid"));
    setModel(_pages);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    // Static: the model's order is the layout; drags are handled below, not by free
    // placement of icons.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setIconSize(QSize(GRID_ICON, GRID_ICON));
    // Each grid cell is 4 pixels larger both ways than the delegate's size hint, which leaves a
    // gap between cells for the drop bar.
    setGridSize(QSize(GRID_ICON + 12, GRID_ICON + 28));
    setItemDelegate(new PageDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Preview mode switches this to NoDragDrop; the drag handlers and the Delete key below check
    // for InternalMove.
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);  // drawn by paintEvent, between cells
    _timer->setSingleShot(true);
    // Each schedule() restarts the single-shot timer, so a burst of scroll or resize events leads
    // to one request 30 ms after the last of them.
    _timer->setInterval(30);
    connect(_timer, &QTimer::timeout, this, &PageGridView::_request);
    connect(_pages, &QAbstractItemModel::modelReset, this, &PageGridView::schedule);
    connect(_pages, &QAbstractItemModel::layoutChanged, this, &PageGridView::schedule);
    connect(_pages, &QAbstractItemModel::rowsRemoved, this, &PageGridView::schedule);
}

// Returns {-1, -2} when nothing is in view, so a loop from first to last runs zero times.
QPair<int, int> PageGridView::visible_rows() const
{
    const int count = model()->rowCount();
    if (count == 0)
        return {-1, -2};
    // One probe per grid cell of the viewport; the rows in view of a wrapped list are the
    // run between the first and the last found.
    const QSize cell = gridSize();
    int first = count, last = -1;
    // Probes start half a cell above the viewport and run one cell past its bottom, half a cell
    // apart (at least 8 pixels), so partly visible rows are found too.
    for (int y = cell.height() / 2 - cell.height(); y < viewport()->height() + cell.height(); y += std::max(8, cell.height() / 2))
        for (int x = cell.width() / 2; x < viewport()->width(); x += std::max(8, cell.width() / 2)) {
            const QModelIndex index = indexAt(QPoint(x, y));
            if (index.isValid()) {
                first = std::min(first, index.row());
                last = std::max(last, index.row());
            }
        }
    if (last < 0)
        return {-1, -2};
    return {first, last};
}

// Gives the row that dropped pages go before, from 0 to count; an empty or blank view gives count,
// so the drop appends.
int PageGridView::drop_row(const QPoint& pos) const
{
    const int count = model()->rowCount();
    const auto [first, last] = visible_rows();
    if (first < 0)
        return count;
    // The nearest cell on the line under the pointer: before it on its left half, after it
    // on its right half.
    const int half_line = gridSize().height() / 2;
    int best = -1, best_dx = 0;
    for (int r = first; r <= last; ++r) {
        const QPoint centre = visualRect(model()->index(r, 0)).center();
        // Cells whose centre lies more than half a grid line from the pointer are on another line.
        if (std::abs(centre.y() - pos.y()) > half_line)
            continue;
        const int dx = pos.x() - centre.x();
        if (best < 0 || std::abs(dx) < std::abs(best_dx)) {
            best = r;
            best_dx = dx;
        }
    }
    if (best >= 0)
        return best_dx < 0 ? best : best + 1;
    // Above the first line in view, or below the last one.
    return pos.y() < visualRect(model()->index(first, 0)).top() ? first : last + 1;
}

void PageGridView::schedule()
{
    _timer->start();
}

void PageGridView::_request()
{
    // A hidden grid requests nothing; showEvent schedules again once it is shown.
    if (!isVisible())
        return;
    const auto [first, last] = visible_rows();
    if (first < 0)
        return;
    QList<int> pages;
    for (int r = first; r <= last; ++r)
        pages << _pages->page_at(r);
    _thumbnails->request_pages(pages);
    _thumbnails->trim(pages.first(), pages.first());
}

// The allowed actions are ignored: only a move is offered, matching what the model accepts.
void PageGridView::startDrag(Qt::DropActions)
{
    const QModelIndexList chosen = selectedIndexes();
    if (chosen.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(chosen));
    // The dragged picture is the current page's square when there is one, else the first selected
    // cell's.
    const QPixmap icon = model()->data(currentIndex().isValid() ? currentIndex() : chosen.first(), Qt::DecorationRole).value<QPixmap>();
    if (!icon.isNull()) {
        drag->setPixmap(icon.scaled(icon.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // A quarter of GRID_ICON on each axis, the centre of the half-size picture when the icon
        // is at full size.
        drag->setHotSpot(QPoint(GRID_ICON / 4, GRID_ICON / 4));
    }
    // The drop moves the rows inside the model: nothing is removed here afterwards.
    drag->exec(Qt::MoveAction);
    // exec() returns when the drag is over, dropped or cancelled; the drop bar is cleared either
    // way.
    _drop_before = -1;
    viewport()->update();
}

void PageGridView::dragEnterEvent(QDragEnterEvent* event)
{
    // Outside drags, and every drag in preview mode, are refused here.
    if (event->mimeData()->hasFormat(ROWS_MIME) && dragDropMode() == QAbstractItemView::InternalMove) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PageGridView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(ROWS_MIME) || dragDropMode() != QAbstractItemView::InternalMove) {
        event->ignore();
        return;
    }
    // The item view scrolls when the pointer nears an edge (the list view's own handling
    // places icons freely, which this grid does not do).
    QAbstractItemView::dragMoveEvent(event);
    const int before = drop_row(event->position().toPoint());
    // Repaints only when the drop place changes, not on every pointer move.
    if (before != _drop_before) {
        _drop_before = before;
        viewport()->update();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PageGridView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QListView::dragLeaveEvent(event);
    _drop_before = -1;
    viewport()->update();
}

void PageGridView::dropEvent(QDropEvent* event)
{
    // The row is computed here and passed with an invalid parent, so the model uses it as given.
    const int before = drop_row(event->position().toPoint());
    _drop_before = -1;
    viewport()->update();
    if (dragDropMode() == QAbstractItemView::InternalMove &&
        model()->dropMimeData(event->mimeData(), Qt::MoveAction, before, 0, QModelIndex())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PageGridView::keyPressEvent(QKeyEvent* event)
{
    // Delete and Backspace with a modifier fall through to the list view's own handling.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier &&
        dragDropMode() == QAbstractItemView::InternalMove) {
        emit remove_requested();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// The bar is drawn over the cells after the list view has painted them, while _drop_before is 0 or
// more.
void PageGridView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    const int count = model()->rowCount();
    if (_drop_before < 0 || count == 0)
        return;
    // A bar between the cell before and the cell after the drop place.
    const bool after_last = _drop_before >= count;
    const QRect cell = visualRect(model()->index(after_last ? count - 1 : _drop_before, 0));
    // Half of the space the grid cell adds around the item, so the bar sits in the middle of the
    // gap between two cells.
    const int gap = (gridSize().width() - cell.width()) / 2;
    const int x = after_last ? cell.right() + gap : cell.left() - gap;
    QPainter painter(viewport());
    painter.fillRect(QRect(x - 2, cell.top(), 4, cell.height()), QColor(ACCENT));
}

void PageGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A short view (a small window) shows two whole rows of smaller pages rather than one
    // row and a part of the next.
    const int height = viewport()->height();
    // E.g. a 260-pixel viewport gives 260 / 2 - 28 = 102, so two rows 130 pixels tall fill it, as
    // long as 102 lies within GRID_ICON_MIN..GRID_ICON.
    const int icon = height >= 2 * (GRID_ICON + 28) ? GRID_ICON : std::clamp(height / 2 - 28, GRID_ICON_MIN, GRID_ICON);
    // Only a change of size resets the grid, so ordinary resizes do not relayout the cells again.
    if (iconSize().height() != icon) {
        setIconSize(QSize(icon, icon));
        setGridSize(QSize(icon + 12, icon + 28));
    }
    // A resize can bring new cells into view, so their thumbnails are requested.
    schedule();
}

void PageGridView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    schedule();
}

void PageGridView::scrollContentsBy(int dx, int dy)
{
    // Each scroll schedules a request for the cells that came into view; the timer merges them.
    QListView::scrollContentsBy(dx, dy);
    schedule();
}

PageGrid::PageGrid(Mode mode, QWidget* parent)
    : QWidget(parent), _mode(mode), _thumbnails(new ThumbnailModel(this)), _pages(new PageGridModel(_thumbnails, this)),
      _view(new PageGridView(_pages, _thumbnails, this))
{
    // The page grid grows into any free height of its parent.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_view, 1);
    _view->setMinimumHeight(GRID_ICON + 60);
    // Arrange mode gets turn left, turn right and remove buttons, followed by a stretch that
    // add_button inserts in front of.
    if (mode == Mode::Arrange) {
        auto* buttons = _buttons = new QHBoxLayout();
        buttons->setSpacing(4);
        auto* left = small_button(new QPushButton(fa_icon(QStringLiteral("undo"), QColor(ACCENT), 14), QString()),
                                  t(QStringLiteral("grid.turn_left")));
        auto* right = small_button(new QPushButton(fa_icon(QStringLiteral("redo"), QColor(ACCENT), 14), QString()),
                                   t(QStringLiteral("grid.turn_right")));
        auto* remove = small_button(new QPushButton(fa_icon(QStringLiteral("trash-alt"), QColor("#F87171"), 14), QString()),
                                    t(QStringLiteral("grid.remove")));
        left->setObjectName(QStringLiteral("grid_turn_left"));
        right->setObjectName(QStringLiteral("grid_turn_right"));
        remove->setObjectName(QStringLiteral("grid_remove"));
        connect(left, &QPushButton::clicked, this, [this] { turn_selection(-90); });
        connect(right, &QPushButton::clicked, this, [this] { turn_selection(90); });
        connect(remove, &QPushButton::clicked, this, &PageGrid::remove_selection);
        for (QPushButton* button : {left, right, remove})
            buttons->addWidget(button);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        connect(_view, &PageGridView::remove_requested, this, &PageGrid::remove_selection);
    } else {
        // Without drag and drop the view refuses drags and ignores Delete, so the order can only
        // be set by code.
        _pages->set_movable(false);
        _view->setDragDropMode(QAbstractItemView::NoDragDrop);
        _view->setDragEnabled(false);
    }
    connect(_pages, &PageGridModel::edited, this, &PageGrid::edited);
    connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PageGrid::selection_changed);
}

void PageGrid::set_document(const QString& path, int count)
{
    // An empty path or a zero or negative count empties the grid instead of loading.
    if (path.isEmpty() || count <= 0) {
        clear();
        return;
    }
    QList<QRectF> rects;
    try {
        const mu::Document doc = mu::open_checked(path);
        rects = mu::page_rects(doc);
    } catch (const std::exception&) {
        // Thumbnails that cannot be rendered show as blank sheets; the pages still move.
    }
    // Missing page sizes become A4 portrait in points, and extra ones are cut off, so there is
    // exactly one rect per page.
    rects.resize(count, QRectF(0, 0, 595, 842));
    _count = count;
    _thumbnails->set_document(path, QString(), rects, _view->devicePixelRatioF());
    // Starts with the identity order and no turns, so an earlier arrangement does not carry over
    // to a new document.
    _pages->reset_pages(count);
    _view->schedule();
}

void PageGrid::clear()
{
    _count = 0;
    // An empty path and no rects leave the thumbnail model with no document.
    _thumbnails->set_document(QString(), QString(), {}, 1.0);
    _pages->reset_pages(0);
}

void PageGrid::add_button(QPushButton* button)
{
    // Does nothing outside arrange mode, when _buttons is null; in arrange mode the button goes
    // before the final stretch.
    if (_buttons)
        _buttons->insertWidget(_buttons->count() - 1, button);
}

void PageGrid::add_trailing_widget(QWidget* widget)
{
    // Added after the stretch, so the widget sits at the far right of the button row.
    if (_buttons)
        _buttons->addWidget(widget);
}

QList<int> PageGrid::order() const
{
    return _pages->order();
}

QList<int> PageGrid::turns() const
{
    return _pages->turns();
}

// Setting the same order again skips the model reset, so the selection and scroll position stay.
void PageGrid::set_order(const QList<int>& pages)
{
    if (pages == _pages->order())
        return;
    _pages->set_order(pages);
}

// Gives back the identity order for the current page count and clears all turns.
void PageGrid::reset_order()
{
    _pages->reset_pages(_count);
}

// Sorted by row, so the pages come in grid order, not in page-number order.
QList<int> PageGrid::selected_pages() const
{
    QList<int> rows;
    for (const QModelIndex& index : _view->selectionModel()->selectedIndexes())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<int> out;
    for (const int r : rows)
        out << _pages->page_at(r);
    return out;
}

// Pages not in the current order are skipped; an empty list clears the selection. The first page
// found becomes current and is scrolled into view.
void PageGrid::select_pages(const QList<int>& pages)
{
    QItemSelection selection;
    int first = -1;
    const QList<int>& order = _pages->order();
    for (const int page : pages) {
        const qsizetype row = order.indexOf(page);
        if (row < 0)
            continue;
        const QModelIndex index = _pages->index(int(row));
        selection.select(index, index);
        if (first < 0)
            first = int(row);
    }
    QItemSelectionModel* model = _view->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        model->setCurrentIndex(_pages->index(first), QItemSelectionModel::NoUpdate);
        _view->scrollTo(_pages->index(first));
    }
}

void PageGrid::turn_selection(int angle)
{
    // Selection order does not matter: turn_rows sorts and deduplicates the rows.
    QList<int> rows;
    for (const QModelIndex& index : _view->selectionModel()->selectedIndexes())
        rows << index.row();
    _pages->turn_rows(rows, angle);
}

void PageGrid::remove_selection()
{
    QList<int> rows;
    for (const QModelIndex& index : _view->selectionModel()->selectedIndexes())
        rows << index.row();
    if (rows.isEmpty())
        return;
    // The smallest selected row, whatever order the selection model lists them in.
    const int first = *std::min_element(rows.begin(), rows.end());
    _pages->remove_rows(rows);
    // The page that took the place of the first removed one becomes current, so that Delete
    // pressed again goes on removing.
    if (_pages->rowCount() > 0) {
        // Clamped to the last row when the removed pages were at the end. E.g. removing rows 2 and
        // 3 of 6 makes old row 4, now row 2, current and selected.
        const QModelIndex next = _pages->index(std::min(first, _pages->rowCount() - 1));
        _view->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    }
}

}  // namespace folvio
