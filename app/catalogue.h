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
    QString nav_key;  // "nav.split"
    QString icon;     // Font Awesome 5 Solid name
};

struct NavGroup {
    QString title_key;
    std::vector<ToolEntry> tools;
};

extern const std::vector<NavGroup> NAV_GROUPS;
// The fifteen tools in group order.
extern const std::vector<ToolEntry> NAV_KEYS;
// Display names of the tools in the current language.
QStringList nav_items();

// "nav.split" → "tool.split.desc"
QString tool_desc_key(const QString& nav_key);

// Builds the page of a tool index with the window's status function (app/tools/registry.cpp).
QWidget* create_tool_page(int index, const StatusFn& status);

}  // namespace folvio
