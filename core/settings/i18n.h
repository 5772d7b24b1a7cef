#pragma once
// The translation table and the current language.
//
// t(key) gives the key's text in the current language, else in English, else the key
// itself; callers test "has a text" by comparing the result with the key. Placeholders are
// field names in braces, "{{" and "}}" are literal braces. GUI thread only.

#include <QString>
#include <QVariantMap>
#include <array>

namespace folvio {

struct Language {
    const char* code;
    const char* label;     // the workspace bar's two-letter button text
    const char* own_name;  // the language menu entry
};

// The languages that detection and the language menu produce, in menu order.
extern const std::array<Language, 8> LANGUAGES;

// The button label of a language code; "EN" for a code outside LANGUAGES.
QString language_label(const QString& code);

// Loads the translation table (resource_path("app/translations.json"), compiled into the
// program) and chooses the language from the settings file
// or the system. Runs its work once; later calls do nothing. Throws Error when no table can
// be read, which stops start-up.
void init();

// Makes the saved language current when the table has it, otherwise the detected system
// language (which is not saved).
void choose_language();

// Loads a table from a file, replacing the one in memory (used by init and the tests).
// Throws Error when the file is missing or not a JSON object of objects.
void load_translations(const QString& path);

// True when the table has a top-level member for the code.
bool has_language(const QString& code);

QString t(const QString& key);
QString t(const QString& key, const QVariantMap& fields);

// Fills {field} placeholders; returns the text unchanged when it is malformed or names a
// field that was not passed.
QString format_fields(const QString& text, const QVariantMap& fields);

QString get_language();
// Makes the code current at once and saves it as "language" atomically. A failed write is
// thrown (as Error) after the language has changed in memory.
void set_language(const QString& code);
// Makes a code current without saving it (start-up and tests).
void set_current_language(const QString& code);

// The system's language among LANGUAGES, "en" when none matches.
QString detect_system_language();
// The first of pt, es, fr, de, zh, it, nl that a locale name (such as "pt_BR") starts with.
QString language_from_locale_name(const QString& locale_name);
#ifdef Q_OS_WIN
// Looks a Windows UI language ID up in the full-ID table, then its primary language.
QString language_from_windows_id(unsigned id);
#endif

}  // namespace folvio
