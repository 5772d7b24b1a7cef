/*
 * Lets the user reorder, drop and turn the pages of one PDF, and writes the result with
 * reorder_pdf. Two views show the same order: a PageGrid of thumbnails, and a QListWidget whose
 * items carry zero-based page indices in Qt::UserRole. order() reads the list. Grid edits rebuild
 * the list, list changes push order() back into the grid, and _populating keeps each update from
 * echoing back. _reader holds the document from a successful _load_input until the next load, and
 * _run requires it.
 */
#include "app/tools/reorder.h"

#include "app/constants.h"
#include "app/page_grid.h"
#include "app/prompts.h"
#include "app/utils.h"
#include "app/widgets.h"
#include "core/ops/output_name.h"
#include "core/ops/reorder.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvio {

ReorderPage::ReorderPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("sort"), t(QStringLiteral("tool.reorder.name")), t(QStringLiteral("tool.reorder.desc")),
               t(QStringLiteral("tool.reorder.btn")), std::move(status), parent)
{
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.reorder.source"));

    auto* group = new QGroupBox(t(QStringLiteral("tool.reorder.list")));
    auto* group_layout = new QVBoxLayout(group);
    group_layout->setSpacing(8);

    // Thumbnails or list: two buttons that act as one switch, at the right end of the row of
    // buttons under the view shown (see show_grid).
    _view_switch = new QWidget(group);
    auto* switch_row = new QHBoxLayout(_view_switch);
    switch_row->setContentsMargins(0, 0, 0, 0);
    switch_row->setSpacing(2);
    _grid_btn = small_button(new QPushButton(fa_icon(QStringLiteral("th-large"), QColor(ACCENT), 14), QString()),
                             t(QStringLiteral("grid.show_grid")));
    _list_btn = small_button(new QPushButton(fa_icon(QStringLiteral("list"), QColor(ACCENT), 14), QString()),
                             t(QStringLiteral("grid.show_list")));
    // Both buttons are checkable, and show_grid checks exactly one of them, so together they
    // behave as one switch.
    for (QPushButton* button : {_grid_btn, _list_btn}) {
        button->setCheckable(true);
        button->setFixedWidth(32);  // the row holds six buttons in a narrow tool area
        switch_row->addWidget(button);
    }
    connect(_grid_btn, &QPushButton::clicked, this, [this] { show_grid(true); });
    connect(_list_btn, &QPushButton::clicked, this, [this] { show_grid(false); });

    _views = new QStackedWidget(group);
    _grid = new PageGrid(PageGrid::Mode::Arrange, _views);
    _grid->setMinimumHeight(2 * (GRID_ICON_MIN + 28) + 36);  // two rows of the smallest pages and the buttons
    _grid->view()->setToolTip(t(QStringLiteral("grid.arrange_help")));
    QPushButton* grid_reset = small_icon_button(QStringLiteral("undo-alt"), t(QStringLiteral("btn.reset_order")));
    connect(grid_reset, &QPushButton::clicked, this, &ReorderPage::_reset);
    _grid->add_button(grid_reset);
    connect(_grid, &PageGrid::edited, this, [this] {
        // Equal orders mean only a page's turn changed. Turns live in the grid and are read back
        // through turns().
        if (_grid->order() == order())
            return;  // a turn: the list has nothing to show for it
        // Setting _populating keeps _populate from pushing the order back to the grid, and keeps
        // _list_changed from reacting to the clear and the added rows.
        _populating = true;
        _populate(_grid->order());
        _populating = false;
    });
    _views->addWidget(_grid);

    auto* list_page = new QWidget(_views);
    auto* list_layout = new QVBoxLayout(list_page);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(8);
    lst = new QListWidget(list_page);
    lst->setObjectName(QStringLiteral("lst"));
    // InternalMove lets rows be dragged within the list; the model signals connected below then
    // report the drop.
    lst->setDragDropMode(QAbstractItemView::InternalMove);
    lst->setDefaultDropAction(Qt::MoveAction);
    lst->setAlternatingRowColors(true);
    lst->setMinimumHeight(2 * (GRID_ICON_MIN + 28));  // no taller than the grid's least
    list_layout->addWidget(lst);
    auto* buttons = _list_buttons = new QHBoxLayout();
    QPushButton* up = small_icon_button(QStringLiteral("arrow-up"), t(QStringLiteral("btn.up")));
    QPushButton* down = small_icon_button(QStringLiteral("arrow-down"), t(QStringLiteral("btn.down")));
    QPushButton* del = small_icon_button(QStringLiteral("minus"), t(QStringLiteral("btn.delete")), true);
    QPushButton* reset = small_icon_button(QStringLiteral("undo-alt"), t(QStringLiteral("btn.reset_order")));
    connect(up, &QPushButton::clicked, this, &ReorderPage::_up);
    connect(down, &QPushButton::clicked, this, &ReorderPage::_dn);
    connect(del, &QPushButton::clicked, this, &ReorderPage::_del);
    connect(reset, &QPushButton::clicked, this, &ReorderPage::_reset);
    for (QPushButton* button : {up, down, del, reset})
        buttons->addWidget(button);
    buttons->addStretch(1);
    list_layout->addLayout(buttons);
    _views->addWidget(list_page);
    group_layout->addWidget(_views, 1);
    // Whatever changes the list (a drag, the buttons) changes the grid's order too.
    QAbstractItemModel* list_model = lst->model();
    connect(list_model, &QAbstractItemModel::rowsInserted, this, &ReorderPage::_list_changed);
    connect(list_model, &QAbstractItemModel::rowsRemoved, this, &ReorderPage::_list_changed);
    connect(list_model, &QAbstractItemModel::rowsMoved, this, &ReorderPage::_list_changed);
    connect(list_model, &QAbstractItemModel::modelReset, this, &ReorderPage::_list_changed);
    connect(list_model, &QAbstractItemModel::layoutChanged, this, &ReorderPage::_list_changed);
    // Starts on the thumbnails, with the switch placed among the grid's buttons.
    show_grid(true);
    // The grid takes the height the form leaves.
    _form->addWidget(group, 100);

    _add_hidden_output(QStringLiteral("tool.reorder.output"), QStringLiteral("reordered.pdf"));
    _form->addStretch(1);
}

// Without the disconnect, rows removed while the list is destroyed would reach _list_changed,
// which calls into _grid.
ReorderPage::~ReorderPage()
{
    // The list empties itself after the grid is gone: nothing is to follow it then.
    lst->model()->disconnect(this);
}

void ReorderPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, QStringLiteral("_reordered")));
    try {
        // The document is opened into a local pointer and replaces _reader only after its page
        // count is read. A throw from open or page_count therefore goes straight to the catch with
        // nothing changed.
        auto reader = std::make_unique<qpdf::Document>(qpdf::Document::open(path));
        const int total = reader->page_count();
        _reader = std::move(reader);
        _grid->set_document(path, total);
        lbl_info->setText(t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), total}}));
        // _reset fills the list with pages 0 through total−1 and gives the grid the same order.
        _reset();
    } catch (const Error& e) {
        lbl_info->setText(t(QStringLiteral("tool.split.error_info"), {{QStringLiteral("e"), e.message()}}));
        // The field now names the file that failed: pages of the previous document must not
        // be written under its name.
        _reader.reset();
        _grid->clear();
        lst->clear();
    }
}

void ReorderPage::_populate(const QList<int>& indices)
{
    // Saves the caller's flag and restores it afterwards, so a call from the grid's edited handler
    // still counts as being inside a fill.
    const bool outer = _populating;
    _populating = true;
    lst->clear();
    for (const int index : indices) {
        // Labels are one-based while the stored index is zero-based, so index 2 shows as page 3.
        auto* item = new QListWidgetItem(t(QStringLiteral("tool.reorder.page"), {{QStringLiteral("n"), index + 1}}));
        item->setData(Qt::UserRole, index);
        lst->addItem(item);
    }
    _populating = outer;
    // Filled from the grid: the grid has that order already.
    if (!outer)
        _grid->set_order(order());
}

void ReorderPage::_list_changed()
{
    // Ignored during a fill, because clear and each addItem emit row signals while the list is
    // only partly built.
    if (!_populating)
        _grid->set_order(order());
}

void ReorderPage::show_grid(bool grid)
{
    // The switch is taken out of whichever layout holds it before it joins the other row, so it
    // appears in only one place.
    if (QWidget* holder = _view_switch->parentWidget(); holder && holder->layout())
        holder->layout()->removeWidget(_view_switch);
    if (grid)
        _grid->add_trailing_widget(_view_switch);
    else
        _list_buttons->addWidget(_view_switch);
    // Stack index 0 is the grid and 1 is the list, the order in which they were added.
    _views->setCurrentIndex(grid ? 0 : 1);
    _grid_btn->setChecked(grid);
    _list_btn->setChecked(!grid);
}

// Gives one turn per list row, aligned with order(). Pages dropped from the list get no entry.
QList<int> ReorderPage::turns() const
{
    QList<int> out;
    for (const int page : order())
        out << _grid->pages()->turn_of(page);
    return out;
}

// Reads the page indices row by row. Deleted rows drop their pages, so three pages with the middle
// one deleted give 0, 2.
QList<int> ReorderPage::order() const
{
    QList<int> out;
    for (int row = 0; row < lst->count(); ++row)
        out << lst->item(row)->data(Qt::UserRole).toInt();
    return out;
}

void ReorderPage::_up()
{
    move_current_row(lst, -1);
}

void ReorderPage::_dn()
{
    move_current_row(lst, 1);
}

void ReorderPage::_del()
{
    remove_current_row(lst);
}

void ReorderPage::_reset()
{
    // Without an open document there are no pages to restore.
    if (!_reader)
        return;
    QList<int> all;
    for (int i = 0, n = _reader->page_count(); i < n; ++i)
        all << i;
    // The grid resets itself first. Because this call is not inside a fill, _populate then also
    // sends the grid the full order 0..n−1.
    _grid->reset_order();
    _populate(all);
}

void ReorderPage::_run()
{
    if (!_reader) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("msg.open_pdf_first")));
        return;
    }
    const QString output = _resolve_output_file(drop_out, drop_in->path());
    if (output.isEmpty())
        return;
    try {
        // Entry i of turns() is the turn of the page at entry i of order(); both come from the
        // list as it stands now.
        reorder_pdf(*_reader, order(), output, turns());
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _status(QStringLiteral("✔  → ") + QFileInfo(output).fileName());
    const QString message = t(QStringLiteral("tool.reorder.done"), {{QStringLiteral("path"), output}});
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
