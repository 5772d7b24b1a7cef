// A second start of the program hands its files to the window already running.

#include "app/single_instance.h"
#include "app/viewer/panel.h"
#include "app/window/window.h"
#include "support/fixtures.h"
#include "window_support.h"

#include <QFile>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Every start in these tests meets in a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    QProcess* start_program(const QStringList& args, const QString& folder = QString())
    {
        auto* process = new QProcess();
        if (!folder.isEmpty())
            process->setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(FOLVIO_APP), args);
        return process;
    }

    QTemporaryDir runtime_;
    QByteArray saved_;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartAddsItsFilesAsTabsAndEnds)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.pdf", 2);
    MainWindow win;
    InstanceServer server;
    QObject::connect(&server, &InstanceServer::files_received, &win, &MainWindow::_open_handed_files);
    ASSERT_TRUE(server.listen());
    EXPECT_TRUE(QFile::exists(instance_socket_path()));

    // Relative paths are made absolute by the sender, whose working folder may differ.
    std::unique_ptr<QProcess> second(start_program({QStringLiteral("a.pdf"), b}, dir.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(win.viewers().size(), 2);
    EXPECT_EQ(win.viewers()[0]->current_path(), a);
    EXPECT_EQ(win.viewers()[1]->current_path(), b);

    // A file that is already open is shown in its tab, not opened twice.
    std::unique_ptr<QProcess> third(start_program({a}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->state() == QProcess::NotRunning; }, 20000));
    QTest::qWait(100);
    EXPECT_EQ(win.viewers().size(), 2);
    EXPECT_EQ(parts(win).tab_bar->currentIndex(), 0);
}

TEST_F(SingleInstanceTest, NoAnswerMeansStartAlone)
{
    // Nothing listens: the hand-over fails at once.
    EXPECT_FALSE(hand_to_running_instance({QStringLiteral("/x.pdf")}, 500));
    // A socket left behind by a program that ended is taken over.
    {
        InstanceServer first;
        ASSERT_TRUE(first.listen());
    }
    QFile leftover(instance_socket_path());
    leftover.open(QIODevice::WriteOnly);
    leftover.close();
    EXPECT_FALSE(hand_to_running_instance({}, 500));
    InstanceServer server;
    EXPECT_TRUE(server.listen());
    QStringList received{QStringLiteral("unset")};
    QObject::connect(&server, &InstanceServer::files_received, [&](const QStringList& paths) { received = paths; });
    // A start without files brings the window forward.
    std::unique_ptr<QProcess> second(start_program({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, ABusyWindowStaysTheRunningOneAndItsSocketIsOwnerOnly)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    InstanceServer server;
    ASSERT_TRUE(server.listen());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(instance_socket_path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << info.st_mode;
    QStringList received;
    QObject::connect(&server, &InstanceServer::files_received, [&](const QStringList& paths) { received = paths; });

    // A second listener never takes a live socket, nor removes it.
    {
        InstanceServer other;
        EXPECT_FALSE(other.listen());
    }
    EXPECT_TRUE(instance_socket_is_live());

    // The window is busy for longer than a second start used to wait (a long compress, an
    // editor write): its event loop does not run.
    std::unique_ptr<QProcess> second(start_program({a}));
    ASSERT_TRUE(second->waitForStarted());
    QThread::sleep(4);
    EXPECT_EQ(second->state(), QProcess::Running);
    // Once the window is free again it takes the files, and the second start ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(received, QStringList{a});
    EXPECT_TRUE(instance_socket_is_live());
}
