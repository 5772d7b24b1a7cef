// Updates as the user meets them: the start-up check against a feed on the loopback host,
// the workspace-bar button and the question, and the update dialog's states.

#include "app/window/updater.h"
#include "app/window/window.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/update/release.h"
#include "core/update/signature.h"
#include "prompt_recorder.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "window_support.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// The feed path for repo "o/n", which SetUp writes into the config.
const QString LATEST = QStringLiteral("/repos/o/n/releases/latest");

// Builds a release record with tag "v9.0" and the given notes; with with_asset it also lists one
// asset named for this platform, downloaded from /asset on the local server.
QJsonObject release(LocalHttpServer& server, const QString& body, bool with_asset = true)
{
    QJsonArray assets;
    if (with_asset)
        assets << QJsonObject{{QStringLiteral("name"), platform_asset_name()},
                              {QStringLiteral("browser_download_url"), server.url(QStringLiteral("/asset"))}};
    return QJsonObject{
        {QStringLiteral("tag_name"), QStringLiteral("v9.0")}, {QStringLiteral("body"), body}, {QStringLiteral("assets"), assets}};
}

// Update downloads named Folvio_update_* in the temporary folder; the tests compare this list
// before and after to check that no download is left behind.
QStringList update_files()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("Folvio_update_*")});
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The opt-out variable is saved and unset so that a MainWindow built in a test runs its
        // start-up check.
        saved_ = qgetenv("FOLVIO_NO_UPDATE_CHECK");
        qunsetenv("FOLVIO_NO_UPDATE_CHECK");
        // The config sends update requests to the loopback server under repo "o/n", so the
        // start-up check asks for LATEST.
        _atomic_write_config(Json{{"update_api_base", server.url(QString()).toStdString()}, {"update_repo", "o/n"}});
        // English is fixed so that the t() strings compared below match what the window shows.
        set_current_language(QStringLiteral("en"));
    }
    void TearDown() override
    {
        qputenv("FOLVIO_NO_UPDATE_CHECK", saved_);
        // Unset again in case a test stopped before its own unset.
        qunsetenv("SNAP");
        QFile::remove(config_path());
        set_current_language(QStringLiteral("en"));
    }
    LocalHttpServer server;
    QByteArray saved_;
    // Each test downloads into a temporary folder of its own: tests run side by side must
    // not see each other's files.
    PrivateTemp temp_;
};

}  // namespace

TEST_F(UpdaterTest, NewerReleaseShowsTheButtonAsksAndOpensTheDialog)
{
    server.route(LATEST, {200, QJsonDocument(release(server, QStringLiteral("## New features\n- faster"))).toJson()});
    PromptRecorder prompts;
    // Answers the install question with No, so the button must stay visible.
    prompts.answer_button(QMessageBox::No);
    MainWindow win;
    // The check runs after the window is built, so the test waits up to five seconds for the
    // Question to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.of_kind(prompts::Kind::Question).isEmpty(); }, 5000));
    const prompts::Request question = prompts.of_kind(prompts::Kind::Question)[0];
    EXPECT_EQ(question.title, QStringLiteral("Folvio"));
    EXPECT_EQ(question.text, t(QStringLiteral("update.available"), {{QStringLiteral("version"), QStringLiteral("v9.0")}}) +
                                 QStringLiteral("\n\n") + t(QStringLiteral("update.installer_info")) + QStringLiteral("\n\n") +
                                 t(QStringLiteral("update.install")) + QStringLiteral("?"));
    // "No" keeps the button; the button opens the dialog.
    EXPECT_TRUE(parts(win).update_btn->isVisibleTo(&win));
    QString title;
    QString notes;
    // The dialog is modal, so click() blocks inside its event loop; this zero-delay timer runs
    // there, reads the title and notes, and rejects the dialog so click() returns. With no modal
    // dialog, title stays empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<UpdateDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        notes = dialog->findChild<QPlainTextEdit*>()->toPlainText();
        dialog->reject();
    });
    parts(win).update_btn->click();
    EXPECT_EQ(title, QStringLiteral("Folvio — Update"));
    // The "## New features" heading of the release body is shown as uppercase text followed by a
    // blank line.
    EXPECT_EQ(notes, QStringLiteral("NEW FEATURES\n\n- faster"));
    // Exactly one request: opening the dialog does not fetch the feed again.
    EXPECT_EQ(server.requests(), QList<QString>{LATEST});
}

TEST_F(UpdaterTest, NoRequestInsideSnapAndNoButtonForTheSameVersion)
{
    server.route(LATEST, {200, QJsonDocument(release(server, QString())).toJson()});
    {
        // With SNAP set, no request may reach the server within 300 ms and no button may appear.
        qputenv("SNAP", "/snap/folvio/1");
        PromptRecorder prompts;
        MainWindow win;
        QTest::qWait(300);
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(parts(win).update_btn->isVisibleTo(&win));
        qunsetenv("SNAP");
    }
    QJsonObject same = release(server, QString());
    // The tag is replaced with one the test expects to count as not newer, so neither button nor
    // question may appear.
    same.insert(QStringLiteral("tag_name"), QStringLiteral("v1.12.3"));
    server.route(LATEST, {200, QJsonDocument(same).toJson()});
    PromptRecorder prompts;
    MainWindow win;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
    // Waiting for the request alone is too early; the extra 200 ms lets the reply be handled
    // before the checks.
    QTest::qWait(200);
    EXPECT_FALSE(parts(win).update_btn->isVisibleTo(&win));
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(UpdaterTest, DialogWithoutAssetCannotInstall)
{
    // German is chosen, and the expected texts come from t() in that same language, so the checks
    // still hold.
    set_current_language(QStringLiteral("de"));
    UpdateDialog dialog(release(server, QString(), false));
    EXPECT_FALSE(dialog.install_enabled());
    EXPECT_EQ(dialog.status_text(), t(QStringLiteral("update.no_asset")));
    // An empty release body shows the no-notes text.
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>()->toPlainText(), t(QStringLiteral("update.no_notes")));
}

TEST_F(UpdaterTest, DialogRefusesAWrongChecksumThenInstallsAGoodOne)
{
    const QByteArray payload = QByteArray(200000, 'p');
    const QString good = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    // Sixty-four '1' characters: a digest of the right length that does not match the payload.
    const QString wrong = QString(QLatin1Char('1')).repeated(64);
    server.route(QStringLiteral("/asset"), {200, payload});
    const QStringList before = update_files();

    QStringList installed;
    QByteArray installed_bytes;
    // The release notes hold "digest  asset-name". The stub installer records the path and the
    // bytes it finds there, then removes the file, so the temporary folder returns to its earlier
    // state.
    auto run = [&](const QString& digest) {
        UpdateDialog* dialog = new UpdateDialog(release(server, digest + QStringLiteral("  ") + platform_asset_name()));
        dialog->set_installer([&](const QString& path) {
            installed << path;
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            installed_bytes = file.readAll();
            QFile::remove(path);
        });
        return dialog;
    };

    std::unique_ptr<UpdateDialog> refused(run(wrong));
    // The install button is the last push button in the dialog.
    auto* install = refused->findChildren<QPushButton*>().constLast();
    ASSERT_EQ(install->text(), t(QStringLiteral("update.install")));
    install->click();
    // Install is disabled while the download runs and enabled again once it has failed.
    EXPECT_FALSE(refused->install_enabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused->install_enabled(); }, 10000));
    EXPECT_TRUE(refused->status_text().startsWith(t(QStringLiteral("update.error")) + QLatin1Char(' ')));
    EXPECT_TRUE(refused->status_text().contains(QStringLiteral("SHA256 mismatch: expected ") + wrong));
    EXPECT_TRUE(installed.isEmpty());
    EXPECT_EQ(update_files(), before);  // the unverified download is gone

    std::unique_ptr<UpdateDialog> accepted(run(good));
    accepted->findChildren<QPushButton*>().constLast()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !installed.isEmpty(); }, 10000));
    // The installer receives the complete downloaded payload, byte for byte.
    EXPECT_EQ(installed_bytes, payload);
    EXPECT_TRUE(QFileInfo(installed[0]).fileName().startsWith(QLatin1String("Folvio_update_")));
    // After the installer has been handed the file, the status moves on to the applying text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted->status_text().startsWith(t(QStringLiteral("update.applying"))); }, 2000));
    EXPECT_EQ(update_files(), before);
}

TEST_F(UpdaterTest, InstallAsksAboutUnsavedResultsFirstAndCancelInstallsNothing)
{
    TempDir dir;
    const QString original = make_pdf(dir.path(), "a.pdf", 1);
    const QString result = make_pdf(dir.path(), "result.pdf", 2);
    const QByteArray payload = QByteArray(1000, 'p');
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    server.route(QStringLiteral("/asset"), {200, payload});
    const QStringList before = update_files();
    // A hash of the running test binary, used to prove that the cancelled install replaced
    // nothing.
    const QByteArray program = [] {
        QFile f(QCoreApplication::applicationFilePath());
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }();

    // No start-up check here; only the dialog may talk to the server.
    qputenv("FOLVIO_NO_UPDATE_CHECK", "1");
    MainWindow win;
    win._load_and_track(original);
    // A pipeline result on the opened viewer gives the window an unsaved result to ask about.
    win._on_pipeline_done(result);
    PromptRecorder prompts;
    prompts.answer_button(QMessageBox::Cancel);  // "save the result first?" -> Cancel

    // Parented to the window, so the dialog can ask about that window's unsaved results before
    // installing.
    UpdateDialog dialog(release(server, digest + QStringLiteral("  ") + platform_asset_name()), &win);
    dialog.findChildren<QPushButton*>().constLast()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.install_enabled(); }, 10000));
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    // Cancel at the question ends the install with the cancelled status, keeps the result unsaved,
    // and leaves no download behind.
    EXPECT_TRUE(dialog.status_text().endsWith(t(QStringLiteral("progress.cancelled"))));
    EXPECT_TRUE(win._viewer_has_unsaved(win.viewers()[0]));
    EXPECT_EQ(update_files(), before);
    QFile f(QCoreApplication::applicationFilePath());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), program);
}

TEST_F(UpdaterTest, WithAKeyOnlyASignedAssetInstallsAndCancelStopsADownload)
{
    if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
        GTEST_SKIP() << "minisign is not installed";
    TempDir dir;
    const QByteArray payload = QByteArray(200000, 's');
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    write_all(dir.file("asset"), payload);
    // Creates a key pair without a password (-W), then signs the asset into asset.minisig; any
    // non-zero exit stops the test.
    for (const QStringList& args : {QStringList{"-G", "-W", "-p", dir.file("k.pub"), "-s", dir.file("k.key")},
                                    QStringList{"-S", "-s", dir.file("k.key"), "-m", dir.file("asset"), "-x", dir.file("asset.minisig")}})
        ASSERT_EQ(QProcess::execute(QStringLiteral("minisign"), args), 0);
    const std::optional<PublicKey> key = parse_public_key(QString::fromUtf8(read_all(dir.file("k.pub"))));
    ASSERT_TRUE(key);
    server.route(QStringLiteral("/asset"), {200, payload});
    server.route(QStringLiteral("/asset.minisig"), {200, read_all(dir.file("asset.minisig"))});
    const QStringList before = update_files();

    // The same release as before, plus, when asked for, a second asset with the ".minisig" name
    // pointing at the signature route.
    auto signed_release = [&](bool with_signature) {
        QJsonObject r = release(server, digest + QStringLiteral("  ") + platform_asset_name());
        QJsonArray assets = r.value(QStringLiteral("assets")).toArray();
        if (with_signature)
            assets << QJsonObject{{QStringLiteral("name"), platform_asset_name() + QStringLiteral(".minisig")},
                                  {QStringLiteral("browser_download_url"), server.url(QStringLiteral("/asset.minisig"))}};
        r.insert(QStringLiteral("assets"), assets);
        return r;
    };
    QStringList installed;
    // Each dialog gets the key and a stub installer, and the download starts at once through the
    // install button.
    auto run = [&](const QJsonObject& release_record) {
        auto dialog = std::make_unique<UpdateDialog>(release_record);
        dialog->set_public_key(key);
        dialog->set_installer([&](const QString& path) {
            installed << path;
            QFile::remove(path);
        });
        dialog->findChildren<QPushButton*>().constLast()->click();
        return dialog;
    };

    std::unique_ptr<UpdateDialog> unsigned_one = run(signed_release(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unsigned_one->install_enabled(); }, 10000));
    EXPECT_TRUE(unsigned_one->status_text().contains(t(QStringLiteral("update.signature_missing"))))
        << unsigned_one->status_text().toStdString();
    // With a key set, a matching checksum alone is refused when the signature is missing.
    EXPECT_TRUE(installed.isEmpty());
    EXPECT_EQ(update_files(), before);

    std::unique_ptr<UpdateDialog> signed_one = run(signed_release(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !installed.isEmpty(); }, 10000));
    bool said = false;
    // Any label may carry the verified message, so all labels of the dialog are searched.
    for (const QLabel* label : signed_one->findChildren<QLabel*>())
        said = said || label->text() == t(QStringLiteral("update.signature_verified"));
    EXPECT_TRUE(said) << "the dialog says the signature was verified";

    // A server that sends part of the file and then nothing: Cancel ends the download and
    // closes the dialog, leaving no file.
    HttpRoute stalled{200, payload};
    // The route announces ten times the payload's length and then stalls, so the download never
    // completes by itself.
    stalled.announced_length = 10 * payload.size();
    stalled.stall = true;
    server.route(QStringLiteral("/asset"), stalled);
    std::unique_ptr<UpdateDialog> cancelled = run(signed_release(true));
    ASSERT_TRUE(cancelled->download_running());
    // The wait lets part of the file arrive before the cancel.
    QTest::qWait(300);
    QSignalSpy closed(cancelled.get(), &QDialog::rejected);
    cancelled->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 5000));
    EXPECT_FALSE(cancelled->download_running());
    // The count stays at one, the signed install from before: the cancelled download reaches no
    // installer and leaves no file.
    EXPECT_EQ(installed.size(), 1);
    EXPECT_EQ(update_files(), before);
}
