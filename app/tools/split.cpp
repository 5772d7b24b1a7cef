/*
 * Builds the split tool: a three-column table of start page, end page and file name, rows added
 * and removed with two buttons, and a hidden output-folder field that loading a PDF fills with the
 * PDF's own folder. A run gathers every row into a SplitRow and insists on a writable folder. It
 * asks once before replacing existing files, then calls split_pdf and reports the rows it skipped
 * and the files it wrote. _total is set when the source info is shown; it bounds the spin boxes
 * and sets the end page of rows added afterwards, while rows already in the table keep their
 * ranges.
 */
#include "app/tools/split.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/split.h"
#include "core/paths.h"
#include "core/settings/i18n.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace folvio {

SplitPage::SplitPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("cut"), t(QStringLiteral("tool.split.name")), t(QStringLiteral("tool.split.desc")),
               t(QStringLiteral("tool.split.btn")), std::move(status), parent)
{
    _add_source_section(QStringLiteral("tool.split.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.split.ranges")));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setSpacing(8);
    table = new QTableWidget(0, 3, group);
    table->setObjectName(QStringLiteral("table"));
    // Page columns stay narrow, their two-word headings on two lines, so that the name column
    // keeps its room in a narrow tool area and the table never scrolls sideways.
    auto heading = [](const QString& key) { return t(key).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("\n")); };
    // The third heading is empty; column 2 holds the file names and takes whatever width the page
    // columns leave.
    table->setHorizontalHeaderLabels({heading(QStringLiteral("tool.split.start")), heading(QStringLiteral("tool.split.end")), QString()});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // 78 pixels is only the starting width: _add_row widens both page columns to fit their spin
    // boxes.
    table->horizontalHeader()->resizeSection(0, 78);
    table->horizontalHeader()->resizeSection(1, 78);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->setDefaultSectionSize(34);
    // Spin boxes in cells: compact, so the name column keeps its room in a narrow tool area.
    table->setStyleSheet(QStringLiteral("QSpinBox { padding: 2px 22px 2px 6px; min-height: 0; border-radius: 4px; }"
                                        "QHeaderView::section { padding: 4px 6px; }"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setFixedHeight(160);
    group_layout->addWidget(table);
    auto* buttons = new QHBoxLayout();
    auto* add = new QPushButton(t(QStringLiteral("btn.add_row")), group);
    connect(add, &QPushButton::clicked, this, &SplitPage::_add_row);
    QPushButton* remove = danger_btn(t(QStringLiteral("btn.remove")));
    connect(remove, &QPushButton::clicked, this, &SplitPage::_remove_row);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    group_layout->addLayout(buttons);
    _form->addWidget(group);

    QLabel* out_lbl = section(t(QStringLiteral("tool.split.output_folder")));
    // The folder label and field stay hidden, yet the field still carries the folder: _load_input
    // fills it and _run reads it through _resolve_output_dir.
    out_lbl->hide();
    _form->addWidget(out_lbl);
    drop_out = new DropFileEdit(t(QStringLiteral("tool.split.folder_hint")));
    drop_out->set_browse(
        [this] {
            const QString folder = pick_folder(this);
            if (!folder.isEmpty())
                drop_out->set_path(folder);
        },
        t(QStringLiteral("btn.choose")));
    drop_out->hide();
    _form->addWidget(drop_out);
    _form->addStretch(1);

    // The table starts with one row; with no document loaded yet (_total is 0) its range is page 1
    // to page 1.
    _add_row();
}

void SplitPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(QFileInfo(path).absolutePath());
    _show_source_info([&] {
        _total = pdf_page_count(path);
        return t(QStringLiteral("tool.split.pages_info"), {{QStringLiteral("n"), _total}});
    });
}

void SplitPage::_add_row()
{
    const int row = table->rowCount();
    table->insertRow(row);
    // Any page of the document, however long it is.
    const int last = std::max(9999, _total);
    auto* start = new QSpinBox();
    start->setRange(1, last);
    start->setValue(1);
    auto* end = new QSpinBox();
    end->setRange(1, last);
    // A new row spans the whole loaded document, 1 to _total.
    end->setValue(_total > 0 ? _total : 1);
    table->setCellWidget(row, 0, start);
    table->setCellWidget(row, 1, end);
    // The default name is numbered from the row count at insertion: with two rows in the table the
    // next one gets "part_3.pdf".
    table->setItem(row, 2, new QTableWidgetItem(QStringLiteral("part_%1.pdf").arg(row + 1)));
    // The page columns as wide as the widest page number needs (a spin box sizes itself for
    // the largest value of its range), so that no number shows cut short.
    end->ensurePolished();
    for (const int column : {0, 1})
        table->horizontalHeader()->resizeSection(column, std::max(table->horizontalHeader()->sectionSize(column), end->sizeHint().width()));
}

void SplitPage::_remove_row()
{
    QList<int> rows;
    // selectedIndexes gives one index per selected cell, so a whole selected row comes up three
    // times; each row is kept once.
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    // Rows go from the highest down, so a removal never shifts a row still to be removed: taking
    // rows 1 and 3, removing 1 first would turn 3 into 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
        table->removeRow(row);
}

void SplitPage::_run()
{
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    // An empty folder ends the run here with no message from this page.
    QString folder = _resolve_output_dir(drop_out, input);
    if (folder.isEmpty())
        return;
    // A folder that cannot be written: choose another rather than end with an error.
    while (!folder_writable(folder)) {
        prompts::warning(this, t(QStringLiteral("msg.warning")),
                         t(QStringLiteral("tool.split.unwritable"), {{QStringLiteral("folder"), QDir::toNativeSeparators(folder)}}));
        folder = _prompt_save_dir(QFileInfo(input).absolutePath());
        if (folder.isEmpty())
            return;
        drop_out->set_path(folder);
    }
    QList<SplitRow> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        SplitRow row;
        // The casts hold only while every row has spin boxes in columns 0 and 1, as _add_row puts
        // them there.
        row.start = static_cast<QSpinBox*>(table->cellWidget(r, 0))->value();
        row.end = static_cast<QSpinBox*>(table->cellWidget(r, 1))->value();
        // A row without a name item keeps the name SplitRow starts with.
        if (QTableWidgetItem* item = table->item(r, 2))
            row.name = item->text();
        rows << row;
    }
    // Files of the user's that the parts would replace are named, once, before anything is
    // written.
    QStringList replaced;
    for (int r = 0; r < rows.size(); ++r) {
        // Each name is checked as split_file_name makes it from the row's text and index; two rows
        // giving the same existing name list it once.
        const QString name = split_file_name(rows[r].name, r);
        if (QFileInfo::exists(QDir(folder).filePath(name)) && !replaced.contains(name))
            replaced << name;
    }
    // Declining the confirmation ends the run before split_pdf is called, so no part is written.
    if (!replaced.isEmpty() &&
        !prompts::confirm(this, t(QStringLiteral("msg.warning")),
                          t(QStringLiteral("tool.split.replace"), {{QStringLiteral("files"), replaced.join(QLatin1Char('\n'))}}),
                          t(QStringLiteral("btn.replace"))))
        return;
    SplitResult result;
    try {
        result = split_pdf(input, folder, rows);
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    // Invalid rows do not stop the others: they are listed in a warning, which shows even when
    // other files were written.
    if (!result.invalid.isEmpty())
        prompts::warning(this, t(QStringLiteral("msg.warning")),
                         t(QStringLiteral("tool.split.skipped"), {{QStringLiteral("errors"), result.invalid.join(QLatin1Char('\n'))}}));
    // With nothing written there is neither a status line nor a done message, only the warning, if
    // any.
    if (!result.written.isEmpty()) {
        _status(QStringLiteral("✔  ") + t(QStringLiteral("status.files_written"),
                                          {{QStringLiteral("n"), int(result.written.size())}, {QStringLiteral("folder"), folder}}));
        prompts::information(this, t(QStringLiteral("msg.done")),
                             t(QStringLiteral("tool.split.done"), {{QStringLiteral("n"), int(result.written.size())},
                                                                   {QStringLiteral("folder"), folder},
                                                                   {QStringLiteral("files"), result.written.join(QLatin1Char('\n'))}}));
    }
}

}  // namespace folvio
