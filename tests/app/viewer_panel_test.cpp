// The viewer panel: what load accepts and refuses, the password loop, a failed open keeping
// the document shown, the outline, search, zoom by wheel, the copy notice, recent files,
// printing the chosen pages, the theme of the password dialog, and the empty state.

#include "app/constants.h"
#include "app/page_layout.h"
#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/viewer/password_dialog.h"
#include "app/viewer/thumbnails.h"
#include "core/error.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "viewer_support.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Fixture that deletes the settings file at config_path() before and after each test. Recent files
// and other settings written by one test therefore never reach the next.
class ViewerPanel : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(config_path()); }
    void TearDown() override
    {
        // Waits for every queued background job to finish before the settings file is removed, so
        // no job from this test is still running when the next test starts.
        QThreadPool::globalInstance()->waitForDone();
        QFile::remove(config_path());
    }
};

// Builds a two-page document encrypted with AES-256 that has separate user and owner passwords.
// The password test gets in by answering "user".
PdfPlan locked_plan()
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes256;
    plan.user_password = QStringLiteral("user");
    plan.owner_password = QStringLiteral("owner");
    return plan;
}

// A shown panel of a size where pages lay out.
struct ShownPanel {
    // Declared before anything else in the struct, so the panel exists before the constructor
    // sizes and shows it.
    PdfViewerPanel panel;
    ShownPanel()
    {
        // 800 by 700 is large enough for the canvas to lay out pages. A panel that is never shown
        // or sized is not used where scroll offsets are checked.
        panel.resize(800, 700);
        panel.show();
    }
    // Waits for render and search jobs started for this panel before it is destroyed, so none of
    // them outlives it.
    ~ShownPanel() { QThreadPool::globalInstance()->waitForDone(); }
    // Page layout finishes after load returns, so tests call this before checking scroll, zoom or
    // page numbers. A document with no pages would never report true.
    bool laid_out()
    {
        return wait_until([this] { return parts(panel).canvas->page_count() > 0; });
    }
    bool search_done(const QString& text)
    {
        // The spy is attached before the text changes, so a search that finishes at once while the
        // text is being set is still caught.
        QSignalSpy done(&panel, &PdfViewerPanel::search_finished);
        parts(panel).search_input->setText(text);
        return wait_until([&] { return !done.isEmpty(); });
    }
};

}  // namespace

// Refused paths fall into two kinds. An empty path, a directory or a missing file is refused
// silently but still reported through the loaded signal. A file that is not a PDF gets a warning.
// A file named with an upper-case extension is accepted.
TEST_F(ViewerPanel, LoadRefusesWhatItCannotShowAndKeepsTheDocument)
{
    TempDir dir;
    const QString report = make_pdf(dir.path(), "REPORT.PDF", 2);
    QFile text(dir.file("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text");
    text.close();

    PromptRecorder prompts;
    PdfViewerPanel panel;
    QSignalSpy loaded(&panel, &PdfViewerPanel::loaded);
    for (const QString& path : {QString(), dir.path(), dir.file("missing.pdf")})
        panel.load(path);
    // None of the three silent refusals asks the user anything, and the panel stays on its
    // placeholder.
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(loaded.size(), 3);  // every request is reported
    EXPECT_TRUE(panel.current_path().isEmpty());
    EXPECT_FALSE(parts(panel).placeholder->isHidden());

    // The name ends in ".PDF", so this load checks that the extension test ignores letter case.
    panel.load(report);  // any letter case of ".pdf"
    EXPECT_EQ(panel.current_path(), report);
    EXPECT_TRUE(parts(panel).placeholder->isHidden());
    EXPECT_FALSE(parts(panel).splitter->isHidden());
    EXPECT_FALSE(parts(panel).sel_status->isHidden());
    EXPECT_EQ(parts(panel).title->text(), "REPORT.PDF");
    EXPECT_TRUE(parts(panel).print_btn->isEnabled());

    // A plain-text file gets a single warning titled viewer.invalid_format. The report already
    // shown stays the current document.
    panel.load(text.fileName());
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_EQ(prompts.asked[0].title, t(QStringLiteral("viewer.invalid_format")));
    EXPECT_EQ(panel.current_path(), report);
    // The count is 5: three silent refusals, the report, and the refused text file. The text
    // file's path is the argument of the last signal.
    EXPECT_EQ(loaded.size(), 5);
    EXPECT_EQ(loaded.last()[0].toString(), text.fileName());
}

// Each bad file must produce exactly one critical prompt whose text starts with the expected
// open_problem_text. A truncated file and a damaged file both map to OpenProblem::Damaged. The
// good document must survive every failed attempt.
TEST_F(ViewerPanel, FilesThatAreNoPdfSayWhatIsWrong)
{
    TempDir dir;
    const QString good = make_pdf(dir.path(), "good.pdf", 3);
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(dir.file("empty.pdf"), QByteArray());
    write(dir.file("letter.pdf"), QByteArray("Dear reader,\nthis is plain text.\n"));
    make_truncated_pdf(dir.file("truncated.pdf"));
    make_damaged_pdf(dir.file("damaged.pdf"));
    struct Case {
        const char* file;
        QString message;
    } cases[] = {
        {"empty.pdf", open_problem_text(OpenProblem::Empty, dir.file("empty.pdf"))},
        {"letter.pdf", open_problem_text(OpenProblem::NotPdf, dir.file("letter.pdf"))},
        {"truncated.pdf", open_problem_text(OpenProblem::Damaged, dir.file("truncated.pdf"))},
        {"damaged.pdf", open_problem_text(OpenProblem::Damaged, dir.file("damaged.pdf"))},
    };
    PdfViewerPanel panel;
    panel.load(good);
    for (const Case& c : cases) {
        // A new recorder for each case, so prompts.asked[0] is always this case's prompt and never
        // an earlier one.
        PromptRecorder prompts;
        panel.load(dir.file(c.file));
        ASSERT_EQ(prompts.of_kind(prompts::Kind::Critical).size(), 1) << c.file;
        // startsWith lets the prompt carry more text after the expected message, such as details
        // of the error.
        EXPECT_TRUE(prompts.asked[0].text.startsWith(c.message)) << c.file << ": " << prompts.asked[0].text.toStdString();
        EXPECT_EQ(panel.current_path(), good) << c.file;
    }
}

TEST_F(ViewerPanel, APageThatCannotBeDrawnShowsWhyInItsPlace)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 2);
    ShownPanel shown;
    shown.panel.load(path);
    ASSERT_TRUE(shown.laid_out());
    SelectCanvas* canvas = parts(shown.panel).canvas;
    // The first renders must finish from the intact file before it is overwritten. Otherwise they
    // could already read the damaged bytes.
    QThreadPool::globalInstance()->waitForDone();
    // The file is replaced by garbage while it is shown: the pages drawn again fail.
    make_damaged_pdf(path);
    // Drops the drawn pages and lays them out again, so every page is rendered anew from the
    // damaged file and the renderer records an error for page 0.
    canvas->_invalidate_and_relayout();
    ASSERT_TRUE(wait_until([&] { return !canvas->renderer().error(0).isEmpty(); }));
    EXPECT_TRUE(canvas->page_image(0).isNull());
    const QImage shot = canvas->grab().toImage();
    // This point is halfway across the first page and 10 pixels below its top. Without an image,
    // the page area is filled with #F3F4F6 rather than left as page content.
    const QPoint middle(canvas->entries()[0].w / 2, canvas->entries()[0].y_off + 10);
    EXPECT_EQ(shot.pixelColor(middle), QColor("#F3F4F6"));
}

TEST_F(ViewerPanel, AFailedOpenKeepsThePreviousDocumentUsable)
{
    TempDir dir;
    PdfPlan plan;
    PagePlan page;
    page.lines = QStringList{"findme once"};
    plan.pages = {page, page};
    const QString good = make_pdf(dir.file("good.pdf"), plan);
    const QString damaged = make_damaged_pdf(dir.file("damaged.pdf"));
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(good);
    ASSERT_TRUE(shown.laid_out());
    // Keeps the document pointer so the test can confirm that the failed load leaves the canvas
    // holding the very same object.
    auto doc = parts(panel).canvas->document();

    PromptRecorder prompts;
    panel.load(damaged);
    // A damaged file gives one critical prompt titled viewer.error_open with a non-empty text. The
    // current path and the document do not change.
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].title, t(QStringLiteral("viewer.error_open")));
    EXPECT_FALSE(prompts.asked[0].text.isEmpty());
    EXPECT_EQ(panel.current_path(), good);
    EXPECT_EQ(parts(panel).canvas->document(), doc);
    ASSERT_TRUE(*parts(panel).canvas->document());
    EXPECT_EQ(parts(panel).canvas->document(), doc);
    EXPECT_EQ(mu::page_count(*parts(panel).canvas->document()), 2);

    // Search, zoom and rendering go on with the document shown.
    panel._toggle_search();
    ASSERT_TRUE(shown.search_done("findme"));
    // Each of the two pages holds one "findme", so there are two hits and the first is current.
    EXPECT_EQ(parts(panel).search_count->text(), "1 / 2");
    parts(panel).canvas->zoom_in();
    // Zooming forces a new render. A page image appearing proves the kept document can still be
    // drawn after the failed open.
    EXPECT_TRUE(wait_until([&] { return !parts(panel).canvas->page_image(0).isNull(); }));
}

// PasswordAnswers feeds the dialogs their answers in order, and std::nullopt cancels. wrong_shown
// records, for each dialog, whether its wrong-password warning was visible.
TEST_F(ViewerPanel, PasswordIsAskedUntilItFitsOrTheUserCancels)
{
    TempDir dir;
    const QString plain = make_pdf(dir.path(), "plain.pdf", 1);
    const QString locked = make_pdf(dir.file("locked.pdf"), locked_plan());
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(plain);
    ASSERT_TRUE(shown.laid_out());

    {
        // Cancelled at the second question: the plain document stays.
        PasswordAnswers answers({QStringLiteral("nope"), std::nullopt});
        panel.load(locked);
        // The first question never shows the warning. The second follows the wrong answer "nope"
        // and shows it. Cancelling keeps the plain document, with no password stored.
        EXPECT_EQ(answers.wrong_shown, (QList<bool>{false, true}));
        EXPECT_EQ(panel.current_path(), plain);
        EXPECT_TRUE(panel.password().isEmpty());
        ASSERT_TRUE(*parts(panel).canvas->document());
    }
    {
        PasswordAnswers answers({QStringLiteral("wrong"), QStringLiteral("also wrong"), QStringLiteral("user")});
        panel.load(locked);
        // Three dialogs: one without the warning, then two after wrong answers. The third answer
        // is the user password, so the locked file opens and both the panel and the canvas keep
        // "user".
        EXPECT_EQ(answers.wrong_shown, (QList<bool>{false, true, true}));
        EXPECT_EQ(panel.current_path(), locked);
        EXPECT_EQ(panel.password(), "user");
        EXPECT_EQ(parts(panel).canvas->password(), "user");
    }
    // The render jobs open the file with that password.
    ASSERT_TRUE(wait_until([&] { return parts(panel).canvas->page_count() == 2; }));
    // The render jobs open the file again on their own. A page image appearing shows they were
    // given the stored password.
    EXPECT_TRUE(wait_until([&] { return !parts(panel).canvas->page_image(0).isNull(); }));
}

TEST_F(ViewerPanel, PasswordDialogShowsTheWarningOnlyAfterAWrongPasswordAndTakesTheTheme)
{
    PdfViewerPanel panel;
    // A dialog built with false is the first question. Its warning label stays hidden and the
    // field masks what is typed.
    PdfPasswordDialog first(QStringLiteral("a.pdf"), false, &panel);
    auto* first_wrong = only_child<QLabel>(first, QStringLiteral("wrong_lbl"));
    auto* first_field = only_child<QLineEdit>(first, QStringLiteral("password_edit"));
    ASSERT_NE(first_wrong, nullptr);
    ASSERT_NE(first_field, nullptr);
    EXPECT_TRUE(first_wrong->isHidden());
    EXPECT_EQ(first_field->echoMode(), QLineEdit::Password);
    // Built with true, as after a wrong password: the same named label is visible.
    PdfPasswordDialog again(QStringLiteral("a.pdf"), true, &panel);
    auto* again_wrong = only_child<QLabel>(again, QStringLiteral("wrong_lbl"));
    auto* again_field = only_child<QLineEdit>(again, QStringLiteral("password_edit"));
    ASSERT_NE(again_wrong, nullptr);
    ASSERT_NE(again_field, nullptr);
    EXPECT_FALSE(again_wrong->isHidden());
    // Return in an empty field accepts; the caller tries the empty password.
    QSignalSpy accepted(&again, &QDialog::accepted);
    QTest::keyClick(again_field, Qt::Key_Return);
    EXPECT_EQ(accepted.size(), 1);
    // The dialog accepts an empty field. What to do with the empty password is left to the caller.
    EXPECT_EQ(again.password(), QString());

    // Before update_theme is called, the panel's colours are the TEXT_PRI set. update_theme(false)
    // switches it to the light set.
    EXPECT_EQ(_theme_colors(&panel).primary, QColor(TEXT_PRI));
    panel.update_theme(false);
    const ThemeColors light = _theme_colors(&panel);
    EXPECT_EQ(light.primary, QColor(LP));
    EXPECT_EQ(light.background, QColor(LN));
    QWidget child(&panel);
    EXPECT_EQ(_theme_colors(&child).secondary, QColor(LQ));  // found up the parent chain
    // Without any flag the application's palette decides.
    const QPalette saved = QApplication::palette();
    QPalette bright = saved;
    bright.setColor(QPalette::Window, QColor(LB));
    QApplication::setPalette(bright);
    EXPECT_EQ(_theme_colors(nullptr).border, QColor(LO));
    // Restores the application palette so later tests are not run with the bright window colour.
    QApplication::setPalette(saved);
}

TEST_F(ViewerPanel, OutlineTreeFollowsLevelsAndLeadsToPages)
{
    PdfViewerPanel panel;
    // Each entry is {level, title, page}. "One.b" has page -1, which must become 0. "Two.deep" is
    // at level 3 directly under a level-1 entry, yet it is still attached to "Two".
    const QList<mu::OutlineEntry> flat = {{1, "One", 0}, {2, "One.a", 1}, {2, "One.b", -1}, {1, "Two", 2}, {3, "Two.deep", 99}};
    panel._fill_toc(flat);
    QTreeWidget* tree = parts(panel).toc_tree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "Two.deep");
    // "One.b" gave page -1. The stored page falls back to 0, the first page.
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->data(0, Qt::UserRole).toInt(), 0);  // no page: the first
    EXPECT_EQ(tree->topLevelItem(0)->toolTip(0), "One");
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->isHidden());
    EXPECT_FALSE(parts(panel).toc_btn->isHidden());
    // An empty outline hides both the tree and its button.
    panel._fill_toc({});
    EXPECT_TRUE(tree->isHidden());
    EXPECT_TRUE(parts(panel).toc_btn->isHidden());

    // A real outline: clicking an entry scrolls to its page; beyond the document, to the top.
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(4);
    // Four pages. "Start" (page 0) has the child "Third" (page 2), and "Last" is on page 3. The
    // tree therefore has two top-level items, and "Third" is the first child of the first.
    plan.outline = {{"Start", 0, {{"Third", 2, {}}}}, {"Last", 3, {}}};
    ShownPanel shown;
    shown.panel.load(make_pdf(dir.file("outlined.pdf"), plan));
    ASSERT_TRUE(shown.laid_out());
    QTreeWidget* real = parts(shown.panel).toc_tree;
    ASSERT_EQ(real->topLevelItemCount(), 2);
    QTreeWidgetItem* third = real->topLevelItem(0)->child(0);
    ASSERT_NE(third, nullptr);
    // Lets the layout settle so scroll_to_page and max_scroll_y hold their final values before the
    // click.
    settle();
    shown.panel._on_toc_item(third);
    // The view cannot scroll past max_scroll_y, so the expected offset is page 2's top clamped to
    // that limit. It must still be above 0.
    EXPECT_EQ(parts(shown.panel).canvas->scroll_y(),
              std::min(parts(shown.panel).canvas->scroll_to_page(2), parts(shown.panel).canvas->max_scroll_y()));
    EXPECT_GT(parts(shown.panel).canvas->scroll_y(), 0);
    // Page 99 lies beyond the 4 pages, so the click sends the view back to the top.
    third->setData(0, Qt::UserRole, 99);
    shown.panel._on_toc_item(third);
    EXPECT_EQ(parts(shown.panel).canvas->scroll_y(), 0);

    // A document without an outline hides the tree; the button stays for the thumbnails,
    // and the side panel opens on them.
    shown.panel.load(make_pdf(dir.path(), "plain.pdf", 2));
    EXPECT_EQ(real->topLevelItemCount(), 0);
    EXPECT_TRUE(real->isHidden());
    EXPECT_TRUE(parts(shown.panel).side_tabs->isHidden());
    EXPECT_FALSE(parts(shown.panel).toc_btn->isHidden());
    shown.panel._toggle_toc();
    EXPECT_FALSE(parts(shown.panel).side_tabs->isHidden());
    // Tab 0 is hidden for lack of an outline, so the side panel opens on the thumbnails.
    EXPECT_FALSE(parts(shown.panel).side_tabs->isTabVisible(0));
    EXPECT_EQ(parts(shown.panel).side_tabs->currentWidget(), parts(shown.panel).thumbs);
}

TEST_F(ViewerPanel, ThumbnailsRenderOnlyInViewMarkThePageAndLeadToIt)
{
    TempDir dir;
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    // With 300 pages, rendering every thumbnail would be costly. The test checks that only rows in
    // view are rendered and kept.
    panel.load(make_pdf(dir.path(), "long.pdf", 300));
    ASSERT_TRUE(shown.laid_out());
    panel._toggle_toc();
    ThumbnailView* thumbs = parts(panel).thumbs;
    ThumbnailModel* model = thumbs->thumbnails();
    ASSERT_EQ(model->rowCount(), 300);
    // Waits until some thumbnails exist and none are pending, so the counts below are final.
    ASSERT_TRUE(wait_until([&] { return model->thumbnail_count() > 0 && model->pending_count() == 0; }));
    const auto [first, last] = thumbs->visible_rows();
    EXPECT_EQ(first, 0);
    EXPECT_LT(model->thumbnail_count(), 20);  // only the rows in view, not 300
    // Every row in view has a thumbnail, yet fewer than 20 exist in all. Rows outside the view are
    // never rendered.
    EXPECT_GE(model->thumbnail_count(), last - first + 1);
    const QIcon shown_first = model->data(model->index(0), Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(shown_first.isNull());

    // The page in view is marked and kept in view in the panel.
    parts(panel).canvas->scroll_to_y(parts(panel).canvas->scroll_to_page(150));
    settle();
    EXPECT_EQ(thumbs->currentIndex().row(), 150);
    const auto rows = thumbs->visible_rows();
    EXPECT_LE(rows.first, 150);
    EXPECT_GE(rows.second, 150);
    // Waits for pending renders and settles so the rows in view are drawn before one is clicked.
    ASSERT_TRUE(wait_until([&] { return model->pending_count() == 0; }));
    settle(100);

    // A click on a thumbnail goes to its page.
    const QModelIndex target = model->index(rows.first);
    // Clicks the centre of the first visible row. The canvas must then report that row as its
    // current page.
    QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, thumbs->visualRect(target).center());
    settle();
    EXPECT_EQ(panel.current_page(), rows.first);

    // The memory budget holds: far rows are dropped.
    model->set_budget(0);
    model->trim(rows.first, rows.second);
    EXPECT_LE(model->thumbnail_count(), rows.second - rows.first + 1);

    // A dropped thumbnail is freed: drawing it left no copy anywhere else (Qt's own pixmap
    // icons keep what they draw in the shared pixmap cache, past the budget).
    thumbs->grab();
    const QPixmap drawn = model->pixmap(rows.first);
    // Keeping only row 299 drops rows.first. Its pixmap must then have a new cache key, and the
    // copy taken before must be the sole holder of its data.
    model->trim(299, 299);
    ASSERT_TRUE(wait_until([&] { return model->pending_count() == 0; }));
    EXPECT_TRUE(model->pixmap(rows.first).cacheKey() != drawn.cacheKey()) << "the row was dropped";
    EXPECT_TRUE(drawn.isDetached()) << "the drawn thumbnail is still held elsewhere";
}

TEST_F(ViewerPanel, SearchHighlightsRepaintTheViewAsTheyChange)
{
    TempDir dir;
    PdfPlan plan;
    PagePlan page;
    page.lines = {"compile once, compile twice"};
    plan.pages.push_back(page);
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.file("doc.pdf"), plan));
    ASSERT_TRUE(shown.laid_out());
    settle();
    // Counts paint events on the viewport without consuming them, because the filter returns
    // false.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    parts(panel).canvas->viewport()->installEventFilter(&counter);
    panel._toggle_search();
    ASSERT_TRUE(shown.search_done("compile"));
    settle();
    // The single line holds "compile" twice, so there are two highlights on the same line.
    ASSERT_EQ(parts(panel).canvas->search_highlights().size(), 2);
    // Moving to the next hit on the same line scrolls nothing: the view still repaints.
    counter.paints = 0;
    const qint64 scroll = parts(panel).canvas->scroll_y();
    // The next hit sits on the same line, so the scroll position does not change. A repaint must
    // still happen so the new current hit is coloured.
    panel._search_next();
    settle();
    EXPECT_EQ(parts(panel).canvas->scroll_y(), scroll);
    EXPECT_GT(counter.paints, 0) << "the current hit's new colour is painted at once";
    // Clearing the search takes the highlights off the view at once.
    counter.paints = 0;
    // Emptying the field must repaint at once to take the highlights off.
    parts(panel).search_input->setText(QString());
    settle();
    EXPECT_GT(counter.paints, 0);
    parts(panel).canvas->viewport()->removeEventFilter(&counter);
}

TEST_F(ViewerPanel, SearchCountsWrapsAndHighlights)
{
    TempDir dir;
    PdfPlan plan;
    // Matching ignores case. Page 0 has 2 hits ("apple", "Apple"), page 2 has 3, and page 4 has 1,
    // for 6 in all on pages 0, 2 and 4.
    const QStringList pages[] = {{"apple pie", "Apple tart"}, {"no fruit"}, {"apple", "apple", "APPLE"}, {"nothing"}, {"an apple"}};
    for (const QStringList& lines : pages) {
        PagePlan page;
        page.lines = lines;
        plan.pages.push_back(page);
    }
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.file("fruit.pdf"), plan));
    ASSERT_TRUE(shown.laid_out());
    settle();
    panel._toggle_search();
    EXPECT_FALSE(parts(panel).search_bar->isHidden());

    // Spaces around the query are ignored, so "  apple " finds the same 6 hits.
    ASSERT_TRUE(shown.search_done("  apple "));
    EXPECT_EQ(parts(panel).search_count->text(), "1 / 6");
    QList<int> hit_pages;  // the pages with hits, in order
    for (const auto& [page, rect] : parts(panel).canvas->search_highlights())
        if (hit_pages.isEmpty() || hit_pages.last() != page)
            hit_pages << page;
    ASSERT_EQ(hit_pages.size(), 3);
    EXPECT_EQ(hit_pages[1], 2);
    EXPECT_EQ(parts(panel).canvas->search_highlights().size(), 6);
    EXPECT_EQ(parts(panel).canvas->current_search_hit(), 0);

    QStringList counter;
    for (int i = 0; i < 6; ++i) {
        panel._search_next();
        counter << parts(panel).search_count->text();
    }
    // Six steps forward from hit 1 reach 6 / 6, then wrap back to 1 / 6.
    EXPECT_EQ(counter, (QStringList{"2 / 6", "3 / 6", "4 / 6", "5 / 6", "6 / 6", "1 / 6"}));
    // Stepping back from the first hit wraps to the last one, index 5.
    panel._search_prev();
    EXPECT_EQ(parts(panel).search_count->text(), "6 / 6");
    EXPECT_EQ(parts(panel).canvas->current_search_hit(), 5);
    // The current hit's top is put 100 pixels below the top of the view (as far as the
    // scroll range allows).
    const auto& [page, rect] = parts(panel).canvas->search_highlights()[5];
    // Page offset plus the hit's top in points times pixels per point gives the hit's pixel
    // position. Subtracting 100 leaves that margin above it.
    const qint64 wanted = parts(panel).canvas->scroll_to_page(page) + qint64(rect.top() * parts(panel).canvas->pixels_per_point()) - 100;
    EXPECT_EQ(parts(panel).canvas->scroll_y(), std::min(wanted, parts(panel).canvas->max_scroll_y()));

    // Not found: 0 / 0; Return searches again.
    ASSERT_TRUE(shown.search_done("banana"));
    EXPECT_EQ(parts(panel).search_count->text(), "0 / 0");
    EXPECT_TRUE(parts(panel).canvas->search_highlights().isEmpty());
    QSignalSpy again(&panel, &PdfViewerPanel::search_finished);
    // Return runs the search again even though the text is unchanged, and the result is reported
    // once more.
    emit parts(panel).search_input->returnPressed();
    EXPECT_TRUE(wait_until([&] { return again.size() == 1; }));
    EXPECT_EQ(parts(panel).search_count->text(), "0 / 0");

    // Clearing the field removes every highlight and blanks the counter.
    ASSERT_TRUE(shown.search_done("apple"));
    // A field of spaces only counts as empty. The counter is blanked, the highlights are removed,
    // and the current hit becomes -1.
    parts(panel).search_input->setText("   ");
    EXPECT_TRUE(parts(panel).search_count->text().isEmpty());
    EXPECT_TRUE(parts(panel).canvas->search_highlights().isEmpty());
    EXPECT_EQ(parts(panel).canvas->current_search_hit(), -1);

    // Closing keeps the field's text; opening again selects it.
    ASSERT_TRUE(shown.search_done("tart"));
    // Closing the bar clears the highlights and the counter but keeps the text. Opening the bar
    // again selects that text so typing replaces it.
    panel._toggle_search();
    EXPECT_TRUE(parts(panel).search_bar->isHidden());
    EXPECT_TRUE(parts(panel).canvas->search_highlights().isEmpty());
    EXPECT_TRUE(parts(panel).search_count->text().isEmpty());
    EXPECT_EQ(parts(panel).search_input->text(), "tart");
    panel._toggle_search();
    EXPECT_EQ(parts(panel).search_input->selectedText(), "tart");
}

TEST_F(ViewerPanel, TypingCancelsEarlierSearchesAndANewDocumentIsSearchedAfresh)
{
    TempDir dir;
    PdfPlan plan;
    for (int i = 0; i < 60; ++i) {
        PagePlan page;
        // Each page has one "quokka" line. "quick quiet" matches "q" and "qu" but not "quo" or
        // "quok", so the final query has exactly 60 hits, one per page.
        page.lines = QStringList{QStringLiteral("quokka %1").arg(i), QStringLiteral("quick quiet")};
        plan.pages.push_back(page);
    }
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.file("many.pdf"), plan));
    ASSERT_TRUE(shown.laid_out());
    panel._toggle_search();
    QSignalSpy done(&panel, &PdfViewerPanel::search_finished);
    for (const char* typed : {"q", "qu", "quo", "quok"})
        parts(panel).search_input->setText(QString::fromLatin1(typed));
    ASSERT_TRUE(wait_until([&] { return !done.isEmpty(); }));
    // Gives the cancelled earlier searches time to report if they still could. A single signal
    // then proves they were dropped.
    settle(200);
    // Only the last query reports, with exactly its own hits.
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toInt(), 60);
    EXPECT_EQ(parts(panel).search_count->text(), "1 / 60");
    EXPECT_EQ(parts(panel).canvas->search_highlights().size(), 60);

    // Another document in the panel while the bar is open: its own hits, not the old ones.
    PdfPlan other;
    PagePlan page;
    page.lines = QStringList{"quokka here", "and quokka there"};
    other.pages = {page};
    done.clear();
    // Loading a document while the bar is open searches the new document for the field's text. It
    // finds 2 quokkas, not the 60 from before.
    panel.load(make_pdf(dir.file("other.pdf"), other));
    ASSERT_TRUE(wait_until([&] { return !done.isEmpty(); }));
    EXPECT_EQ(parts(panel).search_count->text(), "1 / 2");
    EXPECT_EQ(parts(panel).canvas->search_highlights().size(), 2);
}

TEST_F(ViewerPanel, CtrlWheelZoomsWithoutScrolling)
{
    TempDir dir;
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.path(), "doc.pdf", 3));
    ASSERT_TRUE(shown.laid_out());
    settle();
    QWidget* viewport = parts(panel).canvas->viewport();
    QScrollBar* bar = parts(panel).canvas->verticalScrollBar();
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        // A wheel event at (50, 50) in the viewport with a vertical angle delta. 120 is one
        // standard wheel notch in Qt.
        QWheelEvent event(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    // One notch up with Ctrl zooms from 1.0 to 1.25 and leaves the scroll bar at 0.
    wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(parts(panel).canvas->zoom_factor(), 1.25);
    EXPECT_EQ(parts(panel).zoom_lbl->text(), "125%");
    EXPECT_EQ(bar->value(), 0);
    wheel(-120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(parts(panel).canvas->zoom_factor(), 1.0);
    parts(panel).canvas->set_zoom_factor(4.0);
    // At 4.0 a further notch changes nothing, matching the cap seen when 40 is clamped to 4.0.
    wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(parts(panel).canvas->zoom_factor(), 4.0);
    EXPECT_EQ(parts(panel).zoom_lbl->text(), "400%");
    // Without Ctrl the wheel scrolls.
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(bar->value(), 0);
    EXPECT_DOUBLE_EQ(parts(panel).canvas->zoom_factor(), 4.0);
    // Fit puts the label back to its word.
    parts(panel).fit_btn->click();
    EXPECT_EQ(parts(panel).canvas->zoom_factor(), 1.0);
    EXPECT_EQ(parts(panel).zoom_lbl->text(), t(QStringLiteral("zoom.fit")));
}

TEST_F(ViewerPanel, CopyNoticeShowsAndReverts)
{
    PdfViewerPanel panel;
    // "héllo" counts 5 characters, the accented letter being one. The notice gets the teal style.
    panel._on_text_copied(QStringLiteral("héllo"));
    EXPECT_EQ(parts(panel).sel_status->text(), t(QStringLiteral("viewer.copied"), {{QStringLiteral("n"), 5}}));
    EXPECT_EQ(parts(panel).sel_status->styleSheet(), "color: #0D9488; padding: 4px;");
    panel._on_text_copied(QStringLiteral("x"));
    // Compared as literal English text: with 1 character the message uses the singular.
    EXPECT_EQ(parts(panel).sel_status->text(), "1 character copied to the clipboard");
    // An empty copy shows viewer.no_text in the amber style.
    panel._on_text_copied(QString());
    EXPECT_EQ(parts(panel).sel_status->text(), t(QStringLiteral("viewer.no_text")));
    EXPECT_EQ(parts(panel).sel_status->styleSheet(), "color: #D97706; padding: 4px;");
    // After a delay the label goes back to the viewer.select_copy hint and its style is cleared.
    EXPECT_TRUE(wait_until([&] { return parts(panel).sel_status->text() == t(QStringLiteral("viewer.select_copy")); }, 6000));
    EXPECT_TRUE(parts(panel).sel_status->styleSheet().isEmpty());
}

TEST_F(ViewerPanel, RecentFilesListExistingEntriesAndCanBeRemoved)
{
    TempDir dir;
    QStringList recent;
    for (int i = 1; i <= 5; ++i)
        recent << (i == 2 ? dir.file("gone.pdf") : make_pdf(dir.path(), QStringLiteral("r%1.pdf").arg(i), 1));
    // Adding them in reverse makes get_recent_files return them in the original order, the last
    // one added coming first.
    for (auto it = recent.crbegin(); it != recent.crend(); ++it)
        add_recent_file(*it);
    ASSERT_EQ(get_recent_files(), recent);

    PdfViewerPanel panel;
    // The missing gone.pdf is left out, so there are four links: r1, r3, r4 and r5.
    ASSERT_EQ(parts(panel).recent_links.size(), 4);
    QStringList names;
    for (QPushButton* link : parts(panel).recent_links)
        names << link->text();
    EXPECT_EQ(names, (QStringList{"📄  r1.pdf", "📄  r3.pdf", "📄  r4.pdf", "📄  r5.pdf"}));
    EXPECT_EQ(parts(panel).recent_links[1]->toolTip(), recent[2]);
    EXPECT_EQ(parts(panel).recent_removes[0]->accessibleName(), t(QStringLiteral("btn.remove")));

    // The delete button drops the entry from the settings and hides its row.
    parts(panel).recent_removes[1]->click();
    EXPECT_FALSE(get_recent_files().contains(recent[2]));
    EXPECT_EQ(get_recent_files().size(), 4);
    EXPECT_TRUE(parts(panel).recent_removes[1]->parentWidget()->isHidden());

    // A link loads its file.
    QSignalSpy loaded(&panel, &PdfViewerPanel::loaded);
    // Link 2 is r4.pdf (recent[3]). Clicking it loads that file and reports one load.
    parts(panel).recent_links[2]->click();
    EXPECT_EQ(panel.current_path(), recent[3]);
    EXPECT_EQ(loaded.size(), 1);
    // Re-themed links take the light hover colour.
    panel.update_theme(false);
    EXPECT_TRUE(parts(panel).recent_links[0]->styleSheet().contains("rgba(0,0,0,0.05)"));
}

TEST_F(ViewerPanel, PrintingCoversThePagesChosenInTheDialog)
{
    QPrinter printer;
    struct Case {
        QPrinter::PrintRange range;
        int from, to;
        QPrinter::PageOrder order;
        QList<int> pages;
    };
    const Case cases[] = {
        {QPrinter::AllPages, 0, 0, QPrinter::FirstPageFirst, {0, 1, 2}}, {QPrinter::PageRange, 2, 3, QPrinter::FirstPageFirst, {1, 2}},
        {QPrinter::PageRange, 2, 9, QPrinter::FirstPageFirst, {1, 2}},   {QPrinter::PageRange, 1, 2, QPrinter::LastPageFirst, {1, 0}},
        {QPrinter::CurrentPage, 0, 0, QPrinter::FirstPageFirst, {1}},
    };
    for (const Case& c : cases) {
        printer.setPrintRange(c.range);
        printer.setFromTo(c.from, c.to);
        printer.setPageOrder(c.order);
        // The page numbers set in the printer are one-based, while the result is zero-based. Range
        // 2–3 gives {1, 2}, and 2–9 is clamped to the 3 pages. LastPageFirst reverses the list,
        // and CurrentPage yields only the current page, 1.
        EXPECT_EQ(PdfViewerPanel::_pages_to_print(printer, 3, 1), c.pages) << int(c.range) << " " << c.from << "-" << c.to;
    }
    // Several ranges typed in the dialog ("1, 3").
    QPageRanges ranges;
    ranges.addPage(1);
    ranges.addPage(3);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setPageOrder(QPrinter::FirstPageFirst);
    printer.setPageRanges(ranges);
    EXPECT_EQ(PdfViewerPanel::_pages_to_print(printer, 3, 1), (QList<int>{0, 2}));

    TempDir dir;
    PdfViewerPanel panel;
    QPrinter idle;
    // With no document loaded, printing fails and returns false.
    EXPECT_FALSE(panel._print_pages(idle, {0}));  // no document
    panel.load(make_pdf(dir.path(), "three.pdf", 3));
    QPrinter file_printer;
    file_printer.setOutputFormat(QPrinter::PdfFormat);
    file_printer.setOutputFileName(dir.file("printed.pdf"));
    // PDF output at 72 dpi. Printing range 2–3 of the three-page file must write a two-page PDF.
    file_printer.setResolution(72);
    file_printer.setPrintRange(QPrinter::PageRange);
    file_printer.setFromTo(2, 3);
    ASSERT_TRUE(panel._print_pages(file_printer, PdfViewerPanel::_pages_to_print(file_printer, 3)));
    EXPECT_EQ(read_page_count(dir.file("printed.pdf")), 2);
}

TEST_F(ViewerPanel, ResetToEmptyAndNightMode)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.outline = {{"Start", 0, {}}};
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.file("doc.pdf"), plan));
    ASSERT_TRUE(shown.laid_out());
    // The night button drives the canvas's night mode. The page label reads "1 / 2" on the first
    // page.
    parts(panel).night_btn->setChecked(true);
    EXPECT_TRUE(parts(panel).canvas->night_mode());
    EXPECT_EQ(parts(panel).page_lbl->text(), "1 / 2");
    panel._next_page();
    // The next page is page 1's top, clamped to the largest scroll offset.
    EXPECT_EQ(parts(panel).canvas->scroll_y(), std::min(parts(panel).canvas->scroll_to_page(1), parts(panel).canvas->max_scroll_y()));

    // Back to the empty state: the document, pages, outline and header are gone, the placeholder
    // is shown, and the title and page label return to their empty values.
    panel.reset_to_empty();
    EXPECT_TRUE(panel.current_path().isEmpty());
    EXPECT_EQ(parts(panel).canvas->document(), nullptr);
    EXPECT_EQ(parts(panel).canvas->page_count(), 0);
    EXPECT_TRUE(parts(panel).splitter->isHidden());
    EXPECT_TRUE(parts(panel).toc_tree->isHidden());
    EXPECT_EQ(parts(panel).toc_tree->topLevelItemCount(), 0);
    EXPECT_TRUE(parts(panel).toc_btn->isHidden());
    EXPECT_TRUE(parts(panel).sel_status->isHidden());
    EXPECT_TRUE(parts(panel).header->isHidden());
    EXPECT_FALSE(parts(panel).placeholder->isHidden());
    EXPECT_EQ(parts(panel).title->text(), t(QStringLiteral("viewer.title")));
    EXPECT_EQ(parts(panel).page_lbl->text(), "— / —");
    // Printing and searching without a document do nothing.
    panel._print_pdf();
    panel._run_search(QStringLiteral("x"));
    EXPECT_FALSE(panel._search_running());
}

TEST_F(ViewerPanel, ReopenedDocumentReturnsToItsPageAndZoom)
{
    TempDir dir;
    const QString report = make_pdf(dir.path(), "report.pdf", 12);
    const QString other = make_pdf(dir.path(), "other.pdf", 3);
    {
        ShownPanel shown;
        shown.panel.load(report);
        ASSERT_TRUE(shown.laid_out());
        // Zoom in once to 1.25 and go to page 7, then load another file in the same panel. The
        // place stays recorded for report.pdf.
        parts(shown.panel).canvas->zoom_in();
        settle();
        parts(shown.panel).canvas->scroll_to_y(parts(shown.panel).canvas->scroll_to_page(7));
        settle();
        ASSERT_EQ(shown.panel.current_page(), 7);
        // Another document in the same tab keeps the first one's place.
        shown.panel.load(other);
        ASSERT_TRUE(shown.laid_out());
        EXPECT_EQ(shown.panel.current_page(), 0);
    }
    // A new panel opening report.pdf returns to page 7 at 1.25, so the place is remembered beyond
    // the panel that recorded it.
    ShownPanel shown;
    shown.panel.load(report);
    ASSERT_TRUE(shown.laid_out());
    settle();
    EXPECT_EQ(shown.panel.current_page(), 7);
    EXPECT_DOUBLE_EQ(parts(shown.panel).canvas->zoom_factor(), 1.25);
    // The other document was left at its first page, at fit width.
    ShownPanel second;
    second.panel.load(other);
    ASSERT_TRUE(second.laid_out());
    settle();
    EXPECT_EQ(second.panel.current_page(), 0);
    EXPECT_DOUBLE_EQ(parts(second.panel).canvas->zoom_factor(), 1.0);
}

TEST_F(ViewerPanel, FitPageShowsTheWholePageAndTypedZoomIsTaken)
{
    // A decimal comma, spaces and a percent sign are accepted. Empty input, text, zero, negatives,
    // 5000 and exponent notation are refused.
    EXPECT_EQ(parse_zoom_percent(QStringLiteral("150")), 150.0);
    EXPECT_EQ(parse_zoom_percent(QStringLiteral(" 87,5 % ")), 87.5);
    for (const char* bad : {"", "abc", "0", "-5", "5000", "1e9"})
        EXPECT_FALSE(parse_zoom_percent(QString::fromLatin1(bad))) << bad;
    // A4 at fit width in a 600-pixel-wide view is ~849 pixels tall; a 500-pixel view
    // shows it whole at about 0.58; a landscape page already fits at fit width.
    EXPECT_NEAR(fit_page_factor(QRectF(0, 0, 595, 842), 600, 595, 500, 8), 492.0 / (842 * 600 / 595.0), 1e-9);
    EXPECT_EQ(fit_page_factor(QRectF(0, 0, 842, 595), 600, 842, 500, 8), 1.0);

    TempDir dir;
    ShownPanel shown;
    shown.panel.load(make_pdf(dir.path(), "report.pdf", 6));
    ASSERT_TRUE(shown.laid_out());
    // Scrolled 40 pixels into page 3. Fitting the whole page must snap back to page 3's top, and
    // the next page's top must lie within one viewport height.
    parts(shown.panel).canvas->scroll_to_y(parts(shown.panel).canvas->scroll_to_page(3) + 40);
    settle();
    parts(shown.panel).canvas->fit_page();
    settle();
    SelectCanvas* canvas = parts(shown.panel).canvas;
    const int viewport = parts(shown.panel).canvas->viewport()->height();
    EXPECT_LT(canvas->zoom_factor(), 1.0);
    EXPECT_EQ(shown.panel.current_page(), 3);
    EXPECT_EQ(parts(shown.panel).canvas->scroll_y(), canvas->scroll_to_page(3));
    EXPECT_LE(canvas->scroll_to_page(4) - canvas->scroll_to_page(3), viewport);
    // A typed 2.5 is taken as it is, while 40 is clamped to the maximum of 4.0.
    canvas->set_zoom_factor(2.5);
    settle();
    EXPECT_DOUBLE_EQ(canvas->zoom_factor(), 2.5);
    canvas->set_zoom_factor(40);
    settle();
    EXPECT_DOUBLE_EQ(canvas->zoom_factor(), 4.0);
}

TEST_F(ViewerPanel, SearchStartsAtThePageInViewAndCountsEveryHit)
{
    TempDir dir;
    ShownPanel shown;
    PdfViewerPanel& panel = shown.panel;
    panel.load(make_pdf(dir.path(), "long.pdf", 40));
    ASSERT_TRUE(shown.laid_out());
    // The view starts on page index 25, which is labelled "Page 26".
    parts(panel).canvas->scroll_to_y(parts(panel).canvas->scroll_to_page(25));
    settle();
    ASSERT_EQ(panel.current_page(), 25);
    panel._toggle_search();

    // Every page says "Page N": the first hit shown is page 26's, counted among all 40.
    ASSERT_TRUE(shown.search_done(QStringLiteral("Page")));
    EXPECT_EQ(panel._search_total(), 40);
    // Every page matches once, so there are 40 hits. The current hit is the one on page index 25,
    // shown as the 26th.
    EXPECT_EQ(parts(panel).search_count->text(), "26 / 40");
    EXPECT_EQ(parts(panel).canvas->search_highlights()[parts(panel).canvas->current_search_hit()].first, 25);
    // The hits are in page order whatever order the workers found them in.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(parts(panel).canvas->search_highlights()[i].first, i);
    // Stepping from hit 26 moves to 27 in page order.
    panel._search_next();
    EXPECT_EQ(parts(panel).search_count->text(), "27 / 40");

    // A text found only before the page in view: its first hit is shown.
    parts(panel).canvas->scroll_to_y(parts(panel).canvas->scroll_to_page(30));
    settle();
    ASSERT_TRUE(shown.search_done(QStringLiteral("Page 3")));
    // "Page 3" and "Page 30" … "Page 39": pages 3 and 31 to 40; page 31 is the one in view.
    EXPECT_EQ(panel._search_total(), 11);
    EXPECT_EQ(parts(panel).canvas->search_highlights()[parts(panel).canvas->current_search_hit()].first, 30);
    // "Page 7" matches only page index 6, which lies before the page in view. The search falls
    // back to that sole hit: 1 / 1.
    ASSERT_TRUE(shown.search_done(QStringLiteral("Page 7")));
    EXPECT_EQ(parts(panel).search_count->text(), "1 / 1");
    EXPECT_EQ(parts(panel).canvas->search_highlights()[parts(panel).canvas->current_search_hit()].first, 6);
}
