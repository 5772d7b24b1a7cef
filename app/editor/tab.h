#pragma once
// The editor tool page: the edit canvas on the left, a column of controls on the right
// (input file, page navigation, ten edit modes with their option panels, the pending
// edits with undo and redo, the output file) and the button that writes the edits.
//
// Gestures on the canvas become pending edits (PendingEdit); nothing reaches a file until
// the write, which calls the core's write_edits (or write_form_values in forms mode). Form
// fields are filled in the forms table or on the pages (forms and select modes), the two in
// step; changed fields are written with the edits, or alone when nothing else is pending.
// Everything here runs on the GUI thread.

#include "app/catalogue.h"
#include "app/tool_page.h"
#include "app/widgets.h"
#include "core/edit/edit.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QTableWidget;

namespace folvio {

class PdfEditCanvas;

// The edit modes, in the order of their buttons.
enum EditMode {
    MODE_REDACT,
    MODE_TEXT,
    MODE_IMAGE,
    MODE_HIGHLIGHT,
    MODE_NOTE,
    MODE_FORMS,
    MODE_EDIT_TEXT,
    MODE_SIGNATURE,
    MODE_DRAW,
    MODE_SELECT,
    MODE_COUNT
};

struct EditModeInfo {
    const char* label_key;
    const char* icon;
};
extern const EditModeInfo EDIT_MODES[MODE_COUNT];

class EditorPage : public QWidget, public ToolPage {
    Q_OBJECT
public:
    explicit EditorPage(StatusFn status, QWidget* parent = nullptr);
    ~EditorPage() override;

    // ToolPage
    bool offers_auto_load() const override { return true; }
    void auto_load(const QString& path) override;
    void set_compact_mode(bool active, const QString& path = QString()) override;
    void _run() override;
    bool offers_update_theme() const override { return true; }
    void update_theme(bool dark) override;
    ZoomTarget* zoom_target() override;
    void _undo() override;
    void _redo() override;
    int page_count() const override;
    int shown_page() const override { return _page_idx; }
    // Shows a page (clamped to the document) and makes it the page of the next gestures.
    void show_page(int index) override;
    bool may_close() override { return confirm_discard(); }

    // Loads a document (the same one again keeps the pending edits).
    void _load_pdf(const QString& path);
    void _clear_pending();

    // Gesture handlers (connected to the canvas).
    void _on_rect(int page, const QRectF& rect);
    void _on_point(int page, const QPointF& point);
    void _on_note_deleted(const PendingEdit& note);
    void _add(const PendingEdit& edit);

    // What tests and the window read.
    const QList<PendingEdit>& pending() const { return _pending; }
    // The edits that redo would bring back or change, last undone at the end.
    QList<PendingEdit> redo_stack() const;
    const QString& doc_path() const { return _doc_path; }
    int mode() const { return _mode_idx; }
    int current_page() const { return _page_idx; }
    bool dark_mode() const { return _dark_mode; }
    PdfEditCanvas* canvas() const { return _canvas; }
    QListWidget* pending_list() const { return _pending_list; }
    QPushButton* mode_button(int mode) const { return _mode_btns.at(mode); }
    QPushButton* next_button() const { return _next_btn; }
    DropFileEdit* input_field() const { return _input; }
    DropFileEdit* output_field() const { return _output; }
    QTableWidget* form_table() const { return _form_table; }
    QPlainTextEdit* select_box() const { return _select_box; }
    QStackedWidget* options_stack() const { return _options; }
    QString signature_path() const { return _signature_path; }
    void set_signature_path(const QString& path);
    QCheckBox* clean_metadata_box() const { return _clean_metadata; }
    const QList<PendingEdit>& deleted_notes() const { return _deleted_notes; }

signals:
    // The page shown, or the page count, changed (a load, the page buttons, show_page).
    void shown_page_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Asks whether pending edits may be dropped (true when there are none to lose).
    bool confirm_discard();
    void _close_pdf();
    void _set_mode(int mode);
    void _apply_forms(const QString& output);
    void _on_stroke(int page, const QList<QPointF>& points);
    // Changes made on the page in select mode (connected to the canvas).
    void _on_edit_changed(int index, const PendingEdit& edit);
    void _on_edit_delete(int index);

    QWidget* _build_controls();
    QWidget* _build_options();
    void _refresh_nav();
    void _go_page(int delta);
    void _style_mode_buttons();
    void _show_pending_change(const QString& status);
    void _load_existing_annotations();
    void _load_form_fields();
    // The fields whose value in the table differs from the document's, in table order.
    QList<FormValue> _changed_form_values() const;
    // The table's values count as the document's: after a write, or once discarded.
    void _settle_form_values();
    void _pick_pdf();
    void _pick_image();
    void _choose_signature();
    void _clear_signature();
    void _remember_temp(const QString& path);
    void _drop_unused_temps();
    void _select_text(int page, const QRectF& rect);
    bool _note_popup(int page, const QPointF& point);
    void _reopen_after_failure();
    // Asks before a write replaces the document being edited or an existing file the user
    // did not choose (once per file); true when the write may go ahead.
    bool _may_write(const QString& output);
    // After a write: the written file becomes the document being edited.
    void _reload_written(const QString& output);

    // One undoable step: an edit added at the end, changed in place, or removed.
    struct Step {
        enum Kind { Add, Change, Remove } kind = Add;
        int index = 0;
        PendingEdit before;  // Change, Remove
        PendingEdit after;   // Add, Change
    };
    void _apply_step(const Step& step, bool forward);
    // The page's history is about positions in the pending edits: a load, a write or a
    // clearing ends it; undone additions stay redoable.
    void _end_history();

    StatusFn _status;
    QList<PendingEdit> _pending;
    QList<Step> _history;
    QList<Step> _redo_steps;
    QList<PendingEdit> _deleted_notes;
    QString _doc_path;
    int _mode_idx = MODE_REDACT;
    bool _dark_mode = true;
    PdfEditCanvas* _canvas = nullptr;
    int _page_idx = 0;
    QList<QPushButton*> _mode_btns;
    QString _signature_path;
    QListWidget* _pending_list = nullptr;

    DropFileEdit* _input = nullptr;
    DropFileEdit* _output = nullptr;
    DropFileEdit* _image = nullptr;
    QLabel* _info = nullptr;
    QLabel* _page_lbl = nullptr;
    // The header's description and the action button, fitted to the page's height.
    QLabel* _header_description = nullptr;
    QPushButton* _action_btn = nullptr;
    QPushButton* _prev_btn = nullptr;
    QPushButton* _next_btn = nullptr;
    QPushButton* _undo_btn = nullptr;
    QPushButton* _redo_btn = nullptr;
    QPushButton* _copy_btn = nullptr;
    QPushButton* _sig_choose_btn = nullptr;
    QStackedWidget* _options = nullptr;
    ColorPickerButton* _redact_color = nullptr;
    QCheckBox* _clean_metadata = nullptr;  // redaction: also clean metadata that repeats a removed word
    ColorPickerButton* _highlight_color = nullptr;
    ColorPickerButton* _draw_color = nullptr;
    QSlider* _draw_width = nullptr;
    QLabel* _draw_width_lbl = nullptr;
    QPlainTextEdit* _note_box = nullptr;
    QTableWidget* _form_table = nullptr;
    QPlainTextEdit* _select_box = nullptr;
    QLabel* _sig_preview = nullptr;
    QWidget* _file_group = nullptr;
    // The output file the user agreed to replace (or chose in the save dialog).
    QString _replace_agreed;
    // Set while the file just written is loaded: it keeps the output field and the agreement.
    QString _just_written;
    // The form values as read from the document, by field name.
    QHash<QString, QString> _form_loaded;
    // Signature images this page made; removed once nothing refers to them, and at the end.
    QSet<QString> _temp_images;
};

}  // namespace folvio
