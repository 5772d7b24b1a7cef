/*
 * Builds the merge page: a drop area and an add button feed a list that can be reordered, and its
 * row order is the order given to merge_pdfs. Buttons move, remove or clear rows. auto_load adds
 * the tab's document and swaps it out when another document arrives. _run needs at least two
 * paths, resolves the output against the first one and appends a note to the done message when
 * merge_pdfs fills in protected_as.
 */
#include "app/tools/merge.h"

#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/merge.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace folvio {

MergePage::MergePage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("object-group"), t(QStringLiteral("tool.merge.name")), t(QStringLiteral("tool.merge.desc")),
               t(QStringLiteral("tool.merge.btn")), std::move(status), parent)
{
    auto* group = new QGroupBox(t(QStringLiteral("tool.merge.list")));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setSpacing(8);
    // Dropped paths are appended as given, through _on_drop, with no check for duplicates.
    drop_multi = new MultiDropWidget([this](const QStringList& paths) { _on_drop(paths); });
    connect(drop_multi, &MultiDropWidget::add_clicked, this, &MergePage::_add_files);
    group_layout->addWidget(drop_multi);

    lst = new QListWidget(group);

    lst->setObjectName(QStringLiteral("lst"));
    lst->setDragDropMode(QAbstractItemView::InternalMove);
    lst->setDefaultDropAction(Qt::MoveAction);
    lst->setAlternatingRowColors(true);
    lst->setMinimumHeight(180);
    // Zero minimum width, no horizontal scroll bar and middle elision let long paths shrink in a
    // narrow tool area instead of widening it.
    lst->setMinimumWidth(0);
    lst->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lst->setTextElideMode(Qt::ElideMiddle);
    group_layout->addWidget(lst);

    auto* buttons = new QHBoxLayout();
    QPushButton* up = small_icon_button(QStringLiteral("arrow-up"), t(QStringLiteral("btn.up")));
    QPushButton* down = small_icon_button(QStringLiteral("arrow-down"), t(QStringLiteral("btn.down")));
    QPushButton* remove = small_icon_button(QStringLiteral("minus"), t(QStringLiteral("btn.remove")), true);
    QPushButton* clear = small_icon_button(QStringLiteral("times"), t(QStringLiteral("btn.clear")));
    connect(up, &QPushButton::clicked, this, &MergePage::_up);
    connect(down, &QPushButton::clicked, this, &MergePage::_dn);
    connect(remove, &QPushButton::clicked, this, &MergePage::_remove);
    connect(clear, &QPushButton::clicked, lst, &QListWidget::clear);
    for (QPushButton* button : {up, down, remove, clear})
        buttons->addWidget(button);
    buttons->addStretch(1);
    group_layout->addLayout(buttons);
    _form->addWidget(group);

    _form->addWidget(section(t(QStringLiteral("tool.merge.output"))));
    drop_out = new DropFileEdit(QString(), QString(), true, QStringLiteral("merged.pdf"));
    _form->addWidget(drop_out);
    _form->addStretch(1);
}

QStringList MergePage::paths() const
{
    QStringList out;
    for (int row = 0; row < lst->count(); ++row)
        out << lst->item(row)->text();
    return out;
}

void MergePage::_on_drop(const QStringList& paths)
{
    lst->addItems(paths);
}

void MergePage::_add_files()
{
    lst->addItems(pick_pdfs(this));
}

void MergePage::_up()
{
    move_current_row(lst, -1);
}

void MergePage::_dn()
{
    move_current_row(lst, 1);
}

void MergePage::_remove()
{
    remove_current_row(lst);
}

void MergePage::auto_load(const QString& path)
{
    // A path already in the list, even one the user added, is not added again and does not replace
    // _auto_loaded.
    if (path.isEmpty() || paths().contains(path))
        return;
    // The document the page took from the tab before (another tab's) leaves the list when
    // it takes a new one; files the user added stay.
    if (!_auto_loaded.isEmpty()) {
        // The exact match removes every row holding the old path, including a copy the user added
        // by hand; deleting a QListWidgetItem takes it out of the list.
        const auto items = lst->findItems(_auto_loaded, Qt::MatchExactly);
        for (QListWidgetItem* item : items)
            delete item;
    }
    _auto_loaded = path;
    lst->addItem(path);
}

void MergePage::_run()
{
    const QStringList inputs = paths();
    if (inputs.size() < 2) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.merge.min2")));
        return;
    }
    const QString output = _resolve_output_file(drop_out, inputs.first());
    if (output.isEmpty())
        return;
    // Stays empty unless merge_pdfs sets it; a non-empty value adds a note naming that file to the
    // done message.
    QString protected_as;
    try {
        merge_pdfs(inputs, output, &protected_as);
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _status(QStringLiteral("✔  PDF → ") + QFileInfo(output).fileName());
    QString done = t(QStringLiteral("tool.merge.done"), {{QStringLiteral("path"), output}});
    if (!protected_as.isEmpty())
        done += QStringLiteral("\n\n") +
                t(QStringLiteral("tool.merge.protected_as"), {{QStringLiteral("file"), QFileInfo(protected_as).fileName()}});
    prompts::information(this, t(QStringLiteral("msg.done")), done);
}

}  // namespace folvio
