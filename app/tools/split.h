#pragma once
// The split page: a table of page ranges turns one PDF into several files in one folder.

#include "app/base.h"

class QTableWidget;

namespace folvio {

class SplitPage : public BasePage {
    Q_OBJECT
public:
    explicit SplitPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

    void _add_row();

private:
    void _remove_row();

    int _total = 0;
    QTableWidget* table = nullptr;  // object name "table"
};

}  // namespace folvio
