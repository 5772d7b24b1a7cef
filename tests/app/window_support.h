/*
 * Collects pointers to the main-window widgets that the widget tests drive, looking each one up
 * afresh by object name, type or button tooltip, so the result matches the window's widget tree at
 * the moment of the call. parts fills a WindowParts positionally. The five buttons are searched
 * for only inside the workspace bar.
 */
#pragma once
// The parts of the main window the widget tests drive, found as they are now by their
// names, types and tooltips.

#include "app/widgets.h"
#include "app/window/window.h"
#include "viewer_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

namespace folvio::testing {

// Filled by brace initialisation in parts, so the field order here must match the order of the
// lookups there; several fields share the type QWidget* or QLineEdit*, so a swapped pair would
// still compile.
struct WindowParts {
    QWidget* workspace_bar;
    ElidedLabel* breadcrumb;
    QWidget* sidebar;
    QLineEdit* nav_search;
    QListWidget* nav_list;
    QStackedWidget* tool_stack;
    QWidget* tab_container;
    QTabBar* tab_bar;
    QWidget* zoom_group;
    QLineEdit* zoom_field;
    QWidget* page_nav;
    QLineEdit* page_input;
    QLabel* page_total;
    QPushButton* next_page_btn;
    QPushButton* undo_btn;
    QPushButton* redo_btn;
    QPushButton* theme_btn;
    QPushButton* update_btn;
};

inline WindowParts parts(const MainWindow& window)
{
    // Looked up first because the button lookups at the end search inside it and dereference it.
    auto* bar = only_child<QWidget>(window, QStringLiteral("workspace_bar"));
    // The sidebar's footer carries the sidebar's name too; the sidebar comes first.
    const QList<QWidget*> sidebars = window.findChildren<QWidget*>(QStringLiteral("sidebar"));
    // Some object names differ from the field names: the breadcrumb is found as "workspace_title",
    // the tool stack as "content_area" and the tab bar as "viewer_tabs".
    return WindowParts{bar,
                       only_child<ElidedLabel>(window, QStringLiteral("workspace_title")),
                       sidebars.isEmpty() ? nullptr : sidebars.first(),
                       only_child<QLineEdit>(window, QStringLiteral("nav_search")),
                       only_child<QListWidget>(window, QStringLiteral("nav_list")),
                       only_child<QStackedWidget>(window, QStringLiteral("content_area")),
                       only_child<QWidget>(window, QStringLiteral("tab_container")),
                       only_child<QTabBar>(window, QStringLiteral("viewer_tabs")),
                       only_child<QWidget>(window, QStringLiteral("zoom_group")),
                       only_child<QLineEdit>(window, QStringLiteral("zoom_field")),
                       only_child<QWidget>(window, QStringLiteral("page_nav")),
                       only_child<QLineEdit>(window, QStringLiteral("page_input")),
                       only_child<QLabel>(window, QStringLiteral("page_total")),
                       button_tipped(*bar, QStringLiteral("nav.next_page")),
                       button_tipped(*bar, QStringLiteral("btn.undo")),
                       button_tipped(*bar, QStringLiteral("btn.redo")),
                       button_tipped(*bar, QStringLiteral("theme.toggle")),
                       button_tipped(*bar, QStringLiteral("update.check"))};
}

}  // namespace folvio::testing
