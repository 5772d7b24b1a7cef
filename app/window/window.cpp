/*
 * Builds and drives the main window: a workspace bar on top, and below it the sidebar beside a
 * splitter that holds the viewer tabs and the tool pages. The constructor builds these parts in a
 * fixed order, reads dark_mode, repaints into the light theme when needed and starts the update
 * check. Tool pages stay as placeholders until _tool_page first builds one, swaps it into the
 * stack, connects it to the viewers and themes it. _dark_mode drives the bar and sidebar colours,
 * page creation and _apply_theme. _apply_theme walks _viewers, _pages, _tinted_buttons and the
 * navigation rows to recolour everything.
 */
#include "app/window/window.h"

#include "app/base.h"
#include "app/constants.h"
#include "app/prompts.h"
#include "app/styles.h"
#include "app/tool_page.h"
#include "app/utils.h"
#include "app/viewer/panel.h"
#include "app/widgets.h"
#include "core/paths.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace folvio {

namespace {

// Item data role that holds a navigation row's tool index. Heading rows and separator rows store
// -1 here.
constexpr int ROLE_TOOL = Qt::UserRole;

// Font for the group heading rows: 9 point, bold, with 1.5 pixels of extra letter spacing.
QFont marker_font()
{
    QFont font;
    font.setPointSize(9);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return font;
}

// Tool rows hold indices from 0 upwards, so any negative value marks a heading or separator row.
bool is_marker(const QListWidgetItem* item)
{
    return item->data(ROLE_TOOL).toInt() < 0;
}

}  // namespace

MainWindow::MainWindow()
{
    // The theme's style sheet belongs to the window, not to the application: a new sheet
    // restyles each of the window's widgets once, where an application-wide one restyles
    // every widget again for each of its ancestors (seconds with all the tool pages built).
    // Dialogs and menus are the window's children and take it too.
    setStyleSheet(config_bool("dark_mode", true) ? STYLE : STYLE_LIGHT);
    _set_up_frame();
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setCentralWidget(central);

    _workspace_bar = new QWidget(central);
    _workspace_bar->setObjectName(QStringLiteral("workspace_bar"));
    // The bar is built before _dark_mode is read from the settings below, so its icons take the
    // dark tint, and _apply_theme retints them for the light theme.
    _build_workspace_bar(_workspace_bar);
    root->addWidget(_workspace_bar);

    // Below the bar: the sidebar, then the viewer tabs and the tool pages side by side.
    auto* body = new QWidget(central);
    body->setObjectName(QStringLiteral("workspace_shell"));
    auto* body_layout = new QHBoxLayout(body);
    body_layout->setContentsMargins(10, 10, 10, 0);
    body_layout->setSpacing(0);
    root->addWidget(body, 1);
    // _build_sidebar creates the sidebar without a parent, and adding it to body_layout reparents
    // it to body.
    _build_sidebar();
    body_layout->addWidget(_sidebar);

    // Read before the tool stack and the tabs are built, because _tool_page and the colour helpers
    // depend on it.
    _dark_mode = config_bool("dark_mode", true);
    _build_tool_stack(body);
    _build_viewer_tabs(body);
    // The splitter takes the tab container and the tool stack, so both must already exist.
    _build_splitter(body);
    body_layout->addWidget(_splitter, 1);
    _register_shortcuts();
    // The window is built in the dark theme; the light one repaints it.
    if (!_dark_mode)
        _apply_theme();
    // Is there a newer release? (on its own thread; silent when it cannot tell)
    _check_for_updates_async();
}

void MainWindow::_set_up_frame()
{
    setWindowTitle(t(QStringLiteral("app.name")));
    // The window icon prefers icon.ico, then folvio.svg, and with neither file the icon is left
    // unset.
    if (QFileInfo(resource_path(QStringLiteral("icon.ico"))).isFile())
        setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
    else if (QFileInfo(resource_path(QStringLiteral("folvio.svg"))).isFile())
        setWindowIcon(QIcon(resource_path(QStringLiteral("folvio.svg"))));
    // The window opens at 1220×700 and cannot shrink below 860×540.
    resize(1220, 700);
    setMinimumSize(860, 540);
    _status_bar = statusBar();
    _status_bar->showMessage(t(QStringLiteral("app.ready")));
    setAcceptDrops(true);
}

void MainWindow::_build_tool_stack(QWidget* body)
{
    _tool_stack = new QStackedWidget(body);
    _tool_stack->setObjectName(QStringLiteral("content_area"));
    // A tool's page is built when it is first opened (see _tool_page): most sessions use a
    // few tools, and pages never built cost neither start-up nor theme switches.
    for (int i = 0; i < int(NAV_KEYS.size()); ++i) {
        // Slot i of _pages and widget i of the stack both belong to tool i: a null pointer and an
        // empty widget until the page is built.
        _pages << nullptr;
        _tool_stack->addWidget(new QWidget(_tool_stack));
    }
    _tool_stack->hide();
}

void MainWindow::_build_viewer_tabs(QWidget* body)
{
    _tab_container = new QWidget(body);
    _tab_container->setObjectName(QStringLiteral("tab_container"));
    auto* ws_layout = new QVBoxLayout(_tab_container);
    ws_layout->setContentsMargins(0, 0, 0, 0);
    ws_layout->setSpacing(0);
    auto* tab_row = new QHBoxLayout();
    tab_row->setContentsMargins(0, 0, 0, 0);
    _tab_bar = new QTabBar(_tab_container);
    _tab_bar->setObjectName(QStringLiteral("viewer_tabs"));
    _tab_bar->setTabsClosable(true);
    _tab_bar->setMovable(true);
    _tab_bar->setExpanding(false);
    // The tab bar starts hidden, while the viewer stack below it shows the single first tab.
    _tab_bar->hide();
    tab_row->addWidget(_tab_bar, 1);
    ws_layout->addLayout(tab_row);
    _viewer_stack = new QStackedWidget(_tab_container);
    ws_layout->addWidget(_viewer_stack, 1);
    connect(_tab_bar, &QTabBar::currentChanged, this, &MainWindow::_on_tab_changed);
    connect(_tab_bar, &QTabBar::tabCloseRequested, this, &MainWindow::_close_tab);
    connect(_tab_bar, &QTabBar::tabMoved, this, &MainWindow::_on_tab_moved);
    // One viewer tab exists from the start, so _viewer has a panel to fall back on.
    _add_viewer_tab();
}

// The viewer tabs and the tool pages, at the sizes the window had when it last closed.
void MainWindow::_build_splitter(QWidget* body)
{
    _splitter = new QSplitter(Qt::Horizontal, body);
    _splitter->setHandleWidth(1);
    _splitter->addWidget(_tab_container);
    _splitter->addWidget(_tool_stack);
    // The viewer tabs cannot be dragged shut, but the tool pane can.
    _splitter->setCollapsible(0, false);
    _splitter->setCollapsible(1, true);
    // Saved sizes are applied only when they are an array of exactly two. Any exception while
    // reading them is swallowed, and the splitter keeps its default sizes.
    try {
        const Json map = read_config();
        if (auto it = map.find("splitter_sizes"); it != map.end() && it->is_array() && it->size() == 2)
            _splitter->setSizes({(*it)[0].get<int>(), (*it)[1].get<int>()});
    } catch (const std::exception&) {
    }
}

// Never builds a page: it returns null for an index out of range or for a tool that has not been
// opened yet.
QWidget* MainWindow::_built_tool_page(int index) const
{
    return (index >= 0 && index < _pages.size()) ? _pages[index] : nullptr;
}

QWidget* MainWindow::_tool_page(int index)
{
    if (index < 0 || index >= _pages.size())
        return nullptr;
    if (!_pages[index]) {
        QWidget* page = create_tool_page(index, [this](const QString& message) { _set_status(message); });
        // The current index is restored afterwards because inserting and removing widgets shifts
        // it. Example: with tool 2 current, inserting at 2 pushes its placeholder to 3, and
        // removing that placeholder would move the current widget. Setting index 2 again shows the
        // new page.
        const int current = _tool_stack->currentIndex();
        QWidget* placeholder = _tool_stack->widget(index);
        _tool_stack->insertWidget(index, page);
        _tool_stack->removeWidget(placeholder);
        // removeWidget only takes the widget out of the stack, so the placeholder is deleted here.
        delete placeholder;
        _tool_stack->setCurrentIndex(current);
        _pages[index] = page;
        _connect_page_to_viewers(page);
        // Pages are built in the dark theme.
        if (!_dark_mode)
            if (auto* tool = dynamic_cast<ToolPage*>(page); tool && tool->offers_update_theme())
                tool->update_theme(false);
    }
    return _pages[index];
}

// A PDF given to a page's input field shows in the current viewer tab, and a pipeline's
// result in the tab it started from.
void MainWindow::_connect_page_to_viewers(QWidget* page)
{
    // Pages that are not BasePage instances get none of these connections.
    auto* base = qobject_cast<BasePage*>(page);
    if (!base)
        return;
    if (DropFileEdit* input = base->input_field())
        connect(input, &DropFileEdit::path_changed, this, [this](const QString& path) { _viewer()->load(path); });
    // Each page records the tab that was current when its pipeline started, and a later start
    // replaces that record.
    connect(base, &BasePage::pipeline_started, this, [this, base] { _pipeline_runs[base] = _viewer(); });
    connect(base, &BasePage::pipeline_done, this, [this, base](const QString& path) {
        const auto run = _pipeline_runs.constFind(base);
        if (run == _pipeline_runs.constEnd()) {
            // A result with no recorded start goes to _on_pipeline_done without a target panel.
            _on_pipeline_done(path);
            return;
        }
        // The QPointer becomes null if the panel has been destroyed, and the _viewers check also
        // drops a panel that still exists but is no longer a tab.
        const QPointer<PdfViewerPanel> panel = *run;
        _pipeline_runs.erase(run);
        // The tab was closed during the run: its result has no place to go.
        if (panel && _viewers.contains(panel.data()))
            _on_pipeline_done(path, panel.data());
    });
}

// ---------------------------------------------------------------------------------------
// Workspace bar

QColor MainWindow::_bar_color() const
{
    return QColor(_dark_mode ? TEXT_PRI : LQ);
}

// Navigation icons and headings use TEXT_SEC in the dark theme, while the light theme uses LQ for
// both the bar and the navigation.
QColor MainWindow::_nav_color() const
{
    return QColor(_dark_mode ? TEXT_SEC : LQ);
}

void MainWindow::_set_tooltip(QPushButton* button, const QString& text)
{
    // The tooltip text doubles as the accessible name, so icon-only buttons still have a spoken
    // label.
    button->setToolTip(text);
    button->setAccessibleName(text);
}

QPushButton* MainWindow::_bar_button(const QString& icon, const QString& tooltip, const QString& object_name)
{
    auto* button = new QPushButton(_workspace_bar);
    button->setObjectName(object_name);
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    // Only buttons created with an icon name are recorded for retinting. The sidebar toggle and
    // the update button set their icons themselves, so _retint_bar_icons handles the toggle
    // separately and the update button keeps its accent colour.
    if (!icon.isEmpty()) {
        // New icons start in TEXT_PRI, the dark tint, whatever the current theme, and _apply_theme
        // retints them when the light theme is active.
        button->setIcon(fa_icon(icon, QColor(TEXT_PRI)));
        button->setIconSize(QSize(14, 14));
        _tinted_buttons << qMakePair(button, icon);
    }
    if (!tooltip.isEmpty())
        _set_tooltip(button, tooltip);
    return button;
}

void MainWindow::_build_workspace_bar(QWidget* bar)
{
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(8);

    _sidebar_toggle_btn = _bar_button(QString(), t(QStringLiteral("sidebar.collapse_expand")));
    _sidebar_toggle_btn->setIcon(fa_icon(QStringLiteral("bars"), _bar_color()));
    _sidebar_toggle_btn->setIconSize(QSize(14, 14));
    connect(_sidebar_toggle_btn, &QPushButton::clicked, this, &MainWindow::_toggle_sidebar);
    layout->addWidget(_sidebar_toggle_btn);

    _breadcrumb = new ElidedLabel(t(QStringLiteral("workspace.title")), bar);
    _breadcrumb->setObjectName(QStringLiteral("workspace_title"));
    // In a narrow window the title gives way first, so that no button of the bar is cut off.
    _breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _breadcrumb->setMinimumWidth(0);
    layout->addWidget(_breadcrumb, 1);

    _open_pdf_btn = _bar_button(QStringLiteral("folder-open"), t(QStringLiteral("btn.open_pdf")));
    connect(_open_pdf_btn, &QPushButton::clicked, this, &MainWindow::_open_pdf);
    layout->addWidget(_open_pdf_btn);

    _toc_top_btn = _bar_button(QStringLiteral("bookmark"), t(QStringLiteral("viewer.toc")));
    _toc_top_btn->hide();
    // Bar actions act on whichever tab is current at the moment of the click.
    connect(_toc_top_btn, &QPushButton::clicked, this, [this] { _viewer()->_toggle_toc(); });
    layout->addWidget(_toc_top_btn);

    _night_top_btn = _bar_button(QStringLiteral("moon"), t(QStringLiteral("viewer.night_mode")));
    _night_top_btn->setCheckable(true);
    connect(_night_top_btn, &QPushButton::clicked, this, &MainWindow::_toggle_night_mode_top);
    layout->addWidget(_night_top_btn);

    _print_top_btn = _bar_button(QStringLiteral("print"), t(QStringLiteral("viewer.print")));
    connect(_print_top_btn, &QPushButton::clicked, this, [this] { _viewer()->_print_pdf(); });
    layout->addWidget(_print_top_btn);

    _present_btn = _bar_button(QStringLiteral("tv"), t(QStringLiteral("viewer.presentation")) + QStringLiteral(" (F5)"));
    connect(_present_btn, &QPushButton::clicked, this, &MainWindow::_start_presentation);
    layout->addWidget(_present_btn);

    _search_top_btn = _bar_button(QStringLiteral("search"), t(QStringLiteral("search.placeholder")) + QStringLiteral(" (Ctrl+F)"));
    connect(_search_top_btn, &QPushButton::clicked, this, [this] { _viewer()->_toggle_search(); });
    layout->addWidget(_search_top_btn);

    // Zoom group
    _zoom_widget = new QWidget(bar);
    _zoom_widget->setObjectName(QStringLiteral("zoom_group"));
    auto* zoom_layout = new QHBoxLayout(_zoom_widget);
    zoom_layout->setContentsMargins(0, 0, 0, 0);
    zoom_layout->setSpacing(4);
    // _bar_button parents the button to the workspace bar, and setParent moves it into the zoom
    // group.
    _zoom_out_btn = _bar_button(QStringLiteral("search-minus"), t(QStringLiteral("zoom.out")));
    _zoom_out_btn->setParent(_zoom_widget);
    _lbl_zoom = new QLineEdit(QStringLiteral("100%"), _zoom_widget);
    _lbl_zoom->setObjectName(QStringLiteral("zoom_field"));
    _lbl_zoom->setFixedWidth(60);
    _lbl_zoom->setFrame(false);
    _lbl_zoom->setAlignment(Qt::AlignCenter);
    _lbl_zoom->setStyleSheet(QStringLiteral("QLineEdit#zoom_field { background: transparent; border: none; padding: 0px; }"
                                            "QLineEdit#zoom_field:focus { border: 1px solid %1; border-radius: 4px; }")
                                 .arg(QLatin1String(ACCENT)));
    _lbl_zoom->setToolTip(t(QStringLiteral("zoom.typed_tip")));
    _lbl_zoom->setAccessibleName(t(QStringLiteral("zoom.typed_tip")));
    _zoom_in_btn = _bar_button(QStringLiteral("search-plus"), t(QStringLiteral("zoom.in")));
    _zoom_in_btn->setParent(_zoom_widget);
    _fit_width_btn = new QPushButton(t(QStringLiteral("zoom.reset")), _zoom_widget);
    _fit_width_btn->setObjectName(QStringLiteral("viewer_nav_btn"));
    _fit_width_btn->setFixedHeight(28);
    _set_tooltip(_fit_width_btn, t(QStringLiteral("zoom.reset_tip")));
    _fit_page_btn = new QPushButton(t(QStringLiteral("zoom.fit_page")), _zoom_widget);
    _fit_page_btn->setObjectName(QStringLiteral("viewer_nav_btn"));
    _fit_page_btn->setFixedHeight(28);
    // Their words keep their width in a narrow window ("Einpassen" was cut to "pass").
    for (QPushButton* button : {_fit_width_btn, _fit_page_btn}) {
        // Polishing first applies the style sheet's font, so the text is measured in the font that
        // will be drawn. Example: text 60 pixels wide gives a minimum width of 76.
        button->ensurePolished();
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    _set_tooltip(_fit_page_btn, t(QStringLiteral("zoom.fit_page_tip")));
    zoom_layout->addWidget(_zoom_out_btn);
    zoom_layout->addWidget(_lbl_zoom);
    zoom_layout->addWidget(_zoom_in_btn);
    zoom_layout->addWidget(_fit_width_btn);
    zoom_layout->addWidget(_fit_page_btn);
    _zoom_widget->hide();
    layout->addWidget(_zoom_widget);

    // Page group
    _page_nav_widget = new QWidget(bar);
    _page_nav_widget->setObjectName(QStringLiteral("page_nav"));
    auto* page_layout = new QHBoxLayout(_page_nav_widget);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(4);
    _prev_pg_btn = _bar_button(QStringLiteral("chevron-left"), t(QStringLiteral("nav.prev_page")));
    _prev_pg_btn->setParent(_page_nav_widget);
    _page_input = new QLineEdit(QStringLiteral("1"), _page_nav_widget);
    _page_input->setObjectName(QStringLiteral("page_input"));
    _page_input->setFixedWidth(40);
    _page_input->setAlignment(Qt::AlignCenter);
    _page_total_lbl = new QLabel(t(QStringLiteral("nav.page_total")), _page_nav_widget);
    _page_total_lbl->setObjectName(QStringLiteral("page_total"));
    _page_total_lbl->setMinimumWidth(30);
    _next_pg_btn = _bar_button(QStringLiteral("chevron-right"), t(QStringLiteral("nav.next_page")));
    _next_pg_btn->setParent(_page_nav_widget);
    connect(_prev_pg_btn, &QPushButton::clicked, this, &MainWindow::_goto_prev_page);
    connect(_next_pg_btn, &QPushButton::clicked, this, &MainWindow::_goto_next_page);
    connect(_page_input, &QLineEdit::returnPressed, this, &MainWindow::_goto_input_page);
    page_layout->addWidget(_prev_pg_btn);
    page_layout->addWidget(_page_input);
    page_layout->addWidget(_page_total_lbl);
    page_layout->addWidget(_next_pg_btn);
    _page_nav_widget->hide();
    layout->addWidget(_page_nav_widget);

    // t returns the key itself when no translation exists, and then an English tip with the
    // shortcut is used instead.
    const QString undo_tip = t(QStringLiteral("btn.undo")) == QLatin1String("btn.undo") ? QStringLiteral("Undo (Ctrl+Z)")
                                                                                        : t(QStringLiteral("btn.undo"));
    const QString redo_tip = t(QStringLiteral("btn.redo")) == QLatin1String("btn.redo") ? QStringLiteral("Redo (Ctrl+Y)")
                                                                                        : t(QStringLiteral("btn.redo"));
    _undo_top_btn = _bar_button(QStringLiteral("undo"), undo_tip);
    _undo_top_btn->hide();
    layout->addWidget(_undo_top_btn);
    _redo_top_btn = _bar_button(QStringLiteral("redo"), redo_tip);
    _redo_top_btn->hide();
    layout->addWidget(_redo_top_btn);

    _help_btn = _bar_button(QString(), t(QStringLiteral("help.button")), QStringLiteral("theme_btn"));
    _help_btn->setText(QStringLiteral("?"));
    connect(_help_btn, &QPushButton::clicked, this, &MainWindow::_show_help_menu);
    layout->addWidget(_help_btn);

    _lang_btn = _bar_button(QString(), t(QStringLiteral("lang.selector")), QStringLiteral("theme_btn"));
    _lang_btn->setText(language_label(get_language()));
    connect(_lang_btn, &QPushButton::clicked, this, &MainWindow::_show_language_menu);
    layout->addWidget(_lang_btn);

    _theme_btn = _bar_button(QString(), t(QStringLiteral("theme.toggle")), QStringLiteral("theme_btn"));
    _theme_btn->setText(QStringLiteral("☀"));
    connect(_theme_btn, &QPushButton::clicked, this, &MainWindow::_toggle_theme);
    layout->addWidget(_theme_btn);

    _update_btn = _bar_button(QString(), t(QStringLiteral("update.check")));
    // The update button uses the accent colour and is not recorded in _tinted_buttons, so it looks
    // the same in both themes.
    _update_btn->setIcon(fa_icon(QStringLiteral("arrow-circle-up"), QColor(ACCENT)));
    _update_btn->setIconSize(QSize(14, 14));
    _update_btn->setStyleSheet(QStringLiteral("QPushButton { border: 1.5px solid %1; border-radius: 6px; }"
                                              "QPushButton:hover { background: rgba(20,184,166,0.15); }")
                                   .arg(QLatin1String(ACCENT)));
    // The update button starts hidden.
    _update_btn->hide();
    connect(_update_btn, &QPushButton::clicked, this, &MainWindow::_show_update_dialog);
    layout->addWidget(_update_btn);
}

void MainWindow::_retint_bar_icons()
{
    const QColor color = _bar_color();
    for (const auto& [button, icon] : std::as_const(_tinted_buttons))
        button->setIcon(fa_icon(icon, color));
    // The toggle cycles the sidebar through three states; one icon serves all of them.
    _sidebar_toggle_btn->setIcon(fa_icon(QStringLiteral("bars"), color));
}

// ---------------------------------------------------------------------------------------
// Sidebar and navigation

QPixmap MainWindow::_logo_pixmap() const
{
    // The logo is rendered at twice its display size into an image 72 pixels tall with a device
    // pixel ratio of 2, so it shows 36 pixels tall and sharp. Example: a 100×50 view box gives a
    // ratio of 2 and w of 72, so the 144×72 image shows as 72×36.
    const QString svg_path = resource_path(QStringLiteral("folvio.svg"));
    if (QFileInfo(svg_path).isFile()) {
        QSvgRenderer renderer(svg_path);
        const QRectF box = renderer.viewBoxF();
        // A view box with zero or negative height falls back to a square logo.
        const qreal ratio = box.height() > 0 ? box.width() / box.height() : 1.0;
        const int w = int(36 * ratio);
        QImage image(w * 2, 72, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        QPixmap pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(2.0);
        return pm;
    }
    const QString ico_path = resource_path(QStringLiteral("icon.ico"));
    if (QFileInfo(ico_path).isFile()) {
        // The ico is scaled to fit within 72×72, keeping its proportions, for the same 2× display.
        QPixmap pm = QPixmap(ico_path).scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(2.0);
        return pm;
    }
    return {};
}

void MainWindow::_build_sidebar()
{
    // Created without a parent, because the constructor's layout adopts it.
    _sidebar = new QWidget();
    _sidebar->setObjectName(QStringLiteral("sidebar"));
    _sidebar->setFixedWidth(228);
    auto* layout = new QVBoxLayout(_sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* brand = new QWidget(_sidebar);
    brand->setObjectName(QStringLiteral("brand_area"));
    auto* brand_layout = new QHBoxLayout(brand);
    brand_layout->setContentsMargins(12, 10, 10, 10);
    brand_layout->setSpacing(8);
    _app_icon = new QLabel(brand);
    _app_icon->setObjectName(QStringLiteral("app_icon"));
    const QPixmap logo = _logo_pixmap();
    if (!logo.isNull()) {
        _app_icon->setPixmap(logo);
        // The label is fixed to the logo's logical size, which is the pixel size halved and at
        // least 1×1.
        _app_icon->setFixedSize((logo.size() / 2).expandedTo(QSize(1, 1)));
    }
    _app_icon->setAlignment(Qt::AlignCenter);
    brand_layout->addWidget(_app_icon, 0, Qt::AlignVCenter);
    // The name and subtitle go while the sidebar is narrowed to its icons.
    _brand_texts = new QWidget(brand);
    auto* titles = new QVBoxLayout(_brand_texts);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    auto* title = new QLabel(t(QStringLiteral("app.name")), _brand_texts);
    title->setObjectName(QStringLiteral("app_title"));
    auto* sub = new QLabel(t(QStringLiteral("app.subtitle")), _brand_texts);
    sub->setObjectName(QStringLiteral("app_sub"));
    titles->addWidget(title);
    titles->addWidget(sub);
    brand_layout->addWidget(_brand_texts, 1);
    layout->addWidget(brand);

    auto* sep = new QFrame(_sidebar);
    sep->setObjectName(QStringLiteral("nav_sep"));
    sep->setFixedHeight(1);
    layout->addWidget(sep);

    _nav_search = new QLineEdit(_sidebar);
    _nav_search->setObjectName(QStringLiteral("nav_search"));
    _nav_search->setPlaceholderText(QStringLiteral("🔍 ") + t(QStringLiteral("nav.search")));
    _nav_search->setClearButtonEnabled(true);
    connect(_nav_search, &QLineEdit::textChanged, this, &MainWindow::_filter_nav);
    layout->addWidget(_nav_search);

    _nav_list = new QListWidget(_sidebar);
    _nav_list->setObjectName(QStringLiteral("nav_list"));
    _nav_list->setSpacing(0);
    _nav_list->setIconSize(QSize(18, 18));
    _nav_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _build_nav_list();
    connect(_nav_list, &QListWidget::itemClicked, this, &MainWindow::_on_nav_clicked);
    layout->addWidget(_nav_list, 1);

    _footer_w = new QWidget(_sidebar);
    _footer_w->setObjectName(QStringLiteral("sidebar"));
    auto* footer_layout = new QHBoxLayout(_footer_w);
    footer_layout->setContentsMargins(14, 8, 14, 10);
    footer_layout->setSpacing(0);
    auto* footer = new QLabel(QStringLiteral("v") + QLatin1String(APP_VERSION) + QStringLiteral("  ·  ") + t(QStringLiteral("app.credits")),
                              _footer_w);
    footer->setObjectName(QStringLiteral("sidebar_footer"));
    footer_layout->addWidget(footer);
    layout->addWidget(_footer_w);
}

void MainWindow::_build_nav_list()
{
    // A settings file that cannot be read leaves the usage empty, so no frequent group appears.
    try {
        const Json map = read_config();
        if (auto it = map.find("tool_usage"); it != map.end() && it->is_object())
            _tool_usage = *it;
    } catch (const std::exception&) {
        _tool_usage = Json::object();
    }

    const auto& tools = NAV_KEYS;
    // Heading rows are upper-cased, can be neither selected nor enabled, and carry -1.
    auto add_marker = [this](const QString& text, const char* color) {
        auto* item = new QListWidgetItem(text.toUpper(), _nav_list);
        item->setData(ROLE_TOOL, -1);
        item->setFlags(Qt::NoItemFlags);
        item->setForeground(QColor(color));
        item->setFont(marker_font());
        item->setSizeHint(QSize(0, 26));
    };
    auto add_tool = [this, &tools](int index, const QColor& tint, bool with_tooltip) {
        const ToolEntry& tool = tools[size_t(index)];
        // nav_items() supplies the labels in the same order as NAV_KEYS, so index selects both the
        // label and the icon.
        auto* item = new QListWidgetItem(fa_icon(tool.icon, tint, 18), nav_items().at(index), _nav_list);
        item->setData(ROLE_TOOL, index);
        if (with_tooltip) {
            const QString key = tool_desc_key(tool.nav_key);
            // A tooltip is set only when the description key has a translation, since t returns
            // the key itself otherwise.
            if (t(key) != key)
                item->setToolTip(t(key));
        }
    };

    // Frequent tools: highest counts first, ties in file order, at least 2 uses, three places.
    std::vector<std::pair<std::string, long long>> usage;
    for (auto it = _tool_usage.begin(); it != _tool_usage.end(); ++it)
        usage.emplace_back(it.key(), it.value().is_number() ? it.value().get<long long>() : 0);
    std::stable_sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> frequent;
    for (const auto& [key, count] : usage)
        if (count >= 2 && frequent.size() < 3)
            frequent.push_back(key);
    if (!frequent.empty()) {
        add_marker(t(QStringLiteral("nav.group.frequent")), ACCENT);
        // Stored keys that match no tool add nothing, so the group can hold fewer rows than keys.
        for (const std::string& key : frequent)
            for (int i = 0; i < int(tools.size()); ++i)
                if (tools[size_t(i)].nav_key.toStdString() == key) {
                    add_tool(i, QColor(ACCENT), false);
                    break;
                }
    }

    // index runs across all groups in order, so NAV_GROUPS must list the tools in NAV_KEYS order,
    // and its group sizes must add up to NAV_KEYS' size.
    int index = 0;
    bool first = true;
    for (const NavGroup& group : NAV_GROUPS) {
        if (!first) {
            auto* item = new QListWidgetItem(_nav_list);
            // The separator row also carries -1, so the filter, the sidebar toggle and the theme
            // treat it as a heading row.
            item->setData(ROLE_TOOL, -1);
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(QSize(0, 24));
            auto* holder = new QWidget();
            auto* holder_layout = new QVBoxLayout(holder);
            holder_layout->setContentsMargins(0, 0, 0, 0);
            auto* line = new QFrame(holder);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1; margin: 0 8px 0 4px;").arg(QLatin1String(BORDER)));
            holder_layout->addWidget(line, 0, Qt::AlignVCenter);
            _nav_list->setItemWidget(item, holder);
        }
        first = false;
        add_marker(t(group.title_key), TEXT_SEC);
        for (size_t k = 0; k < group.tools.size(); ++k)
            add_tool(index++, QColor(TEXT_SEC), true);
    }
}

void MainWindow::_filter_nav(const QString& text)
{
    // Matching ignores case and surrounding spaces. Tools of the frequent group also appear in
    // their own group, and each copy is filtered separately.
    const QString query = text.trimmed().toLower();
    // Tool rows first, then each marker row by whether a shown tool row follows it before
    // the next marker row.
    for (int i = 0; i < _nav_list->count(); ++i) {
        QListWidgetItem* item = _nav_list->item(i);
        if (!is_marker(item))
            item->setHidden(!(query.isEmpty() || item->text().toLower().contains(query)));
    }
    for (int i = 0; i < _nav_list->count(); ++i) {
        QListWidgetItem* item = _nav_list->item(i);
        if (!is_marker(item))
            continue;
        bool followed = false;
        for (int j = i + 1; j < _nav_list->count() && !is_marker(_nav_list->item(j)); ++j)
            if (!_nav_list->item(j)->isHidden()) {
                followed = true;
                break;
            }
        // With a query, a heading row hides when no shown tool row follows it. A separator row is
        // followed directly by a heading row, so it always hides while a query is set. An empty
        // query shows every heading row.
        item->setHidden(!query.isEmpty() && !followed);
        if (query.isEmpty())
            item->setHidden(false);
    }
}

void MainWindow::_toggle_sidebar()
{
    const QColor color = _bar_color();
    // The sidebar cycles through three states. A full sidebar wider than 60 narrows to 52 icons.
    // The narrow one is then hidden and sets _sidebar_collapsed. A hidden one returns to the full
    // 228 and clears the flag.
    if (!_sidebar->isHidden() && _sidebar->width() > 60) {
        _sidebar->setFixedWidth(52);
        _brand_texts->hide();
        _nav_search->hide();
        _footer_w->hide();
        for (int i = 0; i < _nav_list->count(); ++i)
            if (is_marker(_nav_list->item(i)))
                _nav_list->item(i)->setHidden(true);
        _sidebar_toggle_btn->setIcon(fa_icon(QStringLiteral("bars"), color));
    } else if (!_sidebar_collapsed) {
        _sidebar_collapsed = true;
        _sidebar->hide();
        _sidebar_toggle_btn->setIcon(fa_icon(QStringLiteral("bars"), color));
    } else {
        _sidebar_collapsed = false;
        _sidebar->setFixedWidth(228);
        _sidebar->show();
        _brand_texts->show();
        _nav_search->show();
        _footer_w->show();
        for (int i = 0; i < _nav_list->count(); ++i)
            if (is_marker(_nav_list->item(i)))
                _nav_list->item(i)->setHidden(false);
        _sidebar_toggle_btn->setIcon(fa_icon(QStringLiteral("bars"), color));
    }
    // The viewers refit after 50 ms rather than at once, so that the new sidebar width reaches the
    // layout first.
    QTimer::singleShot(50, this, &MainWindow::_relayout_viewer);
}

void MainWindow::_relayout_viewer()
{
    for (PdfViewerPanel* panel : std::as_const(_viewers))
        panel->relayout_fit_width();
}

// ---------------------------------------------------------------------------------------
// Theme

void MainWindow::_toggle_theme()
{
    _dark_mode = !_dark_mode;
    _apply_theme();
    // The choice is saved only after the window has been repainted in the new theme.
    update_config_member("dark_mode", _dark_mode);
}

void MainWindow::_apply_theme()
{
    // The palette applies to the whole application, while the style sheet stays on the window, as
    // the constructor's comment explains.
    qApp->setPalette(_make_palette(_dark_mode));
    const QString& sheet = _dark_mode ? STYLE : STYLE_LIGHT;
    // Setting the same sheet again would still restyle every widget, so the sheet is compared
    // first.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    _theme_btn->setText(_dark_mode ? QStringLiteral("☀") : QStringLiteral("🌙"));

    const QColor nav_color = _nav_color();
    const auto& tools = NAV_KEYS;
    for (int i = 0; i < _nav_list->count(); ++i) {
        QListWidgetItem* item = _nav_list->item(i);
        const int index = item->data(ROLE_TOOL).toInt();
        // Every tool row, including those of the frequent group, takes the navigation colour,
        // while heading and separator rows get it as their text colour.
        if (index >= 0)
            item->setIcon(fa_icon(tools[size_t(index)].icon, nav_color, 18));
        else
            item->setForeground(nav_color);
    }
    _retint_bar_icons();
    for (PdfViewerPanel* panel : std::as_const(_viewers))
        panel->update_theme(_dark_mode);
    // Pages not built yet are null, and a dynamic_cast of null gives null, so they are skipped
    // here and themed by _tool_page when built.
    for (QWidget* page : std::as_const(_pages))
        if (auto* tool = dynamic_cast<ToolPage*>(page); tool && tool->offers_update_theme())
            tool->update_theme(_dark_mode);
}

// ---------------------------------------------------------------------------------------
// Tabs and tools

PdfViewerPanel* MainWindow::_viewer() const
{
    const int index = _viewer_stack->currentIndex();
    // An index outside _viewers, such as -1 for an empty stack, falls back to the first viewer,
    // which expects _viewers not to be empty.
    if (index >= 0 && index < _viewers.size())
        return _viewers[index];
    return _viewers.first();
}

void MainWindow::_set_status(const QString& message)
{
    _status_bar->showMessage(message);
}

int MainWindow::_edit_tool_idx() const
{
    const auto& tools = NAV_KEYS;
    // The search runs on each call and returns -1 when no tool has the nav key nav.edit.
    for (int i = 0; i < int(tools.size()); ++i)
        if (tools[size_t(i)].nav_key == QLatin1String("nav.edit"))
            return i;
    return -1;
}

}  // namespace folvio
