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

private:
    QComboBox* cmb_layout = nullptr;  // object name "cmb_layout"
    QComboBox* cmb_size = nullptr;    // object name "cmb_size"
    QComboBox* cmb_orient = nullptr;  // object name "cmb_orient"
    QSpinBox* spin_gap = nullptr;     // object name "spin_gap"
    QSpinBox* spin_margin = nullptr;  // object name "spin_margin"
    QComboBox* cmb_order = nullptr;   // object name "cmb_order"
};

}  // namespace folvio
