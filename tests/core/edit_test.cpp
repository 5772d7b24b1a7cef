// Writing pending edits into a PDF, read back with poppler, qpdf and mutool.

#include "core/edit/edit.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/edit.h"
#include "core/settings/i18n.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Builds a bare PendingEdit with only its type and page set. Pages here count from 0: page 0 is
// reported as "page 1" in error messages and as "p. 1" in row labels.
PendingEdit make(const QString& type, int page = 0)
{
    PendingEdit e;
    e.type = type;
    e.page = page;
    return e;
}

// The rectangle is given in the page's shown coordinates, with y growing downward. The tests
// compare it directly with pixels of render_page_image, which is 595 wide for an unturned page, so
// one pixel stands for one point.
PendingEdit redact(const QRectF& r, const QColor& fill = Qt::black, int page = 0)
{
    PendingEdit e = make("redact", page);
    e.rect = r;
    e.fill = fill;
    return e;
}

// The point is where the baseline starts. In the first test, text placed at y 350 has dark pixels
// in y 322–347 and none in y 352–381.
PendingEdit text(const QPointF& p, const QString& s, double size = 24, const QColor& c = Qt::black)
{
    PendingEdit e = make("text");
    e.point = p;
    e.text = s;
    e.size = size;
    e.color = c;
    return e;
}

// Both coordinates are truncated toward zero, so (100.9, 85.2) reads pixel (100, 85).
QColor pixel(const QImage& img, double x, double y)
{
    return img.pixelColor(int(x), int(y));
}

// Compares each RGB channel separately and ignores alpha. Example: (255, 200, 0) against yellow
// (255, 255, 0) differs by 55 in green, so it fails the default tolerance of 40.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Counts pixels whose grey level is below 100 over the half-open span [left, right) × [top,
// bottom), after truncating each edge. For example, {52, 322, 100, 26} scans x 52..151 and y
// 322..347.
int dark_pixels(const QImage& img, const QRectF& area)
{
    int n = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++n;
    return n;
}

// A PNG whose left half is red and right half blue: shows position and orientation.
QString two_colour_image(const QString& path)
{
    // The picture is 40 by 20, a 2:1 ratio. When placed in a square it is letterboxed, which lets
    // a test check that the aspect ratio is kept.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Fills x 20..39 over the whole height. The red left half and blue right half show whether the
    // picture came out mirrored or turned.
    QPainter(&image).fillRect(20, 0, 20, 20, Qt::blue);
    // Returns the path it was given, so a caller can create the file and take its name in one
    // expression.
    image.save(path, "PNG");
    return path;
}

QStringList subtypes(const QString& path, int page)
{
    QStringList out;
    // Keeps the order read_annotations returns, so callers can compare against an ordered list of
    // subtypes.
    for (const AnnotInfo& a : read_annotations(path, page))
        if (a.subtype != "Popup")  // MuPDF gives a note its pop-up window
            out << a.subtype;
    return out;
}

}  // namespace

// Runs once per page rotation. Every edit is given in shown coordinates, and each check samples
// the rendered page at the same shown coordinates, so a wrong rotation transform moves the colour
// away from the sampled pixel.
TEST(EditWrite, EveryRecordTypeLandsWhereItWasDrawnOnRotatedPages)
{
    TempDir dir;
    const QString picture = two_colour_image(dir.file("pic.png"));
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        PdfPlan plan;
        plan.pages.push_back(PagePlan{});
        plan.pages[0].rotation = rotation;
        // An empty line list keeps the page free of text, so the dark-pixel counts below see only
        // the inserted text and the note icon.
        plan.pages[0].lines = QStringList{};
        // Each rotation writes its own input and output file. SCOPED_TRACE tags any failure with
        // the rotation that caused it.
        const QString input = make_pdf(dir.file(QStringLiteral("in%1.pdf").arg(rotation)), plan);
        const QString output = dir.file(QStringLiteral("out%1.pdf").arg(rotation));

        QList<PendingEdit> edits;
        // Covers x 50–150 and y 50–120. The green sample at (100, 85) lies in its middle.
        edits << redact({50, 50, 100, 70}, Qt::green);
        PendingEdit image = make("image");
        image.rect = QRectF(200, 50, 100, 100);  // the 2:1 picture fills y 75 to 125
        image.path = picture;
        edits << image;
        PendingEdit highlight = make("highlight");
        highlight.rect = QRectF(50, 200, 100, 40);
        highlight.color = Qt::yellow;
        edits << highlight;
        PendingEdit draw = make("draw");
        // Three points on the line y = 220, four points wide. The sample at (250, 220) falls on
        // the middle point.
        draw.points = {{200, 220}, {250, 220}, {300, 220}};
        draw.color = Qt::red;
        draw.width = 4;
        edits << draw;
        // Uses a 40-point size, so the glyphs of "HHHH" rise well above the baseline at y 350 and
        // none of them descend below it.
        edits << text({50, 350}, "HHHH", 40);
        PendingEdit note = make("note");
        note.point = {400, 300};
        note.text = "Check this";
        edits << note;
        write_edits(input, edits, output);

        const QImage img = render_page_image(output, 0);
        ASSERT_FALSE(img.isNull());
        // A page turned by 90 or 270 shows landscape, so the rendered width becomes the page
        // height, 842. Otherwise it is 595.
        EXPECT_EQ(img.width(), rotation % 180 ? 842 : 595);
        EXPECT_TRUE(near(pixel(img, 100, 85), Qt::green)) << pixel(img, 100, 85).name().toStdString();
        // The picture spans x 200–300. Its red half lies at x 200–250 and its blue half at x
        // 250–300, so x 225 and x 275 test both the position and the left-to-right orientation.
        EXPECT_TRUE(near(pixel(img, 225, 100), Qt::red)) << pixel(img, 225, 100).name().toStdString();
        EXPECT_TRUE(near(pixel(img, 275, 100), Qt::blue)) << pixel(img, 275, 100).name().toStdString();
        // y 60 lies above the letterboxed band (y 75–125), so it must be plain page white.
        EXPECT_TRUE(near(pixel(img, 250, 60), Qt::white)) << "the picture keeps its aspect ratio";
        const QColor hl = pixel(img, 100, 220);
        // A highlight is blended with the page rather than painted opaque, so only strong red and
        // green with little blue are required.
        EXPECT_TRUE(hl.red() > 200 && hl.green() > 200 && hl.blue() < 100) << hl.name().toStdString();
        EXPECT_TRUE(near(pixel(img, 250, 220), Qt::red)) << pixel(img, 250, 220).name().toStdString();
        // Checks a band of 26 points just above the baseline at y 350. Glyphs about 40 points tall
        // must cover more than 100 of its pixels.
        EXPECT_GT(dark_pixels(img, {52, 322, 100, 26}), 100) << "text stands on its baseline";
        // Starts 2 points below the baseline, so any glyph or offset that reaches under the
        // baseline fails.
        EXPECT_EQ(dark_pixels(img, {50, 352, 150, 30}), 0) << "nothing hangs below the baseline";
        // Viewers draw their own note icon inside the note's square (400, 280)–(420, 300).
        // (poppler draws a fixed-size icon at a corner of that square).
        EXPECT_GT(dark_pixels(img, {388, 268, 52, 52}), 0) << "note icon at its point";

        // Only the highlight, the drawing and the note become annotations, in the order they were
        // given. The redaction, the picture and the text are written into the page content.
        EXPECT_EQ(subtypes(output, 0), (QStringList{"Highlight", "Ink", "Text"}));
        const auto annots = read_annotations(output, 0);
        ASSERT_GE(annots.size(), 3u);
        // Annotation colours read back as RGB triples from 0 to 1, so Qt::yellow becomes {1, 1,
        // 0}.
        EXPECT_EQ(annots[0].color, (QList<double>{1, 1, 0}));
        EXPECT_EQ(annots[1].color, (QList<double>{1, 0, 0}));
        EXPECT_EQ(annots[2].contents, "Check this");
        EXPECT_EQ(read_rotation(output, 0), rotation);
        // qpdf_check returns an empty string when qpdf reports no problem with the file.
        EXPECT_EQ(qpdf_check(output), "");
    }
}

TEST(EditWrite, RedactionLeavesNoTextBehindAndKeepsTheTextBeside)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Keep this line", "SECRET number 42", "Also kept"};
    // Lines sit at baselines 96, 126, 156; a note inside the box goes, one outside stays.
    plan.pages[0].notes = {Note{{300, 105, 20, 20}, "inside"}, Note{{400, 300, 20, 20}, "outside"}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString output = dir.file("out.pdf");
    // Spans y 104–125. That covers the glyphs of the second line, whose baseline is at 126, but
    // none of the first or third line. The note at (300, 105) lies within it; the note at (400,
    // 300) lies outside it.
    write_edits(input, {redact(QRectF(QPointF(60, 104), QPointF(500, 125)))}, output);

    // Reads the text through both poppler and mutool, so removed words must be gone for both
    // readers and not just hidden from one.
    for (const QString& extracted : {read_page_text(output, 0), mutool_page_text(output, 0)}) {
        EXPECT_FALSE(extracted.contains("SECRET")) << extracted.toStdString();
        EXPECT_FALSE(extracted.contains("42"));
        EXPECT_TRUE(extracted.contains("Keep this line"));
        EXPECT_TRUE(extracted.contains("Also kept"));
    }
    // Searches the raw bytes after decompression, so a word left in a stream that no reader shows
    // still fails.
    EXPECT_FALSE(uncompressed_file(output).contains("SECRET"));
    // Also searches a fragment of the word, so text kept in split or partial pieces fails too.
    EXPECT_FALSE(uncompressed_file(output).contains("ECRE"));
    const auto annots = read_annotations(output, 0);
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(annots[0].contents, "outside");
    // (200, 118) lies inside the box, which is filled with the default black.
    EXPECT_TRUE(near(render_page_image(output, 0).pixelColor(200, 118), Qt::black));
}

TEST(EditWrite, ImagePixelsUnderARedactionAreBlanked)
{
    TempDir dir;
    // Makes a blue picture at x 100–300, y 300–500, with text beside it.
    const QString input = make_image_pdf(dir.file("in.pdf"), Qt::blue, {100, 300, 200, 200});
    const QString output = dir.file("out.pdf");
    // The left half of the picture.
    write_edits(input, {redact(QRectF(QPointF(90, 290), QPointF(200, 510)), Qt::white)}, output);
    // Exactly one image must remain: the picture is blanked where it lies, not dropped and not
    // duplicated.
    const std::vector<QImage> images = extract_images(output, 0);
    ASSERT_EQ(images.size(), 1u);
    const QImage& img = images[0];
    // Samples at a quarter and three quarters of the picture's width, in its own pixels, so the
    // result does not depend on the image's resolution.
    EXPECT_FALSE(near(img.pixelColor(img.width() / 4, img.height() / 2), Qt::blue)) << "left half blanked";
    EXPECT_TRUE(near(img.pixelColor(img.width() * 3 / 4, img.height() / 2), Qt::blue)) << "right half kept";
    EXPECT_TRUE(read_page_text(output, 0).contains("Beside the picture"));
}

TEST(EditWrite, RedactionBlanksExactlyThePixelsUnderTheBox)
{
    TempDir dir;
    // Makes a page with a turned picture and an inline picture.
    const QString input = make_turned_and_inline_images_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // The middle of the turned picture, and the left quarter of the inline one.
    write_edits(
        input,
        {redact(QRectF(QPointF(140, 190), QPointF(160, 210)), Qt::white), redact(QRectF(QPointF(290, 390), QPointF(325, 510)), Qt::white)},
        output);
    EXPECT_EQ(qpdf_check(output), "");
    const QImage img = render_page_image(output, 0);
    // (150, 200) is the centre of the first box, which spans x 140–160 and y 190–210.
    EXPECT_TRUE(near(pixel(img, 150, 200), Qt::white));
    // Beside the box, inside the box's outline in the picture's own turned space.
    for (const QPointF p : {QPointF(150, 184), QPointF(150, 216), QPointF(134, 200), QPointF(166, 200)})
        EXPECT_TRUE(near(pixel(img, p.x(), p.y()), Qt::blue))
            << p.x() << "," << p.y() << " " << pixel(img, p.x(), p.y()).name().toStdString();
    // (310, 450) lies inside the second box, which spans x 290–325 and y 390–510. (375, 450) lies
    // outside it.
    EXPECT_TRUE(near(pixel(img, 310, 450), Qt::white));
    EXPECT_TRUE(near(pixel(img, 375, 450), Qt::green)) << "the inline picture keeps what the box does not cover";
    // Nothing of the covered pixels is left in the file: the pictures drawn are the blanked ones.
    for (const QImage& picture : extract_images(output, 0)) {
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        // The turned picture is picked out among the extracted ones by its width of 64 pixels.
        EXPECT_FALSE(near(middle, Qt::blue) && picture.width() == 64) << "the turned picture's middle is blanked";
    }
}

TEST(EditWrite, RedactionOnAPageWithIndexedAndSpotColourImages)
{
    TempDir dir;
    // Makes a page with text, an indexed inline picture and a spot colour picture.
    const QString input = make_unusual_images_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // Over the text and the middle band of the spot colour picture.
    write_edits(input, {redact(QRectF(QPointF(60, 70), QPointF(300, 110)), Qt::white)}, output);
    EXPECT_EQ(qpdf_check(output), "");
    const QString text = read_page_text(output, 0);
    EXPECT_FALSE(text.contains("Secret"));
    EXPECT_TRUE(text.contains("Kept words"));
    const QImage img = render_page_image(output, 0);
    EXPECT_TRUE(near(pixel(img, 312, 490), Qt::red)) << "the indexed inline picture stays";
    EXPECT_TRUE(near(pixel(img, 337, 490), Qt::green));
    EXPECT_TRUE(near(pixel(img, 150, 90), Qt::white));
    // y 55 lies above the box and y 130 below it. A looser tolerance of 60 allows for how the spot
    // colour is approximated when rendered.
    for (const int y : {55, 130})
        EXPECT_TRUE(near(pixel(img, 150, y), Qt::magenta, 60))
            << "the spot colour picture outside the box: " << pixel(img, 150, y).name().toStdString();
}

TEST(EditWrite, ColoursOutsideARedactionKeepTheirColourSpaces)
{
    TempDir dir;
    const QString input = make_icc_colours_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // Uses the same box as in the previous test. Everything outside it must keep its own colour
    // space.
    write_edits(input, {redact(QRectF(QPointF(60, 70), QPointF(300, 110)))}, output);
    EXPECT_EQ(qpdf_check(output), "");
    EXPECT_FALSE(read_page_text(output, 0).contains("Secret"));
    EXPECT_TRUE(read_page_text(output, 0).contains("Calibrated"));
    const QByteArray file = uncompressed_file(output);
    // Each pattern accepts both "0.2" and ".2", and both the sc and the scn operator. The check
    // therefore holds however the rewritten content formats the same colour.
    static const QRegularExpression fill(R"(/CS0 cs\s+0?\.2 0?\.4 0?\.6 scn?)"), stroke(R"(/CS0 CS\s+0?\.9 0?\.1 0?\.1 SCN?)"),
        calibrated(R"(/CS1 cs\s+0 0?\.5 0 scn?)");
    EXPECT_TRUE(fill.match(QString::fromLatin1(file)).hasMatch()) << "the square is still filled in its ICC-based space";
    EXPECT_TRUE(stroke.match(QString::fromLatin1(file)).hasMatch());
    EXPECT_TRUE(calibrated.match(QString::fromLatin1(file)).hasMatch());
    // Both colour-space definitions must survive the rewrite, not just the operators that refer to
    // them.
    EXPECT_TRUE(file.contains("/ICCBased"));
    EXPECT_TRUE(file.contains("/CalRGB"));
    // No name FvKeep may be left in the file.
    EXPECT_FALSE(file.contains("FvKeep"));
}

TEST(EditWrite, RedactionOverAFormFieldFailsNamingItAndWritesNothing)
{
    TempDir dir;
    const QString input = make_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // The text field "name" wholly inside the box, then only crossing its edge.
    for (const QRectF& box : {QRectF(60, 90, 300, 130), QRectF(QPointF(150, 50), QPointF(400, 105))}) {
        try {
            write_edits(input, {redact(box)}, output);
            ADD_FAILURE() << "a form field under a redaction keeps its value in the file";
        } catch (const Error& e) {
            // Errors are prefixed with the edit's 1-based position, its type and its 1-based page.
            // The rest is the translated message with the field's name filled in.
            EXPECT_EQ(e.message(), "Edit 1 (redact, page 1): " + t("edit.redact_field_named", {{"name", "name"}}));
        }
        // A refused write leaves no output file behind.
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST(EditWrite, AnnotationsReachingIntoARedactionGoWithTheirWords)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Keep this line", "SECRET number 42"};
    plan.pages[0].notes = {Note{{450, 300, 20, 20}, "far away"}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QRectF box(QPointF(60, 104), QPointF(300, 130));
    // Each crosses the box's edge.
    add_annotation(input, 0, QRectF(250, 110, 150, 40), "<< /Subtype /FreeText /Contents (Crossing words) /DA (/Helv 12 Tf 0 g) /F 4 >>");
    // Spans x 40–140 and y 120–150, crossing the left edge at 60 and the bottom edge at 130.
    add_annotation(input, 0, QRectF(40, 120, 100, 30), "<< /Subtype /Link /A << /S /URI /URI (https://hidden.example/crossing) >> >>");
    // Spans y 100–120, crossing the top edge at 104.
    add_annotation(input, 0, QRectF(280, 100, 20, 20), "<< /Subtype /Text /Contents (Note crossing) >>");
    const QString output = dir.file("out.pdf");
    write_edits(input, {redact(box)}, output);
    const QByteArray file = uncompressed_file(output);
    // Checks the raw bytes, so neither the contents nor the link's address may survive anywhere in
    // the file.
    for (const char* word : {"Crossing words", "hidden.example", "Note crossing", "SECRET"})
        EXPECT_FALSE(file.contains(word)) << word;
    const auto annots = read_annotations(output, 0);
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(annots[0].contents, "far away");
    EXPECT_EQ(qpdf_check(output), "");
}

TEST(EditWrite, EditsTakeEffectInTheOrderMade)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // A text placed before a redaction over it is removed; one placed after is on top.
    const QString output = dir.file("out.pdf");
    // Edits are applied in list order. "Before" sits on baseline 200 inside the blue box (x
    // 90–300, y 170–210), so the box removes it. "After" is drawn afterwards, white, on baseline
    // 205.
    write_edits(input,
                {text({100, 200}, "Before", 20), redact(QRectF(QPointF(90, 170), QPointF(300, 210)), Qt::blue),
                 text({100, 205}, "After", 20, Qt::white)},
                output);
    const QString extracted = read_page_text(output, 0);
    EXPECT_FALSE(extracted.contains("Before"));
    EXPECT_TRUE(extracted.contains("After"));
    const QImage img = render_page_image(output, 0);
    int white_on_blue = 0;
    // Scans x 100–149 and y 190–203, where the white glyphs of "After" sit on the blue fill. A
    // tolerance of 60 lets anti-aliased edges count.
    for (int x = 100; x < 150; ++x)
        for (int y = 190; y < 204; ++y)
            if (near(img.pixelColor(x, y), Qt::white, 60))
                ++white_on_blue;
    EXPECT_GT(white_on_blue, 20) << "the later text is drawn over the redaction's fill";
}

TEST(EditWrite, InsertedTextKeepsEveryCharacter)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Old words"};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString output = dir.file("out.pdf");
    const QString western = QString::fromUtf8("Price – 5 € “quoted” ‘single’ café");
    const QString greek = QString::fromUtf8("Ωμέγα λόγος");
    const QString chinese = QString::fromUtf8("中文字");
    PendingEdit replaced = make("text_edit");
    // (80, 90) lies on the first line, whose baseline is at 96, so span_at returns the "Old words"
    // span.
    mu::Document doc = mu::open_document(input);
    const auto span = mu::span_at(mu::load_page(doc, 0), {80, 90});
    ASSERT_TRUE(span.has_value());
    // The replacement takes its box, old text and size from the span found, as an editor would
    // fill them in.
    replaced.bbox = span->box;
    replaced.old_text = span->text;
    replaced.new_text = QString::fromUtf8("Nouveaux “mots” — été");
    replaced.size = span->size;
    // Three new texts go far below the replaced line. Together they need characters beyond a
    // single-byte encoding.
    write_edits(input, {text({72, 300}, western, 14), text({72, 340}, greek, 14), text({72, 380}, chinese, 14), replaced}, output);
    EXPECT_EQ(qpdf_check(output), "");
    for (const QString& extracted : {read_page_text(output, 0), mutool_page_text(output, 0)}) {
        for (const QString& expected : {western, greek, chinese, replaced.new_text})
            EXPECT_TRUE(extracted.contains(expected)) << expected.toStdString() << " in " << extracted.toStdString();
        // None of the inputs contains '?', so a '?' in the extracted text can only be a character
        // that failed to encode.
        EXPECT_FALSE(extracted.contains('?'));
    }
}

TEST(EditWrite, TextReplacementSitsOnTheOldBaseline)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Hello world", "Second line"};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    mu::Document doc = mu::open_document(input);
    const auto span = mu::span_at(mu::load_page(doc, 0), {80, 90});
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->text, "Hello world");
    // The first line's baseline is at y 96. Its glyphs therefore fill y 75–95, which the colour
    // count below scans.
    EXPECT_NEAR(span->origin.y(), 96, 0.01);

    PendingEdit e = make("text_edit");
    e.bbox = span->box;
    e.old_text = span->text;
    e.new_text = "Howdy planet";
    e.size = span->size;
    // 0x0000FF gives pure blue, which is easy to tell apart from the black of the other text.
    e.color = color_from_srgb(0x0000FF);
    const QString output = dir.file("out.pdf");
    write_edits(input, {e}, output);

    const auto before = read_word_boxes(input, 0);
    const auto after = read_word_boxes(output, 0);
    ASSERT_FALSE(before.empty());
    const auto howdy = std::find_if(after.begin(), after.end(), [](const WordBox& w) { return w.text == "Howdy"; });
    ASSERT_NE(howdy, after.end());
    // The bottom of the first word's box stands in for the baseline. The new word must keep both
    // the baseline and the left edge to within half a point.
    EXPECT_NEAR(howdy->box.bottom(), before[0].box.bottom(), 0.5) << "same baseline as the old line";
    EXPECT_NEAR(howdy->box.left(), before[0].box.left(), 0.5);
    const QString extracted = read_page_text(output, 0);
    EXPECT_FALSE(extracted.contains("Hello"));
    EXPECT_TRUE(extracted.contains("Second line"));
    const QImage img = render_page_image(output, 0);
    int blue = 0;
    // Counts clearly blue pixels over the old line's area. More than 30 shows that the given
    // colour was used, not black.
    for (int x = 72; x < 200; ++x)
        for (int y = 75; y < 96; ++y)
            if (img.pixelColor(x, y).blue() > 150 && img.pixelColor(x, y).red() < 100)
                ++blue;
    EXPECT_GT(blue, 30) << "in the span's colour";
}

TEST(EditWrite, ReplacementAndHighlightFollowVerticalText)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].rotation = 90;  // the lines run down the page as shown
    plan.pages[0].lines = QStringList{"Vertical words here"};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    mu::Document doc = mu::open_document(input);
    // The page has one line, so exactly one styled span is expected.
    const QList<mu::StyledSpan> spans = mu::styled_spans(mu::load_page(doc, 0));
    ASSERT_EQ(spans.size(), 1);
    const mu::StyledSpan span = spans.first();
    // On a page turned by 90, the line is taller than wide in shown coordinates. Checking this
    // ensures the test really exercises vertical text.
    ASSERT_GT(span.box.height(), 3 * span.box.width()) << "the line runs down the page";

    PendingEdit e = make("text_edit");
    e.bbox = span.box;
    e.old_text = span.text;
    e.new_text = "Shorter words";
    e.size = span.size;
    PendingEdit highlight = make("highlight");
    highlight.rect = span.box;
    highlight.color = Qt::yellow;
    const QString output = dir.file("out.pdf");
    // The highlight comes after the replacement and covers the same box.
    write_edits(input, {e, highlight}, output);

    mu::Document out = mu::open_document(output);
    const QList<mu::StyledSpan> written = mu::styled_spans(mu::load_page(out, 0));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().text, "Shorter words");
    // The new span must lie within the old box, with a 2-point margin allowed, so shorter text
    // runs along the same vertical line.
    EXPECT_TRUE(span.box.adjusted(-2, -2, 2, 2).contains(written.first().box))
        << "inside the whited-out box: " << written.first().box.left() << "," << written.first().box.top() << " "
        << written.first().box.width() << "x" << written.first().box.height();
    const QImage img = render_page_image(output, 0);
    const double middle = span.box.center().y();
    // Samples 10 points left and right of the box at its middle height. Both must be exact white,
    // so the highlight did not spread sideways.
    EXPECT_EQ(img.pixelColor(int(span.box.left() - 10), int(middle)), QColor(Qt::white)) << "no oval beside the line";
    EXPECT_EQ(img.pixelColor(int(span.box.right() + 10), int(middle)), QColor(Qt::white));
    // Samples a quarter of the way down the box. It must be yellowish, so the highlight follows
    // the vertical line.
    const QColor inside = img.pixelColor(int(span.box.center().x()), int(span.box.top() + span.box.height() / 4));
    EXPECT_TRUE(inside.red() > 200 && inside.blue() < 100) << inside.name().toStdString();
}

TEST(EditWrite, EmptyReplacementLeavesAWhiteBox)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Remove me"};
    // A grey rectangle spans x 60–360 and y 60–110. It lies behind the line at baseline 96, so a
    // white box left by the replacement shows against it.
    plan.pages[0].rects = {ColorRect{{60, 60, 300, 50}, QColor(200, 200, 200)}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    mu::Document doc = mu::open_document(input);
    const auto span = mu::span_at(mu::load_page(doc, 0), {80, 90});
    ASSERT_TRUE(span.has_value());
    PendingEdit e = make("text_edit");
    e.bbox = span->box;
    e.old_text = span->text;
    // A new text of spaces only writes no text at all. It leaves just the white box over the old
    // span.
    e.new_text = "   ";
    e.size = span->size;
    const QString output = dir.file("out.pdf");
    write_edits(input, {e}, output);
    EXPECT_FALSE(read_page_text(output, 0).contains("Remove"));
    const QImage img = render_page_image(output, 0);
    EXPECT_EQ(img.pixelColor(int(span->box.center().x()), int(span->box.center().y())), QColor(Qt::white));
    // (70, 105) is inside the grey rectangle but below the span's box, so it must keep its grey to
    // within 5.
    EXPECT_TRUE(near(img.pixelColor(70, 105), QColor(200, 200, 200), 5)) << "grey outside the box stays";
}

TEST(EditWrite, ExistingNotesAreWrittenOnceAndDeletedOnesLeftOut)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    // The notes are on page 2 (index 1). Two of them have the same contents, so they can be told
    // apart only by position.
    plan.pages[1].notes = {Note{{72, 300, 24, 24}, "same"}, Note{{300, 300, 24, 24}, "same"}, Note{{72, 500, 24, 24}, "other"}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    QList<PendingEdit> pending;
    // Each pending note mirrors a note already in the file, marked _existing. Writing them must
    // not add a second copy of any of them.
    for (const QString& t : {"same", "same", "other"}) {
        PendingEdit n = make("note", 1);
        n.text = t;
        n._existing = true;
        pending << n;
    }
    const QString copy = dir.file("copy.pdf");
    write_edits(input, pending, copy);
    EXPECT_EQ(subtypes(copy, 1), (QStringList{"Text", "Text", "Text"}));
    // Notes add nothing to the page text, which stays "Page 2" alone.
    EXPECT_EQ(read_page_text(copy, 1), "Page 2");
    EXPECT_EQ(qpdf_check(copy), "");

    // The user deleted the right-hand "same" note (icon bottom-left at 300, 324).
    PendingEdit deleted = make("note", 1);
    // The note's square is (300, 300, 24, 24), so its bottom-left corner is (300, 324). Together
    // with the text, that point picks out the right-hand note. The spaces around the text still
    // match the stored "same".
    deleted.text = " same ";
    deleted.point = {300, 324};
    deleted._existing = true;
    EditWriteOptions options;
    options.deleted_notes = {deleted};
    const QString out = dir.file("out.pdf");
    // Only the left "same" note and "other" are still pending; the deleted one is passed through
    // the options instead.
    write_edits(input, {pending[0], pending[2]}, out, options);
    const auto annots = read_annotations(out, 1);
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(annots[0].contents, "same");
    EXPECT_EQ(annots[1].contents, "other");
    mu::Document doc = mu::open_document(out);
    const QList<mu::TextNote> notes = mu::text_notes(doc, 1);
    ASSERT_EQ(notes.size(), 2);
    // The note kept lies at x 72, so its left edge is below 100. The one removed lay at x 300.
    EXPECT_LT(notes[0].rect.left(), 100) << "the left note stays, the right one is gone";
}

TEST(EditWrite, APageWhoseContentIsMissingGetsTheEdit)
{
    TempDir dir;
    // The page's content names an object that the file does not have.
    const QString input = make_raw_pdf(dir.file("in.pdf"),
                                       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 9 0 R >>"});
    const QString output = dir.file("out.pdf");
    // Uses the default size of 24. The page gets new content even though the content it named
    // cannot be found.
    write_edits(input, {text({100, 300}, "Written anyway")}, output);
    EXPECT_EQ(qpdf_check(output), "");
    EXPECT_TRUE(read_page_text(output, 0).contains("Written anyway"));
    EXPECT_TRUE(mutool_page_text(output, 0).contains("Written anyway"));
}

TEST(EditWrite, SinglePointStrokeIsNeverWritten)
{
    TempDir dir;
    // This overload makes a file with the given number of pages in the directory.
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    PendingEdit dot = make("draw");
    dot.points = {{100, 100}};
    const QString output = dir.file("out.pdf");
    write_edits(input, {dot}, output);
    // A drawing needs at least two points; a single point produces no annotation.
    EXPECT_TRUE(subtypes(output, 0).isEmpty());
}

TEST(EditWrite, FailuresNameTheRecordAndWriteNothing)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    const QString output = dir.file("out.pdf");
    // Page index 1 is the second page, reported as "page 2".
    PendingEdit missing = make("image", 1);
    missing.rect = QRectF(10, 10, 50, 50);
    missing.path = dir.file("nowhere.png");
    // Uses the input PDF itself as the picture path, giving a file that exists but is not an
    // image.
    PendingEdit not_image = missing;
    not_image.path = input;
    const struct {
        QList<PendingEdit> edits;
        const char* starts;
    } cases[] = {
        {{text({10, 10}, "ok"), missing}, "Edit 2 (image, page 2)"},
        {{not_image}, "Edit 1 (image, page 2)"},
        {{redact({10, 10, 20, 20}, Qt::black, 5)}, "Edit 1 (redact, page 6)"},
        {{make("stamp")}, "Edit 1 (stamp, page 1)"},
    };
    for (const auto& c : cases) {
        try {
            write_edits(input, c.edits, output);
            ADD_FAILURE() << c.starts;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(c.starts)) << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    // Keeps the input's bytes, to prove that naming the input as the output is refused before
    // anything is written.
    const QByteArray before = [&] {
        QFile f(input);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_THROW(write_edits(input, {text({10, 10}, "x")}, input), Error);
    QFile f(input);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before) << "the input is never replaced";
}

TEST(EditWrite, CoordinatesOffThePageAreRefused)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    const QString output = dir.file("out.pdf");
    PendingEdit highlight = make("highlight");
    highlight.rect = QRectF(600, 10, 50, 50);  // right of the 595-point page
    PendingEdit replaced = make("text_edit");
    // Spans y -90 to -50, wholly above the page.
    replaced.bbox = QRectF(10, -90, 50, 40);
    replaced.new_text = "x";
    PendingEdit stroke = make("draw");
    // An infinite x makes the drawing unusable no matter where its other points are.
    stroke.points = {{10, 10}, {qInf(), 20}};
    const struct {
        PendingEdit edit;
        const char* starts;
        const char* key;
    } cases[] = {
        {redact(QRectF(QPointF(10, 10), QPointF(1e39, 1e39))), "Edit 1 (redact, page 1): ", "edit.far_out"},
        {redact(QRectF(QPointF(-1e39, 10), QPointF(100, 50))), "Edit 1 (redact, page 1): ", "edit.far_out"},
        {redact(QRectF(100, 900, 50, 50)), "Edit 1 (redact, page 1): ", "edit.off_page"},
        {highlight, "Edit 1 (highlight, page 1): ", "edit.off_page"},
        {replaced, "Edit 1 (text_edit, page 1): ", "edit.off_page"},
        {text({1e39, 100}, "far"), "Edit 1 (text, page 1): ", "edit.far_out"},
        {stroke, "Edit 1 (draw, page 1): ", "edit.far_out"},
    };
    for (const auto& c : cases) {
        try {
            write_edits(input, {c.edit}, output);
            ADD_FAILURE() << c.key;
        } catch (const Error& e) {
            // The whole message must match: the prefix followed by the translated text.
            EXPECT_EQ(e.message(), QString(c.starts) + t(c.key));
        }
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    // An area partly on the page is fine.
    write_edits(input, {redact(QRectF(QPointF(-50, -50), QPointF(200, 100)))}, output);
    EXPECT_FALSE(read_page_text(output, 0).contains("Page 1"));
}

TEST(EditWrite, EncryptedInputNeedsItsPasswordAndStaysProtected)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    plan.encryption = Encryption::Aes256;
    plan.user_password = "user";
    plan.owner_password = "owner";
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString output = dir.file("out.pdf");
    // Without the user password, the file cannot be opened, so the write fails and writes nothing.
    EXPECT_THROW(write_edits(input, {text({100, 300}, "Added")}, output), Error);
    EXPECT_FALSE(QFileInfo::exists(output));
    EditWriteOptions options;
    options.password = "user";
    write_edits(input, {text({100, 300}, "Added")}, output, options);
    // The output keeps its encryption and still needs the same user password to be read.
    EXPECT_TRUE(read_is_encrypted(output));
    EXPECT_TRUE(read_page_text(output, 0, "user").contains("Added"));
}

TEST(EditWrite, ProtectedInputsOpenWithTheSamePasswordsAndPermissionsInEveryReader)
{
    TempDir dir;
    // Two equal pages: a writer that merges equal objects renumbers the file.
    PdfPlan plan;
    plan.pages.assign(2, PagePlan{});
    for (PagePlan& page : plan.pages)
        page.lines = QStringList{"Public words", "Secret words"};
    plan.info = {{"Title", "Protected"}};
    const QString plain = make_pdf(dir.file("plain.pdf"), plan);
    const struct {
        const char* bits;
        Encryption method;
        QStringList restrictions;
    } methods[] = {
        {"40", Encryption::Rc4_40, {"--print=n", "--modify=n"}},
        {"128", Encryption::Rc4_128, {"--print=low", "--extract=n"}},
        {"aes128", Encryption::Aes128, {"--modify=none"}},
        {"256", Encryption::Aes256, {"--print=none", "--annotate=n"}},
    };
    int n = 0;
    for (const auto& m : methods) {
        // Without a user password, the user password is empty and anyone can open the file. Only
        // the owner password is set.
        for (const bool with_user : {true, false}) {
            SCOPED_TRACE(std::string(m.bits) + (with_user ? " user+owner" : " owner only"));
            const QString user = with_user ? "user123" : "";
            // The pre-increment gives each of the eight combinations its own input and output
            // file.
            const QString input = encrypt_with_qpdf(plain, dir.file(QStringLiteral("in%1.pdf").arg(++n)), user, "owner456", m.bits,
                                                    m.restrictions);
            const QString output = dir.file(QStringLiteral("out%1.pdf").arg(n));
            EditWriteOptions options;
            options.password = user;
            // The redaction covers the second line (y 104–130), and the text is added lower down.
            write_edits(input, {redact(QRectF(QPointF(60, 104), QPointF(500, 130))), text({100, 300}, "Added")}, output, options);

            EXPECT_EQ(qpdf_check(output, user), "");
            EXPECT_EQ(qpdf_check(output, "owner456"), "");
            EXPECT_EQ(read_encryption(output, user), m.method);
            // qpdf's encryption report includes the permissions, so the restrictions must be the
            // same in the output as in the input.
            EXPECT_EQ(qpdf_encryption_report(output, user), qpdf_encryption_report(input, user));
            // Only a file with a user password can refuse a wrong one.
            if (with_user)
                EXPECT_THROW(read_page_count(output, "wrong"), std::exception);
            // poppler, MuPDF and qpdf read the edit.
            for (const QString& page1 : {read_page_text(output, 0, user), mutool_page_text(output, 0, user)}) {
                EXPECT_TRUE(page1.contains("Added")) << page1.toStdString();
                EXPECT_TRUE(page1.contains("Public words"));
                EXPECT_FALSE(page1.contains("Secret"));
            }
            EXPECT_TRUE(mutool_page_text(output, 0, "owner456").contains("Added"));
            // The two equal pages must stay two pages, and the title must still be readable under
            // the encryption.
            EXPECT_EQ(read_page_count(output, user), 2);
            EXPECT_EQ(read_info(output, "Title", user), "Protected");
        }
    }
}

TEST(EditWrite, AnEditReachesOnlyItsOwnPageWhenPagesShareContent)
{
    TempDir dir;
    // Makes a file whose two pages share content.
    const QString input = make_shared_pages_pdf(dir.file("in.pdf"), true);
    const QString output = dir.file("out.pdf");
    // The line, the left half of the picture and the form's words on page 1, and a text.
    write_edits(input,
                {redact(QRectF(QPointF(60, 70), QPointF(400, 102))), redact(QRectF(QPointF(60, 290), QPointF(200, 510)), Qt::white),
                 redact(QRectF(QPointF(60, 175), QPointF(300, 206))), text({300, 700}, "Only here")},
                output);
    // The second page must be untouched by the redactions on the first.
    EXPECT_EQ(qpdf_check(output), "");
    ASSERT_EQ(read_page_count(output), 2);
    for (const QString& first : {read_page_text(output, 0), mutool_page_text(output, 0)}) {
        EXPECT_FALSE(first.contains("secret")) << first.toStdString();
        EXPECT_FALSE(first.contains("Form words"));
        EXPECT_TRUE(first.contains("Only here"));
    }
    for (const QString& second : {read_page_text(output, 1), mutool_page_text(output, 1)}) {
        EXPECT_TRUE(second.contains("Shared secret line")) << second.toStdString();
        EXPECT_TRUE(second.contains("Form words"));
        EXPECT_FALSE(second.contains("Only here"));
    }
    const QImage first = render_page_image(output, 0), second = render_page_image(output, 1);
    // On page 1, the left half of the picture (x 150) is blanked and the right half (x 250) stays
    // blue. On page 2, the same spot keeps its blue.
    EXPECT_TRUE(near(pixel(first, 150, 400), Qt::white)) << pixel(first, 150, 400).name().toStdString();
    EXPECT_TRUE(near(pixel(first, 250, 400), Qt::blue));
    EXPECT_TRUE(near(pixel(second, 150, 400), Qt::blue)) << "the other page keeps its whole picture";
    // (380, 90) lies inside the first box (x 60–400, y 70–102). It is black on page 1 and white on
    // page 2.
    EXPECT_TRUE(near(pixel(second, 380, 90), Qt::white)) << "and gets no box";
    EXPECT_TRUE(near(pixel(first, 380, 90), Qt::black));
}

TEST(EditWrite, OriginalsUnderARedactionDoNotStayInTheFile)
{
    TempDir dir;
    // Page 2 lists the picture and the form of page 1 among its resources without drawing them.
    const QString input = make_shared_pages_pdf(dir.file("in.pdf"), false);
    const QString output = dir.file("out.pdf");
    write_edits(input,
                {redact(QRectF(QPointF(60, 290), QPointF(200, 510)), Qt::white), redact(QRectF(QPointF(60, 175), QPointF(300, 206)))},
                output);
    EXPECT_EQ(qpdf_check(output), "");
    const QByteArray file = uncompressed_file(output);
    EXPECT_FALSE(file.contains("Form words"));
    // Exactly two images may remain: page 1's blanked picture and page 2's own. The unblanked
    // original is gone, even though page 2 still listed it.
    EXPECT_EQ(file.count("/Subtype /Image"), 2) << "the blanked picture and page 2's own";
    EXPECT_TRUE(near(pixel(render_page_image(output, 1), 150, 400), Qt::green));
    EXPECT_TRUE(read_page_text(output, 1).contains("Second page"));
    EXPECT_TRUE(near(pixel(render_page_image(output, 0), 250, 400), Qt::blue));
}

TEST(EditWrite, EqualPagesStaySeparatePages)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.assign(3, PagePlan{});
    for (PagePlan& page : plan.pages)
        page.lines = QStringList{"The same page"};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString once = dir.file("once.pdf"), twice = dir.file("twice.pdf");
    // The first edit goes to page index 0 only.
    write_edits(input, {text({100, 300}, "First edit")}, once);
    // A later edit of one of the equal pages reaches that page only.
    PendingEdit second = text({100, 400}, "Second edit");
    second.page = 2;
    // The second write starts from the first one's output and edits page index 2, so pages equal
    // in the input must still be separate there.
    write_edits(once, {second}, twice);
    EXPECT_EQ(qpdf_check(twice), "");
    // Three page objects remain. Equal pages were not merged into one shared object.
    EXPECT_EQ(read_page_objects(twice).size(), 3u);
    // Says which of the two added lines each of the three pages should hold.
    const QStringList expected[] = {{"First edit"}, {}, {"Second edit"}};
    for (int i = 0; i < 3; ++i) {
        const QString page = read_page_text(twice, i);
        EXPECT_TRUE(page.contains("The same page"));
        EXPECT_EQ(page.contains("First edit"), expected[i].contains("First edit")) << i;
        EXPECT_EQ(page.contains("Second edit"), expected[i].contains("Second edit")) << i;
    }
}

TEST(EditWrite, RoundingNoiseInTheTextBesideARedactionIsNoDisturbance)
{
    TempDir dir;
    // MuPDF moves the text after a removed word by a ten-thousandth of a point, here right on
    // the boundary between two tenths.
    const QString input = make_continued_lines_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // A narrow strip over x 60–103, y 50–660 removes the first word of every line and keeps the
    // rest of each line.
    write_edits(input, {redact(QRectF(QPointF(60, 50), QPointF(103, 660)))}, output);
    const QString extracted = read_page_text(output, 0);
    EXPECT_FALSE(extracted.contains("Secret"));
    // Each of the 30 lines keeps its remaining words.
    EXPECT_EQ(extracted.count("after words here"), 30);
    const auto before = read_word_boxes(input, 0), after = read_word_boxes(output, 0);
    std::vector<WordBox> words_before;
    // Collects the boxes of the word "words" before and after the write. The two lists must line
    // up one to one.
    std::copy_if(before.begin(), before.end(), std::back_inserter(words_before), [](const WordBox& w) { return w.text == "words"; });
    std::vector<WordBox> words_after;
    std::copy_if(after.begin(), after.end(), std::back_inserter(words_after), [](const WordBox& w) { return w.text == "words"; });
    ASSERT_EQ(words_after.size(), words_before.size());
    for (size_t i = 0; i < words_after.size(); ++i) {
        // Within 0.01 point, the kept words stay where they were, despite the tiny shift MuPDF
        // introduces.
        EXPECT_NEAR(words_after[i].box.left(), words_before[i].box.left(), 0.01);
        EXPECT_NEAR(words_after[i].box.bottom(), words_before[i].box.bottom(), 0.01);
    }
}

TEST(EditWrite, RedactionRemovesTextOfHiddenLayersToo)
{
    TempDir dir;
    const QString input = make_hidden_layer_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // The box spans y 104–130.
    write_edits(input, {redact(QRectF(QPointF(60, 104), QPointF(500, 130)))}, output);
    const QByteArray file = uncompressed_file(output);
    // Checks the raw bytes, so text of a layer that is switched off and never shown is still
    // searched.
    EXPECT_FALSE(file.contains("Hidden secret"));
    EXPECT_TRUE(file.contains("Hidden kept")) << "the layer beside the box stays";
    EXPECT_TRUE(read_page_text(output, 0).contains("Shown line"));
    EXPECT_EQ(qpdf_check(output), "");
    // The layer is still off.
    EXPECT_FALSE(mutool_page_text(output, 0).contains("Hidden"));
}

TEST(EditWrite, TheWrittenRedactionIsSearchedForWhatRemainsAndMetadataCanBeCleaned)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.assign(2, PagePlan{});
    // The name in the second line also appears in the title, in an outline entry, and below in the
    // XMP and the structure tree. The redaction can only remove it from the page.
    plan.pages[0].lines = QStringList{"Keep this line", "Contact Johnathan today"};
    plan.pages[0].rects = {ColorRect{{60, 110, 400, 15}, QColor(220, 220, 220)}};
    plan.pages[1].lines = QStringList{"Appendix page"};
    // The author value does not contain the redacted name, so cleaning must leave it in place.
    plan.info = {{"Title", "Report on Johnathan"}, {"Author", "Clerk"}};
    plan.outline = {OutlineItem{"About Johnathan", 0, {}}, OutlineItem{"Appendix", 1, {}}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    add_xmp_and_structure(input, "Photo of Johnathan");
    const QList<PendingEdit> edits{redact(QRectF(QPointF(60, 104), QPointF(500, 130)))};

    const QString plain = dir.file("plain.pdf");
    // The report lists the words removed, whether vector paths were covered, and one line for each
    // place where a removed word still appears.
    const RedactionReport report = write_edits(input, edits, plain);
    EXPECT_TRUE(report.words.contains("Johnathan")) << report.words.join(",").toStdString();
    EXPECT_TRUE(report.paths_covered);
    // Each of the four places where the name is left must be reported with the same translated
    // line the writer builds.
    for (const char* place : {"edit.place.info", "edit.place.outline", "edit.place.structure", "edit.place.xmp"}) {
        const QString line = t("edit.check_remains", {{"text", "Johnathan"}, {"place", t(place)}});
        EXPECT_TRUE(report.remaining.contains(line)) << place << ": " << report.remaining.join(" | ").toStdString();
    }
    EXPECT_FALSE(read_page_text(plain, 0).contains("Johnathan"));

    EditWriteOptions options;
    // With clean_metadata set, the same write also clears the remaining copies of the removed
    // words.
    options.clean_metadata = true;
    const QString cleaned = dir.file("cleaned.pdf");
    const RedactionReport after = write_edits(input, edits, cleaned, options);
    EXPECT_TRUE(after.remaining.isEmpty()) << after.remaining.join(" | ").toStdString();
    EXPECT_EQ(after.cleaned, 5);  // the title, the outline entry, the XMP, /Alt and /ActualText
    EXPECT_EQ(read_info(cleaned, "Title"), "");
    // Fields without a removed word are kept.
    EXPECT_EQ(read_info(cleaned, "Author"), "Clerk");
    // Only the outline entry holding the name is dropped; the other entry stays.
    EXPECT_EQ(read_outline_titles(cleaned), QStringList{"Appendix"});
    EXPECT_FALSE(uncompressed_file(cleaned).contains("Johnathan"));
    EXPECT_EQ(qpdf_check(cleaned), "");
}

TEST(EditWrite, RedactionMarksAlreadyInTheFileAreLeftAsMarks)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"Keep this line", "SECRET number 42", "Marked but kept"};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // Adds a redaction mark over the third line (y 134–160) without applying it.
    add_redaction_mark(input, 0, QRectF(QPointF(60, 134), QPointF(500, 160)));
    const QString output = dir.file("out.pdf");
    write_edits(input, {redact(QRectF(QPointF(60, 104), QPointF(500, 130)))}, output);
    const QString extracted = read_page_text(output, 0);
    EXPECT_FALSE(extracted.contains("SECRET"));
    // The pending mark is not applied as a side effect of writing the new redaction.
    EXPECT_TRUE(extracted.contains("Marked but kept")) << extracted.toStdString();
    // The file's own mark stays as the only annotation. The new redaction leaves no mark behind.
    EXPECT_EQ(subtypes(output, 0), QStringList{"Redact"}) << "the mark stays a mark";
    EXPECT_EQ(qpdf_check(output), "");
}

TEST(EditSpans, UnderThePointElseNearestWithin30Points)
{
    TempDir dir;
    PdfPlan plan;
    plan.pages.push_back(PagePlan{});
    plan.pages[0].lines = QStringList{"First", "Second"};  // baselines 96 and 126
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    mu::Document doc = mu::open_document(input);
    const mu::Page page = mu::load_page(doc, 0);
    const struct {
        QPointF at;
        const char* expected;
    } cases[] = {
        {{80, 90}, "First"}, {{80, 120}, "Second"}, {{125, 75}, "First"}, {{80, 150}, "Second"}, {{80, 170}, nullptr}, {{300, 90}, nullptr},
    };
    for (const auto& c : cases) {
        const auto span = mu::span_at(page, c.at);
        if (c.expected) {
            ASSERT_TRUE(span.has_value()) << c.at.x() << "," << c.at.y();
            EXPECT_EQ(span->text, QString(c.expected));
            EXPECT_NEAR(span->size, 24, 0.01);
            // The colour comes back as an integer; 0 is black.
            EXPECT_EQ(span->color, 0);
        } else {
            EXPECT_FALSE(span.has_value()) << c.at.x() << "," << c.at.y();
        }
    }
}

TEST(EditJson, RecordsWithOneBasedPagesAndErrorsNamingTheRecord)
{
    // In JSON, pages count from 1 and rectangles are given by two corners.
    const QList<PendingEdit> edits = edits_from_json(R"([
        {"type": "redact", "page": 2, "rect": [10, 20, 110, 70], "fill": [1, 0, 0]},
        {"type": "text", "page": 1, "point": [72, 100], "text": "Hi", "size": 12, "color": [0, 0, 1]},
        {"type": "draw", "page": 1, "points": [[1, 2], [3, 4.5]], "width": 3},
        {"type": "text_edit", "page": 1, "bbox": [1, 2, 3, 4], "old_text": "a", "new_text": "b", "size": 9.5, "color": 16711680},
        {"type": "note", "page": 1, "point": [5, 6], "text": "n", "_existing": true}
    ])");
    ASSERT_EQ(edits.size(), 5);
    EXPECT_EQ(edits[0].page, 1);
    // The corners (10, 20) and (110, 70) become a rectangle at (10, 20) with size 100 × 50.
    EXPECT_EQ(edits[0].rect, QRectF(10, 20, 100, 50));
    EXPECT_EQ(edits[0].fill, QColor(Qt::red));
    EXPECT_EQ(edits[1].color, QColor(Qt::blue));
    EXPECT_EQ(edits[2].points, (QList<QPointF>{{1, 2}, {3, 4.5}}));
    // The drawing record names no colour and gets red.
    EXPECT_EQ(edits[2].color, QColor(Qt::red));
    // An integer colour is read as 0xRRGGBB. 16711680 is 0xFF0000, which is pure red.
    EXPECT_EQ(edits[3].color, QColor(255, 0, 0));
    // The _existing flag passes through, so an existing note loaded from JSON is not written a
    // second time.
    EXPECT_TRUE(edits[4]._existing);

    const struct {
        const char* json;
        const char* message;
    } bad[] = {
        {"{}", "The edits must be a JSON list of records."},
        {"[{\"type\": \"redact\", \"page\": 0, \"rect\": [0, 0, 1, 1]}]", "Edit 1: \"page\" must be a page number from 1"},
        {"[{\"type\": \"note\", \"page\": 1, \"point\": [0, 0], \"text\": \"x\"}, {\"type\": \"blur\", \"page\": 1}]",
         "Edit 2: \"blur\" is not a type of edit"},
        {"[{\"type\": \"text\", \"page\": 1, \"point\": [0, 0], \"text\": \"x\", \"size\": 200}]",
         "Edit 1: \"size\" must be from 4 to 144"},
        {"[{\"type\": \"highlight\", \"page\": 1, \"rect\": [0, 0, 1]}]", "Edit 1: \"rect\" must be a list of 4 numbers"},
        {"[{\"type\": \"redact\", \"page\": 1, \"rect\": [0, 0, 5, 5], \"fill\": [2, 0, 0]}]",
         "Edit 1: \"fill\" must hold three numbers from 0 to 1"},
    };
    for (const auto& c : bad) {
        try {
            edits_from_json(c.json);
            ADD_FAILURE() << c.json;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(EditLabels, RowLabelPerType)
{
    // Page index 2 is shown as "p. 3".
    PendingEdit t = text({0, 0}, "A text of forty characters, more or less");
    t.page = 2;
    PendingEdit image = make("image");
    image.path = "/tmp/pics/cat.png";
    PendingEdit te = make("text_edit", 9);
    te.old_text = "0123456789abcdefXYZ";
    te.new_text = "short";
    const struct {
        PendingEdit edit;
        const char* label;
    } cases[] = {
        {make("redact"), "Redact — p. 1"},       {t, "Text 'A text of forty ch' — p. 3"},
        {image, "Image 'cat.png' — p. 1"},       {make("highlight", 1), "Highlight — p. 2"},
        {make("note"), "Note — p. 1"},           {te, "Edit '0123456789abcde' → 'short' — p. 10"},
        {make("signature"), "Signature — p. 1"}, {make("draw"), "Drawing — p. 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit_label(c.edit), QString::fromUtf8(c.label));
}

TEST(FormValues, TextCheckBoxRadioAndChoiceSetByExportValue)
{
    TempDir dir;
    const QString input = make_form_pdf(dir.file("in.pdf"));
    // read_form_fields reports check boxes and radio buttons by their export value, with "Off"
    // when unset.
    const QList<FormFieldInfo> fields = read_form_fields(input);
    QStringList listed;
    for (const FormValue& f : fields)
        listed << f.name + "=" + f.value;
    // Sorted, so the comparison does not depend on the order the fields are read in.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"agree=Off", "colour=Red", "name=Ada", "size=S"}));

    const QString output = dir.file("out.pdf");
    write_form_values(input, {{"name", "Grace Hopper"}, {"agree", "On"}, {"colour", "Blue"}, {"size", "L"}}, output);
    // qpdf shows button values as PDF names with a leading slash and text values as plain strings.
    EXPECT_EQ(qpdf_form_values(output), (QStringList{"name=Grace Hopper", "agree=/On", "colour=/Blue", "size=L"}));
    // The widgets show the new states: the box ticked, the blue button on, the red one off.
    const QImage img = render_page_image(output, 0);
    // (81, 159) is inside the check box, now ticked. (81, 209) is the centre of the red radio
    // button, now off, and (121, 209) the centre of the blue one, at (112, 200, 18, 18).
    EXPECT_LT(qGray(img.pixel(81, 159)), 100);
    EXPECT_EQ(img.pixelColor(81, 209), QColor(Qt::white));
    EXPECT_LT(qGray(img.pixel(121, 209)), 100);
    // The writer produces appearances itself instead of asking readers to build them.
    EXPECT_FALSE(reads_need_appearances(output));
    EXPECT_TRUE(uncompressed_file(output).contains("(Grace Hopper)")) << "the text field has an appearance";
    EXPECT_TRUE(mutool_page_text(output, 0).contains("A form"));
    EXPECT_EQ(qpdf_check(output), "");

    // And back off again.
    const QString off = dir.file("off.pdf");
    write_form_values(output, {{"agree", "Off"}}, off);
    // Index 1 is the check box in the order the fields are read.
    EXPECT_EQ(read_form_fields(off)[1].value, "Off");
}

TEST(FormFields, EachFieldComesWithItsKindAndItsWidgetsWhereTheyAreShown)
{
    TempDir dir;
    // The extra argument makes a file with a fifth field, the push button.
    const QList<FormFieldInfo> fields = read_form_fields(make_form_pdf(dir.file("in.pdf"), true));
    ASSERT_EQ(fields.size(), 5);
    // Returns an empty info when the name is missing, so the checks below fail without
    // dereferencing end().
    auto named = [&](const char* n) {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const FormFieldInfo& f) { return f.name == n; });
        return it == fields.end() ? FormFieldInfo() : *it;
    };
    const FormFieldInfo name = named("name"), agree = named("agree"), colour = named("colour"), size = named("size"),
                        button = named("Button1");
    EXPECT_EQ(name.kind, FormFieldKind::Text);
    ASSERT_EQ(name.widgets.size(), 1);
    EXPECT_EQ(name.widgets[0].page, 0);
    EXPECT_EQ(name.widgets[0].rect, QRectF(72, 100, 200, 24));
    EXPECT_EQ(name.widgets[0].rotation, 0);
    EXPECT_EQ(name.font_size, 12);
    EXPECT_EQ(agree.kind, FormFieldKind::CheckBox);
    ASSERT_EQ(agree.widgets.size(), 1);
    EXPECT_EQ(agree.widgets[0].on_state, "On");
    EXPECT_EQ(colour.kind, FormFieldKind::RadioGroup);
    ASSERT_EQ(colour.widgets.size(), 2);
    EXPECT_EQ(colour.widgets[0].on_state, "Red");
    EXPECT_EQ(colour.widgets[1].on_state, "Blue");
    EXPECT_EQ(colour.widgets[1].rect, QRectF(112, 200, 18, 18));
    EXPECT_FALSE(colour.toggles_off) << "NoToggleToOff";
    EXPECT_EQ(size.kind, FormFieldKind::Choice);
    EXPECT_TRUE(size.combo);
    EXPECT_FALSE(size.editable);
    EXPECT_EQ(size.options, (QStringList{"S", "M", "L"}));
    EXPECT_EQ(size.option_labels, size.options);
    EXPECT_EQ(button.kind, FormFieldKind::PushButton);
    for (const FormFieldInfo& f : {name, agree, colour, size})
        EXPECT_TRUE(f.fillable()) << f.name.toStdString();
    EXPECT_FALSE(button.fillable());

    // What a click on a button widget makes of the value held.
    const struct {
        const FormFieldInfo* field;
        int widget;
        const char* before;
        const char* after;
    } clicks[] = {
        {&agree, 0, "Off", "On"},    {&agree, 0, "", "On"},      {&agree, 0, "On", "Off"},
        {&colour, 1, "Red", "Blue"}, {&colour, 0, "Red", "Red"}, {&colour, 0, "Off", "Red"},
    };
    for (const auto& c : clicks)
        EXPECT_EQ(c.field->clicked_value(c.widget, c.before), c.after) << c.field->name.toStdString() << " " << c.before;
    // A copy of the group that may toggle off: a click on the widget already on turns the value to
    // "Off".
    FormFieldInfo free_radio = colour;
    free_radio.toggles_off = true;
    EXPECT_EQ(free_radio.clicked_value(0, "Red"), "Off");
}

TEST(FormFields, WidgetsOfATurnedAndCroppedPageLieWhereTheyAreDrawn)
{
    TempDir dir;
    const QString path = make_rotated_form_pdf(dir.file("in.pdf"));
    QList<FormFieldInfo> fields = read_form_fields(path);
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[4].name, "hidden");
    // A hidden widget lists no position, so the field cannot be filled by a click.
    EXPECT_TRUE(fields[4].widgets.isEmpty()) << "a hidden widget is not where a click fills the field";
    EXPECT_FALSE(fields[4].fillable());
    fields.removeLast();
    ASSERT_EQ(fields[0].name, "notes") << "the form's order";
    EXPECT_TRUE(fields[0].multiline);
    EXPECT_TRUE(fields[1].read_only);
    EXPECT_FALSE(fields[1].fillable());
    EXPECT_EQ(fields[2].max_length, 5);
    EXPECT_EQ(fields[2].widgets.value(0).rotation, 0) << "/MK /R 90 on a page turned by 90";
    EXPECT_EQ(fields[3].kind, FormFieldKind::Choice);
    EXPECT_FALSE(fields[3].combo);
    EXPECT_EQ(fields[3].options, (QStringList{"a", "b"}));
    EXPECT_EQ(fields[3].option_labels, (QStringList{"Apple", "Banana"}));
    EXPECT_EQ(fields[3].widgets.value(0).rotation, 180) << "an appearance turned on a turned page";
    ASSERT_EQ(fields[0].widgets.size(), 1);
    // The rectangle is read in shown coordinates. On the turned page, a field drawn 200 tall and
    // 100 wide stands upright.
    EXPECT_EQ(fields[0].widgets[0].rect, QRectF(570, 80, 100, 200));
    EXPECT_EQ(fields[0].widgets[0].rotation, 90);
    // Each widget's black appearance fills the rectangle read, as MuPDF draws the page, at
    // every rotation.
    for (const int rotation : {90, 0, 180, 270, -90, 450}) {
        const QString turned = make_rotated_form_pdf(dir.file(QStringLiteral("turned%1.pdf").arg(rotation)), rotation);
        const QImage img = mu::render_page(mu::open_document(turned), 0);
        // Odd quarter turns swap width and height. For -90, -1 % 2 is -1; for 450, 5 % 2 is 1.
        // Both count as true and give the landscape size.
        ASSERT_EQ(img.size(), (rotation / 90) % 2 ? QSize(782, 555) : QSize(555, 782)) << rotation;
        for (const FormFieldInfo& f : read_form_fields(turned)) {
            if (f.name == "hidden")
                continue;
            ASSERT_EQ(f.widgets.size(), 1) << f.name.toStdString();
            const QRect r = f.widgets[0].rect.toRect();
            // The centre and two points 2 pixels inside opposite corners must be dark. Points 3–4
            // pixels outside must be light, so the rectangle must match the drawing on every side.
            for (const QPoint& inside : {r.center(), r.topLeft() + QPoint(2, 2), r.bottomRight() - QPoint(2, 2)})
                EXPECT_LT(qGray(img.pixel(inside)), 60) << f.name.toStdString() << " at " << rotation;
            for (const QPoint& outside : {r.topLeft() - QPoint(3, 3), r.bottomRight() + QPoint(4, 4)})
                EXPECT_GT(qGray(img.pixel(outside)), 200) << f.name.toStdString() << " at " << rotation;
        }
    }
}

TEST(FormValues, WrittenWithTheEditsOrNotAtAll)
{
    TempDir dir;
    const QString input = make_form_pdf(dir.file("in.pdf"));
    PendingEdit mark;
    mark.type = "highlight";
    mark.rect = QRectF(300, 100, 100, 20);
    mark.color = Qt::yellow;
    EditWriteOptions options;
    // Form values given in the options are written in the same pass as the highlight.
    options.form_values = {{"name", "Grace"}, {"colour", "Blue"}};
    const QString output = dir.file("out.pdf");
    write_edits(input, {mark}, output, options);
    // Fields that were not given keep their values.
    EXPECT_EQ(qpdf_form_values(output), (QStringList{"name=Grace", "agree=/Off", "colour=/Blue", "size=S"}));
    // The highlight is added after the form's own widgets, so it is the last annotation.
    ASSERT_EQ(read_annotations(output, 0).back().subtype, "Highlight");
    EXPECT_EQ(qpdf_check(output), "");

    // A value the field cannot take fails the whole write; the input may not be the output.
    const QString refused = dir.file("refused.pdf");
    options.form_values = {{"size", "XL"}};
    // One value the size field cannot take stops the whole write, the highlight included.
    EXPECT_THROW(write_edits(input, {mark}, refused, options), Error);
    EXPECT_FALSE(QFileInfo::exists(refused));
    options.form_values = {{"name", "Grace"}};
    // Naming the input as the output is refused even when the values themselves are valid. The
    // input keeps its original value.
    EXPECT_THROW(write_edits(input, {mark}, input, options), Error);
    EXPECT_EQ(read_form_fields(input)[0].value, "Ada");
}

TEST(FormValues, AFieldWithTwoWidgetsShowsItsValueInBoth)
{
    TempDir dir;
    const QString input = make_two_widget_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    write_form_values(input, {{"city", "Lyon"}}, output);
    EXPECT_EQ(qpdf_form_values(output).first(), "city=Lyon");
    // The value must be drawn by both widgets, so it is extracted twice.
    EXPECT_EQ(read_page_text(output, 0).count("Lyon"), 2) << read_page_text(output, 0).toStdString();
    // The old value is gone from every appearance in the file.
    EXPECT_FALSE(uncompressed_file(output).contains("Paris"));
    EXPECT_EQ(qpdf_check(output), "");
}

TEST(FormValues, TextStaysInsideAnAppearanceBoxThatDoesNotStartAtTheOrigin)
{
    TempDir dir;
    const QString input = make_two_widget_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    write_form_values(input, {{"code", "98765"}}, output);
    const auto words = read_word_boxes(output, 0);
    const auto code = std::find_if(words.begin(), words.end(), [](const WordBox& w) { return w.text == "98765"; });
    ASSERT_NE(code, words.end()) << "the value is shown";
    // The code field's rectangle on the page. Allowing a 1-point margin, the drawn value must lie
    // within it.
    const QRectF field(72, 500, 200, 24);
    EXPECT_TRUE(field.adjusted(-1, -1, 1, 1).contains(code->box)) << code->box.top() << " " << code->box.bottom();
}

TEST(FormValues, AccentsShowInAFieldWhoseFontHasItsOwnEncoding)
{
    TempDir dir;
    const QString input = make_differences_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    // Holds characters outside plain ASCII, which the field's font must show through its own
    // encoding.
    const QString value = QString::fromUtf8("Zoë Müller café 5 €");
    write_form_values(input, {{"name", value}}, output);
    // The stored value is read back unchanged.
    EXPECT_EQ(read_form_fields(output).first().value, value);
    // Shown with the font's own codes, as both readers draw it.
    EXPECT_TRUE(read_page_text(output, 0).contains(value)) << read_page_text(output, 0).toStdString();
    EXPECT_TRUE(mutool_page_text(output, 0).contains(value)) << mutool_page_text(output, 0).toStdString();
    // The value must not be written with '?' in place of the characters the font encodes
    // differently.
    EXPECT_FALSE(uncompressed_file(output).contains("(Zo? M?ller caf? 5 ?)"));
    EXPECT_EQ(qpdf_check(output), "");
}

TEST(FormValues, ASignatureFieldTakesNoText)
{
    TempDir dir;
    const QString input = make_two_widget_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    try {
        // The city value is valid, but the text for the signature field fails the whole write.
        write_form_values(input, {{"city", "Lyon"}, {"signature", "John Smith"}}, output);
        ADD_FAILURE() << "a text in a signature field";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), t("edit.form_signature_field", {{"name", "signature"}}));
    }
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(FormValues, ValuesAFieldCannotTakeNameTheFieldAndWriteNothing)
{
    TempDir dir;
    const QString input = make_form_pdf(dir.file("in.pdf"));
    const QString output = dir.file("out.pdf");
    const struct {
        FormValue value;
        const char* message;
    } cases[] = {
        {{"agree", "Yes"}, "The check box agree takes \"On\" or \"Off\", not \"Yes\"."},
        {{"colour", "Green"}, "The radio buttons colour take \"Red\", \"Blue\" or \"Off\", not \"Green\"."},
        {{"size", "XL"}, "The choice field size takes \"S\", \"M\", \"L\", not \"XL\"."},
        {{"nobody", "x"}, "The document has no form field named nobody."},
    };
    for (const auto& c : cases) {
        try {
            // Each case pairs a valid change to "name" with one refused value. The refusal must
            // name the field and still write nothing.
            write_form_values(input, {{"name", "Changed"}, c.value}, output);
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    // Naming the input as the output is refused, and the input keeps its original text value.
    EXPECT_THROW(write_form_values(input, {{"name", "x"}}, input), Error);
    EXPECT_EQ(read_form_fields(input)[0].value, "Ada");
}
