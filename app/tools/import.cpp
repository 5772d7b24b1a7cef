/*
 * Builds the import page: a type combo, a list of source files the user can reorder by dragging,
 * and an output field. The TYPES table gives each type index its combo entry and its open-dialog
 * filter, and changing the type clears the list. _run takes the list in order and runs
 * import_files through run_with_progress, with _running set and the action button disabled
 * meanwhile. It then reports the output, or stops when _run_ended_well rejects the outcome.
 */
#include "app/tools/import.h"

#include "app/constants.h"
#include "app/progress_run.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/import/import.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace folvio {

namespace {

// Per type (index of cmb_type): the entry key and the file-dialog filter key.
const std::pair<const char*, const char*> TYPES[IMPORT_TYPE_COUNT] = {
    {"tool.import.type_txt", "tool.import.filter_txt"},   {"tool.import.type_images", "file_filter.images"},
    {"tool.import.type_md", "tool.import.filter_md"},     {"tool.import.type_docx", "tool.import.filter_docx"},
    {"tool.import.type_pptx", "tool.import.filter_pptx"}, {"tool.import.type_xlsx", "tool.import.filter_xlsx"},
    {"tool.import.type_html", "tool.import.filter_html"}, {"tool.import.type_epub", "tool.import.filter_epub"},
};

// An index outside the table, such as the -1 of an empty combo, falls back to the plain-text
// filter.
QString filter_key(int index)
{
    return QString::fromLatin1(index >= 0 && index < IMPORT_TYPE_COUNT ? TYPES[index].second : "tool.import.filter_txt");
}

// Replaces the text after the last dot: "/x/notes.md" has suffix "md", left(size - 2) keeps
// "/x/notes." and "pdf" is appended, giving "/x/notes.pdf"; "/x/README" has no suffix and becomes
// "/x/README.pdf".
QString with_pdf_extension(const QString& path)
{
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? path + QStringLiteral(".pdf") : path.left(path.size() - info.suffix().size()) + QStringLiteral("pdf");
}

}  // namespace

ImportPage::ImportPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("file-import"), t(QStringLiteral("tool.import.name")), t(QStringLiteral("tool.import.desc")),
               t(QStringLiteral("tool.import.btn")), std::move(status), parent)
{
    auto* group = new QGroupBox(t(QStringLiteral("tool.import.type_section")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    cmb_type = new QComboBox();
    cmb_type->setObjectName(QStringLiteral("cmb_type"));
    for (const auto& [entry, filter] : TYPES)
        cmb_type->addItem(t(QString::fromLatin1(entry)));
    cmb_type->setCurrentIndex(0);
    auto* type_label = new QLabel(t(QStringLiteral("tool.import.type_label")));
    type_label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(TEXT_SEC)));
    form->addRow(type_label, cmb_type);
    _form->addWidget(group);

    _form->addWidget(section(t(QStringLiteral("tool.import.source_file"))));
    _file_list = new QListWidget();
    _file_list->setObjectName(QStringLiteral("file_list"));
    // Rows are reordered by dragging inside the list, and files() returns them in that order,
    // which is the order passed to import_files.
    _file_list->setDragDropMode(QAbstractItemView::InternalMove);
    _file_list->setDefaultDropAction(Qt::MoveAction);
    _file_list->setAlternatingRowColors(true);
    _file_list->setMinimumHeight(140);
    _file_list->setTextElideMode(Qt::ElideMiddle);
    _form->addWidget(_file_list);
    // A type change empties the list but keeps the output path.
    connect(cmb_type, &QComboBox::currentIndexChanged, _file_list, &QListWidget::clear);

    auto* buttons = new QHBoxLayout();
    _add_btn = new QPushButton(t(QStringLiteral("tool.import.add_files")));
    _add_btn->setObjectName(QStringLiteral("add_btn"));
    _remove_btn = danger_btn(t(QStringLiteral("btn.clear")));
    _remove_btn->setObjectName(QStringLiteral("remove_btn"));
    connect(_add_btn, &QPushButton::clicked, this, &ImportPage::_pick_files);
    connect(_remove_btn, &QPushButton::clicked, _file_list, &QListWidget::clear);
    buttons->addWidget(_add_btn);
    buttons->addWidget(_remove_btn);
    buttons->addStretch(1);
    _form->addLayout(buttons);

    _form->addWidget(section(t(QStringLiteral("tool.import.output"))));
    drop_out = new DropFileEdit(QString(), QString(), true, QStringLiteral("output.pdf"));
    _form->addWidget(drop_out);

    lbl_result = new QLabel();
    lbl_result->setObjectName(QStringLiteral("lbl_result"));
    lbl_result->setStyleSheet(QStringLiteral("font-weight:600; font-size:11pt; color:#059669; background:transparent; padding:10px 4px;"));
    _form->addWidget(lbl_result);
    _form->addStretch(1);
}

QStringList ImportPage::files() const
{
    QStringList out;
    for (int row = 0; row < _file_list->count(); ++row)
        out << _file_list->item(row)->text();
    return out;
}

void ImportPage::_pick_files()
{
    add_files(
        prompts::open_files(this, t(QStringLiteral("tool.import.add_files")), dialog_start_dir(), t(filter_key(cmb_type->currentIndex()))));
}

void ImportPage::add_files(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    _file_list->addItems(paths);
    // Only an empty output field is filled, so a path already set, by the user or by an earlier
    // addition, survives later additions.
    if (drop_out->path().isEmpty())
        drop_out->set_path(with_pdf_extension(paths.first()));
}

void ImportPage::_run()
{
    // Ignores a second start while a conversion runs, on top of the disabled action button.
    if (_running)
        return;
    const QStringList sources = files();
    if (sources.isEmpty()) {
        _show_warning(t(QStringLiteral("tool.import.select_file")));
        return;
    }
    // The output is resolved against the first source in list order.
    const QString output = _resolve_output_file(drop_out, sources.first());
    if (output.isEmpty())
        return;
    lbl_result->clear();
    _status(t(QStringLiteral("tool.import.converting")));
    // The index is clamped into the enum's range, so an empty combo's -1 maps to the first type.
    const auto type = ImportType(std::clamp(cmb_type->currentIndex(), 0, IMPORT_TYPE_COUNT - 1));
    const int total = int(sources.size());

    _running = true;
    action_btn->setEnabled(false);
    ImportResult result;
    const std::exception_ptr failure = run_with_progress(
        this,
        {QStringLiteral("import_progress"),
         t(QStringLiteral("tool.import.name")),
         [](int current, int count) {
             // The label for each step: with current 3 and count 5 it ends in "  3/5"; count comes
             // from total, the number of sources.
             return t(QStringLiteral("tool.import.converting")) + QStringLiteral("  %1/%2").arg(current).arg(count);
         },
         {},
         total},
        [&result, type, sources, output](const ProgressReport& report) { result = import_files(type, sources, output, report); });
    // The flag and the button are reset before the outcome is checked, so a failed or cancelled
    // run still leaves the page ready for another start.
    _running = false;
    action_btn->setEnabled(true);
    if (!_run_ended_well(failure))
        return;
    lbl_result->setText(QStringLiteral("  → ") + QFileInfo(output).fileName());
    _status(QStringLiteral("✔  PDF → ") + output);
    prompts::information(this, t(QStringLiteral("msg.done")), t(QStringLiteral("tool.import.done"), {{QStringLiteral("path"), output}}));
}

}  // namespace folvio
