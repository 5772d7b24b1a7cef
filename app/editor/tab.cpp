/*
 * Drives the PDF editing page: a PDF is loaded into the PdfEditCanvas, gestures and dialogs on it
 * become PendingEdit records, and Apply writes them into an output file, which is then reloaded as
 * the document being edited. `_pending` and the rows of `_pending_list` are kept parallel, index
 * for index, and every change to them also resets the canvas overlays. `_history` and
 * `_redo_steps` hold Add, Change and Remove steps over that list for undo and redo. `_temp_images`
 * tracks signature images on disk and deletes any no longer named by an edit, a redo step or the
 * current signature. A form-field table mirrors the canvas's fields in both directions. Only
 * values that differ from those read at load time count as changes.
 */
#include "app/editor/tab.h"

#include "app/constants.h"
#include "app/editor/canvas.h"
#include "app/editor/dialogs.h"
#include "app/prompts.h"
#include "app/utils.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/output.h"
#include "core/passwords.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace folvio {

// One entry per edit mode, holding a translation key and an icon name. An entry's index is the
// mode number passed to `_set_mode`, and it is also the index of that mode's panel in `_options`.
// The panels in `_build_options` must therefore be added in this same order.
const EditModeInfo EDIT_MODES[MODE_COUNT] = {
    {"edit.mode.redact", "eraser"},         {"edit.mode.text", "font"},           {"edit.mode.image", "image"},
    {"edit.mode.highlight", "highlighter"}, {"edit.mode.note", "sticky-note"},    {"edit.mode.forms", "clipboard-list"},
    {"edit.mode.edit_text", "i-cursor"},    {"edit.mode.signature", "signature"}, {"edit.mode.draw", "pencil-alt"},
    {"edit.mode.select", "mouse-pointer"},
};

namespace {

// Reads the tuple's first three components as 0..1 fractions of red, green and blue. The result is
// an opaque colour; for example, {1, 1, 0} gives yellow.
QColor color_of(const ColorTuple& c)
{
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}

// Returns one of four fixed stylesheets for a mode button, chosen by active/inactive and
// dark/light. Only the active dark style uses ACCENT, as both its border and its text colour (%1
// appears twice).
QString mode_style(bool active, bool dark)
{
    if (active)
        return dark ? QStringLiteral("background:#0D3D38; border:1px solid %1; color:%1; border-radius:6px;").arg(ACCENT)
                    : QStringLiteral("background:#D6F2EC; border:1px solid #83CABB; color:#0E5A51; border-radius:6px;");
    return dark ? QStringLiteral("background:#18252E; border:1px solid #2A3944; color:#93A9A3; border-radius:6px;")
                : QStringLiteral("background:#FFFFFF; border:1px solid #C7D8D3; color:#5D7470; border-radius:6px;");
}

// Builds a 28×28 icon-only button whose tooltip also serves as its accessible name. The icon is
// tinted TEXT_PRI until `update_theme` re-tints the buttons it knows about.
QPushButton* icon_button(const QString& icon, const QString& tip)
{
    auto* b = new QPushButton;
    b->setIcon(fa_icon(icon, QColor(TEXT_PRI), 14));
    b->setFixedSize(28, 28);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

// Builds a translated, word-wrapped hint in the secondary text colour at 11 px.
QLabel* hint_label(const QString& key)
{
    auto* l = new QLabel(t(key));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1; font-size:11px;").arg(TEXT_SEC));
    return l;
}

// Returns a new empty page for the options stack and hands back its vertical layout through the
// reference. The callers reuse one layout pointer, so each panel must be filled before the next
// call to `panel`.
QWidget* panel(QVBoxLayout*& layout)
{
    auto* w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 4, 0, 0);
    return w;
}

// The control column: 400 pixels wide where the window allows, down to 300 in a narrow one.
class ControlColumn : public QScrollArea {
public:
    QSize sizeHint() const override { return {400, QScrollArea::sizeHint().height()}; }
};

// The translated "n pending edits" phrase, which `step_status` and the undo status embed.
QString pending_status(int n)
{
    return t(QStringLiteral("edit.status.pending"), {{QStringLiteral("n"), n}});
}

// "<edit> added — <n> pending edit(s)" and its kin.
QString step_status(const QString& key, const QString& edit, int pending)
{
    return t(key, {{QStringLiteral("edit"), edit}, {QStringLiteral("pending"), pending_status(pending)}});
}

}  // namespace

// Builds the header, the canvas and the control column, then the action bar. The connections come
// after `_build_controls`, because they use `_form_table` and `_pending_list`, which it creates. A
// remembered signature is restored last, and the navigation starts in its no-document state.
EditorPage::EditorPage(StatusFn status, QWidget* parent) : QWidget(parent), _status(std::move(status))
{
    guard_wheel_on_unfocused_fields();
    setObjectName(QStringLiteral("content_area"));
    // Starts in dark mode; `update_theme` later sets both this property and `_dark_mode`.
    setProperty("_dark_mode", true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(
        ToolHeader(QStringLiteral("edit"), t(QStringLiteral("edit.title")), t(QStringLiteral("edit.subtitle")), &_header_description));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _canvas = new PdfEditCanvas;
    // Narrow windows (860 pixels with the sidebar open) keep the whole control column in
    // view: the canvas gives way first, then the column.
    _canvas->setMinimumWidth(200);
    body->addWidget(_canvas, 1);

    auto* column = new ControlColumn;
    column->setWidgetResizable(true);
    column->setFrameShape(QFrame::NoFrame);
    column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->setMinimumWidth(300);
    column->setMaximumWidth(400);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->setWidget(_build_controls());
    body->addWidget(column);
    root->addLayout(body, 1);

    // The Apply button is kept so that `resizeEvent` can fit the header around it.
    auto [bar, button] = ActionBar(t(QStringLiteral("btn.apply_save")), [this] { _run(); });
    _action_btn = button;
    root->addWidget(bar);

    connect(_canvas, &PdfEditCanvas::rect_selected, this, &EditorPage::_on_rect);
    connect(_canvas, &PdfEditCanvas::point_clicked, this, &EditorPage::_on_point);
    connect(_canvas, &PdfEditCanvas::stroke_finished, this, &EditorPage::_on_stroke);
    connect(_canvas, &PdfEditCanvas::note_deleted, this, &EditorPage::_on_note_deleted);
    connect(_canvas, &PdfEditCanvas::edit_changed, this, &EditorPage::_on_edit_changed);
    connect(_canvas, &PdfEditCanvas::edit_delete_requested, this, &EditorPage::_on_edit_delete);
    // A value changed on the page shows in the table, and one changed in the table on the page.
    connect(_canvas, &PdfEditCanvas::form_value_changed, this, [this](const QString& name, const QString& value) {
        // Finds the row whose read-only name cell matches the field and updates its value cell,
        // adding one if missing. Nothing blocks the table's signals here. Changing an existing
        // cell's text therefore also reaches the itemChanged handler below, which passes the same
        // value back to the canvas.
        for (int row = 0; row < _form_table->rowCount(); ++row) {
            QTableWidgetItem* item = _form_table->item(row, 0);
            if (!item || item->text() != name)
                continue;
            if (QTableWidgetItem* cell = _form_table->item(row, 1))
                cell->setText(value);
            else
                _form_table->setItem(row, 1, new QTableWidgetItem(value));
            _form_table->scrollToItem(item);
            return;
        }
    });
    connect(_form_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        // Only value-column edits that have a name in the same row are forwarded. The name column
        // is made read-only in `_load_form_fields`, and that function fills the table under a
        // signal blocker, so loading does not echo to the canvas.
        const QTableWidgetItem* name = cell->column() == 1 ? _form_table->item(cell->row(), 0) : nullptr;
        if (name)
            _canvas->set_form_value(name->text(), cell->text());
    });
    // The edit chosen on the page is the row chosen in the list.
    connect(_canvas, &PdfEditCanvas::selection_changed, this, [this](int index) {
        // The blocker stops the row change from emitting the list's own selection signals, so the
        // page's choice is not sent back as a new selection.
        const QSignalBlocker block(_pending_list);
        _pending_list->setCurrentRow(index);
    });

    // Shortcuts parented to the page use Qt's default window-wide context, so undo works while any
    // widget of the page's window has focus.
    auto* undo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), this);
    connect(undo, &QShortcut::activated, this, [this] { _undo(); });
    for (const char* keys : {"Ctrl+Y", "Ctrl+Shift+Z"}) {
        auto* redo = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(redo, &QShortcut::activated, this, [this] { _redo(); });
    }

    // `set_signature_path` stores the path even when the image cannot be read, but only a readable
    // image replaces the "none" preview.
    const QString saved = get_saved_signature();
    if (!saved.isEmpty())
        set_signature_path(saved);
    _refresh_nav();
}

void EditorPage::resizeEvent(QResizeEvent* event)
{
    // The header is refitted before the base class handles the resize, so its text fits the new
    // height.
    fit_header_to_height(this, _header_description, _action_btn);
    QWidget::resizeEvent(event);
}

EditorPage::~EditorPage()
{
    // Every path still remembered as temporary is deleted from disk, including a signature image
    // currently in use.
    for (const QString& path : std::as_const(_temp_images))
        QFile::remove(path);
}

// Builds the scrolled control column, in order: file, page navigation, mode buttons, the options
// stack, pending edits with undo/redo/clear, and the output file. The fields it creates (`_input`,
// `_output`, `_pending_list`, `_mode_btns`) are what the rest of the page works through.
QWidget* EditorPage::_build_controls()
{
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("scroll_inner"));
    inner->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* file_group = new QGroupBox(t(QStringLiteral("edit.pdf_file")));
    auto* file_layout = new QVBoxLayout(file_group);
    file_layout->setSpacing(4);
    _input = new DropFileEdit;
    _input->set_browse([this] { _pick_pdf(); });
    // A new path in the input field loads that PDF, and clearing the field closes the current one,
    // subject to the discard question.
    connect(_input, &DropFileEdit::path_changed, this, &EditorPage::_load_pdf);
    connect(_input, &DropFileEdit::cleared, this, &EditorPage::_close_pdf);
    file_layout->addWidget(_input);
    _info = info_lbl();
    file_layout->addWidget(_info);
    layout->addWidget(file_group);
    // Kept so that `set_compact_mode` can hide the whole file box.
    _file_group = file_group;

    auto* page_group = new QGroupBox(t(QStringLiteral("edit.page")));
    auto* page_layout = new QHBoxLayout(page_group);
    page_layout->setSpacing(6);
    _prev_btn = icon_button(QStringLiteral("chevron-left"), t(QStringLiteral("nav.prev_page")));
    _prev_btn->setObjectName(QStringLiteral("viewer_nav_btn"));
    _next_btn = icon_button(QStringLiteral("chevron-right"), t(QStringLiteral("nav.next_page")));
    _next_btn->setObjectName(QStringLiteral("viewer_nav_btn"));
    // The dash stays until `_refresh_nav` finds an open document.
    _page_lbl = new QLabel(QStringLiteral("—"));
    _page_lbl->setAlignment(Qt::AlignCenter);
    connect(_prev_btn, &QPushButton::clicked, this, [this] { _go_page(-1); });
    connect(_next_btn, &QPushButton::clicked, this, [this] { _go_page(1); });
    page_layout->addWidget(_prev_btn);
    page_layout->addWidget(_page_lbl, 1);
    page_layout->addWidget(_next_btn);
    layout->addWidget(page_group);

    auto* mode_group = new QGroupBox(t(QStringLiteral("edit.mode")));
    auto* grid = new QGridLayout(mode_group);
    grid->setSpacing(4);
    // Lays the mode buttons out five to a row: button i goes to row i / 5, column i % 5. For
    // example, index 7 lands at row 1, column 2.
    for (int i = 0; i < MODE_COUNT; ++i) {
        auto* b = new QPushButton;
        b->setCheckable(true);
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(18, 18));
        b->setToolTip(t(QString::fromLatin1(EDIT_MODES[i].label_key)));
        b->setAccessibleName(b->toolTip());
        // `i` is captured by value, so each button selects its own mode.
        connect(b, &QPushButton::clicked, this, [this, i] { _set_mode(i); });
        grid->addWidget(b, i / 5, i % 5);
        _mode_btns << b;
    }
    // The first styling marks whichever mode `_mode_idx` starts at.
    _style_mode_buttons();
    layout->addWidget(mode_group);

    auto* options_group = new QGroupBox(t(QStringLiteral("edit.options")));
    auto* options_layout = new QVBoxLayout(options_group);
    options_layout->setContentsMargins(6, 6, 6, 6);
    // Each mode's settings live on a page of this stack, and `_set_mode` switches pages by mode
    // index.
    options_layout->addWidget(_build_options());
    layout->addWidget(options_group);

    auto* pending_group = new QGroupBox(t(QStringLiteral("edit.pending")));
    auto* pending_layout = new QVBoxLayout(pending_group);
    pending_layout->setSpacing(4);
    _pending_list = new QListWidget;
    // Five rows or more where the column has room (110 pixels showed two or three).
    _pending_list->setMinimumHeight(110);
    _pending_list->setMaximumHeight(220);
    pending_layout->addWidget(_pending_list);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _undo_btn = icon_button(QStringLiteral("undo"), t(QStringLiteral("edit.undo_tip")));
    _redo_btn = icon_button(QStringLiteral("redo"), t(QStringLiteral("edit.redo_tip")));
    auto* clear = new QPushButton(t(QStringLiteral("btn.clear_all")));
    connect(_undo_btn, &QPushButton::clicked, this, [this] { _undo(); });
    connect(_redo_btn, &QPushButton::clicked, this, [this] { _redo(); });
    connect(clear, &QPushButton::clicked, this, &EditorPage::_clear_pending);
    row->addWidget(_undo_btn);
    row->addWidget(_redo_btn);
    row->addWidget(clear);
    row->addStretch();
    pending_layout->addLayout(row);
    layout->addWidget(pending_group);

    auto* save_group = new QGroupBox(t(QStringLiteral("edit.save_to")));
    auto* save_layout = new QVBoxLayout(save_group);
    _output = new DropFileEdit(QStringLiteral("output_edited.pdf"), QString(), true, QStringLiteral("output_edited.pdf"));
    save_layout->addWidget(_output);
    // A file the user names here (chosen in the save dialog, which asks about replacing it,
    // or dropped on the field) is theirs to replace.
    connect(_output, &DropFileEdit::path_changed, this, [this](const QString& path) { _replace_agreed = path; });
    layout->addWidget(save_group);
    layout->addStretch();
    return inner;
}

// Builds one options panel per mode, in `EDIT_MODES` order, and adds them to `_options`. Default
// colours are black for redaction, yellow for highlight and red for drawing. The draw width ranges
// from 1 to 12 and starts at 2.
QWidget* EditorPage::_build_options()
{
    _options = new QStackedWidget;
    QVBoxLayout* l = nullptr;

    QWidget* redact = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.color"))));
    _redact_color = new ColorPickerButton({0, 0, 0});
    l->addWidget(_redact_color);
    l->addWidget(hint_label(QStringLiteral("edit.hint.redact")));
    // The checkbox's state is read only at write time, into `EditWriteOptions::clean_metadata`.
    _clean_metadata = new QCheckBox(t(QStringLiteral("edit.clean_metadata")));
    _clean_metadata->setObjectName(QStringLiteral("clean_metadata"));
    _clean_metadata->setToolTip(t(QStringLiteral("edit.clean_metadata_tip")));
    l->addWidget(_clean_metadata);
    l->addStretch();
    _options->addWidget(redact);

    QWidget* text = panel(l);
    l->addWidget(hint_label(QStringLiteral("edit.hint.text")));
    l->addStretch();
    _options->addWidget(text);

    QWidget* image = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.image"))));
    _image = new DropFileEdit(t(QStringLiteral("edit.image_hint")), t(QStringLiteral("file_filter.images")));
    _image->set_browse([this] { _pick_image(); });
    l->addWidget(_image);
    l->addWidget(hint_label(QStringLiteral("edit.hint.image")));
    l->addStretch();
    _options->addWidget(image);

    QWidget* highlight = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.color"))));
    _highlight_color = new ColorPickerButton({1, 1, 0});
    l->addWidget(_highlight_color);
    l->addWidget(hint_label(QStringLiteral("edit.hint.highlight")));
    l->addStretch();
    _options->addWidget(highlight);

    QWidget* note = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.note_text"))));
    _note_box = new QPlainTextEdit;
    _note_box->setMaximumHeight(80);
    l->addWidget(_note_box);
    l->addWidget(hint_label(QStringLiteral("edit.hint.note")));
    l->addStretch();
    _options->addWidget(note);

    QWidget* forms = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.fields_detected"))));
    l->addWidget(hint_label(QStringLiteral("edit.hint.forms")));
    // Two columns: field name (made read-only when rows are filled) and value. The canvas's fields
    // follow the table through the itemChanged connection in the constructor.
    _form_table = new QTableWidget(0, 2);
    _form_table->setObjectName(QStringLiteral("pdf_table"));
    _form_table->setHorizontalHeaderLabels({t(QStringLiteral("edit.field")), t(QStringLiteral("edit.value"))});
    _form_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _form_table->setMinimumHeight(220);
    l->addWidget(_form_table, 1);
    _options->addWidget(forms);

    QWidget* edit_text = panel(l);
    l->addWidget(hint_label(QStringLiteral("edit.hint.edit_text")));
    l->addStretch();
    _options->addWidget(edit_text);

    QWidget* signature = panel(l);
    l->setSpacing(6);
    _sig_preview = new QLabel(t(QStringLiteral("edit.signature.none")));
    _sig_preview->setAlignment(Qt::AlignCenter);
    _sig_preview->setMinimumHeight(50);
    _sig_preview->setStyleSheet(QStringLiteral("background: white; border: 1px solid #ccc; border-radius: 4px;"));
    l->addWidget(_sig_preview);
    _sig_choose_btn = new QPushButton(fa_icon(QStringLiteral("signature"), QColor(TEXT_PRI)), t(QStringLiteral("edit.signature.choose")));
    connect(_sig_choose_btn, &QPushButton::clicked, this, &EditorPage::_choose_signature);
    l->addWidget(_sig_choose_btn);
    auto* sig_clear = new QPushButton(t(QStringLiteral("edit.signature.clear")));
    connect(sig_clear, &QPushButton::clicked, this, &EditorPage::_clear_signature);
    l->addWidget(sig_clear);
    l->addWidget(hint_label(QStringLiteral("edit.hint.signature")));
    l->addStretch();
    _options->addWidget(signature);

    QWidget* draw = panel(l);
    l->addWidget(new QLabel(t(QStringLiteral("edit.color"))));
    _draw_color = new ColorPickerButton({1, 0, 0});
    l->addWidget(_draw_color);
    l->addWidget(new QLabel(t(QStringLiteral("edit.draw.width"))));
    auto* width_row = new QHBoxLayout;
    _draw_width = new QSlider(Qt::Horizontal);
    _draw_width->setRange(1, 12);
    _draw_width->setValue(2);
    _draw_width_lbl = new QLabel(QStringLiteral("2"));
    width_row->addWidget(_draw_width, 1);
    width_row->addWidget(_draw_width_lbl);
    l->addLayout(width_row);
    l->addWidget(hint_label(QStringLiteral("edit.hint.draw")));
    l->addStretch();
    // Updates the width label and passes the current colour and width to the canvas. Drawing is
    // turned on only when the draw mode is active, so a colour or width change made in another
    // mode keeps drawing off.
    auto pass_draw = [this] {
        _draw_width_lbl->setText(QString::number(_draw_width->value()));
        _canvas->set_draw_mode(_mode_idx == MODE_DRAW, color_of(_draw_color->color_tuple()), _draw_width->value());
    };
    connect(_draw_color, &ColorPickerButton::color_changed, this, pass_draw);
    connect(_draw_width, &QSlider::valueChanged, this, pass_draw);
    _options->addWidget(draw);

    QWidget* select = panel(l);
    l->setSpacing(6);
    l->addWidget(hint_label(QStringLiteral("edit.hint.select")));
    l->addWidget(hint_label(QStringLiteral("edit.hint.select_edits")));
    _select_box = new QPlainTextEdit;
    _select_box->setReadOnly(true);
    _select_box->setMaximumHeight(80);
    _select_box->setPlaceholderText(t(QStringLiteral("edit.select_placeholder")));
    l->addWidget(_select_box);
    _copy_btn = new QPushButton(fa_icon(QStringLiteral("copy"), QColor(TEXT_PRI)), t(QStringLiteral("btn.copy")));
    // Copies the selected text as shown in the box. `_select_text` has already copied it once,
    // when the selection was made.
    connect(_copy_btn, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(_select_box->toPlainText()); });
    l->addWidget(_copy_btn);
    l->addStretch();
    _options->addWidget(select);
    return _options;
}

void EditorPage::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

ZoomTarget* EditorPage::zoom_target()
{
    return _canvas;
}

// ---------------------------------------------------------------------------------------
// Modes, theme, navigation

void EditorPage::_style_mode_buttons()
{
    // Re-styles every mode button. Checked state, icon tint (ACCENT when active, otherwise the
    // theme's secondary colour) and stylesheet all follow `_mode_idx` and `_dark_mode`.
    for (int i = 0; i < int(_mode_btns.size()); ++i) {
        const bool active = i == _mode_idx;
        QPushButton* b = _mode_btns[i];
        b->setChecked(active);
        const QColor tint = active ? QColor(ACCENT) : QColor(_dark_mode ? TEXT_SEC : LQ);
        b->setIcon(fa_icon(QString::fromLatin1(EDIT_MODES[i].icon), tint, 18));
        b->setStyleSheet(mode_style(active, _dark_mode));
    }
}

// Switching mode restyles the buttons, turns to the mode's panel, and sets the canvas's select,
// form-filling and draw states. Form filling is on in both the select and forms modes. Select mode
// leaves the cursor as the canvas sets it. Entering image mode always opens the image picker.
// Entering signature mode opens the signature dialog only when the current signature file does not
// exist.
void EditorPage::_set_mode(int mode)
{
    _mode_idx = mode;
    _style_mode_buttons();
    _options->setCurrentIndex(mode);
    _canvas->set_select_mode(mode == MODE_SELECT);
    _canvas->set_form_filling(mode == MODE_SELECT || mode == MODE_FORMS);
    if (mode == MODE_DRAW)
        _canvas->set_draw_mode(true, color_of(_draw_color->color_tuple()), _draw_width->value());
    else
        _canvas->set_draw_mode(false);
    if (mode == MODE_TEXT || mode == MODE_NOTE || mode == MODE_EDIT_TEXT)
        _canvas->setCursor(Qt::IBeamCursor);
    else if (mode != MODE_SELECT)
        _canvas->setCursor(Qt::CrossCursor);
    if (mode == MODE_IMAGE)
        _pick_image();
    else if (mode == MODE_SIGNATURE && !QFileInfo::exists(_signature_path))
        _choose_signature();
}

// Icons are painted with a fixed colour, so every tinted icon is rebuilt for the new theme. The
// mode buttons are restyled as well.
void EditorPage::update_theme(bool dark)
{
    _dark_mode = dark;
    setProperty("_dark_mode", dark);
    _canvas->set_dark_mode(dark);
    const QColor primary(dark ? TEXT_PRI : LP);
    _prev_btn->setIcon(fa_icon(QStringLiteral("chevron-left"), primary, 14));
    _next_btn->setIcon(fa_icon(QStringLiteral("chevron-right"), primary, 14));
    _undo_btn->setIcon(fa_icon(QStringLiteral("undo"), primary, 14));
    _redo_btn->setIcon(fa_icon(QStringLiteral("redo"), primary, 14));
    _copy_btn->setIcon(fa_icon(QStringLiteral("copy"), primary));
    _sig_choose_btn->setIcon(fa_icon(QStringLiteral("signature"), primary));
    _style_mode_buttons();
}

// A document counts as open when the canvas has one, or when it reports pages and a path is set.
// The label then shows the 1-based page, e.g. "3 / 10" for `_page_idx` 2 of 10. With no pages both
// buttons are disabled, since `_page_idx < n - 1` fails when n is 0.
void EditorPage::_refresh_nav()
{
    const int n = _canvas->page_count();
    const bool open = _canvas->has_document() || (n > 0 && !_doc_path.isEmpty());
    _page_lbl->setText(open && n > 0 ? QStringLiteral("%1 / %2").arg(_page_idx + 1).arg(n) : QStringLiteral("—"));
    _prev_btn->setEnabled(open && _page_idx > 0);
    _next_btn->setEnabled(open && _page_idx < n - 1);
    emit shown_page_changed();
}

void EditorPage::_go_page(int delta)
{
    // `show_page` clamps the target, so stepping back from the first page stays on page 0.
    show_page(_page_idx + delta);
}

int EditorPage::page_count() const
{
    // Reports 0 without a loaded document, whatever the canvas's page count says.
    return _canvas->has_document() ? _canvas->page_count() : 0;
}

void EditorPage::show_page(int index)
{
    const int n = _canvas->page_count();
    // Clamps to the valid pages; with no pages the range is 0..0. For example, index 12 with 10
    // pages gives 9, and -1 gives 0.
    const int target = std::clamp(index, 0, std::max(0, n - 1));
    _page_idx = target;
    // The deferred scroll reads `_page_idx` when it runs, not the `target` captured now, so a
    // later `show_page` before the layout wins.
    if (_canvas->page_slots().isEmpty()) {
        // A document just loaded is laid out on the next turn of the event loop.
        QTimer::singleShot(0, this, [this] { _canvas->verticalScrollBar()->setValue(_canvas->scroll_to_page(_page_idx)); });
    } else {
        _canvas->verticalScrollBar()->setValue(_canvas->scroll_to_page(target));
    }
    _refresh_nav();
}

// ---------------------------------------------------------------------------------------
// Loading

bool EditorPage::confirm_discard()
{
    // Committing an unfinished field entry first makes it count in `_changed_form_values`.
    _canvas->finish_field_editing();
    bool unsaved = false;
    // Notes read from the file (`_existing`) are not unsaved work. Any other pending edit, any
    // deleted note or any changed form value is.
    for (const PendingEdit& e : std::as_const(_pending))
        unsaved = unsaved || !e._existing;
    unsaved = unsaved || !_deleted_notes.isEmpty() || !_changed_form_values().isEmpty();
    if (!unsaved)
        return true;
    // Cancel is the default button, and only an explicit Discard lets the caller go on.
    return prompts::question(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("edit.discard_prompt")),
                             QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Discard;
}

void EditorPage::auto_load(const QString& path)
{
    // Loads only when the input field is still empty, so an open document is never replaced this
    // way.
    if (!path.isEmpty() && _input->path().isEmpty())
        _load_pdf(path);
}

void EditorPage::set_compact_mode(bool active, const QString& path)
{
    // A compact page loads the given file and hides the file box. Leaving compact mode only shows
    // the box again.
    if (active && !path.isEmpty())
        _load_pdf(path);
    // The output stays in view: the user sees, and may change, where the edits go.
    _file_group->setVisible(!active);
}

void EditorPage::_pick_pdf()
{
    const QString path = prompts::open_file(this, t(QStringLiteral("btn.open_pdf")), dialog_start_dir(),
                                            t(QStringLiteral("file_filter.pdf")));
    if (!path.isEmpty())
        _load_pdf(path);
}

void EditorPage::_load_pdf(const QString& path)
{
    // Paths that are not existing files are ignored without a message.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // The document already open keeps its pending edits.
    if (_canvas->has_document() && QFileInfo(path) == QFileInfo(_doc_path)) {
        _input->set_path_silently(path);
        return;
    }
    // When the user keeps their edits, the field goes back to the current document's path, since
    // it may now show the rejected path.
    if (!confirm_discard()) {
        if (!_doc_path.isEmpty())
            _input->set_path_silently(_doc_path);
        return;
    }
    _doc_path = path;
    _input->set_path_silently(path);
    // The output follows the document: a name chosen for an earlier document never
    // receives this one's edits.
    if (_just_written.isEmpty() || !same_file(path, _just_written)) {
        const QFileInfo info(path);
        _output->set_path_silently(info.dir().filePath(info.completeBaseName() + QStringLiteral("_edited.pdf")));
        _replace_agreed.clear();
    }
    // State is reset before loading, so a failed load leaves nothing pending. `_end_history` keeps
    // the redo stack's Add steps, so signature images named by them survive `_drop_unused_temps`.
    _pending.clear();
    _end_history();
    _pending_list->clear();
    _deleted_notes.clear();
    _canvas->set_overlays({});
    _drop_unused_temps();
    try {
        _canvas->load(path);
    } catch (const Error& e) {
        _canvas->set_form_fields({});
        _refresh_nav();
        prompts::critical(this, t(QStringLiteral("msg.error")),
                          t(QStringLiteral("msg.pdf_open_error"), {{QStringLiteral("ex"), e.message()}}));
        return;
    }
    // A successful load starts on the first page before the notes and form fields are read.
    _page_idx = 0;
    _info->setText(t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), _canvas->page_count()}}));
    _refresh_nav();
    // Read at once (not after a delay), so each existing note enters the list exactly once
    // however often the page is activated.
    _load_existing_annotations();
    _load_form_fields();
}

void EditorPage::_load_existing_annotations()
{
    // Turns each sticky note with text on every page into a pending "note" marked `_existing`,
    // anchored at the note rectangle's left-bottom corner. A list row is added for each note, in
    // step with `_pending`. The status reports both these notes and the count of all annotations,
    // e.g. 2 notes of 5 annotations. Any standard exception stops the scan, and notes already
    // added stay in the list but get no overlays.
    const mu::Document* doc = _canvas->document();
    if (!doc) {
        _status(t(QStringLiteral("edit.status.no_doc")));
        return;
    }
    try {
        int count = 0, total = 0;
        for (int page = 0; page < _canvas->page_count(); ++page) {
            total += mu::annotation_count(*doc, page);
            for (const mu::StickyNote& note : mu::sticky_notes(*doc, page)) {
                if (note.contents.isEmpty())
                    continue;
                PendingEdit e;
                e.type = QStringLiteral("note");
                e.page = page;
                e.point = QPointF(note.rect.left(), note.rect.bottom());
                e.text = note.contents;
                e._existing = true;
                _pending << e;
                _pending_list->addItem(edit_label(e));
                ++count;
            }
        }
        _status(QStringLiteral("ℹ  ") +
                t(QStringLiteral("edit.status.notes_loaded"), {{QStringLiteral("count"), count}, {QStringLiteral("total"), total}}));
        _canvas->set_overlays(_pending);
    } catch (const std::exception& e) {
        _status(QStringLiteral("⚠  ") + t(QStringLiteral("edit.status.load_error"), {{QStringLiteral("e"), QString::fromUtf8(e.what())}}));
    }
}

void EditorPage::_load_form_fields()
{
    // The blocker keeps the refill from reaching the itemChanged handler. `_form_loaded` is
    // rebuilt as the baseline that `_changed_form_values` compares against. A read failure leaves
    // the table empty and gives the canvas an empty field list.
    const QSignalBlocker block(_form_table);
    _form_table->setRowCount(0);
    _form_loaded.clear();
    _form_table->setUpdatesEnabled(false);
    QList<FormFieldInfo> fields;
    try {
        fields = read_form_fields(_doc_path, known_password(_doc_path));
    } catch (const Error&) {
        // No table: a form that cannot be read is not filled either.
    }
    for (const FormFieldInfo& field : std::as_const(fields)) {
        _form_loaded.insert(field.name, field.value);
        const int row = _form_table->rowCount();
        _form_table->insertRow(row);
        auto* name = new QTableWidgetItem(field.name);
        // Clearing the editable flag keeps the name column a stable key for matching rows to
        // fields.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        _form_table->setItem(row, 0, name);
        _form_table->setItem(row, 1, new QTableWidgetItem(field.value));
    }
    _form_table->setUpdatesEnabled(true);
    _canvas->set_form_fields(fields);
}

QList<FormValue> EditorPage::_changed_form_values() const
{
    // Only the fields the user changed are written: buttons and fields left alone keep
    // whatever the document holds.
    QList<FormValue> values;
    for (int row = 0; row < _form_table->rowCount(); ++row) {
        const QTableWidgetItem* name = _form_table->item(row, 0);
        const QTableWidgetItem* value = _form_table->item(row, 1);
        if (!name)
            continue;
        // A row without a value cell counts as an empty value. A name missing from the baseline
        // always counts as changed. For example, baseline "Name" → "" with the cell now "Ann"
        // yields {Name, Ann}.
        const QString text = value ? value->text() : QString();
        const auto loaded = _form_loaded.constFind(name->text());
        if (loaded == _form_loaded.cend() || *loaded != text)
            values << FormValue{name->text(), text};
    }
    return values;
}

// Takes the changed values as the new baseline, so they stop counting as unsaved. This runs after
// a successful write and when the document is closed.
void EditorPage::_settle_form_values()
{
    for (const FormValue& v : _changed_form_values())
        _form_loaded.insert(v.name, v.value);
}

void EditorPage::_close_pdf()
{
    // Refusing to discard keeps everything and puts the old path back in the field. Otherwise the
    // form values are settled first, so the rows left in the table no longer read as changes. Then
    // the document, overlays, edits, history and temporary images go.
    if (!confirm_discard()) {
        if (!_doc_path.isEmpty())
            _input->set_path_silently(_doc_path);
        return;
    }
    _settle_form_values();
    _doc_path.clear();
    _canvas->close_doc();
    _canvas->set_overlays({});
    _pending.clear();
    _end_history();
    _pending_list->clear();
    _deleted_notes.clear();
    _drop_unused_temps();
    _info->clear();
    _page_idx = 0;
    _refresh_nav();
}

// ---------------------------------------------------------------------------------------
// Images and signatures

void EditorPage::_pick_image()
{
    // The path is set silently, so choosing an image emits no `path_changed` signal.
    const QString path = prompts::open_file(this, t(QStringLiteral("edit.image")), dialog_start_dir(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tiff *.webp)"));
    if (!path.isEmpty())
        _image->set_path_silently(path);
}

void EditorPage::set_signature_path(const QString& path)
{
    // The path is kept even when the file is not a readable image. The preview changes only for a
    // readable one, scaled into 200×50 with its aspect kept.
    _signature_path = path;
    const QPixmap pixmap(path);
    if (!pixmap.isNull())
        _sig_preview->setPixmap(pixmap.scaled(200, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void EditorPage::_choose_signature()
{
    // Only an accepted dialog with an existing result file changes the signature. The new image is
    // remembered as temporary, and then any older temporary image no edit still uses is deleted.
    SignatureDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !QFileInfo::exists(dialog.result_path()))
        return;
    _remember_temp(dialog.result_path());
    set_signature_path(dialog.result_path());
    _drop_unused_temps();
}

void EditorPage::_clear_signature()
{
    // Also forgets the saved signature, so it is not restored the next time the page is built.
    _signature_path.clear();
    _sig_preview->setPixmap(QPixmap());
    _sig_preview->setText(t(QStringLiteral("edit.signature.none")));
    clear_saved_signature();
    _drop_unused_temps();
}

void EditorPage::_remember_temp(const QString& path)
{
    _temp_images.insert(path);
}

// Keeps only the temporary files named by the current signature or by a "signature" edit in
// `_pending` or on the redo stack. Every other remembered file is deleted and forgotten.
// Image-mode files are never in the set, so they are untouched.
void EditorPage::_drop_unused_temps()
{
    QSet<QString> used{_signature_path};
    const QList<PendingEdit> redo = redo_stack();
    // `redo_stack` returns a copy, so the copy is held in a local for the pointer to stay valid
    // during the loop.
    for (const QList<PendingEdit>* list : {&std::as_const(_pending), &redo})
        for (const PendingEdit& e : *list)
            if (e.type == QLatin1String("signature"))
                used.insert(e.path);
    for (auto it = _temp_images.begin(); it != _temp_images.end();) {
        if (used.contains(*it)) {
            ++it;
        } else {
            QFile::remove(*it);
            it = _temp_images.erase(it);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Gestures and pending edits

void EditorPage::_on_rect(int page, const QRectF& rect)
{
    // A finished rectangle makes its page the shown page, then acts by mode. Select copies the
    // words inside it. The click modes act as if the centre were clicked. Redaction uses the fill
    // colour, and highlight the highlight colour. Image and signature first offer their pickers
    // when no file is set, and drop the rectangle if there is still none.
    _page_idx = page;
    _refresh_nav();
    PendingEdit e;
    e.page = page;
    e.rect = rect;
    switch (_mode_idx) {
    case MODE_SELECT:
        _select_text(page, rect);
        return;
    case MODE_TEXT:
    case MODE_NOTE:
    case MODE_EDIT_TEXT:
        _on_point(page, rect.center());
        return;
    case MODE_REDACT:
        e.type = QStringLiteral("redact");
        e.fill = color_of(_redact_color->color_tuple());
        break;
    case MODE_IMAGE:
        if (!QFileInfo(_image->path()).isFile())
            _pick_image();
        if (!QFileInfo(_image->path()).isFile())
            return;
        e.type = QStringLiteral("image");
        e.path = _image->path();
        break;
    case MODE_SIGNATURE:
        if (!QFileInfo(_signature_path).isFile())
            _choose_signature();
        if (!QFileInfo(_signature_path).isFile())
            return;
        e.type = QStringLiteral("signature");
        e.path = _signature_path;
        break;
    case MODE_HIGHLIGHT:
        e.type = QStringLiteral("highlight");
        e.color = color_of(_highlight_color->color_tuple());
        break;
    default:
        return;
    }
    _add(e);
}

void EditorPage::_select_text(int page, const QRectF& rect)
{
    const mu::Document* doc = _canvas->document();
    if (!doc)
        return;
    QString text;
    try {
        int line = -1, block = -1;
        for (const mu::Word& w : mu::page_words(*doc, page)) {
            if (!rect.contains(w.box.center()))
                continue;
            if (!text.isEmpty())
                text += (w.line != line || w.block != block) ? QStringLiteral("\n") : QStringLiteral(" ");
            text += w.text;
            line = w.line;
            block = w.block;
        }
    } catch (const Error&) {
    }
    text = text.trimmed();
    _select_box->setPlainText(text);
    if (text.isEmpty()) {
        _status(QStringLiteral("ℹ  ") + t(QStringLiteral("edit.status.no_text")));
        return;
    }
    QApplication::clipboard()->setText(text);
    _status(QStringLiteral("✔  ") + (text.size() == 1
                                         ? t(QStringLiteral("edit.status.copied_one"))
                                         : t(QStringLiteral("edit.status.copied"), {{QStringLiteral("n"), int(text.size())}})));
}

// The hit area is the note's rectangle grown by 10 units on every side. The first note with text
// found there is shown. True tells `_on_point` the click was used up.
bool EditorPage::_note_popup(int page, const QPointF& point)
{
    const mu::Document* doc = _canvas->document();
    if (!doc)
        return false;
    try {
        for (const mu::StickyNote& note : mu::sticky_notes(*doc, page))
            if (note.rect.adjusted(-10, -10, 10, 10).contains(point) && !note.contents.isEmpty()) {
                prompts::information(this, t(QStringLiteral("edit.note_popup")), note.contents);
                return true;
            }
    } catch (const Error&) {
    }
    return false;
}

// In every mode, a click on a note shows that note instead of adding an edit. Text and note
// entries are trimmed, and empty ones are dropped. Text editing needs a document path and a span
// under the point. It is dropped when the new text equals the old exactly, and the span's box,
// size and colour are kept for the replacement.
void EditorPage::_on_point(int page, const QPointF& point)
{
    _page_idx = page;
    _refresh_nav();
    if (_note_popup(page, point))
        return;
    PendingEdit e;
    e.page = page;
    if (_mode_idx == MODE_TEXT) {
        TextDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted || dialog.text_edit()->text().trimmed().isEmpty())
            return;
        e.type = QStringLiteral("text");
        e.point = point;
        e.text = dialog.text_edit()->text().trimmed();
        e.size = dialog.size_box()->value();
        e.color = color_of(dialog.color_tuple());
    } else if (_mode_idx == MODE_NOTE) {
        NoteDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted || dialog.text_edit()->toPlainText().trimmed().isEmpty())
            return;
        e.type = QStringLiteral("note");
        e.point = point;
        e.text = dialog.text_edit()->toPlainText().trimmed();
    } else if (_mode_idx == MODE_EDIT_TEXT) {
        if (_doc_path.isEmpty())
            return;
        const std::optional<mu::StyledSpan> span = _canvas->get_span_at(page, point);
        if (!span) {
            prompts::information(this, t(QStringLiteral("msg.info")), t(QStringLiteral("edit.status.no_text")));
            return;
        }
        TextEditDialog dialog(span->text, span->size, this);
        if (dialog.exec() != QDialog::Accepted || dialog.new_text() == span->text)
            return;
        e.type = QStringLiteral("text_edit");
        e.bbox = span->box;
        e.old_text = span->text;
        e.new_text = dialog.new_text();
        e.size = span->size;
        e.color = color_from_srgb(span->color);
    } else {
        return;
    }
    _add(e);
}

// The stroke takes the draw colour and width current when it ends, not when it began.
void EditorPage::_on_stroke(int page, const QList<QPointF>& points)
{
    _page_idx = page;
    _refresh_nav();
    PendingEdit e;
    e.type = QStringLiteral("draw");
    e.page = page;
    e.points = points;
    e.color = color_of(_draw_color->color_tuple());
    e.width = _draw_width->value();
    _add(e);
}

void EditorPage::_show_pending_change(const QString& status)
{
    _canvas->set_overlays(_pending);
    _status(status);
}

// Any new edit ends the redo stack. The Add step records the new last index. Temporary files are
// swept afterwards, because the discarded redo steps may have named signature images.
void EditorPage::_add(const PendingEdit& edit)
{
    _redo_steps.clear();
    _pending << edit;
    _history << Step{Step::Add, int(_pending.size()) - 1, {}, edit};
    const QString label = edit_label(edit);
    _pending_list->addItem(label);
    _show_pending_change(QStringLiteral("✏  ") + step_status(QStringLiteral("edit.status.added"), label, int(_pending.size())));
    _drop_unused_temps();
}

// The edits the redo stack would bring back: the removed record for Remove steps and the new one
// otherwise. `_drop_unused_temps` uses this to keep their images.
QList<PendingEdit> EditorPage::redo_stack() const
{
    QList<PendingEdit> out;
    for (const Step& step : _redo_steps)
        out << (step.kind == Step::Remove ? step.before : step.after);
    return out;
}

// Undo history is dropped, and only Add steps stay redoable. Change and Remove steps hold indexes
// into a list that was just emptied, while `_redo` re-aims Add steps at the end of the list.
void EditorPage::_end_history()
{
    _history.clear();
    QList<Step> adds;
    for (const Step& step : std::as_const(_redo_steps))
        if (step.kind == Step::Add)
            adds << step;
    _redo_steps = adds;
}

// Applies a step to `_pending` and the list rows together, then refreshes the overlays. Undoing an
// Add removes the last record, which relies on added edits sitting at the end. A changed or
// restored record is selected on the canvas only in select mode.
void EditorPage::_apply_step(const Step& step, bool forward)
{
    // Forward does the step (redo), backward undoes it; the canvas keeps a changed or
    // restored edit chosen so that it can be moved on at once.
    int chosen = -1;
    switch (step.kind) {
    case Step::Add:
        if (forward) {
            _pending << step.after;
            _pending_list->addItem(edit_label(step.after));
        } else {
            _pending.removeLast();
            delete _pending_list->takeItem(_pending_list->count() - 1);
        }
        break;
    case Step::Change:
        _pending[step.index] = forward ? step.after : step.before;
        _pending_list->item(step.index)->setText(edit_label(_pending[step.index]));
        chosen = step.index;
        break;
    case Step::Remove:
        if (forward) {
            _pending.removeAt(step.index);
            delete _pending_list->takeItem(step.index);
        } else {
            _pending.insert(step.index, step.before);
            _pending_list->insertItem(step.index, edit_label(step.before));
            chosen = step.index;
        }
        break;
    }
    _canvas->set_overlays(_pending);
    if (chosen >= 0 && _mode_idx == MODE_SELECT)
        _canvas->select(chosen);
}

void EditorPage::_undo()
{
    // With no recorded steps but records still pending, which are the notes read at load time, an
    // Add step for the last record is made up. Undo then removes those notes one by one from the
    // end. They leave the list and overlays only; `_deleted_notes` is not touched.
    if (_pending.isEmpty() && _history.isEmpty())
        return;
    Step step;
    if (!_history.isEmpty()) {
        step = _history.takeLast();
    } else {
        // A note read from the document at load time.
        step = Step{Step::Add, int(_pending.size()) - 1, {}, _pending.last()};
    }
    _apply_step(step, false);
    // Every undone step, made-up ones included, becomes redoable.
    _redo_steps << step;
    _status(QStringLiteral("↩  ") +
            t(QStringLiteral("edit.status.undo"), {{QStringLiteral("pending"), pending_status(int(_pending.size()))}}));
}

void EditorPage::_redo()
{
    if (_redo_steps.isEmpty())
        return;
    // A redone Add goes to the end of the list as it is now. Other steps are bounds-checked, and
    // one whose index no longer fits is dropped, since it has already left the stack.
    Step step = _redo_steps.takeLast();
    if (step.kind == Step::Add)
        step.index = int(_pending.size());
    else if (step.index < 0 || step.index >= int(_pending.size()))
        return;
    _apply_step(step, true);
    _history << step;
    const PendingEdit& edit = step.kind == Step::Remove ? step.before : step.after;
    const QString label = edit_label(edit);
    const QString what = step.kind == Step::Add      ? QStringLiteral("edit.status.added")
                         : step.kind == Step::Change ? QStringLiteral("edit.status.changed")
                                                     : QStringLiteral("edit.status.removed");
    _status(QStringLiteral("✏  ") + step_status(what, label, int(_pending.size())));
}

void EditorPage::_on_edit_changed(int index, const PendingEdit& edit)
{
    // Edits of notes read from the file, and indexes outside the list, are ignored. The step's
    // "before" is the record as it stands now.
    if (index < 0 || index >= int(_pending.size()) || _pending[index]._existing)
        return;
    // A change from the canvas is recorded as a new step, ending the redo stack. It is then
    // applied forward and the record stays selected.
    const Step step{Step::Change, index, _pending[index], edit};
    _redo_steps.clear();
    _history << step;
    _apply_step(step, true);
    _canvas->select(index);
    _status(QStringLiteral("✏  ") + step_status(QStringLiteral("edit.status.changed"), edit_label(edit), int(_pending.size())));
    _drop_unused_temps();
}

void EditorPage::_on_edit_delete(int index)
{
    // Same guards as a change. The record is kept in the step so undo can reinsert it at the same
    // index.
    if (index < 0 || index >= int(_pending.size()) || _pending[index]._existing)
        return;
    const Step step{Step::Remove, index, _pending[index], {}};
    _redo_steps.clear();
    _history << step;
    _apply_step(step, true);
    _status(QStringLiteral("✏  ") + step_status(QStringLiteral("edit.status.removed"), edit_label(step.before), int(_pending.size())));
    _drop_unused_temps();
}

// A note read from the file is kept for removal on write. The first pending note on the same page
// with the same trimmed text is removed. Change and Remove steps at its index are dropped, and
// steps above it move down one place; for example, index 4 becomes 3 after removing index 2. Add
// steps are kept, and only Add steps stay redoable.
void EditorPage::_on_note_deleted(const PendingEdit& note)
{
    if (note._existing)
        _deleted_notes << note;
    for (int i = 0; i < int(_pending.size()); ++i) {
        const PendingEdit& e = _pending[i];
        if (e.type == QLatin1String("note") && e.page == note.page && e.text.trimmed() == note.text.trimmed()) {
            _pending.removeAt(i);
            delete _pending_list->takeItem(i);
            // Steps about the removed record go; those behind it move up one place.
            QList<Step> kept;
            for (Step step : std::as_const(_history)) {
                if (step.kind != Step::Add && step.index == i)
                    continue;
                if (step.index > i)
                    --step.index;
                kept << step;
            }
            _history = kept;
            QList<Step> redo;
            for (const Step& step : std::as_const(_redo_steps))
                if (step.kind == Step::Add)
                    redo << step;
            _redo_steps = redo;
            break;
        }
    }
    // The canvas already removed the overlay; it gets the list again so both agree.
    _canvas->set_overlays(_pending);
}

// Drops every pending edit, with no undo. Deleted notes and form values are not affected.
void EditorPage::_clear_pending()
{
    _pending.clear();
    _pending_list->clear();
    _history.clear();
    _redo_steps.clear();
    _canvas->set_overlays({});
    _drop_unused_temps();
}

// ---------------------------------------------------------------------------------------
// Writing

bool EditorPage::_may_write(const QString& output)
{
    // The file the user already agreed to replace is written without asking. So is a new file that
    // is not the document. Otherwise the user is asked, with a message for overwriting the
    // document itself or another file. A yes is remembered, so the next save to the same file does
    // not ask again.
    if (!_replace_agreed.isEmpty() && same_file(output, _replace_agreed))
        return true;
    const bool over_document = same_file(output, _doc_path);
    if (!over_document && !QFileInfo::exists(output))
        return true;
    const QString text = t(over_document ? QStringLiteral("edit.replace_self") : QStringLiteral("edit.replace_other"),
                           {{QStringLiteral("path"), QDir::toNativeSeparators(output)}});
    if (!prompts::confirm(this, t(QStringLiteral("msg.warning")), text, t(QStringLiteral("btn.replace"))))
        return false;
    _replace_agreed = output;
    return true;
}

void EditorPage::_run()
{
    // Needs an existing document. Without an output path, the save dialog proposes
    // "<name>_edited.<suffix>" beside it, e.g. scan.pdf gives scan_edited.pdf. In forms mode only
    // the form values are written, even with edits pending. With no edits and no deleted notes,
    // changed form values are saved alone, or a warning is shown.
    _canvas->finish_field_editing();
    if (_doc_path.isEmpty() || !QFileInfo::exists(_doc_path)) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("msg.open_pdf_first")));
        return;
    }
    QString output = _output->path();
    if (output.isEmpty()) {
        const QFileInfo info(_doc_path);
        output = prompts::save_file(this, t(QStringLiteral("btn.choose")),
                                    info.dir().filePath(info.completeBaseName() + QStringLiteral("_edited.") + info.suffix()),
                                    t(QStringLiteral("file_filter.pdf")));
        if (output.isEmpty())
            return;
        _output->set_path_silently(output);
        // The save dialog asked about replacing an existing file already.
        _replace_agreed = output;
    }
    if (_mode_idx == MODE_FORMS) {
        _apply_forms(output);
        return;
    }
    const QList<FormValue> form_values = _changed_form_values();
    if (_pending.isEmpty() && _deleted_notes.isEmpty()) {
        // Fields filled in on the page are what there is to save.
        if (!form_values.isEmpty()) {
            _apply_forms(output);
            return;
        }
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("msg.no_pending")));
        return;
    }
    if (!_may_write(output))
        return;
    // The canvas gives up its document before the write. If the write throws,
    // `_reopen_after_failure` loads it again with the overlays kept.
    _canvas->release_doc();
    RedactionReport report;
    try {
        EditWriteOptions options;
        options.password = known_password(_doc_path);
        options.deleted_notes = _deleted_notes;
        options.replace_input = same_file(output, _doc_path);
        options.clean_metadata = _clean_metadata->isChecked();
        options.form_values = form_values;
        report = write_edits(_doc_path, _pending, output, options);
    } catch (const Error& e) {
        _reopen_after_failure();
        prompts::critical(this, t(QStringLiteral("msg.error")), e.message());
        return;
    }
    // After a successful write nothing stays pending, the form values become the baseline, and
    // only Add steps survive on the redo stack.
    _pending.clear();
    _end_history();
    _pending_list->clear();
    _deleted_notes.clear();
    _settle_form_values();
    _canvas->set_overlays({});
    // What the check of the written file found of the redacted words is said with the result.
    QStringList findings = report.remaining;
    if (report.cleaned > 0)
        findings << t(QStringLiteral("edit.check_cleaned"), {{QStringLiteral("count"), report.cleaned}});
    if (report.paths_covered)
        findings << t(QStringLiteral("edit.check_paths"));
    const QString saved = t(QStringLiteral("msg.pdf_saved"), {{QStringLiteral("path"), output}});
    if (report.remaining.isEmpty()) {
        _status(QStringLiteral("✔  ") + t(QStringLiteral("edit.status.saved"), {{QStringLiteral("path"), output}}));
        prompts::information(this, t(QStringLiteral("msg.done")),
                             findings.isEmpty() ? saved : saved + QStringLiteral("\n\n") + findings.join(QLatin1Char('\n')));
    } else {
        _status(QStringLiteral("⚠  ") + t(QStringLiteral("edit.status.saved"), {{QStringLiteral("path"), output}}) +
                QStringLiteral("  ·  ") + report.remaining.first());
        prompts::warning(this, t(QStringLiteral("msg.warning")), saved + QStringLiteral("\n\n") + findings.join(QLatin1Char('\n')));
    }
    _reload_written(output);
}

void EditorPage::_reload_written(const QString& output)
{
    // The written file becomes the document being edited, and the next save goes over it
    // (asked once) unless the user names another file.
    const QString password = known_password(_doc_path);
    if (!password.isEmpty())
        remember_password(output, password);
    // Clearing the path and setting `_just_written` makes `_load_pdf` open the output as a new
    // document. The output field then keeps the written path, so the next save goes over it.
    _doc_path.clear();
    _just_written = output;
    _load_pdf(output);
    _just_written.clear();
    _output->set_path_silently(output);
}

void EditorPage::_reopen_after_failure()
{
    // Zoom, span lookup and notes need the canvas's document: open the input again,
    // keeping the overlays of the pending edits.
    const QList<PendingEdit> overlays = _canvas->overlays();
    try {
        _canvas->load(_doc_path);
    } catch (const Error&) {
    }
    _canvas->set_overlays(overlays);
}

// Writes only the changed form values, with the same replace check and the same release,
// reopen-on-failure and reload steps as `_run`. The values become the baseline before the written
// file is reloaded.
void EditorPage::_apply_forms(const QString& output)
{
    const QList<FormValue> values = _changed_form_values();
    if (values.isEmpty()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("edit.forms_unchanged")));
        return;
    }
    if (!_may_write(output))
        return;
    _canvas->release_doc();
    try {
        write_form_values(_doc_path, values, output, known_password(_doc_path), same_file(output, _doc_path));
    } catch (const Error& e) {
        _reopen_after_failure();
        prompts::critical(this, t(QStringLiteral("msg.error")), e.message());
        return;
    }
    _settle_form_values();
    _status(QStringLiteral("✔  ") + t(QStringLiteral("edit.status.form_saved"), {{QStringLiteral("path"), output}}));
    prompts::information(this, t(QStringLiteral("msg.done")), t(QStringLiteral("msg.form_saved"), {{QStringLiteral("path"), output}}));
    _reload_written(output);
}

}  // namespace folvio
