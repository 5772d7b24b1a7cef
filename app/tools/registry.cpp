// Builds each tool page by its tool index.

#include "app/catalogue.h"
#include "app/tools/compress.h"
#include "app/tools/encrypt.h"
#include "app/tools/extract.h"
#include "app/tools/info.h"
#include "app/tools/merge.h"
#include "app/tools/nup.h"
#include "app/tools/page_numbers.h"
#include "app/tools/placeholder.h"
#include "app/tools/reorder.h"
#include "app/tools/rotate.h"
#include "app/tools/split.h"
#include "app/tools/watermark.h"

namespace folvio {

QWidget* create_tool_page(int index, const StatusFn& status)
{
    const ToolEntry& tool = _NAV_KEYS().at(size_t(index));
    if (tool.page_class == QLatin1String("TabDividir"))
        return new TabDividir(status);
    if (tool.page_class == QLatin1String("TabJuntar"))
        return new TabJuntar(status);
    if (tool.page_class == QLatin1String("TabReordenar"))
        return new TabReordenar(status);
    if (tool.page_class == QLatin1String("TabExtrair"))
        return new TabExtrair(status);
    if (tool.page_class == QLatin1String("TabRotar"))
        return new TabRotar(status);
    if (tool.page_class == QLatin1String("TabComprimir"))
        return new TabComprimir(status);
    if (tool.page_class == QLatin1String("TabPageNumbers"))
        return new TabPageNumbers(status);
    if (tool.page_class == QLatin1String("TabNUp"))
        return new TabNUp(status);
    if (tool.page_class == QLatin1String("TabEncriptar"))
        return new TabEncriptar(status);
    if (tool.page_class == QLatin1String("TabMarcaDagua"))
        return new TabMarcaDagua(status);
    if (tool.page_class == QLatin1String("TabInfo"))
        return new TabInfo(status);
    return new PlaceholderPage(tool, status);
}

}  // namespace folvio
