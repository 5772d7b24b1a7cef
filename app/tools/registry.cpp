// Builds each tool page by its tool index.

#include "app/catalogue.h"
#include "app/editor/tab.h"
#include "app/tools/compress.h"
#include "app/tools/convert.h"
#include "app/tools/encrypt.h"
#include "app/tools/extract.h"
#include "app/tools/import.h"
#include "app/tools/info.h"
#include "app/tools/merge.h"
#include "app/tools/nup.h"
#include "app/tools/ocr.h"
#include "app/tools/page_numbers.h"
#include "app/tools/placeholder.h"
#include "app/tools/reorder.h"
#include "app/tools/rotate.h"
#include "app/tools/split.h"
#include "app/tools/watermark.h"

#include <map>

namespace folvio {

namespace {

using PageFactory = QWidget* (*)(const StatusFn&);

// Each instantiation gives a plain function that fits PageFactory, so the map can hold every page
// type behind one pointer type.
template <class Page>
QWidget* make_page(const StatusFn& status)
{
    return new Page(status);
}

// Tools without an entry here show the placeholder page until they are built.
const std::map<QString, PageFactory> PAGE_FACTORIES = {
    {QStringLiteral("nav.split"), make_page<SplitPage>},
    {QStringLiteral("nav.merge"), make_page<MergePage>},
    {QStringLiteral("nav.reorder"), make_page<ReorderPage>},
    {QStringLiteral("nav.extract"), make_page<ExtractPage>},
    {QStringLiteral("nav.rotate"), make_page<RotatePage>},
    {QStringLiteral("nav.compress"), make_page<CompressPage>},
    {QStringLiteral("nav.page_numbers"), make_page<PageNumbersPage>},
    {QStringLiteral("nav.nup"), make_page<NUpPage>},
    {QStringLiteral("nav.encrypt"), make_page<EncryptPage>},
    {QStringLiteral("nav.watermark"), make_page<WatermarkPage>},
    {QStringLiteral("nav.info"), make_page<InfoPage>},
    {QStringLiteral("nav.ocr"), make_page<OcrPage>},
    {QStringLiteral("nav.import"), make_page<ImportPage>},
    {QStringLiteral("nav.edit"), make_page<EditorPage>},
    {QStringLiteral("nav.convert"), make_page<ConvertPage>},
};

}  // namespace

// The page is created with no parent, so the caller must give it one or delete it.
QWidget* create_tool_page(int index, const StatusFn& status)
{
    // at throws std::out_of_range for an index outside NAV_KEYS.
    const ToolEntry& tool = NAV_KEYS.at(size_t(index));
    // Pages are found by nav key, not by index, so reordering NAV_KEYS never pairs a page with the
    // wrong tool. A key absent from PAGE_FACTORIES gets the placeholder page.
    const auto factory = PAGE_FACTORIES.find(tool.nav_key);
    if (factory != PAGE_FACTORIES.end())
        return factory->second(status);
    return new PlaceholderPage(tool, status);
}

}  // namespace folvio
