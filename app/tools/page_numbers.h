#pragma once
// The page-number page: numbers on chosen pages, in one of four formats and six positions.

#include "app/base.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace folvio {

class PageNumbersPage : public BasePage {
    Q_OBJECT
public:
    explicit PageNumbersPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

private:
    QComboBox* cmb_format = nullptr;        // object name "cmb_format"
    QComboBox* cmb_position = nullptr;      // object name "cmb_position"
    QSpinBox* spin_size = nullptr;          // object name "spin_size"
    QSpinBox* spin_start_page = nullptr;    // object name "spin_start_page"
    QSpinBox* spin_start_number = nullptr;  // object name "spin_start_number"
    QLineEdit* edit_pages = nullptr;        // object name "edit_pages"
};

}  // namespace folvio
