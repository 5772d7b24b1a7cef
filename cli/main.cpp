// folvio-cli: the program's PDF operations for scripts and measurements.

#include "cli/cli.h"
#include "core/cleanup.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#ifdef FOLVIO_CLI_FULL_INSTALLED
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Runs folvio-cli-full, which holds the commands this program does not, in this process with
// the same arguments. It is looked for only in this program's own folder (build folder) and
// in the installation's libexec folder named relative to it, never through PATH or the
// working folder. Returns only when it could not be started.
int hand_over(char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    int failure = ENOENT;
    if (length > 0 && size_t(length) < sizeof self) {
        std::string folder(self, size_t(length));
        folder.erase(folder.rfind('/') + 1);
        for (const char* name : {FOLVIO_CLI_FULL_INSTALLED, "folvio-cli-full"}) {
            const std::string path = folder + name;
            ::execv(path.c_str(), argv);
            if (errno != ENOENT)
                failure = errno;
        }
    } else {
        failure = length < 0 ? errno : ENAMETOOLONG;
    }
    std::fprintf(stderr,
                 "folvio-cli: this command is run by folvio-cli-full, which could not be started (%s). "
                 "Installing Folvio again puts it back.\n",
                 std::strerror(failure));
    return 1;
}

}  // namespace
#endif

int main(int argc, char** argv)
{
#ifdef FOLVIO_CLI_FULL_INSTALLED
    if (!folvio::cli::runs_here(argc, argv))
        return hand_over(argv);
#endif
    QCoreApplication app(argc, argv);
    // What a run that died left in the temporary folder goes first.
    folvio::remove_stale_temporaries();
    // Every temporary file of the run (and of the programs it starts) goes into a private
    // folder, removed at the end and also when SIGINT or SIGTERM ends the run; children
    // such as Ghostscript die with the process.
    QTemporaryDir run_temp(folvio::temporary_folder_pattern(QStringLiteral("cli")));
    std::optional<folvio::TemporaryGuard> guard;
    if (run_temp.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(run_temp.path()));
        guard.emplace(run_temp.path());
    }
    folvio::install_signal_cleanup();
    // The run ends when its command has put its outputs in place: the process's end returns
    // the memory of the documents it read and wrote.
    folvio::qpdf::set_freed_at_exit(true);
    // Messages come from the same translation table as the program's, in English. The table
    // is read when the first message needs it (t() loads it once): a run that prints none,
    // such as --version or a page tool that succeeds, neither parses it nor holds it.
    folvio::set_current_language(QStringLiteral("en"));
    return folvio::cli::run(QCoreApplication::arguments().mid(1));
}
