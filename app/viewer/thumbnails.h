#pragma once
// Page thumbnails: small renders of every page in a column, made in the background at low
// resolution and only for the rows in view, kept within a memory budget. A click goes to
// the page; the page in view is marked. The list itself is a plain model of page numbers,
// so a document of thousands of pages shows at once.

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QRectF>
#include <QSet>

#include <atomic>
#include <memory>

namespace folvio {

// Pixel memory of thumbnails beyond which those farthest from the view are dropped (about
// 120 thumbnails, 30 on a high-density screen: many times what a panel shows at once).
inline constexpr qint64 THUMB_BUDGET_BYTES = qint64(8) << 20;
// The largest thumbnail, in logical pixels.
inline constexpr int THUMB_WIDTH = 112;
inline constexpr int THUMB_HEIGHT = 150;

class ThumbnailSignals : public QObject {
    Q_OBJECT
public:
    // The model's current generation, read by the jobs on any thread; −1 once the model is gone.
    int generation() const { return _generation.load(std::memory_order_relaxed); }
    void set_generation(int generation) { _generation.store(generation); }

signals:
    void ready(int generation, int index, QImage image);

private:
    std::atomic<int> _generation{0};
};

class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ThumbnailModel(QObject* parent = nullptr);
    ~ThumbnailModel() override;

    // The document to show (rects: every page's rectangle in points); an empty path clears.
    void set_document(const QString& path, const QString& password, const QList<QRectF>& rects, double dpr);
    // Renders the rows first … last that have no thumbnail yet (nearest to first first).
    void request(int first, int last);
    // Drops thumbnails beyond the budget, farthest from the rows in view first.
    void trim(int first, int last);
    // For views that show the pages in an order of their own: renders the given pages that
    // have no thumbnail yet, in the order given, and keeps them through trim() until the
    // next request.
    void request_pages(const QList<int>& pages);

    // The thumbnail of a page, or a white sheet of its shape until its render arrives.
    QPixmap pixmap(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // For tests and measurements.
    int thumbnail_count() const { return int(_images.size()); }
    int pending_count() const { return int(_pending.size()); }
    // The budget trim() keeps to (THUMB_BUDGET_BYTES unless set).
    void set_budget(qint64 bytes) { _budget = bytes; }

private:
    void _on_ready(int generation, int index, const QImage& image);
    QSize _thumb_size(int index) const;
    void _start(int index);

    QString _path;
    QString _password;
    QList<QRectF> _rects;
    double _dpr = 1.0;
    int _gen = 0;
    QHash<int, QPixmap> _images;
    QSet<int> _pending;
    QSet<int> _wanted;
    qint64 _kept_bytes = 0;
    int _view_first = 0;
    int _view_last = -1;
    qint64 _budget = THUMB_BUDGET_BYTES;
    std::shared_ptr<ThumbnailSignals> _signals;
};

class ThumbnailView : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailView(QWidget* parent = nullptr);

    void set_document(const QString& path, const QString& password, const QList<QRectF>& rects);
    void clear_document();
    // Marks the page in view and brings its thumbnail into view when it is not.
    void set_current_page(int page);
    ThumbnailModel* thumbnails() const { return _model; }
    // The rows whose thumbnails are in view (−1, −2 without any).
    QPair<int, int> visible_rows() const;

signals:
    void page_chosen(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void _schedule();
    ThumbnailModel* _model;
    class QTimer* _timer;
};

}  // namespace folvio
