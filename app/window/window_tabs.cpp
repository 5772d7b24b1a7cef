// MainWindow: workspace tabs, tool activation, the workspace bar's page and zoom controls,
// and the pipeline that feeds a tool's result back into the tab it came from.

#include "app/base.h"
#include "app/constants.h"
#include "app/editor/tab.h"
#include "app/prompts.h"
#include "app/tool_page.h"
#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/widgets.h"
#include "app/window/window.h"

#include "app/page_layout.h"
#include "app/single_instance.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/output.h"
#include "core/passwords.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace folvio {

int MainWindow::tool_width_for(int splitter_width)
{
    return std::max(380, std::min(450, splitter_width / 3));
}

PdfViewerPanel* MainWindow::_add_viewer_tab(const QString& path)
{
    auto* panel = new PdfViewerPanel();
    _viewers << panel;
    _viewer_stack->addWidget(panel);
    const int index = _tab_bar->addTab(t(QStringLiteral("viewer.title")));
    _tab_bar->setCurrentIndex(index);
    _on_tab_changed(index);
    _update_tab_visibility();
    connect(panel, &PdfViewerPanel::page_scrolled, this, &MainWindow::_update_page_nav);
    connect(panel, &PdfViewerPanel::loaded, this, [this, panel](const QString& loaded) { _after_load(panel, loaded); });
    panel->update_theme(_dark_mode);
    if (!path.isEmpty())
        panel->load(path);
    return panel;
}

void MainWindow::_after_load(PdfViewerPanel* panel, const QString& path)
{
    // A load the panel refused (missing file, not a PDF, failed open, cancelled password)
    // leaves the tab's title and the recent list as they were.
    if (path.isEmpty() || panel->current_path() != path)
        return;
    const auto record = _pipeline_state.constFind(panel);
    const bool pending = record != _pipeline_state.constEnd() && !record->temp_path.isEmpty();
    // Only documents the user opened or saved enter the recent list, never a pipeline
    // result waiting in a temporary folder.
    if (!(pending && record->temp_path == path)) {
        try {
            add_recent_file(path);
        } catch (const std::exception&) {
        }
    }
    const int index = _viewers.indexOf(panel);
    if (index >= 0 && !pending) {
        _tab_bar->setTabText(index, QFileInfo(path).fileName());
        _tab_bar->setTabToolTip(index, path);
    }
    QTimer::singleShot(100, this, &MainWindow::_update_page_nav);
    _update_tab_visibility();
    // A document just opened takes the keyboard, so that its keys work without a click.
    if (panel == _viewer() && _current_tool < 0)
        panel->focus_pages();
    if (_current_tool < 0 && panel == _viewer())
        _setup_zoom_bar(true, panel->zoom_target());
    _refresh_viewer_top_buttons();
}

void MainWindow::_update_tab_visibility()
{
    const bool any = std::any_of(_viewers.begin(), _viewers.end(), [](PdfViewerPanel* p) { return !p->current_path().isEmpty(); });
    _tab_bar->setVisible(any);
}

void MainWindow::_on_tab_changed(int index)
{
    if (index < 0 || index >= _viewers.size())
        return;
    _viewer_stack->setCurrentWidget(_viewers[index]);
    _update_page_nav();
    // A tool page open over the tab in compact mode follows the tab in view, so that it never
    // works on a document the user no longer sees.
    if (_current_tool >= 0 && _current_tool != _edit_tool_idx()) {
        if (auto* page = dynamic_cast<ToolPage*>(_tool_page(_current_tool)); page && page->compact_mode())
            _hand_document_to_tool(_current_tool);
    }
    // The zoom group belongs to a document: an empty tab shows none.
    if (_current_tool < 0)
        _setup_zoom_bar(!_viewers[index]->current_path().isEmpty(), _viewers[index]->zoom_target());
    _refresh_viewer_top_buttons();
}

void MainWindow::_on_tab_moved(int from, int to)
{
    // The list and the stack follow the tab bar, so every tab keeps its own document.
    PdfViewerPanel* panel = _viewers.takeAt(from);
    _viewers.insert(to, panel);
    _viewer_stack->removeWidget(panel);
    _viewer_stack->insertWidget(to, panel);
    _viewer_stack->setCurrentWidget(_viewers.value(_tab_bar->currentIndex(), _viewers.first()));
}

void MainWindow::_close_current_tab()
{
    const int index = _tab_bar->currentIndex();
    if (index >= 0)
        _close_tab(index);
}

void MainWindow::_close_tab(int index)
{
    PdfViewerPanel* panel = (index >= 0 && index < _viewers.size()) ? _viewers[index] : _viewers.first();
    if (_viewer_has_unsaved(panel)) {
        const auto answer = prompts::question(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("pipeline.unsaved_prompt")),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Save) {
            _save_pipeline(panel);
            return;  // the tab stays open, showing the saved file or the pending result
        }
        if (answer != QMessageBox::Discard)
            return;
    }
    _cleanup_pipeline(panel);

    if (_viewers.size() == 1) {
        panel->reset_to_empty();
        _tab_bar->setTabText(0, t(QStringLiteral("viewer.title")));
        _tab_bar->setTabToolTip(0, QString());
        _update_tab_visibility();
        _update_page_nav();
        _setup_zoom_bar(false);
        _page_nav_widget->hide();
        _refresh_viewer_top_buttons();
        return;
    }
    const int position = _viewers.indexOf(panel);
    _viewers.removeAt(position);
    _viewer_stack->removeWidget(panel);
    // Removing the tab may change the current tab; the list and stack already agree.
    _tab_bar->removeTab(position);
    panel->close_document();
    if (_zoom_bound == panel->zoom_target()->zoom_object())
        _setup_zoom_bar(false);
    panel->deleteLater();
    _on_tab_changed(_tab_bar->currentIndex());
    _update_tab_visibility();
    _update_page_nav();
}

void MainWindow::_open_pdf()
{
    const QStringList paths = prompts::open_files(this, t(QStringLiteral("btn.open_pdf")), dialog_start_dir(),
                                                  t(QStringLiteral("file_filter.pdf")));
    for (const QString& path : paths)
        _load_and_track(path);
}

void MainWindow::_load_and_track(const QString& path)
{
    // A document already open in a tab is shown there, not opened twice.
    for (int i = 0; i < _viewers.size(); ++i) {
        if (!_viewers[i]->current_path().isEmpty() && same_file(_viewers[i]->current_path(), path)) {
            _tab_bar->setCurrentIndex(i);
            _refresh_viewer_top_buttons();
            return;
        }
    }
    if (!_viewer()->current_path().isEmpty()) {
        PdfViewerPanel* panel = _add_viewer_tab(path);
        // A file the new tab could not open (missing, damaged, password prompt cancelled)
        // leaves no empty tab behind.
        if (panel->current_path().isEmpty() && _viewers.size() > 1)
            _close_tab(int(_viewers.indexOf(panel)));
    } else {
        _viewer()->load(path);
    }
    _refresh_viewer_top_buttons();
}

void MainWindow::_open_handed_files(const QStringList& paths)
{
    for (const QString& path : paths)
        if (is_pdf_argument(path))
            _load_and_track(path);
    if (isMinimized())
        showMaximized();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------
// Zoom and page controls

void MainWindow::_setup_zoom_bar(bool active, ZoomTarget* canvas)
{
    _zoom_widget->setVisible(active);
    for (const QMetaObject::Connection& c : std::as_const(_zoom_conns))
        disconnect(c);
    _zoom_conns.clear();
    _zoom_bound = nullptr;
    if (!canvas && active) {
        if (auto* page = dynamic_cast<ToolPage*>(_built_tool_page(_edit_tool_idx())))
            canvas = page->zoom_target();
    }
    if (!canvas || !active)
        return;
    QObject* object = canvas->zoom_object();
    _zoom_bound = object;
    _zoom_conns << connect(_zoom_out_btn, &QPushButton::clicked, object, [canvas] { canvas->zoom_out(); });
    _zoom_conns << connect(_zoom_in_btn, &QPushButton::clicked, object, [canvas] { canvas->zoom_in(); });
    _zoom_conns << connect(_fit_width_btn, &QPushButton::clicked, object, [canvas] { canvas->zoom_reset(); });
    _zoom_conns << connect(_fit_page_btn, &QPushButton::clicked, object, [canvas] { canvas->fit_page(); });
    _zoom_conns << connect(_lbl_zoom, &QLineEdit::returnPressed, object, [this, canvas] {
        const std::optional<double> percent = parse_zoom_percent(_lbl_zoom->text());
        if (percent)
            canvas->set_zoom_factor(*percent / 100.0);
        // The field shows the zoom in force (also after a typed value it could not take).
        _lbl_zoom->setText(QStringLiteral("%1%").arg(qlonglong(std::nearbyint(canvas->zoom_factor() * 100))));
        _lbl_zoom->clearFocus();
    });
    _zoom_conns << connect(object, SIGNAL(zoom_changed(int)), this, SLOT(_show_zoom_percent(int)));
    _lbl_zoom->setText(QStringLiteral("%1%").arg(qlonglong(std::nearbyint(canvas->zoom_factor() * 100))));
}

void MainWindow::_show_zoom_percent(int percent)
{
    _lbl_zoom->setText(QStringLiteral("%1%").arg(percent));
}

ToolPage* MainWindow::_editor_in_view() const
{
    return _current_tool == _edit_tool_idx() ? dynamic_cast<ToolPage*>(_built_tool_page(_current_tool)) : nullptr;
}

void MainWindow::_update_page_nav()
{
    int count = 0, current = 0;
    if (ToolPage* editor = _editor_in_view()) {
        count = editor->page_count();
        current = editor->shown_page();
    } else {
        count = _viewer()->page_count();
        current = std::max(0, _viewer()->current_page());
    }
    if (count == 0) {
        _page_nav_widget->hide();
        return;
    }
    _page_nav_widget->show();
    _page_input->setText(QString::number(current + 1));
    _page_total_lbl->setText(QStringLiteral("/ %1").arg(count));
    _prev_pg_btn->setEnabled(current > 0);
    _next_pg_btn->setEnabled(current < count - 1);
}

void MainWindow::_goto_prev_page()
{
    _goto_relative_page(-1);
}

void MainWindow::_goto_next_page()
{
    _goto_relative_page(1);
}

void MainWindow::_goto_relative_page(int step)
{
    if (ToolPage* editor = _editor_in_view()) {
        const int target = editor->shown_page() + step;
        if (target >= 0 && target < editor->page_count())
            editor->show_page(target);
        return;
    }
    PdfViewerPanel* panel = _viewer();
    if (panel->page_count() == 0)
        return;
    const int target = panel->current_page() + step;
    if (target >= 0 && target < panel->page_count())
        panel->go_to_page(target);
}

void MainWindow::_goto_page(int index)
{
    if (ToolPage* editor = _editor_in_view()) {
        if (editor->page_count() > 0)
            editor->show_page(index < 0 ? editor->page_count() - 1 : index);
        return;
    }
    PdfViewerPanel* panel = _viewer();
    if (panel->page_count() == 0)
        return;
    const int target = index < 0 ? panel->page_count() - 1 : std::min(index, panel->page_count() - 1);
    panel->go_to_page(target);
}

void MainWindow::_goto_input_page()
{
    bool ok = false;
    const int typed = _page_input->text().trimmed().toInt(&ok);
    ToolPage* editor = _editor_in_view();
    PdfViewerPanel* panel = _viewer();
    const int count = editor ? editor->page_count() : panel->page_count();
    if (!ok || count == 0)
        return;
    const int number = std::clamp(typed, 1, count);
    _page_input->setText(QString::number(number));
    if (editor)
        editor->show_page(number - 1);
    else
        panel->go_to_page(number - 1);
}

void MainWindow::_toggle_night_mode_top()
{
    _viewer()->_toggle_night_mode(_night_top_btn->isChecked());
}

void MainWindow::_refresh_viewer_top_buttons()
{
    // The buttons that act on the viewer are out of the way while the editor covers it.
    const bool viewer_shown = _current_tool != _edit_tool_idx();
    for (QPushButton* button : {_night_top_btn, _print_top_btn, _present_btn, _search_top_btn})
        button->setVisible(viewer_shown);
    PdfViewerPanel* panel = _viewer();
    // The side panel always has the page thumbnails of a document to show.
    _toc_top_btn->setVisible(viewer_shown && !panel->current_path().isEmpty());
    _night_top_btn->setChecked(panel->night_mode());
}

// ---------------------------------------------------------------------------------------
// Tools

void MainWindow::_on_nav_clicked(QListWidgetItem* item)
{
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    if (!item || index < 0) {
        _nav_list->clearSelection();
        return;
    }
    for (const QMetaObject::Connection& c : std::as_const(_undo_conns))
        disconnect(c);
    _undo_conns.clear();
    if (index == _current_tool) {
        _nav_list->clearSelection();
        _current_tool = -1;
        _tool_stack->hide();
        _tab_container->show();
        _breadcrumb->set_full_text(t(QStringLiteral("workspace.title")));
        _setup_zoom_bar(!_viewer()->current_path().isEmpty(), _viewer()->zoom_target());
        _undo_top_btn->hide();
        _redo_top_btn->hide();
        _update_page_nav();
        _refresh_viewer_top_buttons();
        return;
    }
    _setup_zoom_bar(false);
    _current_tool = index;
    auto* page = dynamic_cast<ToolPage*>(_tool_page(index));
    _tool_stack->setCurrentIndex(index);
    _tool_stack->show();
    if (index == _edit_tool_idx()) {
        _tool_stack->setMinimumWidth(0);
        _tool_stack->setMaximumWidth(16777215);
        _tab_container->hide();
        _setup_zoom_bar(true, page ? page->zoom_target() : nullptr);
        _undo_top_btn->show();
        _redo_top_btn->show();
        if (page) {
            _undo_conns << connect(_undo_top_btn, &QPushButton::clicked, this, [page] { page->_undo(); });
            _undo_conns << connect(_redo_top_btn, &QPushButton::clicked, this, [page] { page->_redo(); });
        }
        // The page controls drive the editor while it is open.
        if (auto* editor = qobject_cast<EditorPage*>(_tool_page(index)))
            _undo_conns << connect(editor, &EditorPage::shown_page_changed, this, &MainWindow::_update_page_nav);
    } else {
        _tool_stack->setMinimumWidth(320);
        _tool_stack->setMaximumWidth(600);
        _tab_container->show();
        _undo_top_btn->hide();
        _redo_top_btn->hide();
        const int total = _splitter->width();
        const int tool_width = tool_width_for(total);
        _splitter->setSizes({total - tool_width, tool_width});
    }
    _breadcrumb->set_full_text(t(QStringLiteral("workspace.title")) + QStringLiteral("  ›  ") + nav_items().at(index));
    const int reader_page = std::max(0, _viewer()->current_page());
    _try_auto_load(index);
    if (index == _edit_tool_idx() && page && page->page_count() > 0) {
        // The editor opens at the page the reader was on.
        if (same_file(_viewer()->current_path(), qobject_cast<EditorPage*>(_tool_page(index))->doc_path()))
            page->show_page(reader_page);
    }
    _update_page_nav();
    _refresh_viewer_top_buttons();
}

void MainWindow::_try_auto_load(int tool_index)
{
    const std::string key = NAV_KEYS[size_t(tool_index)].nav_key.toStdString();
    const auto it = _tool_usage.find(key);
    const long long count = (it != _tool_usage.end() && it->is_number()) ? it->get<long long>() : 0;
    _tool_usage[key] = count + 1;
    update_config_member("tool_usage", _tool_usage);
    _hand_document_to_tool(tool_index);
}

void MainWindow::_hand_document_to_tool(int tool_index)
{
    const QString path = _viewer()->current_path();
    auto* page = dynamic_cast<ToolPage*>(_tool_page(tool_index));
    if (!page)
        return;
    // A page that already holds an input takes the document the tab shows when it opens over
    // it in compact mode, so it never works, with its source hidden, on another file.
    if (!path.isEmpty()) {
        if (auto* base = qobject_cast<BasePage*>(_tool_page(tool_index))) {
            DropFileEdit* input = base->input_field();
            if (input && !input->path().isEmpty() && input->path() != path)
                input->clear();
        }
        if (page->offers_auto_load())
            page->auto_load(path);
    }
    page->set_compact_mode(!path.isEmpty(), path);
}

void MainWindow::_save_current_tool()
{
    if (_viewer_has_unsaved()) {
        _save_pipeline();
        return;
    }
    if (auto* page = dynamic_cast<ToolPage*>(_tool_page(_current_tool)))
        page->_run();
}

// ---------------------------------------------------------------------------------------
// Pipeline

void MainWindow::_on_pipeline_done(const QString& result_path, PdfViewerPanel* panel)
{
    if (!panel)
        panel = _viewer();
    if (!_pipeline_state.contains(panel))
        _pipeline_state.insert(panel, {panel->current_path(), QString()});
    PipelineRecord& record = _pipeline_state[panel];
    record.temp_path = result_path;
    // A result written from a protected document keeps its protection: it opens with the
    // password the tab already has (a page that set a new password remembered that one).
    if (known_password(result_path).isEmpty())
        remember_password(result_path, panel->password());
    panel->load(result_path);
    const int index = _viewers.indexOf(panel);
    _tab_bar->setTabText(index, QStringLiteral("● ") + QFileInfo(record.original_path).fileName());
    _tab_bar->setTabToolTip(index, record.original_path);
    _set_status(t(QStringLiteral("pipeline.applied")));
    // The open page works on the tab in view: it builds on the result only when that tab
    // is the result's.
    if (panel != _viewer())
        return;
    if (auto* base = qobject_cast<BasePage*>(_tool_page(_current_tool)); base && base->offers_auto_load()) {
        if (DropFileEdit* input = base->input_field())
            input->clear();
        if (DropFileEdit* output = base->output_field())
            output->clear();
        base->auto_load(result_path);
    }
}

bool MainWindow::_save_pipeline(PdfViewerPanel* panel)
{
    if (!panel)
        panel = _viewer();
    const auto it = _pipeline_state.constFind(panel);
    if (it == _pipeline_state.constEnd() || it->temp_path.isEmpty())
        return false;
    const PipelineRecord record = *it;
    const QFileInfo original(record.original_path);
    const QString ext = original.suffix().isEmpty() ? QString() : QStringLiteral(".") + original.suffix();
    const QString suggestion = original.dir().filePath(original.completeBaseName() + QStringLiteral("_edited") + ext);
    const QString chosen = prompts::save_file(this, t(QStringLiteral("btn.choose")), suggestion, t(QStringLiteral("file_filter.pdf")));
    if (chosen.isEmpty())
        return false;
    // The core's writer copies through a private temporary file beside the target, so a
    // failed copy never leaves a half-written file where the user asked for the result.
    QString error;
    if (!QFileInfo::exists(record.temp_path)) {
        error = t(QStringLiteral("msg.result_gone"), {{QStringLiteral("path"), record.temp_path}});
    } else {
        try {
            copy_file(record.temp_path, chosen);
        } catch (const Error& e) {
            error = e.message();
        }
    }
    if (!error.isEmpty()) {
        prompts::critical(this, t(QStringLiteral("msg.error")), error);
        return false;  // the result stays pending and can be saved again
    }
    _cleanup_pipeline(panel);
    panel->load(chosen);
    const int index = _viewers.indexOf(panel);
    _tab_bar->setTabText(index, QFileInfo(chosen).fileName());
    _tab_bar->setTabToolTip(index, chosen);
    _set_status(t(QStringLiteral("pipeline.saved")));
    return true;
}

void MainWindow::_cleanup_pipeline(PdfViewerPanel* panel)
{
    if (!_pipeline_state.remove(panel))
        return;
    // Results that other tabs still show as pending stay in the pages' folders.
    QStringList pending;
    for (const PipelineRecord& record : std::as_const(_pipeline_state))
        if (!record.temp_path.isEmpty())
            pending << record.temp_path;
    for (QWidget* page : std::as_const(_pages))
        if (auto* base = qobject_cast<BasePage*>(page))
            base->cleanup_pipeline(pending);
}

bool MainWindow::_viewer_has_unsaved(PdfViewerPanel* panel) const
{
    if (!panel)
        panel = _viewer();
    const auto it = _pipeline_state.constFind(panel);
    return it != _pipeline_state.constEnd() && !it->temp_path.isEmpty();
}

}  // namespace folvio
