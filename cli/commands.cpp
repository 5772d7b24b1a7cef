/*
 * Fallback dispatcher that knows no commands: it only prints the usage text and picks the exit
 * status, 0 with the text on stdout for --help or -h, 2 with the text on stderr for no arguments
 * or any other first word.
 */
#include "cli/commands.h"

#include <QTextStream>
#include <cstdio>

namespace folvio::cli {

namespace {

const char* USAGE =
    "usage: folvio-cli <command> [options] <inputs>\n"
    "\n"
    "Commands:\n"
    "  (none yet)\n"
    "\n"
    "Run 'folvio-cli <command> --help' for a command's options.\n";

}  // namespace

int run(const QStringList& args)
{
    if (args.isEmpty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::fprintf(stderr, "folvio-cli: unknown command '%s'\n", qPrintable(args.first()));
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace folvio::cli
