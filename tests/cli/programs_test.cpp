// folvio-cli runs the PDF commands itself, without Qt Gui and the office libraries, and hands
// every other command to the window program, which it looks for only beside itself.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace folvio::testing;

#if defined(__linux__) && defined(FOLVIO_CLI_HANDS_OVER)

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

TEST(CliPrograms, WithoutTheWindowProgramBesideItOnlyTheHandedOverCommandsFail)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("bin")) && QDir().mkpath(dir.file("work")));
    const QString lonely = dir.file("bin/folvio-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVIO_CLI), lonely));
    // The working folder holds a real window program: it is not the one beside folvio-cli and
    // must not be run.
    const QString full = QStringLiteral(FOLVIO_WINDOW_PROGRAM);
    ASSERT_TRUE(QFile::copy(full, dir.file("work/folvio")));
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

    for (const QStringList& args :
         {QStringList{"render", input, "--page", "1", "-o", dir.file("page.png")}, QStringList{"--help"}, QStringList{}}) {
        const CliRun handed = run(args);
        EXPECT_EQ(handed.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(handed.err.contains("run by the program folvio, which could not be started")) << handed.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("page.png")));
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("Folvio ")) << version.out.toStdString();

    // Beside it, the window program runs the command with its arguments, as the command line.
    ASSERT_TRUE(QFile::copy(full, dir.file("bin/folvio")));
    const CliRun rendered = run({"render", input, "--page", "1", "-o", dir.file("page.png")});
    EXPECT_EQ(rendered.status, 0) << rendered.err.toStdString();
    EXPECT_TRUE(QFileInfo(dir.file("page.png")).size() > 0);
}

#endif
