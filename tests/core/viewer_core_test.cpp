// What the viewer asks of the MuPDF layer: page rectangles of a whole document in one pass,
// the page view (image and words from one interpretation), documents kept open per thread
// and reopened when the file changes, and the document-wide search with cancellation.

#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "core/mupdf/search.h"
#include "core/mupdf/thread_documents.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <numeric>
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
