/*
 * Stores and finds each document's page and zoom in the "places" array of the settings file.
 * Entries are keyed by the normalised absolute path that entry_path reads back.
 */
#include "core/settings/places.h"

#include "core/settings/config.h"

#include <QFileInfo>

namespace folvio {

namespace {

QString entry_path(const Json& entry)
{
    if (!entry.is_object())
        return {};
    const auto it = entry.find("path");
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

std::optional<Place> find_place(const QString& path)
{
    // Built the same way as remember_place's key, so both sides compare equal strings.
    const QString wanted = normalize_path(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo(wanted).isFile())
        return std::nullopt;
    const Json config = read_config();
    const auto places = config.find("places");
    if (places == config.end() || !places->is_array())
        return std::nullopt;
    for (const Json& entry : *places) {
        if (entry_path(entry) != wanted)
            continue;
        Place place;
        const auto page = entry.find("page");
        const auto zoom = entry.find("zoom");
        // A negative page is clamped to 0; a missing or mistyped page or zoom keeps the Place
        // default.
        if (page != entry.end() && page->is_number_integer())
            place.page = std::max(0, page->get<int>());
        if (zoom != entry.end() && zoom->is_number())
            place.zoom = zoom->get<double>();
        return place;
    }
    return std::nullopt;
}

void remember_place(const QString& path, const Place& place)
{
    const QString key = normalize_path(QFileInfo(path).absoluteFilePath());
    if (key.isEmpty())
        return;
    const std::optional<Json> config = read_config_strict();
    // The new entry goes first, followed by at most 49 older ones in their order. Its previous
    // entry and entries whose file is gone are skipped.
    Json kept = Json::array();
    kept.push_back(Json{{"path", key.toStdString()}, {"page", place.page}, {"zoom", place.zoom}});
    if (config) {
        const auto places = config->find("places");
        if (places != config->end() && places->is_array()) {
            for (const Json& entry : *places) {
                if (int(kept.size()) >= MAX_PLACES)
                    break;
                const QString other = entry_path(entry);
                if (other.isEmpty() || other == key || !QFileInfo(other).isFile())
                    continue;
                kept.push_back(entry);
            }
        }
    }
    update_config_member("places", kept);
}

}  // namespace folvio
