/*
 * Builds the rotate tool's form (a pages field, an angle choice and a hidden output field) and
 * runs the rotation. Loading a PDF proposes an output named with "_rotated" beside it. A run turns
 * the angle index into degrees, hands the trimmed page text to rotate_pdf and reports success on
 * the status line. The result then goes on to the pipeline or to a message box; an Error from
 * rotate_pdf is shown and ends the run.
 */
#include "app/tools/rotate.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/output_name.h"
#include "core/ops/rotate.h"
#include "core/ops/split.h"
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

RotatePage::RotatePage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("sync-alt"), t(QStringLiteral("tool.rotate.name")), t(QStringLiteral("tool.rotate.desc")),
               t(QStringLiteral("tool.rotate.btn")), std::move(status), parent)
{
    // With this set, _run asks _is_pipeline_result before it chooses how to report a finished
    // file.
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.rotate.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.rotate.options")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    edit_pages = new QLineEdit(group);
    edit_pages->setObjectName(QStringLiteral("edit_pages"));
    edit_pages->setPlaceholderText(t(QStringLiteral("tool.rotate.pages_hint")));
    form->addRow(t(QStringLiteral("tool.rotate.pages_label")), edit_pages);
    cmb_angle = new QComboBox(group);
    cmb_angle->setObjectName(QStringLiteral("cmb_angle"));
    cmb_angle->addItems({t(QStringLiteral("tool.rotate.90")), t(QStringLiteral("tool.rotate.180")), t(QStringLiteral("tool.rotate.270"))});
    // The longest choice would otherwise set the form's width and push it past a narrow
    // tool area; the open list still shows the whole texts.
    cmb_angle->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Eight characters is the least width the closed box keeps, so the narrowed combo still fits
    // its shortest texts.
    cmb_angle->setMinimumContentsLength(8);
    form->addRow(t(QStringLiteral("tool.rotate.angle_label")), cmb_angle);
    _form->addWidget(group);

    _add_hidden_output(QStringLiteral("tool.rotate.output"), QStringLiteral("rotated.pdf"));
    _form->addStretch(1);
}

void RotatePage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_rotated")));
    // The page count is read inside the callback handed to _show_source_info, so when it is read
    // is left to that call.
    _show_source_info([&] { return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pdf_page_count(path)}}); });
}

void RotatePage::_run()
{
    // The combo's indices 0, 1 and 2 stand for 90, 180 and 270 degrees: index 1 gives (1 + 1) * 90
    // = 180.
    const int angle = (cmb_angle->currentIndex() + 1) * 90;
    const QString input = _source_file();
    // An empty source ends the run here without writing anything.
    if (input.isEmpty())
        return;
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    try {
        // Only surrounding spaces are removed; reading the page list, and what an empty one means,
        // is left to rotate_pdf.
        rotate_pdf(input, edit_pages->text().trimmed(), angle, output);
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _status(QStringLiteral("✔  PDF → ") + QFileInfo(output).fileName());
    const QString message = t(QStringLiteral("tool.rotate.done"), {{QStringLiteral("path"), output}});
    // A file made for a pipeline step is handed on without a dialog; otherwise the done message
    // names the output path.
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
