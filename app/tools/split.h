#pragma once
// The split page: a table of page ranges turns one PDF into several files in one folder.

#include "app/base.h"

class QLabel;
class QTableWidget;

namespace folvio {

class TabDividir : public BasePage {
    Q_OBJECT
public:
    explicit TabDividir(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void auto_load(const QString& path) override;
    void _run() override;

    void _pick_input();
    void _load_input(const QString& path);
    void _add_row();
    void _remove_row();

    int _total = 0;
    QTableWidget* table = nullptr;
    QLabel* lbl_info = nullptr;
};

}  // namespace folvio
