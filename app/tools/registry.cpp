// Builds each tool page by its tool index.

#include "app/catalogue.h"
#include "app/tools/placeholder.h"

namespace folvio {

QWidget* create_tool_page(int index, const StatusFn& status)
{
    const ToolEntry& tool = _NAV_KEYS().at(size_t(index));
    return new PlaceholderPage(tool, status);
}

}  // namespace folvio
