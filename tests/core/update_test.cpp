// The release feed, the verified download and the replacement of the program file, against
// a server on the loopback host.

#include "core/error.h"
#include "core/paths.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/update/download.h"
#include "core/update/install.h"
#include "core/update/release.h"
#include "core/update/signature.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/http_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;
using folvio::testing::HttpRoute;
using folvio::testing::LocalHttpServer;

namespace {

// Builds a minimal release; a null tag leaves "tag_name" out entirely, which the version table
// uses for its case of a release without a tag.
QByteArray release_json(const QString& tag)
{
    QJsonObject release{{QStringLiteral("body"), QStringLiteral("notes")}, {QStringLiteral("assets"), QJsonArray()}};
    if (!tag.isNull())
        release.insert(QStringLiteral("tag_name"), tag);
    return QJsonDocument(release).toJson();
}

// Lowercase hex of the SHA-256 digest, 64 characters, the form the download is given as its
// expected digest.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A release holding only a tag and a body, used to feed checksum lines to _get_expected_hash.
QJsonObject release_with_body(const QString& body)
{
    return QJsonObject{{QStringLiteral("tag_name"), QStringLiteral("v1.13.0")}, {QStringLiteral("body"), body}};
}

// One archive entry to write: data is written only for File, and target is read only for Symlink
// and Hardlink.
struct Member {
    QString name;
    QByteArray data;
    enum Type { File, Symlink, Hardlink, Folder } type = File;
    QString target;
};

// Writes a .tar.gz (or .zip, by the name's ending) with exactly these members.
void write_archive(const QString& path, const std::vector<Member>& members)
{
    archive* a = archive_write_new();
    // A path ending in ".zip" gets a zip archive; any other gets a gzip-compressed restricted pax
    // tar.
    if (path.endsWith(QLatin1String(".zip"))) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    }
    // A fatal assertion here returns from this helper only; the calling test goes on.
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.name.toUtf8().constData());
        // Every entry gets mode 0755, so a file member arrives executable, and links and folders
        // carry the same bits.
        archive_entry_set_perm(entry, 0755);
        switch (m.type) {
        case Member::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size in the header must equal the bytes handed to archive_write_data below.
            archive_entry_set_size(entry, m.data.size());
            break;
        case Member::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, m.target.toUtf8().constData());
            break;
        case Member::Hardlink:
            // A hard link is a regular-file entry carrying a link target and no data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, m.target.toUtf8().constData());
            break;
        case Member::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        }
        archive_write_header(a, entry);
        // Only file members with bytes get a data block; empty files, links and folders are header
        // only.
        if (m.type == Member::File && !m.data.isEmpty())
            archive_write_data(a, m.data.constData(), m.data.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressed stream and writes the archive's end; the file is incomplete
    // before this.
    archive_write_close(a);
    archive_write_free(a);
}

// A real program for this system: the new "version" an update brings.
QByteArray new_program()
{
    // The system's "true" program is a real executable that exits with 0, so an install can be
    // checked by running the result.
    return read_all(QStringLiteral("/bin/true"));
}

}  // namespace

TEST(UpdateCheck, VersionTableAgainstTheFeed)
{
    LocalHttpServer server;
    // The empty path makes the server's own root the feed's base, so the client asks for
    // "/repos/owner/name/releases/latest" on it.
    const ReleaseFeed feed{server.url(QString()), QStringLiteral("owner/name")};
    const QString path = QStringLiteral("/repos/owner/name/releases/latest");
    struct Case {
        QString tag;
        bool newer;
    };
    const std::vector<Case> cases{
        {QStringLiteral("v1.12.3"), false},     {QStringLiteral("v1.12.4"), true},
        {QStringLiteral("v1.13"), true},        {QStringLiteral("1.12.3.1"), true},
        {QStringLiteral("v1.13.0-rc1"), false}, {QStringLiteral("v1.12"), false},
        {QStringLiteral("vv2.0"), true},        {QString(), false},  // no tag counts as v0
    };
    for (const Case& c : cases) {
        // The same path is routed again for each case, so one server answers every case in turn.
        server.route(path, {200, release_json(c.tag)});
        const auto found = check_for_update(feed, QStringLiteral("1.12.3"));
        EXPECT_EQ(found.has_value(), c.newer) << c.tag.toStdString();
    }
    // One request per case shows no answer is reused between checks, and the first request went to
    // exactly the release path.
    EXPECT_EQ(server.requests().size(), qsizetype(cases.size()));
    EXPECT_TRUE(server.requests().constFirst() == path);
}

TEST(UpdateCheck, FailuresAreSilent)
{
    LocalHttpServer server;
    const ReleaseFeed feed{server.url(QString()), QStringLiteral("o/n")};
    server.route(QStringLiteral("/repos/o/n/releases/latest"), {200, "{not json"});
    // Malformed JSON with status 200 gives no update, not an error.
    EXPECT_FALSE(check_for_update(feed, QStringLiteral("1.0")));
    // A server error is not read, even though its body names a much newer tag.
    server.route(QStringLiteral("/repos/o/n/releases/latest"), {500, release_json(QStringLiteral("v9"))});
    EXPECT_FALSE(check_for_update(feed, QStringLiteral("1.0")));
    // Nobody listens there.
    EXPECT_FALSE(check_for_update({QStringLiteral("http://127.0.0.1:1"), QStringLiteral("o/n")}, QStringLiteral("1.0"), 2000));
    // Plain HTTP to another host is never asked.
    EXPECT_FALSE(check_for_update({QStringLiteral("http://example.invalid"), QStringLiteral("o/n")}, QStringLiteral("1.0"), 2000));
}

TEST(UpdateCheck, FeedAddressComesFromTheSettings)
{
    // Without a settings file the feed is the built-in repository address.
    EXPECT_EQ(release_feed().latest_release_url().toString(), QStringLiteral("https://api.github.com/repos/folvio/folvio/releases/latest"));
    // Written settings replace both the base, whose trailing slash is not doubled in the result,
    // and the repository.
    _atomic_write_config(Json{{"update_api_base", "http://127.0.0.1:8080/"}, {"update_repo", "me/fork"}});
    EXPECT_EQ(release_feed().latest_release_url().toString(), QStringLiteral("http://127.0.0.1:8080/repos/me/fork/releases/latest"));
    // Removing the settings file keeps later tests on the built-in feed.
    QFile::remove(config_path());

    struct Case {
        const char* url;
        bool allowed;
    };
    // Only https to any host, or plain http to the loopback host by name, IPv4 or IPv6 address, is
    // allowed; http elsewhere and other schemes such as ftp or file are refused.
    for (const Case& c : {Case{"https://github.com/x", true}, Case{"http://127.0.0.1:9/x", true}, Case{"http://localhost/x", true},
                          Case{"http://[::1]:9/x", true}, Case{"http://github.com/x", false}, Case{"ftp://127.0.0.1/x", false},
                          Case{"file:///etc/passwd", false}})
        EXPECT_EQ(update_url_allowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(UpdateCheck, DisabledInsideFlatpakAndSnap)
{
    // The variable is saved for the end and cleared first, so only the variables under test decide
    // the result.
    const QByteArray saved = qgetenv("FOLVIO_NO_UPDATE_CHECK");
    qunsetenv("FOLVIO_NO_UPDATE_CHECK");
    EXPECT_FALSE(update_check_disabled());
    for (const char* name : {"SNAP", "FLATPAK_ID"}) {
        qputenv(name, "1");
        EXPECT_TRUE(update_check_disabled()) << name;
        // An empty value counts as absent: only a non-empty SNAP or FLATPAK_ID disables the check.
        qputenv(name, "");
        EXPECT_FALSE(update_check_disabled()) << name;
        qunsetenv(name);
    }
    qputenv("FOLVIO_NO_UPDATE_CHECK", saved);
}

TEST(UpdateNotes, HeadingsTranslatedAndShownInCapitals)
{
    // Headings are looked up in the current language, so the shipped translations are loaded
    // first.
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    const QString notes = QStringLiteral("## New features\n- faster\n## Other\nmore");
    set_current_language(QStringLiteral("fr"));
    // A "## " heading becomes its translated text in capitals followed by a blank line, as "##
    // Other" gives "AUTRES" then an empty line in French; other lines pass unchanged.
    EXPECT_EQ(_localize_notes(notes), QStringLiteral("NOUVELLES FONCTIONNALITÉS\n\n- faster\nAUTRES\n\nmore"));
    set_current_language(QStringLiteral("en"));
    EXPECT_EQ(_localize_notes(notes), QStringLiteral("NEW FEATURES\n\n- faster\nOTHER\n\nmore"));
    EXPECT_EQ(_localize_notes(QString()), QString());
    // Surrounding whitespace is trimmed, so "  plain\n" becomes "plain", and empty notes stay
    // empty.
    EXPECT_EQ(_localize_notes(QStringLiteral("  plain\n")), QStringLiteral("plain"));
}

TEST(UpdateAssets, ChecksumLines)
{
    const QString asset = QStringLiteral("Folvio-Linux.tar.gz");
    // A 64-character hex digest, 32 "a" then 32 "0", so upper-casing changes it and a character
    // more or less changes its length.
    const QString digest = QString(QLatin1Char('a')).repeated(32) + QString(QLatin1Char('0')).repeated(32);
    struct Case {
        QString body;
        std::optional<QString> expected;
    };
    // A line fits when it has the digest, whitespace, an optional "*", then exactly the asset
    // name; surrounding spaces and uppercase hex are accepted and the result is lowercase, while
    // 63 or 65 characters, a non-hex character, a longer name or another asset give nothing.
    const std::vector<Case> cases{
        {digest + QStringLiteral("  Folvio-Linux.tar.gz"), digest},
        {QStringLiteral("  ") + digest.toUpper() + QStringLiteral("  Folvio-Linux.tar.gz  "), digest},
        {digest + QStringLiteral(" *Folvio-Linux.tar.gz"), digest},
        {digest.left(63) + QStringLiteral("  Folvio-Linux.tar.gz"), std::nullopt},
        {digest + QStringLiteral("b  Folvio-Linux.tar.gz"), std::nullopt},
        {QStringLiteral("g") + digest.mid(1) + QStringLiteral("  Folvio-Linux.tar.gz"), std::nullopt},
        {digest + QStringLiteral("  Folvio-Linux.tar.gz.sig"), std::nullopt},
        {digest + QStringLiteral("  Folvio-macOS.zip"), std::nullopt},
        {QStringLiteral("Folvio-Linux.tar.gz"), std::nullopt},
        // The first line that fits wins; a line for the signature before it does not count.
        {digest.toUpper().replace(QLatin1Char('A'), QLatin1Char('B')) + QStringLiteral(" Folvio-Linux.tar.gz.sig\n") + digest +
             QStringLiteral(" Folvio-Linux.tar.gz"),
         digest},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_get_expected_hash(release_with_body(c.body), asset), c.expected) << c.body.toStdString();
    // A release with no body at all gives nothing rather than failing.
    EXPECT_FALSE(_get_expected_hash(QJsonObject{}, asset));
}

TEST(UpdateAssets, FindAssetAndDownloadName)
{
    // The signature asset comes first, so a match must be on the whole name, not its prefix.
    const QJsonObject release{
        {QStringLiteral("assets"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Folvio-Linux.tar.gz.sig")}},
                                              QJsonObject{{QStringLiteral("name"), QStringLiteral("Folvio-Linux.tar.gz")},
                                                          {QStringLiteral("browser_download_url"), QStringLiteral("u")}}}}};
    const auto asset = _find_asset(release, QStringLiteral("Folvio-Linux.tar.gz"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->value(QStringLiteral("browser_download_url")).toString(), QStringLiteral("u"));
    // An absent name, or a release with no assets, gives nothing.
    EXPECT_FALSE(_find_asset(release, QStringLiteral("FolvioSetup.exe")));
    EXPECT_FALSE(_find_asset(QJsonObject{}, QStringLiteral("Folvio-Linux.tar.gz")));

    // The suffix keeps the double ending ".tar.gz", a single ending otherwise, and ".tmp" for a
    // name without a dot.
    EXPECT_EQ(download_suffix(QStringLiteral("Folvio-Linux.tar.gz")), QStringLiteral(".tar.gz"));
    EXPECT_EQ(download_suffix(QStringLiteral("Folvio-macOS.zip")), QStringLiteral(".zip"));
    EXPECT_EQ(download_suffix(QStringLiteral("FolvioSetup.exe")), QStringLiteral(".exe"));
    EXPECT_EQ(download_suffix(QStringLiteral("Folvio")), QStringLiteral(".tmp"));
    // The file is created at once and empty, named "Folvio_update_" plus a unique part and the
    // asset's suffix; the test removes it itself.
    const QString made = make_download_file(QStringLiteral("Folvio-Linux.tar.gz"));
    EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QLatin1String("Folvio_update_")));
    EXPECT_TRUE(made.endsWith(QLatin1String(".tar.gz")));
    EXPECT_EQ(QFileInfo(made).size(), 0);
    QFile::remove(made);
}

namespace {
// What the reporter emitted during one download: each progress value in order, the finished path
// and the last error text.
struct DownloadResult {
    QList<int> progress;
    QString finished;
    QString error;
};

// _download runs on this thread and the signals connect directly, so the result is complete when
// it returns.
DownloadResult download(const QString& url, const QString& destination, const std::optional<QString>& digest)
{
    UpdateSignals reporter;
    DownloadResult result;
    QObject::connect(&reporter, &UpdateSignals::progress, [&](int p) { result.progress << p; });
    QObject::connect(&reporter, &UpdateSignals::finished, [&](const QString& p) { result.finished = p; });
    QObject::connect(&reporter, &UpdateSignals::error, [&](const QString& e) { result.error = e; });
    _download(url, destination, &reporter, digest, 5000);
    return result;
}
}  // namespace

TEST(UpdateDownload, VerifiedOrRemoved)
{
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    set_current_language(QStringLiteral("en"));
    LocalHttpServer server;
    // The bytes vary (i * 7 wraps past 255), so a chunk lost, repeated or reordered would change
    // the digest.
    QByteArray payload(300 * 1024, 'x');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    server.route(QStringLiteral("/a"), {200, payload});
    // The third field off sends no announced length, which the "/quiet" case relies on.
    server.route(QStringLiteral("/quiet"), {200, payload, false});
    // A redirect to this same loopback server, which the download must follow.
    server.route(QStringLiteral("/moved"), {302, {}, true, server.url(QStringLiteral("/a")).toLatin1()});
    // A redirect to plain http on another host, which the download must refuse.
    server.route(QStringLiteral("/away"), {302, {}, true, "http://example.invalid/a"});
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("Folvio_update_x.tar.gz"));
    const QString good = sha256(payload);

    {
        const DownloadResult r = download(server.url(QStringLiteral("/a")), dest, good);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.finished, dest);
        EXPECT_EQ(read_all(dest), payload);
        ASSERT_FALSE(r.progress.isEmpty());
        // Progress ends at exactly 100 and never goes back.
        EXPECT_EQ(r.progress.constLast(), 100);
        EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    }
    {
        // No announced length: no progress, still complete.
        const DownloadResult r = download(server.url(QStringLiteral("/quiet")), dest, good);
        EXPECT_EQ(r.finished, dest);
        EXPECT_TRUE(r.progress.isEmpty());
        EXPECT_EQ(read_all(dest), payload);
    }
    {
        // A redirect within the loopback host is followed and still verified against the same
        // digest.
        const DownloadResult r = download(server.url(QStringLiteral("/moved")), dest, good);
        EXPECT_EQ(r.finished, dest) << r.error.toStdString();
    }

    struct Failure {
        QString path;
        std::optional<QString> digest;
        QString message_part;
    };
    // A well-formed digest of 64 zeros that cannot match.
    const QString wrong = QString(QLatin1Char('0')).repeated(64);
    // A mismatch names both digests, a missing digest is refused with a message mentioning
    // SHA-256, a 404 reports its status, and the redirect off the loopback host names HTTPS.
    for (const Failure& f :
         {Failure{QStringLiteral("/a"), wrong, QStringLiteral("SHA256 mismatch: expected ") + wrong + QStringLiteral(", got ") + good},
          Failure{QStringLiteral("/a"), std::nullopt, QStringLiteral("SHA-256")},
          Failure{QStringLiteral("/missing"), good, QStringLiteral("404")},
          Failure{QStringLiteral("/away"), good, QStringLiteral("HTTPS")}}) {
        QFile::remove(dest);
        QFile(dest).open(QIODevice::WriteOnly);  // the dialog makes the file before the download
        const DownloadResult r = download(server.url(f.path), dest, f.digest);
        EXPECT_TRUE(r.finished.isEmpty()) << f.path.toStdString();
        EXPECT_TRUE(r.error.contains(f.message_part)) << r.error.toStdString();
        // Every failure deletes the destination, including the empty file made beforehand.
        EXPECT_FALSE(QFile::exists(dest)) << f.path.toStdString();
    }
}

namespace {
// A folder holding an old program file "Folvio" (a shell script standing for the old version).
struct ProgramFolder {
    // The folder and all in it are removed with the object; program is declared after dir because
    // members are initialized in declaration order and it needs dir's path.
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("Folvio"));
    QByteArray old = QByteArrayLiteral("#!/bin/sh\necho old\n");
    ProgramFolder()
    {
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write(old);
        file.close();
        // Owner-only read, write and execute, so tests can check the mode survives a refused
        // install.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Hidden entries are listed too, so a leftover ".part" file or backup beside the program would
    // show.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};
}  // namespace

TEST(UpdateInstall, GoodArchiveReplacesTheProgramAndLeavesNothingElse)
{
    // Both archive formats must install the same way.
    for (const QString& ending : {QStringLiteral(".tar.gz"), QStringLiteral(".zip")}) {
        ProgramFolder folder;
        QTemporaryDir downloads;
        const QString downloaded = downloads.filePath(QStringLiteral("Folvio_update_1") + ending);
        write_archive(downloaded, {{QStringLiteral("Folvio"), new_program()}});
        // Afterwards the program holds the new bytes, nothing else is left in its folder, and the
        // downloaded archive is gone.
        install_program_file(downloaded, folder.program);
        EXPECT_EQ(read_all(folder.program), new_program()) << ending.toStdString();
        EXPECT_TRUE(QFileInfo(folder.program).isExecutable());
        // Running it shows the replacement is a working executable, not only equal bytes.
        EXPECT_EQ(QProcess::execute(folder.program, {}), 0);
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Folvio")});
        EXPECT_FALSE(QFile::exists(downloaded));
    }
}

TEST(UpdateInstall, RefusedArchivesLeaveTheOldProgram)
{
    struct Case {
        const char* what;
        std::vector<Member> members;
        QString message;
    };
    const QByteArray program = new_program();
    // Every case gives the same plain message with the archive's problem as detail: a second
    // member in either order, a path leaving the folder or absolute, a link of either kind even
    // named "Folvio", a folder or a repeated name, an empty archive, and a script posing as the
    // program.
    const std::vector<Case> cases{
        {"second member",
         {{QStringLiteral("Folvio"), program}, {QStringLiteral("README"), "x"}},
         QStringLiteral("Unexpected member: README")},
        {"second member first",
         {{QStringLiteral("evil.sh"), "x"}, {QStringLiteral("Folvio"), program}},
         QStringLiteral("Unexpected member: evil.sh")},
        {"parent step", {{QStringLiteral("../Folvio"), program}}, QStringLiteral("Path traversal detected: ../Folvio")},
        {"deep parent step", {{QStringLiteral("a/../../Folvio"), program}}, QStringLiteral("Path traversal detected: a/../../Folvio")},
        {"absolute", {{QStringLiteral("/tmp/Folvio"), program}}, QStringLiteral("Path traversal detected: /tmp/Folvio")},
        {"symlink",
         {{QStringLiteral("Folvio"), {}, Member::Symlink, QStringLiteral("/bin/sh")}},
         QStringLiteral("Symlink/hardlink rejected: Folvio")},
        {"hardlink",
         {{QStringLiteral("Folvio"), {}, Member::Hardlink, QStringLiteral("/bin/sh")}},
         QStringLiteral("Symlink/hardlink rejected: Folvio")},
        {"folder named Folvio", {{QStringLiteral("Folvio"), {}, Member::Folder}}, QStringLiteral("Unexpected member: Folvio")},
        {"twice", {{QStringLiteral("Folvio"), program}, {QStringLiteral("Folvio"), program}}, QStringLiteral("Unexpected member: Folvio")},
        {"empty", {}, QStringLiteral("no program file")},
        {"not a program", {{QStringLiteral("Folvio"), "#!/bin/sh\nrm -rf ~\n"}}, QStringLiteral("not a program")},
    };
    for (const Case& c : cases) {
        ProgramFolder folder;
        QTemporaryDir downloads;
        const QString downloaded = downloads.filePath(QStringLiteral("Folvio_update_1.tar.gz"));
        write_archive(downloaded, c.members);
        try {
            install_program_file(downloaded, folder.program);
            ADD_FAILURE() << c.what << ": installed";
        } catch (const Error& e) {
            // The plain words, the archive's fault as the detail.
            EXPECT_EQ(e.message(), t(QStringLiteral("update.archive_bad"))) << c.what;
            EXPECT_TRUE(e.detail().contains(c.message)) << c.what << ": " << e.detail().toStdString();
        }
        EXPECT_EQ(read_all(folder.program), folder.old) << c.what;
        EXPECT_TRUE(QFileInfo(folder.program).isExecutable()) << c.what;
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Folvio")}) << c.what;
        // Nothing may appear one level above the downloads folder after the traversal cases.
        EXPECT_FALSE(QFile::exists(QDir(downloads.path()).filePath(QStringLiteral("../Folvio")))) << c.what;
    }

    // A damaged download.
    ProgramFolder folder;
    QTemporaryDir downloads;
    const QString downloaded = downloads.filePath(QStringLiteral("Folvio_update_2.tar.gz"));
    {
        QFile file(downloaded);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1000, 'z'));
    }
    // Bytes that are no archive at all are refused with an Error, and the old program stays.
    EXPECT_THROW(install_program_file(downloaded, folder.program), Error);
    EXPECT_EQ(read_all(folder.program), folder.old);
    EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Folvio")});
}

TEST(UpdateInstall, ReadOnlyFolderLeavesTheOldProgram)
{
    // Root ignores the folder's mode, so the refusal could not be provoked.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    ProgramFolder folder;
    QTemporaryDir downloads;
    const QString downloaded = downloads.filePath(QStringLiteral("Folvio_update_1.tar.gz"));
    write_archive(downloaded, {{QStringLiteral("Folvio"), new_program()}});
    // Without write permission nothing can be created beside the program, so the install must fail
    // before touching it.
    QFile::setPermissions(folder.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_THROW(install_program_file(downloaded, folder.program), Error);
    // The write bit is restored before the checks so the temporary folder can be removed.
    QFile::setPermissions(folder.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(read_all(folder.program), folder.old);
    EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Folvio")});
}

TEST(UpdateInstall, PackageManagedCopiesAreLeftToThePackageManager)
{
    ProgramFolder folder;
    QTemporaryDir dpkg;
    // The second argument is a folder of package lists; a list naming other paths does not claim
    // the program.
    write_all(QDir(dpkg.path()).filePath(QStringLiteral("other.list")), "/usr\n/usr/bin\n/usr/bin/other\n");
    EXPECT_FALSE(installed_by_package_manager(folder.program, dpkg.path()));
    // A list naming the program's exact path makes it package-managed, whatever the file's own
    // permissions.
    write_all(QDir(dpkg.path()).filePath(QStringLiteral("folvio.list")), "/.\n/usr\n" + QFile::encodeName(folder.program) + "\n");
    EXPECT_TRUE(installed_by_package_manager(folder.program, dpkg.path())) << "writable, as for root, and still not ours to replace";
    EXPECT_TRUE(QFileInfo(folder.program).isWritable());
}

TEST(UpdateInstall, TheNewProgramMustAnswerTheReleasesVersion)
{
    // FAKE_FOLVIO answers with the version set in FOLVIO_FAKE_VERSION, or says nothing when it is
    // unset; the variable is saved and restored at the end.
    const QByteArray fake = read_all(QStringLiteral(FAKE_FOLVIO));
    ASSERT_FALSE(fake.isEmpty());
    const QByteArray saved = qgetenv("FOLVIO_FAKE_VERSION");
    struct Case {
        const char* answers;  // nullptr: says nothing
        bool installed;
    };
    // The answer must equal the release's version exactly: "9.0.10" is refused though it begins
    // with "9.0.1", as are an older version and silence.
    for (const Case& c : {Case{"9.0.1", true}, Case{"1.12.3", false}, Case{"9.0.10", false}, Case{nullptr, false}}) {
        ProgramFolder folder;
        QTemporaryDir downloads;
        const QString downloaded = downloads.filePath(QStringLiteral("Folvio_update_1.tar.gz"));
        write_archive(downloaded, {{QStringLiteral("Folvio"), fake}});
        if (c.answers)
            qputenv("FOLVIO_FAKE_VERSION", c.answers);
        else
            qunsetenv("FOLVIO_FAKE_VERSION");
        try {
            // The third argument is the version the release announces, and a refusal message names
            // it as "Folvio 9.0.1".
            install_program_file(downloaded, folder.program, QStringLiteral("9.0.1"));
            EXPECT_TRUE(c.installed) << (c.answers ? c.answers : "silent");
            EXPECT_EQ(read_all(folder.program), fake);
        } catch (const Error& e) {
            EXPECT_FALSE(c.installed) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("Folvio 9.0.1"))) << e.message().toStdString();
            EXPECT_EQ(read_all(folder.program), folder.old);
        }
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("Folvio")});
    }
    qputenv("FOLVIO_FAKE_VERSION", saved);
}

TEST(UpdateInstall, LeftoversOfAKilledInstallGoAtTheNextStart)
{
    ProgramFolder folder;
    PrivateTemp temp;
    // Leftovers as a killed install leaves them: a ".bak" copy and a hidden ".part" file beside
    // the program, and a downloaded archive in the temporary folder; notes.txt is unrelated and
    // must stay.
    const QString backup = folder.program + QStringLiteral(".bak");
    const QString part = QDir(folder.dir.path()).filePath(QStringLiteral(".Folvio.a1B2c3.part"));
    const QString download = temp.path(QStringLiteral("Folvio_update_Xy12ab.tar.gz"));
    const QString unrelated = QDir(folder.dir.path()).filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {backup, part, download, unrelated})
        write_all(path, "x");
    // The second argument is a minimum age in seconds; with 3600 the freshly written files are too
    // young and kept.
    remove_update_leftovers(folder.program, 3600);
    EXPECT_TRUE(QFile::exists(part)) << "a young file may belong to an install under way";
    // With 0 every matching leftover goes, while the program and the unrelated file stay.
    remove_update_leftovers(folder.program, 0);
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_FALSE(QFile::exists(download));
    EXPECT_TRUE(QFile::exists(unrelated));
    EXPECT_EQ(read_all(folder.program), folder.old);
}

TEST(UpdateDownload, SizeCapCancelAndFullDisk)
{
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    set_current_language(QStringLiteral("en"));
    LocalHttpServer server;
    const QByteArray payload(300 * 1024, 'z');
    server.route(QStringLiteral("/a"), {200, payload});
    // Announces 50 GiB while sending 300 KiB, so the announced length alone must cause the
    // refusal.
    HttpRoute huge{200, payload};
    huge.announced_length = 50LL * 1024 * 1024 * 1024;
    server.route(QStringLiteral("/huge"), huge);
    // Sends no length, so only counting received bytes against the 100 KiB cap below can stop it.
    server.route(QStringLiteral("/endless"), {200, payload, false});
    HttpRoute stalled{200, payload};
    // Announces ten times what it sends and then stops sending, leaving the client waiting.
    stalled.announced_length = 10 * payload.size();
    stalled.stall = true;
    server.route(QStringLiteral("/stalled"), stalled);
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("Folvio_update_x.tar.gz"));
    qint64 cancelled_within = 0;
    auto run = [&](const QString& path, qint64 max_bytes, bool cancel = false) {
        DownloadResult result;
        UpdateSignals reporter;
        QObject::connect(&reporter, &UpdateSignals::finished, [&](const QString& p) { result.finished = p; });
        QObject::connect(&reporter, &UpdateSignals::error, [&](const QString& e) { result.error = e; });
        // The destination is made empty before each run, as the dialog does.
        write_all(dest, {});
        // On a thread of its own, as the dialog runs it (Cancel interrupts that thread).
        QThread* thread = QThread::create([&] { _download(server.url(path), dest, &reporter, sha256(payload), 5000, max_bytes); });
        thread->start();
        QElapsedTimer clock;
        clock.start();
        // Waits in 10 ms steps while processing events, because the reporter lives on this thread
        // and its signals from the worker arrive queued; after 300 ms a cancelling run asks the
        // thread to stop.
        while (!thread->wait(10)) {
            QCoreApplication::processEvents();
            if (cancel && clock.elapsed() > 300)
                thread->requestInterruption();
        }
        cancelled_within = clock.elapsed();
        // Delivers signals queued after the last wait.
        QCoreApplication::processEvents();
        delete thread;
        return result;
    };
    {
        const DownloadResult r = run(QStringLiteral("/huge"), MAX_UPDATE_BYTES);
        // The announced 50 GiB exceeds MAX_UPDATE_BYTES, so the download is refused on its
        // announced length.
        EXPECT_TRUE(r.error.contains(QStringLiteral("larger than the release states"))) << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(dest));
    }
    {
        const DownloadResult r = run(QStringLiteral("/endless"), 100 * 1024);
        EXPECT_TRUE(r.error.contains(QStringLiteral("larger than the release states"))) << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(dest));
    }
    {
        // The server sends part of the file and then nothing: Cancel stops the wait.
        const DownloadResult r = run(QStringLiteral("/stalled"), MAX_UPDATE_BYTES, true);
        EXPECT_EQ(r.error, t(QStringLiteral("progress.cancelled")));
        // Cancel must end the stalled wait within 4 s.
        EXPECT_LT(cancelled_within, 4000) << "well before the idle time-out";
        EXPECT_FALSE(QFile::exists(dest));
    }
    {
        // A cap equal to the payload's size still passes, so reaching the cap exactly is allowed.
        const DownloadResult r = run(QStringLiteral("/a"), payload.size());
        EXPECT_EQ(r.finished, dest) << r.error.toStdString();
    }
    {
        // While full is in scope the 300 KiB download cannot be written whole; the error must say
        // so and name the destination folder with native separators.
        FileSizeLimit full(64 * 1024);
        const DownloadResult r = run(QStringLiteral("/a"), MAX_UPDATE_BYTES);
        EXPECT_TRUE(r.error.contains(QStringLiteral("not enough room on the disk"))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QDir::toNativeSeparators(dir.path()))) << "where";
        EXPECT_FALSE(QFile::exists(dest));
    }
}

TEST(UpdateSignature, OnlyAFileSignedWithTheKeyPasses)
{
    // The minisign tool makes the keys and signatures, so without it there is nothing to test.
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
        GTEST_SKIP() << "minisign is not installed";
    load_translations(resource_path(QStringLiteral("app/translations.json")));
    set_current_language(QStringLiteral("en"));
    QTemporaryDir dir;
    auto in = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    auto minisign = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("minisign"), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // -W makes keys without a password; the write channel is closed so any prompt would read end
    // of input.
    minisign({"-G", "-W", "-p", in("ours.pub"), "-s", in("ours.key")});
    minisign({"-G", "-W", "-p", in("theirs.pub"), "-s", in("theirs.key")});
    const std::optional<PublicKey> ours = parse_public_key(QString::fromUtf8(read_all(in("ours.pub"))));
    const std::optional<PublicKey> theirs = parse_public_key(QString::fromUtf8(read_all(in("theirs.pub"))));
    ASSERT_TRUE(ours && theirs);
    EXPECT_FALSE(parse_public_key(QStringLiteral("not a key")));

    const QByteArray program = new_program();
    write_all(in("Folvio-Linux.tar.gz"), program);
    // Signs in the default prehashed mode; -l below makes a legacy signature, and both must
    // verify.
    minisign({"-S", "-s", in("ours.key"), "-m", in("Folvio-Linux.tar.gz"), "-x", in("prehashed.minisig")});
    minisign({"-S", "-l", "-s", in("ours.key"), "-m", in("Folvio-Linux.tar.gz"), "-x", in("legacy.minisig")});
    minisign({"-S", "-s", in("theirs.key"), "-m", in("Folvio-Linux.tar.gz"), "-x", in("theirs.minisig")});
    EXPECT_NO_THROW(verify_signature(in("Folvio-Linux.tar.gz"), read_all(in("prehashed.minisig")), *ours));
    EXPECT_NO_THROW(verify_signature(in("Folvio-Linux.tar.gz"), read_all(in("legacy.minisig")), *ours));

    auto refused = [&](const QString& file, const QByteArray& signature, const PublicKey& key) {
        try {
            verify_signature(file, signature, key);
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    };
    // A signature by another key, or checking against a key other than the signer's, is refused as
    // not Folvio's.
    EXPECT_TRUE(refused(in("Folvio-Linux.tar.gz"), read_all(in("theirs.minisig")), *ours).contains(QStringLiteral("not Folvio's")));
    EXPECT_TRUE(refused(in("Folvio-Linux.tar.gz"), read_all(in("prehashed.minisig")), *theirs).contains(QStringLiteral("not Folvio's")));
    QByteArray flipped = program;
    // Flipping one bit in the middle changes the file, which both signature modes detect.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    write_all(in("flipped.tar.gz"), flipped);
    for (const char* sig : {"prehashed.minisig", "legacy.minisig"})
        EXPECT_TRUE(refused(in("flipped.tar.gz"), read_all(in(sig)), *ours).contains(QStringLiteral("does not match"))) << sig;
    // A trusted comment changed after signing.
    QByteArray comment = read_all(in("prehashed.minisig"));
    // The trusted comment is covered by its own signature, so editing it fails verification.
    comment.replace("trusted comment: ", "trusted comment: x");
    EXPECT_TRUE(refused(in("Folvio-Linux.tar.gz"), comment, *ours).contains(QStringLiteral("does not match")));
    // Bytes that are not a signature at all are refused as unreadable, not as a mismatch.
    EXPECT_TRUE(refused(in("Folvio-Linux.tar.gz"), QByteArray("garbage"), *ours).contains(QStringLiteral("cannot be read")));

    // Through the download: the signature is fetched and checked after the digest.
    LocalHttpServer server;
    server.route(QStringLiteral("/asset"), {200, program});
    server.route(QStringLiteral("/asset.minisig"), {200, read_all(in("prehashed.minisig"))});
    server.route(QStringLiteral("/bad.minisig"), {200, read_all(in("theirs.minisig"))});
    const QString dest = in("Folvio_update_1.tar.gz");
    auto fetch = [&](const QString& signature_path) {
        DownloadResult result;
        UpdateSignals reporter;
        QObject::connect(&reporter, &UpdateSignals::finished, [&](const QString& p) { result.finished = p; });
        QObject::connect(&reporter, &UpdateSignals::error, [&](const QString& e) { result.error = e; });
        write_all(dest, {});
        // SignatureCheck carries the key and the signature's address; an empty address stands for
        // a release offering no signature, which is refused.
        _download(server.url(QStringLiteral("/asset")), dest, &reporter, sha256(program), 5000, MAX_UPDATE_BYTES,
                  SignatureCheck{*ours, signature_path.isEmpty() ? QString() : server.url(signature_path)});
        return result;
    };
    EXPECT_EQ(fetch(QStringLiteral("/asset.minisig")).finished, dest);
    const DownloadResult missing = fetch(QString());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("no signature"))) << missing.error.toStdString();
    // A missing or refused signature deletes the download, as the digest failures do.
    EXPECT_FALSE(QFile::exists(dest));
    const DownloadResult wrong = fetch(QStringLiteral("/bad.minisig"));
    EXPECT_TRUE(wrong.error.contains(QStringLiteral("not Folvio's"))) << wrong.error.toStdString();
    EXPECT_FALSE(QFile::exists(dest));
}
