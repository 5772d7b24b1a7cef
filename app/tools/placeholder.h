#pragma once
// The page of a tool that this build does not offer yet: its header and a notice, with no
// action that could pretend to work.

#include "app/catalogue.h"
#include "app/tool_page.h"

#include <QWidget>

namespace folvio {

class PlaceholderPage : public QWidget, public ToolPage {
    Q_OBJECT
public:
    PlaceholderPage(const ToolEntry& tool, const StatusFn& status, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace folvio
