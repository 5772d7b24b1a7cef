/*
 * Builds the watermark tool: a source PDF, a second PDF that gives the stamp, a pages field and a
 * choice of layer whose items show short names and keep the full text as a tooltip. Loading a
 * source proposes an output named with "_watermark" beside it. A run checks that both fields name
 * existing files and resolves the output path. It then calls watermark_pdf and reports to the
 * pipeline or in a message box; an Error from watermark_pdf is shown and ends the run.
 */
#include "app/tools/watermark.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/output_name.h"
#include "core/ops/split.h"
#include "core/ops/watermark.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace folvio {

namespace {

// The short name of a layer choice: its text up to the first "(", trimmed.
QString short_text(const QString& text)
{
    // For example, "Above (over the text)" gives "Above"; a text without "(" is only trimmed.
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    return (paren >= 0 ? text.left(paren) : text).trimmed();
}

}  // namespace

WatermarkPage::WatermarkPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("stamp"), t(QStringLiteral("tool.watermark.name")), t(QStringLiteral("tool.watermark.desc")),
               t(QStringLiteral("tool.watermark.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.watermark.source"));

    _form->addWidget(section(t(QStringLiteral("tool.watermark.wm_file"))));
    drop_wm = new DropFileEdit(t(QStringLiteral("tool.watermark.wm_hint")), t(QStringLiteral("file_filter.pdf")));
    _form->addWidget(drop_wm);

    auto* group = new QGroupBox(t(QStringLiteral("tool.watermark.options")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    edit_pages = new QLineEdit(group);
    edit_pages->setObjectName(QStringLiteral("edit_pages"));
    edit_pages->setPlaceholderText(t(QStringLiteral("tool.watermark.pages_hint")));
    form->addRow(t(QStringLiteral("tool.watermark.pages_label")), edit_pages);
    cmb_layer = new QComboBox(group);
    cmb_layer->setObjectName(QStringLiteral("cmb_layer"));
    for (const QString& key : {QStringLiteral("tool.watermark.below"), QStringLiteral("tool.watermark.above")}) {
        const QString text = t(key);
        // The combo shows the short name while the tooltip role keeps the whole translated text,
        // so the part in parentheses is still seen on hover.
        cmb_layer->addItem(short_text(text));
        cmb_layer->setItemData(cmb_layer->count() - 1, text, Qt::ToolTipRole);
    }
    // The box keeps room for at least eight characters even when the short names are shorter.
    cmb_layer->setMinimumContentsLength(8);
    form->addRow(t(QStringLiteral("tool.watermark.position_label")), cmb_layer);
    _form->addWidget(group);

    _add_hidden_output(QStringLiteral("tool.watermark.output"), QStringLiteral("watermarked.pdf"));
    _form->addStretch(1);
}

void WatermarkPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_watermark")));
    _show_source_info([&] { return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pdf_page_count(path)}}); });
}

void WatermarkPage::_run()
{
    // The source is read straight from the input field and must be an existing file; otherwise a
    // warning asks for it and nothing runs.
    const QString input = drop_in->path();
    if (input.isEmpty() || !QFileInfo(input).isFile()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.watermark.select_source")));
        return;
    }
    const QString stamp = drop_wm->path();
    // The stamp PDF gets the same check with its own message.
    if (stamp.isEmpty() || !QFileInfo(stamp).isFile()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.watermark.select_wm")));
        return;
    }
    const QString output = _resolve_output_file(drop_out, input);
    // An empty output path ends the run without writing.
    if (output.isEmpty())
        return;
    try {
        // Index 1 is "on top", so the flag is true for above the content and false for beneath it.
        watermark_pdf(input, stamp, edit_pages->text().trimmed(), cmb_layer->currentIndex() == 1, output);
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _status(QStringLiteral("✔  → ") + QFileInfo(output).fileName());
    const QString message = t(QStringLiteral("tool.watermark.done"), {{QStringLiteral("path"), output}});
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
