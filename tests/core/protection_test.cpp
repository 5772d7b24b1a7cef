// Every tool that writes a new PDF from a protected one (all but decrypt) protects its result
// as the input is: the same method, the same user and owner passwords and the same
// permissions, whichever of the two passwords opened the input. Read back with qpdf's own
// command line.

#include "core/error.h"
#include "core/ops/compress.h"
#include "core/ops/extract.h"
#include "core/ops/merge.h"
#include "core/ops/nup.h"
#include "core/ops/ocr.h"
#include "core/ops/page_numbers.h"
#include "core/ops/reorder.h"
#include "core/ops/rotate.h"
#include "core/ops/split.h"
#include "core/ops/watermark.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Every protected fixture is made with these passwords, and the tests tell them apart to check
// which one opened a file.
const QString USER = QStringLiteral("userpw");
const QString OWNER = QStringLiteral("ownerpw");

// One tool under test: a name for failure messages, a call that runs it with a given password, and
// which fixture it needs.
struct Tool {
    const char* name;
    // Writes the tool's result of input (opened with password) into dir; returns its path.
    std::function<QString(const QString& input, const QString& password, TempDir& dir)> run;
    bool photo = false;  // works on pages of photo (compress must gain something)
};

// Built once on first call and shared by the tests below. Each lambda writes into the TempDir it
// is handed and returns the one file to check; for split that is the file its single row names,
// inside the "parts" folder.
const std::vector<Tool>& tools()
{
    static const std::vector<Tool> list = {
        {"rotate",
         [](const QString& in, const QString& pw, TempDir& dir) {
             rotate_pdf(in, QStringLiteral("1"), 90, dir.file("rotate.pdf"), pw);
             return dir.file("rotate.pdf");
         }},
        {"extract",
         [](const QString& in, const QString& pw, TempDir& dir) {
             extract_pdf(in, QStringLiteral("3, 1"), dir.file("extract.pdf"), pw);
             return dir.file("extract.pdf");
         }},
        {"reorder",
         [](const QString& in, const QString& pw, TempDir& dir) {
             reorder_pdf(in, {2, 0, 1}, dir.file("reorder.pdf"), pw);
             return dir.file("reorder.pdf");
         }},
        {"watermark",
         [](const QString& in, const QString& pw, TempDir& dir) {
             const QString stamp = make_pdf(dir.path(), QStringLiteral("stamp.pdf"), 1);
             watermark_pdf(in, stamp, QString(), true, dir.file("watermark.pdf"), pw);
             return dir.file("watermark.pdf");
         }},
        {"nup",
         [](const QString& in, const QString& pw, TempDir& dir) {
             nup_pdf(in, dir.file("nup.pdf"), NUpOptions{}, pw);
             return dir.file("nup.pdf");
         }},
        {"split",
         [](const QString& in, const QString& pw, TempDir& dir) {
             split_pdf(in, dir.file("parts"), {SplitRow{2, 3, QStringLiteral("part")}}, pw);
             return QDir(dir.file("parts")).filePath(QStringLiteral("part.pdf"));
         }},
        {"compress",
         [](const QString& in, const QString& pw, TempDir& dir) {
             _compress_pdf(in, dir.file("compress.pdf"), QStringLiteral("recommended"), {}, {}, pw);
             return dir.file("compress.pdf");
         },
         true},
        {"ocr",
         [](const QString& in, const QString& pw, TempDir& dir) {
             // OCR takes its password inside its options rather than as a last argument.
             OcrOptions options;
             options.password = pw;
             ocr_pdf(in, dir.file("ocr.pdf"), options);
             return dir.file("ocr.pdf");
         }},
        {"page numbers",
         [](const QString& in, const QString& pw, TempDir& dir) {
             write_page_numbers(in, dir.file("numbers.pdf"), PageNumberOptions{}, {}, pw);
             return dir.file("numbers.pdf");
         }},
    };
    return list;
}

// Three pages (of text, or of photo so that compressing gains), protected by qpdf's command
// line with the method and the passwords, printing, changes and copying refused. An empty
// user password leaves the file owner-locked.
QString protected_pdf(TempDir& dir, const QString& name, Encryption method, const QString& user = USER, bool photo = false)
{
    // The unprotected source lies beside the result under a "plain_" name, so several fixtures can
    // share one folder.
    const QString plain = photo ? make_scanned_pdf(dir.file(QStringLiteral("plain_") + name), 3, 170)
                                : make_pdf(dir.path(), QStringLiteral("plain_") + name, 3);
    // qpdf's --encrypt takes the user password, the owner password and the key length.
    // --allow-weak-crypto lets it write the RC4 variant.
    QStringList args = {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), user, OWNER};
    args << (method == Encryption::Aes256 ? QStringLiteral("256") : QStringLiteral("128"));
    args << QStringLiteral("--print=none") << QStringLiteral("--modify=none") << QStringLiteral("--extract=n");
    // With a 128-bit key, --use-aes picks AES-128 or RC4-128, and a 256-bit key takes no such
    // flag. The "--" closes the encryption options before the input and output files.
    if (method != Encryption::Aes256)
        args << (method == Encryption::Aes128 ? QStringLiteral("--use-aes=y") : QStringLiteral("--use-aes=n"));
    args << QStringLiteral("--") << plain << dir.file(name);
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), args);
    // A qpdf failure, or a run over 60 seconds, only records a test failure, and the path is
    // returned anyway.
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0)
        ADD_FAILURE() << "qpdf did not protect the fixture: " << qpdf.readAllStandardError().toStdString();
    return dir.file(name);
}

// Rewrites the file's permissions field unsigned (4294963904 for -3392), as some writers
// do: the same 32 bits, so the same permissions. The cross-reference table follows.
bool write_permissions_unsigned(const QString& path)
{
    // Returns false and leaves the file alone when it cannot be read or has no negative /P field,
    // no "xref" table or no "startxref".
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    static const QRegularExpression field(QStringLiteral("/P (-\\d+)"));
    const QRegularExpressionMatch m = field.match(QString::fromLatin1(bytes));
    // One past the newline before the last "xref", so it points at 'x'. When that text is absent,
    // lastIndexOf gives -1, this gives 0, and the check below rejects it.
    const qsizetype xref = bytes.lastIndexOf("\nxref\n") + 1;
    const qsizetype start = bytes.lastIndexOf("startxref\n");
    if (!m.hasMatch() || xref <= 0 || start < 0)
        return false;
    const qsizetype at = m.capturedStart(1);
    // The signed value goes through qint32 to quint32 so the same 32 bits are printed unsigned.
    // delta is how many bytes longer the text grows, 5 for "-3392" becoming "4294963904", and
    // every later byte moves by it.
    const QByteArray value = QByteArray::number(qint64(quint32(qint32(m.captured(1).toLongLong()))));
    const qsizetype delta = value.size() - m.capturedLength(1);
    bytes.replace(at, m.capturedLength(1), value);
    // One subsection "0 N", then N entries of 20 bytes.
    qsizetype pos = xref + delta + 5;
    const qsizetype header_end = bytes.indexOf('\n', pos);
    const int entries = bytes.mid(pos, header_end - pos).split(' ').value(1).toInt();
    pos = header_end + 1;
    // Each entry is a 10-digit offset, a space, a 5-digit generation, a space, the type letter at
    // byte 17 and a two-byte line end. Only in-use objects stored after the field shift, and their
    // offsets are rewritten zero-padded to 10 digits.
    for (int i = 0; i < entries; ++i, pos += 20) {
        const qint64 offset = bytes.mid(pos, 10).toLongLong();
        if (bytes.at(pos + 17) == 'n' && offset > at)
            bytes.replace(pos, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    }
    // "startxref\n" is 10 bytes, so the table's own offset starts there, and it also grows by
    // delta.
    const qsizetype number = start + delta + 10;
    const qsizetype number_end = bytes.indexOf('\n', number);
    bytes.replace(number, number_end - number, QByteArray::number(bytes.mid(number, number_end - number).toLongLong() + delta));
    // Truncating before writing drops the old bytes before the longer text is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// qpdf's description of the result must equal that of the input, both opened with the user
// password, so method, revision and permissions match. The result must also refuse to open without
// a password, and qpdf must find no problem in it.
void expect_protected_as(const QString& output, const QString& input, const std::string& what)
{
    // An ASSERT here returns only from this helper, so the caller's loop goes on to the next tool
    // and password.
    ASSERT_TRUE(QFileInfo(output).isFile()) << what;
    // Same method, revision, permissions and user password; the owner password still opens it
    // as owner.
    EXPECT_EQ(qpdf_show_encryption(output, USER), qpdf_show_encryption(input, USER)) << what;
    EXPECT_TRUE(qpdf_show_encryption(output, OWNER).contains(QStringLiteral("Supplied password is owner password"))) << what;
    EXPECT_THROW(read_page_count(output), std::exception) << what << ": opens without a password";
    EXPECT_EQ(qpdf_check(output, USER), QString()) << what;
}

}  // namespace

// Each method gets its own text and photo fixtures. Every tool runs once with the user password
// and once with the owner password, and the owner case shows that both passwords come out on the
// result although only one was supplied.
TEST(Protection, EveryToolKeepsTheInputsMethodPasswordsAndPermissions)
{
    const std::pair<Encryption, const char*> methods[] = {
        {Encryption::Rc4_128, "RC4-128"},
        {Encryption::Aes128, "AES-128"},
        {Encryption::Aes256, "AES-256"},
    };
    for (const auto& [method, method_name] : methods) {
        TempDir dir;
        const QString text = protected_pdf(dir, QStringLiteral("locked.pdf"), method);
        const QString photo = protected_pdf(dir, QStringLiteral("photo.pdf"), method, USER, true);
        // These checks confirm that the fixture itself carries the method and the refused
        // permissions, so a failure below points at the tool.
        ASSERT_EQ(read_encryption(text, USER), method);
        ASSERT_TRUE(qpdf_show_encryption(text, USER).contains(QStringLiteral("not allowed")));
        for (const Tool& tool : tools()) {
            const QString& input = tool.photo ? photo : text;
            for (const QString& password : {USER, OWNER}) {
                const std::string what = std::string(tool.name) + " of " + method_name + " opened as " +
                                         (password == USER ? "user" : "owner");
                TempDir out_dir;
                QString output;
                // An Error from one tool is reported with its message and skips only that tool and
                // password, so the remaining tools still run.
                try {
                    output = tool.run(input, password, out_dir);
                } catch (const Error& e) {
                    ADD_FAILURE() << what << ": " << e.what();
                    continue;
                }
                expect_protected_as(output, input, what);
            }
        }
    }
}

TEST(Protection, AnUnprotectedInputGivesAnUnprotectedResult)
{
    TempDir dir;
    const QString text = make_pdf(dir.path(), QStringLiteral("plain.pdf"), 3);
    const QString photo = make_scanned_pdf(dir.file("photo.pdf"), 3, 170);
    for (const Tool& tool : tools()) {
        TempDir out_dir;
        // No password is passed, and the result must carry no encryption.
        const QString output = tool.run(tool.photo ? photo : text, QString(), out_dir);
        EXPECT_FALSE(read_is_encrypted(output)) << tool.name;
    }
}

TEST(Protection, MergeTakesTheFirstProtectedInputsProtectionAndSaysWhich)
{
    TempDir dir;
    const QString plain = make_pdf(dir.path(), QStringLiteral("plain.pdf"), 2);
    // Owner-locked files: the empty user password opens them, as merge opens its inputs.
    const QString locked_aes = protected_pdf(dir, QStringLiteral("locked_aes.pdf"), Encryption::Aes128, QString());
    const QString locked_rc4 = protected_pdf(dir, QStringLiteral("locked_rc4.pdf"), Encryption::Rc4_128, QString());

    QString from;
    // 2 + 3 + 3 pages give 8. from receives the path of the first protected input, the AES one,
    // although the RC4 file is protected too, and the result shows that input's encryption.
    EXPECT_EQ(merge_pdfs({plain, locked_aes, locked_rc4}, dir.file("merged.pdf"), &from), 8);
    EXPECT_EQ(from, locked_aes);
    EXPECT_EQ(qpdf_show_encryption(dir.file("merged.pdf")), qpdf_show_encryption(locked_aes));
    EXPECT_TRUE(qpdf_show_encryption(dir.file("merged.pdf"), OWNER).contains(QStringLiteral("Supplied password is owner password")));

    // With no protected input, from comes back empty and the result is plain.
    EXPECT_EQ(merge_pdfs({plain, plain}, dir.file("plain_merged.pdf"), &from), 4);
    EXPECT_TRUE(from.isEmpty());
    EXPECT_FALSE(read_is_encrypted(dir.file("plain_merged.pdf")));
}

TEST(Protection, CompressWritesNoDecryptedCandidate)
{
    TempDir dir;
    const QString input = protected_pdf(dir, QStringLiteral("photo.pdf"), Encryption::Aes128, USER, true);
    // Every candidate of the run lies in the run's folder in the temporary folder.
    TempDir temp;
    // TMPDIR points the run's temporary folder into temp, and it is set back once compress
    // returns.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    QStringList seen;
    // At the "passC" stage every non-empty .pdf under temp is listed, and any that
    // read_is_encrypted reports as unencrypted is tagged " decrypted".
    const CompressProgress look = [&](const QString& stage, int, int) {
        if (stage == QLatin1String("passC")) {
            QDirIterator it(temp.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (QFileInfo(file).size() > 0)
                    seen << QFileInfo(file).fileName() + (read_is_encrypted(file) ? QString() : QStringLiteral(" decrypted"));
            }
        }
        return true;
    };
    EXPECT_NO_THROW(_compress_pdf(input, dir.file("out.pdf"), QStringLiteral("recommended"), look, {}, USER));
    qputenv("TMPDIR", saved);
    // An empty list would mean no candidate was seen, and the next check would then pass on
    // nothing.
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_FALSE(seen.join(' ').contains(QStringLiteral("decrypted"))) << seen.join(' ').toStdString();
    EXPECT_EQ(qpdf_show_encryption(dir.file("out.pdf"), USER), qpdf_show_encryption(input, USER));
}

TEST(Protection, CompressKeepsAnOwnerLockWhosePermissionsAreWrittenUnsigned)
{
    // Owner-locked (no user password): it opens without a password. Its permissions field is
    // unsigned; qpdf writes it signed, which is the same protection.
    TempDir dir;
    // An empty user password makes the file owner-locked, and the photo pages give compress
    // something to shrink.
    const QString input = protected_pdf(dir, QStringLiteral("locked.pdf"), Encryption::Aes256, QString(), true);
    ASSERT_TRUE(write_permissions_unsigned(input));
    // qpdf must still accept the rewritten field and table, the raw bytes must hold the unsigned
    // value, and qpdf must read it back as -3392.
    ASSERT_EQ(qpdf_check(input, {}), QString());
    QFile written(input);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(written.readAll().contains("/P 4294963904"));
    ASSERT_TRUE(qpdf_show_encryption(input).contains(QStringLiteral("P = -3392"))) << qpdf_show_encryption(input).toStdString();
    const QString output = dir.file("small.pdf");
    const CompressResult result = _compress_pdf(input, output, "recommended", {}, "-");
    // The result must be smaller and carry the input's encryption as qpdf shows it without a
    // password, and the owner password must still open it as owner.
    EXPECT_LT(result.output_size, result.input_size);
    EXPECT_EQ(qpdf_show_encryption(output), qpdf_show_encryption(input));
    EXPECT_TRUE(qpdf_show_encryption(output, OWNER).contains(QStringLiteral("Supplied password is owner password")));
    EXPECT_EQ(qpdf_check(output, {}), QString());
}
