#pragma once
// The N-up page: several pages side by side on each sheet of a new PDF.

#include "app/base.h"

class QComboBox;
class QSpinBox;

namespace folvio {

class NUpPage : public BasePage {
    Q_OBJECT
public:
    explicit NUpPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

    QComboBox* cmb_layout = nullptr;
    QComboBox* cmb_size = nullptr;
    QComboBox* cmb_orient = nullptr;
    QSpinBox* spin_gap = nullptr;
    QSpinBox* spin_margin = nullptr;
    QComboBox* cmb_order = nullptr;
};

}  // namespace folvio
