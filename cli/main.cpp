// folvio-cli: the program's PDF operations for scripts and measurements.
//   folvio-cli <command> [options] <inputs>
// Exit status: 0 success, 1 the operation failed, 2 bad usage.

#include "cli/commands.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return folvio::cli::run(QCoreApplication::arguments().mid(1));
}
