/*
 * Runs every app test inside one application set up with the Fusion style, the program's style
 * resources, its init, and English.
 */
#include "support/test_main.h"

#include "app/styles.h"
#include "core/settings/i18n.h"

#include <QApplication>

namespace {
struct App : QApplication {
    App(int& argc, char** argv) : QApplication(argc, argv)
    {
        setStyle(QStringLiteral("Fusion"));
        folvio::init_style_resources();
        folvio::init();
        folvio::set_current_language(QStringLiteral("en"));
    }
};
}  // namespace

FOLVIO_TEST_MAIN(App)
