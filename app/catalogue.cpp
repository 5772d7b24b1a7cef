/*
 * Holds the tool catalogue: navigation keys with icon names in groups, flattened once at startup
 * into the list whose positions are tool indices, plus translated names and description keys.
 */
#include "app/catalogue.h"

#include "core/settings/i18n.h"

namespace folvio {

const std::vector<NavGroup> NAV_GROUPS = {
    {"nav.group.organize", {{"nav.split", "cut"}, {"nav.merge", "object-group"}, {"nav.reorder", "sort"}, {"nav.extract", "file-export"}}},
    {"nav.group.transform",
     {{"nav.rotate", "sync-alt"}, {"nav.compress", "compress-arrows-alt"}, {"nav.page_numbers", "list-ol"}, {"nav.nup", "th"}}},
    {"nav.group.security", {{"nav.encrypt", "lock"}, {"nav.watermark", "stamp"}}},
    {"nav.group.convert", {{"nav.ocr", "eye"}, {"nav.convert", "exchange-alt"}, {"nav.import", "file-import"}}},
    {"nav.group.annotate", {{"nav.edit", "edit"}}},
    {"nav.group.inspect", {{"nav.info", "info-circle"}}},
};

// Groups are joined in order: the first group's four tools take indices 0 to 3, so nav.rotate is
// 4.
const std::vector<ToolEntry> NAV_KEYS = [] {
    std::vector<ToolEntry> out;
    for (const NavGroup& group : NAV_GROUPS)
        out.insert(out.end(), group.tools.begin(), group.tools.end());
    return out;
}();

QStringList nav_items()
{
    QStringList names;
    for (const ToolEntry& tool : NAV_KEYS)
        names << t(tool.nav_key);
    return names;
}

QString tool_desc_key(const QString& nav_key)
{
    QString key = nav_key;
    // Every "nav." is replaced: nav.page_numbers gives tool.page_numbers.desc.
    key.replace(QLatin1String("nav."), QLatin1String("tool."));
    return key + QStringLiteral(".desc");
}

}  // namespace folvio
