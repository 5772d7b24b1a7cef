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

    QComboBox* cmb_format = nullptr;
    QComboBox* cmb_position = nullptr;
    QSpinBox* spin_size = nullptr;
    QSpinBox* spin_start_page = nullptr;
    QSpinBox* spin_start_number = nullptr;
    QLineEdit* edit_pages = nullptr;
};

}  // namespace folvio
