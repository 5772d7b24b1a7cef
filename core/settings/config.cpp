/*
 * Keeps the settings as one JSON object in a file under the home folder, together with the
 * recent-files list and the saved signature image. Readers parse the whole file on each call and
 * fall back to an empty object. Writers read the map, change one member and pass the whole map to
 * _atomic_write_config. That function serialises through append_value instead of the library's
 * dump, so the written form stays fixed.
 */
#include "core/settings/config.h"

#include "core/error.h"
#include "core/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <charconv>
#include <cmath>

namespace folvio {

QString config_path()
{
    return QDir::home().filePath(QStringLiteral(".folvio_config.json"));
}

QString signature_path()
{
    return QDir::home().filePath(QStringLiteral(".folvio_signature.png"));
}

namespace {

void append_string(QByteArray& out, const std::string& utf8)
{
    out += '"';
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            // QString holds UTF-16, so characters beyond the Basic Multilingual Plane
            // arrive here already as their two surrogates.
            char buf[8];
            // Four hex digits are enough because u is a single 16-bit unit; the six characters and
            // the terminator fit the 8-byte buffer.
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            out += buf;
        }
    }
    out += '"';
}

void append_double(QByteArray& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double. A
    // value that prints like an integer gets ".0" so it is read back as a float: 2.0 gives "2",
    // then "2.0". 1e+20 already has an "e" and is kept as it is.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, res.ptr);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    out += QByteArray::fromStdString(text);
}

// Recurses through arrays and objects, with members in the ordered_json's insertion order, so
// {"a":[1,true]} becomes {"a": [1, true]}.
void append_value(QByteArray& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            append_string(out, it.key());
            out += ": ";
            append_value(out, it.value());
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            append_value(out, item);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += QByteArray::number(qlonglong(value.get<std::int64_t>()));
        break;
    case Json::value_t::number_unsigned:
        out += QByteArray::number(qulonglong(value.get<std::uint64_t>()));
        break;
    case Json::value_t::number_float:
        append_double(out, value.get<double>());
        break;
    default:
        out += "null";
        break;
    }
}

// Yields a value only when the whole input is a JSON object; a parse error, an array or a scalar
// at the top level gives nullopt.
std::optional<Json> parse_object(const QByteArray& bytes)
{
    try {
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (parsed.is_object())
            return parsed;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

QByteArray config_bytes(const Json& value)
{
    QByteArray out;
    append_value(out, value);
    return out;
}

std::optional<Json> read_config_strict()
{
    QFile file(config_path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse_object(file.readAll());
}

Json read_config()
{
    return read_config_strict().value_or(Json::object());
}

void _atomic_write_config(const Json& map)
{
    write_file(config_path(), config_bytes(map), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Any exception is swallowed. map[key] replaces an existing member in place and appends a new one
// last.
void update_config_member(const std::string& key, const Json& value)
{
    try {
        Json map = read_config();
        map[key] = value;
        _atomic_write_config(map);
    } catch (const std::exception&) {
        // A setting that cannot be stored is not worth an error box; the old file stays.
    }
}

// A member of another type, such as the string "true" or the number 1, also yields fallback.
bool config_bool(const std::string& key, bool fallback)
{
    const Json map = read_config();
    const auto it = map.find(key);
    if (it == map.end() || !it->is_boolean())
        return fallback;
    return it->get<bool>();
}

// Works on the text alone, never the file system. For example, "/a/./b/../c" splits into a, b, c;
// the "." is skipped and the ".." pops b, giving "/a/c".
QString normalize_path(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString p = path;
#ifdef Q_OS_WIN
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QChar sep = QLatin1Char('\\');
#else
    const QChar sep = QLatin1Char('/');
#endif
    // Keep a leading root (and a Windows drive or UNC prefix) untouched.
    QString prefix;
#ifdef Q_OS_WIN
    // A UNC or drive prefix is set aside first, so only the rest is split and tested for a leading
    // separator.
    if (p.startsWith(QStringLiteral("\\\\"))) {
        prefix = QStringLiteral("\\\\");
        p = p.mid(2);
    } else if (p.size() >= 2 && p[1] == QLatin1Char(':')) {
        prefix = p.left(2);
        p = p.mid(2);
    }
#endif
    const bool absolute = p.startsWith(sep);
    if (absolute)
        prefix += sep;
    QStringList parts;
    for (const QString& part : p.split(sep, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // At an absolute root ".." is dropped, so "/../a" gives "/a". A relative path keeps
        // stacking "..", because a ".." never pops an earlier "..".
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    const QString joined = parts.join(sep);
    // A path that cancels out, such as "a/..", gives "."; "/.." keeps its root and gives "/".
    if (joined.isEmpty() && prefix.isEmpty())
        return QStringLiteral(".");
    return prefix + joined;
}

// One non-string item discards the whole list, not only that item.
QStringList get_recent_files()
{
    QStringList out;
    try {
        const Json map = read_config();
        const auto it = map.find("recent_files");
        if (it == map.end() || !it->is_array())
            return {};
        for (const auto& item : *it) {
            if (!item.is_string())
                return {};
            out << QString::fromStdString(item.get<std::string>());
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

// The path is normalised before the duplicate check, so "/a/./b" replaces an existing "/a/b".
// Write errors propagate to the caller.
void add_recent_file(const QString& path)
{
    QStringList recent = get_recent_files();
    const QString normalized = normalize_path(path);
    recent.removeAll(normalized);
    recent.prepend(normalized);
    while (recent.size() > MAX_RECENT)
        recent.removeLast();
    Json list = Json::array();
    for (const QString& entry : recent)
        list.push_back(entry.toStdString());
    Json map = read_config();
    map["recent_files"] = list;
    _atomic_write_config(map);
}

// Reads strictly first, so a file that cannot be parsed is left as it is instead of being
// rewritten with only the list.
void remove_recent_file(const QString& path)
{
    try {
        std::optional<Json> map = read_config_strict();
        if (!map)
            return;
        QStringList recent = get_recent_files();
        recent.removeAll(path);
        Json list = Json::array();
        for (const QString& entry : recent)
            list.push_back(entry.toStdString());
        (*map)["recent_files"] = list;
        _atomic_write_config(*map);
    } catch (const std::exception&) {
    }
}

QString get_saved_signature()
{
    const QString path = signature_path();
    return QFileInfo(path).isFile() ? path : QString();
}

void save_signature(const QString& image_path)
{
    copy_file(image_path, signature_path());
}

void clear_saved_signature()
{
    QFile::remove(signature_path());
}

}  // namespace folvio
