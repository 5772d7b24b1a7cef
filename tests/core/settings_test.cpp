// The settings file, recent files and translations.

#include "core/error.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/settings/places.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Each test starts with no settings file and no signature file. TearDown gives the owner read and
// write on the file, and on its folder, before removing it. This way a test that changed
// permissions still leaves nothing behind.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(config_path());
        QFile::remove(signature_path());
    }
    void TearDown() override
    {
        QFile(config_path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(QFileInfo(config_path()).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(config_path());
    }
};

}  // namespace

TEST_F(SettingsTest, WrittenFormIsOneLineWithEscapesAndKeptOrder)
{
    // Members in file order, a new one at the end; non-ASCII as \u escapes, an emoji as a
    // surrogate pair; ", " and ": " separators; no final line break.
    write_all(config_path(), R"({"zeta": 1, "alpha": true})");
    // read_config keeps members in file order. Members assigned afterwards are added at the end.
    Json map = read_config();
    // One path has accents and an emoji, the other a quote and a backslash. Both must come out
    // escaped in the written form.
    map["recent_files"] = Json::array({"/home/jo/Relatórios/ação 📄.pdf", "/tmp/a\"b\\c.pdf"});
    map["tool_usage"] = Json::object({{"nav.split", 3}, {"nav.merge", 2}});
    map["ratio"] = 0.5;
    _atomic_write_config(map);
    EXPECT_EQ(read_all(config_path()),
              QByteArray(R"({"zeta": 1, "alpha": true, "recent_files": ["/home/jo/Relat\u00f3rios/a\u00e7\u00e3o \ud83d\udcc4.pdf", )"
                         R"("/tmp/a\"b\\c.pdf"], "tool_usage": {"nav.split": 3, "nav.merge": 2}, "ratio": 0.5})"));
    // It reads back to the same values.
    const Json back = read_config();
    EXPECT_EQ(back["recent_files"][0].get<std::string>(), "/home/jo/Relatórios/ação 📄.pdf");
    // The written file must grant no read or write permission to others.
    EXPECT_EQ(QFileInfo(config_path()).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST_F(SettingsTest, FailedAtomicWriteLeavesOldFileAndNoTemporary)
{
    write_all(config_path(), R"({"dark_mode": false})");
    const QString home = QFileInfo(config_path()).absolutePath();
    // A file-size limit makes the write of the new content fail half-way, as a full disk
    // would (and works for root too, unlike a read-only folder).
    {
        // The limit holds only inside this block. A 500-character value cannot fit in 64 bytes, so
        // the write fails part-way through.
        FileSizeLimit limit(64);
        const Json big = Json::object({{"recent_files", Json::array({std::string(500, 'x')})}});
        EXPECT_THROW(_atomic_write_config(big), Error);
    }
    EXPECT_EQ(read_all(config_path()), QByteArray(R"({"dark_mode": false})"));
    // Hidden is included so that a dot-named leftover .part file would also be caught.
    EXPECT_TRUE(QDir(home).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SettingsTest, EveryWriterLeavesTheOldFileWhenTheWriteFailsHalfWay)
{
    // The member updates, the recent-file writers and the signature go through the core's
    // writer: a write that fails half-way (a file-size limit, as a full disk would) leaves the
    // old file byte for byte and no temporary file.
    const QString home = QFileInfo(config_path()).absolutePath();
    // The old config is well under 1000 bytes, while each writer below is given a 5000-character
    // value, path or image that exceeds that limit.
    const QByteArray old_config = R"({"dark_mode": false, "recent_files": ["/a.pdf", "/b.pdf"]})";
    const QByteArray old_signature(100, 's');
    const QString big_image = QDir(home).filePath(QStringLiteral("big_image.png"));
    write_all(big_image, QByteArray(5000, 'i'));
    const std::string long_value(5000, 'x');
    const QString long_path = QStringLiteral("/") + QString(5000, QLatin1Char('p')) + QStringLiteral(".pdf");
    const struct {
        const char* what;
        std::function<void()> write;
    } writers[] = {
        {"update_config_member", [&] { update_config_member("sidebar_width", long_value); }},
        {"add_recent_file", [&] { add_recent_file(long_path); }},
        {"remove_recent_file", [&] { remove_recent_file(QStringLiteral("/a.pdf")); }},
        {"save_signature", [&] { save_signature(big_image); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        write_all(config_path(), old_config);
        write_all(signature_path(), old_signature);
        {
            // remove_recent_file writes less than the old file: only a limit below that stops it.
            FileSizeLimit limit(std::string_view(w.what) == "remove_recent_file" ? 20 : 1000);
            // Any Error is swallowed because the check is on the files afterwards, not on how the
            // writer reports failure.
            try {
                w.write();
            } catch (const Error&) {
            }
        }
        EXPECT_EQ(read_all(config_path()), old_config);
        // The signature is checked after every writer, so a config writer must not touch it
        // either.
        EXPECT_EQ(read_all(signature_path()), old_signature);
        EXPECT_TRUE(QDir(home).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
    }
    {
        FileSizeLimit limit(1000);
        // Beyond leaving the files intact, save_signature must also report the failure by
        // throwing.
        EXPECT_THROW(save_signature(big_image), Error);
    }
    // TearDown removes only the config file, so the image and signature are removed here.
    QFile::remove(big_image);
    QFile::remove(signature_path());
}

TEST_F(SettingsTest, AtomicWriteReplacesATargetThatIsAFolderOnlyByFailing)
{
    // The rename step fails (the settings path is a non-empty folder): nothing is left behind.
    QDir().mkpath(config_path() + QStringLiteral("/inside"));
    EXPECT_THROW(_atomic_write_config(Json::object({{"a", 1}})), Error);
    const QString home = QFileInfo(config_path()).absolutePath();
    // No *.tmp file may remain beside the folder once the rename step has failed.
    EXPECT_TRUE(QDir(home).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
    // The folder is removed here because TearDown's QFile::remove would not delete a folder.
    QDir(config_path()).removeRecursively();
}

TEST_F(SettingsTest, ReadersFallBackOnBadFiles)
{
    // The three inputs are non-JSON text, valid JSON that is an array rather than an object, and
    // an empty file.
    for (const QByteArray bytes : {QByteArray("not json"), QByteArray("[1, 2]"), QByteArray("")}) {
        write_all(config_path(), bytes);
        EXPECT_TRUE(read_config().empty());
        // When the file cannot be read, config_bool returns the default it was given: true here.
        EXPECT_TRUE(config_bool("dark_mode", true));
        EXPECT_TRUE(get_recent_files().isEmpty());
    }
}

TEST_F(SettingsTest, InPlaceWritersOnInvalidFile)
{
    // The in-place update replaces an unparsable file with its own member; the recent-entry
    // remover leaves it alone.
    write_all(config_path(), "{broken");
    remove_recent_file(QStringLiteral("/a.pdf"));
    EXPECT_EQ(read_all(config_path()), QByteArray("{broken"));
    // The broken content is replaced by an object holding only the updated member.
    update_config_member("dark_mode", false);
    EXPECT_EQ(read_all(config_path()), QByteArray(R"({"dark_mode": false})"));
    write_all(config_path(), "{broken");
    // add_recent_file also replaces an unparsable file, with a one-entry list.
    add_recent_file(QStringLiteral("/a.pdf"));
    EXPECT_EQ(read_all(config_path()), QByteArray(R"({"recent_files": ["/a.pdf"]})"));
}

TEST_F(SettingsTest, RecentFilesOrderLimitAndNormalisation)
{
    // The list is capped at five entries, newest first.
    for (const char* p : {"/d/1.pdf", "/d/2.pdf", "/d/3.pdf", "/d/4.pdf", "/d/5.pdf"})
        add_recent_file(QString::fromLatin1(p));
    EXPECT_EQ(get_recent_files(), QStringList({"/d/5.pdf", "/d/4.pdf", "/d/3.pdf", "/d/2.pdf", "/d/1.pdf"}));
    add_recent_file(QStringLiteral("/d/3.pdf"));  // third moves to the front
    EXPECT_EQ(get_recent_files(), QStringList({"/d/3.pdf", "/d/5.pdf", "/d/4.pdf", "/d/2.pdf", "/d/1.pdf"}));
    add_recent_file(QStringLiteral("/d/6.pdf"));  // a sixth drops the oldest
    EXPECT_EQ(get_recent_files(), QStringList({"/d/6.pdf", "/d/3.pdf", "/d/5.pdf", "/d/4.pdf", "/d/2.pdf"}));
    // The path normalises to "/d/2.pdf", which is already listed. It moves to the front instead of
    // adding a second copy, and the size stays 5.
    add_recent_file(QStringLiteral("/d//x/./../2.pdf"));  // stored normalised, found again
    EXPECT_EQ(get_recent_files().first(), QStringLiteral("/d/2.pdf"));
    EXPECT_EQ(get_recent_files().size(), 5);
    EXPECT_EQ(get_recent_files().count(QStringLiteral("/d/2.pdf")), 1);
    remove_recent_file(QStringLiteral("/d/6.pdf"));
    EXPECT_FALSE(get_recent_files().contains(QStringLiteral("/d/6.pdf")));
}

TEST(NormalizePath, Table)
{
    // A ".." at the root stays at the root. A relative path keeps a leading ".." that cannot be
    // resolved. A leading "./" is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b///c.pdf", "/a/b/c.pdf"},
        {"/a/./b/./c.pdf", "/a/b/c.pdf"},
        {"/a/b/../c.pdf", "/a/c.pdf"},
        {"/../a.pdf", "/a.pdf"},
        {"a/../../b.pdf", "../b.pdf"},
        {"./a.pdf", "a.pdf"},
        {"/", "/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalize_path(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(SettingsTest, SavedSignature)
{
    EXPECT_TRUE(get_saved_signature().isEmpty());
    // Clearing when no signature file exists must neither throw nor create anything.
    clear_saved_signature();  // no file: nothing happens
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("sig.png"));
    write_all(image, "PNGDATA");
    save_signature(image);
    // The saved signature is reported by its fixed path, and the file holds the image's bytes
    // unchanged.
    EXPECT_EQ(get_saved_signature(), signature_path());
    EXPECT_EQ(read_all(signature_path()), QByteArray("PNGDATA"));
    // A missing source image throws Error.
    EXPECT_THROW(save_signature(dir.filePath(QStringLiteral("missing.png"))), Error);
    clear_saved_signature();
    EXPECT_TRUE(get_saved_signature().isEmpty());
}

// ---------------------------------------------------------------------------------------

class TranslationTest : public SettingsTest {
protected:
    // The table has a full English set, a German set without a.en_only, and an "xx" set with only
    // a.both. These cover every fallback path.
    void SetUp() override
    {
        SettingsTest::SetUp();
        write_all(dir.filePath(QStringLiteral("t.json")),
                  R"({"en": {"a.both": "Both {n}", "a.en_only": "English only", "a.fmt": "{{x}} {a} and {b}"},
                      "de": {"a.both": "Beide {n}"}, "xx": {"a.both": "X"}})");
        load_translations(dir.filePath(QStringLiteral("t.json")));
    }
    void TearDown() override
    {
        // The language is reset to English so later tests in the same process do not inherit
        // German or "qq".
        set_current_language(QStringLiteral("en"));
        SettingsTest::TearDown();
    }
    QTemporaryDir dir;
};

TEST_F(TranslationTest, LookupFallsBackToEnglishThenKey)
{
    set_current_language(QStringLiteral("de"));
    EXPECT_EQ(t(QStringLiteral("a.both")), QStringLiteral("Beide {n}"));
    // A key absent from German falls back to English. A key absent everywhere comes back as the
    // key itself.
    EXPECT_EQ(t(QStringLiteral("a.en_only")), QStringLiteral("English only"));
    EXPECT_EQ(t(QStringLiteral("a.nowhere")), QStringLiteral("a.nowhere"));
    set_current_language(QStringLiteral("qq"));  // a language the table lacks
    // An unknown current language falls back to English for every key.
    EXPECT_EQ(t(QStringLiteral("a.both")), QStringLiteral("Both {n}"));
}

TEST_F(TranslationTest, Formatting)
{
    EXPECT_EQ(t(QStringLiteral("a.both"), {{"n", 3}}), QStringLiteral("Both 3"));
    EXPECT_EQ(t(QStringLiteral("a.both")), QStringLiteral("Both {n}"));              // no fields
    EXPECT_EQ(t(QStringLiteral("a.both"), {{"m", 3}}), QStringLiteral("Both {n}"));  // another field only
    // "{{x}}" gives a literal "{x}", a double is printed as 2.5, and field c, absent from the
    // text, is ignored.
    EXPECT_EQ(t(QStringLiteral("a.fmt"), {{"a", "1"}, {"b", 2.5}, {"c", 9}}), QStringLiteral("{x} 1 and 2.5"));
    // Unmatched braces and empty braces are left as they are.
    EXPECT_EQ(format_fields(QStringLiteral("open { brace"), {{"n", 1}}), QStringLiteral("open { brace"));
    EXPECT_EQ(format_fields(QStringLiteral("lone } brace"), {{"n", 1}}), QStringLiteral("lone } brace"));
    EXPECT_EQ(format_fields(QStringLiteral("{}"), {{"n", 1}}), QStringLiteral("{}"));
}

TEST_F(TranslationTest, SavedLanguageUnknownToTableKeepsFileAndDetects)
{
    write_all(config_path(), R"({"language": "tlh"})");
    EXPECT_FALSE(has_language(QStringLiteral("tlh")));
    // "tlh" is not in the table, so choose_language falls back to detection and leaves the saved
    // value in the file.
    choose_language();
    EXPECT_EQ(get_language(), detect_system_language());
    EXPECT_EQ(read_all(config_path()), QByteArray(R"({"language": "tlh"})"));
    write_all(config_path(), R"({"language": "xx"})");
    choose_language();
    // "xx" is in the table, so the saved language is used as is.
    EXPECT_EQ(get_language(), QStringLiteral("xx"));
    set_language(QStringLiteral("de"));
    EXPECT_EQ(get_language(), QStringLiteral("de"));
    // set_language writes the new language over the old member in the file.
    EXPECT_EQ(read_all(config_path()), QByteArray(R"({"language": "de"})"));
}

TEST(LanguageDetection, LocaleNames)
{
    // Only names of the form lowercase language, underscore, region map to a code. "en_US", an
    // empty name, upper-case "PT_br" and "C" all give "".
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR", "pt"}, {"es_ES", "es"}, {"fr_CA", "fr"}, {"de_AT", "de"}, {"zh_CN", "zh"}, {"it_IT", "it"},
        {"nl_BE", "nl"}, {"en_US", ""},   {"", ""},        {"PT_br", ""},   {"C", ""},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(language_from_locale_name(QString::fromLatin1(name)), QString::fromLatin1(code)) << name;
    EXPECT_EQ(language_label(QStringLiteral("zh")), QStringLiteral("ZH"));
    // A known code is shown upper-cased; "ru", absent from the labels, shows as "EN".
    EXPECT_EQ(language_label(QStringLiteral("ru")), QStringLiteral("EN"));
}

TEST(Places, KeptForTheLastFiftyDocumentsMostRecentFirst)
{
    QFile::remove(config_path());
    folvio::testing::TempDir dir;
    QStringList files;
    // MAX_PLACES + 2 files are made. Each holds a PDF header so that it exists on disk, because
    // places of vanished files are dropped.
    for (int i = 0; i < MAX_PLACES + 2; ++i) {
        files << dir.file(QStringLiteral("doc%1.pdf").arg(i));
        QFile f(files.last());
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n");
    }
    // Each document is remembered with its index as the page and a zoom of 1.25, so order and page
    // can both be checked.
    for (int i = 0; i < files.size(); ++i)
        remember_place(files[i], {i, 1.25});
    // The two oldest were dropped; the newest is first.
    EXPECT_FALSE(find_place(files[0]));
    EXPECT_FALSE(find_place(files[1]));
    ASSERT_TRUE(find_place(files[2]));
    EXPECT_EQ(find_place(files[2])->page, 2);
    const Json places = read_config()["places"];
    ASSERT_EQ(int(places.size()), MAX_PLACES);
    // The last file remembered is at index 0 of the stored list.
    EXPECT_EQ(QString::fromStdString(places[0]["path"].get<std::string>()), files.last());

    // Reading a document again moves it to the front with its new place.
    remember_place(files[2], {7, 2.0});
    EXPECT_EQ(find_place(files[2])->page, 7);
    EXPECT_DOUBLE_EQ(find_place(files[2])->zoom, 2.0);
    EXPECT_EQ(QString::fromStdString(read_config()["places"][0]["path"].get<std::string>()), files[2]);
    EXPECT_EQ(int(read_config()["places"].size()), MAX_PLACES);

    // A file that is gone is not returned, and leaves the list at the next write.
    QFile::remove(files[3]);
    // files[3] still has an entry, but find_place does not return it once the file is gone.
    EXPECT_FALSE(find_place(files[3]));
    remember_place(files[4], {1, 1.0});
    const Json after = read_config();
    for (const Json& entry : after["places"])
        EXPECT_NE(QString::fromStdString(entry["path"].get<std::string>()), files[3]);
    // Other settings are kept.
    update_config_member("dark_mode", false);
    remember_place(files[5], {0, 1.0});
    EXPECT_FALSE(config_bool("dark_mode", true));
    // Places is a plain test without the fixture, so it removes the settings file itself.
    QFile::remove(config_path());
}
