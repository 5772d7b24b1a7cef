// Folvio: the entry point.

#include "app/single_instance.h"
#include "app/styles.h"
#include "app/utils.h"
#include "app/viewer/panel.h"
#include "app/window/window.h"
#include "core/about.h"
#include "core/allocator.h"
#include "core/cleanup.h"
#include "core/error.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/update/install.h"

#ifdef FOLVIO_RUNS_CLI_COMMANDS
#include "cli/cli.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace folvio;
#ifdef FOLVIO_RUNS_CLI_COMMANDS
    // folvio-cli hands the commands it does not hold to this program under its own name.
    if (argc > 0 && cli::called_as_cli(argv[0]))
        return cli::main_entry(argc, argv);
#endif
    keep_large_blocks_apart();

    // Every argument that names an existing .pdf file opens in a tab of its own, the first
    // in the first tab (a restart hands over the documents of all open tabs).
    // --new-window starts a window of its own even when one is running.
    QStringList pdf_args;
    bool new_window = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Answered without a display: the updater asks a downloaded program for its version.
        if (arg == QLatin1String("--version")) {
            std::fputs(version_text().toUtf8().constData(), stdout);
            return 0;
        }
        if (arg == QLatin1String("--new-window"))
            new_window = true;
        else if (is_pdf_argument(arg))
            pdf_args << arg;
    }

    // The window class desktops match to the desktop entry ("folvio", "Folvio"). No display
    // name is set, so Qt appends nothing to the window titles.
    QApplication::setApplicationName(QStringLiteral("Folvio"));
    QApplication app(argc, argv);
    // Ties the windows to the desktop entry (its icon and name in docks and task lists).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.folvio.Folvio"));

    // A window already running takes the files as new tabs.
    if (!new_window && hand_to_running_instance(pdf_args))
        return 0;

    // Temporary copies of documents (pipeline results, repaired copies, compression
    // candidates) go when a signal ends the program, and what a run that died left behind
    // goes at the next start.
    install_signal_cleanup();
    remove_stale_temporaries();

    QApplication::setStyle(QStringLiteral("Fusion"));

    try {
        init();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Folvio"), e.message());
        return 1;
    }

    // What an update killed half-way left behind (a backup, a hidden copy, the download).
    remove_update_leftovers(QCoreApplication::applicationFilePath());

    init_style_resources();
    install_qt_translations(get_language());

    const bool dark = config_bool("dark_mode", true);
    QApplication::setPalette(_make_palette(dark));

    int status = 0;
    {
        MainWindow window;
        window.showMaximized();
        for (const QString& path : std::as_const(pdf_args))
            window._load_and_track(path);

        InstanceServer instance;
        if (!new_window) {
            QObject::connect(&instance, &InstanceServer::files_received, &window,
                             [&window](const QStringList& paths) { window._open_handed_files(paths); });
            instance.listen();
        }
        status = app.exec();
    }
    // Whatever temporary copy is still registered once the window is gone goes too.
    remove_registered_temporaries();
    return status;
}
