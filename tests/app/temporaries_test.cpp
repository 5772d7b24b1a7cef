// A signal that ends the program leaves no copy of a document in the temporary folder, and
// a damaged file is repaired once for all its readers.

#include "support/fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace folvio;
using namespace folvio::testing;

namespace {

QStringList program_folders(const QString& temp, const QString& pattern = QStringLiteral("folvio*"))
{
    return QDir(temp).entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(ProgramTemporaries, ASignalEndingTheProgramRemovesItsOneRepairedCopy)
{
    TempDir dir;
    QDir().mkpath(dir.file("tmp"));
    QDir().mkpath(dir.file("home"));
    QDir().mkpath(dir.file("runtime"));
    // MuPDF finds no page in it: the viewer, its render and its thumbnail jobs read qpdf's
    // repaired copy.
    const QString damaged = make_qpdf_only_pdf(dir.file("no_count.pdf"));
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), dir.file("tmp"));
        env.insert(QStringLiteral("HOME"), dir.file("home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.file("runtime"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(FOLVIO_APP), {QStringLiteral("--new-window"), damaged});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !program_folders(dir.file("tmp"), QStringLiteral("folvio-*-repair-*")).isEmpty(); }, 20000));
        // The page renders and thumbnails have had their time.
        QTest::qWait(1500);
        EXPECT_EQ(program_folders(dir.file("tmp"), QStringLiteral("folvio-*-repair-*")).size(), 1)
            << program_folders(dir.file("tmp")).join(' ').toStdString();
        ::kill(pid_t(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(program_folders(dir.file("tmp")).isEmpty()) << program_folders(dir.file("tmp")).join(' ').toStdString();
    }
}
