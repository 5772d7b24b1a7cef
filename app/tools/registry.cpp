// Builds each tool page by its tool index.

#include "app/catalogue.h"
#include "app/tools/placeholder.h"
#include "app/tools/split.h"

namespace folvio {

QWidget* create_tool_page(int index, const StatusFn& status)
{
    const ToolEntry& tool = _NAV_KEYS().at(size_t(index));
    if (tool.page_class == QLatin1String("TabDividir"))
        return new TabDividir(status);
    return new PlaceholderPage(tool, status);
}

}  // namespace folvio
