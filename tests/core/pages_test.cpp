// Page-range text, output names and split-row file names.

#include "core/error.h"
#include "core/ops/split.h"
#include "core/pages.h"

#include <gtest/gtest.h>

using namespace folvio;

// Each case gives the typed text, the page count and the zero-based indices expected back. "1-3,
// 5" with 10 pages gives {0, 1, 2, 4}, so page n becomes index n - 1. Repeats stay, empty items
// and spaces around numbers and dashes are skipped, and a descending range such as "3-1" gives
// nothing.
TEST(ParsePages, ValidTexts)
{
    const struct {
        const char* text;
        int total;
        QList<int> expected;
    } cases[] = {
        {"1-3, 5", 10, {0, 1, 2, 4}}, {"5,5", 10, {4, 4}},  {" ,2,", 10, {1}},        {"3-1", 10, {}}, {"", 10, {}},
        {" 2 - 4 ", 10, {1, 2, 3}},   {"10,1", 10, {9, 0}}, {"1-100000", 100000, {}},  // checked by size below
    };
    for (const auto& c : cases) {
        const QList<int> got = parse_pages(QString::fromUtf8(c.text), c.total);
        // The 1-100000 case is picked by its text, not by its place in the array, and only its
        // size is compared, so its empty expected list is never used.
        if (QString::fromUtf8(c.text) == QLatin1String("1-100000"))
            EXPECT_EQ(got.size(), 100000);
        else
            EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Messages are compared word for word. Every page outside 1..total is listed in one message, so
// "9, 12, 15" names only 12 and 15. One range may span at most 100000 pages and the whole
// selection at most 100000 too, so two ranges of 60000 fail together although each is allowed
// alone.
TEST(ParsePages, Errors)
{
    const struct {
        const char* text;
        int total;
        const char* message;
    } cases[] = {
        {"0", 10, "These pages are not in the document (10 pages): 0"},
        {"11", 10, "These pages are not in the document (10 pages): 11"},  // page n + 1
        {"9-11", 10, "These pages are not in the document (10 pages): 11"},
        {"1", 0, "These pages are not in the document (0 pages): 1"},
        {"9, 12, 15", 10, "These pages are not in the document (10 pages): 12, 15"},
        {"1-100001", 200000, "The range 1-100001 is too large (at most 100000 pages)."},
        {"1-60000, 1-60000", 200000, "Too many pages are selected (at most 100000)."},
        {"abc", 10, "'abc' is not a page number."},
        {"-3", 10, "'-3' is not a page number."},
        {"1-2-3", 10, "'2-3' is not a page number."},
        {"1-x", 10, "'x' is not a page number."},
        {"1.5", 10, "'1.5' is not a page number."},
    };
    // Only Error is caught, so any other exception type escapes the loop and fails the test as
    // thrown. A call that returns is counted as a failure through ADD_FAILURE.
    for (const auto& c : cases) {
        try {
            parse_pages(QString::fromUtf8(c.text), c.total);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.text;
        }
    }
}

// BlankText decides what empty or blank text means. distinct_pages sorts the resolved indices and
// drops repeats, so {2, 0, 2} becomes {0, 2}.
TEST(ResolvePages, BlankTextOrderRepeatsAndChecks)
{
    const struct {
        const char* text;
        int total;
        BlankText blank;
        QList<int> resolved;
        QList<int> distinct;
    } cases[] = {
        {"", 3, BlankText::AllPages, {0, 1, 2}, {0, 1, 2}},
        {"  ", 3, BlankText::NoPages, {}, {}},
        {"", 0, BlankText::AllPages, {}, {}},
        {"3, 1, 3", 3, BlankText::AllPages, {2, 0, 2}, {0, 2}},
        {"2-3,1", 3, BlankText::NoPages, {1, 2, 0}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const QList<int> got = resolve_pages(QString::fromUtf8(c.text), c.total, c.blank);
        EXPECT_EQ(got, c.resolved) << c.text;
        EXPECT_EQ(distinct_pages(got, c.total), c.distinct) << c.text;
    }
    // The last page and the one after it: every operation relies on this check.
    EXPECT_EQ(resolve_pages("4", 4), QList<int>({3}));
    EXPECT_THROW(resolve_pages("5", 4), Error);
    // distinct_pages checks its indices too: 4 is one past the last of four pages and -1 is below
    // the first, and both throw.
    EXPECT_THROW(distinct_pages({0, 4}, 4), Error);
    EXPECT_THROW(distinct_pages({-1}, 4), Error);
}

// Runs of consecutive ascending indices collapse into "a-b" ranges and everything else stays
// single pages, joined by ", ". A repeat starts a new run, so {2, 3, 3, 4} gives "3-4, 4-5".
TEST(PagesText, RangesForRunsAndReadBackAsTheSameList)
{
    const struct {
        QList<int> pages;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0}, "1"},
        {{0, 1, 2, 6}, "1-3, 7"},
        {{4, 3}, "5, 4"},  // a descending run stays single pages: "5-4" would read as nothing
        {{2, 3, 3, 4}, "3-4, 4-5"},
        {{9, 0, 1}, "10, 1-2"},
        {{0, 2, 4}, "1, 3, 5"},
    };
    for (const auto& c : cases) {
        const QString text = pages_text(c.pages);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // Parsing the produced text against a 10-page document must give back the very same list,
        // with its repeats and order.
        EXPECT_EQ(parse_pages(text, 10), c.pages) << c.text;
    }
}

// The expected names follow one rule: the input's base name up to its last dot, an underscore,
// then the default name, so "/docs/a.b.pdf" with "rotated.pdf" gives "a.b_rotated.pdf". An empty
// default falls back to "result.pdf". A default with no suffix, a default starting with a dot, or
// an empty input leaves the default as it is.
TEST(OutputNames, DefaultNameRule)
{
    const struct {
        const char* default_name;
        const char* input;
        const char* expected;
    } cases[] = {
        {"rotated.pdf", "/docs/a.b.pdf", "a.b_rotated.pdf"},
        {"compressed.pdf", "/x/report.pdf", "report_compressed.pdf"},
        {"compressed.pdf", "/tmp/f/a_compressed.pdf", "a_compressed_compressed.pdf"},
        {"", "/x/report.pdf", "report_result.pdf"},
        {"output", "/x/report.pdf", "output"},
        {"rotated.pdf", "", "rotated.pdf"},
        {".hidden", "/x/report.pdf", ".hidden"},
        {"notes.txt", "/x/scan", "scan_notes.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_output_name(QString::fromUtf8(c.default_name), QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.default_name << " + " << c.input;
}

// Typed names lose any folder part, have characters such as '*', ':' and '?' turned into '_', and
// get ".pdf" unless they already end in it in any case. When nothing usable is left, as for "...",
// blanks or "dir/", the name becomes part_ with the row plus one, so row 2 gives "part_3.pdf".
TEST(SplitNames, CleaningRules)
{
    const struct {
        const char* typed;
        int row;
        const char* expected;
    } cases[] = {
        {"../out/x", 0, "x.pdf"},
        {"a*b", 0, "a_b.pdf"},
        {"...", 2, "part_3.pdf"},
        {"Report.PDF", 0, "Report.PDF"},
        {"résumé", 0, "résumé.pdf"},
        {"  ", 4, "part_5.pdf"},
        {"my file-1.pdf", 0, "my file-1.pdf"},
        {"dir/", 1, "part_2.pdf"},
        {"a:b?c", 0, "a_b_c.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_file_name(QString::fromUtf8(c.typed), c.row), QString::fromUtf8(c.expected)) << c.typed;
}
