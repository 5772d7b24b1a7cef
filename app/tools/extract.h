#pragma once
// The extract page: the pages the user lists copied into a new PDF, in the order listed. The
// pages can also be chosen in a grid of thumbnails: its selection becomes the page text, and
// text typed that names pages of the document selects them in the grid.

#include "app/base.h"

class QLabel;
class QLineEdit;

namespace folvio {

class PageGrid;

class ExtractPage : public BasePage {
    Q_OBJECT
public:
    explicit ExtractPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;

    PageGrid* grid() const { return _grid; }

private:
    void _grid_selection_changed();
    void _text_edited(const QString& text);

    QLineEdit* edit_pages = nullptr;  // object name "edit_pages"

    PageGrid* _grid = nullptr;
    int _count = 0;
    bool _selecting = false;
};

}  // namespace folvio
