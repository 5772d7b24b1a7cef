#pragma once
// The compress page: a smaller copy of one PDF at one of three levels.

#include "app/base.h"

class QComboBox;
class QLabel;

namespace folvio {

class CompressPage : public BasePage {
    Q_OBJECT
public:
    explicit CompressPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

private:
    void _update_hint();

    // "extreme", "recommended", "low" by combo box index.
    QComboBox* cmb_level = nullptr;  // object name "cmb_level"
    QLabel* lbl_hint = nullptr;      // object name "lbl_hint"
    QLabel* lbl_result = nullptr;    // object name "lbl_result"
};

}  // namespace folvio
