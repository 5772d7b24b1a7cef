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

    // "extreme", "recommended", "low" by combo box index.
    QComboBox* cmb_level = nullptr;
    QLabel* lbl_hint = nullptr;
    QLabel* lbl_result = nullptr;

private:
    void _update_hint();
};

}  // namespace folvio
