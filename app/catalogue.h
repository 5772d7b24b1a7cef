#pragma once
// The tool catalogue: six groups of tools; a tool's position in the flattened list is its
// tool index everywhere (tool stack page, navigation row data, shortcut, _current_tool).

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace folvio {

using StatusFn = std::function<void(const QString&)>;

struct ToolEntry {
    QString nav_key;     // "nav.split"
    QString icon;        // Font Awesome 5 Solid name
    QString page_class;  // "TabDividir"
};

struct NavGroup {
    QString title_key;
    std::vector<ToolEntry> tools;
};

const std::vector<NavGroup>& _NAV_GROUPS();
// The fifteen tools in group order.
const std::vector<ToolEntry>& _NAV_KEYS();
// Display names of the tools, worked out once in the language chosen at start-up.
const QStringList& NAV_ITEMS();

// "nav.split" → "tool.split.desc"
QString tool_desc_key(const QString& nav_key);

// Builds the page of a tool index with the window's status function.
QWidget* create_tool_page(int index, const StatusFn& status);

}  // namespace folvio
