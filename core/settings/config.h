#pragma once
// The settings file (~/.folvio_config.json), the recent-files list and the saved signature.
//
// Every reader opens, reads and closes the file at once and falls back to defaults on any
// failure. The file is always written in one form: a single line of JSON, ", " and ": "
// separators, every non-ASCII character as a \u escape, members in the order they were read
// with new ones at the end, and no final line break. GUI thread only; no locks.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace folvio {

using Json = nlohmann::ordered_json;

constexpr int MAX_RECENT = 5;

// ~/.folvio_config.json and ~/.folvio_signature.png, formed from the home folder each call.
QString config_path();
QString signature_path();

// The written form of a JSON value (see above).
QByteArray config_bytes(const Json& value);

// The settings map: an empty object when the file is missing, unreadable, malformed or not
// an object.
Json read_config();
// The same, but nullopt when the file cannot be read or parsed (for writers that must then
// leave the file alone).
std::optional<Json> read_config_strict();

// Replaces the settings file through the core's writer (fileio.h), owner-only. Throws Error
// on failure; the old file is then unchanged and no temporary remains.
void _atomic_write_config(const Json& map);

// The update used by the writers of dark_mode, tool_usage, splitter_sizes and
// sidebar_width: read the whole file (an empty map when it cannot be parsed), set one member,
// write the whole map back through _atomic_write_config. A failure is ignored and leaves the
// old file as it was.
void update_config_member(const std::string& key, const Json& value);

// Typed readers with their defaults.
bool config_bool(const std::string& key, bool fallback);

// Lexical normalisation of a path: repeated separators and "." parts removed, ".." folded
// into its parent; on Windows "/" becomes "\".
QString normalize_path(const QString& path);

// Most recent first, at most MAX_RECENT; empty on any failure. Entries need not exist.
QStringList get_recent_files();
// Puts the normalised path at the front, drops an equal entry and the overflow, and writes
// the list atomically. Throws Error when the write fails.
void add_recent_file(const QString& path);
// Removes one entry (written as _atomic_write_config does); an unreadable file, or a failed
// write, leaves the file untouched.
void remove_recent_file(const QString& path);

// The saved signature image: its path when the file exists, otherwise an empty string.
QString get_saved_signature();
// Copies an image file over the saved signature through the core's writer. Throws Error on
// failure; the old signature is then unchanged.
void save_signature(const QString& image_path);
// Deletes the saved signature; failures (such as no file) are ignored.
void clear_saved_signature();

}  // namespace folvio
