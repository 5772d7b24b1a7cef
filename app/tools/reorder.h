#pragma once
// The reorder page: the pages of one PDF written in the order of a list, pages taken out of
// the list being left out. The same order shows as a grid of thumbnails (the default view)
// where pages are dragged, turned and removed; list and grid stay in step.

#include "app/base.h"

#include <memory>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace folvio {

namespace qpdf {
class Document;
}
class PageGrid;

class ReorderPage : public BasePage {
    Q_OBJECT
public:
    explicit ReorderPage(StatusFn status, QWidget* parent = nullptr);
    ~ReorderPage() override;

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;
    void _up();
    void _dn();
    void _del();
    void _reset();

    // The zero-based input pages in list order.
    QList<int> order() const;
    // The turn of each page of order() set in the grid (0, 90, 180 or 270, clockwise).
    QList<int> turns() const;
    // Shows the thumbnail grid (true) or the list.
    void show_grid(bool grid);
    PageGrid* grid() const { return _grid; }

private:
    void _populate(const QList<int>& indices);

    void _list_changed();

    // The document read at load time; the run copies its pages from it.
    std::unique_ptr<qpdf::Document> _reader;
    QListWidget* lst = nullptr;  // object name "lst"

    PageGrid* _grid = nullptr;
    QStackedWidget* _views = nullptr;
    QPushButton* _grid_btn = nullptr;
    QPushButton* _list_btn = nullptr;
    QWidget* _view_switch = nullptr;       // holds the two buttons above
    QHBoxLayout* _list_buttons = nullptr;  // the list's row of buttons
    bool _populating = false;
};

}  // namespace folvio
