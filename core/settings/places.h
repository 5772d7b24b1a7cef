#pragma once
// Where each recently read document was left: its page and zoom, so that reopening it
// returns there. Kept in the settings file as "places", most recent first, for the last
// MAX_PLACES documents. GUI thread only.

#include <QString>

#include <optional>

namespace folvio {

constexpr int MAX_PLACES = 50;

struct Place {
    int page = 0;       // zero-based
    double zoom = 1.0;  // the viewer's zoom factor (1.0 = fit width)
};

// The place a document was left at; nullopt when none is kept or the file no longer
// exists.
std::optional<Place> find_place(const QString& path);

// Keeps the place of a document at the front of the list; the oldest beyond MAX_PLACES and
// those of files that no longer exist are dropped. A failure to write is ignored.
void remember_place(const QString& path, const Place& place);

}  // namespace folvio
