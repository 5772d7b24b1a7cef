// Text recognition with the real Tesseract: searchable PDFs read back with pdftotext and
// qpdf, text files, cancelling, and a missing program or language.

#include "core/error.h"
#include "core/ops/ocr.h"
#include "core/qpdf/document.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "support/fixtures_scans.h"

#include <qpdf/QPDF.hh>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <thread>

using namespace folvio;
using namespace folvio::testing;

namespace {

// The page rendered by poppler (independent of MuPDF) at a low resolution.
QImage poppler_render(const QString& pdf, int page, const QString& password = {})
{
    const QTemporaryDir dir;
    const QString prefix = QDir(dir.path()).filePath(QStringLiteral("p"));
    QStringList args = {QStringLiteral("-r"), QStringLiteral("40"),      QStringLiteral("-f"),   QString::number(page + 1),
                        QStringLiteral("-l"), QString::number(page + 1), QStringLiteral("-png"), QStringLiteral("-singlefile")};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    QProcess::execute(QStringLiteral("pdftoppm"), args << pdf << prefix);
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The titles of the top level of the outline, read with qpdf.
QStringList outline_titles(const QString& pdf)
{
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(QFile::encodeName(pdf).constData());
    QStringList titles;
    for (QPDFObjectHandle item = q.getRoot().getKey("/Outlines").getKey("/First"); item.isDictionary(); item = item.getKey("/Next"))
        titles << QString::fromStdString(item.getKey("/Title").getUTF8Value());
    return titles;
}

const WordBox* find_word(const std::vector<WordBox>& words, const QString& word)
{
    for (const WordBox& w : words)
        if (w.text.compare(word, Qt::CaseInsensitive) == 0)
            return &w;
    return nullptr;
}

int count_word(const std::vector<WordBox>& words, const QString& word)
{
    int n = 0;
    for (const WordBox& w : words)
        n += w.text.compare(word, Qt::CaseInsensitive) == 0;
    return n;
}

// Files in a folder, for "nothing was left behind".
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::vector<ScanPage> scan_pages(std::initializer_list<QStringList> texts)
{
    std::vector<ScanPage> pages;
    for (const QStringList& lines : texts) {
        ScanPage page;
        page.lines = lines;
        pages.push_back(page);
    }
    return pages;
}

}  // namespace

// Upright, turned and cropped scans get their words at the places where the same words
// lie on a page of real text built alike; a page of real text is kept without a second
// layer; pictures, outline and page count stay.
TEST(Ocr, SearchablePdfPutsWordsInPlaceAndKeepsThePages)
{
    TempDir dir;
    std::vector<ScanPage> pages(5);
    pages[0].lines = {"Harbour lighthouse keeper", "Seventeen orange boats"};
    pages[1].lines = {"Quartz window opening"};
    pages[1].rotation = 90;
    pages[2].lines = {"Meadow silver bicycle"};
    pages[2].crop = QRectF(36, 60, 500, 300);
    pages[3].lines = {"Copper kettle whistles"};
    pages[3].rotation = 270;
    pages[3].size = QSizeF(612, 792);
    pages[4].lines = {"Original vector words"};
    pages[4].real_text = true;
    const QString input = make_scan_pdf(dir.file("scan.pdf"), pages);
    std::vector<ScanPage> reference_pages = pages;
    for (ScanPage& p : reference_pages)
        p.real_text = true;
    const QString reference = make_scan_pdf(dir.file("reference.pdf"), reference_pages);
    ASSERT_TRUE(read_page_text(input, 0).isEmpty()) << "the fixture's scans must carry no text";

    const QString output = dir.file("scan_ocr.pdf");
    OcrOptions options;
    options.jobs = 2;
    const OcrResult result = ocr_pdf(input, output, options);
    EXPECT_EQ(result.pages, 5);
    EXPECT_EQ(result.recognised, 4);
    EXPECT_EQ(result.kept, 1);

    EXPECT_EQ(qpdf_check(output), "");
    EXPECT_EQ(read_page_count(output), 5);
    EXPECT_EQ(outline_titles(output), QStringList({"Chapter 1", "Chapter 2", "Chapter 3", "Chapter 4", "Chapter 5"}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read_rotation(output, i), pages[size_t(i)].rotation) << "page " << i;
        // The text layer is invisible: the page looks exactly as before.
        EXPECT_EQ(poppler_render(output, i), poppler_render(input, i)) << "page " << i;
        const std::vector<WordBox> expected = read_word_boxes(reference, i);
        const std::vector<WordBox> found = read_word_boxes(output, i);
        ASSERT_FALSE(expected.empty()) << "page " << i;
        for (const WordBox& word : expected) {
            const WordBox* hit = find_word(found, word.text);
            ASSERT_NE(hit, nullptr) << "page " << i << " lacks " << word.text.toStdString();
            EXPECT_NEAR(hit->box.left(), word.box.left(), 6) << word.text.toStdString();
            EXPECT_NEAR(hit->box.center().y(), word.box.center().y(), 6) << word.text.toStdString();
            EXPECT_EQ(count_word(found, word.text), 1) << "page " << i << ": " << word.text.toStdString() << " twice";
        }
    }
    EXPECT_EQ(files_in(dir.path()), QStringList({"reference.pdf", "scan.pdf", "scan_ocr.pdf"}));
}

TEST(Ocr, TextFilePutsOneFormFeedBetweenPageTexts)
{
    TempDir dir;
    std::vector<ScanPage> pages = scan_pages({{"Alpha lantern"}, {}, {"Gamma pelican", "Delta harbour"}});
    const QString input = make_scan_pdf(dir.file("three.pdf"), pages);
    OcrOptions options;
    options.format = OcrFormat::Text;
    const OcrResult result = ocr_pdf(input, dir.file("three.txt"), options);
    EXPECT_EQ(result.recognised, 3);

    QFile file(dir.file("three.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList parts = text.split(QChar(0x0C));
    ASSERT_EQ(parts.size(), 3) << text.toStdString();
    EXPECT_EQ(parts[0].simplified(), "Alpha lantern");
    EXPECT_EQ(parts[1].simplified(), "");
    EXPECT_EQ(parts[2].simplified(), "Gamma pelican Delta harbour");
    EXPECT_TRUE(parts[0].endsWith('\n')) << "Tesseract's own line end stays";
    EXPECT_TRUE(result.text_found);

    // Blank scans: the page texts (empty) and their separators are written, and the result
    // says no text was found.
    const QString blank = make_scan_pdf(dir.file("blank.pdf"), scan_pages({QStringList{}, QStringList{}}));
    const OcrResult none = ocr_pdf(blank, dir.file("blank.txt"), options);
    EXPECT_FALSE(none.text_found);
    ASSERT_TRUE(QFileInfo::exists(dir.file("blank.txt")));
    EXPECT_EQ(QString::fromUtf8(read_all(dir.file("blank.txt"))).count(QChar(0x0C)), 1);
    const QString one = make_scan_pdf(dir.file("one_blank.pdf"), scan_pages({QStringList{}}));
    EXPECT_FALSE(ocr_pdf(one, dir.file("one_blank.txt"), options).text_found);
    EXPECT_TRUE(QFileInfo::exists(dir.file("one_blank.txt"))) << "an empty text is a result, not a failure";
}

TEST(Ocr, CancelStopsTesseractAtOnceAndWritesNothing)
{
    TempDir dir;
    std::vector<ScanPage> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(ScanPage{{"Page number lines", "Another longer line of words here"}});
    const QString input = make_scan_pdf(dir.file("six.pdf"), pages);
    for (const OcrFormat format : {OcrFormat::Pdf, OcrFormat::Text}) {
        OcrOptions options;
        options.format = format;
        options.jobs = 2;
        QElapsedTimer clock;
        qint64 asked_to_stop = -1;
        int calls = 0;
        bool cancelled = false;
        try {
            ocr_pdf(input, dir.file("six_ocr.out"), options, [&](int done, int) {
                ++calls;
                // Stop once a page is done, while the others are in Tesseract's hands.
                if (done >= 1 && asked_to_stop < 0) {
                    clock.start();
                    asked_to_stop = 0;
                }
                return asked_to_stop < 0;
            });
        } catch (const CancelledError&) {
            cancelled = true;
        }
        ASSERT_TRUE(cancelled);
        // Tesseract is stopped at once; a page MuPDF is rendering at that moment is finished
        // first, which takes well under a second on an idle machine and longer under load.
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_GT(calls, 1);
        EXPECT_EQ(files_in(dir.path()), QStringList({"six.pdf"}));
        // No Tesseract of this process outlives the run.
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"),
                    {QStringLiteral("-P"), QString::number(QCoreApplication::applicationPid()), QStringLiteral("tesseract")});
        pgrep.waitForFinished();
        EXPECT_EQ(pgrep.readAllStandardOutput().trimmed(), "");
    }
}

TEST(Ocr, MissingProgramLanguageOrPasswordFailsWithoutWriting)
{
    TempDir dir;
    const QString input = make_scan_pdf(dir.file("in.pdf"), scan_pages({{"Lonely word"}}));
    const QString output = dir.file("out.pdf");

    // Tesseract found nowhere: a search path without it and no candidates.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    EXPECT_EQ(_find_tesseract({}), "");
    EXPECT_EQ(prepare_tesseract({}), "tesseract");
    EXPECT_THROW(tesseract_version("tesseract"), Error);
    qputenv("PATH", path);
    EXPECT_FALSE(_find_tesseract().isEmpty());

    const struct {
        const char* name;
        OcrOptions options;
        const char* message_part;
    } cases[] = {
        {"missing program", {.tesseract = dir.file("no-tesseract")}, "Tesseract"},
        {"missing language", {.language = "eng+xyz"}, "\"xyz\""},
        {"bad language code", {.language = "eng; rm"}, "eng; rm"},
    };
    for (const auto& c : cases) {
        try {
            ocr_pdf(input, output, c.options);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(c.message_part)) << c.name << ": " << e.message().toStdString();
        }
        EXPECT_EQ(files_in(dir.path()), QStringList({"in.pdf"})) << c.name;
    }

    // A damaged file is refused with the reader's message.
    const QString damaged = make_damaged_pdf(dir.file("damaged.pdf"));
    EXPECT_THROW(ocr_pdf(damaged, output, {}), Error);
    EXPECT_FALSE(QFileInfo::exists(output));
    QFile::remove(damaged);

    // A protected scan: no or a wrong password is refused; the right one keeps the protection.
    const QString locked = dir.file("locked.pdf");
    ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("sesame"), QStringLiteral("owner"),
                                                         QStringLiteral("256"), QStringLiteral("--"), input, locked}),
              0);
    EXPECT_THROW(ocr_pdf(locked, output, {}), qpdf::PasswordError);
    EXPECT_THROW(ocr_pdf(locked, output, {.password = "wrong"}), qpdf::PasswordError);
    EXPECT_FALSE(QFileInfo::exists(output));
    ocr_pdf(locked, output, {.password = "sesame"});
    EXPECT_EQ(read_encryption(output, "sesame"), Encryption::Aes256);
    EXPECT_EQ(read_page_text(output, 0, "sesame").simplified(), "Lonely word");
}

TEST(Ocr, LanguageListFromTesseractsAnswer)
{
    EXPECT_EQ(parse_tesseract_languages("List of available languages in \"/usr/share/tessdata/\" (3):\neng\nosd\npor\n"),
              QStringList({"eng", "osd", "por"}));
    EXPECT_EQ(parse_tesseract_languages("List of available languages (0):\n"), QStringList());
    EXPECT_EQ(parse_tesseract_languages("header\r\nchi_sim\r\n\r\nita\r\n"), QStringList({"chi_sim", "ita"}));
    const QStringList installed = tesseract_languages(prepare_tesseract());
    EXPECT_TRUE(installed.contains("eng"));
    EXPECT_FALSE(tesseract_version(prepare_tesseract()).isEmpty());
}
