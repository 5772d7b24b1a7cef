/*
 * Reads the feed settings, fetches the latest release record and decides whether it is newer than
 * the running version. It also pulls from that record what a download needs: this platform's
 * asset, its SHA-256 from the release notes, and a file suffix. Versions are parsed into lists of
 * numbers and compared element by element. update_url_allowed is the rule http_get applies to the
 * first address and to every redirect. Release notes are reshaped for display with translated,
 * upper-cased section headings.
 */
#include "core/update/release.h"

#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/update/http.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace folvio {

namespace {

// The default feed: this project's own releases.
constexpr const char* DEFAULT_API_BASE = "https://api.github.com";
constexpr const char* DEFAULT_REPO = "folvio/folvio";

// Release-note headings and the keys of their translations.
const std::array<std::pair<const char*, const char*>, 4> SECTION_MAP{{
    {"## New features", "update.section.features"},
    {"## Performance", "update.section.performance"},
    {"## Fixes & improvements", "update.section.fixes"},
    {"## Other", "update.section.other"},
}};

QString config_text(const char* key, const char* fallback)
{
    // The configuration is read on each call. A missing, non-string or blank value falls back to
    // the built-in default.
    const Json config = read_config();
    const auto found = config.find(key);
    if (found != config.end() && found->is_string()) {
        const QString value = QString::fromStdString(found->get<std::string>()).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString::fromLatin1(fallback);
}

}  // namespace

std::optional<Version> _parse_version(const QString& tag)
{
    QString rest = tag;
    // Any number of leading v characters is stripped: "vv1.2" becomes "1.2".
    while (rest.startsWith(QLatin1Char('v')))
        rest.remove(0, 1);
    Version version;
    for (const QString& part : rest.split(QLatin1Char('.'))) {
        // An empty part rejects "1..2", "1." and the empty tag, which splits into a single empty
        // part.
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const unsigned long long value = part.toULongLong(&ok);
        // A part too large for 64 bits fails here.
        if (!ok)
            return std::nullopt;
        // For example, "v1.10.0" becomes {1, 10, 0}.
        version.push_back(value);
    }
    return version;
}

QUrl ReleaseFeed::latest_release_url() const
{
    QString base = api_base;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/repos/") + repo + QStringLiteral("/releases/latest"));
}

ReleaseFeed release_feed()
{
    return {config_text("update_api_base", DEFAULT_API_BASE), config_text("update_repo", DEFAULT_REPO)};
}

bool update_url_allowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // https is accepted for any host.
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QJsonObject> newer_release(const QByteArray& body, const QString& current_version)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject release = document.object();
    const QJsonValue tag = release.value(QStringLiteral("tag_name"));
    // A missing tag becomes "v0", which parses to {0}. That can never compare greater than a
    // parsed local version.
    const auto remote = _parse_version(tag.isString() ? tag.toString() : QStringLiteral("v0"));
    const auto local = _parse_version(current_version);
    if (!remote || !local)
        return std::nullopt;
    // For example, {1,2,1} > {1,2} and {1,10} > {1,9}.
    if (*remote > *local)  // lexicographic: a longer version with the same prefix is newer
        return release;
    return std::nullopt;
}

std::optional<QJsonObject> check_for_update(const ReleaseFeed& feed, const QString& current_version, int timeout_ms)
{
    try {
        // Both the total and the idle limit are set to timeout_ms.
        return newer_release(http_get_all(feed.latest_release_url(), {timeout_ms, timeout_ms}), current_version);
    } catch (...) {
        // The check never disturbs the user.
    }
    return std::nullopt;
}

bool update_check_disabled()
{
    // Setting any of these three variables to a non-empty value turns the check off.
    return !qEnvironmentVariableIsEmpty("FLATPAK_ID") || !qEnvironmentVariableIsEmpty("SNAP") ||
           !qEnvironmentVariableIsEmpty("FOLVIO_NO_UPDATE_CHECK");
}

QString _localize_notes(const QString& notes)
{
    if (notes.isEmpty())
        return notes;
    QString text = notes;
    for (const auto& [heading, key] : SECTION_MAP) {
        const QString translated = t(QString::fromLatin1(key));
        // When t gives back the key itself, the English heading is left for the generic rule
        // below.
        if (translated != QLatin1String(key))
            text.replace(QString::fromLatin1(heading), translated);
    }
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## "))) {
            // Each remaining "## " line loses its marker, is upper-cased and is followed by a
            // blank line: an untranslated "## Other" becomes "OTHER".
            lines << line.mid(3).toUpper() << QString();
        } else {
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString platform_asset_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("FolvioSetup.exe");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Folvio-macOS.zip");
#else
    return QStringLiteral("Folvio-Linux.tar.gz");
#endif
}

std::optional<QJsonObject> _find_asset(const QJsonObject& release, const QString& asset_name)
{
    // Assets that are missing or not an array give an empty loop and no match. The first asset
    // with the name wins.
    for (const QJsonValue& value : release.value(QStringLiteral("assets")).toArray()) {
        const QJsonObject asset = value.toObject();
        if (asset.value(QStringLiteral("name")).toString() == asset_name)
            return asset;
    }
    return std::nullopt;
}

std::optional<QString> _get_expected_hash(const QJsonObject& release, const QString& asset_name)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString body = release.value(QStringLiteral("body")).toString();
    for (const QString& raw : body.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Lines that do not mention the asset at all are skipped before being split.
        if (!line.contains(asset_name))
            continue;
        // A typical line is "<64 hex digits>  *Folvio-Linux.tar.gz". The asterisk form of the name
        // is accepted below.
        const QStringList fields = line.split(space, Qt::SkipEmptyParts);
        if (fields.size() < 2 || !hex64.match(fields[0]).hasMatch())
            continue;
        // The second field must be this asset exactly, so that a line for
        // "Folvio-Linux.tar.gz.sig" never vouches for the archive.
        if (fields[1] != asset_name && fields[1] != QLatin1Char('*') + asset_name)
            continue;
        // The digest is lowercased to match the lowercase hex _download computes.
        return fields[0].toLower();
    }
    return std::nullopt;
}

QString download_suffix(const QString& asset_name)
{
    // The double ending is kept whole. Otherwise "Folvio-macOS.zip" gives ".zip", while a name
    // with no dot, a trailing dot, or only a leading dot gives ".tmp".
    if (asset_name.endsWith(QLatin1String(".tar.gz")))
        return QStringLiteral(".tar.gz");
    const int dot = asset_name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == asset_name.size() - 1)
        return QStringLiteral(".tmp");
    return asset_name.mid(dot);
}

}  // namespace folvio
