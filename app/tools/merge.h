#pragma once
// The merge page: two or more PDFs joined into one, in the order of a list the user arranges.

#include "app/base.h"

class QListWidget;

namespace folvio {

class MultiDropWidget;

class MergePage : public BasePage {
    Q_OBJECT
public:
    explicit MergePage(StatusFn status, QWidget* parent = nullptr);

    // Adds the viewer's document to the list once, in place of the one it added before.
    bool offers_auto_load() const override { return true; }
    void auto_load(const QString& path) override;
    void _run() override;

    void _on_drop(const QStringList& paths);
    void _add_files();
    void _up();
    void _dn();
    void _remove();

    // The paths in merge order.
    QStringList paths() const;

private:
    QListWidget* lst = nullptr;  // object name "lst"
    MultiDropWidget* drop_multi = nullptr;
    QString _auto_loaded;  // the tab's document the page added last
};

}  // namespace folvio
