// Words, page text, search, outline and metadata read with MuPDF.

#include "core/mupdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace mu = folvio::mu;
using namespace folvio::testing;

namespace {

// Collects the words' texts so that order and splitting can be checked in one comparison.
QStringList texts(const QList<mu::Word>& words)
{
    QStringList out;
    for (const mu::Word& w : words)
        out << w.text;
    return out;
}

}  // namespace

TEST(MupdfText, WordsComeInReadingOrderWithTheirBoxes)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    // The double space still gives three words, and the punctuation and é must stay inside their
    // words.
    plan.pages[0].lines = QStringList{QStringLiteral("Hello brave  world"), QStringLiteral("caf\u00e9 (and) tea")};
    // Page 2 is turned 90 degrees and page 3 stays upright, so the same word can be compared in
    // both spaces.
    plan.pages[1].rotation = 90;
    mu::Document doc = mu::open_document(make_pdf(dir.file("words.pdf"), plan));

    const QList<mu::Word> words = mu::page_words(doc, 0);
    // ASSERT stops the test here, because the index checks below assume exactly these six words.
    ASSERT_EQ(texts(words), (QStringList{"Hello", "brave", "world", "caf\u00e9", "(and)", "tea"}));

    // 24-point text whose baseline is 96 points below the top; the second line 30 lower.
    EXPECT_NEAR(words[0].box.left(), 72, 0.5);
    // The three words of the first line must straddle the baseline at y = 96 and have real width.
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(words[i].box.top(), 96) << i;
        EXPECT_GT(words[i].box.bottom(), 96) << i;
        EXPECT_GT(words[i].box.width(), 10) << i;
    }
    // Each word must start right of the word before it. Index 3 is skipped because it starts the
    // second line.
    for (int i : {1, 2, 4, 5})
        EXPECT_GT(words[i].box.left(), words[i - 1].box.right()) << i;
    // The second line's top lies 30 points below the first line's, and its first word starts at
    // the same left edge.
    EXPECT_NEAR(words[3].box.top() - words[0].box.top(), 30, 0.5);
    EXPECT_NEAR(words[3].box.left(), 72, 0.5);

    // Lines are told apart by (block, line); words of one line share them.
    EXPECT_EQ(std::pair(words[0].block, words[0].line), std::pair(words[2].block, words[2].line));
    EXPECT_NE(std::pair(words[0].block, words[0].line), std::pair(words[3].block, words[3].line));
    // The second line's block number is not lower than the first line's.
    EXPECT_LE(words[0].block, words[3].block);

    // On a page turned by 90 degrees clockwise the boxes are in the turned page's space:
    // (x, y) of the unturned page shows at (842 − y, x).
    const QList<mu::Word> turned = mu::page_words(doc, 1);
    const QList<mu::Word> upright = mu::page_words(doc, 2);
    ASSERT_EQ(texts(turned), (QStringList{"Page", "2"}));
    ASSERT_EQ(upright[0].text, "Page");
    const QRectF t = turned[0].box, u = upright[0].box;
    // The turned box's left edge is 842 minus the upright box's bottom edge, and its top edge
    // equals the upright box's left edge.
    EXPECT_NEAR(t.left(), 842 - u.bottom(), 0.5);
    EXPECT_NEAR(t.right(), 842 - u.top(), 0.5);
    EXPECT_NEAR(t.top(), u.left(), 0.5);
    EXPECT_NEAR(t.bottom(), u.right(), 0.5);

    // page_text keeps the double space of the first line, and SkipEmptyParts drops any blank lines
    // between the lines.
    EXPECT_EQ(mu::page_text(doc, 0).split('\n', Qt::SkipEmptyParts), (QStringList{"Hello brave  world", "caf\u00e9 (and) tea"}));
}

TEST(MupdfText, SearchGivesOneRectanglePerHit)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    // The lines give "apple" in three cases and inside "pineapple", and "hello world" split across
    // two lines.
    plan.pages[0].lines = QStringList{QStringLiteral("Apple apple APPLE pie"), QStringLiteral("pineapple"), QStringLiteral("say hello"),
                                      QStringLiteral("world again")};
    mu::Document doc = mu::open_document(make_pdf(dir.file("search.pdf"), plan));

    struct Case {
        const char* needle;
        int max_hits;
        int expected;
    };
    // The expected counts show case-insensitive matching inside words ("apple": Apple, apple,
    // APPLE and pineapple make 4), max_hits capping the list at 2, and an empty needle finding
    // nothing.
    const Case cases[] = {
        {"apple", 500, 4}, {"APPLE PIE", 500, 1}, {"pie", 500, 1},         {"apple", 2, 2},
        {"pear", 500, 0},  {"", 500, 0},          {"hello world", 500, 2},  // one hit over two lines: one rectangle per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(mu::search_page(doc, 0, QString::fromUtf8(c.needle), c.max_hits).size(), c.expected);
    }

    // Without max_hits the default limit still allows all four hits.
    const QList<QRectF> hits = mu::search_page(doc, 0, QStringLiteral("apple"));
    ASSERT_EQ(hits.size(), 4);
    // The three hits on the first line come left to right at the same height.
    for (int i = 1; i < 3; ++i) {
        EXPECT_GT(hits[i].left(), hits[i - 1].right());
        EXPECT_NEAR(hits[i].top(), hits[0].top(), 0.5);
    }
    EXPECT_NEAR(hits[0].left(), 72, 0.5);
    // The fourth hit, in "pineapple", lies on the next line.
    EXPECT_GT(hits[3].top(), hits[0].bottom() - 5);  // "pineapple" on the next line
    const QList<mu::Word> words = mu::page_words(doc, 0);
    // The first hit ends where the word "Apple" ends, so the rectangle covers exactly the matched
    // text.
    EXPECT_NEAR(hits[0].right(), words[0].box.right(), 0.5);
}

TEST(MupdfText, OutlineIsFlattenedWithLevelsAndPages)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(4);
    // Each entry is written as a title, a zero-based target page (−1 for none) and its children.
    plan.outline = {
        {"Intro", 0, {{"Scope", 1, {{"Details", 2, {}}}}, {"No target", -1, {}}}},
        {"Appendix", 3, {}},
    };
    mu::Document doc = mu::open_document(make_pdf(dir.file("outline.pdf"), plan));

    const QList<mu::OutlineEntry> entries = mu::outline(doc);
    // The tree is flattened depth first into 5 entries, with levels counted from 1 at the top.
    ASSERT_EQ(entries.size(), 5);
    const mu::OutlineEntry expected[] = {
        {1, "Intro", 0}, {2, "Scope", 1}, {3, "Details", 2}, {2, "No target", -1}, {1, "Appendix", 3},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].level, expected[i].level) << i;
        EXPECT_EQ(entries[i].title, expected[i].title) << i;
        EXPECT_EQ(entries[i].page, expected[i].page) << i;
    }

    mu::Document plain = mu::open_document(make_pdf(dir.path(), "plain.pdf", 1));
    // A document without an outline gives an empty list, not an error.
    EXPECT_TRUE(mu::outline(plain).isEmpty());
}

TEST(MupdfText, MetadataByKey)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    plan.info = {{"Title", "Quarterly report"}, {"Author", "J\u00f6rg"}};
    mu::Document doc = mu::open_document(make_pdf(dir.file("meta.pdf"), plan));

    EXPECT_EQ(mu::metadata(doc, "info:Title"), "Quarterly report");
    EXPECT_EQ(mu::metadata(doc, "info:Author"), "J\u00f6rg");
    // A missing info key and an unknown key both give an empty string.
    EXPECT_EQ(mu::metadata(doc, "info:Subject"), "");
    EXPECT_EQ(mu::metadata(doc, "no such key"), "");
    // The "format" value begins with "PDF 1." for these test files.
    EXPECT_TRUE(mu::metadata(doc, "format").startsWith("PDF 1."));
    EXPECT_EQ(mu::metadata(doc, "encryption"), "None");

    // A value longer than the first buffer.
    PdfPlan long_plan = PdfPlan::numbered(1);
    // The 3000-character title must come back whole, with no truncation.
    const QString long_title(3000, QChar('x'));
    long_plan.info = {{"Title", long_title}};
    mu::Document long_doc = mu::open_document(make_pdf(dir.file("long.pdf"), long_plan));
    EXPECT_EQ(mu::metadata(long_doc, "info:Title"), long_title);
}
