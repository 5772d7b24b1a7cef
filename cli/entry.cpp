#include "cli/cli.h"
#include "core/cleanup.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <optional>

namespace folvio::cli {

bool called_as_cli(const char* argv0)
{
    if (!argv0)
        return false;
    const char* slash = std::strrchr(argv0, '/');
    return std::strcmp(slash ? slash + 1 : argv0, "folvio-cli") == 0;
}

int main_entry(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // What a run that died left in the temporary folder goes first.
    remove_stale_temporaries();
    // Every temporary file of the run (and of the programs it starts) goes into a private
    // folder, removed at the end and also when SIGINT or SIGTERM ends the run; children
    // such as Ghostscript die with the process.
    QTemporaryDir run_temp(temporary_folder_pattern(QStringLiteral("cli")));
    std::optional<TemporaryGuard> guard;
    if (run_temp.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(run_temp.path()));
        guard.emplace(run_temp.path());
    }
    install_signal_cleanup();
    // The run ends when its command has put its outputs in place: the process's end returns
    // the memory of the documents it read and wrote.
    qpdf::set_freed_at_exit(true);
    // Messages come from the same translation table as the program's, in English. The table
    // is read when the first message needs it (t() loads it once): a run that prints none,
    // such as --version or a page tool that succeeds, neither parses it nor holds it.
    set_current_language(QStringLiteral("en"));
    return run(QCoreApplication::arguments().mid(1));
}

}  // namespace folvio::cli
