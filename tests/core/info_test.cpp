// The document information report.

#include "core/error.h"
#include "core/ops/info.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// The rows show the rules. An optional "D:" prefix and surrounding spaces are dropped. A time zone
// is cut off, not applied, so -05'00' and +01'00' both keep 10:45:40. An hour without minutes and
// seconds is dropped, so "D:2026021310" gives 2026-02-13. A bare year stays a year, and an empty
// string stays empty.
TEST(Info, PdfDates)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:20260213104540Z", "2026-02-13 10:45:40"},
        {"D:20260213104540-05'00'", "2026-02-13 10:45:40"},
        {"D:20260213104540+01'00'", "2026-02-13 10:45:40"},
        {"  20260213104540  ", "2026-02-13 10:45:40"},
        {"D:20260213", "2026-02-13"},
        {"D:2026021310", "2026-02-13"},
        {"D:2026", "2026"},
        {"", ""},
        // Free text is no date and stays as it is.
        {"Friday, 13 February 2026", "Friday, 13 February 2026"},
    };
    // Streaming c.in names the failing row in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(format_pdf_date(c.in), c.out) << c.in;
}

TEST(Info, FileSizes)
{
    // The KB figure is bytes / 1024 to one decimal: 1536 / 1024 = 1.5, 999 gives 0.976 and rounds
    // to 1.0, and 1234567 gives 1205.63. The exact byte count follows in brackets, with spaces
    // grouping the thousands.
    EXPECT_EQ(format_file_size(1536), "1.5 KB  (1 536 bytes)");
    EXPECT_EQ(format_file_size(0), "0.0 KB  (0 bytes)");
    EXPECT_EQ(format_file_size(999), "1.0 KB  (999 bytes)");
    EXPECT_EQ(format_file_size(1000), "1.0 KB  (1 000 bytes)");
    // Large files stay in KB rather than moving to a bigger unit.
    EXPECT_EQ(format_file_size(1234567), "1205.6 KB  (1 234 567 bytes)");
}

TEST(Info, ReportLinesForA4WithMetadata)
{
    use_shipped_translations();
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    // Subject is empty, and the expected lines have no row for it.
    plan.info = {{"Title", "Plans"},
                 {"Producer", "Press"},
                 {"CreationDate", "D:20260213104540Z"},
                 {"ModDate", "D:20260214080000-05'00'"},
                 {"Subject", ""}};
    const QString path = make_pdf(dir.file("plans.pdf"), plan);
    const DocumentInfo info = read_document_info(path);
    // The size is taken from the file on disk, so the expected line and status follow whatever
    // make_pdf wrote.
    const qint64 size = QFileInfo(path).size();
    const InfoReport report = info_report(info);
    const QStringList lines = report.text.split('\n');
    // Millimetres are points * 25.4 / 72, rounded: 595 pt is 209.9 mm, shown as 210, and 842 pt is
    // 297.0 mm. The ModDate offset is dropped, not applied, so 08:00:00 stays as written.
    const QStringList expected = {
        QString::fromUtf8("  📄  plans.pdf"),
        QString::fromUtf8("  📁  ") + path,
        "",
        "  Pages           2",
        "  File size       " + format_file_size(size),
        "  Encrypted       No",
        "",
        "  Title           Plans",
        "  Producer        Press",
        "  Created         2026-02-13 10:45:40",
        "  Modified        2026-02-14 08:00:00",
        "",
        QString::fromUtf8("  Page size  595 × 842 pt"),
        QString::fromUtf8("                   210 × 297 mm"),
    };
    EXPECT_EQ(lines, expected);
    // The status line builds its KB value the same way, size / 1024 to one decimal, which is why
    // the test computes it with arg.
    EXPECT_EQ(report.status, QString::fromUtf8("ℹ  plans.pdf  ·  2 pages  ·  %1 KB").arg(double(size) / 1024, 0, 'f', 1));
}

TEST(Info, LetterWithoutMetadataAndEncrypted)
{
    use_shipped_translations();
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1, kLetter);
    plan.encryption = Encryption::Aes256;
    plan.owner_password = "owner";  // opens without a password
    const QStringList lines = info_report(read_document_info(make_pdf(dir.file("letter.pdf"), plan))).text.split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[5], "  Encrypted       Yes");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], QString::fromUtf8("  Page size  612 × 792 pt"));
    EXPECT_EQ(lines[9], QString::fromUtf8("                   216 × 279 mm"));
}

// A damaged file, a missing file and one that needs a user password each end in Error rather than
// in a partial report.
TEST(Info, UnreadableFilesThrow)
{
    TempDir dir;
    EXPECT_THROW(read_document_info(make_damaged_pdf(dir.file("bad.pdf"))), Error);
    EXPECT_THROW(read_document_info(dir.file("missing.pdf")), Error);
    PdfPlan locked = PdfPlan::numbered(1);
    locked.encryption = Encryption::Aes256;
    locked.user_password = "u";
    locked.owner_password = "o";
    EXPECT_THROW(read_document_info(make_pdf(dir.file("locked.pdf"), locked)), Error);
}
