// The editor: the shared page-layout arithmetic, the edit canvas, the dialogs and the page.

#include "app/constants.h"
#include "app/editor/canvas.h"
#include "app/editor/dialogs.h"
#include "app/editor/tab.h"
#include "app/page_layout.h"
#include "app/styles.h"
#include "app/utils.h"
#include "app/viewer/panel.h"
#include "app/window/window.h"
#include "core/mupdf/edit.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "support/fixtures_tools.h"
#include "viewer_support.h"
#include "window_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Accepts the next modal dialog after letting set fill it in.
template <class Dialog>
void answer_dialog(std::function<void(Dialog*)> set, bool accept = true)
{
    // singleShot(0) runs the lambda once the event loop turns again. That happens inside the modal
    // dialog's own loop, after the caller has opened it. So answer_dialog must be called before
    // the call that opens the dialog. If no modal widget of the given type is active then, nothing
    // is done.
    QTimer::singleShot(0, [set, accept] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        set(dialog);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// This wraps an EditorPage that is shown at a fixed size and records each status line it reports.
// statuses is declared before page, so it is built first and exists when the page's callback is
// stored.
struct Page {
    QStringList statuses;
    EditorPage page{[this](const QString& s) { statuses << s; }};
    Page()
    {
        page.resize(1200, 800);
        page.show();
    }
    void load(const QString& path)
    {
        page._load_pdf(path);
        // _load_pdf returns before the layout exists. Tests call load so they can work with page
        // slots at once.
        wait_until([&] { return !page.canvas()->page_slots().isEmpty(); });
    }
    // The rows are the texts of the pending-edit list, top to bottom, which is how tests check the
    // labels shown to the user.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < page.pending_list()->count(); ++i)
            out << page.pending_list()->item(i)->text();
        return out;
    }
};

// This makes a 20 × 20 black redaction at (x, 10). Tests pass different x values to tell edits
// apart after undo and redo.
PendingEdit redact_at(int page, double x)
{
    PendingEdit e;
    e.type = "redact";
    e.page = page;
    e.rect = QRectF(x, 10, 20, 20);
    e.fill = Qt::black;
    return e;
}

}  // namespace

TEST(PageLayout, ZoomStepsStopAt400And20Percent)
{
    QList<int> up, down;
    // Both loops end only when the limit's percentage appears, so the steps must land exactly on
    // 400 and 20.
    for (double f = 1.0; up.isEmpty() || up.last() != 400;) {
        f = zoom_step_in(f);
        up << zoom_percent(f);
    }
    for (double f = 1.0; down.isEmpty() || down.last() != 20;) {
        f = zoom_step_out(f);
        down << zoom_percent(f);
    }
    // Each step in multiplies by 1.25 and is rounded to a percent. 1.25³ is 1.953, giving 195. The
    // seventh step, 4.77, is held at 400. Each step out multiplies by 0.8: 0.8⁵ is 0.328, giving
    // 33 by rounding. The eighth step, 0.168, is held at 20.
    EXPECT_EQ(up, (QList<int>{125, 156, 195, 244, 305, 381, 400}));
    EXPECT_EQ(down, (QList<int>{80, 64, 51, 41, 33, 26, 21, 20}));
    // At a limit, a further step returns the same factor.
    EXPECT_EQ(zoom_step_in(4.0), 4.0);
    EXPECT_EQ(zoom_step_out(0.2), 0.2);
}

TEST(PageLayout, GapRowsBelongToThePagesAboveAndBelow)
{
    // Heights 50, 50 and 40 with a gap of 4 give tops 0, 54 and 108. The column height is 108 + 40
    // = 148.
    const QList<PageSlot> column = layout_pages({QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50), QRectF(0, 0, 80, 40)}, 1.0, 4);
    ASSERT_EQ(column.size(), 3);
    EXPECT_EQ(column[1].top, 54);
    EXPECT_EQ(column[2].top, 108);
    EXPECT_EQ(column_height(column), 148);
    const struct {
        int y, page;
    } cases[] = {{0, 0}, {49, 0}, {50, 0}, {51, 0}, {52, 1}, {53, 1}, {54, 1}, {107, 2}, {500, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(page_at(column, c.y, 4), c.page) << "y " << c.y;
    // The rows 60–70 lie inside page 1 only. The last argument widens the range on each side and
    // is clamped to the column's pages 0–2.
    EXPECT_EQ(visible_range(column, 60, 70, 0), (QPair<int, int>{1, 1}));
    EXPECT_EQ(visible_range(column, 60, 70, 2), (QPair<int, int>{0, 2}));
    EXPECT_EQ(layout_pages({QRectF(0, 0, 100.5, 10)}, 1.0, 4)[0].width, 100) << "halves to even";
}

TEST(EditCanvas, RubberBandClicksAndStrokes)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 3);
    Page p;
    p.load(path);
    PdfEditCanvas* canvas = p.page.canvas();
    QSignalSpy rects(canvas, &PdfEditCanvas::rect_selected);
    QSignalSpy clicks(canvas, &PdfEditCanvas::point_clicked);
    QSignalSpy strokes(canvas, &PdfEditCanvas::stroke_finished);
    // Viewport pixels become page points by dividing by the zoom, because the view is at its
    // top-left and page 0 starts at 0.
    const double z = canvas->zoom();

    // 3 pixels right and down: a 4 × 4 band, a rectangle.
    drag(canvas->viewport(), {100, 100}, {103, 103});
    // rect_selected carries the page index and the rectangle in page points.
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0][0].toInt(), 0);
    const QRectF r = rects[0][1].toRectF();
    EXPECT_NEAR(r.left(), 100 / z, 1e-9);
    EXPECT_NEAR(r.right(), 103 / z, 1e-9);
    // 2 pixels: a band 3 wide, so a click at the release point.
    drag(canvas->viewport(), {100, 100}, {102, 102});
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_NEAR(clicks[0][1].toPointF().x(), 102 / z, 1e-9);
    // A band whose top-left corner is on page 2 belongs to page 2 even reaching into page 3.
    const int top2 = canvas->scroll_to_page(1);
    drag(canvas->viewport(), {50, top2 + 5}, {150, canvas->scroll_to_page(2) + 40});
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[1][0].toInt(), 1);
    EXPECT_NEAR(rects[1][1].toRectF().top(), 5 / z, 1e-9);

    // Draw mode: moves under 2 pixels are dropped, points clamped to the stroke's page.
    canvas->set_draw_mode(true, QColor(Qt::blue), 3);
    // The move to (11, 10) is 1 pixel from the press and dropped. The move to (12, 10) is 2 pixels
    // away and kept. The release at (-30, -30) lies off page 0 and is clamped to (0, 0). This
    // gives three points: press, kept move and clamped end.
    send_mouse(canvas->viewport(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(canvas->viewport(), QEvent::MouseMove, {11, 10}, Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas->viewport(), QEvent::MouseMove, {12, 10}, Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas->viewport(), QEvent::MouseMove, {-30, -30}, Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas->viewport(), QEvent::MouseButtonRelease, {-30, -30}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(strokes.size(), 1);
    const auto points = strokes[0][1].value<QList<QPointF>>();
    ASSERT_EQ(points.size(), 3);
    // Stroke points are rounded to hundredths of a point, hence round(v * 100) / 100.
    EXPECT_EQ(points[1], QPointF(std::round(12 / z * 100) / 100, std::round(10 / z * 100) / 100));
    EXPECT_EQ(points[2], QPointF(0, 0));
    // A press and release without movement draws nothing.
    send_mouse(canvas->viewport(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(canvas->viewport(), QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(strokes.size(), 1);
}

TEST(EditCanvas, NoteIconsAndExistingNotes)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    plan.pages[0].notes = {Note{{300, 300, 24, 24}, "Existing"}};
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    PdfEditCanvas canvas;
    canvas.resize(600, 900);
    canvas.show();
    canvas.load(path);
    wait_until([&] { return !canvas.page_slots().isEmpty(); });
    const double z = canvas.zoom();
    PendingEdit note;
    note.type = "note";
    note.point = {100, 200};
    note.text = "Mine";
    canvas.set_overlays({note});
    // The icon square sits above the point; the hit area is 10 pixels wider on every side.
    const QPoint corner(int(100 * z), int(200 * z));
    // _note_icon_at gives the overlay index under a pixel, or -1. The widened area behaves as a
    // half-open rectangle: x −10 and y 9 below the point are inside, while y 10 and x −11 are not.
    EXPECT_EQ(canvas._note_icon_at(corner + QPoint(5, -5)), 0);
    EXPECT_EQ(canvas._note_icon_at(corner + QPoint(-10, 9)), 0);
    EXPECT_EQ(canvas._note_icon_at(corner + QPoint(0, 10)), -1);
    EXPECT_EQ(canvas._note_icon_at(corner + QPoint(-11, 0)), -1);
    EXPECT_EQ(canvas._note_icon_at(corner + QPoint(0, -EDIT_NOTE_ICON_SIZE - 11)), -1);

    // Clicks on an icon toggle its bubble and are not passed on as point_clicked, which the zero
    // count confirms.
    QSignalSpy clicks(&canvas, &PdfEditCanvas::point_clicked);
    drag(canvas.viewport(), corner + QPoint(5, -5), corner + QPoint(5, -5));
    EXPECT_EQ(canvas.open_note(), 0);
    drag(canvas.viewport(), corner + QPoint(5, -5), corner + QPoint(5, -5));
    EXPECT_EQ(canvas.open_note(), -1) << "a second click closes the bubble";
    EXPECT_EQ(clicks.size(), 0);

    // A click on the document's own note adds a display-only overlay and opens it.
    const QPoint existing(int(310 * z), int(310 * z));
    drag(canvas.viewport(), existing, existing);
    ASSERT_EQ(canvas.overlays().size(), 2);
    EXPECT_TRUE(canvas.overlays()[1]._existing);
    EXPECT_EQ(canvas.overlays()[1].text, "Existing");
    EXPECT_EQ(canvas.open_note(), 1);
    // A click on bare page closes the open bubble and is an ordinary point click, the only one
    // counted in this test.
    drag(canvas.viewport(), {20, 20}, {20, 20});
    EXPECT_EQ(canvas.open_note(), -1);
    EXPECT_EQ(clicks.size(), 1);
}

TEST(EditCanvas, SpanLookupAndMemoryBudget)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(12);
    plan.pages[0].lines = QStringList{"Alpha beta"};  // baseline 96
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    Page p;
    // The budget is set before loading, so it applies from the first render.
    p.page.canvas()->renderer().set_budget(1);  // only the band's images are kept
    p.load(path);
    PdfEditCanvas* canvas = p.page.canvas();
    // y 90 lies above the baseline 96. y 120 is 24 points below it and inside the 30-point reach.
    // y 140 is 44 points below it and finds nothing.
    EXPECT_EQ(canvas->get_span_at(0, {80, 90})->text, "Alpha beta");
    EXPECT_EQ(canvas->get_span_at(0, {80, 120})->text, "Alpha beta") << "within 30 points";
    EXPECT_FALSE(canvas->get_span_at(0, {80, 140}).has_value());
    // The check waits for the first images and for idle worker threads before scrolling. Otherwise
    // renders still under way for the first pages could be counted later.
    wait_until([&] { return canvas->renderer().kept_images() > 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; });
    p.page.canvas()->verticalScrollBar()->setValue(canvas->scroll_to_page(11));
    settle(300);
    // Rendering for the newly shown last pages runs on the global thread pool. waitForDone and the
    // settles let it finish and let pages far from the view be dropped.
    QThreadPool::globalInstance()->waitForDone();
    settle(200);
    // The kept images may cover BUFFER_PGS pages on each side of the view plus a few in view, even
    // with a budget of 1.
    EXPECT_LE(canvas->renderer().kept_images(), 2 * BUFFER_PGS + 3) << "pages far from the view are dropped";
}

namespace {

// An A4 page and then n pages 10 points wide and 14,400 high (the largest a PDF page may
// be): a column of pages far taller than any widget can be, yet cheap to render.
QString make_tall_pdf(const QString& path, int n)
{
    // The /Kids list references objects 3 to 3 + n, one for each of the n + 1 pages. This assumes
    // objects are numbered from 1 in list order: catalog 1, page tree 2, then the pages. For n = 2
    // it gives "3 0 R 4 0 R 5 0 R " and /Count 3.
    QByteArray kids;
    for (int i = 0; i <= n; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n + 1) + " >>",
    };
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";
    for (int i = 0; i < n; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 14400] >>";
    return make_raw_pdf(path, objects);
}

// A left click at a point of the scroll area's view, delivered to the widget under it.
void click_view(QAbstractScrollArea* area, QPoint at)
{
    // A click is sent to the child widget covering the point, in that child's coordinates, because
    // an event sent to the viewport itself does not reach its children.
    QWidget* target = area->viewport();
    if (QWidget* child = target->childAt(at)) {
        at = child->mapFrom(target, at);
        target = child;
    }
    drag(target, at, at);
}

}  // namespace

TEST(EditCanvas, TheLastPageOfAColumnTallerThanAnyWidgetIsReachable)
{
    TempDir dir;
    const int n = 1500;
    // 1500 pages of 14,400 points make a column of 21,600,000 points at zoom 1. That is more than
    // QWIDGETSIZE_MAX, which is 16,777,215.
    const QString path = make_tall_pdf(dir.file("tall.pdf"), n);
    Page p;
    p.load(path);
    PdfEditCanvas* canvas = p.page.canvas();
    QAbstractScrollArea* area = p.page.canvas();
    ASSERT_EQ(canvas->page_count(), n + 1);
    const int last = n;
    ASSERT_GT(canvas->scroll_to_page(last), QWIDGETSIZE_MAX) << "the column must be taller than a widget can be";

    // The page buttons and the scroll bar take the view to the last page, and it is drawn.
    p.page.show_page(last);
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_EQ(bar->value(), canvas->scroll_to_page(last));
    // wait_until returns whether its condition came true, so a page that is never drawn fails here
    // instead of hanging.
    ASSERT_TRUE(wait_until([&] { return !canvas->renderer().image(last).isNull(); }));
    // The scroll bar's own maximum must also reach the last page, not only show_page.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(wait_until([&] { return !canvas->renderer().image(last).isNull(); }));

    // A click on it is a point of that page.
    p.page.show_page(last);
    QSignalSpy clicks(canvas, &PdfEditCanvas::point_clicked);
    const double z = canvas->zoom();
    // show_page puts the last page's top at the view's top. So viewport pixel (5z, 100z) is the
    // point (5, 100) on that page, except for truncation to whole pixels.
    click_view(area, QPoint(int(5 * z), int(100 * z)));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), last);
    EXPECT_NEAR(clicks[0][1].toPointF().x(), int(5 * z) / z, 1e-9);
    EXPECT_NEAR(clicks[0][1].toPointF().y(), int(100 * z) / z, 1e-9);
}

TEST(EditCanvas, ZoomKeepsThePlaceInView)
{
    TempDir dir;
    Page p;
    p.load(make_pdf(dir.path(), "doc.pdf", 4));
    PdfEditCanvas* canvas = p.page.canvas();
    QSignalSpy clicks(canvas, &PdfEditCanvas::point_clicked);
    // The helper learns the page point under a viewport pixel by clicking there and reading the
    // last point_clicked signal.
    const auto pdf_point_at = [&](QPoint at) {
        click_view(canvas, at);
        return std::make_pair(clicks.last()[0].toInt(), clicks.last()[1].toPointF());
    };
    p.page.show_page(1);
    // The extra 150 pixels put the mouse inside page 2 instead of at a page top, so a drift in the
    // anchor would change the point.
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->value() + 150);
    const QPoint mouse(200, 300);
    const auto before = pdf_point_at(mouse);

    // Ctrl+wheel zooms about the point under the mouse.
    QWheelEvent wheel(QPointF(mouse), canvas->viewport()->mapToGlobal(QPointF(mouse)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas->viewport(), &wheel);
    ASSERT_EQ(zoom_percent(canvas->zoom_factor()), 125);
    const auto after = pdf_point_at(mouse);
    EXPECT_EQ(after.first, before.first);
    // The tolerance is 1.5 viewport pixels expressed in page points at the new zoom.
    EXPECT_NEAR(after.second.x(), before.second.x(), 1.5 / canvas->zoom());
    EXPECT_NEAR(after.second.y(), before.second.y(), 1.5 / canvas->zoom());

    // The zoom buttons keep the point at the top-left corner of the view.
    const auto top_before = pdf_point_at({0, 0});
    // One step out from 125 percent multiplies by 0.8 and returns to 100 percent, with the view's
    // top-left corner kept in place.
    canvas->zoom_out();
    const auto top_after = pdf_point_at({0, 0});
    EXPECT_EQ(top_after.first, top_before.first);
    EXPECT_NEAR(top_after.second.y(), top_before.second.y(), 1.5 / canvas->zoom());
}

TEST(EditCanvas, TextReplacementPreviewStaysOnItsOwnLine)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Replace this line", "The line below"};
    Page p;
    p.load(make_pdf(dir.file("doc.pdf"), plan));
    PdfEditCanvas* canvas = p.page.canvas();
    ASSERT_TRUE(wait_until([&] { return canvas->renderer().kept_images() > 0; }));
    const auto first = canvas->get_span_at(0, {80, 90});
    const auto below = canvas->get_span_at(0, {80, 120});
    ASSERT_TRUE(first && below);
    ASSERT_NE(first->text, below->text);
    // The plain picture is grabbed before the overlay is set, so every differing pixel is the
    // preview's doing.
    const QImage plain = canvas->grab().toImage();
    PendingEdit e;
    e.type = "text_edit";
    e.bbox = first->box;
    e.old_text = first->text;
    e.new_text = "New words";
    e.size = first->size;
    canvas->set_overlays({e});
    const QImage shown = canvas->grab().toImage();
    ASSERT_EQ(plain.size(), shown.size());
    const double z = canvas->zoom();
    const auto screen = [z](const QRectF& r) { return QRectF(r.left() * z, r.top() * z, r.width() * z, r.height() * z); };
    // Every pixel the preview changes lies on the replaced span (and its outline); the
    // line below looks as it did. (The spans' boxes overlap by a few points: the line
    // below is the part of its box under the replaced one.)
    const QRectF own = screen(first->box).adjusted(-2, -2, 2, 2);
    QRectF next = screen(below->box);
    // Starting next at the bottom of the widened box leaves out the overlap between the two spans'
    // boxes.
    next.setTop(own.bottom());
    int changed = 0, outside = 0, on_next = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (plain.pixel(x, y) == shown.pixel(x, y))
                continue;
            ++changed;
            // Pixels are tested at their centres, x + 0.5 and y + 0.5, so a pixel on a box edge
            // counts by where most of it lies.
            const QPointF at(x + 0.5, y + 0.5);
            outside += own.contains(at) ? 0 : 1;
            on_next += next.contains(at) ? 1 : 0;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(on_next, 0);
}

TEST(SignatureDialog, TabAreaTakesTheThemeColours)
{
    TempDir dir;
    Page p;
    for (const bool dark : {true, false}) {
        qApp->setPalette(_make_palette(dark));
        qApp->setStyleSheet(dark ? STYLE : STYLE_LIGHT);
        // update_theme is called alongside the application palette and style, as the page would do
        // on a theme change.
        p.page.update_theme(dark);
        SignatureDialog dialog(&p.page);
        dialog.show();
        settle(50);
        for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
            dialog.tabs()->setCurrentIndex(tab);
            QWidget* area = dialog.tabs()->currentWidget();
            const QImage image = dialog.grab().toImage();
            // The right end of the first row of the tab (beside the short hint or button)
            // is bare tab area.
            const QPoint at = area->mapTo(&dialog, QPoint(area->width() - 3, 2));
            const QColor seen = image.pixelColor(at);
            // The dark theme's tab area uses BG_INNER and the light theme's uses LN. Comparing
            // name() ignores alpha.
            EXPECT_EQ(seen.name(), QColor(dark ? BG_INNER : LN).name()) << (dark ? "dark" : "light") << " tab " << tab;
        }
    }
    qApp->setStyleSheet(QString());
    qApp->setPalette(QApplication::style()->standardPalette());
}

TEST(SignaturePad, CroppedTransparentImageAtTwiceTheSize)
{
    SignatureCanvas pad;
    pad.resize(400, 150);
    pad.show();
    // An untouched pad gives no image at all.
    EXPECT_FALSE(pad.to_image().has_value());
    drag(&pad, {2, 3}, {40, 30});  // press, one move, release
    ASSERT_FALSE(pad.is_empty());
    const std::optional<QImage> image = pad.to_image();
    ASSERT_TRUE(image.has_value());
    // Box (2, 3)–(40, 30) with a 6-pixel margin, clipped at 0: (0, 0)–(46, 36).
    EXPECT_EQ(image->size(), QSize(92, 72));
    // The top-right corner of the crop lies outside the stroke and stays fully transparent.
    EXPECT_EQ(qAlpha(image->pixel(91, 0)), 0);
    // Pixel (42, 32) is the stroke's midpoint (21, 16.5) doubled. The crop starts at 0, so no
    // offset is taken away.
    EXPECT_GT(qAlpha(image->pixel(2 * 21, 2 * 16)), 0) << "ink along the stroke";

    // A press and release without a move still marks the pad as not empty, so to_image returns an
    // image, but every pixel of it is transparent.
    SignatureCanvas dots;
    dots.resize(400, 150);
    send_mouse(&dots, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(&dots, QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(dots.is_empty());
    const std::optional<QImage> blank = dots.to_image();
    ASSERT_TRUE(blank.has_value());
    for (int y = 0; y < blank->height(); ++y)
        for (int x = 0; x < blank->width(); ++x)
            ASSERT_EQ(qAlpha(blank->pixel(x, y)), 0) << "a single click leaves no mark";
}

TEST(EditorPage, ModeTable)
{
    TempDir dir;
    PromptRecorder prompts;
    Page p;
    p.load(make_pdf(dir.path(), "doc.pdf", 1));
    const QString signature = make_image_file(dir.file("sig.png"), Qt::black);
    p.page.set_signature_path(signature);
    const struct {
        int mode;
        Qt::CursorShape cursor;
        bool select, picker;
    } cases[] = {
        {MODE_TEXT, Qt::IBeamCursor, false, false},      {MODE_SELECT, Qt::IBeamCursor, true, false},
        {MODE_REDACT, Qt::CrossCursor, false, false},    {MODE_SELECT, Qt::CrossCursor, true, false},
        {MODE_IMAGE, Qt::CrossCursor, false, true},      {MODE_IMAGE, Qt::CrossCursor, false, true},
        {MODE_NOTE, Qt::IBeamCursor, false, false},      {MODE_EDIT_TEXT, Qt::IBeamCursor, false, false},
        {MODE_SIGNATURE, Qt::CrossCursor, false, false}, {MODE_DRAW, Qt::CrossCursor, false, false},
        {MODE_FORMS, Qt::CrossCursor, false, false},
    };
    // Cases run in order, and each starts from the mode the previous one left. Select mode keeps
    // the previous tool's cursor: an I-beam after text mode, a cross after redaction.
    for (const auto& c : cases) {
        // The open-file prompts are counted before the click. Image mode raises exactly one on
        // each activation, including the repeated one, because no image path is set. A signature
        // path is set beforehand, so signature mode asks for nothing.
        const int asked = int(prompts.of_kind(prompts::Kind::OpenFile).size());
        p.page.mode_button(c.mode)->click();
        EXPECT_EQ(p.page.mode(), c.mode);
        // The options stack shows one page per mode, indexed by the mode number.
        EXPECT_EQ(p.page.options_stack()->currentIndex(), c.mode);
        EXPECT_EQ(p.page.canvas()->cursor().shape(), c.cursor) << c.mode;
        EXPECT_EQ(int(prompts.of_kind(prompts::Kind::OpenFile).size()) - asked, c.picker ? 1 : 0) << c.mode;
        // Exactly one mode button is checked: the current mode's.
        for (int i = 0; i < MODE_COUNT; ++i)
            EXPECT_EQ(p.page.mode_button(i)->isChecked(), i == c.mode);
    }
    // Rectangles in forms or draw mode add nothing; clicks add nothing outside the dialog modes.
    p.page._on_rect(0, QRectF(10, 10, 50, 50));
    p.page.mode_button(MODE_HIGHLIGHT)->click();
    p.page._on_point(0, QPointF(10, 10));
    EXPECT_TRUE(p.page.pending().isEmpty());
}

TEST(EditorPage, UndoRedoLabelsAndDialogs)
{
    TempDir dir;
    PromptRecorder prompts;
    Page p;
    p.load(make_pdf(dir.path(), "doc.pdf", 2));
    for (int i = 0; i < 3; ++i)
        p.page._add(redact_at(i % 2, 10.0 * i));
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("✏  Redact — p. 1 added — 3 pending edit(s)"));
    for (int i = 0; i < 3; ++i)
        p.page._undo();
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("↩  Undo — 0 pending edit(s)"));
    // An undo with an empty stack reports no status, so the count of status lines stays the same.
    const int shown = int(p.statuses.size());
    p.page._undo();
    EXPECT_EQ(p.statuses.size(), shown) << "nothing to undo shows nothing";
    for (int i = 0; i < 3; ++i)
        p.page._redo();
    ASSERT_EQ(p.page.pending().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.page.pending()[i].rect.left(), 10.0 * i) << "restored in their first order";
    EXPECT_EQ(p.rows(),
              (QStringList{QString::fromUtf8("Redact — p. 1"), QString::fromUtf8("Redact — p. 2"), QString::fromUtf8("Redact — p. 1")}));
    // Two undos then one redo leave one edit on the redo stack. The next _add empties it.
    p.page._undo();
    p.page._undo();
    p.page._redo();
    EXPECT_EQ(p.page.redo_stack().size(), 1);
    p.page._add(redact_at(0, 99));
    EXPECT_TRUE(p.page.redo_stack().isEmpty()) << "a new edit empties the redo stack";
    // The canvas overlays mirror the pending list one for one.
    EXPECT_EQ(p.page.canvas()->overlays().size(), p.page.pending().size());

    // A text of 40 characters shows its first 18 in its row.
    p.page.mode_button(MODE_TEXT)->click();
    // The answer is queued first, because _on_rect opens the modal text dialog and blocks until it
    // is closed.
    answer_dialog<TextDialog>([](TextDialog* d) { d->text_edit()->setText("A text of forty characters, more or less"); });
    p.page._on_rect(1, QRectF(100, 100, 40, 20));
    ASSERT_EQ(p.page.pending().last().type, "text");
    // The 40 × 20 rectangle at (100, 100) becomes a click at its centre, (120, 110).
    EXPECT_EQ(p.page.pending().last().point, QPointF(120, 110)) << "a drag is a click at its centre";
    // The row keeps the first 18 characters, "A text of forty ch".
    EXPECT_EQ(p.rows().last(), QString::fromUtf8("Text 'A text of forty ch' — p. 2"));
    EXPECT_EQ(p.page.current_page(), 1);
    // A cancelled dialog, or an empty text, adds nothing.
    const int before = int(p.page.pending().size());
    // A text of spaces only counts as empty. The next answer rejects the dialog.
    answer_dialog<TextDialog>([](TextDialog* d) { d->text_edit()->setText("   "); });
    p.page._on_point(0, QPointF(100, 100));
    answer_dialog<TextDialog>([](TextDialog* d) { d->text_edit()->setText("x"); }, false);
    p.page._on_point(0, QPointF(100, 100));
    EXPECT_EQ(p.page.pending().size(), before);
}

TEST(EditorPage, TextReplacementAndNoTextBox)
{
    TempDir dir;
    PromptRecorder prompts;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Old words"};
    Page p;
    p.load(make_pdf(dir.file("doc.pdf"), plan));
    p.page.mode_button(MODE_EDIT_TEXT)->click();
    answer_dialog<TextEditDialog>([](TextEditDialog* d) { d->editor()->setPlainText("Old words"); });
    // The point (80, 90) lies on the "Old words" line. An unchanged text adds no edit.
    p.page._on_point(0, QPointF(80, 90));
    EXPECT_TRUE(p.page.pending().isEmpty()) << "the same text is no change";
    answer_dialog<TextEditDialog>([](TextEditDialog* d) { d->editor()->setPlainText("Old words "); });
    p.page._on_point(0, QPointF(80, 90));
    ASSERT_EQ(p.page.pending().size(), 1) << "a trailing space is a change";
    EXPECT_EQ(p.page.pending()[0].old_text, "Old words");
    EXPECT_EQ(p.rows()[0], QString::fromUtf8("Edit 'Old words' → 'Old words ' — p. 1"));
    // (400, 600) has no text. An information message says so, using the translated text for
    // edit.status.no_text.
    p.page._on_point(0, QPointF(400, 600));
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Information).size(), 1);
    EXPECT_EQ(prompts.asked.last().text, t("edit.status.no_text"));
}

TEST(EditorPage, ExistingNotesDeletionAndReactivation)
{
    TempDir dir;
    PromptRecorder prompts;
    PdfPlan plan = PdfPlan::numbered(2);
    // Page 2 holds two notes with the same text at different places and one note with no text.
    plan.pages[1].notes = {Note{{72, 300, 24, 24}, "Twin"}, Note{{300, 300, 24, 24}, "Twin"}, Note{{72, 500, 24, 24}, ""}};
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    Page p;
    p.page.auto_load(path);
    p.page.set_compact_mode(true, path);  // the window's first activation: auto_load, then compact mode
    wait_until([&] { return !p.page.canvas()->page_slots().isEmpty(); });
    // The empty note gets no row, and each of the twins gets exactly one.
    EXPECT_EQ(p.rows(), (QStringList{QString::fromUtf8("Note — p. 2"), QString::fromUtf8("Note — p. 2")}))
        << "each existing note listed once; the empty one not at all";
    EXPECT_TRUE(p.statuses.contains(QString::fromUtf8("ℹ  2 note(s) loaded (3 total annots)")));
    // The default output adds _edited before the extension, next to the input.
    EXPECT_EQ(p.page.output_field()->path(), dir.file("doc_edited.pdf"));

    p.page._add(redact_at(0, 10));
    // A second activation with the same path keeps the pending edits and asks nothing.
    p.page.set_compact_mode(true, path);  // opening the editor again over the same document
    EXPECT_EQ(p.page.pending().size(), 3) << "pending edits survive a re-activation";
    EXPECT_TRUE(prompts.asked.isEmpty());

    // Deleting one of two identical notes removes one record and one row.
    PendingEdit twin = p.page.pending()[1];
    p.page._on_note_deleted(twin);
    EXPECT_EQ(p.page.pending().size(), 2);
    EXPECT_EQ(p.rows().size(), 2);
    // The deletion is remembered in deleted_notes, so the write can leave that note out of the
    // output.
    EXPECT_EQ(p.page.deleted_notes().size(), 1);

    // The write leaves the deleted note out and keeps the other once.
    p.page._run();
    const QString out = dir.file("doc_edited.pdf");
    ASSERT_TRUE(QFileInfo::exists(out)) << (prompts.asked.isEmpty() ? "" : prompts.asked.last().text.toStdString());
    QStringList subtypes = read_annotation_subtypes(out, 1);
    // Popup entries are dropped before comparing, so only the note annotations themselves are
    // counted.
    subtypes.removeAll("Popup");
    EXPECT_EQ(subtypes, (QStringList{"Text", "Text"})) << "one twin and the empty note stay";
    EXPECT_EQ(p.page.doc_path(), out) << "the written file is loaded";
    EXPECT_TRUE(p.statuses.contains(QString::fromUtf8("✔  Saved → ") + out));

    // Loading another document with edits pending asks first; cancelling keeps them.
    wait_until([&] { return p.page.canvas()->has_document(); });
    p.page._add(redact_at(0, 10));
    // Loading with edits pending raises a question. The recorder's default answer cancels, so the
    // document and both edits stay: the reloaded file's one listed note and the new redaction.
    p.page._load_pdf(path);
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_EQ(p.page.doc_path(), out);
    EXPECT_EQ(p.page.pending().size(), 2);
}

TEST(EditorPage, FailedWriteKeepsEditsAndReopensTheInput)
{
    TempDir dir;
    PromptRecorder prompts;
    const QString path = make_pdf(dir.path(), "doc.pdf", 1);
    Page p;
    p.load(path);
    PendingEdit image;
    image.type = "image";
    image.rect = QRectF(10, 10, 50, 50);
    // The image file does not exist, so the write fails on this edit.
    image.path = dir.file("gone.png");
    p.page._add(image);
    p.page._run();
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Critical).size(), 1);
    // The message names the failing edit with numbers counted from 1.
    EXPECT_TRUE(prompts.asked.last().text.startsWith("Edit 1 (image, page 1)"));
    EXPECT_EQ(p.page.pending().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("doc_edited.pdf")));
    EXPECT_TRUE(p.page.canvas()->has_document()) << "zoom and span lookup keep working";
    EXPECT_EQ(p.page.canvas()->overlays().size(), 1);

    // Writing over the document being edited is asked first; Cancel writes nothing.
    const QByteArray before = read_all(path);
    p.page.output_field()->set_path_silently(path);
    p.page._run();
    // Overwriting the input raises a question. The recorder's default declines, so no write runs
    // and no second error appears.
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Critical).size(), 1);
    EXPECT_EQ(read_all(path), before);
}

TEST(EditorInWindow, PageControlsDriveTheEditorWhichOpensAtTheReadersPage)
{
    // The saved settings file is removed before and after, so no window state passes between
    // tests.
    QFile::remove(config_path());
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 6);
    {
        MainWindow win;
        win.resize(1400, 800);
        win.show();
        win._load_and_track(path);
        SelectCanvas* viewer = parts(*win._viewer()).canvas;
        wait_until([&] { return viewer->page_count() == 6 && viewer->max_scroll_y() > 0; });
        // go_to_page counts from 0. The page field shows 4 for index 3.
        viewer->go_to_page(3);
        wait_until([&] { return viewer->current_page() == 3; });

        win._activate_tool(win._edit_tool_idx());
        auto* page = qobject_cast<EditorPage*>(parts(win).tool_stack->widget(win._edit_tool_idx()));
        wait_until([&] { return !page->canvas()->page_slots().isEmpty(); });
        EXPECT_EQ(page->current_page(), 3) << "the editor opens at the reader's page";
        EXPECT_EQ(parts(win).page_input->text(), "4");
        wait_until([&] { return page->canvas()->verticalScrollBar()->value() > 0; });
        EXPECT_EQ(page->canvas()->verticalScrollBar()->value(), page->canvas()->scroll_to_page(3));

        parts(win).next_page_btn->click();
        EXPECT_EQ(page->current_page(), 4);
        EXPECT_EQ(parts(win).page_input->text(), "5");
        // -1 goes to the last page, index 5 of 6, which disables the next-page button.
        win._goto_page(-1);
        EXPECT_EQ(page->current_page(), 5);
        EXPECT_FALSE(parts(win).next_page_btn->isEnabled());
        parts(win).page_input->setText("2");
        // The typed 2 is turned into index 1.
        win._goto_input_page();
        EXPECT_EQ(page->current_page(), 1);
        page->next_button()->click();
        EXPECT_EQ(parts(win).page_input->text(), "3") << "the bar follows the editor's own buttons";
        EXPECT_EQ(viewer->current_page(), 3) << "the hidden viewer stays where it was";

        // Activating the edit tool again goes back to the viewer, and the field shows the viewer's
        // own page again.
        win._activate_tool(win._edit_tool_idx());  // back to the viewer
        EXPECT_EQ(parts(win).page_input->text(), "4");
    }
    QFile::remove(config_path());
    qApp->setStyleSheet(QString());
}

TEST(EditorInWindow, EachDocumentSavesToItsOwnOutputAndSavesAgain)
{
    QFile::remove(config_path());
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 3);
    const QString b = make_pdf(dir.path(), "b.pdf", 2);
    const QString a_out = dir.file("a_edited.pdf"), b_out = dir.file("b_edited.pdf");
    {
        PromptRecorder prompts;
        MainWindow win;
        win.resize(1400, 800);
        win.show();
        auto edit = [&](const QString& path) {
            win._load_and_track(path);
            win._activate_tool(win._edit_tool_idx());
            auto* page = qobject_cast<EditorPage*>(parts(win).tool_stack->widget(win._edit_tool_idx()));
            wait_until([&] { return page->doc_path() == path && !page->canvas()->page_slots().isEmpty(); });
            page->_add(redact_at(0, 10));
            page->_run();
            return page;
        };
        EditorPage* page = edit(a);
        ASSERT_TRUE(QFileInfo::exists(a_out));
        const QByteArray first = read_all(a_out);
        // The output field is shown while the editor works on the document the viewer has open.
        EXPECT_FALSE(page->output_field()->isHidden()) << "the output is in view while the editor works on the viewer's document";
        win._activate_tool(win._edit_tool_idx());  // back to the viewer

        // The second document gets its own output name derived from b.pdf, and no question is
        // asked for a new file.
        page = edit(b);
        ASSERT_TRUE(QFileInfo::exists(b_out)) << "the output follows the document being edited";
        EXPECT_EQ(read_page_count(b_out), 2);
        EXPECT_EQ(read_all(a_out), first) << "the first document's result is untouched";
        EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 0);

        // The written file is now the document being edited: the next save goes over it,
        // asked once.
        EXPECT_EQ(page->doc_path(), b_out);
        EXPECT_EQ(page->output_field()->path(), b_out);
        const QByteArray second = read_all(b_out);
        page->_add(redact_at(0, 60));
        page->_run();
        // The first save over the document itself asks. The recorder's default declines, leaving
        // the bytes and the pending edit as they were.
        EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
        EXPECT_EQ(read_all(b_out), second) << "refused: nothing written";
        EXPECT_EQ(page->pending().size(), 1);
        // Yes is answered for the next question, and the write replaces b_edited.pdf and empties
        // the pending list.
        prompts.answer_button(QMessageBox::Yes);
        page->_run();
        EXPECT_NE(read_all(b_out), second);
        EXPECT_EQ(read_page_count(b_out), 2);
        EXPECT_TRUE(page->pending().isEmpty());
        // Once confirmed, later writes to the same document are not asked again, so the question
        // count stays at 2.
        page->_add(redact_at(1, 60));
        page->_run();
        EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 2) << "asked once per document";
        EXPECT_TRUE(page->pending().isEmpty());

        // A name that exists and is not the document is asked about; Cancel keeps it.
        page->output_field()->set_path_silently(a_out);
        page->_add(redact_at(1, 120));
        page->_run();
        EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 3);
        EXPECT_EQ(read_all(a_out), first);
        EXPECT_TRUE(prompts.of_kind(prompts::Kind::Critical).isEmpty());
        page->_clear_pending();
    }
    QFile::remove(config_path());
    qApp->setStyleSheet(QString());
}

TEST(EditorPage, ARedactionSaysWhatRemainsAndCanCleanTheMetadata)
{
    TempDir dir;
    PromptRecorder prompts;
    PdfPlan plan;
    plan.pages.assign(1, PagePlan{});
    plan.pages[0].lines = QStringList{"Keep this line", "Contact Johnathan today"};
    plan.info = {{"Title", "Report on Johnathan"}};
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    PendingEdit box;
    box.type = "redact";
    // The box spans y 104–130, over the second line where "Johnathan" appears.
    box.rect = QRectF(QPointF(60, 104), QPointF(500, 130));
    box.fill = Qt::black;

    Page p;
    p.load(path);
    EXPECT_FALSE(p.page.clean_metadata_box()->isChecked());
    p.page._add(box);
    p.page._run();
    // The redaction removes the word from the page but not from the Title entry. The warning names
    // the word and the document-info place.
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Warning).size(), 1) << "the title still holds the word";
    const QString warning = prompts.of_kind(prompts::Kind::Warning)[0].text;
    EXPECT_TRUE(warning.contains(t("edit.check_remains", {{"text", "Johnathan"}, {"place", t("edit.place.info")}})))
        << warning.toStdString();

    Page q;
    q.load(path);
    q.page.output_field()->set_path(dir.file("clean.pdf"));
    // With metadata cleaning on, the Title holding the word is cleaned. No new warning appears,
    // and the information message reports one cleaned entry.
    q.page.clean_metadata_box()->setChecked(true);
    q.page._add(box);
    q.page._run();
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Warning).size(), 1);
    ASSERT_FALSE(prompts.of_kind(prompts::Kind::Information).isEmpty());
    EXPECT_TRUE(prompts.of_kind(prompts::Kind::Information).last().text.contains(t("edit.check_cleaned", {{"count", 1}})))
        << prompts.of_kind(prompts::Kind::Information).last().text.toStdString();
}

TEST(EditorPage, FormsModeWritesTheTable)
{
    TempDir dir;
    PromptRecorder prompts;
    const QString path = make_form_pdf(dir.file("form.pdf"));
    Page p;
    p.load(path);
    QTableWidget* table = p.page.form_table();
    // The table lists one row per field, with the field name in column 0 and its value in column
    // 1.
    ASSERT_EQ(table->rowCount(), 4);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == "name")
            table->item(row, 1)->setText("Grace");
        if (table->item(row, 0)->text() == "colour")
            table->item(row, 1)->setText("Blue");
    }
    p.page.mode_button(MODE_FORMS)->click();
    p.page._run();
    const QString out = dir.file("form_edited.pdf");
    ASSERT_TRUE(QFileInfo::exists(out));
    // Values are read back with qpdf. The choice is written as the name /Blue. The check box keeps
    // /Off, and the untouched size keeps S.
    EXPECT_EQ(qpdf_form_values(out), (QStringList{"name=Grace", "agree=/Off", "colour=/Blue", "size=S"}));
    EXPECT_TRUE(p.statuses.contains(QString::fromUtf8("✔  Form saved → ") + out));
}

TEST(EditorPage, FormsWithAPushButtonWriteTheChangedFields)
{
    TempDir dir;
    PromptRecorder prompts;
    const QString path = make_form_pdf(dir.file("form.pdf"), true);
    Page p;
    p.load(path);
    QTableWidget* table = p.page.form_table();
    // This form has one more row, the push button.
    ASSERT_EQ(table->rowCount(), 5);
    p.page.mode_button(MODE_FORMS)->click();
    p.page._run();
    // With no value changed, a run only warns and writes nothing.
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Warning).size(), 1) << "nothing changed, nothing to write";
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == "name")
            table->item(row, 1)->setText("Grace");
    p.page._run();
    const QString out = dir.file("form_edited.pdf");
    ASSERT_TRUE(QFileInfo::exists(out)) << (prompts.asked.isEmpty() ? QString() : prompts.asked.last().text).toStdString();
    EXPECT_EQ(qpdf_form_values(out).first(), "name=Grace");
    // After a successful form write, the written file becomes the document being edited.
    EXPECT_EQ(p.page.doc_path(), out) << "the written form is the document being edited";
}

TEST(EditorInWindow, ActivationUndoButtonsAndClosing)
{
    QFile::remove(config_path());
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[0].notes = {Note{{72, 300, 24, 24}, "Once"}};
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    {
        MainWindow win;
        win.resize(1400, 800);
        win.show();
        win._load_and_track(path);
        win._activate_tool(win._edit_tool_idx());
        auto* page = qobject_cast<EditorPage*>(parts(win).tool_stack->widget(win._edit_tool_idx()));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->doc_path(), path);
        wait_until([&] { return !page->canvas()->page_slots().isEmpty(); });
        // The document's one note is listed once on activation.
        EXPECT_EQ(page->pending().size(), 1) << "the existing note is listed once";
        page->_add(redact_at(0, 10));
        // The window's undo and redo buttons act on the editor's stacks while it is shown.
        parts(win).undo_btn->click();
        EXPECT_EQ(page->pending().size(), 1);
        parts(win).redo_btn->click();
        EXPECT_EQ(page->pending().size(), 2);

        // Closing and opening the editor again keeps the pending edits.
        win._activate_tool(win._edit_tool_idx());
        win._activate_tool(win._edit_tool_idx());
        EXPECT_EQ(page->pending().size(), 2);

        // A new recorder counts only the prompts raised by closing.
        PromptRecorder prompts;
        QCloseEvent refused;
        QApplication::sendEvent(&win, &refused);
        EXPECT_FALSE(refused.isAccepted()) << "unwritten edits keep the window open unless discarded";
        EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
        // Discard drops the unwritten edits, so the second close event is accepted.
        prompts.answer_button(QMessageBox::Discard);
        QCloseEvent accepted;
        QApplication::sendEvent(&win, &accepted);
        EXPECT_TRUE(accepted.isAccepted());
    }
    QFile::remove(config_path());
    qApp->setStyleSheet(QString());
}

namespace {

void send_key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Only a key press is sent. The tests react to presses alone.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
}

QPoint screen_of(PdfEditCanvas* canvas, int page, QPointF at)
{
    const double z = canvas->zoom();
    // A page point becomes a viewport pixel: x times the zoom minus the horizontal scroll, and the
    // page's top in the column plus y times the zoom minus the vertical scroll. For example, at
    // zoom 1.5 with page 0 at the top and no scroll, (120, 110) becomes (180, 165).
    return QPoint(int(at.x() * z) - canvas->horizontalScrollBar()->value(),
                  canvas->scroll_to_page(page) + int(at.y() * z) - canvas->verticalScrollBar()->value());
}

}  // namespace

TEST(EditorPage, PendingEditsAreMovedResizedNudgedAndDeletedOnThePage)
{
    TempDir dir;
    PromptRecorder prompts;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[0].notes = {Note{{400, 400, 24, 24}, "Already there"}};
    Page p;
    p.load(make_pdf(dir.file("doc.pdf"), plan));
    PdfEditCanvas* canvas = p.page.canvas();
    const double z = canvas->zoom();
    // The document's own note is pending[0], so the redaction is index 1 and the stroke index 2.
    ASSERT_EQ(p.page.pending().size(), 1) << "the document's note";
    const QPointF note_point = p.page.pending()[0].point;
    PendingEdit box;
    box.type = "redact";
    box.rect = QRectF(100, 100, 100, 50);
    box.fill = Qt::black;
    p.page._add(box);
    PendingEdit line;
    line.type = "draw";
    line.points = {{100, 300}, {200, 320}};
    line.color = Qt::red;
    p.page._add(line);

    // Outside select mode a drag over an edit makes a new one.
    drag(canvas->viewport(), screen_of(canvas, 0, {120, 110}), screen_of(canvas, 0, {160, 140}));
    ASSERT_EQ(p.page.pending().size(), 4);
    EXPECT_EQ(p.page.pending()[1].rect, box.rect);
    p.page._undo();

    p.page.mode_button(MODE_SELECT)->click();
    // A click on the edit chooses it (and its row); a drag moves it, kept on its page.
    drag(canvas->viewport(), screen_of(canvas, 0, {150, 125}), screen_of(canvas, 0, {150, 125}));
    EXPECT_EQ(canvas->selected(), 1);
    EXPECT_EQ(p.page.pending_list()->currentRow(), 1);
    drag(canvas->viewport(), screen_of(canvas, 0, {150, 125}), screen_of(canvas, 0, {150, 125}) + QPoint(40, 20));
    QRectF r = p.page.pending()[1].rect;
    // A 40 × 20 pixel drag moves the box by 40/z and 20/z points while keeping its size.
    EXPECT_NEAR(r.left(), 100 + 40 / z, 1e-6);
    EXPECT_NEAR(r.top(), 100 + 20 / z, 1e-6);
    EXPECT_NEAR(r.width(), 100, 1e-6);
    const QRectF after_move = r;
    // Arrow keys nudge by a point, with Shift by ten.
    send_key(canvas, Qt::Key_Right);
    send_key(canvas, Qt::Key_Down, Qt::ShiftModifier);
    r = p.page.pending()[1].rect;
    EXPECT_NEAR(r.left(), after_move.left() + 1, 1e-6);
    EXPECT_NEAR(r.top(), after_move.top() + 10, 1e-6);
    const QRectF after_nudge = r;
    // The bottom-right handle resizes; the top-left corner stays.
    const QRect frame = canvas->overlay_box(1);
    // Handle 4 is the bottom-right corner of the chosen edit's frame in viewport pixels.
    EXPECT_EQ(canvas->handle_at(frame.bottomRight()), 4);
    // The pointer shows what a press would do.
    const Qt::CursorShape tool_cursor = canvas->cursor().shape();
    send_mouse(canvas->viewport(), QEvent::MouseMove, frame.bottomRight(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeFDiagCursor);
    send_mouse(canvas->viewport(), QEvent::MouseMove, frame.center(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
    send_mouse(canvas->viewport(), QEvent::MouseMove, frame.bottomRight() + QPoint(200, 200), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), tool_cursor);
    drag(canvas->viewport(), frame.bottomRight(), frame.bottomRight() + QPoint(30, 15));
    r = p.page.pending()[1].rect;
    EXPECT_NEAR(r.left(), after_nudge.left(), 1e-6);
    EXPECT_NEAR(r.right(), after_nudge.right() + 30 / z, 1e-6);
    EXPECT_NEAR(r.bottom(), after_nudge.bottom() + 15 / z, 1e-6);
    const QRectF after_resize = r;
    // A drag far past the page's edge stops at the edge.
    const QPoint stroke = screen_of(canvas, 0, {150, 310});
    drag(canvas->viewport(), stroke, stroke + QPoint(-2000, 0));
    EXPECT_EQ(canvas->selected(), 2);
    EXPECT_NEAR(p.page.pending()[2].points[0].x(), 0, 1e-6);
    EXPECT_NEAR(p.page.pending()[2].points[1].x(), 100, 1e-6);
    // Delete removes the chosen edit; its row goes with it.
    drag(canvas->viewport(), screen_of(canvas, 0, {150, 125}) + QPoint(40, 30), screen_of(canvas, 0, {150, 125}) + QPoint(40, 30));
    ASSERT_EQ(canvas->selected(), 1);
    send_key(canvas, Qt::Key_Delete);
    ASSERT_EQ(p.page.pending().size(), 2);
    EXPECT_EQ(p.page.pending()[1].type, "draw");
    EXPECT_EQ(p.rows()[1], QString::fromUtf8("Drawing — p. 1"));
    EXPECT_EQ(canvas->overlays().size(), 2);

    // Each change is one undo, last first; redo does them again.
    p.page._undo();  // the deletion
    ASSERT_EQ(p.page.pending().size(), 3);
    EXPECT_EQ(p.page.pending()[1].rect, after_resize);
    EXPECT_EQ(p.rows()[1], QString::fromUtf8("Redact — p. 1"));
    EXPECT_EQ(canvas->selected(), 1) << "the restored edit is chosen again";
    p.page._undo();  // the stroke's move
    EXPECT_EQ(p.page.pending()[2].points, line.points);
    const QList<QRectF> expected{after_nudge, after_move.translated(1, 0), after_move, box.rect};
    for (const QRectF& rect : expected) {
        p.page._undo();
        EXPECT_EQ(p.page.pending()[1].rect, rect);
    }
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("↩  Undo — 3 pending edit(s)"));
    // Six redos replay the same six changes in order, ending with the deletion.
    for (int i = 0; i < 6; ++i)
        p.page._redo();
    EXPECT_EQ(p.page.pending().size(), 2);
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("✏  Redact — p. 1 removed — 2 pending edit(s)"));
    p.page._undo();
    EXPECT_EQ(p.page.pending()[1].rect, after_resize);

    // The document's own note is shown but not chosen: it is not a pending edit.
    const QPoint note = screen_of(canvas, 0, {405, 395});
    // The document's note can neither be chosen nor moved, so its anchor stays where it was.
    drag(canvas->viewport(), note, note + QPoint(30, 30));
    EXPECT_EQ(canvas->selected(), -1);
    EXPECT_EQ(p.page.pending()[0].point, note_point);

    // A text moves by its anchor; a text replacement stays on the text it replaces but
    // can be deleted.
    p.page._clear_pending();
    PendingEdit text;
    text.type = "text";
    text.point = {100, 500};
    text.text = "Moved words";
    text.size = 20;
    p.page._add(text);
    PendingEdit replace;
    replace.type = "text_edit";
    replace.bbox = QRectF(100, 600, 120, 24);
    replace.old_text = "old";
    replace.new_text = "new";
    replace.size = 20;
    p.page._add(replace);
    // (110, 495) lies just above the text's anchor at (100, 500) and hits the text. The drag moves
    // the anchor by the pixel offset divided by the zoom.
    const QPoint word = screen_of(canvas, 0, {110, 495});
    drag(canvas->viewport(), word, word + QPoint(10, 20));
    EXPECT_NEAR(p.page.pending()[0].point.x(), 100 + 10 / z, 1e-6);
    EXPECT_NEAR(p.page.pending()[0].point.y(), 500 + 20 / z, 1e-6);
    const QPoint swap = screen_of(canvas, 0, {150, 610});
    // The replacement can be chosen, but neither a drag nor an arrow key changes its bbox. Delete
    // still removes it.
    drag(canvas->viewport(), swap, swap + QPoint(30, 30));
    EXPECT_EQ(canvas->selected(), 1);
    EXPECT_EQ(p.page.pending()[1].bbox, replace.bbox);
    send_key(canvas, Qt::Key_Left);
    EXPECT_EQ(p.page.pending()[1].bbox, replace.bbox);
    send_key(canvas, Qt::Key_Delete);
    EXPECT_EQ(p.page.pending().size(), 1);
}

TEST(EditorPage, SelectCopiesTextAndPickersFeedImageAndSignatureEdits)
{
    TempDir dir;
    PromptRecorder prompts;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Copy me please", "Not this"};
    Page p;
    p.load(make_pdf(dir.file("doc.pdf"), plan));
    p.page.mode_button(MODE_SELECT)->click();
    // The rectangle covers only the first line, so only its text is copied.
    p.page._on_rect(0, QRectF(QPointF(60, 70), QPointF(400, 103)));
    EXPECT_EQ(p.page.select_box()->toPlainText(), "Copy me please");
    EXPECT_EQ(QApplication::clipboard()->text(), "Copy me please");
    // "Copy me please" has 14 characters.
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("✔  14 characters copied to clipboard"));
    p.page._on_rect(0, QRectF(300, 500, 50, 50));
    EXPECT_EQ(p.statuses.last(), QString::fromUtf8("ℹ  No text found in selection"));
    EXPECT_TRUE(p.page.pending().isEmpty());

    // Image mode: the picker opens when the field names no file; cancelling adds nothing.
    const QString picture = make_image_file(dir.file("pic.png"), Qt::green);
    // The mode click opens the picker, and the recorder's default cancels it. The rectangle then
    // adds nothing, because no image file is named.
    p.page.mode_button(MODE_IMAGE)->click();  // picker cancelled
    p.page._on_rect(0, QRectF(10, 10, 50, 50));
    EXPECT_TRUE(p.page.pending().isEmpty());
    // The next picker, opened again by the rectangle, returns the picture, which becomes the
    // edit's path. The row shows the file name.
    prompts.answer_paths({picture});
    p.page._on_rect(0, QRectF(10, 10, 50, 50));
    ASSERT_EQ(p.page.pending().size(), 1);
    EXPECT_EQ(p.page.pending()[0].path, picture);
    EXPECT_EQ(p.rows()[0], QString::fromUtf8("Image 'pic.png' — p. 1"));

    // Signature mode with a signature set: no dialog, the rectangle is the edit.
    p.page.set_signature_path(make_image_file(dir.file("sig.png"), Qt::black));
    p.page.mode_button(MODE_SIGNATURE)->click();
    p.page._on_rect(0, QRectF(100, 100, 80, 30));
    ASSERT_EQ(p.page.pending().size(), 2);
    EXPECT_EQ(p.page.pending()[1].type, "signature");
    EXPECT_TRUE(p.page.pending()[1].rect == QRectF(100, 100, 80, 30));
}

TEST(EditorPage, SignatureImagesLiveAsLongAsAnEditNeedsThem)
{
    TempDir dir;
    PromptRecorder prompts;
    const QString stored = signature_path();
    // Whether a stored signature already existed is recorded, so the test only checks that it is
    // left as it was.
    const bool had_stored = QFileInfo::exists(stored);
    Page p;
    p.load(make_pdf(dir.path(), "doc.pdf", 1));
    p.page.set_signature_path(QString());
    // The typed tab, not kept for reuse: the stored signature is left as it was.
    answer_dialog<SignatureDialog>([](SignatureDialog* d) {
        d->tabs()->setCurrentIndex(1);
        d->typed()->setText("A. Lovelace");
        d->save_box()->setChecked(false);
    });
    p.page.mode_button(MODE_SIGNATURE)->click();
    const QString made = p.page.signature_path();
    ASSERT_TRUE(QFileInfo::exists(made));
    // The typed signature is written to a new image file with an alpha channel, used as the
    // current signature.
    EXPECT_TRUE(QImage(made).hasAlphaChannel());
    EXPECT_EQ(QFileInfo::exists(stored), had_stored);

    p.page._on_rect(0, QRectF(100, 100, 80, 30));
    ASSERT_EQ(p.page.pending().size(), 1);
    p.page._undo();
    // Once the signature is no longer current, the undone edit on the redo stack still
    // needs the file; a new edit empties the redo stack, and the file goes.
    p.page.set_signature_path(QString());
    p.page._redo();
    p.page._undo();
    EXPECT_TRUE(QFileInfo::exists(made));
    p.page._add(redact_at(0, 10));
    // The new edit empties the redo stack, so no edit refers to the file and it is deleted.
    EXPECT_FALSE(QFileInfo::exists(made)) << "no edit refers to it any more";
}
