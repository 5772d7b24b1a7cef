// folvio-cli ended by SIGTERM or SIGINT while Ghostscript runs: the child ends with it and no
// temporary file of the run stays behind.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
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
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        QDir().mkpath(dir.file("bin"));
        QDir().mkpath(dir.file("tmp"));
        const QString pid_file = dir.file("gs.pid");
        // A stand-in Ghostscript that leaves a file in its temporary folder and runs on.
        QFile gs(dir.file("bin/gs"));
        ASSERT_TRUE(gs.open(QIODevice::WriteOnly));
        gs.write("#!/bin/sh\necho $$ > '" + pid_file.toUtf8() + "'\ntouch \"$TMPDIR/gs_leftover\"\nexec sleep 60\n");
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
