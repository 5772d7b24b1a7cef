/*
 * Gives the page list beside the canvas its thumbnails. ThumbnailView turns scrolling, resizing
 * and showing into one _schedule call through a 30 ms single-shot timer. That call asks
 * ThumbnailModel for the visible rows. The model starts a ThumbnailJob on the global pool for each
 * row it neither holds nor waits for. Results come back through the shared ThumbnailSignals
 * carrier, queued to _on_ready, where a generation check drops those of an older document. Kept
 * pixmaps are trimmed to a byte budget, farthest from the view first. data wraps each row's pixmap
 * in ThumbnailIconEngine.
 */
#include "app/viewer/thumbnails.h"

#include "core/mupdf/page_view.h"
#include "core/mupdf/thread_documents.h"

#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QRunnable>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace folvio {

namespace {

// Renders one thumbnail on the shared pool, behind the pages of the canvas.
class ThumbnailJob : public QRunnable {
public:
    ThumbnailJob(QString path, QString password, int index, double scale, int generation, std::shared_ptr<ThumbnailSignals> carrier)
        : _path(std::move(path)), _password(std::move(password)), _index(index), _scale(scale), _generation(generation),
          _signals(std::move(carrier))
    {
        setAutoDelete(true);
    }

    void run() override
    {
        // The document generation changed or the model is gone (−1), so the render is skipped.
        if (_signals->generation() != _generation)
            return;
        try {
            const mu::Document& doc = mu::thread_document(_path, _password);
            mu::PageViewOptions options;
            options.scale = _scale;
            options.annotations = true;
            options.words = false;
            // Words are not extracted for thumbnails.
            QImage image = mu::render_page_view(doc, _index, options).image;
            mu::page_read(doc);
            emit _signals->ready(_generation, _index, std::move(image));
        } catch (const std::exception& e) {
            // The page keeps its blank frame; the canvas reports the page's failure.
            emit _signals->ready(_generation, _index, QImage());
        }
    }

private:
    QString _path;
    QString _password;
    int _index;
    double _scale;
    int _generation;
    std::shared_ptr<ThumbnailSignals> _signals;
};

// A lower priority than the canvas's jobs, which start at the pool's default, so queued page
// renders run before thumbnails.
constexpr int THUMB_PRIORITY = -1;  // pages of the canvas go first

// A thumbnail as the list draws it: the one pixmap, in every mode and state, drawn into
// the place the list gives it. Qt's own pixmap icons put every pixmap they draw into the
// shared pixmap cache, which then kept up to 10 MB of thumbnails the model had already
// dropped from its budget.
class ThumbnailIconEngine : public QIconEngine {
public:
    explicit ThumbnailIconEngine(QPixmap pixmap) : _pixmap(std::move(pixmap)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override { painter->drawPixmap(rect, _pixmap); }
    // The pixmap is never enlarged, only shrunk with its aspect kept: a 120×160 pixmap asked to
    // fit 90×90 reports 67×90.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QSize own = _pixmap.deviceIndependentSize().toSize();
        if (own.width() > size.width() || own.height() > size.height())
            own.scale(size, Qt::KeepAspectRatio);
        return own;
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // An exact size returns the stored pixmap. Any other size gets a smooth-scaled copy.
        if (_pixmap.size() == size)
            return _pixmap;
        return _pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QIconEngine* clone() const override { return new ThumbnailIconEngine(_pixmap); }

private:
    QPixmap _pixmap;
};

}  // namespace

ThumbnailModel::ThumbnailModel(QObject* parent) : QAbstractListModel(parent)
{
    _signals = std::shared_ptr<ThumbnailSignals>(new ThumbnailSignals, [](ThumbnailSignals* s) { s->deleteLater(); });
    connect(_signals.get(), &ThumbnailSignals::ready, this, &ThumbnailModel::_on_ready, Qt::QueuedConnection);
}

ThumbnailModel::~ThumbnailModel()
{
    _signals->set_generation(-1);
}

void ThumbnailModel::set_document(const QString& path, const QString& password, const QList<QRectF>& rects, double dpr)
{
    // The reset brackets every change of state, so views re-query the row count and drop cached
    // items.
    beginResetModel();
    _path = path;
    _password = password;
    // An empty path gives no rows whatever rects were passed.
    _rects = path.isEmpty() ? QList<QRectF>() : rects;
    _dpr = dpr > 0 ? dpr : 1.0;
    // Bumping the generation makes jobs still queued skip their work, and makes _on_ready ignore
    // any that finish.
    _signals->set_generation(++_gen);
    _images.clear();
    // Clearing _pending lets the new document's rows start even where an old job for the same
    // index is still running.
    _pending.clear();
    _wanted.clear();
    _kept_bytes = 0;
    endResetModel();
}

QSize ThumbnailModel::_thumb_size(int index) const
{
    // A missing row or a rect without area falls back to 595×842 points. The page is scaled to fit
    // the THUMB_WIDTH × THUMB_HEIGHT box, at least 1 pixel each way.
    const QRectF r = index >= 0 && index < _rects.size() ? _rects[index] : QRectF(0, 0, 595, 842);
    const double w = r.width() > 0 ? r.width() : 595, h = r.height() > 0 ? r.height() : 842;
    const double scale = std::min(THUMB_WIDTH / w, THUMB_HEIGHT / h);
    return QSize(std::max(1, int(w * scale)), std::max(1, int(h * scale)));
}

void ThumbnailModel::request(int first, int last)
{
    // The unclamped range is stored for _on_ready's margin check, even when there is no document.
    _view_first = first;
    _view_last = last;
    if (_path.isEmpty())
        return;
    first = std::max(first, 0);
    last = std::min(last, int(_rects.size()) - 1);
    // Scrolling forgets the pages set by request_pages, so trim may drop them again.
    _wanted.clear();
    for (int i = first; i <= last; ++i)
        _start(i);
}

void ThumbnailModel::request_pages(const QList<int>& pages)
{
    // This replaces the wanted set. Out-of-range indexes stay in it but start nothing.
    _wanted = QSet<int>(pages.begin(), pages.end());
    if (_path.isEmpty())
        return;
    for (const int i : pages)
        if (i >= 0 && i < _rects.size())
            _start(i);
}

void ThumbnailModel::_start(int i)
{
    if (_images.contains(i) || _pending.contains(i))
        return;
    const QRectF r = _rects[i];
    const double w = r.width() > 0 ? r.width() : 595, h = r.height() > 0 ? r.height() : 842;
    // The same fit as _thumb_size, multiplied by the device pixel ratio, so the job renders in
    // device pixels.
    const double scale = std::min(THUMB_WIDTH / w, THUMB_HEIGHT / h) * _dpr;
    // The row is marked pending before the job starts, so a repeat request while it runs does
    // nothing.
    _pending.insert(i);
    QThreadPool::globalInstance()->start(new ThumbnailJob(_path, _password, i, scale, _gen, _signals), THUMB_PRIORITY);
}

void ThumbnailModel::trim(int first, int last)
{
    if (_kept_bytes <= _budget)
        return;
    QList<int> kept = _images.keys();
    const int middle = (first + last) / 2;
    // Farthest from the middle of the range first: with range 10..20 (middle 15), page 30
    // (distance 15) goes before page 2 (distance 13).
    std::sort(kept.begin(), kept.end(), [middle](int a, int b) { return std::abs(a - middle) > std::abs(b - middle); });
    for (const int index : std::as_const(kept)) {
        if (_kept_bytes <= _budget)
            break;
        // Visible and wanted rows are never dropped, so the total can stay above the budget.
        if ((index >= first && index <= last) || _wanted.contains(index))
            continue;
        const QPixmap pm = _images.take(index);
        // Four bytes per pixel, matching what _on_ready added.
        _kept_bytes -= qint64(pm.width()) * pm.height() * 4;
    }
}

void ThumbnailModel::_on_ready(int generation, int index, const QImage& image)
{
    // The generation is checked before _pending is touched, because _pending now belongs to the
    // current document.
    if (generation != _gen)
        return;
    _pending.remove(index);
    if (index < 0 || index >= _rects.size())
        return;
    // Rows that scrolled far out of view while their job ran are not kept.
    const int margin = std::max(20, _view_last - _view_first);
    if (!_wanted.contains(index) && (index < _view_first - margin || index > _view_last + margin))
        return;
    QPixmap pm;
    if (!image.isNull()) {
        pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(_dpr);
    } else {
        // The grey placeholder is stored and counted like an image, so a failed page keeps its
        // frame and is not rendered again.
        pm = QPixmap(_thumb_size(index) * _dpr);
        pm.setDevicePixelRatio(_dpr);
        pm.fill(QColor(0xCC, 0xCC, 0xCC));
    }
    _kept_bytes += qint64(pm.width()) * pm.height() * 4;
    _images.insert(index, pm);
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at, {Qt::DecorationRole});
    // This trims against the last requested view, which may be unclamped.
    trim(_view_first, _view_last);
}

QPixmap ThumbnailModel::pixmap(int row) const
{
    const auto it = _images.constFind(row);
    if (it != _images.constEnd())
        return *it;
    // Rows without an image get a white page-shaped blank that is not stored.
    QPixmap blank(_thumb_size(row));
    blank.fill(Qt::white);
    return blank;
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rects.size());
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rects.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(index.row() + 1);
    case Qt::DecorationRole: {
        // The page in view is marked by its frame, not by tinting the page.
        return QIcon(new ThumbnailIconEngine(pixmap(index.row())));
    }
    case Qt::ToolTipRole:
        return QString::number(index.row() + 1);
    default:
        return {};
    }
}

ThumbnailView::ThumbnailView(QWidget* parent) : QListView(parent), _model(new ThumbnailModel(this)), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("thumbnails"));
    setModel(_model);
    // Icon mode flowing top to bottom without wrapping gives a single column. The grid adds room
    // around each icon for the page number and the selection frame.
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setIconSize(QSize(THUMB_WIDTH, THUMB_HEIGHT));
    setGridSize(QSize(THUMB_WIDTH + 24, THUMB_HEIGHT + 28));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMinimumWidth(THUMB_WIDTH + 44);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QListView#thumbnails::item { border: 2px solid transparent; border-radius: 4px; }"
                                 "QListView#thumbnails::item:selected { background: transparent; border: 2px solid #14B8A6; }"));
    // Restarting the single-shot timer on every event makes a burst of scrolls call _schedule
    // once, 30 ms after the last.
    _timer->setSingleShot(true);
    _timer->setInterval(30);
    connect(_timer, &QTimer::timeout, this, &ThumbnailView::_schedule);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit page_chosen(index.row());
    });
}

void ThumbnailView::set_document(const QString& path, const QString& password, const QList<QRectF>& rects)
{
    _model->set_document(path, password, rects, devicePixelRatioF());
    // Scheduling waits for the timer, so it runs after the view has laid out the new rows.
    _timer->start();
}

void ThumbnailView::clear_document()
{
    _model->set_document(QString(), QString(), {}, 1.0);
}

void ThumbnailView::set_current_page(int page)
{
    if (page < 0 || page >= _model->rowCount())
        return;
    const QModelIndex index = _model->index(page);
    // Returning when the row is already current avoids re-selecting it and scrolling the list back
    // to it.
    if (currentIndex() == index)
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    const QPair<int, int> rows = visible_rows();
    // The list scrolls only when the page is outside the visible rows, so a page already in view
    // does not jump to the centre.
    if (page < rows.first || page > rows.second)
        scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QPair<int, int> ThumbnailView::visible_rows() const
{
    const int count = _model->rowCount();
    // An empty range: loops from first to last do nothing.
    if (count == 0)
        return {-1, -2};
    // Every row has the grid's height (uniform items in one column).
    const int row_height = std::max(1, gridSize().height());
    const int top = verticalScrollBar()->value();
    const int first = std::clamp(top / row_height, 0, count - 1);
    // The rows are computed from the scroll position: with a 200-pixel grid, a scroll value of 450
    // and a 600-pixel viewport, rows 2 to 5 are visible.
    const int last = std::clamp((top + viewport()->height()) / row_height, 0, count - 1);
    return {first, last};
}

void ThumbnailView::_schedule()
{
    // A hidden list requests nothing. showEvent restarts the timer when it appears.
    if (!isVisible())
        return;
    const auto [first, last] = visible_rows();
    if (first < 0)
        return;
    _model->request(first, last);
    // Trimming right after requesting drops far rows that are already kept, without waiting for
    // the next result to arrive.
    _model->trim(first, last);
}

void ThumbnailView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    _timer->start();
}

void ThumbnailView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    _timer->start();
}

void ThumbnailView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    _timer->start();
}

}  // namespace folvio
