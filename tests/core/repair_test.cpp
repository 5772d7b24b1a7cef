// The two engines as one: a file that only MuPDF or only qpdf reads is read through the
// other's repaired copy, which lives in a private folder as long as it is read.

#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/thread_documents.h"
#include "core/ops/merge.h"
#include "core/qpdf/document.h"
#include "core/repair.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace folvio;
using namespace folvio::testing;

namespace {

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

TEST(Repair, QpdfReadsWhatOnlyMupdfCanRebuild)
{
    TempDir dir;
    const QString input = make_mupdf_only_pdf(dir.file("no_trailer.pdf"));
    const QByteArray before = bytes_of(input);
    EXPECT_THROW(qpdf::Document::open(input, {}, Repair::None), OpenError);
    PrivateTemp temp;
    const RepairWatch watch;
    {
        const qpdf::Document doc = qpdf::Document::open(input);
        EXPECT_TRUE(doc.repaired());
        EXPECT_EQ(doc.path(), input);
        EXPECT_EQ(doc.page_count(), 2);
        EXPECT_EQ(temp.entries().size(), 1);  // the copy's folder, while qpdf reads from it
        // Pages copied into another document keep the copy alive until that one is written.
        EXPECT_EQ(merge_pdfs({input, input}, dir.file("merged.pdf")), 4);
    }
    EXPECT_EQ(temp.entries(), QStringList());
    EXPECT_EQ(watch.repaired(), QStringList{input});
    EXPECT_EQ(read_page_count(dir.file("merged.pdf")), 4);
    EXPECT_EQ(read_page_text(dir.file("merged.pdf"), 3), "Page 2");
    EXPECT_EQ(bytes_of(input), before);
}

TEST(Repair, MupdfReadsPagesOnlyQpdfCanFind)
{
    TempDir dir;
    const QString input = make_qpdf_only_pdf(dir.file("no_count.pdf"));
    const QByteArray before = bytes_of(input);
    EXPECT_EQ(mu::page_count(mu::open_document(input, Repair::None)), 0);
    PrivateTemp temp;
    const RepairWatch watch;
    {
        mu::Document doc = mu::open_checked(input);
        EXPECT_TRUE(doc.repaired());
        EXPECT_EQ(doc.path(), input);
        EXPECT_EQ(mu::page_count(doc), 2);
        EXPECT_TRUE(mu::page_text(doc, 1).contains("Page 2"));
        EXPECT_EQ(mu::page_count(mu::open_document(input)), 2);
        EXPECT_EQ(mu::page_count(mu::thread_document(input)), 2);
        // Appending to the user's file would join two different files; a full save works.
        mu::SaveOptions incremental;
        incremental.incremental = true;
        EXPECT_THROW(mu::save(doc, input, incremental), Error);
        mu::save(doc, dir.file("saved.pdf"));
        EXPECT_EQ(read_page_count(dir.file("saved.pdf")), 2);
        mu::drop_thread_documents();
    }
    EXPECT_EQ(temp.entries(), QStringList());
    EXPECT_EQ(watch.repaired(), QStringList{input});
    EXPECT_EQ(bytes_of(input), before);
}

TEST(Repair, AProtectedFileIsRepairedWithItsPasswordAndStaysProtected)
{
    TempDir dir;
    const QString input = make_qpdf_only_pdf(dir.file("locked.pdf"), "user");
    try {
        mu::open_checked(input);
        ADD_FAILURE() << "opened without its password";
    } catch (const OpenError& e) {
        EXPECT_EQ(e.problem(), OpenProblem::NeedsPassword);
    }
    mu::Document doc = mu::open_checked(input, "user");
    EXPECT_TRUE(doc.repaired());
    EXPECT_TRUE(mu::page_text(doc, 0).contains("Page 1"));
    // Saved as opened: the copy kept the encryption and its passwords.
    mu::save(doc, dir.file("saved.pdf"));
    EXPECT_EQ(read_encryption(dir.file("saved.pdf"), "user"), Encryption::Aes256);
    EXPECT_EQ(read_page_count(dir.file("saved.pdf"), "owner"), 2);
}

TEST(Repair, FilesThatNeitherEngineReadsKeepTheirWording)
{
    TempDir dir;
    PrivateTemp temp;
    const RepairWatch watch;
    for (const QString& input : {make_damaged_pdf(dir.file("garbage.pdf")), make_truncated_pdf(dir.file("cut.pdf"))}) {
        SCOPED_TRACE(input.toStdString());
        for (const auto& open :
             std::vector<std::function<void()>>{[&] { qpdf::Document::open(input); }, [&] { mu::open_checked(input); }}) {
            try {
                open();
                ADD_FAILURE() << "opened";
            } catch (const OpenError& e) {
                EXPECT_EQ(e.problem(), OpenProblem::Damaged);
            }
        }
    }
    // A PDF whose pages neither engine finds is not "repaired" either.
    const QString empty_tree = make_raw_pdf(dir.file("no_pages.pdf"),
                                            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    EXPECT_EQ(qpdf::Document::open(empty_tree).page_count(), 0);
    EXPECT_EQ(watch.repaired(), QStringList());
    EXPECT_EQ(temp.entries(), QStringList());
}

TEST(Repair, OneCopyPerFileIsSharedByEveryReaderAndGoesWithTheLast)
{
    PrivateTemp temp;
    TempDir dir;
    const QString input = make_qpdf_only_pdf(dir.file("no_count.pdf"));
    auto repair_folders = [&] {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("folvio-*-repair-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    {
        // The window's document, and a render thread's, open at once.
        mu::Document first = mu::open_document(input);
        EXPECT_EQ(mu::page_count(first), 2);
        std::promise<int> opened;
        std::promise<void> release;
        std::thread worker([&] {
            mu::Document second = mu::open_document(input);
            opened.set_value(mu::page_count(second));
            release.get_future().wait();
        });
        EXPECT_EQ(opened.get_future().get(), 2);
        EXPECT_EQ(repair_folders().size(), 1) << repair_folders().join(' ').toStdString();
        first.close();
        EXPECT_EQ(repair_folders().size(), 1);  // the render thread still reads it
        release.set_value();
        worker.join();
    }
    EXPECT_TRUE(repair_folders().isEmpty()) << repair_folders().join(' ').toStdString();
    // A later reader gets a new copy.
    mu::Document again = mu::open_document(input);
    EXPECT_EQ(repair_folders().size(), 1);
}
