/*
 * Builds the N-up form and turns its choices into NUpOptions for nup_pdf, which lays several
 * source pages onto each sheet of a new PDF. _load_input fills the source field and a suggested
 * output path. _run reads the combo indices and spin values, calls nup_pdf on the GUI thread, and
 * reports through the status line, a done box or the pipeline. The combo indices are used directly
 * as table indices and enum values, so each combo's items must stay in the same order as LAYOUTS,
 * PAGE_SIZES and NUpOrientation.
 */
#include "app/tools/nup.h"

#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/nup.h"
#include "core/ops/output_name.h"
#include "core/ops/split.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace folvio {

NUpPage::NUpPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("th"), t(QStringLiteral("tool.nup.name")), t(QStringLiteral("tool.nup.desc")),
               t(QStringLiteral("tool.nup.btn")), std::move(status), parent)
{
    // Lets the page take part in a pipeline; _run then hands a pipeline output to
    // _pipeline_success instead of showing the done box.
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.nup.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.nup.options")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    cmb_layout = new QComboBox(group);
    cmb_layout->setObjectName(QStringLiteral("cmb_layout"));
    for (const char* n : {"2", "4", "6", "9", "16"})
        cmb_layout->addItem(t(QStringLiteral("tool.nup.layout.") + QLatin1String(n)));
    // Index 1 is the "4" item, so four pages per sheet is the default.
    cmb_layout->setCurrentIndex(1);
    cmb_size = new QComboBox(group);
    cmb_size->setObjectName(QStringLiteral("cmb_size"));
    for (const char* key : {"tool.nup.size.a4", "tool.nup.size.letter", "tool.nup.size.a3"})
        cmb_size->addItem(t(QString::fromLatin1(key)));
    cmb_orient = new QComboBox(group);
    cmb_orient->setObjectName(QStringLiteral("cmb_orient"));
    for (const char* key : {"tool.nup.orient.auto", "tool.nup.orient.portrait", "tool.nup.orient.landscape"})
        cmb_orient->addItem(t(QString::fromLatin1(key)));
    spin_gap = new QSpinBox(group);
    spin_gap->setObjectName(QStringLiteral("spin_gap"));
    spin_gap->setRange(0, MAX_NUP_GAP);
    // Defaults are 8 pt between cells and 20 pt of margin, each held between 0 and its MAX_NUP_
    // constant.
    spin_gap->setValue(8);
    spin_gap->setSuffix(QStringLiteral(" pt"));
    spin_margin = new QSpinBox(group);
    spin_margin->setObjectName(QStringLiteral("spin_margin"));
    spin_margin->setRange(0, MAX_NUP_MARGIN);
    spin_margin->setValue(20);
    spin_margin->setSuffix(QStringLiteral(" pt"));
    cmb_order = new QComboBox(group);
    cmb_order->setObjectName(QStringLiteral("cmb_order"));
    cmb_order->addItem(QStringLiteral("→ ↓"));
    cmb_order->setItemData(0, t(QStringLiteral("tool.nup.order.row")), Qt::ToolTipRole);
    cmb_order->addItem(QStringLiteral("↓ →"));
    cmb_order->setItemData(1, t(QStringLiteral("tool.nup.order.col")), Qt::ToolTipRole);
    // The order items show only arrows, so this copies the chosen item's tooltip onto the combo
    // itself. It runs on every index change, and once now so the first item's text is there before
    // any change.
    auto follow_tooltip = [this] { cmb_order->setToolTip(cmb_order->currentData(Qt::ToolTipRole).toString()); };
    connect(cmb_order, &QComboBox::currentIndexChanged, this, follow_tooltip);
    follow_tooltip();
    form->addRow(t(QStringLiteral("tool.nup.layout_label")), cmb_layout);
    form->addRow(t(QStringLiteral("tool.nup.sheet_size")), cmb_size);
    form->addRow(t(QStringLiteral("tool.nup.orientation")), cmb_orient);
    form->addRow(t(QStringLiteral("tool.nup.gap")), spin_gap);
    form->addRow(t(QStringLiteral("tool.nup.margin")), spin_margin);
    form->addRow(t(QStringLiteral("tool.nup.order")), cmb_order);
    _form->addWidget(group);

    _add_hidden_output(QStringLiteral("tool.nup.output"), QStringLiteral("nup.pdf"));
    _form->addStretch(1);
}

void NUpPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_nup")));
    _show_source_info([&] { return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pdf_page_count(path)}}); });
}

void NUpPage::_run()
{
    const QString input = drop_in->path();
    // Stops with a warning on an empty field, or on a path that is no longer a regular file, such
    // as one deleted since it was loaded.
    if (input.isEmpty() || !QFileInfo(input).isFile()) {
        _show_warning(t(QStringLiteral("tool.nup.select_source")));
        return;
    }
    // An empty result means no output path was settled, so nothing is written.
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    NUpOptions options;
    // Item i of each combo maps to entry i of its table or enum. Index 0 of the order combo means
    // row by row, and any other index column by column.
    options.layout = LAYOUTS[size_t(cmb_layout->currentIndex())];
    options.sheet = PAGE_SIZES[size_t(cmb_size->currentIndex())];
    options.orientation = NUpOrientation(cmb_orient->currentIndex());
    options.gap = spin_gap->value();
    options.margin = spin_margin->value();
    options.order = cmb_order->currentIndex() == 0 ? NUpOrder::RowByRow : NUpOrder::ColumnByColumn;
    try {
        nup_pdf(input, output, options);
    } catch (const NUpRefusal& e) {
        _show_warning(e.message());
        return;
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _status(QStringLiteral("✔  → ") + QFileInfo(output).fileName());
    const QString message = t(QStringLiteral("tool.nup.done"), {{QStringLiteral("path"), output}});
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
