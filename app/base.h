#pragma once
// The frame of every tool page but the editor: header, scrolling form, action bar, output
// path resolution, compact mode, pipeline mode with its private temporary folder, and the
// success toast. GUI thread only.

#include "app/catalogue.h"
#include "app/tool_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace folvio {

class DropFileEdit;
class RepairWatch;

class BasePage : public QWidget, public ToolPage {
    Q_OBJECT
public:
    BasePage(const QString& icon, const QString& title, const QString& description, const QString& action_text, StatusFn status,
             QWidget* parent = nullptr);
    ~BasePage() override;

    void set_compact_mode(bool active, const QString& path = QString()) override;
    bool compact_mode() const override { return _compact_active; }
    // The conventional input and output fields and the information label (nullptr on pages
    // without them), the action button, and the success toast while it shows.
    DropFileEdit* input_field() const { return drop_in; }
    DropFileEdit* output_field() const { return drop_out; }
    QLabel* info_label() const { return lbl_info; }
    QPushButton* action_button() const { return action_btn; }
    QWidget* toast() const { return _toast_widget; }
    bool pipeline_active() const { return _pipeline_active; }

    // The usual auto-load: a page without an input takes the path as its input.
    void auto_load(const QString& path) override;
    // Loads a path as the page's input (pages with a source section override it).
    virtual void _load_input(const QString& path) { Q_UNUSED(path); }

    // Removes the temporary folder with every result in it, except the files listed (results
    // that another tab still shows as pending). A folder that still holds such a file stays
    // and is reused.
    void cleanup_pipeline(const QStringList& still_pending = {});

    QString _resolve_output_file(DropFileEdit* field, const QString& input_path = QString(),
                                 const QString& filter_key = QStringLiteral("file_filter.pdf"));
    QString _resolve_output_dir(DropFileEdit* field, const QString& input_path = QString());
    QString _prompt_save_dir(const QString& start_folder = QString());
    // Ends a run in pipeline mode: the toast says the result waits unsaved in the tab.
    void _pipeline_success(const QString& result_path);
    // True for an output that _resolve_output_file gave in pipeline mode: the run is a
    // pipeline run even when compact mode changed while it ran (another tab came into view).
    bool _is_pipeline_result(const QString& output) const { return _in_pipeline_folder(output); }
    void _show_toast(const QString& message, const QString& file_path = QString());

    // Error box titled msg.error with the failure's text (the common end of a failed run).
    void _show_error(const QString& text);

    // The usual source section: a section label, the input field (its button opens
    // _pick_input, a path dropped or typed into it goes to _load_input) and the information
    // label, all three hidden in compact mode.
    void _add_source_section(const QString& section_key);
    // The output section of pages that write next to their input: a section label and a
    // save-mode field carrying the default file name, both hidden for good.
    void _add_hidden_output(const QString& section_key, const QString& default_name);
    // Puts a path into the input field without reporting it (to this page or the viewer).
    void _set_input_silently(const QString& path);
    // A warning box titled msg.warning.
    void _show_warning(const QString& text);
    // The chosen source file; empty, after a warning, when none that exists was chosen.
    QString _source_file();
    // Shows in lbl_info what describe() says about the loaded source, or why it cannot be read.
    void _show_source_info(const std::function<QString()>& describe);
    // After a long run: true when it ended normally; otherwise the status says it was
    // cancelled, or an error box (titled error_title, or msg.error) says why it failed.
    bool _run_ended_well(const std::exception_ptr& failure, const QString& error_title = {});

signals:
    // A run in pipeline mode begins (its output is asked for), and it ends with a result.
    void pipeline_started();
    void pipeline_done(const QString& path);

protected:
    // The parts and state the pages build on.
    StatusFn _status;
    QVBoxLayout* _form = nullptr;
    QWidget* _action_bar = nullptr;
    // The widgets compact mode hides.
    QList<QPointer<QWidget>> _compact_hidden;
    QPushButton* action_btn = nullptr;
    QLabel* _header_description = nullptr;
    bool _pipeline_supported = false;

    // The conventional input and output fields, when the page has them.
    DropFileEdit* drop_in = nullptr;
    DropFileEdit* drop_out = nullptr;
    QLabel* lbl_info = nullptr;

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Sizes combo boxes to their items and lets form rows wrap (once, at the first show).
    void _fit_forms();

private:
    // The open-file dialog of the input field; a chosen path goes to _load_input.
    void _pick_input();
    QString _prompt_save_as(const QString& default_name = QStringLiteral("result.pdf"), const QString& start_folder = QString(),
                            const QString& filter_key = QStringLiteral("file_filter.pdf"));
    QString _make_pipeline_temp(const QString& input_path, DropFileEdit* field = nullptr);

    // True for a path inside the page's pipeline folder.
    bool _in_pipeline_folder(const QString& path) const;
    // The pipeline folder is gone: no longer removed on a signal.
    void _forget_pipeline_folder();
    int _pipeline_token = -1;  // the folder's registration for removal on a signal

    QWidget* _inner = nullptr;
    bool _compact_active = false;
    QPushButton* _compact_link = nullptr;
    bool _pipeline_active = false;
    QString _pipeline_tmp_dir;
    QPointer<QWidget> _toast_widget;

    QVBoxLayout* _layout = nullptr;
    bool _sized_combos = false;
    // Repairs of input files since the run began (the action button) or the last status line.
    std::unique_ptr<RepairWatch> _repairs;
};

}  // namespace folvio
