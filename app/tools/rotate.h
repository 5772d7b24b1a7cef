#pragma once
// The rotate page: chosen pages, or all, turned clockwise by 90, 180 or 270 degrees.

#include "app/base.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace folvio {

class RotatePage : public BasePage {
    Q_OBJECT
public:
    explicit RotatePage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;

private:
    QLineEdit* edit_pages = nullptr;  // object name "edit_pages"
    QComboBox* cmb_angle = nullptr;   // 0, 1, 2 = 90, 180, 270 degrees clockwise (object name "cmb_angle")
};

}  // namespace folvio
