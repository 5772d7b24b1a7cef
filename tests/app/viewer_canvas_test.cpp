// The page canvas: zoom steps, layout and the page lookups, generations, the image memory
// budget, night mode, selection, note icons and note deletion.

#include "app/constants.h"
#include "app/viewer/canvas.h"
#include "core/mupdf/document.h"
#include "core/settings/i18n.h"
#include "support/fixtures.h"
#include "viewer_support.h"

#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

using namespace folvio;
using namespace folvio::testing;

namespace {

PagePlan text_page(const QStringList& lines, QSizeF size = kA4)
{
    PagePlan page;
    page.size = size;
    page.lines = lines;
    return page;
}

PdfPlan pages_of(std::vector<PagePlan> pages)
{
    PdfPlan plan;
    plan.pages = std::move(pages);
    return plan;
}

// The centre of a word in the view.
QPoint word_centre(const SelectCanvas& canvas, int page, int word)
{
    return canvas._page_word_to_screen(page, canvas.page_words(page)[word].box).center();
}

int word_index(const SelectCanvas& canvas, int page, const QString& text)
{
    const auto& words = canvas.page_words(page);
    for (int k = 0; k < words.size(); ++k)
        if (words[k].text == text)
            return k;
    return -1;
}

// Rewrites the file's startxref so that MuPDF has to repair it when opening.
void break_xref(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype at = bytes.lastIndexOf("startxref");
    ASSERT_GT(at, 0);
    bytes = bytes.left(at) + "startxref\n12\n%%EOF\n";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int notes_on_disk(const QString& path, int page)
{
    return int(mu::text_notes(mu::open_document(path), page).size());
}

}  // namespace

TEST(ViewerCanvas, ZoomStepsFollowTheFixedSequence)
{
    TempDir dir;
    CanvasHost host;
    ASSERT_TRUE(host.load(make_pdf(dir.path(), "doc.pdf", 2)));
    SelectCanvas& canvas = *host.canvas;
    QSignalSpy spy(&canvas, &SelectCanvas::zoom_changed);

    struct Walk {
        double start;
        bool up;
        std::vector<double> factors;
        std::vector<int> percents;
    };
    const Walk walks[] = {
        {1.0, true, {1.25, 1.5625, 1.9531, 2.4414, 3.0517, 3.8146, 4.0, 4.0}, {125, 156, 195, 244, 305, 381, 400, 400}},
        {1.0, false, {0.8, 0.64, 0.512, 0.4096, 0.3277, 0.2622, 0.2098, 0.2, 0.2}, {80, 64, 51, 41, 33, 26, 21, 20, 20}},
        // From the cap the steps never land on 1.0 again.
        {4.0, false, {3.2, 2.56, 2.048, 1.6384, 1.3107, 1.0486, 0.8389}, {320, 256, 205, 164, 131, 105, 84}},
        {0.2, true, {0.25, 0.3125, 0.3906}, {25, 31, 39}},
        // The rounding makes the steps between 1.0 and 3.8146 reversible.
        {3.8146, false, {3.0517, 2.4414, 1.9531, 1.5625, 1.25, 1.0}, {305, 244, 195, 156, 125, 100}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(::testing::Message() << "from " << walk.start << (walk.up ? " up" : " down"));
        canvas.set_zoom_factor(walk.start);
        spy.clear();
        for (size_t i = 0; i < walk.factors.size(); ++i) {
            walk.up ? canvas.zoom_in() : canvas.zoom_out();
            EXPECT_DOUBLE_EQ(canvas.zoom_factor(), walk.factors[i]) << "step " << i;
        }
        ASSERT_EQ(spy.size(), int(walk.percents.size()));
        for (size_t i = 0; i < walk.percents.size(); ++i)
            EXPECT_EQ(spy[int(i)][0].toInt(), walk.percents[i]);
    }
    canvas.zoom_reset();
    EXPECT_EQ(canvas.zoom_factor(), 1.0);
    // Zoom percentages are relative to the fitted width, not to the page's own size.
    EXPECT_NEAR(canvas.pixels_per_point(), canvas.fit_width() / 595.0, 1e-9);
    canvas.zoom_in();
    EXPECT_NEAR(canvas.pixels_per_point(), canvas.fit_width() / 595.0 * 1.25, 1e-9);
}

TEST(ViewerCanvas, LayoutAndPageLookups)
{
    TempDir dir;
    // A portrait page, then a landscape page wider than the view.
    const QString path = make_pdf(dir.file("mixed.pdf"), pages_of({text_page({"a"}), text_page({"b"}, QSizeF(842, 595))}));
    CanvasHost host(500, 400);
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    settle();
    ASSERT_EQ(canvas.page_count(), 2);
    // Fitted to the view (the vertical scroll bar included), at least 300 wide.
    EXPECT_EQ(canvas.fit_width(), canvas.viewport()->width() - 4);
    const PageEntry& first = canvas.entries()[0];
    const PageEntry& second = canvas.entries()[1];
    EXPECT_EQ(first.w, canvas.fit_width());
    EXPECT_EQ(first.h, int(std::nearbyint(842 * canvas.pixels_per_point())));
    EXPECT_EQ(second.y_off, first.h + PAGE_GAP);
    EXPECT_EQ(second.w, int(std::nearbyint(842 * canvas.pixels_per_point())));
    EXPECT_EQ(canvas.doc_width(), second.w);  // wider than the view: scrolls sideways
    EXPECT_GT(canvas.doc_width(), canvas.viewport()->width());
    EXPECT_EQ(canvas.horizontalScrollBar()->maximum(), second.w - canvas.viewport()->width());
    EXPECT_EQ(canvas.doc_height(), second.y_off + second.h + PAGE_GAP);
    // Scrolled sideways, the pages move left; narrower than the view, they are centred.
    canvas.horizontalScrollBar()->setValue(30);
    EXPECT_EQ(canvas._x_origin(), -30);
    EXPECT_EQ(canvas.page_to_view(1, QPointF(0, 0)), QPoint(-30, int(second.y_off)));

    const qint64 gap_y = first.h + 2;  // inside the gap under page 1
    const std::pair<qint64, int> at_y[] = {
        {0, 0}, {first.h - 1, 0}, {gap_y, 0}, {second.y_off, 1}, {second.y_off + second.h + PAGE_GAP + 50, 1}};
    for (const auto& [y, page] : at_y)
        EXPECT_EQ(canvas.page_at_y(y), page) << "y " << y;
    const std::pair<int, qint64> to_page[] = {{-1, 0}, {0, 0}, {1, second.y_off}, {2, 0}};
    for (const auto& [page, y] : to_page)
        EXPECT_EQ(canvas.scroll_to_page(page), y) << "page " << page;

    // A short one-page document does not scroll.
    const QString one = make_pdf(dir.file("one.pdf"), pages_of({text_page({"x"}, QSizeF(300, 100))}));
    ASSERT_TRUE(host.load(one));
    ASSERT_TRUE(wait_until([&] { return canvas.page_count() == 1; }));
    EXPECT_EQ(canvas.doc_height(), canvas.entries()[0].h + PAGE_GAP);
    EXPECT_EQ(canvas.doc_width(), canvas.entries()[0].w);
    EXPECT_EQ(canvas.max_scroll_y(), 0);
    canvas.scroll_to_y(50);
    EXPECT_EQ(canvas.scroll_y(), 0);

    canvas.close_doc();
    EXPECT_EQ(canvas.page_count(), 0);
    EXPECT_EQ(canvas.page_at_y(100), 0);
    EXPECT_EQ(canvas.doc_height(), 0);
    EXPECT_EQ(canvas.verticalScrollBar()->maximum(), 0);
}

TEST(ViewerCanvas, ResizeRescalesOnlyAtFitWidth)
{
    TempDir dir;
    CanvasHost host(500, 400);
    ASSERT_TRUE(host.load(make_pdf(dir.path(), "doc.pdf", 3)));
    SelectCanvas& canvas = *host.canvas;
    settle();
    const int fitted = canvas.entries()[0].w;
    canvas.resize(700, 400);
    canvas._layout_and_schedule();  // what the panel runs after the viewport's resize
    EXPECT_EQ(canvas.entries()[0].w, canvas.viewport()->width() - 4);
    EXPECT_GT(canvas.entries()[0].w, fitted);

    canvas.zoom_in();
    const int zoomed = canvas.entries()[0].w;
    canvas.resize(500, 400);
    canvas._layout_and_schedule();
    EXPECT_EQ(canvas.entries()[0].w, zoomed);
}

TEST(ViewerCanvas, ResultsOfAnOlderLayoutAreDroppedAndRenderedAgain)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 3);
    const QString other = make_pdf(dir.path(), "other.pdf", 2);
    CanvasHost host;
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    const QImage stale(7, 7, QImage::Format_RGB32);

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"zoom", [&] { canvas.zoom_in(); }},
        {"night mode", [&] { canvas.set_night_mode(!canvas.night_mode()); }},
        {"relayout", [&] { canvas._invalidate_and_relayout(); }},
        {"load", [&] { canvas.load(open_shared(other), other); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = canvas.renderer().generation();
        step.act();
        EXPECT_NE(canvas.renderer().generation(), before);
        canvas.renderer().receive(before, 0, stale, {});
        settle(30);
        if (canvas.page_count() > 0 && host.rendered(0))
            EXPECT_NE(canvas.page_image(0).size(), QSize(7, 7));
        // The page comes again, at the new settings.
        ASSERT_TRUE(wait_until([&] { return canvas.page_count() > 0 && host.rendered(0); }));
        const double dpr = canvas.page_image(0).devicePixelRatio();
        EXPECT_EQ(canvas.page_image(0).width(), int(std::ceil(595 * canvas.pixels_per_point() * dpr - 0.01)));
    }
    // After close_doc nothing more is kept.
    const int before = canvas.renderer().generation();
    canvas.close_doc();
    canvas.renderer().receive(before, 0, stale, {});
    EXPECT_EQ(canvas.page_count(), 0);
    // A result of the current generation is kept.
    ASSERT_TRUE(host.load(path));
    canvas.renderer().receive(canvas.renderer().generation(), 1, stale, {});
    EXPECT_EQ(canvas.page_image(1).size(), QSize(7, 7));
}

TEST(ViewerCanvas, ImagesFarFromTheViewAreDroppedAndComeBack)
{
    TempDir dir;
    CanvasHost host(400, 300);
    ASSERT_TRUE(host.load(make_pdf(dir.path(), "long.pdf", 30)));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    const qint64 page_bytes = canvas.renderer().kept_bytes() / std::max(1, canvas.renderer().kept_images());
    canvas.renderer().set_budget(page_bytes * 8);

    // Read down to the last page the way a user does, waiting for each view.
    for (int page = 0; page < canvas.page_count(); ++page) {
        host.scroll_to(canvas.scroll_to_page(page));
        ASSERT_TRUE(host.wait_rendered(page)) << page;
        const auto [first, last] = canvas._visible_range();
        qint64 band = 0;
        for (int i = first; i <= last; ++i)
            if (host.rendered(i))
                band += page_bytes;
        EXPECT_LE(canvas.renderer().kept_bytes(), std::max(canvas.renderer().budget(), band) + page_bytes) << page;
    }
    settle(300);
    const auto [first, last] = canvas._visible_range();
    EXPECT_GE(first, 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(host.rendered(i)) << "page " << i << " is far from the view";
        EXPECT_TRUE(canvas.page_words(i).isEmpty());
    }
    for (int i = first; i <= last; ++i)
        EXPECT_TRUE(wait_until([&] { return host.rendered(i); })) << "page " << i << " is in the band";

    // Back at the top, the first page is rendered again.
    const qint64 delivered = canvas.renderer().rendered_count();
    host.scroll_to(0);
    ASSERT_TRUE(host.wait_rendered(0));
    EXPECT_GT(canvas.renderer().rendered_count(), delivered);
    EXPECT_FALSE(canvas.page_words(0).isEmpty());
}

TEST(ViewerCanvas, NightModeInvertsPagesAndBlackensTheBackground)
{
    TempDir dir;
    CanvasHost host;
    ASSERT_TRUE(host.load(make_pdf(dir.path(), "doc.pdf", 1)));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    EXPECT_EQ(canvas.page_image(0).toImage().pixelColor(3, 3), QColor(255, 255, 255));
    EXPECT_EQ(canvas.background(), QColor(BG_INNER));

    canvas.set_night_mode(true);
    EXPECT_EQ(canvas.background(), QColor("#000000"));
    ASSERT_TRUE(host.wait_rendered(0));
    EXPECT_EQ(canvas.page_image(0).toImage().pixelColor(3, 3), QColor(0, 0, 0));
    canvas.set_dark_mode(false);  // the theme changes while night mode is on
    EXPECT_EQ(canvas.background(), QColor("#000000"));

    const int gen = canvas.renderer().generation();
    canvas.set_night_mode(true);  // no change: no new layout
    EXPECT_EQ(canvas.renderer().generation(), gen);
    canvas.set_night_mode(false);
    EXPECT_EQ(canvas.background(), QColor(LN));
    ASSERT_TRUE(host.wait_rendered(0));
    EXPECT_EQ(canvas.page_image(0).toImage().pixelColor(3, 3), QColor(255, 255, 255));
}

TEST(ViewerCanvas, ClicksAndDragsSelectWholeWords)
{
    TempDir dir;
    const QString path = make_pdf(dir.file("text.pdf"),
                                  pages_of({text_page({"Hello world", "again here"}), text_page({"second page words"})}));
    CanvasHost host(600, 1400);
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    ASSERT_TRUE(host.wait_rendered(1));
    QSignalSpy copied(&canvas, &SelectCanvas::text_copied);

    const int hello = word_index(canvas, 0, "Hello"), world = word_index(canvas, 0, "world");
    const int again = word_index(canvas, 0, "again"), second = word_index(canvas, 1, "second");
    ASSERT_GE(hello, 0);
    ASSERT_GE(again, 0);

    // A click on a word selects it, copies it and reports it.
    drag(canvas.viewport(), word_centre(canvas, 0, world), word_centre(canvas, 0, world) + QPoint(2, 1));
    EXPECT_EQ(canvas.selected_text(), "world");
    EXPECT_EQ(QApplication::clipboard()->text(), "world");
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.last()[0].toString(), "world");

    // A click in the left margin selects the nearest word, however far.
    drag(canvas.viewport(), QPoint(2, word_centre(canvas, 0, hello).y()), QPoint(2, word_centre(canvas, 0, hello).y()));
    EXPECT_EQ(canvas.selected_text(), "Hello");

    // Across lines: two words on one line make one band; the line's last word is not
    // stretched to the next line.
    drag(canvas.viewport(), word_centre(canvas, 0, hello), word_centre(canvas, 0, again));
    EXPECT_EQ(canvas.selected_text(), "Hello world again");
    const QList<QRect> rects = canvas.selection_rects();
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0].x() + rects[0].width(), rects[1].x());
    EXPECT_EQ(rects[1], canvas._page_word_to_screen(0, canvas.page_words(0)[world].box));

    // The selection stays on its words when the layout changes (zoom, a wider window).
    const int width_before = canvas.entries()[0].w;
    canvas.zoom_in();
    ASSERT_TRUE(wait_until([&] { return canvas.entries()[0].w != width_before && !canvas.page_words(0).isEmpty(); }));
    const QList<QRect> zoomed = canvas.selection_rects();
    ASSERT_EQ(zoomed.size(), 3);
    EXPECT_EQ(zoomed[1], canvas._page_word_to_screen(0, canvas.page_words(0)[world].box));
    EXPECT_NE(zoomed[1], rects[1]);
    canvas.zoom_reset();
    ASSERT_TRUE(wait_until(
        [&] { return canvas.entries()[0].w == width_before && !canvas.page_words(0).isEmpty() && !canvas.page_words(1).isEmpty(); }));

    // Dragging upwards from page 2 to page 1 selects from the page-1 word on.
    drag(canvas.viewport(), word_centre(canvas, 1, second), word_centre(canvas, 0, again));
    EXPECT_EQ(canvas.selected_text(), "again here second");
    EXPECT_EQ(copied.last()[0].toString(), "again here second");

    // Ctrl+C copies the selection; without one the key is passed on.
    QApplication::clipboard()->setText("other");
    QKeyEvent ctrl_c(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&canvas, &ctrl_c);
    EXPECT_TRUE(ctrl_c.isAccepted());
    EXPECT_EQ(QApplication::clipboard()->text(), "again here second");

    // More than 50 pixels below the last page nothing is near: the selection is empty and
    // the release says so. (A short page leaves room under it: the canvas is 400 high.)
    ASSERT_TRUE(host.load(make_pdf(dir.file("short.pdf"), pages_of({text_page({"short"}, QSizeF(600, 150))}))));
    ASSERT_TRUE(wait_until([&] { return canvas.page_count() == 1 && host.rendered(0); }));
    const int below = canvas._view_top(0) + canvas.entries()[0].h + 51;
    ASSERT_LT(below, canvas.viewport()->height());
    drag(canvas.viewport(), QPoint(100, below), QPoint(100, below));
    EXPECT_TRUE(canvas.selected_text().isEmpty());
    EXPECT_TRUE(canvas.selection_rects().isEmpty());
    EXPECT_EQ(copied.last()[0].toString(), QString());
    drag(canvas.viewport(), QPoint(100, below - 2), QPoint(100, below - 2));  // within 50 pixels
    EXPECT_EQ(canvas.selected_text(), "short");
    drag(canvas.viewport(), QPoint(100, below), QPoint(100, below));
    QKeyEvent passed(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&canvas, &passed);
    EXPECT_FALSE(passed.isAccepted());
}

TEST(ViewerCanvas, UnrenderedPagesAreSkippedBySelection)
{
    TempDir dir;
    std::vector<PagePlan> pages;
    for (int i = 1; i <= 5; ++i)
        pages.push_back(text_page({QStringLiteral("word%1").arg(i)}, QSizeF(300, 200)));
    CanvasHost host(400, 3000);
    ASSERT_TRUE(host.load(make_pdf(dir.file("five.pdf"), pages_of(pages))));
    SelectCanvas& canvas = *host.canvas;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(host.wait_rendered(i));
    // Pages 3 and 4 as if not rendered yet: their images arrive again, without words.
    for (int i : {2, 3})
        canvas.renderer().receive(canvas.renderer().generation(), i, canvas.page_image(i).toImage(), {});
    ASSERT_TRUE(canvas.page_words(2).isEmpty());
    drag(canvas.viewport(), word_centre(canvas, 1, 0), word_centre(canvas, 4, 0));
    EXPECT_EQ(canvas.selected_text(), "word2 word5");
}

TEST(ViewerCanvas, NoteIconsOpenBalloonsAndClicksDifferFromDrags)
{
    TempDir dir;
    PagePlan page = text_page({"Some text"});
    page.notes = {{QRectF(300, 200, 20, 20), QStringLiteral("Short")},
                  {QRectF(300, 500, 20, 20), QStringLiteral("Other")},
                  {QRectF(100, 600, 20, 20), QString()}};  // an empty note is not shown
    CanvasHost host(700, 1000);
    ASSERT_TRUE(host.load(make_pdf(dir.file("notes.pdf"), pages_of({page}))));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    ASSERT_EQ(canvas.entries()[0].annots.size(), 2);
    QSignalSpy copied(&canvas, &SelectCanvas::text_copied);
    QApplication::clipboard()->setText("untouched");

    // MuPDF may fit a note's icon into its rectangle: take the rectangles it reports.
    const QPoint corner = canvas.page_to_view(0, canvas.entries()[0].annots[0].rect.topLeft());
    const QPoint icon = corner + QPoint(5, 5);
    const QPoint other = canvas.page_to_view(0, canvas.entries()[0].annots[1].rect.topLeft()) + QPoint(5, 5);
    drag(canvas.viewport(), icon, icon + QPoint(3, 3));  // 3 pixels apart: a click
    ASSERT_TRUE(canvas.open_note().has_value());
    EXPECT_EQ(*canvas.open_note(), qMakePair(0, 0));
    EXPECT_EQ(copied.size(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    drag(canvas.viewport(), other, other);
    EXPECT_EQ(*canvas.open_note(), qMakePair(0, 1));
    drag(canvas.viewport(), other, other);
    EXPECT_FALSE(canvas.open_note().has_value());
    // The hit square reaches 8 pixels beyond the icon on every side.
    EXPECT_TRUE(canvas._note_icon_at(corner - QPoint(8, 8)).has_value());
    EXPECT_TRUE(canvas._note_icon_at(corner + QPoint(30, 30)).has_value());
    EXPECT_FALSE(canvas._note_icon_at(corner + QPoint(31, 0)).has_value());
    EXPECT_FALSE(canvas._note_icon_at(corner - QPoint(0, 9)).has_value());

    drag(canvas.viewport(), icon, icon + QPoint(4, 0));  // 4 pixels apart: a drag, not a click
    EXPECT_FALSE(canvas.open_note().has_value());
    EXPECT_EQ(copied.size(), 1);

    // Balloons: at least 140 × 36, at most 300 wide.
    const QRect small = canvas._balloon_rect({QRectF(), QStringLiteral("Short")}, QPoint(10, 20));
    EXPECT_EQ(small.topLeft(), QPoint(10 + NOTE_ICON_SIZE + 6, 20));
    EXPECT_EQ(small.width(), 140);
    EXPECT_GE(small.height(), 36);
    const QRect wide = canvas._balloon_rect({QRectF(), QString(200, QLatin1Char('w'))}, QPoint());
    EXPECT_EQ(wide.width(), 300);
    const QRect tall = canvas._balloon_rect({QRectF(), QStringLiteral("a\nb\nc\nd")}, QPoint());
    EXPECT_GT(tall.height(), small.height());
    // Near the right edge the balloon opens to the left of the icon, inside the page.
    const QPoint edge(canvas._x_origin() + canvas.doc_width() - NOTE_ICON_SIZE - 4, 20);
    const QRect left = canvas._balloon_rect({QRectF(), QStringLiteral("Short")}, edge);
    EXPECT_EQ(left.right(), edge.x() - 7);
    EXPECT_EQ(left.width(), 140);

    // Painting icons, an open balloon, highlights and a selection together.
    drag(canvas.viewport(), icon, icon);  // opens the first note's balloon
    ASSERT_EQ(canvas.open_note(), std::make_optional(qMakePair(0, 0)));
    canvas.set_search_highlights({{0, QRectF(72, 50, 100, 30)}, {0, QRectF(72, 300, 100, 30)}}, 0);
    const QImage shot = canvas.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(icon + QPoint(2, 8)), QColor("#FBBF24"));
    const QRect balloon = canvas._balloon_rect(canvas.entries()[0].annots[0], corner);
    EXPECT_EQ(shot.pixelColor(balloon.topLeft() + QPoint(6, balloon.height() - 3)), QColor("#FFFDF5"));
    const QColor current = shot.pixelColor(canvas.page_to_view(0, QPointF(80, 65)));
    const QColor plain = shot.pixelColor(canvas.page_to_view(0, QPointF(80, 315)));
    EXPECT_GT(current.red(), current.blue() + 60);  // orange over white
    EXPECT_GT(plain.green(), plain.blue() + 60);    // yellow over white
}

TEST(ViewerCanvas, DeletingANoteSavesTheFile)
{
    TempDir dir;
    PagePlan page = text_page({"Text"});
    // Two notes with the same text: the icon of the second deletes the first match.
    page.notes = {{QRectF(100, 100, 20, 20), QStringLiteral("Same")},
                  {QRectF(100, 300, 20, 20), QStringLiteral(" Same ")},
                  {QRectF(100, 500, 20, 20), QStringLiteral("Keep")}};
    const QString path = make_pdf(dir.file("notes.pdf"), pages_of({page}));
    const QList<mu::TextNote> before = mu::text_notes(mu::open_document(path), 0);
    CanvasHost host(700, 1000);
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    ASSERT_EQ(canvas.entries()[0].annots.size(), 3);
    const QPoint keep_icon = canvas.page_to_view(0, canvas.entries()[0].annots[2].rect.topLeft()) + QPoint(5, 5);
    drag(canvas.viewport(), keep_icon, keep_icon);
    ASSERT_EQ(canvas.open_note(), std::make_optional(qMakePair(0, 2)));

    ASSERT_TRUE(canvas._delete_note(0, 1));
    const QList<mu::TextNote> after = mu::text_notes(mu::open_document(path), 0);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].object_number, before[1].object_number);
    EXPECT_EQ(canvas.entries()[0].annots.size(), 2);
    EXPECT_EQ(*canvas.open_note(), qMakePair(0, 1));  // still the "Keep" note
    EXPECT_EQ(qpdf_check(path), QString());

    // A note whose annotation is gone from the page (taken out of the open document behind
    // the canvas's back): the icon goes, the file is saved anyway.
    ASSERT_EQ(canvas.entries()[0].annots[1].text, "Keep");
    for (const mu::TextNote& note : mu::text_notes(*canvas.document(), 0)) {
        if (note.contents == "Keep")
            mu::delete_annotation(*canvas.document(), 0, note.object_number);
    }
    EXPECT_TRUE(canvas._delete_note(0, 1));
    EXPECT_EQ(notes_on_disk(path, 0), 1);
    EXPECT_EQ(canvas.entries()[0].annots.size(), 1);
    // Saving again and again keeps the file whole.
    ASSERT_TRUE(canvas._delete_note(0, 0));
    EXPECT_EQ(notes_on_disk(path, 0), 0);
    EXPECT_EQ(qpdf_check(path), QString());
    EXPECT_EQ(read_page_text(path, 0), "Text");

    // A later relayout shows what is left.
    canvas.zoom_in();
    EXPECT_TRUE(canvas.entries()[0].annots.isEmpty());
}

TEST(ViewerCanvas, DeletingANoteFromARepairedFileWritesItWhole)
{
    TempDir dir;
    PagePlan page = text_page({"Text"});
    page.notes = {{QRectF(100, 100, 20, 20), QStringLiteral("First")}, {QRectF(100, 300, 20, 20), QStringLiteral("Second")}};
    const QString path = make_pdf(dir.file("broken.pdf"), pages_of({page, text_page({"Two"})}));
    break_xref(path);
    CanvasHost host(700, 1000);
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    ASSERT_EQ(canvas.entries()[0].annots.size(), 2);

    ASSERT_TRUE(canvas._delete_note(0, 0));
    EXPECT_EQ(notes_on_disk(path, 0), 1);
    EXPECT_EQ(qpdf_check(path), QString());
    // The document in memory now describes the rewritten file: the next deletion can be
    // appended to it.
    ASSERT_TRUE(canvas._delete_note(0, 0));
    EXPECT_EQ(notes_on_disk(path, 0), 0);
    EXPECT_EQ(qpdf_check(path), QString());
    EXPECT_EQ(read_page_count(path), 2);
    // Pages still render from the rewritten file.
    canvas.zoom_in();
    EXPECT_TRUE(host.wait_rendered(0));
}

TEST(ViewerCanvas, ContextMenusOfferNoteDeletionOrCopy)
{
    TempDir dir;
    PagePlan page = text_page({"twelve chars here"});
    page.notes = {{QRectF(300, 300, 20, 20), QStringLiteral("Gone soon")}};
    const QString path = make_pdf(dir.file("menu.pdf"), pages_of({page}));
    CanvasHost host(700, 1000);
    ASSERT_TRUE(host.load(path));
    SelectCanvas& canvas = *host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));

    QStringList shown;
    auto answer_menu = [&](int trigger) {
        QTimer::singleShot(50, [&, trigger] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                shown << action->text();
            if (trigger >= 0) {
                menu->setActiveAction(menu->actions().at(trigger));
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &enter);
            } else {
                menu->close();
            }
        });
    };

    // Without a selection and away from icons there is no menu.
    QContextMenuEvent nothing(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(canvas.viewport(), &nothing);
    EXPECT_TRUE(shown.isEmpty());

    // A drag over two words selects them (and copies them; the menu copies them again).
    drag(canvas.viewport(), word_centre(canvas, 0, word_index(canvas, 0, "twelve")),
         word_centre(canvas, 0, word_index(canvas, 0, "chars")));
    ASSERT_EQ(canvas.selected_text(), "twelve chars");
    answer_menu(0);
    QApplication::clipboard()->clear();
    QContextMenuEvent copy(QContextMenuEvent::Mouse, QPoint(5, 5), canvas.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(canvas.viewport(), &copy);
    EXPECT_EQ(shown, QStringList{"  Copy  (12 chars)"});
    EXPECT_EQ(QApplication::clipboard()->text(), "twelve chars");

    shown.clear();
    answer_menu(0);
    const QRectF note = canvas.entries()[0].annots[0].rect;
    const QPoint icon = canvas.page_to_view(0, note.topLeft()) + QPoint(4, 4);
    QContextMenuEvent over_icon(QContextMenuEvent::Mouse, icon, canvas.viewport()->mapToGlobal(icon));
    QApplication::sendEvent(canvas.viewport(), &over_icon);
    EXPECT_EQ(shown, QStringList{t(QStringLiteral("viewer.delete_comment"))});
    EXPECT_TRUE(canvas.entries()[0].annots.isEmpty());
    EXPECT_EQ(notes_on_disk(path, 0), 0);
}

TEST(ViewerCanvas, AClosedCanvasReceivesNoLateRender)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 40);
    auto host = std::make_unique<CanvasHost>(900, 4000);  // a tall view: many jobs at once
    host->canvas->load(open_shared(path), path);
    host->canvas->_layout_and_schedule();
    ASSERT_GT(host->canvas->renderer().pending_renders(), 4);
    auto carrier = host->canvas->renderer().carrier();
    // Closing the document makes the queued jobs stale; deleting the canvas leaves their
    // deliveries without a receiver.
    host->canvas->close_doc();
    EXPECT_EQ(carrier->generation(), host->canvas->renderer().generation());
    delete std::exchange(host->canvas, nullptr);
    EXPECT_EQ(carrier->generation(), -1);
    settle(300);
    QThreadPool::globalInstance()->waitForDone();
    settle(50);
    host.reset();
}

TEST(ViewerCanvas, CopiedTextSpellsLigaturesOut)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QString::fromUtf8("\uFB01le"), "file"},
        {QString::fromUtf8("e\uFB00ect o\uFB03ce ba\uFB04e"), "effect office baffle"},
        {QString::fromUtf8("\uFB02ow \uFB06op"), "flow stop"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectCanvas::expand_ligatures(c.in), c.out) << c.in.toStdString();
}

TEST(ViewerCanvas, RendersOfPagesScrolledFarPastAreStopped)
{
    TempDir dir;
    CanvasHost host;
    ASSERT_TRUE(host.load(make_pdf(dir.path(), "long.pdf", 200)));
    SelectCanvas* canvas = host.canvas;
    ASSERT_TRUE(host.wait_rendered(0));
    // Far down and straight back (no event is handled in between, so no render of the
    // pages down there can have been delivered): their renders are stopped.
    host.scroll_to(canvas->scroll_to_page(150));
    const std::shared_ptr<mu::Cookie> far = canvas->renderer().render_cookie(150);
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->cancelled());
    host.scroll_to(0);
    EXPECT_TRUE(far->cancelled());
    EXPECT_FALSE(canvas->renderer().render_cookie(150));
    QThreadPool::globalInstance()->waitForDone();
    settle(100);
    EXPECT_TRUE(canvas->renderer().error(150).isEmpty());  // a stopped render is no failure

    // Down there again, the page is drawn.
    host.scroll_to(canvas->scroll_to_page(150));
    EXPECT_TRUE(host.wait_rendered(150));
}

namespace {

// n A4 pages, each with its own content stream saying "Page N", written directly: quick
// enough for ten thousand pages.
QString make_long_pdf(const QString& path, int n)
{
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < n; ++i) {
        const QByteArray text = "BT /F1 24 Tf 72 770 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(5 + 2 * i) +
                       " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    }
    return make_raw_pdf(path, objects);
}

// The text of a rendered page's words.
QString page_words(const SelectCanvas& canvas, int page)
{
    QStringList words;
    for (const mu::Word& word : canvas.page_words(page))
        words << word.text;
    return words.join(QLatin1Char(' '));
}

void press(QWidget* w, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void wheel(QWidget* w, int delta)
{
    QWheelEvent event(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

}  // namespace

TEST(ViewerCanvas, EveryPageOfATenThousandPageDocumentIsReachableAtTheLargestZoom)
{
    TempDir dir;
    const int n = 10000;
    CanvasHost host(600, 500);
    ASSERT_TRUE(host.load(make_long_pdf(dir.file("long.pdf"), n)));
    SelectCanvas& canvas = *host.canvas;
    canvas.set_zoom_factor(4.0);
    ASSERT_EQ(canvas.page_count(), n);
    const PageEntry& first = canvas.entries()[0];
    const qint64 band = first.h + PAGE_GAP;  // every page is A4
    // Far taller than any widget can be.
    EXPECT_EQ(canvas.doc_height(), band * n);
    EXPECT_GT(canvas.doc_height(), qint64(QWIDGETSIZE_MAX));
    EXPECT_EQ(canvas.max_scroll_y(), canvas.doc_height() - canvas.viewport()->height());

    // The last page: in view, rendered, and it is page 10000.
    canvas.go_to_page(n - 1);
    EXPECT_EQ(canvas.scroll_y(), canvas.scroll_to_page(n - 1));
    EXPECT_EQ(canvas.current_page(), n - 1);
    ASSERT_TRUE(host.wait_rendered(n - 1));
    EXPECT_EQ(page_words(canvas, n - 1), "Page 10000");
    EXPECT_TRUE(canvas.page_image(0).isNull());  // nothing from the far top

    // The bar dragged to the middle: the page under the top of the view is the one at
    // that document y, and that is the page rendered there.
    QScrollBar* bar = canvas.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const qint64 middle_y = qint64(bar->maximum() / 2) * canvas.scroll_bar_scale();
    EXPECT_EQ(canvas.scroll_y(), middle_y);
    const int middle = int(middle_y / band);
    EXPECT_EQ(canvas.current_page(), middle);
    ASSERT_TRUE(host.wait_rendered(middle));
    EXPECT_EQ(page_words(canvas, middle), QStringLiteral("Page %1").arg(middle + 1));

    // Keys and the wheel at the end of the document.
    press(&canvas, Qt::Key_End);
    EXPECT_EQ(canvas.scroll_y(), canvas.max_scroll_y());
    EXPECT_EQ(canvas.current_page(), n - 1);
    press(&canvas, Qt::Key_Down);
    wheel(canvas.viewport(), -120);
    press(&canvas, Qt::Key_PageDown);
    EXPECT_EQ(canvas.scroll_y(), canvas.max_scroll_y());  // nowhere further to go
    wheel(canvas.viewport(), 120);
    const qint64 after_wheel = canvas.scroll_y();
    EXPECT_LT(after_wheel, canvas.max_scroll_y());
    press(&canvas, Qt::Key_Up);
    EXPECT_LT(canvas.scroll_y(), after_wheel);
    const qint64 before_page_up = canvas.scroll_y();
    press(&canvas, Qt::Key_PageUp);
    EXPECT_EQ(canvas.scroll_y(), before_page_up - canvas.viewport()->height());
    ASSERT_TRUE(host.wait_rendered(canvas.current_page()));
    EXPECT_EQ(page_words(canvas, canvas.current_page()), QStringLiteral("Page %1").arg(canvas.current_page() + 1));
    press(&canvas, Qt::Key_Home);
    EXPECT_EQ(canvas.scroll_y(), 0);
    EXPECT_EQ(canvas.current_page(), 0);
}

TEST(ViewerCanvas, ADocumentTallerThanTheScrollBarsRangeScrollsByAScaleFactor)
{
    TempDir dir;
    const int n = 300;
    CanvasHost host(600, 500);
    ASSERT_TRUE(host.load(make_long_pdf(dir.file("long.pdf"), n)));
    SelectCanvas& canvas = *host.canvas;
    // A bar range far smaller than the document, as an int bar has for a document of
    // billions of pixels.
    canvas.set_scroll_bar_limit(10000);
    canvas.set_zoom_factor(2.0);
    ASSERT_GT(canvas.scroll_bar_scale(), 1);
    QScrollBar* bar = canvas.verticalScrollBar();
    EXPECT_LE(bar->maximum(), 10000);

    // Going to a page is exact, whatever the scale.
    for (int page : {1, 137, n - 2}) {
        canvas.go_to_page(page);
        EXPECT_EQ(canvas.scroll_y(), canvas.scroll_to_page(page)) << page;
        EXPECT_EQ(canvas.current_page(), page);
        EXPECT_EQ(bar->value(), canvas.scroll_y() / canvas.scroll_bar_scale());
    }
    ASSERT_TRUE(host.wait_rendered(n - 2));
    EXPECT_EQ(page_words(canvas, n - 2), QStringLiteral("Page %1").arg(n - 1));

    // The bar moves the view by the scale; its end is the end of the document.
    bar->setValue(1234);
    EXPECT_EQ(canvas.scroll_y(), 1234 * canvas.scroll_bar_scale());
    EXPECT_EQ(canvas.current_page(), canvas.page_at_y(1234 * canvas.scroll_bar_scale()));
    bar->setValue(bar->maximum());
    EXPECT_EQ(canvas.scroll_y(), canvas.max_scroll_y());
    EXPECT_EQ(canvas.current_page(), n - 1);
    press(&canvas, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    press(&canvas, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());

    // A zoom keeps the page at the top of the view.
    canvas.go_to_page(137);
    canvas.zoom_out();
    EXPECT_EQ(canvas.current_page(), 137);
    EXPECT_EQ(canvas.scroll_y(), canvas.scroll_to_page(137));
}
