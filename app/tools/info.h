#pragma once
// The information page: a read-only report about the document the viewer shows. It has no
// input field and no action; the window hands it the document through auto_load.

#include "app/base.h"

class QTextEdit;

namespace folvio {

class InfoPage : public BasePage {
    Q_OBJECT
public:
    explicit InfoPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void auto_load(const QString& path) override;
    bool offers_update_theme() const override { return true; }
    void update_theme(bool dark) override;
    void _run() override {}

private:
    void _show();

    QTextEdit* txt = nullptr;  // object name "txt"
    bool _dark_mode = true;
    QString _path;
};

}  // namespace folvio
