/*
 * Builds the extract page, where the pages to copy into a new PDF are named as text or picked in a
 * thumbnail grid. _load_input reads the page count and fills the grid. _grid_selection_changed
 * writes the grid's selection into the text field, and _text_edited selects in the grid the pages
 * the text names; the _selecting flag keeps the two from feeding back into each other. _run passes
 * the trimmed text to extract_pdf and reports how many pages it wrote.
 */
#include "app/tools/extract.h"

#include "app/constants.h"
#include "app/page_grid.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/extract.h"
#include "core/ops/output_name.h"
#include "core/ops/split.h"
#include "core/pages.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace folvio {

ExtractPage::ExtractPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("file-export"), t(QStringLiteral("tool.extract.name")), t(QStringLiteral("tool.extract.desc")),
               t(QStringLiteral("tool.extract.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.extract.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.extract.section")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    edit_pages = new QLineEdit(group);
    edit_pages->setObjectName(QStringLiteral("edit_pages"));
    edit_pages->setPlaceholderText(t(QStringLiteral("tool.extract.hint")));
    form->addRow(t(QStringLiteral("tool.extract.pages_label")), edit_pages);
    auto* help = new QLabel(t(QStringLiteral("tool.extract.help")), group);
    help->setObjectName(QStringLiteral("info_lbl"));
    help->setWordWrap(true);
    form->addRow(QString(), help);
    auto* grid_help = new QLabel(t(QStringLiteral("grid.choose_help")), group);
    grid_help->setObjectName(QStringLiteral("info_lbl"));
    grid_help->setWordWrap(true);
    form->addRow(grid_help);
    _grid = new PageGrid(PageGrid::Mode::Choose, group);
    _grid->setMinimumHeight(240);
    form->addRow(_grid);
    // textEdited fires only for typing, not for setText, so the text _grid_selection_changed
    // writes does not come back into _text_edited.
    connect(_grid, &PageGrid::selection_changed, this, &ExtractPage::_grid_selection_changed);
    connect(edit_pages, &QLineEdit::textEdited, this, &ExtractPage::_text_edited);
    // The grid takes the height the form leaves.
    _form->addWidget(group, 100);

    _add_hidden_output(QStringLiteral("tool.extract.output"), QStringLiteral("extracted.pdf"));
    _form->addStretch(1);
}

void ExtractPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_extracted")));
    try {
        // _count bounds the page text in _text_edited; the current text is reapplied so a page
        // list typed before loading selects its pages in the new grid.
        _count = pdf_page_count(path);
        lbl_info->setText(t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), _count}}));
        _grid->set_document(path, _count);
        _text_edited(edit_pages->text());
    } catch (const Error& e) {
        // An unreadable file leaves a zero count and an empty grid, so the pages of the previous
        // document are no longer offered.
        _count = 0;
        _grid->clear();
        lbl_info->setText(t(QStringLiteral("tool.split.error_info"), {{QStringLiteral("e"), e.message()}}));
    }
}

void ExtractPage::_grid_selection_changed()
{
    // Skipped while _text_edited drives the grid, so the text being typed is not replaced by the
    // grid's own rendering of the same pages.
    if (!_selecting)
        edit_pages->setText(pages_text(_grid->selected_pages()));
}

void ExtractPage::_text_edited(const QString& text)
{
    // Text that names no valid pages leaves the grid as it is; the run reports the problem.
    QList<int> pages;
    try {
        pages = distinct_pages(resolve_pages(text, _count, BlankText::NoPages), _count);
    } catch (const Error&) {
        return;
    }
    // The flag is set only around select_pages, so just the selection_changed that call causes is
    // ignored.
    _selecting = true;
    _grid->select_pages(pages);
    _selecting = false;
}

void ExtractPage::_run()
{
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    const QString text = edit_pages->text().trimmed();
    // Only blank text is caught here; other bad page text comes back from extract_pdf as an Error
    // and goes to _show_error.
    if (text.isEmpty()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.extract.specify")));
        return;
    }
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    int written = 0;
    try {
        written = extract_pdf(input, text, output);
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    // written is the page count extract_pdf returns, used in both the status line and the message.
    _status(QStringLiteral("✔  %1 → %2").arg(QString::number(written), QFileInfo(output).fileName()));
    const QString message = t(QStringLiteral("tool.extract.done"), {{QStringLiteral("n"), written}, {QStringLiteral("path"), output}});
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
