#pragma once
// The reorder page: the pages of one PDF written in the order of a list, pages taken out of
// the list being left out.

#include "app/base.h"

#include <memory>

class QLabel;
class QListWidget;

namespace folvio {

namespace qpdf {
class Document;
}

class ReorderPage : public BasePage {
    Q_OBJECT
public:
    explicit ReorderPage(StatusFn status, QWidget* parent = nullptr);
    ~ReorderPage() override;

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;
    void _populate(const QList<int>& indices);
    void _up();
    void _dn();
    void _del();
    void _reset();

    // The zero-based input pages in list order.
    QList<int> order() const;

    // The document read at load time; the run copies its pages from it.
    std::unique_ptr<qpdf::Document> _reader;
    QListWidget* lst = nullptr;
};

}  // namespace folvio
