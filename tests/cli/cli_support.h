/*
 * Starts the folvio-cli binary whose path is built in as FOLVIO_CLI, optionally feeds it standard
 * input, waits up to two minutes and returns its exit code with everything it wrote to stdout and
 * stderr.
 */
#pragma once
// Runs folvio-cli as a user would and collects what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace folvio::testing {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

inline CliRun run_cli(const QStringList& args, const QByteArray& stdin_data = {})
{
    QProcess process;
    process.start(QStringLiteral(FOLVIO_CLI), args);
    process.waitForStarted();
    if (!stdin_data.isEmpty())
        process.write(stdin_data);
    // Closing the channel gives the program end of input even when nothing was written.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    // A crash gives status -1 instead of an exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace folvio::testing
