#pragma once
// A grid of page thumbnails of one document in an order the user arranges: pages dragged to
// new places, chosen with Ctrl and Shift, turned by quarter turns and removed. The grid keeps
// page indices only; thumbnails come from a ThumbnailModel (rendered on the shared pool at
// low priority, only for the pages in view, within its memory budget). GUI thread only.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QTimer;

namespace folvio {

class ThumbnailModel;

// The side of a grid cell, in logical pixels: a thumbnail fits turned either way.
inline constexpr int GRID_ICON = 96;
// The smallest a page is shown when the grid is short.
inline constexpr int GRID_ICON_MIN = 50;

// The pages of the grid in their current order, each with its turn. Pages are zero-based
// indices of the document; each row holds one page.
class PageGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PageGridModel(ThumbnailModel* thumbnails, QObject* parent = nullptr);

    // Every page of a document of count pages in order, none turned.
    void reset_pages(int count);
    // The pages in this order. Turns stay with their pages (a page left out and put back
    // keeps its turn); reset_pages forgets them.
    void set_order(const QList<int>& pages);
    const QList<int>& order() const { return _order; }
    // The turn of each page of order(), clockwise: 0, 90, 180 or 270.
    QList<int> turns() const;
    int turn_of(int page) const { return _turns.value(page, 0); }
    int page_at(int row) const { return row >= 0 && row < _order.size() ? _order[row] : -1; }

    void remove_rows(QList<int> rows);
    // Adds angle (a multiple of 90, negative to the left) to the turn of the rows' pages.
    void turn_rows(const QList<int>& rows, int angle);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Moves the rows carried by data (from this model only) before row, or before parent's
    // row when row is −1, or to the end.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

    // Whether rows can be dragged (true by default).
    void set_movable(bool movable) { _movable = movable; }

signals:
    // The user changed the order or a turn (not set_order or reset_pages).
    void edited();

private:
    // Moves the rows, keeping their order among themselves, to the place before row `before`
    // (rowCount() for the end), as a drop does. Selections follow the pages. Returns the rows
    // they then hold.
    QList<int> move_rows(QList<int> rows, int before);

    void _on_thumbnail(const QModelIndex& first, const QModelIndex& last);

    ThumbnailModel* _thumbnails;
    QList<int> _order;
    QHash<int, int> _turns;
    bool _movable = true;
    // The thumbnails as drawn (turned, centred in a square), by page; rebuilt when a
    // thumbnail arrives or a page turns.
    mutable QHash<int, QPixmap> _drawn;
};

class PageGridView : public QListView {
    Q_OBJECT
public:
    explicit PageGridView(PageGridModel* pages, ThumbnailModel* thumbnails, QWidget* parent = nullptr);

    // The rows in view (−1, −2 without any).
    QPair<int, int> visible_rows() const;
    // The row a drop at pos (viewport coordinates) goes in front of.
    int drop_row(const QPoint& pos) const;
    // Renders the thumbnails of the rows in view soon.
    void schedule();

signals:
    void remove_requested();

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void _request();

    PageGridModel* _pages;
    ThumbnailModel* _thumbnails;
    QTimer* _timer;
    int _drop_before = -1;  // where the drop indicator stands, −1 for none
};

class PageGrid : public QWidget {
    Q_OBJECT
public:
    // Arrange: pages can be dragged, turned and removed. Choose: pages are only selected.
    enum class Mode { Arrange, Choose };
    explicit PageGrid(Mode mode, QWidget* parent = nullptr);

    // Shows every page of the document at path (count pages, read with MuPDF for their
    // sizes; pages it cannot read show as A4). An empty path clears the grid.
    void set_document(const QString& path, int count);
    void clear();

    QList<int> order() const;
    QList<int> turns() const;
    void set_order(const QList<int>& pages);
    // Every page in document order, none turned.
    void reset_order();

    // The selected pages in grid order.
    QList<int> selected_pages() const;
    // Selects the pages that are in the grid (the first row of each becomes current).
    void select_pages(const QList<int>& pages);
    void turn_selection(int angle);
    void remove_selection();

    // Adds a button to the row under the grid (Arrange only), after the grid's own.
    void add_button(QPushButton* button);
    // Puts a widget at the right end of the row of buttons (Arrange mode).
    void add_trailing_widget(QWidget* widget);

    PageGridModel* pages() const { return _pages; }
    PageGridView* view() const { return _view; }
    ThumbnailModel* thumbnails() const { return _thumbnails; }

signals:
    void edited();
    void selection_changed();

private:
    Mode _mode;
    int _count = 0;
    ThumbnailModel* _thumbnails;
    PageGridModel* _pages;
    PageGridView* _view;
    QHBoxLayout* _buttons = nullptr;
};

}  // namespace folvio
