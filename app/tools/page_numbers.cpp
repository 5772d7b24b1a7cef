/*
 * Builds the page-number form and passes its choices to write_page_numbers, which writes a
 * numbered copy of the source. The format and position combos are filled straight from FORMATS and
 * POSITIONS, so in _run a combo index picks the matching table entry. When the writer finds pages
 * that already carry numbers, it calls back into a lambda in _run. That lambda asks the user
 * whether to remove them, keep them or stop.
 */
#include "app/tools/page_numbers.h"

#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/output_name.h"
#include "core/ops/page_numbers.h"
#include "core/ops/split.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace folvio {

PageNumbersPage::PageNumbersPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("list-ol"), t(QStringLiteral("tool.page_numbers.name")), t(QStringLiteral("tool.page_numbers.desc")),
               t(QStringLiteral("tool.page_numbers.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.page_numbers.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.page_numbers.options")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    cmb_format = new QComboBox(group);
    cmb_format->setObjectName(QStringLiteral("cmb_format"));
    for (const PageFormat& format : FORMATS)
        cmb_format->addItem(t(QString::fromLatin1(format.key)));
    cmb_position = new QComboBox(group);
    cmb_position->setObjectName(QStringLiteral("cmb_position"));
    for (const PagePosition& position : POSITIONS)
        cmb_position->addItem(t(QString::fromLatin1(position.key)));
    // The fifth entry of POSITIONS is the default position.
    cmb_position->setCurrentIndex(4);
    spin_size = new QSpinBox(group);
    spin_size->setObjectName(QStringLiteral("spin_size"));
    spin_size->setRange(6, 48);
    spin_size->setValue(10);
    spin_start_page = new QSpinBox(group);
    spin_start_page->setObjectName(QStringLiteral("spin_start_page"));
    // With a minimum of 1, both start fields begin at 1; 99999 caps them.
    spin_start_page->setRange(1, 99999);
    spin_start_number = new QSpinBox(group);
    spin_start_number->setObjectName(QStringLiteral("spin_start_number"));
    spin_start_number->setRange(1, 99999);
    edit_pages = new QLineEdit(group);
    edit_pages->setObjectName(QStringLiteral("edit_pages"));
    // Reuses the watermark page's hint text for the pages field.
    edit_pages->setPlaceholderText(t(QStringLiteral("tool.watermark.pages_hint")));
    form->addRow(t(QStringLiteral("tool.page_numbers.format")), cmb_format);
    form->addRow(t(QStringLiteral("tool.page_numbers.position")), cmb_position);
    form->addRow(t(QStringLiteral("tool.page_numbers.font_size")), spin_size);
    form->addRow(t(QStringLiteral("tool.page_numbers.start_page")), spin_start_page);
    form->addRow(t(QStringLiteral("tool.page_numbers.start_number")), spin_start_number);
    form->addRow(t(QStringLiteral("tool.page_numbers.pages_label")), edit_pages);
    _form->addWidget(group);

    _add_hidden_output(QStringLiteral("tool.page_numbers.output"), QStringLiteral("numbered.pdf"));
    _form->addStretch(1);
}

void PageNumbersPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_numbered")));
    _show_source_info([&] { return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pdf_page_count(path)}}); });
}

void PageNumbersPage::_run()
{
    // An empty field, or a path that is no longer a regular file, stops here with a warning.
    const QString input = drop_in->path();
    if (input.isEmpty() || !QFileInfo(input).isFile()) {
        _show_warning(t(QStringLiteral("tool.page_numbers.select_source")));
        return;
    }
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    PageNumberOptions options;
    // Each combo was filled from its table in order, so the current index selects the same entry
    // whose key gave the item its label.
    options.pattern = QString::fromLatin1(FORMATS[size_t(cmb_format->currentIndex())].pattern);
    options.position = QString::fromLatin1(POSITIONS[size_t(cmb_position->currentIndex())].code);
    options.font_size = spin_size->value();
    options.start_page = spin_start_page->value();
    options.start_number = spin_start_number->value();
    options.pages = edit_pages->text();
    try {
        // The callback receives how many pages already carry numbers and returns the user's choice
        // as an ExistingNumbers value.
        const PageNumberResult result = write_page_numbers(input, output, options, [this](int pages_found) {
            const auto answer = prompts::question(
                this, t(QStringLiteral("msg.warning")),
                t(QStringLiteral("tool.page_numbers.existing_found"), {{QStringLiteral("n"), pages_found}}),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Yes removes the old numbers and No keeps them; any other answer stops the write.
            if (answer == QMessageBox::Yes)
                return ExistingNumbers::Remove;
            if (answer == QMessageBox::No)
                return ExistingNumbers::Keep;
            return ExistingNumbers::Cancel;
        });
        // When nothing was written, as after a stop at the question, the run ends with no message.
        if (!result.written)
            return;
        _status(QStringLiteral("✔  → ") + QFileInfo(output).fileName());
        const QString message = t(QStringLiteral("tool.page_numbers.done"), {{QStringLiteral("path"), output}});
        if (_is_pipeline_result(output))
            _pipeline_success(output);
        else
            prompts::information(this, t(QStringLiteral("msg.done")), message);
    } catch (const Error& e) {
        // The try spans the reports as well, so an Error thrown after the write is also shown in
        // the error box.
        _show_error(e.message());
    }
}

}  // namespace folvio
