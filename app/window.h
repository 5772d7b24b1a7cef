/*
 * Declares the application's main window as a QMainWindow whose public section exposes its
 * operations, its state and its widget pointers, so that tests and other window areas reach them
 * directly. Viewer panels sit in a list beside the tool pages, which are kept in tool-index order.
 * Flags record the theme, the sidebar and fullscreen state, and a JSON object holds tool usage
 * counts. Private helpers build the workspace bar and the sidebar. They record each tinted bar
 * button with its icon name so that a theme switch can recolour them.
 */
#pragma once
// The main window: workspace bar, sidebar with the tool list, the workspace tabs of viewer
// panels and the tool stack in a splitter. GUI thread only.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QList>
#include <QMap>

#include "app/catalogue.h"
#include "core/settings/config.h"

// Forward declarations are enough here because the class stores only pointers to these widgets.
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

// Only pointers to viewer panels are held, so the name alone is declared.
class PdfViewerPanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    PdfViewerPanel* _viewer() const;
    void _set_status(const QString& message);
    int _edit_tool_idx() const;
    void _filter_nav(const QString& text);
    void _toggle_sidebar();
    void _relayout_viewer();
    void _toggle_theme();
    void _apply_theme();

    // The path defaults to an empty string when no document is given.
    PdfViewerPanel* _add_viewer_tab(const QString& path = QString());
    void _update_tab_visibility();
    void _on_tab_changed(int index);
    void _open_pdf();
    void _load_and_track(const QString& path);
    void _on_nav_clicked(QListWidgetItem* item);

    // Window state
    QList<PdfViewerPanel*> _viewers;
    // Tool indices start at 0, so -1 holds no tool.
    int _current_tool = -1;
    // Starts as an empty JSON object rather than null, so lookups and iteration work before
    // anything is loaded.
    Json _tool_usage = Json::object();
    // True selects the dark theme, which is the starting value.
    bool _dark_mode = true;
    bool _sidebar_collapsed = false;
    bool _fullscreen = false;

    // Widgets the tests and the other window areas reach
    QStatusBar* _sb = nullptr;
    QWidget* _workspace_bar = nullptr;
    QPushButton* _sidebar_toggle_btn = nullptr;
    QLabel* _breadcrumb = nullptr;
    QPushButton* _open_pdf_btn = nullptr;
    QPushButton* _toc_top_btn = nullptr;
    QPushButton* _night_top_btn = nullptr;
    QPushButton* _print_top_btn = nullptr;
    QPushButton* _present_btn = nullptr;
    QPushButton* _search_top_btn = nullptr;
    QWidget* _zoom_widget = nullptr;
    QPushButton* _zm_btn = nullptr;
    QLabel* _lbl_zoom = nullptr;
    QPushButton* _zp_btn = nullptr;
    QPushButton* _z0_btn = nullptr;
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
    QLineEdit* _nav_search = nullptr;
    QListWidget* nav = nullptr;
    QWidget* _footer_w = nullptr;

    QStackedWidget* stack = nullptr;
    QWidget* _tab_container = nullptr;
    QTabBar* _tab_bar = nullptr;
    QStackedWidget* _viewer_stack = nullptr;
    QSplitter* _splitter = nullptr;

    // The tool pages in tool-index order.
    QList<QWidget*> _pages;

private:
    void _build_workspace_bar(QWidget* bar);
    void _build_sidebar();
    void _build_nav_list();
    // Buttons take the object name viewer_nav_btn unless the caller passes another one.
    QPushButton* _bar_button(const QString& icon, const QString& tooltip, const QString& object_name = QStringLiteral("viewer_nav_btn"));
    void _set_tooltip(QPushButton* button, const QString& text);
    QPixmap _logo_pixmap() const;
    void _after_load(PdfViewerPanel* panel, const QString& path);
    QColor _bar_color() const;
    QColor _nav_color() const;
    void _retint_bar_icons();

    // Each bar button with its icon name, re-tinted on a theme switch.
    QList<QPair<QPushButton*, QString>> _tinted_buttons;
};

}  // namespace folvio
