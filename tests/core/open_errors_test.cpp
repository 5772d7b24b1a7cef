// Files that cannot be opened say why, in the user's words, through both engines.

#include "core/error.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/ops/extract.h"
#include "core/ops/info.h"
#include "core/ops/split.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns the path it wrote, so a case entry can create its file and name it in one expression;
// empty bytes give the zero-length file of the "empty" case.
QString write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Runs fn and returns the OpenError it throws; a plain Error is recorded as a test failure, and
// that case or no exception at all gives nullopt, which the callers' ASSERT_TRUE then rejects.
template <class Fn>
std::optional<OpenError> open_error_of(Fn&& fn)
{
    try {
        fn();
    } catch (const OpenError& e) {
        return e;
    } catch (const Error& e) {
        ADD_FAILURE() << "a plain error: " << e.message().toStdString();
    }
    return std::nullopt;
}

}  // namespace

TEST(OpenErrors, EachProblemIsNamedTheSameByBothEngines)
{
    // Messages come from the shipped translation table, which the English text checks below rely
    // on.
    use_shipped_translations();
    TempDir dir;
    // One page locked with AES-256; the "no password" case writes locked.pdf from this plan and
    // the "wrong password" case that follows reuses the same file.
    PdfPlan locked = PdfPlan::numbered(1);
    locked.encryption = Encryption::Aes256;
    locked.user_password = "user";
    locked.owner_password = "owner";
    const struct {
        const char* what;
        QString path;
        QString password;
        OpenProblem problem;
        const char* text;
    } cases[] = {
        {"empty", write_bytes(dir.file("empty.pdf"), {}), {}, OpenProblem::Empty, "is empty"},
        {"text", write_bytes(dir.file("notes.pdf"), "shopping list\nmilk\n"), {}, OpenProblem::NotPdf, "is not a PDF"},
        {"damaged", make_damaged_pdf(dir.file("damaged.pdf")), {}, OpenProblem::Damaged, "is damaged"},
        // A PDF header after junk, or only a PDF's closing lines, still make a damaged PDF.
        {"header after junk",
         write_bytes(dir.file("late.pdf"), QByteArray(1700, 'x') + read_all(dir.file("damaged.pdf"))),
         {},
         OpenProblem::Damaged,
         "is damaged"},
        {"only the end of a PDF",
         write_bytes(dir.file("tail.pdf"), "0000000009 00000 n \ntrailer <<>>\nstartxref\n3\n%%EOF\n"),
         {},
         OpenProblem::Damaged,
         "is damaged"},
        {"no password", make_pdf(dir.file("locked.pdf"), locked), {}, OpenProblem::NeedsPassword, "needs a password"},
        {"wrong password", dir.file("locked.pdf"), "guess", OpenProblem::WrongPassword, "the password does not open"},
    };
    // Each case must raise an OpenError with the same problem from qpdf and from MuPDF; only the
    // qpdf message is checked for its wording and for starting with the shared problem sentence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto by_qpdf = open_error_of([&] { qpdf::Document::open(c.path, c.password); });
        const auto by_mupdf = open_error_of([&] { mu::open_checked(c.path, c.password); });
        // Stops the whole test, so later cases are not run once either engine opens a file or
        // throws something else.
        ASSERT_TRUE(by_qpdf && by_mupdf);
        EXPECT_EQ(by_qpdf->problem(), c.problem);
        EXPECT_EQ(by_mupdf->problem(), c.problem);
        EXPECT_TRUE(by_qpdf->message().contains(QString::fromUtf8(c.text), Qt::CaseInsensitive)) << by_qpdf->message().toStdString();
        EXPECT_TRUE(by_qpdf->message().startsWith(open_problem_text(c.problem, c.path)));
    }
    // The right user password opens the same locked file through MuPDF without an error.
    EXPECT_NO_THROW(mu::open_checked(dir.file("locked.pdf"), "user"));
}

TEST(OpenErrors, SplitAndExtractOfADocumentWithoutPagesSaySo)
{
    use_shipped_translations();
    TempDir dir;
    // A default plan has no pages, so both operations must refuse it as NoPages rather than
    // produce empty output.
    const QString empty = make_pdf(dir.file("nothing.pdf"), PdfPlan{});
    // Both operations go through the same checks by holding each call as a std::function.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] {
                 split_pdf(empty, dir.file("out"), {{1, 1, "a"}});
             },
             [&] { extract_pdf(empty, "1", dir.file("x.pdf")); },
         }) {
        const auto error = open_error_of(run);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->problem(), OpenProblem::NoPages);
        EXPECT_TRUE(error->message().contains("has no pages"));
    }
}

TEST(OpenErrors, FileFailuresAreWordedOnceInTheUsersLanguage)
{
    // Without any table loaded first, the core's texts still come from the shipped one, and
    // the same failure reads the same from the writer and from the document information.
    const auto error_of = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    };
    TempDir dir;
    // Three folder levels that do not exist; the expected message names the absolute parent
    // folder, not the file.
    const QString missing_folder = dir.file("no/such/folder/out.pdf");
    const QString text = error_of([&] { write_file(missing_folder, "x"); });
    EXPECT_EQ(text, file_problem_text(FileProblem::FolderMissing, QFileInfo(missing_folder).absolutePath()));
    EXPECT_TRUE(text.startsWith("The folder ")) << text.toStdString();
    // German only for this one write; English is set again straight after, before any check that
    // could stop the test.
    set_current_language(QStringLiteral("de"));
    const QString german = error_of([&] { write_file(missing_folder, "x"); });
    set_current_language(QStringLiteral("en"));
    EXPECT_TRUE(german.startsWith(QStringLiteral("Der Ordner "))) << german.toStdString();
    const QString gone = dir.file("gone.pdf");
    // Reading the information of a file that does not exist gives the same NoSuchFile sentence
    // with the full path as file_problem_text.
    EXPECT_EQ(error_of([&] { read_document_info(gone); }), file_problem_text(FileProblem::NoSuchFile, gone));
    EXPECT_TRUE(file_problem_text(FileProblem::NoSuchFile, gone).endsWith("gone.pdf does not exist."));
}
