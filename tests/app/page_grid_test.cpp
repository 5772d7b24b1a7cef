// The page grid on its own and on the reorder and extract pages: drops, Ctrl and Shift
// selection, turns, removal and what reaches the written file.

#include "app/page_grid.h"
#include "app/tools/extract.h"
#include "app/tools/reorder.h"
#include "app/viewer/thumbnails.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "viewer_support.h"
#include "widget_lookup.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace folvio;
using namespace folvio::testing;

namespace {

// A grid shown on screen, so that clicks, key presses and the rows in view are real.
struct ShownGrid {
    explicit ShownGrid(const QString& path, int pages, PageGrid::Mode mode = PageGrid::Mode::Arrange) : grid(mode)
    {
        grid.resize(640, 480);
        grid.show();
        grid.set_document(path, pages);
        exposed = QTest::qWaitForWindowExposed(&grid);
        settle();
    }
    QPoint centre(int row) const { return grid.view()->visualRect(grid.pages()->index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, modifiers, centre(row));
    }
    PageGrid grid;
    bool exposed = false;
};

// The box of the pixels a decoration paints (the page as shown, turned or not).
QRect painted_box(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Whether the page inside the decoration's frame shows anything dark (its text).
bool has_ink(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect inside = painted_box(pixmap).adjusted(3, 3, -3, -3);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && qGray(image.pixel(x, y)) < 200)
                return true;
    return false;
}

}  // namespace

TEST(PageGrid, CtrlAndShiftSelectAndADropMovesTheSelectionAsOneBlock)
{
    TempDir dir;
    ShownGrid shown(make_pdf(dir.path(), "in.pdf", 8), 8);
    ASSERT_TRUE(shown.exposed);
    PageGrid& grid = shown.grid;
    ASSERT_EQ(grid.order(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));

    shown.click(1);
    shown.click(4, Qt::ShiftModifier);
    EXPECT_EQ(grid.selected_pages(), QList<int>({1, 2, 3, 4}));
    shown.click(0);
    shown.click(2, Qt::ControlModifier);
    shown.click(6, Qt::ControlModifier);
    shown.click(2, Qt::ControlModifier);  // a second Ctrl-click takes a page out again
    EXPECT_EQ(grid.selected_pages(), QList<int>({0, 6}));

    // What a drop hands the model: the dragged rows' data and the place before row 3.
    PageGridModel* model = grid.pages();
    std::unique_ptr<QMimeData> dragged(model->mimeData(grid.view()->selectionModel()->selectedIndexes()));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {}));
    EXPECT_EQ(grid.order(), QList<int>({1, 2, 0, 6, 3, 4, 5, 7}));
    // The moved pages stay selected where they now are.
    EXPECT_EQ(grid.selected_pages(), QList<int>({0, 6}));

    // Dropped at the end, and on the place they already hold: no change the second time.
    dragged.reset(model->mimeData(grid.view()->selectionModel()->selectedIndexes()));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, -1, 0, {}));
    EXPECT_EQ(grid.order(), QList<int>({1, 2, 3, 4, 5, 7, 0, 6}));
    dragged.reset(model->mimeData(grid.view()->selectionModel()->selectedIndexes()));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, 6, 0, {}));
    EXPECT_EQ(grid.order(), QList<int>({1, 2, 3, 4, 5, 7, 0, 6}));

    // Rows of another grid mean nothing here, and a grid for choosing takes no drops.
    PageGrid other(PageGrid::Mode::Arrange);
    other.set_document(dir.file("in.pdf"), 8);
    std::unique_ptr<QMimeData> foreign(other.pages()->mimeData({other.pages()->index(0)}));
    EXPECT_FALSE(model->dropMimeData(foreign.get(), Qt::MoveAction, 0, 0, {}));
    PageGrid chooser(PageGrid::Mode::Choose);
    chooser.set_document(dir.file("in.pdf"), 8);
    std::unique_ptr<QMimeData> own(chooser.pages()->mimeData({chooser.pages()->index(0)}));
    EXPECT_FALSE(chooser.pages()->dropMimeData(own.get(), Qt::MoveAction, 3, 0, {}));
    EXPECT_EQ(grid.order(), QList<int>({1, 2, 3, 4, 5, 7, 0, 6}));
    EXPECT_EQ(chooser.order(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(PageGrid, ADropEventLandsBeforeOrAfterTheCellUnderThePointer)
{
    TempDir dir;
    ShownGrid shown(make_pdf(dir.path(), "in.pdf", 6), 6);
    ASSERT_TRUE(shown.exposed);
    PageGrid& grid = shown.grid;
    PageGridView* view = grid.view();
    const QRect third = view->visualRect(grid.pages()->index(2));
    EXPECT_EQ(view->drop_row(third.center() - QPoint(10, 0)), 2);
    EXPECT_EQ(view->drop_row(third.center() + QPoint(10, 0)), 3);
    EXPECT_EQ(view->drop_row(QPoint(5, view->viewport()->height() - 5)), 6);  // below the last line

    // Page 1 dropped on the right half of page 3: after it.
    shown.click(0);
    std::unique_ptr<QMimeData> dragged(grid.pages()->mimeData(view->selectionModel()->selectedIndexes()));
    const QPointF at(third.center() + QPoint(10, 0));
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(grid.order(), QList<int>({1, 2, 0, 3, 4, 5}));
}

TEST(PageGrid, TurnsShowAndRemovalByKeyAndButton)
{
    TempDir dir;
    ShownGrid shown(make_pdf(dir.path(), "in.pdf", 5), 5);
    ASSERT_TRUE(shown.exposed);
    PageGrid& grid = shown.grid;
    QSignalSpy edited(&grid, &PageGrid::edited);
    auto* left = grid.findChild<QPushButton*>(QStringLiteral("grid_turn_left"));
    auto* right = grid.findChild<QPushButton*>(QStringLiteral("grid_turn_right"));
    auto* remove = grid.findChild<QPushButton*>(QStringLiteral("grid_remove"));
    ASSERT_TRUE(left && right && remove);

    // The thumbnail of page 2 arrives upright (portrait), and shows on its side once turned.
    ASSERT_TRUE(wait_until([&] { return grid.thumbnails()->thumbnail_count() == 5; }));
    const auto decoration = [&](int row) { return grid.pages()->data(grid.pages()->index(row), Qt::DecorationRole).value<QPixmap>(); };
    const QRect upright = painted_box(decoration(1));
    EXPECT_GT(upright.height(), upright.width());

    shown.click(1);
    shown.click(3, Qt::ControlModifier);
    right->click();
    right->click();
    left->click();  // 90 in all
    shown.click(3);
    right->click();  // page 4: 180
    EXPECT_EQ(grid.turns(), QList<int>({0, 90, 0, 180, 0}));
    const QRect turned = painted_box(decoration(1));
    EXPECT_GT(turned.width(), turned.height());
    shown.click(0);
    left->click();
    EXPECT_EQ(grid.turns(), QList<int>({270, 90, 0, 180, 0}));

    // Delete removes the selection; the page after it becomes current, so Delete goes on.
    shown.click(1);
    shown.click(2, Qt::ShiftModifier);
    QTest::keyClick(grid.view(), Qt::Key_Delete);
    EXPECT_EQ(grid.order(), QList<int>({0, 3, 4}));
    EXPECT_EQ(grid.selected_pages(), QList<int>({3}));
    remove->click();
    EXPECT_EQ(grid.order(), QList<int>({0, 4}));
    EXPECT_EQ(grid.turns(), QList<int>({270, 0}));
    EXPECT_EQ(edited.size(), 7);  // five turns, two removals

    // A page put back keeps its turn; a reset forgets every turn.
    grid.set_order({1, 0, 4});
    EXPECT_EQ(grid.turns(), QList<int>({90, 270, 0}));
    grid.reset_order();
    EXPECT_EQ(grid.order(), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(grid.turns(), QList<int>({0, 0, 0, 0, 0}));
}

TEST(PageGrid, ThumbnailsAreRenderedForThePagesInViewInTheirNewOrder)
{
    TempDir dir;
    ShownGrid shown(make_pdf(dir.path(), "long.pdf", 200), 200);
    ASSERT_TRUE(shown.exposed);
    PageGrid& grid = shown.grid;
    ThumbnailModel* thumbs = grid.thumbnails();
    ASSERT_TRUE(wait_until([&] { return thumbs->thumbnail_count() > 0 && thumbs->pending_count() == 0; }));
    const auto [first, last] = grid.view()->visible_rows();
    EXPECT_EQ(first, 0);
    EXPECT_GE(last, 3);
    EXPECT_GE(thumbs->thumbnail_count(), last - first + 1);
    EXPECT_LT(thumbs->thumbnail_count(), 60);  // not 200

    EXPECT_TRUE(has_ink(grid.pages()->data(grid.pages()->index(first), Qt::DecorationRole).value<QPixmap>()));

    // The last pages moved to the front: their thumbnails are made and shown, far as they
    // are from the pages rendered before.
    QList<int> order;
    for (int i = 199; i >= 0; --i)
        order << i;
    grid.set_order(order);
    EXPECT_EQ(grid.view()->visible_rows(), qMakePair(first, last));
    const auto decoration = [&](int row) { return grid.pages()->data(grid.pages()->index(row), Qt::DecorationRole).value<QPixmap>(); };
    EXPECT_TRUE(wait_until([&] {
        for (int row = first; row <= last; ++row)
            if (!has_ink(decoration(row)))
                return false;
        return true;
    }));
    EXPECT_LT(thumbs->thumbnail_count(), 120);
}

// A short grid (a small window) shows two whole rows of smaller pages, not one row and a
// part of the next; a tall one shows the pages at full size.
TEST(PageGrid, AShortGridShowsTwoWholeRowsOfSmallerPages)
{
    TempDir dir;
    ShownGrid shown(make_pdf(dir.path(), "pages.pdf", 12), 12);
    ASSERT_TRUE(shown.exposed);
    PageGridView* view = shown.grid.view();
    for (const int height : {200, 240, 420}) {
        SCOPED_TRACE(height);
        shown.grid.resize(640, height);
        settle();
        const int cell = view->gridSize().height();
        EXPECT_GE(view->viewport()->height(), 2 * cell);
        if (view->viewport()->height() >= 2 * (GRID_ICON + 28))
            EXPECT_EQ(view->iconSize().height(), GRID_ICON);
        else
            EXPECT_LT(view->iconSize().height(), GRID_ICON);
        // Every cell's page is drawn inside the cell.
        EXPECT_LE(view->iconSize().height() + 24, cell);
    }
}

TEST(ReorderPage, GridAndListStayInStepAndTheGridOrderAndTurnsAreWritten)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 5);
    ReorderPage page([](const QString&) {});
    page.resize(700, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.auto_load(input);
    PageGrid* grid = page.grid();
    ASSERT_EQ(grid->order(), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_TRUE(grid->isVisible());
    auto* lst = named<QListWidget>(page, "lst");
    EXPECT_FALSE(lst->isVisible());

    // Page 5 dragged to the front in the grid, then page 1 removed there: the list follows.
    grid->select_pages({4});
    std::unique_ptr<QMimeData> dragged(grid->pages()->mimeData(grid->view()->selectionModel()->selectedIndexes()));
    ASSERT_TRUE(grid->pages()->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {}));
    grid->select_pages({0});
    grid->remove_selection();
    EXPECT_EQ(page.order(), QList<int>({4, 1, 2, 3}));
    EXPECT_EQ(lst->item(0)->text(), "Page 5");

    // The list's buttons change the grid alike; the page moved keeps its turn.
    grid->select_pages({2});
    grid->turn_selection(90);
    page.show_grid(false);
    EXPECT_TRUE(lst->isVisible());
    lst->setCurrentRow(2);  // page 3
    page._up();
    EXPECT_EQ(grid->order(), QList<int>({4, 2, 1, 3}));
    EXPECT_EQ(page.turns(), QList<int>({0, 90, 0, 0}));

    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    const QString out = dir.file("in_reordered.pdf");
    ASSERT_EQ(read_page_count(out), 4);
    const char* texts[] = {"Page 5", "Page 3", "Page 2", "Page 4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read_page_text(out, i), texts[i]);
        EXPECT_EQ(read_rotation(out, i), i == 1 ? 90 : 0);
    }

    // Reset brings back every page, upright, in both views.
    page._reset();
    EXPECT_EQ(grid->order(), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(page.turns(), QList<int>({0, 0, 0, 0, 0}));
    EXPECT_EQ(lst->count(), 5);
}

TEST(ExtractPage, GridSelectionWritesThePageTextAndTypedTextSelects)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 9);
    ExtractPage page([](const QString&) {});
    page.resize(700, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.auto_load(input);
    PageGrid* grid = page.grid();
    ASSERT_EQ(grid->pages()->rowCount(), 9);
    settle();

    PageGridView* view = grid->view();
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(grid->pages()->index(row)).center());
    };
    click(0);
    click(2, Qt::ShiftModifier);
    click(6, Qt::ControlModifier);
    auto* edit_pages = named<QLineEdit>(page, "edit_pages");
    EXPECT_EQ(edit_pages->text(), "1-3, 7");

    // Typed text selects its pages, and stays as typed (order and repetitions kept).
    edit_pages->clear();
    QTest::keyClicks(edit_pages, "9, 4, 4");
    EXPECT_EQ(grid->selected_pages(), QList<int>({3, 8}));
    EXPECT_EQ(edit_pages->text(), "9, 4, 4");
    QTest::keyClicks(edit_pages, "0");  // "9, 4, 40": no such page, the selection stays
    EXPECT_EQ(grid->selected_pages(), QList<int>({3, 8}));

    click(1);
    EXPECT_EQ(edit_pages->text(), "2");
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    EXPECT_EQ(read_page_count(dir.file("in_extracted.pdf")), 1);
    EXPECT_EQ(read_page_text(dir.file("in_extracted.pdf"), 0), "Page 2");
}

TEST(PageGrid, PagesAskedForOutOfOrderAreKeptThroughTheBudgetUntilTheNextRequest)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "long.pdf", 120);
    ThumbnailModel thumbs;
    QList<QRectF> rects(120, QRectF(0, 0, 595, 842));
    thumbs.set_document(path, QString(), rects, 1.0);
    thumbs.set_budget(0);  // everything not asked for goes at the next trim
    thumbs.request_pages({110, 3, 57});
    ASSERT_TRUE(wait_until([&] { return thumbs.pending_count() == 0; }));
    thumbs.trim(0, -1);
    EXPECT_EQ(thumbs.thumbnail_count(), 3);
    thumbs.request_pages({4});
    ASSERT_TRUE(wait_until([&] { return thumbs.pending_count() == 0; }));
    thumbs.trim(0, -1);
    EXPECT_EQ(thumbs.thumbnail_count(), 1);
}
