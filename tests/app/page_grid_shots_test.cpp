// Screenshots of the reorder and extract pages with their thumbnail grids, in the largest
// usual and the smallest window, for looking at by eye: written only when FOLVIO_SHOTS
// names a folder (skipped otherwise). FOLVIO_SHOTS_PDF may name the document to show.

#include "app/catalogue.h"
#include "app/page_grid.h"
#include "app/styles.h"
#include "app/tools/extract.h"
#include "app/tools/reorder.h"
#include "app/utils.h"
#include "app/window/window.h"
#include "support/fixtures.h"
#include "viewer_support.h"
#include "window_support.h"

#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(PageGridShots, ReorderAndExtractInTwoWindowSizes)
{
    const QString shots = qEnvironmentVariable("FOLVIO_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "set FOLVIO_SHOTS to a folder to write the screenshots";
    QDir().mkpath(shots);
    TempDir dir;
    const QString input = qEnvironmentVariable("FOLVIO_SHOTS_PDF");
    const QString path = input.isEmpty() ? make_pdf(dir.path(), "document.pdf", 24) : input;
    // The program's palette and style sheet, so the shots show the look the program really has.
    qApp->setPalette(_make_palette(true));
    qApp->setStyleSheet(STYLE);
    int reorder = -1, extract = -1;
    // Both tool indices are found by nav key rather than fixed numbers, and each must be present
    // before any window opens.
    for (int i = 0; i < int(NAV_KEYS.size()); ++i) {
        if (NAV_KEYS[size_t(i)].nav_key == QLatin1String("nav.reorder"))
            reorder = i;
        if (NAV_KEYS[size_t(i)].nav_key == QLatin1String("nav.extract"))
            extract = i;
    }
    ASSERT_GE(reorder, 0);
    ASSERT_GE(extract, 0);
    // One window per size; the tag, e.g. "1280x800", goes into each file name.
    for (const QSize size : {QSize(1280, 800), QSize(860, 540)}) {
        MainWindow win;
        win.resize(size);
        win.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
        win._load_and_track(path);
        // Gives the document time to load before the first tool opens.
        settle(500);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());

        win._activate_tool(reorder);
        // The reorder page may sit inside the stack's current widget or be that widget itself, so
        // both are tried.
        auto* reorder_page = qobject_cast<ReorderPage*>(parts(win).tool_stack->currentWidget()->findChild<ReorderPage*>());
        if (!reorder_page)
            reorder_page = qobject_cast<ReorderPage*>(parts(win).tool_stack->currentWidget());
        ASSERT_TRUE(reorder_page);
        PageGrid* grid = reorder_page->grid();
        // Page 2 is turned by 90 degrees, then pages 1 and 3 are selected, so the shot shows both
        // a turn and a multiple selection. The longer settle lets the thumbnails render.
        grid->select_pages({1});
        grid->turn_selection(90);
        grid->select_pages({0, 2});
        settle(1500);
        win.grab().save(shots + QStringLiteral("/reorder_%1.png").arg(tag));
        // The same state, shown as a list instead of a grid.
        reorder_page->show_grid(false);
        settle(200);
        win.grab().save(shots + QStringLiteral("/reorder_list_%1.png").arg(tag));
        // Activating the tool again closes the tool area, so extract opens from the same closed
        // state.
        win._activate_tool(reorder);

        win._activate_tool(extract);
        auto* extract_page = qobject_cast<ExtractPage*>(parts(win).tool_stack->currentWidget());
        if (!extract_page)
            extract_page = parts(win).tool_stack->currentWidget()->findChild<ExtractPage*>();
        ASSERT_TRUE(extract_page);
        // Pages 1 to 3 and page 6 are chosen, a run plus a single page.
        extract_page->grid()->select_pages({0, 1, 2, 5});
        settle(1500);
        win.grab().save(shots + QStringLiteral("/extract_%1.png").arg(tag));
        win._activate_tool(extract);
    }
}
