/*
 * Builds the shared frame of a tool page and the services pages call during a run. The constructor
 * stacks a header, a scrolling form that subclasses fill through _form, and an action bar whose
 * button starts _run. The status function given in is wrapped so every line also names inputs
 * repaired, or copied with damage, since the last line. At run time _resolve_output_file either
 * asks for a destination or, in pipeline mode, hands out a file in a private temporary folder that
 * stays registered for removal until cleanup_pipeline or the destructor deletes it.
 * set_compact_mode hides the source widgets and switches pipeline mode, and _show_toast puts one
 * success message above the action bar.
 */
#include "app/base.h"

#include "app/constants.h"
#include "app/progress_run.h"
#include "app/prompts.h"
#include "app/utils.h"
#include "app/widgets.h"
#include "core/cleanup.h"
#include "core/damage.h"
#include "core/error.h"
#include "core/pages.h"
#include "core/repair.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace folvio {

BasePage::BasePage(const QString& icon, const QString& title, const QString& description, const QString& action_text, StatusFn status,
                   QWidget* parent)
    : QWidget(parent), _repairs(std::make_unique<RepairWatch>())
{
    guard_wheel_on_unfocused_fields();
    // A run's status line also says which inputs were read from a repaired copy (noted by
    // the core's open path since the run began), and which had damaged content copied as it
    // is into the result (noted by the core's writer).
    auto damage = std::make_shared<std::unique_ptr<DamageWatch>>(std::make_unique<DamageWatch>());
    // Each call appends one separator and message per repaired file, then one per damaged file,
    // and then starts fresh watches, so a file is named on one status line only. For a run that
    // repaired a.pdf, the line becomes the text followed by the dash and the msg.repaired message
    // carrying "a.pdf".
    _status = [this, damage, status = std::move(status)](const QString& text) {
        QString line = text;
        for (const QString& file : _repairs->repaired())
            line += QStringLiteral("  —  ") + t(QStringLiteral("msg.repaired"), {{QStringLiteral("path"), QFileInfo(file).fileName()}});
        for (const QString& file : (*damage)->damaged())
            line += QStringLiteral("  —  ") + t(QStringLiteral("msg.damaged_copy"), {{QStringLiteral("path"), QFileInfo(file).fileName()}});
        // The watchers are replaced only after both lists were read; replacing them first would
        // lose what this run noted.
        _repairs = std::make_unique<RepairWatch>();
        *damage = std::make_unique<DamageWatch>();
        // With no outer status function the notes are still gathered and cleared, just never
        // shown.
        if (status)
            status(line);
    };
    setObjectName(QStringLiteral("content_area"));
    setMinimumWidth(0);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // The header hands back its description label in _header_description, which resizeEvent needs
    // to refit it.
    _layout->addWidget(ToolHeader(icon, title, description, &_header_description));

    // Every field a page adds goes into this inner widget; _fit_forms searches only its children.
    _inner = new QWidget();
    _inner->setObjectName(QStringLiteral("scroll_inner"));
    _inner->setMinimumWidth(0);
    _form = new QVBoxLayout(_inner);
    _form->setContentsMargins(24, 20, 24, 20);
    _form->setSpacing(10);
    QScrollArea* area = scrolled(_inner);
    area->setMinimumWidth(0);
    // Stretch factor 1 gives the scroll area all spare height, which keeps the action bar at the
    // bottom.
    _layout->addWidget(area, 1);

    // A click starts fresh watches before _run, so the run's status line names only files noted
    // after the click, not those noted while the input was loaded earlier.
    auto [bar, button] = ActionBar(action_text, [this, damage] {
        _repairs = std::make_unique<RepairWatch>();
        *damage = std::make_unique<DamageWatch>();
        _run();
    });
    _action_bar = bar;
    action_btn = button;
    _layout->addWidget(_action_bar);
}

BasePage::~BasePage()
{
    // The pipeline folder goes with its page: results still pending in it were settled (or
    // given up) by the window's close sequence.
    if (!_pipeline_tmp_dir.isEmpty())
        QDir(_pipeline_tmp_dir).removeRecursively();
    // Runs even when no folder was made, leaving the token at -1 and the path empty.
    _forget_pipeline_folder();
}

// After this the page holds no folder: _make_pipeline_temp makes a new one on its next call and
// cleanup_pipeline returns at once.
void BasePage::_forget_pipeline_folder()
{
    unregister_temporary(_pipeline_token);
    _pipeline_token = -1;
    _pipeline_tmp_dir.clear();
}

void BasePage::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

void BasePage::resizeEvent(QResizeEvent* event)
{
    fit_header_to_height(this, _header_description, action_btn);
    QWidget::resizeEvent(event);
}

void BasePage::showEvent(QShowEvent* event)
{
    // The flag makes the fitting run once, at the first show, when the fields a page's constructor
    // added already exist; later shows leave the widgets as they were.
    if (!_sized_combos) {
        _sized_combos = true;
        _fit_forms();
    }
    QWidget::showEvent(event);
}

void BasePage::_fit_forms()
{
    // The tool area can be narrow (a small window, long translations): form fields sit under
    // their labels and take the whole width, combo boxes spread over it, and buttons in a row
    // may give up some padding, so that no text is cut off and the form never needs to
    // scroll sideways.
    for (QGroupBox* group : _inner->findChildren<QGroupBox*>()) {
        if (QLayout* layout = group->layout()) {
            const QMargins m = layout->contentsMargins();
            // Only the left and right margins shrink, to at most 10 px: a group laid out with 16
            // px gets 10, one with 6 px keeps 6.
            layout->setContentsMargins(std::min(m.left(), 10), m.top(), std::min(m.right(), 10), m.bottom());
        }
    }
    for (QFormLayout* form : _inner->findChildren<QFormLayout*>()) {
        // Each label sits on its own row above its field and may wrap, so no label column takes
        // width beside the fields.
        form->setRowWrapPolicy(QFormLayout::WrapAllRows);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
                if (auto* label = qobject_cast<QLabel*>(item->widget()))
                    label->setWordWrap(true);
    }
    for (QComboBox* combo : _inner->findChildren<QComboBox*>()) {
        // The combo box sizes from its minimum content length rather than its longest item, gets
        // at least 90 px, and then stretches across the row.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumWidth(90);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    for (QPushButton* button : _inner->findChildren<QPushButton*>()) {
        // Buttons without text are left alone.
        if (button->text().isEmpty())
            continue;
        // Only buttons without a minimum width of their own get one: the text's width plus 24 px
        // and, with an icon, the icon's width plus 6, capped at the size hint. Text 60 px wide
        // with a 16 px icon gives 60 + 22 + 24 = 106 px, or less if the hint is smaller.
        if (button->minimumWidth() == 0) {
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 6;
            button->setMinimumWidth(
                std::min(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(button->text()) + icon + 24));
        }
        // A button the form squeezes (and one of fixed width whose translation is long)
        // takes less padding rather than cutting its text.
        keep_text_whole(button);
    }
}

void BasePage::_show_error(const QString& text)
{
    prompts::critical(this, t(QStringLiteral("msg.error")), text);
}

void BasePage::_show_warning(const QString& text)
{
    prompts::warning(this, t(QStringLiteral("msg.warning")), text);
}

QString BasePage::_source_file()
{
    // A page without an input field counts as having no path and gets the same warning as a
    // missing path or one that is not a file.
    const QString input = drop_in ? drop_in->path() : QString();
    if (input.isEmpty() || !QFileInfo(input).isFile()) {
        _show_warning(t(QStringLiteral("msg.select_valid_pdf")));
        return {};
    }
    return input;
}

void BasePage::_show_source_info(const std::function<QString()>& describe)
{
    if (!lbl_info)
        return;
    // Only the program's Error is caught and shown in the label under the tool.split.error_info
    // key; any other exception leaves this method.
    try {
        lbl_info->setText(describe());
    } catch (const Error& e) {
        lbl_info->setText(t(QStringLiteral("tool.split.error_info"), {{QStringLiteral("e"), e.message()}}));
    }
}

bool BasePage::_run_ended_well(const std::exception_ptr& failure, const QString& error_title)
{
    bool cancelled = false;
    QString error;
    // run_succeeded fills cancelled and error when the run did not succeed; a cancelled run gets a
    // status line, not an error box.
    if (run_succeeded(failure, cancelled, error))
        return true;
    if (cancelled)
        _status(t(QStringLiteral("progress.cancelled")));
    else if (error_title.isEmpty())
        _show_error(error);
    else
        prompts::critical(this, error_title, error);
    return false;
}

void BasePage::auto_load(const QString& path)
{
    // A page without an input field, or whose input already holds a path, ignores the path, so a
    // chosen input is never replaced.
    if (!path.isEmpty() && drop_in && drop_in->path().isEmpty())
        _load_input(path);
}

void BasePage::_pick_input()
{
    const QString path = prompts::open_file(this, t(QStringLiteral("btn.open_pdf")), dialog_start_dir(),
                                            t(QStringLiteral("file_filter.pdf")));
    // A dismissed dialog gives an empty path and leaves the input as it was.
    if (!path.isEmpty())
        _load_input(path);
}

void BasePage::_add_source_section(const QString& section_key)
{
    QLabel* label = section(t(section_key));
    _form->addWidget(label);
    drop_in = new DropFileEdit();
    drop_in->set_browse([this] { _pick_input(); });
    // Each path the field reports is loaded at once; _set_input_silently blocks this signal to put
    // a path in without loading it.
    connect(drop_in, &DropFileEdit::path_changed, this, [this](const QString& path) { _load_input(path); });
    _form->addWidget(drop_in);
    lbl_info = info_lbl();
    _form->addWidget(lbl_info);
    // set_compact_mode hides these three, and a non-empty list is what makes it offer the
    // change-source link.
    _compact_hidden = {label, drop_in, lbl_info};
}

void BasePage::_add_hidden_output(const QString& section_key, const QString& default_name)
{
    QLabel* label = section(t(section_key));
    // Label and field are built but hidden; the field still carries default_name, from which
    // _resolve_output_file derives the proposed file name.
    label->hide();
    _form->addWidget(label);
    drop_out = new DropFileEdit(default_name, QString(), true, default_name);
    drop_out->hide();
    _form->addWidget(drop_out);
}

void BasePage::_set_input_silently(const QString& path)
{
    // The blocker holds for this scope, so path_changed is not emitted and _load_input does not
    // run.
    const QSignalBlocker block(drop_in);
    drop_in->set_path(path);
}

QString BasePage::_make_pipeline_temp(const QString& input_path, DropFileEdit* field)
{
    // A folder is made on first use and again when the earlier one vanished from disk; otherwise
    // every pipeline run of the page shares one folder.
    if (_pipeline_tmp_dir.isEmpty() || !QFileInfo(_pipeline_tmp_dir).isDir()) {
        _forget_pipeline_folder();
        QTemporaryDir dir(temporary_folder_pattern(QStringLiteral("pipeline")));
        // Without this the QTemporaryDir would delete the folder when it goes out of scope at the
        // end of this block.
        dir.setAutoRemove(false);
        _pipeline_tmp_dir = dir.isValid() ? dir.path() : QString();
        // Removed also when a signal ends the program.
        if (dir.isValid())
            _pipeline_token = register_temporary(_pipeline_tmp_dir);
    }
    // The name is the one a save dialog would propose for the same field and input.
    const QString name = default_output_name(field ? field->default_name() : QString(), input_path);
    const QDir base(_pipeline_tmp_dir);
    // Another tab's pending result may already carry this name; never replace it.
    QString candidate = base.filePath(name);
    // A taken name moves into a numbered subfolder so the file keeps its name: if "a.pdf" exists
    // the result goes to "2/a.pdf", and if that exists too, to "3/a.pdf".
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        base.mkpath(QString::number(n));
        candidate = base.filePath(QStringLiteral("%1/%2").arg(n).arg(name));
    }
    return candidate;
}

bool BasePage::_in_pipeline_folder(const QString& path) const
{
    if (_pipeline_tmp_dir.isEmpty() || path.isEmpty())
        return false;
    // The trailing slash keeps a sibling folder whose name merely begins with this folder's name
    // from counting as inside; the folder itself, having no trailing slash, does not count either.
    const QString root = QFileInfo(_pipeline_tmp_dir).absoluteFilePath() + QLatin1Char('/');
    return QFileInfo(path).absoluteFilePath().startsWith(root);
}

void BasePage::cleanup_pipeline(const QStringList& still_pending)
{
    if (_pipeline_tmp_dir.isEmpty())
        return;
    QDir dir(_pipeline_tmp_dir);
    // A folder removed from outside is only forgotten.
    if (!dir.exists()) {
        _forget_pipeline_folder();
        return;
    }
    QStringList keep;
    for (const QString& path : still_pending)
        if (!path.isEmpty())
            keep << QFileInfo(path).absoluteFilePath();
    const QString root = QFileInfo(_pipeline_tmp_dir).absoluteFilePath() + QLatin1Char('/');
    // Pending files outside this page's folder belong to other pages and do not keep it.
    const bool any_kept = std::any_of(keep.begin(), keep.end(), [&](const QString& p) { return p.startsWith(root); });
    if (!any_kept) {
        dir.removeRecursively();
        _forget_pipeline_folder();
        return;
    }
    // Remove everything but the kept files (and the folders that hold them).
    QDirIterator it(_pipeline_tmp_dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QFileInfo(it.next()).absoluteFilePath();
        if (!keep.contains(file))
            QFile::remove(file);
    }
    QDirIterator dirs(_pipeline_tmp_dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList folders;
    while (dirs.hasNext())
        folders << dirs.next();
    // Longest paths first puts every subfolder before its parent; rmdir only succeeds on an empty
    // folder, so an emptied "2/" goes while a folder holding a kept file stays, and so does the
    // root above it.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);  // only empty ones go
}

QString BasePage::_resolve_output_file(DropFileEdit* field, const QString& input_path, const QString& filter_key)
{
    // Pipeline mode never asks and ignores the field's path: the signal goes out and a fresh file
    // in the private folder is returned.
    if (_pipeline_active) {
        emit pipeline_started();
        return _make_pipeline_temp(input_path, field);
    }
    // A destination chosen earlier is reused without asking again.
    if (field && !field->path().isEmpty())
        return field->path();
    const QString name = default_output_name(field ? field->default_name() : QString(), input_path);
    // An input inside the private folder gives no start folder, so the dialog opens in
    // dialog_start_dir rather than among unsaved results.
    const QString folder = (input_path.isEmpty() || _in_pipeline_folder(input_path)) ? QString() : QFileInfo(input_path).absolutePath();
    const QString chosen = _prompt_save_as(name, folder, filter_key);
    // The choice is written into the field, so the next run reuses it; a dismissed dialog gives an
    // empty path and leaves the field alone.
    if (!chosen.isEmpty() && field)
        field->set_path(chosen);
    return chosen;
}

QString BasePage::_resolve_output_dir(DropFileEdit* field, const QString& input_path)
{
    if (field && !field->path().isEmpty())
        return field->path();
    // The dialog starts in the input's folder, or, with no input, in dialog_start_dir.
    const QString folder = input_path.isEmpty() ? QString() : QFileInfo(input_path).absolutePath();
    const QString chosen = _prompt_save_dir(folder);
    if (!chosen.isEmpty() && field)
        field->set_path(chosen);
    return chosen;
}

QString BasePage::_prompt_save_as(const QString& default_name, const QString& start_folder, const QString& filter_key)
{
    // A start folder that is not an existing directory falls back to dialog_start_dir; the default
    // name joined to it is the proposed path.
    const QString start = (!start_folder.isEmpty() && QFileInfo(start_folder).isDir()) ? start_folder : dialog_start_dir();
    return prompts::save_file(this, t(QStringLiteral("btn.choose")), QDir(start).filePath(default_name), t(filter_key));
}

QString BasePage::_prompt_save_dir(const QString& start_folder)
{
    const QString start = (!start_folder.isEmpty() && QFileInfo(start_folder).isDir()) ? start_folder : dialog_start_dir();
    return prompts::directory(this, t(QStringLiteral("btn.choose")), start);
}

void BasePage::set_compact_mode(bool active, const QString& path)
{
    // Auto-loading happens only when compact mode is turned on with a path and the page offers it,
    // and before the source widgets are hidden.
    if (active && !path.isEmpty() && offers_auto_load())
        auto_load(path);
    for (const QPointer<QWidget>& widget : std::as_const(_compact_hidden))
        if (widget)
            widget->setVisible(!active);
    // Only a page that reads one source file offers another one in its place.
    const bool offers_other_source = !_compact_hidden.isEmpty();
    // The link is made once, at the first activation, and kept; later calls only show or hide it.
    if (active && offers_other_source && !_compact_link) {
        _compact_link = new QPushButton(QStringLiteral("← ") + t(QStringLiteral("compact.change_source")), _inner);
        _compact_link->setObjectName(QStringLiteral("compact_link"));
        _compact_link->setFlat(true);
        _compact_link->setCursor(Qt::PointingHandCursor);
        _compact_link->setStyleSheet(
            QStringLiteral(
                "QPushButton#compact_link { color: %1; border: none; background: transparent; padding: 2px 4px; text-align: left; }"
                "QPushButton#compact_link:hover { text-decoration: underline; }")
                .arg(QLatin1String(ACCENT)));
        connect(_compact_link, &QPushButton::clicked, this, [this] { set_compact_mode(false); });
        // Position 0 puts the link above everything else in the form.
        _form->insertWidget(0, _compact_link);
    }
    if (_compact_link)
        _compact_link->setVisible(active && offers_other_source);
    // Leaving compact mode after a pipeline run: the page's input and its proposed output
    // lie in the private folder, which goes away with the pipeline. Never propose writing
    // there; the next run asks where to save.
    if (!active && drop_out && _in_pipeline_folder(drop_out->path()))
        drop_out->clear();
    // Pipeline mode follows compact mode and needs _pipeline_supported; leaving compact mode
    // always ends it.
    _compact_active = active;
    _pipeline_active = active && _pipeline_supported;
}

void BasePage::_pipeline_success(const QString& result_path)
{
    // The result lives in a temporary folder until the user saves it: the toast says so and
    // offers no way to that file.
    _show_toast(t(QStringLiteral("pipeline.applied")));
    // The signal hands on the temporary result's path.
    emit pipeline_done(result_path);
}

namespace {

// select_file matters only on Windows, where explorer opens the folder with the file chosen;
// elsewhere xdg-open is given the path as it stands.
void open_in_file_manager(const QString& path, bool select_file)
{
#ifdef Q_OS_WIN
    if (select_file)
        QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), QDir::toNativeSeparators(path)});
    else
        QProcess::startDetached(QStringLiteral("explorer"), {QDir::toNativeSeparators(path)});
#else
    Q_UNUSED(select_file);
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
}

}  // namespace

void BasePage::_show_toast(const QString& message, const QString& file_path)
{
    // Only one toast shows at a time: a previous one is taken out of the layout and deleted before
    // the new one is built.
    if (_toast_widget) {
        _layout->removeWidget(_toast_widget);
        delete _toast_widget;
    }
    auto* toast = new QWidget(this);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setAttribute(Qt::WA_StyledBackground, true);
    toast->setStyleSheet(QStringLiteral(
        "#toast { background: #065F46; border: 1px solid #10B981; border-radius: 8px; padding: 8px 12px; }"
        "#toast QLabel { color: white; font-size: 10pt; background: transparent; }"
        "#toast QPushButton { color: #A7F3D0; border: none; background: transparent; font-size: 10pt; text-decoration: underline; padding: 0 4px; }"
        "#toast QPushButton:hover { color: white; }"));
    auto* layout = new QHBoxLayout(toast);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("✔ ") + message, toast);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    // The two links appear only for a given path that exists at this moment; _pipeline_success
    // passes none.
    if (!file_path.isEmpty() && QFileInfo::exists(file_path)) {
        auto* open_file = new QPushButton(t(QStringLiteral("toast.open_file")), toast);
        open_file->setObjectName(QStringLiteral("toast_open_file"));
        open_file->setCursor(Qt::PointingHandCursor);
        // The toast is the connection's context, so the link goes with it; the lambda holds its
        // own copy of the path.
        connect(open_file, &QPushButton::clicked, toast, [file_path] { open_in_file_manager(file_path, true); });
        auto* open_folder = new QPushButton(t(QStringLiteral("toast.open_folder")), toast);
        open_folder->setObjectName(QStringLiteral("toast_open_folder"));
        open_folder->setCursor(Qt::PointingHandCursor);
        const QString folder = QFileInfo(file_path).absolutePath();
        connect(open_folder, &QPushButton::clicked, toast, [folder] { open_in_file_manager(folder, false); });
        layout->addWidget(open_file);
        layout->addWidget(open_folder);
    }
    // Inserted right above the action bar, below the scroll area.
    _layout->insertWidget(_layout->indexOf(_action_bar), toast);
    _toast_widget = toast;
    QPointer<QWidget> guard(toast);
    // After 8000 ms the toast hides only if it still exists and is still the current one: a
    // replaced toast was deleted, and the guard keeps the timer from touching it or hiding its
    // successor early.
    QTimer::singleShot(8000, this, [this, guard] {
        if (guard && guard == _toast_widget)
            guard->hide();
    });
}

}  // namespace folvio
