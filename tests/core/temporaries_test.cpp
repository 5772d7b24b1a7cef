// What runs that died left in the temporary folder is removed at the next start, and only
// that: folders of this program, of this user, older than a day, whose process is gone.

#include "core/cleanup.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/time.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Sets a path's modification time hours back (the link itself for a link).
void age(const QString& path, int hours)
{
    const time_t when = time(nullptr) - time_t(hours) * 3600;
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

QString make_folder(const QString& path, int hours)
{
    QDir().mkpath(path);
    QFile file(QDir(path).filePath(QStringLiteral("copy.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write("%PDF-1.7\n");
    file.close();
    age(path, hours);
    return path;
}

}  // namespace

TEST(Temporaries, OnlyFoldersLeftByEndedRunsOlderThanADayAreRemoved)
{
    PrivateTemp temp;
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 running = QCoreApplication::applicationPid();

    const QString dead_old = make_folder(temp.path(QStringLiteral("folvio-%1-pipeline-aaaaaa").arg(gone)), 30);
    const QString older_name = make_folder(temp.path(QStringLiteral("folvio_repair_bbbbbb")), 30);
    const QString dead_recent = make_folder(temp.path(QStringLiteral("folvio-%1-compress-cccccc").arg(gone)), 2);
    const QString alive_old = make_folder(temp.path(QStringLiteral("folvio-%1-repair-dddddd").arg(running)), 30);
    const QString init_old = make_folder(temp.path(QStringLiteral("folvio-1-repair-eeeeee")), 30);
    const QString other_old = make_folder(temp.path(QStringLiteral("other-program-ffffff")), 30);
    // A file of the program (a signature image) and a link to a folder elsewhere stay.
    QFile signature(temp.path(QStringLiteral("folvio_signature_gggggg.png")));
    signature.open(QIODevice::WriteOnly);
    signature.close();
    age(signature.fileName(), 30);
    TempDir elsewhere;
    const QString target = make_folder(elsewhere.file(QStringLiteral("kept")), 30);
    ASSERT_TRUE(QFile::link(target, temp.path(QStringLiteral("folvio-%1-link-hhhhhh").arg(gone))));
    age(temp.path(QStringLiteral("folvio-%1-link-hhhhhh").arg(gone)), 30);

    EXPECT_EQ(remove_stale_temporaries(), 2);
    EXPECT_FALSE(QFileInfo::exists(dead_old));
    EXPECT_FALSE(QFileInfo::exists(older_name));
    for (const QString& kept : {dead_recent, alive_old, init_old, other_old, signature.fileName()})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("copy.pdf"))));
}

TEST(Temporaries, FolderNamesCarryTheProgramAndTheProcess)
{
    const QString pattern = temporary_folder_pattern(QStringLiteral("pipeline"));
    EXPECT_EQ(QFileInfo(pattern).fileName(), QStringLiteral("folvio-%1-pipeline-XXXXXX").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(QFileInfo(pattern).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
}
