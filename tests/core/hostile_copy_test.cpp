// Every page-copying operation on hostile documents: objects that form a chain too deep for
// a recursive walk (the copy is written whole, or refused with a message; never a crash), no
// pages at all, and content streams that do not decode (copied as they are, and said so).

#include "core/damage.h"
#include "core/error.h"
#include "core/ops/compress.h"
#include "core/ops/encrypt.h"
#include "core/ops/extract.h"
#include "core/ops/merge.h"
#include "core/ops/nup.h"
#include "core/ops/page_numbers.h"
#include "core/ops/reorder.h"
#include "core/ops/rotate.h"
#include "core/ops/split.h"
#include "core/ops/watermark.h"
#include "core/qpdf/content_check.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>

#include <functional>
#include <vector>

using namespace folvio;
using namespace folvio::testing;

TEST(HostileCopy, DeepObjectChainIsCopiedByEveryPageOperation)
{
    // Deep enough to overflow an 8 MB stack in qpdf's recursive copy.
    const int DEPTH = 60000;
    TempDir dir;
    const QString deep = make_deep_pdf(dir.file("deep.pdf"), DEPTH);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"merge",
         [&] {
             merge_pdfs({deep, deep}, out);
         }},
        // Extract, reorder and split copy through the same path as merge.
        {"nup", [&] { nup_pdf(deep, out, NUpOptions{}); }},
        // MuPDF's merge of duplicate objects compares every object with every other: on this
        // many objects it ran for hours.
        {"compress", [&] { _compress_pdf(deep, out, QStringLiteral("recommended"), {}, QStringLiteral("-")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        try {
            c.run();
            EXPECT_GE(read_page_count(out), 1);
        } catch (const Error& e) {
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(HostileCopy, DocumentWithoutPagesIsRefusedNotWrittenEmpty)
{
    TempDir dir;
    const QString empty = make_pdf(dir.file("empty.pdf"), PdfPlan{});
    ASSERT_EQ(read_page_count(empty), 0);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"merge",
         [&] {
             merge_pdfs({empty, empty}, out);
         }},
        {"extract", [&] { extract_pdf(empty, QString(), out); }},
        {"rotate", [&] { rotate_pdf(empty, QString(), 90, out); }},
        {"nup", [&] { nup_pdf(empty, out, NUpOptions{}); }},
        {"encrypt", [&] { encrypt_pdf(empty, out, QStringLiteral("owner")); }},
        {"decrypt", [&] { decrypt_pdf(empty, out, QString()); }},
        {"reorder", [&] { reorder_pdf(empty, {}, out); }},
        {"compress", [&] { _compress_pdf(empty, out, QStringLiteral("recommended"), {}, QStringLiteral("-")); }},
        {"watermark", [&] { watermark_pdf(empty, make_pdf(dir.path(), "stamp.pdf", 1), QString(), true, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        EXPECT_THROW(c.run(), Error);
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST(HostileCopy, DamagedContentCopiedThroughIsNoted)
{
    // qpdf copies a content stream that does not decode as it is: every copying operation
    // writes its output and notes the input, once; a sound input is not noted.
    TempDir dir;
    const QString damaged = make_damaged_content_pdf(dir.file("damaged.pdf"));
    ASSERT_FALSE(qpdf_check(damaged).isEmpty()) << "the fixture must be one that qpdf --check rejects";
    const QString sound = make_pdf(dir.path(), "sound.pdf", 2);
    const QString stamp = make_pdf(dir.path(), "stamp.pdf", 1);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::function<void(const QString& input)> run;
    };
    const std::vector<Case> cases{
        {"extract", [&](const QString& in) { extract_pdf(in, QStringLiteral("2"), out); }},
        {"split",
         [&](const QString& in) {
             split_pdf(in, dir.file("parts"), {SplitRow{1, 2, QStringLiteral("part")}});
         }},
        {"merge",
         [&](const QString& in) {
             merge_pdfs({stamp, in}, out);
         }},
        {"rotate", [&](const QString& in) { rotate_pdf(in, QString(), 90, out); }},
        {"page numbers",
         [&](const QString& in) { write_page_numbers(in, out, PageNumberOptions{}, [](int) { return ExistingNumbers::Keep; }); }},
        {"reorder",
         [&](const QString& in) {
             reorder_pdf(in, {1, 0}, out);
         }},
        {"watermark", [&](const QString& in) { watermark_pdf(in, stamp, QString(), true, out); }},
        {"encrypt", [&](const QString& in) { encrypt_pdf(in, out, QStringLiteral("owner")); }},
        {"decrypt", [&](const QString& in) { decrypt_pdf(in, out, QString()); }},
        // N-up puts each page into a form of its own: the damaged content goes in as it is.
        {"nup", [&](const QString& in) { nup_pdf(in, out, NUpOptions{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const DamageWatch watch;
            ASSERT_NO_THROW(c.run(damaged));
            EXPECT_EQ(watch.damaged(), QStringList{damaged});
        }
        const DamageWatch watch;
        ASSERT_NO_THROW(c.run(sound));
        EXPECT_TRUE(watch.damaged().isEmpty()) << watch.damaged().join(' ').toStdString();
    }
}

TEST(HostileCopy, ContentCheckJudgesStreamsAsQpdfsOwnDecoderDoes)
{
    // The check decodes plain Flate itself (on a thread of its own for many pages): for every
    // kind of stream it must say what qpdf's decoder says, whether the stream is alone or one
    // of many sound pages, and wherever it lies among them.
    const QByteArray text = "BT /F1 12 Tf 72 770 Td (A sound page of text) Tj ET";
    const QByteArray deflated = qCompress(text).mid(4);  // zlib data without Qt's length prefix
    struct Case {
        const char* name;
        QByteArray data;
        const char* filter;
        const char* parms;
    };
    const std::vector<Case> cases{
        {"flate", deflated, "/FlateDecode", "null"},
        {"flate in an array", deflated, "[/FlateDecode]", "null"},
        {"not flate at all", "this is not flate data at all", "/FlateDecode", "null"},
        {"cut short", deflated.left(deflated.size() / 2), "/FlateDecode", "null"},
        {"damaged inside", deflated.left(6) + QByteArray(8, '\xff') + deflated.mid(14), "/FlateDecode", "null"},
        {"empty", QByteArray(), "/FlateDecode", "null"},
        {"with a predictor", deflated, "/FlateDecode", "<< /Predictor 12 /Columns 4 >>"},
        {"hex then flate", deflated.toHex() + ">", "[/ASCIIHexDecode /FlateDecode]", "null"},
        {"no filter", text, "null", "null"},
    };
    for (const Case& c : cases) {
        for (const int pages : {1, 100}) {
            for (const int at : {0, pages - 1}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << pages << " pages, at " << at);
                QPDF pdf;
                pdf.setSuppressWarnings(true);
                pdf.emptyPDF();
                std::vector<QPDFObjectHandle> all;
                QPDFObjectHandle odd;
                for (int i = 0; i < pages; ++i) {
                    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf);
                    if (i == at) {
                        content.replaceStreamData(c.data.toStdString(), QPDFObjectHandle::parse(c.filter),
                                                  QPDFObjectHandle::parse(c.parms));
                        odd = content;
                    } else {
                        content.replaceStreamData(deflated.toStdString(), QPDFObjectHandle::parse("/FlateDecode"),
                                                  QPDFObjectHandle::newNull());
                    }
                    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
                    page.replaceKey("/Contents", i % 2 ? QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{content}) : content);
                    all.push_back(page);
                }
                Pl_Discard discard;
                bool decodes = false;
                try {
                    decodes = odd.pipeStreamData(&discard, 0, qpdf_dl_generalized, true, false);
                } catch (const std::exception&) {
                    decodes = false;
                }
                EXPECT_EQ(qpdf::ContentCheck(all).damaged(), !decodes);
            }
        }
    }
}
