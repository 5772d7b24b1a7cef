// folvio-cli: the program's PDF operations for scripts and measurements.

#include "cli/cli.h"
#include "core/settings/i18n.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Messages come from the same translation table as the program's, in English.
    try {
        folvio::init();
    } catch (const std::exception&) {
        // Without the table the keys themselves are shown; the operations still work.
    }
    folvio::set_current_language(QStringLiteral("en"));
    return folvio::cli::run(QCoreApplication::arguments().mid(1));
}
