#include "app/catalogue.h"

#include "core/settings/i18n.h"

namespace folvio {

const std::vector<NavGroup>& _NAV_GROUPS()
{
    static const std::vector<NavGroup> groups = {
        {"nav.group.organize",
         {{"nav.split", "cut", "TabDividir"},
          {"nav.merge", "object-group", "TabJuntar"},
          {"nav.reorder", "sort", "TabReordenar"},
          {"nav.extract", "file-export", "TabExtrair"}}},
        {"nav.group.transform",
         {{"nav.rotate", "sync-alt", "TabRotar"},
          {"nav.compress", "compress-arrows-alt", "TabComprimir"},
          {"nav.page_numbers", "list-ol", "TabPageNumbers"},
          {"nav.nup", "th", "TabNUp"}}},
        {"nav.group.security",
         {{"nav.encrypt", "lock", "TabEncriptar"},
          {"nav.watermark", "stamp", "TabMarcaDagua"}}},
        {"nav.group.convert",
         {{"nav.ocr", "eye", "TabOCR"},
          {"nav.convert", "exchange-alt", "TabConverter"},
          {"nav.import", "file-import", "TabImport"}}},
        {"nav.group.annotate", {{"nav.edit", "edit", "TabEditar"}}},
        {"nav.group.inspect", {{"nav.info", "info-circle", "TabInfo"}}},
    };
    return groups;
}

const std::vector<ToolEntry>& _NAV_KEYS()
{
    static const std::vector<ToolEntry> flat = [] {
        std::vector<ToolEntry> out;
        for (const NavGroup& group : _NAV_GROUPS())
            out.insert(out.end(), group.tools.begin(), group.tools.end());
        return out;
    }();
    return flat;
}

const QStringList& NAV_ITEMS()
{
    static const QStringList names = [] {
        QStringList out;
        for (const ToolEntry& tool : _NAV_KEYS())
            out << t(tool.nav_key);
        return out;
    }();
    return names;
}

QString tool_desc_key(const QString& nav_key)
{
    QString key = nav_key;
    key.replace(QLatin1String("nav."), QLatin1String("tool."));
    return key + QStringLiteral(".desc");
}

}  // namespace folvio
