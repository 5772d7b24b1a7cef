/*
 * Builds the compress page and runs one compression with a modal progress dialog. The combo box
 * index selects both the level's display text from LEVEL_TEXT_KEYS and the level key from
 * COMPRESS_LEVELS, so the two tables are read in the same order. Loading a file fills the output
 * path and a page-and-size summary. _run passes a progress callback to _compress_pdf that moves
 * the dialog's bar and reports cancellation. The outcome reaches the user through lbl_result, the
 * status callback and a message box, with separate paths for success, cancel, no gain and other
 * errors.
 */
#include "app/tools/compress.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/compress.h"
#include "core/ops/output_name.h"
#include "core/ops/split.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressDialog>
#include <algorithm>
#include <cmath>

namespace folvio {

namespace {

// Indexed by combo position: the constructor and _update_hint read it, and _run reads
// COMPRESS_LEVELS by that same index.
const char* const LEVEL_TEXT_KEYS[] = {"tool.compress.extreme", "tool.compress.recommended", "tool.compress.low"};

// A level's text is "<name> — <hint>"; the combo box shows the name, the hint goes below.
QString level_name(const QString& text)
{
    // U+2014 is the em dash. For example, "Low — larger file" gives "Low"; text without a dash is
    // returned whole, trimmed.
    const qsizetype dash = text.indexOf(QChar(0x2014));
    return (dash < 0 ? text : text.left(dash)).trimmed();
}

// Returns the part after the first em dash, trimmed, or an empty string when there is no dash,
// which leaves the hint label blank.
QString level_hint(const QString& text)
{
    const qsizetype dash = text.indexOf(QChar(0x2014));
    return dash < 0 ? QString() : text.mid(dash + 1).trimmed();
}

// Rounds to the nearest whole KB, half away from zero: 1536 bytes is 1.5, which becomes "2".
QString kb(qint64 bytes)
{
    return QString::number(qlonglong(std::llround(bytes / 1024.0)));
}

}  // namespace

CompressPage::CompressPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("compress-arrows-alt"), t(QStringLiteral("tool.compress.name")), t(QStringLiteral("tool.compress.desc")),
               t(QStringLiteral("tool.compress.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.compress.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.compress.section")));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    cmb_level = new QComboBox(group);
    cmb_level->setObjectName(QStringLiteral("cmb_level"));
    for (const char* key : LEVEL_TEXT_KEYS) {
        const QString text = t(QString::fromLatin1(key));
        cmb_level->addItem(level_name(text));
        // The full "<name> — <hint>" text is kept as the item's tooltip, so hovering a level shows
        // its hint even though the box shows only the name.
        cmb_level->setItemData(cmb_level->count() - 1, text, Qt::ToolTipRole);
    }
    // Index 1 is the second key, "recommended".
    cmb_level->setCurrentIndex(1);
    cmb_level->setMinimumContentsLength(10);
    cmb_level->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form->addRow(t(QStringLiteral("tool.compress.level_label")), cmb_level);
    lbl_hint = new QLabel(group);
    lbl_hint->setObjectName(QStringLiteral("lbl_hint"));
    lbl_hint->setWordWrap(true);
    lbl_hint->setStyleSheet(QStringLiteral("color:%1; font-size:10pt;").arg(QLatin1String(TEXT_SEC)));
    form->addRow(lbl_hint);
    connect(cmb_level, &QComboBox::currentIndexChanged, this, &CompressPage::_update_hint);
    // Called once by hand because the connection above only fires on later changes; without it the
    // hint stays empty until the user picks a level.
    _update_hint();
    _form->addWidget(group);

    _add_hidden_output(QStringLiteral("tool.compress.output"), QStringLiteral("compressed.pdf"));
    lbl_result = new QLabel();
    lbl_result->setObjectName(QStringLiteral("lbl_result"));
    lbl_result->setWordWrap(true);
    lbl_result->setStyleSheet(QStringLiteral("font-weight:600; font-size:11pt; color:#059669; background:transparent; padding:10px 4px;"));
    _form->addWidget(lbl_result);
    _form->addStretch(1);
}

void CompressPage::_update_hint()
{
    // currentIndex() is -1 when the box has no current item; clamping to 0 keeps the array read in
    // range.
    const int index = std::max(0, cmb_level->currentIndex());
    lbl_hint->setText(level_hint(t(QString::fromLatin1(LEVEL_TEXT_KEYS[index]))));
}

void CompressPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_compressed")));
    // The lambda throws Error instead of returning a summary when the path is not a regular file.
    // Size is one decimal of KB: 2048 bytes gives "2.0".
    _show_source_info([&] {
        const QFileInfo info(path);
        if (!info.isFile())
            throw Error(file_problem_text(FileProblem::NoSuchFile, path));
        const int pages = pdf_page_count(path);
        return t(QStringLiteral("tool.compress.pages_info"),
                 {{QStringLiteral("n"), pages}, {QStringLiteral("size"), QString::number(info.size() / 1024.0, 'f', 1)}});
    });
}

void CompressPage::_run()
{
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    // Clamped so an index of -1, or a combo with more items than COMPRESS_LEVELS, still selects a
    // valid level.
    const int level_index = std::clamp(cmb_level->currentIndex(), 0, int(COMPRESS_LEVELS.size()) - 1);
    const QString level = QString::fromLatin1(COMPRESS_LEVELS[size_t(level_index)].key);

    QProgressDialog dialog(t(QStringLiteral("progress.compress.passA")), t(QStringLiteral("progress.cancel")), 0, 100, this);
    dialog.setWindowTitle(t(QStringLiteral("progress.compress.title")));
    dialog.setWindowModality(Qt::WindowModal);
    // A minimum duration of 0 shows the dialog at once rather than after the default delay.
    dialog.setMinimumDuration(0);
    dialog.setValue(0);
    const CompressProgress progress = [&dialog](const QString& stage, int current, int total) {
        if (stage == QLatin1String("passB_images")) {
            // Image work spans 25–65 of the bar: image 3 of 6 gives 25 + 0.5·40 = 45. max(total,
            // 1) avoids dividing by zero when total is 0.
            dialog.setValue(25 + int(double(current) / std::max(total, 1) * 40));
            dialog.setLabelText(t(QStringLiteral("progress.compress.passB_images"),
                                  {{QStringLiteral("current"), current}, {QStringLiteral("total"), total}}));
        } else {
            static const QHash<QString, int> values = {{QStringLiteral("passA"), 10},
                                                       {QStringLiteral("passB_setup"), 20},
                                                       {QStringLiteral("passB_save"), 70},
                                                       {QStringLiteral("passC"), 85}};
            // Stages missing from the table put the bar at 0 and clear the label.
            dialog.setValue(values.value(stage, 0));
            dialog.setLabelText(values.contains(stage) ? t(QStringLiteral("progress.compress.") + stage) : QString());
        }
        // Lets the dialog repaint and register a Cancel click during the synchronous compression.
        // Returning false tells the caller to stop.
        QApplication::processEvents();
        return !dialog.wasCanceled();
    };

    try {
        const CompressResult result = _compress_pdf(input, output, level, progress);
        // Reaching the maximum resets and hides the dialog by QProgressDialog's default
        // auto-close, so every exit path sets 100.
        dialog.setValue(100);
        // 1000 bytes in and 250 out gives 75%. An input size of 0 reports 0% instead of dividing
        // by zero.
        const double saving = result.input_size > 0 ? (1.0 - double(result.output_size) / result.input_size) * 100.0 : 0.0;
        const QString message = t(QStringLiteral("tool.compress.done"), {{QStringLiteral("before"), kb(result.input_size)},
                                                                         {QStringLiteral("after"), kb(result.output_size)},
                                                                         {QStringLiteral("pct"), qlonglong(std::llround(saving))}});
        lbl_result->setText(message);
        _status(QStringLiteral("✔  ") + message.trimmed());
        if (_is_pipeline_result(output)) {
            _pipeline_success(output);
        } else {
            QString text = t(QStringLiteral("msg.pdf_saved"), {{QStringLiteral("path"), output}});
            // The extra hint is added only when _find_gs returns an empty string.
            if (_find_gs().isEmpty())
                text += QStringLiteral("\n\n") + t(QStringLiteral("tool.compress.gs_hint"));
            prompts::information(this, t(QStringLiteral("msg.done")), text);
        }
    } catch (const CancelledError&) {
        dialog.setValue(100);
        _status(t(QStringLiteral("progress.cancelled")));
    } catch (const NoGainError& e) {
        dialog.setValue(100);
        // With no gain, the label shows only the input's size.
        lbl_result->setText(QStringLiteral("  ") + kb(QFileInfo(input).size()) + QStringLiteral(" KB"));
        _status(QStringLiteral("ℹ  ") + t(QStringLiteral("msg.no_gain")));
        prompts::information(this, t(QStringLiteral("msg.no_gain")),
                             t(QStringLiteral("tool.compress.no_gain"), {{QStringLiteral("e"), e.message()}}));
    } catch (const Error& e) {
        dialog.setValue(100);
        _show_error(e.message());
    }
}

}  // namespace folvio
