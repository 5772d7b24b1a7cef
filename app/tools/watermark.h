#pragma once
// The watermark page: the first page of a second PDF stamped beneath or over chosen pages.

#include "app/base.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace folvio {

class WatermarkPage : public BasePage {
    Q_OBJECT
public:
    explicit WatermarkPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;

    // The field of the PDF whose first page is stamped.
    DropFileEdit* watermark_field() const { return drop_wm; }

private:
    DropFileEdit* drop_wm = nullptr;
    QLineEdit* edit_pages = nullptr;  // object name "edit_pages"
    QComboBox* cmb_layer = nullptr;   // 0 beneath the page content, 1 on top of it (object name "cmb_layer")
};

}  // namespace folvio
