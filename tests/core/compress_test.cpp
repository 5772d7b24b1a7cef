// The compression engine: passes, candidates, cancellation, no gain, temporary files.

#include "core/error.h"
#include "core/ops/compress.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Points the system temporary folder at a private one for the test, so that leftovers of
// this run (and only this run) can be counted.
class PrivateTemp {
public:
    PrivateTemp() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toUtf8()); }
    ~PrivateTemp() { qputenv("TMPDIR", old_); }
    QStringList leftovers() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    TempDir dir_;
    QByteArray old_;
};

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

TEST(Compress, LevelsAndGhostscriptArguments)
{
    const CompressLevel extreme = compress_level("extreme");
    EXPECT_EQ(extreme.dpi, 72);
    EXPECT_EQ(extreme.mono_dpi, 150);
    EXPECT_TRUE(extreme.gray);
    EXPECT_EQ(compress_level("low").mono_dpi, 300);
    EXPECT_EQ(compress_level("nonsense").gs_preset, nullptr);  // recommended settings, no Ghostscript pass
    EXPECT_EQ(compress_level("nonsense").dpi, 150);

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
    EXPECT_EQ(stages, QStringList({"passA 0/0", "passB_setup 0/0", "passB_images 0/1", "passB_images 1/1", "passB_save 0/0", "passC 0/0"}));
    qint64 smallest = -1;
    for (qint64 size : result.sizes)
        if (size >= 0 && (smallest < 0 || size < smallest))
            smallest = size;
    EXPECT_EQ(result.output_size, smallest);
    EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(", ").toStdString();
}

TEST(Compress, WithoutGhostscriptOnlyMupdfAndQpdfRun)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    const CompressResult result = _compress_pdf(input, dir.file("out.pdf"), "extreme", {}, "-");
    EXPECT_EQ(result.sizes[0], -1);
    EXPECT_GT(result.sizes[1], 0);
    EXPECT_GT(result.sizes[2], 0);
    // Extreme turns the page grey in the MuPDF pass too.
    const QColor pixel = rendered_pixel(dir.file("out.pdf"), 0, 300, 400);
    EXPECT_LE(std::abs(pixel.red() - pixel.green()) + std::abs(pixel.green() - pixel.blue()), 6) << pixel.name().toStdString();
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(Compress, GhostscriptThatWritesNothingGivesNoCandidate)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_scanned_pdf(dir.file("scan.pdf"), 1, 150);
    const QString fake = script(dir, "gs", "exit 0\n");
    const CompressResult result = _compress_pdf(input, dir.file("out.pdf"), "recommended", {}, fake);
    EXPECT_EQ(result.sizes[0], -1);
    EXPECT_NE(result.winner, "ghostscript");
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(Compress, CancelStopsARunningGhostscriptAndLeavesNoFile)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    const QString slow = script(dir, "gs", "sleep 30\n");
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    EXPECT_THROW(_compress_pdf(input, dir.file("out.pdf"), "recommended",
                               [&](const QString& stage, int, int) { return !(stage == "passB_save" && ++calls > 2); }, slow),
                 CancelledError);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    EXPECT_TRUE(temp.leftovers().isEmpty());

    // A cancel at a later stage as well.
    EXPECT_THROW(_compress_pdf(input, dir.file("out.pdf"), "recommended",
                               [](const QString& stage, int, int) { return stage != "passC"; }, "-"),
                 CancelledError);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(Compress, NoGainWritesNothingAndKeepsAnExistingFile)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    // Compress once; the result cannot shrink further.
    CompressResult first;
    try {
        first = _compress_pdf(input, dir.file("small.pdf"), "recommended", {}, "-");
    } catch (const NoGainError&) {
        QFile::copy(input, dir.file("small.pdf"));
    }
    QFile existing(dir.file("out.pdf"));
    existing.open(QIODevice::WriteOnly);
    existing.write("keep me");
    existing.close();
    try {
        _compress_pdf(dir.file("small.pdf"), dir.file("out.pdf"), "recommended", {}, "-");
        ADD_FAILURE() << "a second compression still gained";
    } catch (const NoGainError& e) {
        EXPECT_TRUE(e.message().startsWith("No gain: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(" KB → ")));
    }
    QFile check(dir.file("out.pdf"));
    check.open(QIODevice::ReadOnly);
    EXPECT_EQ(check.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(Compress, DamagedInputAndOwnInputAsOutputFail)
{
    PrivateTemp temp;
    TempDir dir;
    make_damaged_pdf(dir.file("bad.pdf"));
    EXPECT_THROW(_compress_pdf(dir.file("bad.pdf"), dir.file("out.pdf"), "recommended", {}, "-"), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    EXPECT_THROW(_compress_pdf(input, input, "recommended", {}, "-"), Error);
    EXPECT_EQ(read_page_count(input), 1);
    EXPECT_TRUE(temp.leftovers().isEmpty());
}
