// MainWindow: keyboard shortcuts, help, the language menu and restart, drops onto the
// window, full screen and the close sequence.

#include "app/base.h"
#include "app/constants.h"
#include "app/prompts.h"
#include "app/tool_page.h"
#include "app/utils.h"
#include "app/viewer/panel.h"
#include "app/window/window.h"
#include "core/error.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>

namespace folvio {

QString MainWindow::tool_shortcut(int tool_index)
{
    return tool_index < 9 ? QStringLiteral("Ctrl+%1").arg(tool_index + 1) : QStringLiteral("Ctrl+Shift+%1").arg(tool_index - 8);
}

void MainWindow::_register_shortcuts()
{
    auto bind = [this](const QString& keys, auto slot) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QStringLiteral("F5"), [this] { _start_presentation(); });
    bind(QStringLiteral("F11"), [this] { _toggle_fullscreen(); });
    bind(QStringLiteral("Ctrl+O"), [this] { _open_pdf(); });
    bind(QStringLiteral("Ctrl+P"), [this] { _viewer()->_print_pdf(); });
    bind(QStringLiteral("Ctrl+W"), [this] { _close_current_tab(); });
    bind(QStringLiteral("Ctrl+S"), [this] { _save_current_tool(); });
    bind(QStringLiteral("PgUp"), [this] { _goto_prev_page(); });
    bind(QStringLiteral("PgDown"), [this] { _goto_next_page(); });
    bind(QStringLiteral("Home"), [this] { _goto_page(0); });
    bind(QStringLiteral("End"), [this] { _goto_page(-1); });
    // The keys desktop programs share: tabs, quitting, zoom.
    for (const char* keys : {"Ctrl+Tab", "Ctrl+PgDown"})
        bind(QString::fromLatin1(keys), [this] { _switch_tab(1); });
    for (const char* keys : {"Ctrl+Shift+Tab", "Ctrl+Shift+Backtab", "Ctrl+PgUp"})
        bind(QString::fromLatin1(keys), [this] { _switch_tab(-1); });
    bind(QStringLiteral("Ctrl+Q"), [this] { close(); });
    for (const char* keys : {"Ctrl++", "Ctrl+="})
        bind(QString::fromLatin1(keys), [this] { _zoom_key(_zoom_in_btn); });
    bind(QStringLiteral("Ctrl+-"), [this] { _zoom_key(_zoom_out_btn); });
    bind(QStringLiteral("Ctrl+0"), [this] { _zoom_key(_fit_width_btn); });
    for (int i = 0; i < int(NAV_KEYS.size()); ++i)
        bind(tool_shortcut(i), [this, i] { _activate_tool(i); });
}

void MainWindow::_switch_tab(int step)
{
    const int count = _tab_bar->count();
    if (count > 1)
        _tab_bar->setCurrentIndex((_tab_bar->currentIndex() + step + count) % count);
}

void MainWindow::_zoom_key(QPushButton* button)
{
    // The keys drive whatever the zoom group drives now (the viewer or the editor).
    if (_zoom_bound && !_zoom_widget->isHidden())
        button->click();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the window only when no widget in focus used it (the search bar does).
    if (event->key() == Qt::Key_Escape && _fullscreen) {
        _toggle_fullscreen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::_activate_tool(int tool_index)
{
    for (int row = 0; row < _nav_list->count(); ++row) {
        QListWidgetItem* item = _nav_list->item(row);
        if (item->data(Qt::UserRole).toInt() == tool_index) {
            _nav_list->setCurrentItem(item);
            _on_nav_clicked(item);
            return;
        }
    }
}

void MainWindow::_open_help()
{
    QDesktopServices::openUrl(QUrl(DOCS_SITE() + QStringLiteral("/Folvio/#guide")));
}

void MainWindow::_show_help_menu()
{
    QMenu menu(this);
    connect(menu.addAction(t(QStringLiteral("help.tip"))), &QAction::triggered, this, &MainWindow::_open_help);
    connect(menu.addAction(t(QStringLiteral("about.title"))), &QAction::triggered, this, &MainWindow::_show_about);
    menu.exec(_help_btn->mapToGlobal(_help_btn->rect().bottomLeft()));
}

void MainWindow::_show_about()
{
    prompts::information(this, t(QStringLiteral("about.title")),
                         t(QStringLiteral("about.text"), {{QStringLiteral("version"), QStringLiteral(FOLVIO_VERSION)}}));
}

void MainWindow::_show_language_menu()
{
    QMenu menu(this);
    const QString current = get_language();
    for (const Language& lang : LANGUAGES) {
        const QString code = QString::fromLatin1(lang.code);
        const QString name = QString::fromUtf8(lang.own_name);
        QAction* action = menu.addAction(QStringLiteral("  ") + (code == current ? QStringLiteral("● ") : QStringLiteral("  ")) + name);
        connect(action, &QAction::triggered, this, [this, code, name] { _set_language(code, name); });
    }
    menu.exec(_lang_btn->mapToGlobal(_lang_btn->rect().bottomLeft()));
}

void MainWindow::_set_language(const QString& code, const QString& name)
{
    try {
        set_language(code);
    } catch (const Error& e) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), e.message());
    }
    _lang_btn->setText(language_label(code));
    // The question is asked in the new language, its buttons included.
    install_qt_translations(get_language());
    const auto answer = prompts::question(this, t(QStringLiteral("lang.selector")),
                                          t(QStringLiteral("lang.restart"), {{QStringLiteral("lang"), name}}),
                                          QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        _restart_app();
}

void MainWindow::_restart_app()
{
    // Unsaved results are settled first, as when the window closes; Cancel keeps this
    // instance running.
    if (!_settle_unsaved_tabs())
        return;
    // The new instance reopens every tab's document: a saved file, or the document a
    // discarded result started from.
    QStringList args;
    for (PdfViewerPanel* panel : std::as_const(_viewers)) {
        const auto record = _pipeline_state.constFind(panel);
        const QString path = (record != _pipeline_state.constEnd() && !record->temp_path.isEmpty()) ? record->original_path
                                                                                                    : panel->current_path();
        if (!path.isEmpty() && !args.contains(path))
            args << path;
    }
    _end_pipelines();
    if (!_start_detached(QApplication::applicationFilePath(), args))
        return;
    _exit_for_restart();
}

bool MainWindow::_settle_unsaved_tabs()
{
    // Every tab with an unsaved result is asked about, in tab order; Cancel at any of them,
    // a dismissed save dialog or a failed save stops here rather than lose the result.
    for (PdfViewerPanel* panel : std::as_const(_viewers)) {
        if (!_viewer_has_unsaved(panel))
            continue;
        const int index = _viewers.indexOf(panel);
        _tab_bar->setCurrentIndex(index);
        const auto answer = prompts::question(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("pipeline.unsaved_prompt")),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Save) {
            if (!_save_pipeline(panel))
                return false;
        } else if (answer != QMessageBox::Discard) {
            return false;
        }
    }
    // A tool page with work of its own that is not written yet (the editor) asks too.
    for (QWidget* page : std::as_const(_pages))
        if (auto* tool = dynamic_cast<ToolPage*>(page); tool && !tool->may_close())
            return false;
    return true;
}

void MainWindow::_end_pipelines()
{
    const QList<PdfViewerPanel*> panels = _pipeline_state.keys();
    for (PdfViewerPanel* panel : panels)
        _cleanup_pipeline(panel);
    for (QWidget* page : std::as_const(_pages))
        if (auto* base = qobject_cast<BasePage*>(page))
            base->cleanup_pipeline();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() && !data->urls().isEmpty() &&
        data->urls().first().toLocalFile().endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            _load_and_track(path);
    }
    event->acceptProposedAction();
}

void MainWindow::_toggle_fullscreen()
{
    _fullscreen = !_fullscreen;
    if (_fullscreen) {
        _workspace_bar->hide();
        _sidebar->hide();
        statusBar()->hide();
        showFullScreen();
    } else {
        _workspace_bar->show();
        _sidebar->setVisible(!_sidebar_collapsed);
        statusBar()->show();
        showMaximized();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!_settle_unsaved_tabs()) {
        event->ignore();
        return;
    }
    _end_pipelines();

    try {
        const QList<int> sizes = _splitter->sizes();
        Json map = read_config();
        map["splitter_sizes"] = Json::array({sizes.value(0), sizes.value(1)});
        map["sidebar_width"] = _sidebar->width();
        // Through the atomic writer, owner-only, as every other settings change: a window
        // closed as the disk fills keeps the settings it had.
        _atomic_write_config(map);
    } catch (const std::exception&) {
    }
    event->accept();
}

}  // namespace folvio
