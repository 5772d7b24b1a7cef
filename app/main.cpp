// Folvio: the entry point.

#include "app/styles.h"
#include "app/utils.h"
#include "app/viewer/panel.h"
#include "app/window.h"
#include "core/error.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace folvio;

    // The first argument, when it names an existing .pdf file, opens in the first tab.
    QString pdf_arg;
    if (argc > 1) {
        const QString arg = QString::fromLocal8Bit(argv[1]);
        if (arg.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) && QFileInfo(arg).isFile())
            pdf_arg = arg;
    }

    // No program name is appended to window titles: Qt appends the display name only once
    // one is set, so only the application name is blanked.
    QApplication::setApplicationName(QStringLiteral(" "));
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    try {
        init();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Folvio"), e.message());
        return 1;
    }

    init_style_resources();
    // Qt's own texts (the Yes and No of message boxes, file dialogs) in the same language.
    QTranslator qt_texts;
    if (qt_texts.load(QStringLiteral("qtbase_") + get_language(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);

    const bool dark = config_bool("dark_mode", true);
    QApplication::setPalette(_make_palette(dark));
    app.setStyleSheet(dark ? STYLE : STYLE_LIGHT);

    MainWindow window;
    window.showMaximized();
    if (!pdf_arg.isEmpty())
        window._viewer()->load(pdf_arg);
    return app.exec();
}
