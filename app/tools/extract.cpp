#include "app/tools/extract.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/extract.h"
#include "core/ops/output_name.h"
#include "core/ops/split.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace folvio {

TabExtrair::TabExtrair(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("file-export"), t(QStringLiteral("tool.extract.name")), t(QStringLiteral("tool.extract.desc")),
               t(QStringLiteral("tool.extract.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    QLabel* source_lbl = section(t(QStringLiteral("tool.extract.source")));
    _form->addWidget(source_lbl);
    drop_in = new DropFileEdit();
    disconnect(drop_in->btn, nullptr, drop_in, nullptr);
    connect(drop_in->btn, &QPushButton::clicked, this, &TabExtrair::_pick_input);
    connect(drop_in, &DropFileEdit::path_changed, this, &TabExtrair::_load_input);
    _form->addWidget(drop_in);
    lbl_info = info_lbl();
    _form->addWidget(lbl_info);

    auto* group = new QGroupBox(t(QStringLiteral("tool.extract.section")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    edit_pages = new QLineEdit(group);
    edit_pages->setPlaceholderText(t(QStringLiteral("tool.extract.hint")));
    form->addRow(t(QStringLiteral("tool.extract.pages_label")), edit_pages);
    auto* help = new QLabel(t(QStringLiteral("tool.extract.help")), group);
    help->setObjectName(QStringLiteral("info_lbl"));
    help->setWordWrap(true);
    form->addRow(QString(), help);
    _form->addWidget(group);

    QLabel* out_lbl = section(t(QStringLiteral("tool.extract.output")));
    out_lbl->hide();
    _form->addWidget(out_lbl);
    drop_out = new DropFileEdit(QStringLiteral("extracted.pdf"), QString(), true, QStringLiteral("extracted.pdf"));
    drop_out->hide();
    _form->addWidget(drop_out);
    _form->addStretch(1);

    _compact_hidden = {source_lbl, drop_in, lbl_info};
}

void TabExtrair::auto_load(const QString& path)
{
    if (!path.isEmpty() && drop_in->path().isEmpty())
        _load_input(path);
}

void TabExtrair::_pick_input()
{
    const QString path = prompts::open_file(this, t(QStringLiteral("btn.open_pdf")), DESKTOP(), t(QStringLiteral("file_filter.pdf")));
    if (!path.isEmpty())
        _load_input(path);
}

void TabExtrair::_load_input(const QString& path)
{
    {
        const QSignalBlocker block(drop_in);
        drop_in->set_path(path);
    }
    drop_out->set_path(suffixed_path(path, QStringLiteral("_extracted")));
    try {
        lbl_info->setText(t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pdf_page_count(path)}}));
    } catch (const Error& e) {
        lbl_info->setText(t(QStringLiteral("tool.split.error_info"), {{QStringLiteral("e"), e.message()}}));
    }
}

void TabExtrair::_run()
{
    const QString input = drop_in->path();
    if (input.isEmpty() || !QFileInfo(input).isFile()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("msg.select_valid_pdf")));
        return;
    }
    const QString text = edit_pages->text().trimmed();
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
    _status(QStringLiteral("✔  %1 → %2").arg(QString::number(written), QFileInfo(output).fileName()));
    const QString message = t(QStringLiteral("tool.extract.done"), {{QStringLiteral("n"), written}, {QStringLiteral("path"), output}});
    if (_pipeline_active)
        _pipeline_success(message, output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
