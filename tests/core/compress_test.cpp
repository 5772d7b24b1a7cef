// The compression engine: passes, candidates, cancellation, no gain, temporary files.

#include "core/error.h"
#include "core/ops/compress.h"
#include "core/ops/watermark.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"
#include "support/fixtures_tools.h"

#include <QImage>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Writes an executable shell script, the body after the shebang line, for passing as the
// Ghostscript program; only the owner may read, write or run it.
QString script(const TempDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

// An unknown level name gives the recommended settings: no Ghostscript preset and 150 dpi.
TEST(Compress, LevelsAndGhostscriptArguments)
{
    const CompressLevel extreme = compress_level("extreme");
    EXPECT_EQ(extreme.dpi, 72);
    EXPECT_EQ(extreme.mono_dpi, 150);
    EXPECT_TRUE(extreme.gray);
    EXPECT_EQ(compress_level("low").mono_dpi, 300);
    EXPECT_EQ(compress_level("nonsense").gs_preset, nullptr);  // recommended settings, no Ghostscript pass
    EXPECT_EQ(compress_level("nonsense").dpi, 150);

    // Extreme's arguments carry the screen preset, -dSAFER, grey conversion and a 150-dpi mono
    // resolution; the output name starting with a dash checks the option handling, and recommended
    // leaves out -dOverrideICC.
    const QStringList args = ghostscript_arguments(extreme, "rel/in.pdf", "/tmp/-out.pdf");
    EXPECT_TRUE(args.contains("-dPDFSETTINGS=/screen"));
    EXPECT_TRUE(args.contains("-dSAFER"));
    EXPECT_TRUE(args.contains("-sColorConversionStrategy=Gray"));
    EXPECT_TRUE(args.contains("-dMonoImageResolution=150"));
    EXPECT_EQ(args.last(), QFileInfo("rel/in.pdf").absoluteFilePath());  // never read as an option
    EXPECT_FALSE(ghostscript_arguments(compress_level("recommended"), "a.pdf", "b.pdf").contains("-dOverrideICC"));
}

TEST(Compress, ScannedPagesShrinkAndTheSmallestCandidateWins)
{
    // No temporary file may outlive a call: temp.files() is checked empty at the end of each test.
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    QStringList stages;
    const CompressResult result = _compress_pdf(input, dir.file("out.pdf"), "recommended",
                                                [&](const QString& stage, int current, int total) {
                                                    const QString line = QStringLiteral("%1 %2/%3").arg(stage).arg(current).arg(total);
                                                    // Repeats while Ghostscript is waited for count once.
                                                    if (stages.isEmpty() || stages.last() != line)
                                                        stages << line;
                                                    return true;
                                                });
    EXPECT_LT(result.output_size, result.input_size);
    EXPECT_EQ(QFileInfo(dir.file("out.pdf")).size(), result.output_size);
    EXPECT_EQ(read_page_count(dir.file("out.pdf")), 1);
    // One image gives the full sequence: pass A, pass B's setup, images 0/1 and 1/1, its save,
    // then pass C.
    EXPECT_EQ(stages, QStringList({"passA 0/0", "passB_setup 0/0", "passB_images 0/1", "passB_images 1/1", "passB_save 0/0", "passC 0/0"}));
    // Size -1 marks a candidate that wrote nothing, so the smallest is taken over the non-negative
    // sizes, and the output must have exactly that size.
    qint64 smallest = -1;
    for (qint64 size : result.sizes)
        if (size >= 0 && (smallest < 0 || size < smallest))
            smallest = size;
    EXPECT_EQ(result.output_size, smallest);
    EXPECT_TRUE(temp.files().isEmpty()) << temp.files().join(", ").toStdString();
}

TEST(Compress, WithoutGhostscriptOnlyMupdfAndQpdfRun)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    // "-" as the Ghostscript program gives no Ghostscript candidate (-1), while the MuPDF and qpdf
    // candidates both write files.
    const CompressResult result = _compress_pdf(input, dir.file("out.pdf"), "extreme", {}, "-");
    EXPECT_EQ(result.sizes[0], -1);
    EXPECT_GT(result.sizes[1], 0);
    EXPECT_GT(result.sizes[2], 0);
    // Extreme turns the page grey in the MuPDF pass too.
    const QColor pixel = rendered_pixel(dir.file("out.pdf"), 0, 300, 400);
    // A grey pixel has nearly equal channels: the two channel differences may add up to at most 6.
    EXPECT_LE(std::abs(pixel.red() - pixel.green()) + std::abs(pixel.green() - pixel.blue()), 6) << pixel.name().toStdString();
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(Compress, GhostscriptThatWritesNothingGivesNoCandidate)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 150);
    // A script that exits 0 but writes nothing gives no candidate, so Ghostscript cannot win.
    const QString fake = script(dir, "gs", "exit 0\n");
    const CompressResult result = _compress_pdf(input, dir.file("out.pdf"), "recommended", {}, fake);
    EXPECT_EQ(result.sizes[0], -1);
    EXPECT_NE(result.winner, "ghostscript");
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(Compress, CancelStopsARunningGhostscriptAndLeavesNoFile)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    // The script sleeps 30 s; the callback returns false at the third passB_save report, and the
    // 10-second limit shows the run did not wait out the sleep.
    const QString slow = script(dir, "gs", "sleep 30\n");
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    EXPECT_THROW(_compress_pdf(
                     input, dir.file("out.pdf"), "recommended",
                     [&](const QString& stage, int, int) { return !(stage == "passB_save" && ++calls > 2); }, slow),
                 CancelledError);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    EXPECT_TRUE(temp.files().isEmpty());

    // A cancel at a later stage as well.
    EXPECT_THROW(_compress_pdf(
                     input, dir.file("out.pdf"), "recommended", [](const QString& stage, int, int) { return stage != "passC"; }, "-"),
                 CancelledError);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(Compress, NoGainWritesNothingAndKeepsAnExistingFile)
{
    PrivateTemp temp;
    TempDir dir;
    QString input = make_pdf(dir.path(), "in.pdf", 1);
    // Compress the result again until nothing more is gained (a pass may still shave a few
    // bytes off once); then an existing output stays as it was.
    bool no_gain = false;
    // Up to five rounds: each writes "keep me" into out.pdf, compresses the latest result and
    // renames it to roundN.pdf as the next input, until NoGainError comes; out.pdf must then still
    // hold "keep me".
    for (int round = 0; round < 5 && !no_gain; ++round) {
        QFile existing(dir.file("out.pdf"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("keep me");
        existing.close();
        try {
            _compress_pdf(input, dir.file("out.pdf"), "recommended", {}, "-");
            input = dir.file(QStringLiteral("round%1.pdf").arg(round));
            ASSERT_TRUE(QFile::rename(dir.file("out.pdf"), input));
        } catch (const NoGainError& e) {
            no_gain = true;
            EXPECT_TRUE(e.message().startsWith("No size reduction: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(" KB → ")));
        }
    }
    ASSERT_TRUE(no_gain) << "five compressions in a row still gained";
    QFile check(dir.file("out.pdf"));
    check.open(QIODevice::ReadOnly);
    EXPECT_EQ(check.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(temp.files().isEmpty());
}

TEST(Compress, DamagedInputAndOwnInputAsOutputFail)
{
    PrivateTemp temp;
    TempDir dir;
    make_damaged_pdf(dir.file("bad.pdf"));
    // A damaged input throws and writes nothing; an input named as its own output throws and keeps
    // its one page.
    EXPECT_THROW(_compress_pdf(dir.file("bad.pdf"), dir.file("out.pdf"), "recommended", {}, "-"), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    EXPECT_THROW(_compress_pdf(input, input, "recommended", {}, "-"), Error);
    EXPECT_EQ(read_page_count(input), 1);
    EXPECT_TRUE(temp.files().isEmpty());
}

namespace {

// Six pages that carry what a compressed copy must keep: rotations of 90, 180 and 270
// degrees of their own, one inherited from the page tree, a crop box, a note, a form with
// values, an outline and page labels.
PdfPlan keeper_plan()
{
    PdfPlan plan = PdfPlan::numbered(6);
    plan.pages[0].rotation = 90;
    plan.pages[1].rotation = 180;
    plan.pages[2].rotation = 270;
    plan.tree_rotation = 90;
    // Page 4 has no rotation of its own and takes the tree's 90.
    plan.pages[3].inherit_rotation = true;
    plan.pages[4].crop = QRectF(40, 300, 400, 500);
    plan.pages[4].notes.push_back(Note{QRectF(100, 100, 24, 24), "keep me"});
    plan.pages[5].fields.push_back(FormField{FormField::Kind::Text, "name", "Ada"});
    plan.pages[5].fields.push_back(FormField{FormField::Kind::Checkbox, "agree", "Yes", QRectF(72, 300, 20, 20)});
    plan.outline = {{"Start", 0, {}}, {"End", 5, {}}};
    plan.roman_labels = true;
    return plan;
}

// The plan with a photo beneath every page, so that compression has something to gain.
QString keeper_pdf(const TempDir& dir, const PdfPlan& plan, const QString& name)
{
    const QString bare = make_pdf(dir.file("bare_" + name), plan);
    const QString photo = make_scanned_pdf(dir.file("photo_" + name), 1, 150);
    watermark_pdf(bare, photo, {}, false, dir.file(name));
    return dir.file(name);
}

// The mean difference in brightness of two renderings over a grid of 8 × 8 cells (0 … 255;
// the extreme level turns colour to grey); −1 when the page sizes differ.
double rendering_difference(const QImage& a, const QImage& b)
{
    // Also -1 for a null image; both are cut down to 8 × 8 with smoothing and grey levels compared
    // cell by cell, so one cell 64 levels off and the rest equal gives 1.0.
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage sa = a.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage sb = b.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            sum += std::abs(qGray(sa.pixel(x, y)) - qGray(sb.pixel(x, y)));
        }
    return sum / 64;
}

}  // namespace

TEST(Compress, TheChosenCandidateKeepsRotationBoxesNotesFormOutlineAndLabels)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = keeper_pdf(dir, keeper_plan(), "in.pdf");
    // Both levels must shrink the file, keep six pages that pass qpdf's check, keep each page's
    // rotation, and stay under a mean difference of 12 grey levels.
    for (const char* level : {"extreme", "recommended"}) {
        SCOPED_TRACE(level);
        const QString out = dir.file(QStringLiteral("out_%1.pdf").arg(level));
        const CompressResult result = _compress_pdf(input, out, level);
        EXPECT_LT(result.output_size, result.input_size);
        ASSERT_EQ(read_page_count(out), 6);
        EXPECT_EQ(qpdf_check(out), "");
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read_rotation(out, i), read_rotation(input, i));
            const double diff = rendering_difference(render_page_image(input, i), render_page_image(out, i));
            EXPECT_GE(diff, 0) << "the page changed size";
            EXPECT_LT(diff, 12);
        }
        EXPECT_EQ(read_annotation_subtypes(out, 4), QStringList({"Text"}));
        EXPECT_EQ(read_page_field_names(out, 5), QStringList({"name", "agree"}));
        EXPECT_EQ(read_field_value(out, "name"), "Ada");
        EXPECT_EQ(read_field_value(out, "agree"), "/Yes");
        EXPECT_EQ(read_outline_titles(out), QStringList({"Start", "End"}));
        // The third page's label style must be /r, lower-case roman.
        EXPECT_EQ(read_page_label_style(out, 2), "/r");
    }
    EXPECT_TRUE(temp.files().isEmpty()) << temp.files().join(' ').toStdString();
}

TEST(Compress, ACandidateThatLostAnythingIsNeverChosen)
{
    // A stand-in Ghostscript hands back a tiny file: the smallest candidate by far. It is
    // taken only when it keeps everything the input holds.
    PrivateTemp temp;
    TempDir dir;
    const PdfPlan plan = keeper_plan();
    const QString input = keeper_pdf(dir, plan, "in.pdf");
    struct Variant {
        const char* what;
        std::function<void(PdfPlan&)> change;
        bool accepted;
    };
    // Each variant is the file the script hands back as Ghostscript's result; only the untouched
    // plan may count as a candidate (sizes[0] > 0).
    const std::vector<Variant> variants = {
        {"everything kept", [](PdfPlan&) {}, true},
        {"a page fewer",
         [](PdfPlan& p) {
             p.pages.erase(p.pages.begin() + 3);
             // With page index 3 gone the last page is index 4, so the outline's second entry is
             // moved to stay valid.
             p.outline[1].page = 4;
         },
         false},
        {"no pages",
         [](PdfPlan& p) {
             p.pages.clear();
             p.outline.clear();
         },
         false},
        {"rotation undone", [](PdfPlan& p) { p.pages[2].rotation = 0; }, false},
        {"inherited rotation lost",
         [](PdfPlan& p) {
             p.tree_rotation = 0;
             // The tree loses its 90 but page 1 gets it as its own, so only page 4 loses its
             // rotation.
             p.pages[0].rotation = 90;
         },
         false},
        {"crop box lost", [](PdfPlan& p) { p.pages[4].crop.reset(); }, false},
        {"note lost", [](PdfPlan& p) { p.pages[4].notes.clear(); }, false},
        {"form lost", [](PdfPlan& p) { p.pages[5].fields.clear(); }, false},
        {"field value lost", [](PdfPlan& p) { p.pages[5].fields[0].value = ""; }, false},
        {"outline lost", [](PdfPlan& p) { p.outline.clear(); }, false},
        {"labels lost", [](PdfPlan& p) { p.roman_labels = false; }, false},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        PdfPlan small = plan;
        v.change(small);
        const QString prepared = make_pdf(dir.file("prepared.pdf"), small);
        // The script finds its output in the -sOutputFile= argument and copies the prepared file
        // there.
        const QString gs = script(dir, "gs",
                                  "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
                                  "cp '" +
                                      prepared.toUtf8() + "' \"$out\"\n");
        const QString out = dir.file("out.pdf");
        const CompressResult result = _compress_pdf(input, out, "extreme", {}, gs);
        EXPECT_EQ(result.sizes[0] > 0, v.accepted) << result.winner.toStdString();
        // Whichever candidate wins, the output keeps all six pages, page 3's 270 and the form
        // fields.
        ASSERT_EQ(read_page_count(out), 6);
        EXPECT_EQ(read_rotation(out, 2), 270);
        EXPECT_EQ(read_page_field_names(out, 5), QStringList({"name", "agree"}));
        QFile::remove(out);
    }
    EXPECT_TRUE(temp.files().isEmpty()) << temp.files().join(' ').toStdString();
}

// qpdf's pass starts on MuPDF's file while a slow Ghostscript still runs; it must still end
// up over the smaller of the two files, whichever it is.
TEST(Compress, TheStructuralPassGoesOverTheSmallerOfGhostscriptsAndMupdfsFiles)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    const QString tiny = make_scanned_pdf(dir.file("tiny.pdf"), 1, 20);
    struct Case {
        const char* what;
        QString ghostscript_file;  // what the stand-in Ghostscript hands back after a second
        bool ghostscript_smaller;
    };
    // The script returns either the input itself, larger than MuPDF's file, or a 20-dpi scan,
    // smaller; its one-second sleep lets qpdf's pass start on MuPDF's file first.
    for (const Case& c : {Case{"Ghostscript's file is the larger (the input itself)", input, false},
                          Case{"Ghostscript's file is the smaller", tiny, true}}) {
        SCOPED_TRACE(c.what);
        const QString gs = script(dir, "gs",
                                  "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
                                  "sleep 1\ncp '" +
                                      c.ghostscript_file.toUtf8() + "' \"$out\"\n");
        const QString out = dir.file("out.pdf");
        const CompressResult result = _compress_pdf(input, out, "recommended", {}, gs);
        ASSERT_GT(result.sizes[0], 0);
        ASSERT_GT(result.sizes[1], 0);
        ASSERT_GT(result.sizes[2], 0);
        ASSERT_EQ(result.sizes[0] < result.sizes[1], c.ghostscript_smaller) << result.sizes[0] << " " << result.sizes[1];
        // qpdf's pass keeps the images of its base: its size tells which file it went over.
        const qint64 base = c.ghostscript_smaller ? result.sizes[0] : result.sizes[1];
        const qint64 other = c.ghostscript_smaller ? result.sizes[1] : result.sizes[0];
        // qpdf's file must fall below the midpoint of the two, e.g. base 100 KB and other 400 KB
        // give a bound of 250 KB, which only a pass over the smaller base stays under.
        EXPECT_LT(result.sizes[2], (base + other) / 2) << result.sizes[2] << " from " << base << " or " << other;
        EXPECT_EQ(read_page_count(out), 1);
        QFile::remove(out);
    }
    EXPECT_TRUE(temp.files().isEmpty()) << temp.files().join(' ').toStdString();
}
