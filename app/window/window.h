#pragma once
// The main window: workspace bar, sidebar with the tool list, the workspace tabs of viewer
// panels and the tool stack in a splitter. GUI thread only.

#include <QApplication>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/catalogue.h"
#include "core/settings/config.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabBar;

namespace folvio {

class ElidedLabel;
class PdfViewerPanel;
class ToolPage;
class ZoomTarget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    PdfViewerPanel* _viewer() const;
    // The theme in use: dark, or light.
    bool dark_mode() const { return _dark_mode; }
    // The tabs' viewer panels in tab order.
    const QList<PdfViewerPanel*>& viewers() const { return _viewers; }
    // The tool index of the page shown beside the viewer (−1: none).
    int current_tool() const { return _current_tool; }
    // The tool page of a tool index, built the first time it is asked for (nullptr out of
    // range).
    QWidget* _tool_page(int index);
    bool sidebar_collapsed() const { return _sidebar_collapsed; }
    bool fullscreen() const { return _fullscreen; }
    // The presentation window while it is open.
    QWidget* presentation() const { return _presentation; }
    int _edit_tool_idx() const;
    void _toggle_sidebar();
    void _toggle_theme();

    // Tabs, tools and the pipeline
    PdfViewerPanel* _add_viewer_tab(const QString& path = QString());
    void _close_tab(int index);
    void _close_current_tab();
    void _open_pdf();
    void _load_and_track(const QString& path);
    // Files handed over by a second start of the program: each PDF opens in a tab, and the
    // window comes forward.
    void _open_handed_files(const QStringList& paths);
    void _goto_prev_page();
    void _goto_input_page();
    // Goes to a page of the tab in view; -1 is the last page.
    void _goto_page(int index);
    void _save_current_tool();
    // A result goes to the tab its run started from (the current tab when none is given).
    void _on_pipeline_done(const QString& result_path, PdfViewerPanel* panel = nullptr);
    bool _viewer_has_unsaved(PdfViewerPanel* panel = nullptr) const;

    // Window commands
    void _activate_tool(int tool_index);
    void _restart_app();
    // Asks about every tab with an unsaved result (Save / Discard / Cancel); false when the
    // user cancelled or a save did not happen.
    bool _settle_unsaved_tabs();
    // Removes every pipeline record and temporary folder.
    void _end_pipelines();
    void _toggle_fullscreen();
    void _start_presentation();

    // The tool shortcut of a tool index: Ctrl+1 … Ctrl+9, then Ctrl+Shift+1 … Ctrl+Shift+6.
    static QString tool_shortcut(int tool_index);
    // The width a tool page gets in a splitter of the given width.
    static int tool_width_for(int splitter_width);

    struct PipelineRecord {
        QString original_path;
        QString temp_path;  // empty: no pending result
    };
    // The tab's pipeline record (empty when it has none).
    PipelineRecord pipeline_record(PdfViewerPanel* panel) const { return _pipeline_state.value(panel); }

    // How a restart starts the new instance and ends this one (tests replace both).
    void set_restart_actions(std::function<bool(const QString& program, const QStringList& arguments)> start_detached,
                             std::function<void()> exit_for_restart)
    {
        _start_detached = std::move(start_detached);
        _exit_for_restart = std::move(exit_for_restart);
    }

private slots:
    void _show_zoom_percent(int percent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _set_status(const QString& message);
    void _filter_nav(const QString& text);
    void _relayout_viewer();
    void _apply_theme();
    void _update_tab_visibility();
    void _on_tab_changed(int index);
    void _on_nav_clicked(QListWidgetItem* item);
    void _try_auto_load(int tool_index);
    // Gives a tool page the document of the tab in view (compact mode), or takes it out of
    // compact mode when the tab shows none.
    void _hand_document_to_tool(int tool_index);
    void _setup_zoom_bar(bool active, ZoomTarget* canvas = nullptr);
    void _update_page_nav();
    // The editor page while it is open (the page controls drive it then), else nullptr.
    ToolPage* _editor_in_view() const;
    void _goto_next_page();
    void _goto_relative_page(int step);
    // The next (1) or previous (-1) tab, wrapping around.
    void _switch_tab(int step);
    void _toggle_night_mode_top();
    void _refresh_viewer_top_buttons();
    // Saves the tab's pending result; returns true when it was saved.
    bool _save_pipeline(PdfViewerPanel* panel = nullptr);
    void _cleanup_pipeline(PdfViewerPanel* panel);
    void _show_language_menu();
    void _set_language(const QString& code, const QString& name);
    void _open_help();
    // The help button's menu: the online guide and the About box (version and licence).
    void _show_help_menu();
    void _show_about();
    // Updates (window_update.cpp): a check on a worker thread shortly after start, the
    // workspace-bar button and the question when a newer release exists, the dialog.
    void _check_for_updates_async();
    void _on_update_found(const QJsonObject& release);
    void _notify_update();
    void _show_update_dialog();

    void _register_shortcuts();
    void _zoom_key(QPushButton* button);
    void _on_tab_moved(int from, int to);
    void _build_workspace_bar(QWidget* bar);
    void _set_up_frame();
    void _build_sidebar();
    void _build_tool_stack(QWidget* body);
    void _build_viewer_tabs(QWidget* body);
    void _build_splitter(QWidget* body);
    void _connect_page_to_viewers(QWidget* page);
    // The tool page of a tool index when it has been built, else nullptr.
    QWidget* _built_tool_page(int index) const;
    void _build_nav_list();
    QPushButton* _bar_button(const QString& icon, const QString& tooltip, const QString& object_name = QStringLiteral("viewer_nav_btn"));
    void _set_tooltip(QPushButton* button, const QString& text);
    QPixmap _logo_pixmap() const;
    void _after_load(PdfViewerPanel* panel, const QString& path);
    QColor _bar_color() const;
    QColor _nav_color() const;
    void _retint_bar_icons();

    std::optional<QJsonObject> _update_release;

    // Starts the new instance of a restart; tests replace it.
    std::function<bool(const QString& program, const QStringList& arguments)> _start_detached =
        [](const QString& program, const QStringList& arguments) { return QProcess::startDetached(program, arguments); };
    // Ends this instance once the new one started; tests replace it.
    std::function<void()> _exit_for_restart = [] { QApplication::exit(0); };

    QHash<PdfViewerPanel*, PipelineRecord> _pipeline_state;
    // The tab each page's pipeline run started from (a run may process events, and another
    // tab may come into view before its result arrives).
    QHash<QObject*, QPointer<PdfViewerPanel>> _pipeline_runs;

    // Window state
    QList<PdfViewerPanel*> _viewers;
    int _current_tool = -1;
    Json _tool_usage = Json::object();
    bool _dark_mode = true;
    bool _sidebar_collapsed = false;
    bool _fullscreen = false;

    // Widgets the tests and the other window areas reach
    QStatusBar* _status_bar = nullptr;
    QWidget* _workspace_bar = nullptr;
    QPushButton* _sidebar_toggle_btn = nullptr;
    ElidedLabel* _breadcrumb = nullptr;
    QPushButton* _open_pdf_btn = nullptr;
    QPushButton* _toc_top_btn = nullptr;
    QPushButton* _night_top_btn = nullptr;
    QPushButton* _print_top_btn = nullptr;
    QPushButton* _present_btn = nullptr;
    QPushButton* _search_top_btn = nullptr;
    QWidget* _zoom_widget = nullptr;
    QPushButton* _zoom_out_btn = nullptr;
    // The zoom in percent; a percentage typed here (and Enter) sets it.
    QLineEdit* _lbl_zoom = nullptr;
    QPushButton* _zoom_in_btn = nullptr;
    QPushButton* _fit_width_btn = nullptr;
    QPushButton* _fit_page_btn = nullptr;  // fit page
    QWidget* _page_nav_widget = nullptr;
    QPushButton* _prev_pg_btn = nullptr;
    QLineEdit* _page_input = nullptr;
    QLabel* _page_total_lbl = nullptr;
    QPushButton* _next_pg_btn = nullptr;
    QPushButton* _undo_top_btn = nullptr;
    QPushButton* _redo_top_btn = nullptr;
    QPushButton* _help_btn = nullptr;
    QPushButton* _lang_btn = nullptr;
    QPushButton* _theme_btn = nullptr;
    QPushButton* _update_btn = nullptr;

    QWidget* _sidebar = nullptr;
    QLabel* _app_icon = nullptr;
    QWidget* _brand_texts = nullptr;
    QLineEdit* _nav_search = nullptr;
    QListWidget* _nav_list = nullptr;
    QWidget* _footer_w = nullptr;

    QStackedWidget* _tool_stack = nullptr;
    QWidget* _tab_container = nullptr;
    QTabBar* _tab_bar = nullptr;
    QStackedWidget* _viewer_stack = nullptr;
    QSplitter* _splitter = nullptr;

    // The tool pages in tool-index order; nullptr for a tool not opened yet (its place in
    // the stack holds an empty widget).
    QList<QWidget*> _pages;

    // The presentation window started last (see app/viewer/presentation.cpp); it deletes
    // itself when closed.
    QPointer<QWidget> _presentation;

    // The canvas the zoom group drives now, and its label connection.
    QPointer<QObject> _zoom_bound;
    QMetaObject::Connection _zoom_label_conn;
    QList<QMetaObject::Connection> _zoom_conns;
    QList<QMetaObject::Connection> _undo_conns;

    // Each bar button with its icon name, re-tinted on a theme switch.
    QList<QPair<QPushButton*, QString>> _tinted_buttons;
};

}  // namespace folvio
