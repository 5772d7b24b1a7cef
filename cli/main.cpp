// folvio-cli: the program's PDF operations for scripts and measurements.
//
// Built as two programs sharing the commands (see cli/CMakeLists.txt), folvio-cli runs the
// commands that only read and write PDFs itself and hands every other one to the window
// program, which runs it as the command line when it is started under the name folvio-cli.

#include "cli/cli.h"

#ifdef FOLVIO_CLI_HANDS_OVER
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Runs the window program beside this one, in this process, as the command line with the
// same arguments. It is looked for only in this program's own folder, never through PATH
// or the working folder. Returns only when it could not be started.
int hand_over(char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    int failure = 0;
    if (length > 0 && size_t(length) < sizeof self) {
        std::string path(self, size_t(length));
        path.erase(path.rfind('/') + 1);
        path += "folvio";
        // The name the window program knows the command line by.
        static char name[] = "folvio-cli";
        argv[0] = name;
        ::execv(path.c_str(), argv);
        failure = errno;
    } else {
        failure = length < 0 ? errno : ENAMETOOLONG;
    }
    std::fprintf(stderr,
                 "folvio-cli: this command is run by the program folvio, which could not be started (%s). "
                 "Installing Folvio again puts it back.\n",
                 std::strerror(failure));
    return 1;
}

}  // namespace
#endif

int main(int argc, char** argv)
{
#ifdef FOLVIO_CLI_HANDS_OVER
    if (!folvio::cli::runs_here(argc, argv))
        return hand_over(argv);
#endif
    return folvio::cli::main_entry(argc, argv);
}
