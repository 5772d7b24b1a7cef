// The qpdf layer: opening with passwords, copying pages into new documents, writing with
// options and encryption. Results are read back with qpdf directly and with pdftotext.

#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <QDir>
#include <QFile>

namespace qp = folvio::qpdf;
using folvio::Error;
using namespace folvio::testing;

namespace {

// Pages "A1".."An" of size (200 + 10 i) × 300.
QString lettered_pdf(const TempDir& dir, const QString& letter, int pages)
{
    // Each page carries one line of text, its letter and its 1-based number, and the file is named
    // after the letter.
    PdfPlan plan;
    for (int i = 0; i < pages; ++i) {
        PagePlan page;
        page.size = QSizeF(200 + 10 * i, 300);
        page.lines = QStringList{letter + QString::number(i + 1)};
        plan.pages.push_back(page);
    }
    return make_pdf(dir.file(letter + ".pdf"), plan);
}

// Reads the page count, then every page's text with the same password, so a protected file can be
// read when its password is given.
QStringList page_texts(const QString& path, const QString& password = {})
{
    QStringList out;
    const int n = read_page_count(path, password);
    for (int i = 0; i < n; ++i)
        out << read_page_text(path, i, password);
    return out;
}

}  // namespace

// Pages are appended in the order of the given indices, with repeats and sources mixed: {2, 0, 2}
// from A, {1} from B, {0} from A and {0, 1} from B give 7 pages.
TEST(QpdfDocument, CopiesPagesInAnyOrderWithRepeatsFromSeveralSources)
{
    TempDir dir;
    const QString a = lettered_pdf(dir, "A", 3);
    const QString b = lettered_pdf(dir, "B", 2);

    qp::Document out = qp::Document::create();
    {
        // The sources go out of scope before the write: the document keeps them open.
        qp::Document src_a = qp::Document::open(a);
        qp::Document src_b = qp::Document::open(b);
        qp::copy_pages(out, src_a, {2, 0, 2});
        qp::copy_pages(out, src_b, {1});
        qp::copy_pages(out, src_a, {0});
        qp::copy_pages(out, src_b, {0, 1});
    }
    EXPECT_EQ(out.page_count(), 7);
    out.write(dir.file("out.pdf"));

    const QString path = dir.file("out.pdf");
    EXPECT_EQ(qpdf_check(path), "");
    EXPECT_EQ(page_texts(path), (QStringList{"A3", "A1", "A3", "B2", "A1", "B1", "B2"}));
    // Each size follows the copied page. Output index 0 is A3, index 2 of A, so it is 200 + 10 × 2
    // = 220 wide; index 1 is A1 at 200, and index 3 is B2 at 210.
    EXPECT_EQ(read_page_size(path, 0), QSizeF(220, 300));
    EXPECT_EQ(read_page_size(path, 1), QSizeF(200, 300));
    EXPECT_EQ(read_page_size(path, 3), QSizeF(210, 300));
}

TEST(QpdfDocument, RepeatsWithinOneDocumentAndInheritedPageAttributes)
{
    TempDir dir;
    // Rotation and size set on the page tree and inherited by the pages: each copy must
    // carry them.
    const QString src = make_pdf(dir.path(), "src.pdf", 2);
    {
        // The page tree is edited through the underlying QPDF object. /Rotate 90 and a 600 × 850
        // /MediaBox go on the /Pages root, and each page's own /MediaBox is removed so only the
        // inherited one remains.
        qp::Document doc = qp::Document::open(src);
        QPDF& pdf = doc.qpdf();
        qp::guard([&] {
            QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
            pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
            pages.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 600 850]"));
            for (QPDFObjectHandle page : pages.getKey("/Kids").getArrayAsVector()) {
                page.removeKey("/MediaBox");
            }
        });
        doc.write(dir.file("inherited.pdf"));
    }
    // Copying 1, 1, 0, 1 takes one page three times, and every copy must still read as rotated 90
    // and sized 600 × 850, with the size held only by the page tree.
    qp::Document source = qp::Document::open(dir.file("inherited.pdf"));
    qp::Document out = qp::Document::create();
    qp::copy_pages(out, source, {1, 1, 0, 1});
    out.write(dir.file("out.pdf"));

    const QString path = dir.file("out.pdf");
    EXPECT_EQ(qpdf_check(path), "");
    EXPECT_EQ(page_texts(path), (QStringList{"Page 2", "Page 2", "Page 1", "Page 2"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read_rotation(path, i), 90) << i;
        EXPECT_EQ(read_page_size(path, i), QSizeF(600, 850)) << i;
    }

    // Appending a document's own pages to itself.
    qp::Document self = qp::Document::open(src);
    // Source and target are the same document, so page 0 is appended after its existing two pages.
    qp::copy_pages(self, self, {0});
    self.write(dir.file("self.pdf"));
    EXPECT_EQ(page_texts(dir.file("self.pdf")), (QStringList{"Page 1", "Page 2", "Page 1"}));
}

TEST(QpdfDocument, BadIndicesAndBadFilesAreErrors)
{
    TempDir dir;
    qp::Document src = qp::Document::open(make_pdf(dir.path(), "two.pdf", 2));
    qp::Document out = qp::Document::create();
    // -1 and 2 both fall outside a two-page document. The valid 0 placed before each shows that
    // the indices are checked before any page is appended.
    for (int bad : {-1, 2})
        EXPECT_THROW(qp::copy_pages(out, src, {0, bad}), Error) << bad;
    EXPECT_EQ(out.page_count(), 0) << "nothing is appended when an index is bad";

    // A damaged file and a missing one must each fail with an Error that carries a message. The
    // PasswordError handler comes first, so a password error fails the test rather than passing as
    // a general Error.
    for (const QString& path : {make_damaged_pdf(dir.file("damaged.pdf")), dir.file("missing.pdf")}) {
        try {
            qp::Document::open(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const qp::PasswordError&) {
            ADD_FAILURE() << "a damaged file is not a password problem";
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // A folder that does not exist makes the write fail with an Error.
    EXPECT_THROW(src.write(dir.file("no/such/folder/x.pdf")), Error);
}

TEST(QpdfDocument, PasswordsAndEncryptedFlagForEveryEncryption)
{
    TempDir dir;
    // SCOPED_TRACE labels each failure with the method's number.
    for (Encryption method : {Encryption::Rc4_40, Encryption::Rc4_128, Encryption::Aes128, Encryption::Aes256}) {
        SCOPED_TRACE(int(method));
        PdfPlan plan = PdfPlan::numbered(2);
        plan.encryption = method;
        plan.user_password = "user";
        plan.owner_password = "owner";
        const QString path = make_pdf(dir.file(QStringLiteral("e%1.pdf").arg(int(method))), plan);

        // No password and a wrong one both give PasswordError. Either the user or the owner
        // password opens the file, and the document then reports itself as encrypted.
        EXPECT_THROW(qp::Document::open(path), qp::PasswordError);
        EXPECT_THROW(qp::Document::open(path, "wrong"), qp::PasswordError);
        for (const char* password : {"user", "owner"}) {
            qp::Document doc = qp::Document::open(path, password);
            EXPECT_TRUE(doc.is_encrypted());
            EXPECT_EQ(doc.page_count(), 2);
        }

        // Writing without encryption options removes the encryption.
        qp::Document::open(path, "user").write(dir.file("plain.pdf"));
        EXPECT_FALSE(read_is_encrypted(dir.file("plain.pdf")));
        EXPECT_FALSE(qp::Document::open(dir.file("plain.pdf")).is_encrypted());
        EXPECT_EQ(read_page_text(dir.file("plain.pdf"), 1), "Page 2");
    }
    EXPECT_FALSE(qp::Document::open(make_pdf(dir.path(), "clear.pdf", 1)).is_encrypted());
}

TEST(QpdfDocument, WritesEveryEncryptionAndKeepsOneWhenAsked)
{
    TempDir dir;
    const QString plain = make_pdf(dir.path(), "plain.pdf", 2);
    // Each write-side method is paired with the read-side value it must read back as.
    for (auto [method, seen] :
         {std::pair(qp::Encryption::Rc4_40, Encryption::Rc4_40), std::pair(qp::Encryption::Rc4_128, Encryption::Rc4_128),
          std::pair(qp::Encryption::Aes128, Encryption::Aes128), std::pair(qp::Encryption::Aes256, Encryption::Aes256)}) {
        SCOPED_TRACE(int(method));
        qp::WriteOptions options;
        options.encryption = method;
        options.user_password = "u";
        options.owner_password = "o";
        const QString out = dir.file(QStringLiteral("w%1.pdf").arg(int(method)));
        // Both passwords are set: "u" reads and checks the file, a wrong password is refused, and
        // "o" still opens it.
        qp::Document::open(plain).write(out, options);

        EXPECT_EQ(qpdf_check(out, "u"), "");
        EXPECT_EQ(read_encryption(out, "u"), seen);
        EXPECT_EQ(read_page_text(out, 1, "u"), "Page 2");
        EXPECT_THROW(qp::Document::open(out, "x"), qp::PasswordError);
        EXPECT_EQ(qp::Document::open(out, "o").page_count(), 2);

        qp::WriteOptions keep;
        // With preserve_encryption set and no method given, the copy is written under the
        // encryption it was opened with and reads back as the same method.
        keep.preserve_encryption = true;
        qp::Document::open(out, "u").write(dir.file("kept.pdf"), keep);
        EXPECT_EQ(read_encryption(dir.file("kept.pdf"), "u"), seen);
    }
}

TEST(QpdfDocument, StructuralOptionsGiveValidFiles)
{
    TempDir dir;
    const QString src = make_pdf(dir.path(), "src.pdf", 5);
    qp::WriteOptions options;
    // All three options are set at once. Besides passing qpdf's check, the raw bytes must carry
    // the markers of a linearized file and of object streams.
    options.object_streams = true;
    options.recompress_flate = true;
    options.linearize = true;
    qp::Document::open(src).write(dir.file("packed.pdf"), options);

    const QString packed = dir.file("packed.pdf");
    EXPECT_EQ(qpdf_check(packed), "");
    EXPECT_EQ(page_texts(packed), (QStringList{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}));
    QFile file(packed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("/Linearized"));
    EXPECT_TRUE(bytes.contains("/ObjStm"));
}

TEST(QpdfDocument, WritingOverAnInputGoesThroughATemporaryFile)
{
    TempDir dir;
    const QString a = lettered_pdf(dir, "A", 3);
    const QString b = lettered_pdf(dir, "B", 1);
    {
        // b's document is a temporary that is gone before the writes. Writing over b, then over a,
        // the document's own file, must leave both files with the same four pages.
        qp::Document doc = qp::Document::open(a);
        qp::copy_pages(doc, qp::Document::open(b), {0});
        doc.write(b);  // over a source
        doc.write(a);  // over the document's own file
    }
    EXPECT_EQ(page_texts(a), (QStringList{"A1", "A2", "A3", "B1"}));
    EXPECT_EQ(page_texts(b), (QStringList{"A1", "A2", "A3", "B1"}));
    // Exactly the two files remain, hidden ones counted, so no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
