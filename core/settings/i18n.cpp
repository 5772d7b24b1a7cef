/*
 * Holds the translation table, a map from language code to key-to-text map, and the current
 * language code; both are function-local statics shared by the functions here. init loads the
 * bundled table, then choose_language picks the code from the settings file or the system. t looks
 * keys up through texts(), which loads the bundled table on first use when nothing else has.
 * set_language changes the code and stores it through the settings writer.
 */
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/paths.h"
#include "core/settings/config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace folvio {

const std::array<Language, 8> LANGUAGES = {{
    {"en", "EN", "English"},
    {"pt", "PT", "Português"},
    {"es", "ES", "Español"},
    {"fr", "FR", "Français"},
    {"de", "DE", "Deutsch"},
    {"zh", "ZH", "中文"},
    {"it", "IT", "Italiano"},
    {"nl", "NL", "Nederlands"},
}};

namespace {

using Table = QHash<QString, QHash<QString, QString>>;

Table& table()
{
    static Table instance;
    return instance;
}

// The texts a caller reads before any table was loaded (the core used as a library, the
// tests) come from the bundled table, loaded once on first use.
const Table& texts()
{
    // Runs at most once per process. When a table was already loaded, the bundled file is not
    // read; a failed load leaves the table empty, so t returns the keys.
    static std::once_flag bundled;
    std::call_once(bundled, [] {
        if (!table().isEmpty())
            return;
        try {
            load_translations(resource_path(QStringLiteral("app/translations.json")));
        } catch (const Error&) {
            // Without the table every text is its key, as before.
        }
    });
    return table();
}

QString& current()
{
    static QString code = QStringLiteral("en");
    return code;
}

}  // namespace

QString language_label(const QString& code)
{
    for (const Language& lang : LANGUAGES)
        if (code == QLatin1String(lang.code))
            return QString::fromLatin1(lang.label);
    return QStringLiteral("EN");
}

void load_translations(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the translation table %1: %2").arg(path, file.errorString()));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("The translation table %1 is not valid JSON: %2").arg(path, err.errorString()));
    // The table is built apart and swapped in only after the whole file has parsed, so a throw
    // above keeps the old one. Language values that are not objects and texts that are not strings
    // are skipped.
    Table loaded;
    const QJsonObject root = doc.object();
    for (auto lang = root.begin(); lang != root.end(); ++lang) {
        if (!lang.value().isObject())
            continue;
        QHash<QString, QString>& texts = loaded[lang.key()];
        const QJsonObject entries = lang.value().toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it.value().isString())
                texts.insert(it.key(), it.value().toString());
    }
    table() = std::move(loaded);
}

bool has_language(const QString& code)
{
    return table().contains(code);
}

void init()
{
    // done is set only after the load succeeds, so a call that threw can be retried.
    // choose_language comes afterwards because has_language needs the loaded table.
    static bool done = false;
    if (done)
        return;
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    done = true;
    choose_language();
}

void choose_language()
{
    QString saved;
    const Json map = read_config();
    if (auto it = map.find("language"); it != map.end() && it->is_string())
        saved = QString::fromStdString(it->get<std::string>());
    // A saved code the table lacks falls back to detection.
    current() = (!saved.isEmpty() && has_language(saved)) ? saved : detect_system_language();
}

// Scans once: "{name}" becomes the field's string and a doubled brace becomes one, so "{n} of
// {{x}}" with n = 3 gives "3 of {x}". An unclosed brace, an empty or unknown name, or a lone "}"
// returns the original text, not a partial result.
QString format_fields(const QString& text, const QVariantMap& fields)
{
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('{')) {
            if (i + 1 < n && text[i + 1] == QLatin1Char('{')) {
                out += QLatin1Char('{');
                ++i;
                continue;
            }
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                return text;
            const QString name = text.mid(i + 1, close - i - 1);
            const auto it = fields.constFind(name);
            if (name.isEmpty() || it == fields.constEnd())
                return text;
            out += it->toString();
            i = close;
        } else if (ch == QLatin1Char('}')) {
            if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                out += QLatin1Char('}');
                ++i;
                continue;
            }
            return text;
        } else {
            out += ch;
        }
    }
    return out;
}

// A key missing in the current language is looked up in "en", so a partial translation shows
// English instead of raw keys.
QString t(const QString& key)
{
    const Table& tab = texts();
    if (auto lang = tab.constFind(current()); lang != tab.constEnd())
        if (auto it = lang->constFind(key); it != lang->constEnd())
            return *it;
    if (auto en = tab.constFind(QStringLiteral("en")); en != tab.constEnd())
        if (auto it = en->constFind(key); it != en->constEnd())
            return *it;
    return key;
}

QString t(const QString& key, const QVariantMap& fields)
{
    return format_fields(t(key), fields);
}

QString get_language()
{
    return current();
}

void set_current_language(const QString& code)
{
    current() = code;
}

void set_language(const QString& code)
{
    current() = code;
    Json map = read_config();
    map["language"] = code.toStdString();
    _atomic_write_config(map);
}

QString language_from_locale_name(const QString& locale_name)
{
    // Matches by prefix, so "pt_BR" and "pt_PT" both give "pt". English is absent because
    // detect_system_language already defaults to it.
    for (const char* code : {"pt", "es", "fr", "de", "zh", "it", "nl"})
        if (locale_name.startsWith(QLatin1String(code)))
            return QString::fromLatin1(code);
    return QString();
}

#ifdef Q_OS_WIN
QString language_from_windows_id(unsigned id)
{
    struct Entry {
        unsigned id;
        const char* code;
    };
    static const Entry full[] = {
        {0x0816, "pt"}, {0x0416, "pt"}, {0x0C0A, "es"}, {0x040A, "es"}, {0x080A, "es"}, {0x040C, "fr"},
        {0x080C, "fr"}, {0x0C0C, "fr"}, {0x0407, "de"}, {0x0807, "de"}, {0x0C07, "de"}, {0x0804, "zh"},
        {0x0404, "zh"}, {0x1004, "zh"}, {0x0410, "it"}, {0x0810, "it"}, {0x0413, "nl"}, {0x0813, "nl"},
    };
    static const Entry primary[] = {
        {0x16, "pt"}, {0x0A, "es"}, {0x0C, "fr"}, {7, "de"}, {4, "zh"}, {0x10, "it"}, {0x13, "nl"},
    };
    // Exact IDs are tried first. Otherwise the low ten bits are compared: 0x140A, absent from the
    // full table, masks to 0x0A and gives "es".
    for (const Entry& e : full)
        if (e.id == id)
            return QString::fromLatin1(e.code);
    for (const Entry& e : primary)
        if (e.id == (id & 0x3FF))
            return QString::fromLatin1(e.code);
    return QString();
}
#endif

QString detect_system_language()
{
#ifdef Q_OS_WIN
    // On Windows the UI language ID takes precedence over the locale name; when both fail the
    // result is "en".
    const QString by_id = language_from_windows_id(GetUserDefaultUILanguage());
    if (!by_id.isEmpty())
        return by_id;
#endif
    const QString by_locale = language_from_locale_name(QLocale::system().name());
    return by_locale.isEmpty() ? QStringLiteral("en") : by_locale;
}

}  // namespace folvio
