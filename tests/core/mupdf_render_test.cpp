// Page rendering: colours at the right places (channel order, row stride, scale,
// rotation), annotations on and off, inversion, and rendering on two threads at once.

#include "core/edit/edit.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtMath>

#include <thread>
#include <vector>

namespace mu = folvio::mu;
using namespace folvio::testing;

namespace {

// 201 × 151 points: at scale 1 a row holds 603 bytes and QImage pads it to 604.
PagePlan colour_page(int rotation = 0)
{
    // The page has no text lines, so only the four filled rectangles and the white background can
    // show in the render.
    PagePlan page;
    page.size = QSizeF(201, 151);
    page.rotation = rotation;
    page.lines = QStringList{};
    // The tests sample these rectangles with y growing downward: at scale 1, page point (40, 30)
    // falls in the red rectangle that spans 10..70 by 10..50.
    page.rects = {
        {QRectF(10, 10, 60, 40), QColor(255, 0, 0)},
        {QRectF(100, 20, 50, 50), QColor(0, 255, 0)},
        {QRectF(20, 90, 80, 40), QColor(0, 0, 255)},
        {QRectF(181, 0, 20, 151), QColor(255, 255, 0)},  // strip along the right edge
    };
    return page;
}

// Reads the pixel at the truncated integer coordinates and formats it as "(r,g,b)", so that
// EXPECT_EQ prints readable colours on failure.
std::string rgb(const QImage& image, QPointF at)
{
    const QColor c = image.pixelColor(int(at.x()), int(at.y()));
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

}  // namespace

TEST(MupdfRender, ColoursLandWhereDrawnAtSeveralScales)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages = {colour_page()};
    mu::Document doc = mu::open_document(make_pdf(dir.file("colours.pdf"), plan));

    // The scale 0.73 gives a size that is not a whole number of pixels: 201 × 0.73 = 146.73, which
    // rounds up to 147 pixels, and 151 × 0.73 = 110.23, which rounds up to 111.
    for (double scale : {1.0, 1.5, 0.73}) {
        SCOPED_TRACE(scale);
        const QImage image = mu::render_page(doc, 0, {scale});
        // Taking 0.001 away keeps a product that lands a hair above a whole number from counting
        // one extra pixel.
        ASSERT_EQ(image.width(), qCeil(201 * scale - 0.001));
        ASSERT_EQ(image.height(), qCeil(151 * scale - 0.001));
        // RGB888 uses three bytes per pixel, which is why rows need padding and why the stride
        // check below matters.
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        // Maps page points to pixels. At scale 1.5, (40, 30) becomes pixel (60, 45), inside the
        // red area 15..105 by 15..75.
        auto at = [&](double x, double y) { return rgb(image, QPointF(x * scale, y * scale)); };
        EXPECT_EQ(at(40, 30), "(255,0,0)");
        EXPECT_EQ(at(125, 45), "(0,255,0)");
        EXPECT_EQ(at(60, 110), "(0,0,255)");
        // Point (160, 130) lies outside all four rectangles: right of blue (20..100), below green
        // (20..70) and left of the yellow strip (181..201).
        EXPECT_EQ(at(160, 130), "(255,255,255)");
        // Every row ends in the yellow strip and starts white: a wrong stride shifts rows.
        // (The last column is only partly covered when the page ends inside a pixel.)
        const int last_full_column = int(201 * scale) - 1;
        // At scale 0.73 the last full column is int(146.73) − 1 = 145, which the yellow strip
        // (132.1..146.7 in pixels) covers fully. Every seventh row is sampled.
        for (int y = 0; y < int(151 * scale); y += 7) {
            EXPECT_EQ(rgb(image, QPointF(last_full_column, y)), "(255,255,0)") << "row " << y;
            EXPECT_EQ(rgb(image, QPointF(0, y)), "(255,255,255)") << "row " << y;
        }
    }
}

// Large page images reuse the memory of the last ones dropped: drawn whole each time (nothing
// of the page before shows through), and no more than KEPT_IMAGE_BUFFERS of them wait.
TEST(MupdfRender, PageImageMemoryIsReusedAndRepaintedWhole)
{
    TempDir dir;
    PdfPlan plan;
    PagePlan blank;
    blank.size = QSizeF(201, 151);
    blank.lines = QStringList{};
    plan.pages = {colour_page(), blank};
    mu::Document doc = mu::open_document(make_pdf(dir.file("two.pdf"), plan));
    mu::PageViewOptions options;
    options.scale = 4;  // 804 × 604 pixels, about 1.9 MB
    // The PageView's word list is not used here; only its image is checked.
    options.words = false;

    // Only the address is kept. The image itself goes out of scope at the end of the block below,
    // and that is what gives its memory back to be reused.
    const uchar* first_bits = nullptr;
    {
        const QImage colours = mu::render_page_view(doc, 0, options).image;
        first_bits = colours.constBits();
        // At scale 4, pixel (160, 120) is page point (40, 30), in the red rectangle, and pixel
        // (800, 300) is page point (200, 75), in the yellow strip.
        EXPECT_EQ(rgb(colours, QPointF(160, 120)), "(255,0,0)");
        EXPECT_EQ(rgb(colours, QPointF(800, 300)), "(255,255,0)");
    }
    // Dropping the first image must leave at least one buffer waiting.
    const int kept = mu::kept_image_buffers();
    EXPECT_GE(kept, 1);
    const QImage white = mu::render_page_view(doc, 1, options).image;
    // Equal addresses show that the blank page received the dropped buffer. The all-white samples
    // below then show that the red and yellow of page 0 were painted over.
    EXPECT_EQ(white.constBits(), first_bits) << "the dropped image's memory serves the next page";
    // Handing out a waiting buffer lowers the count by exactly one.
    EXPECT_EQ(mu::kept_image_buffers(), kept - 1);
    for (const QPointF at : {QPointF(160, 120), QPointF(500, 180), QPointF(240, 440), QPointF(800, 300)})
        EXPECT_EQ(rgb(white, at), "(255,255,255)") << at.x() << "," << at.y();

    std::vector<QImage> many;
    // KEPT_IMAGE_BUFFERS + 3 images are alive at once, alternating between the two pages. Clearing
    // them drops more buffers than the limit, and the count must stop at KEPT_IMAGE_BUFFERS.
    for (int i = 0; i < mu::KEPT_IMAGE_BUFFERS + 3; ++i)
        many.push_back(mu::render_page_view(doc, i % 2, options).image);
    many.clear();
    EXPECT_EQ(mu::kept_image_buffers(), mu::KEPT_IMAGE_BUFFERS);
}

TEST(MupdfRender, RotatedPageIsRenderedTurnedClockwise)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages = {colour_page(90), colour_page(180)};
    mu::Document doc = mu::open_document(make_pdf(dir.file("rotated.pdf"), plan));

    // For the page turned 90 degrees, page_rect swaps width and height to 151 × 201.
    EXPECT_EQ(mu::page_rect(doc, 0), QRectF(0, 0, 151, 201));
    const QImage quarter = mu::render_page(doc, 0);
    ASSERT_EQ(quarter.size(), QSize(151, 201));
    // (x, y) on the unrotated page shows at (151 − y, x).
    EXPECT_EQ(rgb(quarter, QPointF(151 - 30, 40)), "(255,0,0)");
    // The blue point (60, 110) of the unrotated page shows at (151 − 110, 60) = (41, 60).
    EXPECT_EQ(rgb(quarter, QPointF(151 - 110, 60)), "(0,0,255)");

    const QImage half = mu::render_page(doc, 1);
    ASSERT_EQ(half.size(), QSize(201, 151));
    // A half turn maps (x, y) to (201 − x, 151 − y). Red (40, 30) lands at (161, 121), and pixel
    // (5, 75) comes from (196, 76), inside the yellow strip.
    EXPECT_EQ(rgb(half, QPointF(201 - 40, 151 - 30)), "(255,0,0)");
    // The yellow strip ran along the right edge before the half turn, so it now lies along the
    // left edge.
    EXPECT_EQ(rgb(half, QPointF(5, 75)), "(255,255,0)");
}

TEST(MupdfRender, InversionAndAnnotationsSwitch)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages = {colour_page()};
    plan.pages[0].notes = {{QRectF(150, 100, 24, 24), QStringLiteral("look here")}};
    mu::Document doc = mu::open_document(make_pdf(dir.file("note.pdf"), plan));

    // Going by the results below, the second field of the options switches annotations and the
    // third switches inversion.
    const QImage inverted = mu::render_page(doc, 0, {1.0, false, true});
    // Inversion flips each channel: red (255,0,0) becomes (0,255,255), and the white background at
    // (5, 140) becomes black.
    EXPECT_EQ(rgb(inverted, QPointF(40, 30)), "(0,255,255)");
    EXPECT_EQ(rgb(inverted, QPointF(5, 140)), "(0,0,0)");

    // Counts pixels that are not pure white in the 24 × 24 square under the note. No rectangle of
    // colour_page reaches that square, so any mark there comes from the annotation.
    auto marked_pixels = [](const QImage& image) {
        int n = 0;
        for (int y = 100; y < 124; ++y)
            for (int x = 150; x < 174; ++x)
                n += image.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    EXPECT_GT(marked_pixels(mu::render_page(doc, 0, {1.0, true})), 20);
    // With annotations off, the note's square must stay entirely white.
    EXPECT_EQ(marked_pixels(mu::render_page(doc, 0, {1.0, false})), 0);
}

TEST(MupdfRender, AnnotationsAndFormValuesAsReadersShowThem)
{
    TempDir dir;
    // A form filled by a program that leaves the drawing of its values to the reader
    // (no appearance, NeedAppearances), and the same form with annotations added.
    const QString form = make_form_pdf(dir.file("form.pdf"));
    const QString filled = dir.file("filled.pdf");
    // Setting "agree" to "On" gives the check box the value that the render below must show as
    // checked.
    folvio::write_form_values(form, {{QStringLiteral("agree"), QStringLiteral("On")}}, filled);
    QList<folvio::PendingEdit> edits;
    folvio::PendingEdit highlight;
    highlight.type = QStringLiteral("highlight");
    highlight.rect = QRectF(300, 100, 200, 40);
    highlight.color = QColor(255, 255, 0);
    folvio::PendingEdit ink;
    ink.type = QStringLiteral("draw");
    ink.points = {QPointF(300, 250), QPointF(500, 250)};
    ink.color = QColor(255, 0, 0);
    ink.width = 8;
    folvio::PendingEdit note;
    note.type = QStringLiteral("note");
    note.point = QPointF(300, 420);
    note.text = QStringLiteral("Once");
    edits << highlight << ink << note;
    const QString annotated = dir.file("annotated.pdf");
    // Adds a yellow highlight over 300..500 by 100..140, a red ink line from (300, 250) to (500,
    // 250) 8 points wide, and a note at (300, 420).
    folvio::write_edits(filled, edits, annotated);

    // Counts pixels whose grey level is below 128, meaning drawn text or marks. Both helpers
    // include the right and bottom edges because they loop up to right() and bottom().
    auto dark_pixels = [](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    auto non_white = [](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    // The fixture's widgets, in page space from the top-left corner.
    const QRect text_field(72, 100, 200, 24), check_box(72, 150, 18, 18), note_icon(300, 400, 20, 20);

    // The widget rectangles above are used directly as pixel areas, so this test relies on these
    // options rendering one pixel per point.
    mu::PageViewOptions options;
    options.words = false;
    options.annotations = true;
    // With note_icons false, the note's icon must not appear in the image (checked below).
    options.note_icons = false;
    {
        mu::Document doc = mu::open_document(form);
        const QImage image = mu::render_page_view(doc, 0, options).image;
        // This is the form as the fixture made it, before any values or annotations were added,
        // and its text field must already show its value.
        EXPECT_GT(dark_pixels(image, text_field), 10) << "the value \"Ada\" is drawn";
    }
    mu::Document doc = mu::open_document(annotated);
    const QImage view = mu::render_page_view(doc, 0, options).image;
    EXPECT_GT(dark_pixels(view, text_field), 10);
    EXPECT_GT(dark_pixels(view, check_box), 10) << "the checked box";
    // Pixel (400, 120) lies inside the highlight, and pixel (400, 250) lies on the ink line.
    const QColor marked = view.pixelColor(400, 120), stroke = view.pixelColor(400, 250);
    // The thresholds allow for blending: a yellow highlight over white keeps red and green high
    // and blue low, while the red stroke keeps green and blue low.
    EXPECT_TRUE(marked.red() > 200 && marked.green() > 200 && marked.blue() < 120) << rgb(view, QPointF(400, 120));
    EXPECT_TRUE(stroke.red() > 200 && stroke.green() < 80 && stroke.blue() < 80) << rgb(view, QPointF(400, 250));
    EXPECT_EQ(non_white(view, note_icon), 0) << "the canvas draws the note's icon itself";

    options.note_icons = true;
    EXPECT_GT(non_white(mu::render_page_view(doc, 0, options).image, note_icon), 20);
    // Turning annotations off must leave the highlighted spot plain white.
    options.annotations = false;
    EXPECT_EQ(mu::render_page_view(doc, 0, options).image.pixelColor(400, 120), QColor(Qt::white));
}

// Letting go of the objects parsed for earlier pages changes nothing drawn: not a form whose
// values the reader draws (its appearances are made in memory), not annotations, not the
// pages read again afterwards.
TEST(MupdfRender, PagesDrawnAfterTheParsedObjectsAreReleasedAreTheSame)
{
    TempDir dir;
    const QString form = make_form_pdf(dir.file("form.pdf"));
    const QString annotated = dir.file("annotated.pdf");
    folvio::PendingEdit ink;
    ink.type = QStringLiteral("draw");
    ink.points = {QPointF(300, 250), QPointF(500, 250)};
    ink.color = QColor(255, 0, 0);
    ink.width = 8;
    folvio::write_edits(form, {ink}, annotated);
    const QString pages = make_pdf(dir.path(), QStringLiteral("pages.pdf"), 5);
    mu::PageViewOptions options;
    options.annotations = true;
    for (const QString& path : {form, annotated, pages}) {
        SCOPED_TRACE(path.toStdString());
        // Two Documents open the same file. "fresh" is never released, while "reused" releases its
        // parsed objects after every page, and the two are compared page by page.
        const mu::Document fresh = mu::open_document(path);
        const mu::Document reused = mu::open_document(path);
        const int count = mu::page_count(fresh);
        // The second round reads again pages whose objects were released during the first round.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < count; ++i) {
                const mu::PageView view = mu::render_page_view(reused, i, options);
                mu::release_parsed_objects(reused);
                const mu::PageView expected = mu::render_page_view(fresh, i, options);
                // QImage == compares the pixels exactly, so any change caused by releasing the
                // objects fails the test.
                EXPECT_EQ(view.image, expected.image) << "page " << i + 1 << ", round " << round + 1;
                EXPECT_EQ(view.words.size(), expected.words.size());
            }
    }
}

TEST(MupdfRender, TwoThreadsAtOnceMatchOneAfterAnother)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(6);
    // Each page gets a rectangle shifted 40 points further right and a hue 60 degrees apart, so no
    // two pages render alike.
    for (int i = 0; i < 6; ++i)
        plan.pages[size_t(i)].rects = {{QRectF(50 + 40 * i, 300, 120, 80), QColor::fromHsv(60 * i, 200, 220)}};
    const QString path = make_pdf(dir.file("six.pdf"), plan);

    // Reference images come from one Document rendering the pages one after another at scale 0.8.
    std::vector<QImage> expected;
    {
        mu::Document doc = mu::open_document(path);
        for (int i = 0; i < 6; ++i)
            expected.push_back(mu::render_page(doc, i, {0.8}));
    }

    // Each thread opens its own document; both go through the pages several times so
    // that their renders overlap.
    std::vector<QImage> results[2];
    std::string failures[2];
    // A throw escaping a std::thread's function would call std::terminate, so errors are stored in
    // failures and checked on the main thread.
    auto worker = [&](int t) {
        try {
            mu::Document doc = mu::open_document(path);
            // Thread t starts at page 3t: thread 0 renders pages 0..5, and thread 1 renders pages
            // 3, 4, 5, 0, 1, 2.
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 6; ++i)
                    results[t].push_back(mu::render_page(doc, (i + 3 * t) % 6, {0.8}));
        } catch (const std::exception& e) {
            failures[t] = e.what();
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();

    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(failures[t], "");
        // 3 rounds × 6 pages = 18 renders per thread.
        ASSERT_EQ(results[t].size(), 18u);
        // Render k of thread t shows page ((k mod 6) + 3t) mod 6. For example, thread 1, render 7
        // is page (1 + 3) mod 6 = 4.
        for (size_t k = 0; k < results[t].size(); ++k)
            EXPECT_TRUE(results[t][k] == expected[((k % 6) + 3 * t) % 6]) << "thread " << t << " render " << k;
    }
}

namespace {

// One page whose contents draw `count` small squares: slow enough to outlast a short limit.
QString make_busy_pdf(const QString& path, int count)
{
    // About 24 bytes are reserved per square; this only sizes the buffer and does not limit it.
    QByteArray ops;
    ops.reserve(count * 24);
    // Each operation fills a 1 × 1 rectangle at x = i mod 500 and y = (i / 500) mod 800. For
    // example, i = 1234 gives "234 2 1 1 re f". 400,000 squares fill the 500 × 800 grid exactly
    // once.
    for (int i = 0; i < count; ++i)
        ops += QByteArray::number(i % 500) + ' ' + QByteArray::number((i / 500) % 800) + " 1 1 re f\n";
    // The objects are numbered 1 to 4 in the order listed, matching the references 2 0 R, 3 0 R
    // and 4 0 R. /Length is the exact size of the drawing operations.
    return make_raw_pdf(path, {
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                                  "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
                              });
}

}  // namespace

TEST(MupdfRender, PagesTooLargeOrTooSlowToDrawAndCancelledJobs)
{
    TempDir dir;
    const mu::Document plain = mu::open_document(make_pdf(dir.path(), "a4.pdf", 1));
    // 25 pixels per point: 14,875 × 21,050 pixels, over the budget; refused before drawing.
    mu::RenderOptions huge;
    huge.scale = 25;
    // The same error comes from both entry points, render_page and render_page_view.
    EXPECT_THROW(mu::render_page(plain, 0, huge), mu::PageTooLargeError);
    mu::PageViewOptions huge_view;
    huge_view.scale = 25;
    EXPECT_THROW(mu::render_page_view(plain, 0, huge_view), mu::PageTooLargeError);

    const mu::Document busy = mu::open_document(make_busy_pdf(dir.file("busy.pdf"), 400000));
    QElapsedTimer clock;
    clock.start();
    mu::RenderOptions short_limit;
    // A 1 ms limit on 400,000 squares must also end in PageTooLargeError, the same error as an
    // oversized page.
    short_limit.time_limit_ms = 1;
    EXPECT_THROW(mu::render_page(busy, 0, short_limit), mu::PageTooLargeError);
    mu::PageViewOptions short_view;
    short_view.time_limit_ms = 1;
    EXPECT_THROW(mu::render_page_view(busy, 0, short_view), mu::PageTooLargeError);
    // Both limited attempts together must finish within 5 s.
    EXPECT_LT(clock.elapsed(), 5000) << "the limit stopped nothing";

    // A job whose result is no longer wanted, cancelled from another thread.
    mu::Cookie cookie;
    // The cookie is cancelled before the call, so both renders must throw CancelledError.
    cookie.cancel();
    mu::RenderOptions cancelled;
    cancelled.cookie = &cookie;
    EXPECT_THROW(mu::render_page(busy, 0, cancelled), folvio::CancelledError);
    mu::PageViewOptions cancelled_view;
    cancelled_view.cookie = &cookie;
    EXPECT_THROW(mu::render_page_view(busy, 0, cancelled_view), folvio::CancelledError);

    // The same context keeps working, and a normal page still draws.
    EXPECT_EQ(mu::render_page(plain, 0).size(), QSize(595, 842));
}
