// The main window: navigation list, sidebar, theme, tabs, shortcuts, drops, the pipeline
// and the close sequence.

#include "app/base.h"
#include "app/catalogue.h"
#include "app/constants.h"
#include "app/styles.h"
#include "app/tools/merge.h"
#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/widgets.h"
#include "app/window/window.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"
#include "viewer_support.h"
#include "window_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Replaces the whole config file with the given bytes; every test that uses it calls it before
// constructing the MainWindow whose settings it should shape.
void write_config(const QByteArray& bytes)
{
    QFile f(config_path());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Gives the tool's position in NAV_KEYS, which is the same index the tests pass to _activate_tool
// and _tool_page and find in the tool stack, or -1 when no entry has that key.
int tool_index(const char* nav_key)
{
    for (int i = 0; i < int(NAV_KEYS.size()); ++i)
        if (NAV_KEYS[size_t(i)].nav_key == QLatin1String(nav_key))
            return i;
    return -1;
}

class WindowTest : public ::testing::Test {
protected:
    // Removes the config file so every test starts from defaults rather than from what an earlier
    // test saved.
    void SetUp() override { QFile::remove(config_path()); }
    // Besides removing the config again, this empties the application style sheet, so a theme
    // applied during one test does not style the next test's widgets.
    void TearDown() override
    {
        QFile::remove(config_path());
        qApp->setStyleSheet(QString());
    }
};

// The texts of the visible rows, markers in brackets.
QStringList visible_rows(QListWidget* nav)
{
    QStringList out;
    for (int i = 0; i < nav->count(); ++i) {
        QListWidgetItem* item = nav->item(i);
        // Hidden rows are left out, so the list shows only what the current filter or sidebar
        // state leaves on screen.
        if (item->isHidden())
            continue;
        // A negative UserRole marks a row that is not a tool, such as a section header, and prints
        // as its text in brackets; a tool row prints as its index, so a frequent section led by
        // info yields a bracketed header and then "14".
        const int tool = item->data(Qt::UserRole).toInt();
        out << (tool < 0 ? QStringLiteral("[%1]").arg(item->text()) : QString::number(tool));
    }
    return out;
}

}  // namespace

TEST_F(WindowTest, FrequentToolsTakeTheThreeHighestCountsTiesInFileOrder)
{
    // Counts are info 5, rotate 3, split 3, merge 2 and nup 2: info ranks first, the 3-3 tie keeps
    // rotate before split as the keys appear, and merge and nup at 2 are left out.
    write_config(R"({"tool_usage": {"nav.merge": 2, "nav.rotate": 3, "nav.info": 5, "nav.split": 3, "nav.nup": 2}})");
    MainWindow win;
    QStringList rows = visible_rows(parts(win).nav_list);
    // header, info (14), rotate (4), split (0), then the first group header
    ASSERT_GE(rows.size(), 5);
    // Rows 1 to 3 are the frequent tools; row 0 is the section header, coloured with ACCENT, and
    // the frequent tool rows carry no tooltip.
    EXPECT_EQ(rows.mid(1, 3), QStringList({"14", "4", "0"}));
    EXPECT_TRUE(rows[0].startsWith("["));
    EXPECT_EQ(parts(win).nav_list->item(0)->foreground().color(), QColor(ACCENT));
    EXPECT_TRUE(parts(win).nav_list->item(1)->toolTip().isEmpty());

    // Counts of 1 make no section; an unknown key still takes one of the three places.
    write_config(R"({"tool_usage": {"nav.gone": 9, "nav.split": 1}})");
    // With nav.gone at 9 and split at 1, the frequent header still appears because the unknown key
    // takes a place, yet that key has no row to show.
    MainWindow plain;
    EXPECT_EQ(parts(plain).nav_list->item(0)->data(Qt::UserRole).toInt(), -1);
    EXPECT_EQ(parts(plain).nav_list->item(1)->data(Qt::UserRole).toInt(), -1);  // header with no tool row after it
    write_config(R"({"tool_usage": {"nav.split": 1}})");
    // With split alone at a count of 1 there is no frequent section at all, so the list opens
    // directly with the first group.
    MainWindow none;
    EXPECT_EQ(parts(none).nav_list->item(1)->data(Qt::UserRole).toInt(), 0);  // first group header, then split
}

TEST_F(WindowTest, NavigationFilterHidesHeadersAndSeparatorsWithoutMatches)
{
    // A count of 4 for info builds a frequent section, so the list starts with its header; the
    // filter below must hide that header because info does not match.
    write_config(R"({"tool_usage": {"nav.info": 4}})");
    MainWindow win;
    const QStringList built = visible_rows(parts(win).nav_list);
    // The query carries padding and capitals; the expected match on rotate shows it is trimmed and
    // compared without regard to case.
    parts(win).nav_search->setText(QStringLiteral("  ROTATE "));
    const QStringList filtered = visible_rows(parts(win).nav_list);
    ASSERT_EQ(filtered.size(), 2);  // the transform header and rotate
    EXPECT_EQ(filtered[1], "4");
    // Every separator is hidden while a query is typed.
    for (int i = 0; i < parts(win).nav_list->count(); ++i)
        if (parts(win).nav_list->itemWidget(parts(win).nav_list->item(i)))
            EXPECT_TRUE(parts(win).nav_list->item(i)->isHidden());
    // Clearing the query must bring back exactly the rows built at start, frequent header
    // included; item 0 is that header and cannot be selected.
    parts(win).nav_search->clear();
    EXPECT_EQ(visible_rows(parts(win).nav_list), built);
    // A marker row cannot be selected.
    EXPECT_EQ(parts(win).nav_list->item(0)->flags(), Qt::NoItemFlags);
}

TEST_F(WindowTest, SidebarCycle)
{
    MainWindow win;
    win.resize(1200, 800);
    // Showing the window is needed for the isVisible checks, since isVisible is false for every
    // widget of a window that was never shown.
    win.show();
    // The toggle cycles through three states: a 52-pixel rail with the search field and all
    // headers hidden, which does not count as collapsed; then fully hidden and collapsed; then the
    // full 228-pixel sidebar again.
    win._toggle_sidebar();
    EXPECT_EQ(parts(win).sidebar->width(), 52);
    EXPECT_FALSE(parts(win).nav_search->isVisible());
    EXPECT_FALSE(win.sidebar_collapsed());
    for (int i = 0; i < parts(win).nav_list->count(); ++i)
        if (parts(win).nav_list->item(i)->data(Qt::UserRole).toInt() < 0)
            EXPECT_TRUE(parts(win).nav_list->item(i)->isHidden());
    win._toggle_sidebar();
    EXPECT_TRUE(win.sidebar_collapsed());
    EXPECT_FALSE(parts(win).sidebar->isVisible());
    win._toggle_sidebar();
    EXPECT_FALSE(win.sidebar_collapsed());
    EXPECT_TRUE(parts(win).sidebar->isVisible());
    EXPECT_EQ(parts(win).sidebar->width(), 228);
    EXPECT_TRUE(parts(win).nav_search->isVisible());
}

TEST_F(WindowTest, LightThemeAtStartAndSwitching)
{
    // The config starts in light mode and gives split a count of 3, so item 0 is the frequent
    // header whose colour must follow the theme.
    write_config(R"({"dark_mode": false, "tool_usage": {"nav.split": 3}})");
    MainWindow win;
    EXPECT_FALSE(win.dark_mode());
    // In light mode the button shows the moon; after the switch to dark it shows the sun.
    EXPECT_EQ(parts(win).theme_btn->text(), QString::fromUtf8("🌙"));
    EXPECT_EQ(parts(win).nav_list->item(0)->foreground().color(), QColor(LQ));  // the frequent header too
    win._toggle_theme();
    EXPECT_TRUE(win.dark_mode());
    EXPECT_EQ(parts(win).theme_btn->text(), QString::fromUtf8("☀"));
    EXPECT_EQ(parts(win).nav_list->item(0)->foreground().color(), QColor(TEXT_SEC));
    // read_config reads the file back, so these checks prove the toggle saved dark_mode at once
    // and kept the tool_usage member untouched.
    EXPECT_TRUE(read_config()["dark_mode"].get<bool>());
    EXPECT_EQ(read_config()["tool_usage"]["nav.split"].get<int>(), 3);  // other members kept
}

// Tool pages are built when first opened: one opened after a switch to the light theme
// comes up light, and the theme's sheet reaches the pages built later.
TEST_F(WindowTest, AToolPageOpenedAfterAThemeSwitchTakesThatTheme)
{
    // Starts dark so the later toggle turns the theme light.
    write_config(R"({"dark_mode": true})");
    MainWindow win;
    const int info = tool_index("nav.info");
    // Before the tool is opened, the stack's widget at that index has no report editor inside.
    EXPECT_EQ(parts(win).tool_stack->widget(info)->findChild<QTextEdit*>(), nullptr) << "built before it was opened";
    win._toggle_theme();
    ASSERT_FALSE(win.dark_mode());
    // In light mode the sheet is set on the window as STYLE_LIGHT, and the application-wide sheet
    // stays empty.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(win.styleSheet(), STYLE_LIGHT);
    win._activate_tool(info);
    // _tool_page returns the page built on activation, which must also be the stack's current
    // widget.
    QWidget* page = win._tool_page(info);
    ASSERT_TRUE(page);
    EXPECT_EQ(parts(win).tool_stack->currentWidget(), page);
    auto* report = page->findChild<QTextEdit*>();
    ASSERT_TRUE(report);
    // The report editor's own sheet must contain the tested colour, showing it was styled after
    // the switch; the failure message prints the sheet it got instead.
    EXPECT_TRUE(report->styleSheet().contains("#F8FAFB")) << report->styleSheet().toStdString();
    // The page's place in the stack is the tool's: the others are still where they were.
    const int split = tool_index("nav.split");
    win._activate_tool(split);
    EXPECT_EQ(parts(win).tool_stack->currentWidget(), win._tool_page(split));
    // Building split's page leaves info's page at index info.
    EXPECT_EQ(parts(win).tool_stack->widget(info), page);
}

TEST_F(WindowTest, ToolRulesForShortcutsAndWidth)
{
    // The pairs pin the rule: indices 0 to 8 take Ctrl with index + 1, and from 9 on Ctrl+Shift
    // with index − 8, so 13 gives Ctrl+Shift+5 and 14 gives Ctrl+Shift+6.
    const std::pair<int, const char*> shortcuts[] = {
        {0, "Ctrl+1"}, {8, "Ctrl+9"}, {9, "Ctrl+Shift+1"}, {13, "Ctrl+Shift+5"}, {14, "Ctrl+Shift+6"}};
    for (const auto& [index, keys] : shortcuts)
        EXPECT_EQ(MainWindow::tool_shortcut(index), QString::fromLatin1(keys));
    // Three window widths pin the tool panel's width; the values do not scale in proportion, as
    // 900 still gives 380 while 1500 gives only 450.
    EXPECT_EQ(MainWindow::tool_width_for(1200), 400);
    EXPECT_EQ(MainWindow::tool_width_for(900), 380);
    EXPECT_EQ(MainWindow::tool_width_for(1500), 450);
}

TEST_F(WindowTest, OpeningAToolCountsItAndTheSameShortcutClosesIt)
{
    MainWindow win;
    win.resize(1400, 800);
    // Sized and shown so the visibility of the stack, the tabs and the undo button can be checked.
    win.show();
    win._activate_tool(13);  // the editor
    EXPECT_EQ(win.current_tool(), 13);
    EXPECT_TRUE(parts(win).tool_stack->isVisible());
    EXPECT_FALSE(parts(win).tab_container->isVisible());
    // The undo button shows with the editor and hides again once the editor closes.
    EXPECT_TRUE(parts(win).undo_btn->isVisible());
    // Activating the tool that is already open closes it: current_tool becomes -1 and the tab area
    // returns.
    win._activate_tool(13);
    EXPECT_EQ(win.current_tool(), -1);
    EXPECT_FALSE(parts(win).tool_stack->isVisible());
    EXPECT_TRUE(parts(win).tab_container->isVisible());
    EXPECT_FALSE(parts(win).undo_btn->isVisible());
    win._activate_tool(0);
    // full_text is checked rather than the shown text, which may be elided; it ends with the
    // tool's navigation label.
    EXPECT_TRUE(parts(win).breadcrumb->full_text().endsWith(nav_items().at(0)));
    // Counts are saved to the config as tools open: the editor was opened once and then closed,
    // which adds nothing, and tool 0, split, was opened once.
    EXPECT_EQ(read_config()["tool_usage"]["nav.edit"].get<int>(), 1);  // closing does not count
    EXPECT_EQ(read_config()["tool_usage"]["nav.split"].get<int>(), 1);
}

TEST_F(WindowTest, TabsOpenMoveAndClose)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    const QString c = make_pdf(dir.path(), "c.pdf", 1);
    MainWindow win;
    win.show();
    // With only the starting empty viewer, the tab bar stays hidden.
    EXPECT_FALSE(parts(win).tab_bar->isVisible());
    PromptRecorder prompts;
    // The queued answer gives the open dialog three files, each opening in its own tab, in order.
    prompts.answer_paths({a, b, c});
    win._open_pdf();
    ASSERT_EQ(win.viewers().size(), 3);
    EXPECT_TRUE(parts(win).tab_bar->isVisible());
    EXPECT_EQ(parts(win).tab_bar->tabText(0), "a.pdf");
    // The last file opened heads the recent list.
    EXPECT_EQ(get_recent_files().first(), c);

    // Drag the second tab to the front: each tab keeps its own document.
    parts(win).tab_bar->moveTab(1, 0);
    // After the move, each tab's title is compared with the file of the viewer it selects, so
    // viewers that did not follow the move would fail here.
    for (int i = 0; i < 3; ++i) {
        parts(win).tab_bar->setCurrentIndex(i);
        EXPECT_EQ(QFileInfo(win._viewer()->current_path()).fileName(), parts(win).tab_bar->tabText(i));
    }
    // Close a tab left of the current one: the current document stays on screen.
    parts(win).tab_bar->setCurrentIndex(2);
    const QString shown = win._viewer()->current_path();
    // Closing index 0 shifts the current tab from 2 to 1; the document on screen must not change.
    win._close_tab(0);
    EXPECT_EQ(win._viewer()->current_path(), shown);
    EXPECT_EQ(win.viewers().size(), 2);
    win._close_current_tab();
    win._close_current_tab();  // the last tab goes back to the empty state
    // One empty viewer remains after the last close, so viewers() never drops to zero, and the tab
    // bar and zoom controls hide.
    EXPECT_EQ(win.viewers().size(), 1);
    EXPECT_TRUE(win._viewer()->current_path().isEmpty());
    EXPECT_FALSE(parts(win).tab_bar->isVisible());
    EXPECT_FALSE(parts(win).zoom_group->isVisible());
}

TEST_F(WindowTest, RefusedLoadsLeaveTitleAndRecentList)
{
    MainWindow win;
    // A path that does not exist leaves the tab with its default title and adds nothing to the
    // recent list.
    win._load_and_track(QStringLiteral("/no/such/file.pdf"));
    EXPECT_EQ(parts(win).tab_bar->tabText(0), t(QStringLiteral("viewer.title")));
    EXPECT_TRUE(get_recent_files().isEmpty());

    // Over a tab that shows a document, a file that cannot be opened leaves no empty tab.
    TempDir dir;
    const QString good = make_pdf(dir.path(), "good.pdf", 1);
    make_damaged_pdf(dir.file("bad.pdf"));
    win._load_and_track(good);
    PromptRecorder prompts;  // answers the error box
    // The damaged file is refused over the tab showing good.pdf, which keeps its document, its
    // title and the single viewer.
    win._load_and_track(dir.file("bad.pdf"));
    EXPECT_EQ(win.viewers().size(), 1);
    EXPECT_EQ(win._viewer()->current_path(), good);
    EXPECT_EQ(parts(win).tab_bar->tabText(0), "good.pdf");
}

TEST_F(WindowTest, DropsOpenPdfsAndSkipOthers)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.PDF", 1);
    MainWindow win;
    QMimeData data;
    // The list mixes a lower-case .pdf, a PNG and an upper-case .PDF; the PNG is skipped and both
    // PDFs open in list order, so the extension check ignores case.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.file("pic.png")), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win, &drop);
    ASSERT_EQ(win.viewers().size(), 2);
    EXPECT_EQ(win.viewers()[0]->current_path(), a);
    EXPECT_EQ(win.viewers()[1]->current_path(), b);

    QMimeData png_first;
    png_first.setUrls({QUrl::fromLocalFile(dir.file("pic.png")), QUrl::fromLocalFile(a)});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &png_first, Qt::LeftButton, Qt::NoModifier);
    // Marked refused before sending so isAccepted afterwards reflects only the window's decision;
    // with a PNG first the window must leave it refused, although a PDF follows.
    refused.setAccepted(false);
    QApplication::sendEvent(&win, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(WindowTest, PipelineResultsSaveAndDismiss)
{
    TempDir dir;
    const QString report = make_pdf(dir.path(), "report.pdf", 2);
    const QString first = make_pdf(dir.path(), "r1.pdf", 2);
    const QString second = make_pdf(dir.path(), "r2.pdf", 3);
    MainWindow win;
    win._load_and_track(report);
    PromptRecorder prompts;
    // Ctrl+S without a pending result and without a tool: nothing is asked.
    win._save_current_tool();
    EXPECT_TRUE(prompts.asked.isEmpty());

    // Two results in a row on one tab: original_path stays the document first loaded, temp_path
    // becomes the latest result, the viewer shows it and the title gains the "● " mark.
    win._on_pipeline_done(first);
    win._on_pipeline_done(second);
    EXPECT_EQ(win.pipeline_record(win._viewer()).original_path, report);
    EXPECT_EQ(win.pipeline_record(win._viewer()).temp_path, second);
    EXPECT_EQ(parts(win).tab_bar->tabText(0), QString::fromUtf8("● report.pdf"));
    EXPECT_EQ(win._viewer()->current_path(), second);

    // A dismissed save dialog keeps the result pending.
    win._save_current_tool();
    // No path is queued, so the recorder dismisses the save dialog; the name offered was
    // report_edited.pdf beside the original.
    ASSERT_EQ(prompts.of_kind(prompts::Kind::SaveFile).size(), 1);
    EXPECT_EQ(prompts.of_kind(prompts::Kind::SaveFile)[0].text, dir.file("report_edited.pdf"));
    EXPECT_TRUE(win._viewer_has_unsaved());
    EXPECT_EQ(parts(win).tab_bar->tabText(0), QString::fromUtf8("● report.pdf"));

    // Queued for the next save dialog.
    prompts.answer_paths({dir.file("report_edited.pdf")});
    win._save_current_tool();
    EXPECT_FALSE(win._viewer_has_unsaved());
    // The saved file has the second result's 3 pages, and the tab now shows that file and takes
    // its name.
    EXPECT_EQ(read_page_count(dir.file("report_edited.pdf")), 3);
    EXPECT_EQ(parts(win).tab_bar->tabText(0), "report_edited.pdf");
    EXPECT_EQ(win._viewer()->current_path(), dir.file("report_edited.pdf"));
}

TEST_F(WindowTest, CloseAsksAboutEveryUnsavedTabInOrder)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    const QString ra = make_pdf(dir.path(), "ra.pdf", 2);
    const QString rb = make_pdf(dir.path(), "rb.pdf", 3);
    MainWindow win;
    win._load_and_track(a);
    // Each tab gets its own pending result, so closing must ask twice.
    win._on_pipeline_done(ra);
    win._load_and_track(b);
    win._on_pipeline_done(rb);
    PromptRecorder prompts;

    // Cancel at the second question keeps the window and both results.
    prompts.answer_button(QMessageBox::Discard);
    // Answers are used in order: Discard for the first tab, Cancel for the second. Both questions
    // are asked, the close is refused, and even the discarded result stays pending.
    prompts.answer_button(QMessageBox::Cancel);
    QCloseEvent refused;
    QApplication::sendEvent(&win, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 2);
    EXPECT_TRUE(win._viewer_has_unsaved(win.viewers()[0]));
    EXPECT_TRUE(win._viewer_has_unsaved(win.viewers()[1]));

    // Save the first, discard the second: the layout is written.
    prompts.asked.clear();
    // The queued answers follow the prompts in order: the question for tab a, its save dialog,
    // then the question for tab b.
    prompts.answer_button(QMessageBox::Save);
    prompts.answer_paths({dir.file("a_edited.pdf")});
    prompts.answer_button(QMessageBox::Discard);
    QCloseEvent accepted;
    QApplication::sendEvent(&win, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 2);
    // a_edited.pdf has ra's 2 pages, so Save wrote the pipeline result rather than the original.
    EXPECT_EQ(read_page_count(dir.file("a_edited.pdf")), 2);
    EXPECT_TRUE(read_config().contains("splitter_sizes"));
    EXPECT_TRUE(read_config().contains("sidebar_width"));
}

TEST_F(WindowTest, PageFieldClampsAndIgnoresText)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "ten.pdf", 10);
    MainWindow win;
    win.resize(1200, 800);
    win.show();
    // Loading and rendering finish after the call returns, so the QTRY macros wait up to five
    // seconds for the page count and the page navigation.
    win._load_and_track(input);
    SelectCanvas* canvas = parts(*win._viewer()).canvas;
    QTRY_COMPARE_WITH_TIMEOUT(canvas->page_count(), 10, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(parts(win).page_nav->isVisible(), 5000);
    EXPECT_EQ(parts(win).page_total->text(), "/ 10");
    parts(win).page_input->setText("999");
    // 999 is clamped to the last page, 10, which is written back into the field, and scrolling
    // goes to zero-based page 9; the expected value is capped at the scroll bar's maximum because
    // that page's top may lie beyond it.
    win._goto_input_page();
    EXPECT_EQ(parts(win).page_input->text(), "10");
    QScrollBar* bar = parts(*win._viewer()).canvas->verticalScrollBar();
    EXPECT_EQ(bar->value(), std::min<qint64>(canvas->scroll_to_page(9), bar->maximum()));
    const int before = bar->value();
    parts(win).page_input->setText("abc");
    // Text that is not a number stays in the field and leaves the scroll position as it was.
    win._goto_input_page();
    EXPECT_EQ(parts(win).page_input->text(), "abc");
    EXPECT_EQ(bar->value(), before);
    // From the last page, the previous-page step must scroll up.
    win._goto_prev_page();
    EXPECT_LT(bar->value(), before);
}

TEST_F(WindowTest, AToolInCompactModeFollowsTheTabInView)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.pdf", 2);
    MainWindow win;
    win._load_and_track(a);
    win._load_and_track(b);
    // The first tab is current before the tool opens, so the page takes a as its input.
    parts(win).tab_bar->setCurrentIndex(0);
    const int watermark = tool_index("nav.watermark");
    win._activate_tool(watermark);
    auto* page = qobject_cast<BasePage*>(win._tool_page(watermark));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->input_field()->path(), a);
    EXPECT_TRUE(page->compact_mode());

    // Switching tabs hands the open tool page the new tab's document, and it stays in compact
    // mode.
    parts(win).tab_bar->setCurrentIndex(1);
    EXPECT_EQ(page->input_field()->path(), b);
    EXPECT_TRUE(page->compact_mode());

    // A tab without a document takes the page out of compact mode.
    win._add_viewer_tab();
    EXPECT_FALSE(page->compact_mode());

    // Merge drops the earlier tab's document from its list when it follows the tab.
    const int merge = tool_index("nav.merge");
    parts(win).tab_bar->setCurrentIndex(0);
    win._activate_tool(merge);
    auto* merge_page = win._tool_page(merge);
    // Opened on tab 0, merge listed a; after the switch it lists b alone, so the earlier document
    // is replaced, not added to.
    parts(win).tab_bar->setCurrentIndex(1);
    EXPECT_EQ(static_cast<MergePage*>(merge_page)->paths(), QStringList{b});
}

TEST_F(WindowTest, RecentListTakesOnlyDocumentsTheUserOpened)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString result = make_pdf(dir.path(), "result.pdf", 2);
    make_damaged_pdf(dir.file("bad.pdf"));
    MainWindow win;
    PromptRecorder prompts;  // answers the error box
    win._load_and_track(a);
    win._load_and_track(dir.file("bad.pdf"));
    win._on_pipeline_done(result);
    // Only a, opened directly, enters the list; neither the refused damaged file nor the pipeline
    // result does.
    EXPECT_EQ(get_recent_files(), QStringList{a});

    // Once the last tab closes, the placeholder lists the recent files as they are now.
    prompts.answer_button(QMessageBox::Discard);
    // The queued Discard answers the question about the tab's unsaved result.
    win._close_current_tab();
    QStringList shown;
    // Each recent link of the placeholder carries its file's path as tooltip.
    for (auto* link : win._viewer()->findChildren<QPushButton*>("recent_link"))
        shown << link->toolTip();
    EXPECT_EQ(shown, QStringList{a});
}

TEST_F(WindowTest, RestartSettlesUnsavedTabsAndReopensEveryDocument)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    MainWindow win;
    QStringList started;
    int exits = 0;
    // Both restart steps are replaced: the start callback records the arguments and reports
    // success, and the exit callback counts calls, so no process starts and the test keeps
    // running.
    win.set_restart_actions(
        [&](const QString&, const QStringList& args) {
            started = args;
            return true;
        },
        [&] { ++exits; });
    win._load_and_track(a);
    win._load_and_track(b);
    const int rotate = tool_index("nav.rotate");
    win._activate_tool(rotate);
    auto* page = qobject_cast<BasePage*>(win._tool_page(rotate));
    PromptRecorder prompts;
    // Rotate runs on b, the current tab, leaving one unsaved result and its temporary file.
    page->_run();
    ASSERT_TRUE(win._viewer_has_unsaved());
    const QString temp = win._viewer()->current_path();
    ASSERT_TRUE(QFileInfo::exists(temp));

    // Cancel keeps this instance, its result and its temporary file.
    prompts.answer_button(QMessageBox::Cancel);
    // Only one tab is unsaved, so one queued Cancel covers the single question.
    win._restart_app();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(win._viewer_has_unsaved());

    // Discard: the temporary file goes, and both documents reopen in the new instance.
    prompts.answer_button(QMessageBox::Discard);
    win._restart_app();
    // The new instance receives the documents' original paths, a and b in tab order, not the
    // temporary result, and exit runs once.
    EXPECT_EQ(started, QStringList({a, b}));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(WindowTest, DesktopKeysSwitchTabsAndPages)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 5);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    MainWindow win;
    win.resize(1000, 700);
    win.show();
    // Waits until the window is exposed so the key clicks reach a window that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    win._load_and_track(a);
    win._load_and_track(b);
    EXPECT_EQ(parts(win).tab_bar->currentIndex(), 1);
    // With two tabs and the second current, Ctrl+Tab wraps to the first; Ctrl+PageUp from the
    // first wraps back to the last, and Ctrl+PageDown goes on to the first.
    QTest::keyClick(&win, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(parts(win).tab_bar->currentIndex(), 0);  // wraps around
    QTest::keyClick(&win, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(parts(win).tab_bar->currentIndex(), 1);
    QTest::keyClick(&win, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(parts(win).tab_bar->currentIndex(), 0);

    SelectCanvas* canvas = parts(*win._viewer()).canvas;
    QTRY_COMPARE_WITH_TIMEOUT(canvas->page_count(), 5, 5000);
    QScrollBar* bar = parts(*win._viewer()).canvas->verticalScrollBar();
    // Waits for a scroll range, since End has nothing to scroll to before the pages are laid out.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 5000);
    // End scrolls to the last of five pages, zero-based 4, capped at the maximum; Home goes back
    // to the top.
    QTest::keyClick(&win, Qt::Key_End);
    EXPECT_EQ(bar->value(), std::min<qint64>(canvas->scroll_to_page(4), bar->maximum()));
    QTest::keyClick(&win, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    const QString before = parts(win).zoom_field->text();
    QTest::keyClick(&win, Qt::Key_Plus, Qt::ControlModifier);
    // Ctrl+Plus must change the zoom text; the Ctrl+0 after it has no check.
    EXPECT_NE(parts(win).zoom_field->text(), before);
    QTest::keyClick(&win, Qt::Key_0, Qt::ControlModifier);

    win._toggle_fullscreen();
    // Escape must leave full screen.
    QTest::keyClick(&win, Qt::Key_Escape);
    EXPECT_FALSE(win.fullscreen());
}

TEST_F(WindowTest, ToolsAndResultsOpenAProtectedDocumentWithTheTabsPassword)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes256;
    plan.user_password = QStringLiteral("user");
    plan.owner_password = QStringLiteral("owner");
    // A two-page document with AES-256 encryption and separate user and owner passwords.
    const QString locked = make_pdf(dir.file("locked.pdf"), plan);
    MainWindow win;
    {
        // Scoped so these answers end here; the later steps use their own PasswordAnswers.
        PasswordAnswers answers({QStringLiteral("user")});
        win._load_and_track(locked);
        EXPECT_EQ(answers.wrong_shown.size(), 1);
    }
    ASSERT_EQ(win._viewer()->current_path(), locked);

    // The information page reads the document the tab opened.
    const int info = tool_index("nav.info");
    win._activate_tool(info);
    auto* report = win._tool_page(info)->findChild<QTextEdit*>();
    ASSERT_TRUE(report);
    // The report must mention 2 and must not hold the error message, which is built with an empty
    // "e" and trimmed before the search.
    EXPECT_TRUE(report->toPlainText().contains(QStringLiteral("2"))) << report->toPlainText().toStdString();
    EXPECT_FALSE(report->toPlainText().contains(t("tool.info.error", {{"e", ""}}).trimmed()));

    // The rotated result is protected as the document is, and opens in the tab without a
    // prompt.
    const int rotate = tool_index("nav.rotate");
    win._activate_tool(rotate);
    // No answers are queued, so an empty wrong_shown and no critical box show the run worked
    // without asking for a password.
    PasswordAnswers none({});
    PromptRecorder prompts;
    qobject_cast<BasePage*>(win._tool_page(rotate))->_run();
    EXPECT_TRUE(none.wrong_shown.isEmpty());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
    EXPECT_TRUE(win._viewer_has_unsaved());
    const QString rotated = win.pipeline_record(win._viewer()).temp_path;
    EXPECT_EQ(win._viewer()->current_path(), rotated);
    // Both files give the same encryption report with the user password, and the owner password is
    // still recognised on the result.
    EXPECT_EQ(qpdf_show_encryption(rotated, "user"), qpdf_show_encryption(locked, "user"));
    EXPECT_TRUE(qpdf_show_encryption(rotated, "owner").contains("Supplied password is owner password"));

    // A second tool builds on the protected result with the tab's password.
    const int nup = tool_index("nav.nup");
    win._activate_tool(nup);
    qobject_cast<BasePage*>(win._tool_page(nup))->_run();
    EXPECT_TRUE(none.wrong_shown.isEmpty());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
    const QString sheets = win.pipeline_record(win._viewer()).temp_path;
    EXPECT_NE(sheets, rotated);
    EXPECT_EQ(win._viewer()->current_path(), sheets);
    // The two pages go onto one sheet, in a new temporary file that needs the user password to
    // read.
    EXPECT_EQ(read_page_count(sheets, "user"), 1);
    EXPECT_EQ(qpdf_show_encryption(sheets, "user"), qpdf_show_encryption(locked, "user"));

    // Encrypt in the pipeline: the result opens with the password just set.
    const int encrypt = tool_index("nav.encrypt");
    win._activate_tool(encrypt);
    auto* page = win._tool_page(encrypt);
    // Only password fields visible within the page are filled; isVisibleTo judges against the page
    // rather than the screen, since the page need not be shown. At least two must be found.
    auto edits = page->findChildren<QLineEdit*>();
    int filled = 0;
    for (QLineEdit* edit : edits)
        if (edit->echoMode() == QLineEdit::Password && edit->isVisibleTo(page)) {
            edit->setText(QStringLiteral("s3cret"));
            ++filled;
        }
    ASSERT_GE(filled, 2);
    qobject_cast<BasePage*>(page)->_run();
    EXPECT_TRUE(none.wrong_shown.isEmpty());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
    EXPECT_TRUE(read_is_encrypted(win._viewer()->current_path()));
    // The viewer now holds the password the encrypt tool just set.
    EXPECT_EQ(win._viewer()->password(), QStringLiteral("s3cret"));

    // The editor opens it too.
    win._activate_tool(win._edit_tool_idx());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Warning).isEmpty());
}

TEST_F(WindowTest, APipelineResultGoesToTheTabItsRunStartedFrom)
{
    TempDir dir;
    const QString scan = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    const QString other = make_pdf(dir.path(), "other.pdf", 2);
    MainWindow win;
    win._load_and_track(scan);
    PdfViewerPanel* first = win._viewer();
    const int compress = tool_index("nav.compress");
    win._activate_tool(compress);
    // While compress keeps its progress dialog alive, a file handed over by a second start
    // opens in a tab of its own, which comes into view.
    int opened = 0;
    // A zero-delay timer fires only when the event loop runs, which here happens inside _run while
    // the progress dialog is alive; opened being 1 right after _run returns confirms that.
    QTimer::singleShot(0, &win, [&] {
        win._load_and_track(other);
        ++opened;
    });
    PromptRecorder prompts;
    qobject_cast<BasePage*>(win._tool_page(compress))->_run();
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(win.viewers().size(), 2);
    PdfViewerPanel* second = win.viewers()[1];
    // The file opened during the run lands in a new second tab, which becomes current and carries
    // no result.
    EXPECT_EQ(win._viewer(), second);
    EXPECT_EQ(second->current_path(), other);
    EXPECT_FALSE(win._viewer_has_unsaved(second));
    EXPECT_EQ(parts(win).tab_bar->tabText(1), "other.pdf");
    // The result is in the tab the run started from.
    ASSERT_TRUE(win._viewer_has_unsaved(first));
    EXPECT_EQ(win.pipeline_record(first).original_path, scan);
    EXPECT_EQ(first->current_path(), win.pipeline_record(first).temp_path);
    EXPECT_EQ(parts(win).tab_bar->tabText(0), QStringLiteral("● scan.pdf"));
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
}

TEST_F(WindowTest, PipelineFoldersGoWithTheWindow)
{
    TempDir dir;
    const QString pdf = make_pdf(dir.path(), QStringLiteral("a.pdf"), 2);
    QString folder;
    {
        // The window lives only in this block so the folder can be checked after its destruction.
        MainWindow win;
        win._load_and_track(pdf);
        const int rotate = tool_index("nav.rotate");
        win._activate_tool(rotate);
        PromptRecorder prompts;
        qobject_cast<BasePage*>(win._tool_page(rotate))->_run();
        ASSERT_TRUE(win._viewer_has_unsaved());
        folder = QFileInfo(win.pipeline_record(win._viewer()).temp_path).absolutePath();
        ASSERT_TRUE(QFileInfo(folder).isDir());
        // The pipeline folder's name carries the process id.
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("folvio-%1-pipeline-").arg(QCoreApplication::applicationPid())));
    }
    // Destroying the window removed the folder with everything in it.
    EXPECT_FALSE(QFileInfo::exists(folder));
}
