// The shipped translation table against the code that uses it.

#include "core/paths.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Reads the table from the source tree rather than from compiled resources, so the test sees the
// file exactly as shipped; a failed open or parse is reported, and the returned object is then
// empty, which the callers' emptiness checks catch.
QJsonObject shipped_table()
{
    QFile file(QStringLiteral(FOLVIO_SOURCE_DIR "/resources/app/translations.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    return doc.object();
}

QSet<QString> placeholders(const QString& text)
{
    // Captures the name inside single braces, such as "count" in "{count} pages"; the lookbehind
    // rejects a brace preceded by another, so "{{count}}" yields nothing, and the set counts a
    // repeated name once.
    static const QRegularExpression field(QStringLiteral("(?<!\\{)\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QSet<QString> out;
    for (auto it = field.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

// Every string literal in the program's sources that has the shape of a translation key.
QSet<QString> keys_used_in_code()
{
    // The prefix list decides which literals count as keys: "btn.save" or "dialog.open.title"
    // match, while "btn" alone, uppercase parts or an unlisted prefix do not, so keys with a new
    // prefix go unchecked until it is added here.
    static const QRegularExpression key(
        QStringLiteral("\"((?:app|nav|tool|edit|dialog|color|btn|widget|viewer|search|zoom|msg|progress|pipeline|compact|toast|lang|theme|"
                       "sidebar|help|workspace|update|file_filter)\\.[a-z0-9_]+(?:\\.[a-z0-9_]+)*)\""));
    QSet<QString> out;
    // Only these three source folders are walked, recursively, and only .cpp and .h files are
    // read.
    for (const char* folder : {"app", "core", "cli"}) {
        QDirIterator it(QStringLiteral(FOLVIO_SOURCE_DIR "/") + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            file.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = key.globalMatch(text); m.hasNext();)
                out.insert(m.next().captured(1));
        }
    }
    return out;
}

}  // namespace

TEST(Translations, EveryKeyInTheCodeHasAnEnglishText)
{
    const QJsonObject en = shipped_table().value(QStringLiteral("en")).toObject();
    ASSERT_FALSE(en.isEmpty());
    QStringList missing;
    for (const QString& key : keys_used_in_code())
        if (!en.contains(key))
            missing << key;
    // Sorting keeps the failure message in a stable order.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(Translations, EveryLanguageHasEveryKeyWithTheSamePlaceholders)
{
    const QJsonObject table = shipped_table();
    const QJsonObject en = table.value(QStringLiteral("en")).toObject();
    // Only these language codes are checked against English.
    for (const char* code : {"pt", "es", "fr", "de", "zh", "it", "nl"}) {
        const QJsonObject lang = table.value(QLatin1String(code)).toObject();
        ASSERT_FALSE(lang.isEmpty()) << code;
        // Checks go from the English side only, so extra keys in another language pass; a missing
        // key stops the whole test at once, while a placeholder mismatch is recorded and the loop
        // goes on.
        for (auto it = en.begin(); it != en.end(); ++it) {
            ASSERT_TRUE(lang.contains(it.key())) << code << " lacks " << it.key().toStdString();
            EXPECT_EQ(placeholders(lang.value(it.key()).toString()), placeholders(it.value().toString()))
                << code << " " << it.key().toStdString();
        }
    }
}

TEST(Translations, FileFiltersAreQtNameFilters)
{
    // A part must be a label without semicolons or parentheses, one space, then parentheses around
    // "*" or "*.ext" patterns separated by single spaces, as in "PDF files (*.pdf *.PDF)".
    static const QRegularExpression filter(QStringLiteral("^[^;()]+ \\((\\*\\.[A-Za-z0-9]+|\\*)( \\*\\.[A-Za-z0-9]+)*\\)$"));
    const QJsonObject table = shipped_table();
    for (auto lang = table.begin(); lang != table.end(); ++lang) {
        const QJsonObject texts = lang.value().toObject();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (!it.key().startsWith(QStringLiteral("file_filter.")))
                continue;
            // Qt separates filters with ";;", so each part is matched on its own, for every
            // language in the table.
            for (const QString& part : it.value().toString().split(QStringLiteral(";;")))
                EXPECT_TRUE(filter.match(part).hasMatch())
                    << lang.key().toStdString() << " " << it.key().toStdString() << ": " << part.toStdString();
        }
    }
}
