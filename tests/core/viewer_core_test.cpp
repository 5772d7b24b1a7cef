// What the viewer asks of the MuPDF layer: page rectangles of a whole document in one pass,
// the page view (image and words from one interpretation), pages found from a kept map of the
// page tree, documents kept open per thread and reopened when the file changes, and the
// document-wide search with cancellation.

#include "core/mupdf/call.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "core/mupdf/search.h"
#include "core/mupdf/thread_documents.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <thread>

namespace mu = folvio::mu;
using namespace folvio::testing;

namespace {

PdfPlan mixed_plan()
{
    PdfPlan plan;
    PagePlan portrait;
    portrait.lines = QStringList{"Hello world", "again here"};
    portrait.rects = {{QRectF(300, 400, 100, 50), QColor(255, 0, 0)}};
    portrait.notes = {{QRectF(400, 100, 20, 20), QStringLiteral("A note")}};
    PagePlan turned = portrait;
    turned.rotation = 90;
    turned.size = kLetter;
    PagePlan small;
    small.size = QSizeF(201, 151);
    small.lines = QStringList{"tiny"};
    plan.pages = {portrait, turned, small};
    return plan;
}

}  // namespace

TEST(ViewerCore, PageRectsMatchPageRectForEveryPage)
{
    TempDir dir;
    const mu::Document doc = mu::open_document(make_pdf(dir.file("mixed.pdf"), mixed_plan()));
    const QList<QRectF> rects = mu::page_rects(doc);
    ASSERT_EQ(rects.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rects[i], mu::page_rect(doc, i)) << "page " << i;
    EXPECT_EQ(rects[1].size(), QSizeF(792, 612));  // turned by 90 degrees
    // Pages still load after the page tree map was dropped.
    EXPECT_EQ(mu::page_words(doc, 2).size(), 1);
}

namespace {

// A page tree of the shape asked for; page i is 300 + i points wide, so that its size tells
// which page was found. Branches are written after their kids (object numbers out of page
// order).
enum class TreeShape {
    Flat,        // one list of pages
    Chain,       // every branch holds one page and the next branch: as deep as it is long
    Typeless,    // branches of three pages, one of them without /Type (found by its /Kids)
    LyingCount,  // a branch whose /Count claims one page more than it holds
    SharedPage,  // the same page object listed twice
    Inherited,   // boxes and rotation given by the branches above the pages, and user units
};

QString make_tree_pdf(const QString& path, TreeShape shape, int pages)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};  // 2: the root, written last
    auto add = [&](const QByteArray& body) {
        objects << body;
        return QByteArray::number(objects.size()) + " 0 R";
    };
    QList<QByteArray> page_refs;
    if (shape == TreeShape::Inherited) {
        // Branches of three pages, written after the pages; in each branch only the first
        // page has a media box of its own. The root turns every page by 90 degrees unless a
        // branch or the page says otherwise.
        const int branches = (pages + 2) / 3;
        auto branch_number = [&](int page) { return QByteArray::number(3 + pages + page / 3); };
        const QByteArray page_extras[] = {"/UserUnit 2.5", "/Rotate 270", "/CropBox [50 60 250 360]", "/UserUnit 3", "", ""};
        for (int i = 0; i < pages; ++i) {
            const QByteArray own_box = i % 3 == 0 ? " /MediaBox [0 0 " + QByteArray::number(300 + i) + " 400]" : QByteArray();
            page_refs << add("<< /Type /Page /Parent " + branch_number(i) + " 0 R" + own_box + " " + page_extras[i % 6] + " >>");
        }
        const QByteArray branch_extras[] = {"", "/CropBox [10 20 210 320] /Rotate 180", "/MediaBox [0 0 333 222] /Rotate 0",
                                            "/Rotate -90 /MediaBox [0 0 111 555]"};
        QList<QByteArray> branch_refs;
        for (int b = 0; b < branches; ++b)
            branch_refs << add("<< /Type /Pages /Parent 2 0 R /Kids [" + page_refs.mid(b * 3, 3).join(' ') + "] /Count " +
                               QByteArray::number(page_refs.mid(b * 3, 3).size()) + " " + branch_extras[b % 4] + " >>");
        objects[1] = "<< /Type /Pages /Kids [" + branch_refs.join(' ') + "] /Count " + QByteArray::number(pages) +
                     " /MediaBox [0 0 500 700] /Rotate 90 >>";
        return make_raw_pdf(path, objects);
    }
    for (int i = 0; i < pages; ++i)
        page_refs << add("<< /Type /Page /MediaBox [0 0 " + QByteArray::number(300 + i) + " 400] >>");
    auto branch = [](const QList<QByteArray>& kids, int count, bool typed = true) {
        return QByteArray(typed ? "<< /Type /Pages" : "<<") + " /Kids [" + kids.join(' ') + "] /Count " + QByteArray::number(count) + " >>";
    };
    switch (shape) {
    case TreeShape::Flat:
        objects[1] = branch(page_refs, pages);
        break;
    case TreeShape::SharedPage:
        page_refs.insert(1, page_refs[0]);
        objects[1] = branch(page_refs, int(page_refs.size()));
        break;
    case TreeShape::Chain: {
        QByteArray next = add(branch({page_refs.last()}, 1));
        for (int i = pages - 2; i >= 1; --i)
            next = add(branch({page_refs[i], next}, pages - i));
        objects[1] = branch({page_refs[0], next}, pages);
        break;
    }
    case TreeShape::Inherited:  // made above
        break;
    case TreeShape::Typeless:
    case TreeShape::LyingCount: {
        QList<QByteArray> branches;
        for (int first = 0; first < pages; first += 3) {
            const QList<QByteArray> kids = page_refs.mid(first, 3);
            const bool lie = shape == TreeShape::LyingCount && first == 3;
            branches << add(branch(kids, int(kids.size()) + (lie ? 1 : 0), !(shape == TreeShape::Typeless && first == 3)));
        }
        objects[1] = branch(branches, pages + (shape == TreeShape::LyingCount ? 1 : 0));
        break;
    }
    }
    return make_raw_pdf(path, objects);
}

// Whether the document holds the parsed object of page index now.
bool holds_page_object(const mu::Document& doc, int object_number)
{
    return mu::call(doc.ctx(), [&](fz_context* c) { return pdf_get_xref_entry(c, doc.pdf(), object_number)->obj != nullptr; });
}

// Every page's rectangle from the page loaded on its own; none when a page cannot be read.
std::optional<QList<QRectF>> loaded_page_rects(const QString& path)
{
    const mu::Document doc = mu::open_document(path);
    QList<QRectF> rects;
    try {
        for (int i = 0, count = mu::page_count(doc); i < count; ++i)
            rects << mu::page_rect(doc, i);
    } catch (const folvio::Error&) {
        return std::nullopt;
    }
    return rects;
}

// The document laid out in one pass, by the walk that makes the map (page_layout) and by the
// walk alone (page_rects without a map), each in a document of its own: every rectangle as the
// page loaded gives it, and a page that cannot be read fails the layout as it fails to load.
// Returns the documents.
std::pair<mu::Document, mu::Document> expect_laid_out_as_loaded(const QString& path)
{
    const std::optional<QList<QRectF>> expected = loaded_page_rects(path);
    mu::Document laid_out = mu::open_document(path);
    mu::Document unmapped = mu::open_document(path);
    if (expected) {
        EXPECT_EQ(mu::page_layout(laid_out), *expected);
        EXPECT_EQ(mu::page_rects(unmapped), *expected);
    } else {
        EXPECT_THROW(mu::page_layout(laid_out), folvio::Error);
        EXPECT_THROW(mu::page_rects(unmapped), folvio::Error);
    }
    EXPECT_FALSE(unmapped.keeps_page_map());
    return {std::move(laid_out), std::move(unmapped)};
}

}  // namespace

TEST(ViewerCore, PagesAreFoundFromTheKeptMapAsByTheWalk)
{
    TempDir dir;
    const struct {
        TreeShape shape;
        const char* name;
        int pages;
        bool mapped;  // false: the map cannot describe the tree; the walk finds the pages
    } cases[] = {
        {TreeShape::Flat, "flat", 40, true},         {TreeShape::Chain, "chain", 300, true},
        {TreeShape::Typeless, "typeless", 10, true}, {TreeShape::SharedPage, "shared", 4, true},
        {TreeShape::Inherited, "inherited", 12, true}, {TreeShape::LyingCount, "lying", 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make_tree_pdf(dir.file(QString::fromLatin1(c.name) + ".pdf"), c.shape, c.pages);
        mu::Document mapped = mu::open_document(path);
        const mu::Document walked = mu::open_document(path);
        EXPECT_EQ(mu::keep_page_map(mapped), c.mapped);
        EXPECT_EQ(mapped.keeps_page_map(), c.mapped);
        const int count = mu::page_count(walked);
        ASSERT_EQ(mu::page_count(mapped), count);
        if (c.mapped && c.shape != TreeShape::Typeless) {
            // The map is the one MuPDF makes itself (which refuses a branch without /Type,
            // though its page lookup takes one).
            const mu::Document reference = mu::open_document(path);
            mu::call(reference.ctx(), [&](fz_context* ctx) { pdf_load_page_tree(ctx, reference.pdf()); });
            ASSERT_EQ(mapped.pdf()->map_page_count, reference.pdf()->map_page_count);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(mapped.pdf()->fwd_page_map[i], reference.pdf()->fwd_page_map[i]) << "page " << i;
                EXPECT_EQ(mapped.pdf()->rev_page_map[i].object, reference.pdf()->rev_page_map[i].object) << i;
            }
            mu::call(reference.ctx(), [&](fz_context* ctx) { pdf_drop_page_tree(ctx, reference.pdf()); });
        }
        // Every page, each found as the walk finds it, in and out of order.
        QList<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::reverse(order.begin(), order.end());
        for (const int i : order + QList<int>{0, count / 2, count - 1}) {
            QRectF expected;
            try {
                expected = mu::page_rect(walked, i);
            } catch (const folvio::Error&) {
                EXPECT_THROW(mu::page_rect(mapped, i), folvio::Error) << "page " << i;
                continue;
            }
            EXPECT_EQ(mu::page_rect(mapped, i), expected) << "page " << i;
        }
        // Laid out in one pass by the walk, and through the map. (MuPDF's own map refuses a
        // branch without /Type: the page by page rectangles are the reference.)
        const auto [laid_out, unmapped] = expect_laid_out_as_loaded(path);
        EXPECT_EQ(laid_out.keeps_page_map(), c.mapped);
        const std::optional<QList<QRectF>> expected = loaded_page_rects(path);
        ASSERT_EQ(expected.has_value(), c.mapped);
        if (c.mapped) {
            EXPECT_EQ(mu::page_rects(mapped), *expected);
        }
        if (c.shape == TreeShape::Inherited) {
            // What the pages inherit tells them apart: media box 500 × 700 from the root,
            // crop box 200 × 300 and a half turn from the branch.
            EXPECT_EQ((*expected)[4], QRectF(0, 0, 200, 300));
            EXPECT_NE((*expected)[0].size(), QSizeF(400, 300)) << "the user unit";
        }
        // The walk lets go of the page objects as it goes, and keeps no reference to any:
        // after a release none is held.
        if (c.mapped) {
            if (count > 256) {
                EXPECT_FALSE(holds_page_object(unmapped, mapped.pdf()->fwd_page_map[0])) << "before the release";
            }
            mu::release_parsed_objects(unmapped);
            mu::release_parsed_objects(laid_out);
            for (int i = 0; i < count; ++i) {
                EXPECT_FALSE(holds_page_object(unmapped, mapped.pdf()->fwd_page_map[i])) << "page " << i;
                EXPECT_FALSE(holds_page_object(laid_out, mapped.pdf()->fwd_page_map[i])) << "page " << i;
            }
        }
        if (c.shape == TreeShape::Flat || c.shape == TreeShape::Chain)
            EXPECT_EQ(mu::page_rect(mapped, count - 1).width(), 300 + count - 1);
        // Pages read through the map are let go of at the next release, as after the walk.
        if (c.mapped) {
            for (int i = 0; i < count; ++i)
                mu::load_page(mapped, i);
            mu::release_parsed_objects(mapped);
            for (int i = 0; i < count; ++i)
                EXPECT_FALSE(holds_page_object(mapped, mapped.pdf()->fwd_page_map[i])) << "page " << i;
            // A page still open keeps its object; it is let go of once the page is closed.
            {
                const mu::Page open = mu::load_page(mapped, 1);
                const mu::Page again = mu::load_page(mapped, 1);
                mu::release_parsed_objects(mapped);
                EXPECT_TRUE(holds_page_object(mapped, mapped.pdf()->fwd_page_map[1]));
                EXPECT_EQ(mu::page_rect(again), mu::page_rect(walked, 1));
            }
            mu::release_parsed_objects(mapped);
            EXPECT_FALSE(holds_page_object(mapped, mapped.pdf()->fwd_page_map[1]));
        }
        // Moved and closed, the document gives its map back first (a leak checker sees it).
        mu::Document moved = std::move(mapped);
        EXPECT_EQ(moved.keeps_page_map(), c.mapped);
        EXPECT_FALSE(mapped.keeps_page_map());
        moved.close();
        EXPECT_FALSE(moved.keeps_page_map());
    }
}

TEST(ViewerCore, KeepPageMapRefusesWhatItCannotMap)
{
    TempDir dir;
    // A cycle in the page tree: no map, and the page is read (or refused) as before.
    const QString cycle_path = make_page_tree_cycle_pdf(dir.file("cycle.pdf"));
    mu::Document cycle = mu::open_document(cycle_path);
    const mu::Document plain = mu::open_document(cycle_path);
    EXPECT_FALSE(mu::keep_page_map(cycle));
    bool plain_reads = true, cycle_reads = true;
    try {
        mu::page_rect(plain, 0);
    } catch (const folvio::Error&) {
        plain_reads = false;
    }
    try {
        mu::page_rect(cycle, 0);
    } catch (const folvio::Error&) {
        cycle_reads = false;
    }
    EXPECT_EQ(cycle_reads, plain_reads);
    expect_laid_out_as_loaded(cycle_path);
    // A document that is not a PDF.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.file("picture.png")));
    mu::Document image = mu::open_document(dir.file("picture.png"));
    EXPECT_FALSE(mu::keep_page_map(image));
    EXPECT_FALSE(mu::page_rect(image, 0).isEmpty());
    expect_laid_out_as_loaded(dir.file("picture.png"));
}

TEST(ViewerCore, PageViewMatchesRenderPageAndPageWords)
{
    TempDir dir;
    const mu::Document doc = mu::open_document(make_pdf(dir.file("mixed.pdf"), mixed_plan()));
    for (int page = 0; page < 3; ++page) {
        for (double scale : {1.0, 1.37}) {
            SCOPED_TRACE(::testing::Message() << "page " << page << " scale " << scale);
            const mu::PageView view = mu::render_page_view(doc, page, {scale, false, false, true});
            const QImage expected = mu::render_page(doc, page, {scale, false, false}).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(view.image.format(), QImage::Format_RGB32);
            ASSERT_EQ(view.image.size(), expected.size());
            EXPECT_TRUE(view.image == expected);
            const QList<mu::Word> words = mu::page_words(doc, page);
            ASSERT_EQ(view.words.size(), words.size());
            for (int k = 0; k < words.size(); ++k) {
                EXPECT_EQ(view.words[k].text, words[k].text);
                EXPECT_EQ(view.words[k].box, words[k].box);
            }
        }
    }
    // Night reading inverts every component; annotations appear only when asked for.
    const QImage plain = mu::render_page_view(doc, 0, {1.0, false, false, false}).image;
    const QImage night = mu::render_page_view(doc, 0, {1.0, false, true, false}).image;
    EXPECT_EQ(plain.pixelColor(350, 425), QColor(255, 0, 0));
    EXPECT_EQ(night.pixelColor(350, 425), QColor(0, 255, 255));
    EXPECT_EQ(night.pixelColor(10, 10), QColor(0, 0, 0));
    const mu::PageView with_notes = mu::render_page_view(doc, 0, {1.0, true, false, true});
    EXPECT_TRUE(with_notes.image == mu::render_page(doc, 0, {1.0, true, false}).convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(with_notes.image == plain);
    EXPECT_EQ(with_notes.words.size(), mu::page_words(doc, 0).size());  // words: contents only
}

TEST(ViewerCore, ThreadDocumentIsKeptAndReopenedWhenTheFileChanges)
{
    TempDir dir;
    const QString path = make_pdf(dir.file("notes.pdf"), mixed_plan());
    // Run on a thread of its own so the cache starts empty and ends with the thread.
    std::thread worker([&] {
        const mu::Document* first = &mu::thread_document(path);
        EXPECT_EQ(mu::text_notes(*first, 0).size(), 1);
        EXPECT_EQ(&mu::thread_document(path), first);  // unchanged file: the same document
        EXPECT_EQ(mu::thread_document_count(), 1);

        // Another document deletes the note and appends the change to the file.
        {
            const mu::Document editor = mu::open_document(path);
            ASSERT_TRUE(mu::delete_annotation(editor, 0, mu::text_notes(editor, 0).first().object_number));
            mu::SaveOptions options;
            options.incremental = true;
            mu::save(editor, path, options);
        }
        EXPECT_TRUE(mu::text_notes(mu::thread_document(path), 0).isEmpty());
        EXPECT_EQ(mu::thread_document_count(), 1);

        // At most THREAD_DOCUMENT_LIMIT files stay open; the least recently used goes.
        const QString b = make_pdf(dir.path(), "b.pdf", 2), c = make_pdf(dir.path(), "c.pdf", 3);
        mu::thread_document(b);
        mu::thread_document(c);
        EXPECT_EQ(mu::thread_document_count(), mu::THREAD_DOCUMENT_LIMIT);
        EXPECT_EQ(mu::page_count(mu::thread_document(b)), 2);

        // A file that is gone cannot be handed out from the cache.
        QFile::remove(c);
        EXPECT_THROW(mu::thread_document(c), folvio::Error);
        mu::drop_thread_documents();
        EXPECT_EQ(mu::thread_document_count(), 0);
    });
    worker.join();
}

TEST(ViewerCore, ThreadDocumentNeedsTheRightPassword)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes256;
    plan.user_password = QStringLiteral("user");
    plan.owner_password = QStringLiteral("owner");
    const QString path = make_pdf(dir.file("locked.pdf"), plan);
    std::thread worker([&] {
        EXPECT_THROW(mu::thread_document(path, QStringLiteral("wrong")), folvio::Error);
        EXPECT_THROW(mu::thread_document(path), folvio::Error);
        EXPECT_EQ(mu::thread_document_count(), 0);
        EXPECT_EQ(mu::page_count(mu::thread_document(path, QStringLiteral("user"))), 2);
        // The same file with another password is another entry.
        EXPECT_EQ(mu::page_count(mu::thread_document(path, QStringLiteral("owner"))), 2);
        EXPECT_EQ(mu::thread_document_count(), 2);
    });
    worker.join();
}

TEST(ViewerCore, SearchDocumentGivesEveryPagesHitsInOrderAndStopsWhenCancelled)
{
    TempDir dir;
    PdfPlan plan;
    const QStringList texts[] = {{"alpha beta", "Beta gamma"}, {"nothing"}, {"BETA", "x beta y beta"}};
    for (const QStringList& lines : texts) {
        PagePlan page;
        page.lines = lines;
        plan.pages.push_back(page);
    }
    const mu::Document doc = mu::open_document(make_pdf(dir.file("search.pdf"), plan));

    const QList<mu::PageHits> all = mu::search_document(doc, QStringLiteral("beta"));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].page, 0);
    EXPECT_EQ(all[0].rects, mu::search_page(doc, 0, QStringLiteral("beta")));
    EXPECT_EQ(all[0].rects.size(), 2);  // A–Z match regardless of case
    EXPECT_EQ(all[1].page, 2);
    EXPECT_EQ(all[1].rects.size(), 3);
    EXPECT_TRUE(mu::search_document(doc, QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(mu::search_document(doc, QStringLiteral("zeta")).isEmpty());

    // Cancelled after the first page was searched: the rest is not looked at.
    int asked = 0;
    QList<int> pages;
    const bool complete = mu::search_document(
        doc, QStringLiteral("beta"), [&](const mu::PageHits& hits) { pages << hits.page; }, [&] { return ++asked > 1; });
    EXPECT_FALSE(complete);
    EXPECT_EQ(pages, QList<int>{0});
    // A start page skips the pages before it.
    pages.clear();
    EXPECT_TRUE(mu::search_document(
        doc, QStringLiteral("beta"), [&](const mu::PageHits& hits) { pages << hits.page; }, {}, 1));
    EXPECT_EQ(pages, QList<int>{2});
}

TEST(SearchShare, WorkersGoOutwardFromTheStartAndCoverEveryPageOnce)
{
    EXPECT_EQ(mu::search_share(10, 3, 0, 2), (QList<int>{3, 5, 7, 9, 1}));
    EXPECT_EQ(mu::search_share(10, 3, 1, 2), (QList<int>{4, 6, 8, 0, 2}));
    EXPECT_EQ(mu::search_share(1, 0, 0, 1), QList<int>{0});
    EXPECT_EQ(mu::search_share(5, 99, 0, 1), (QList<int>{4, 0, 1, 2, 3}));
    EXPECT_TRUE(mu::search_share(0, 0, 0, 2).isEmpty());
    for (const int count : {1, 2, 7, 1000}) {
        QList<int> all = mu::search_share(count, count / 2, 0, 2) + mu::search_share(count, count / 2, 1, 2);
        std::sort(all.begin(), all.end());
        QList<int> expected(count);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(all, expected) << count;
    }
}
