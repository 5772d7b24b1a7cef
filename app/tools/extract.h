#pragma once
// The extract page: the pages the user lists copied into a new PDF, in the order listed.

#include "app/base.h"

class QLabel;
class QLineEdit;

namespace folvio {

class ExtractPage : public BasePage {
    Q_OBJECT
public:
    explicit ExtractPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;

    QLineEdit* edit_pages = nullptr;
};

}  // namespace folvio
