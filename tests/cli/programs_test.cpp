// folvio-cli runs the PDF commands itself, without Qt Gui and the office libraries, and hands
// every other command to folvio-cli-full, which it finds only beside itself or in the
// installation's own folder.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace folvio::testing;

#ifdef __linux__

TEST(CliPrograms, PdfCommandsLinkWithoutQtGuiOrTheOfficeLibraries)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(FOLVIO_CLI)});
    ASSERT_TRUE(readelf.waitForFinished(20000));
    ASSERT_EQ(readelf.exitCode(), 0);
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QLatin1String("libqpdf"))) << needed.toStdString();
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libzip", "libxlsxwriter"})
        EXPECT_FALSE(needed.contains(QLatin1String(library))) << library;
}

TEST(CliPrograms, WithoutTheFullProgramOnlyTheOtherCommandsFailAndSaySo)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("bin")) && QDir().mkpath(dir.file("work")));
    const QString lonely = dir.file("bin/folvio-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVIO_CLI), lonely));
    // The working folder holds a real folvio-cli-full: it is not the program's own and must
    // not be run.
    const QString full = QFileInfo(QStringLiteral(FOLVIO_CLI)).absolutePath() + QStringLiteral("/folvio-cli-full");
    ASSERT_TRUE(QFile::copy(full, dir.file("work/folvio-cli-full")));
    const QString input = make_pdf(dir.path(), QStringLiteral("in.pdf"), 2);
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(dir.file("work"));
        process.start(lonely, args);
        process.waitForFinished(60000);
        return CliRun{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                      QString::fromLocal8Bit(process.readAllStandardError())};
    };

    const CliRun rotated = run({"rotate", input, "--angle", "90", "-o", dir.file("turned.pdf")});
    EXPECT_EQ(rotated.status, 0) << rotated.err.toStdString();
    EXPECT_EQ(read_rotation(dir.file("turned.pdf"), 1), 90);

    for (const QStringList& args : {QStringList{"render", input, "--page", "1", "-o", dir.file("page.png")}, QStringList{"--help"}, QStringList{}}) {
        const CliRun handed = run(args);
        EXPECT_EQ(handed.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(handed.err.contains("folvio-cli-full, which could not be started")) << handed.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("page.png")));
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("Folvio ")) << version.out.toStdString();

    // Beside it, folvio-cli-full takes the command with its arguments.
    ASSERT_TRUE(QFile::copy(full, dir.file("bin/folvio-cli-full")));
    const CliRun rendered = run({"render", input, "--page", "1", "-o", dir.file("page.png")});
    EXPECT_EQ(rendered.status, 0) << rendered.err.toStdString();
    EXPECT_TRUE(QFileInfo(dir.file("page.png")).size() > 0);
}

#endif
