// folvio-cli ended by a signal (SIGTERM, SIGINT, or a crash: SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE) while Ghostscript runs or while its output is being written: children end with it,
// no temporary file of the run stays behind, and an existing destination is untouched.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace folvio::testing;

namespace {

bool alive(qint64 pid)
{
    // A zombie still answers kill(0): read its state instead.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool wait_for(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

TEST(CliSignals, EndingTheRunEndsGhostscriptAndRemovesTemporaryFiles)
{
    for (const int sig : {SIGTERM, SIGINT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        QDir().mkpath(dir.file("bin"));
        QDir().mkpath(dir.file("tmp"));
        const QString pid_file = dir.file("gs.pid");
        // A stand-in Ghostscript that leaves a file in its temporary folder and runs on. Its
        // process number is written once the file is there: the signal then comes after the
        // file, not while the clean-up may already be under way.
        QFile gs(dir.file("bin/gs"));
        ASSERT_TRUE(gs.open(QIODevice::WriteOnly));
        gs.write("#!/bin/sh\ntouch \"$TMPDIR/gs_leftover\"\necho $$ > '" + pid_file.toUtf8() + ".new'\nmv '" + pid_file.toUtf8() + ".new' '" +
                 pid_file.toUtf8() + "'\nexec sleep 60\n");
        gs.close();
        gs.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString input = make_pdf(dir.path(), "in.pdf", 3);

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.file("bin") + ":" + env.value("PATH"));
        env.insert("TMPDIR", dir.file("tmp"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(FOLVIO_CLI), {"compress", input, "-o", dir.file("out.pdf")});
        ASSERT_TRUE(cli.waitForStarted());
        ASSERT_TRUE(wait_for([&] { return QFile(pid_file).size() > 0; })) << "Ghostscript never started";
        QFile pf(pid_file);
        pf.open(QIODevice::ReadOnly);
        const qint64 gs_pid = pf.readAll().trimmed().toLongLong();
        ASSERT_GT(gs_pid, 0);
        ASSERT_TRUE(wait_for([&] { return !QDir(dir.file("tmp")).isEmpty(); }));

        ::kill(pid_t(cli.processId()), sig);
        ASSERT_TRUE(cli.waitForFinished(10000));
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);  // ended by the signal
        EXPECT_TRUE(wait_for([&] { return !alive(gs_pid); })) << "Ghostscript outlived folvio-cli";
        EXPECT_TRUE(QDir(dir.file("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << QDir(dir.file("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
        EXPECT_EQ(QDir(dir.path()).entryList({".*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST(CliSignals, ACrashWhileWritingRemovesTheWritersFileAndKeepsTheDestination)
{
    for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        QDir().mkpath(dir.file("tmp"));
        // The run waits on a named pipe as its input after making its output's temporary
        // file beside the destination.
        const QString input = dir.file("in.pdf");
        ASSERT_EQ(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        const QString output = dir.file("out.pdf");
        {
            QFile existing(output);
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write("the earlier result");
        }
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.file("tmp"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(FOLVIO_CLI), {"page-numbers", input, "-o", output});
        ASSERT_TRUE(cli.waitForStarted());
        const auto parts = [&] { return QDir(dir.path()).entryList({".out.pdf.*.part"}, QDir::Files | QDir::Hidden); };
        ASSERT_TRUE(wait_for([&] { return !parts().isEmpty(); })) << "the output was never started";
        ASSERT_FALSE(QDir(dir.file("tmp")).isEmpty());

        ::kill(pid_t(cli.processId()), sig);
        ASSERT_TRUE(cli.waitForFinished(10000));
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(parts(), QStringList());
        EXPECT_EQ(QDir(dir.file("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QFile existing(output);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), "the earlier result");
    }
}
