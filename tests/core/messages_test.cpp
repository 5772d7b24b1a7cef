// A failure says, in one line of the user's words, which file and what went wrong; what the
// PDF libraries said comes only as the detail.

#include "core/convert/convert.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/ops/extract.h"
#include "core/ops/info.h"
#include "core/ops/nup.h"
#include "core/ops/rotate.h"
#include "core/paths.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Words of MuPDF's and qpdf's own messages, which the first line never carries.
const char* const LIBRARY_WORDS[] = {
    "cycle in page tree",
    "syntax error",
    "unknown token",
    "not a dict",
    "stack overflow",
    "object stream",
    "error while",
    "endobj",
    " 0 R",
    "xref",
    "trailer",
    "qpdf",
    "mupdf",
    "exception",
    "LZW",
    "(null)",
};

// True when text is wholly one of the program's English texts, its fields filled in.
bool is_our_text(const QString& text)
{
    // The templates are built once, from the "en" object of translations.json. Each text is
    // escaped, which turns a field such as {path} into \{path\}. The field pattern then swaps that
    // for .+, and the whole pattern is anchored, so a message matches only if all of it is one
    // template with its fields filled in.
    static const QList<QRegularExpression> templates = [] {
        QFile file(resource_path(QStringLiteral("app/translations.json")));
        file.open(QIODevice::ReadOnly);
        const QJsonObject en = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("en")).toObject();
        static const QRegularExpression field(QStringLiteral("\\\\\\{\\w+\\\\\\}"));
        QList<QRegularExpression> list;
        for (auto it = en.begin(); it != en.end(); ++it) {
            QString pattern = QRegularExpression::escape(it.value().toString());
            pattern.replace(field, QStringLiteral(".+"));
            // DotMatchesEverythingOption lets .+ match a field value that holds line breaks.
            // Single-line messages are checked on their own.
            list << QRegularExpression(QRegularExpression::anchoredPattern(pattern), QRegularExpression::DotMatchesEverythingOption);
        }
        return list;
    }();
    // This is a linear scan that returns true at the first template matching the whole text.
    for (const QRegularExpression& pattern : templates)
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

// thrown records whether run threw at all, and engine records whether it was an EngineError. Both
// strings stay empty when nothing was thrown.
struct Failure {
    bool thrown = false;
    bool engine = false;
    QString message;
    QString detail;
};

// EngineError is caught before Error, so engine failures are told apart from the core's own
// refusals. An exception of neither type passes out to the test.
Failure failure_of(const std::function<void()>& run)
{
    Failure f;
    try {
        run();
    } catch (const EngineError& e) {
        f = {true, true, e.message(), e.detail()};
    } catch (const Error& e) {
        f = {true, false, e.message(), e.detail()};
    }
    return f;
}

// name labels the trace. run receives the damaged input and an output path, which the read-only
// operations ignore.
struct Operation {
    const char* name;
    std::function<void(const QString& input, const QString& output)> run;
};

const std::vector<Operation>& operations()
{
    // The list is built once and shared by every file. The text conversion appends ".txt" to the
    // output path it is given.
    static const std::vector<Operation> list = {
        {"open (qpdf)", [](const QString& in, const QString&) { qpdf::Document::open(in).page_count(); }},
        {"open (MuPDF)", [](const QString& in, const QString&) { mu::open_checked(in); }},
        {"info", [](const QString& in, const QString&) { read_document_info(in); }},
        {"rotate", [](const QString& in, const QString& out) { rotate_pdf(in, QString(), 90, out); }},
        {"extract", [](const QString& in, const QString& out) { extract_pdf(in, QStringLiteral("1"), out); }},
        {"nup", [](const QString& in, const QString& out) { nup_pdf(in, out, NUpOptions{}); }},
        {"text",
         [](const QString& in, const QString& out) {
             ConvertOptions options;
             options.format = ConvertFormat::Txt;
             convert_pdf(in, out + QStringLiteral(".txt"), options);
         }},
    };
    return list;
}

}  // namespace

// Every damaged file goes through every operation. An operation that copes with the file is
// skipped. Each refusal must be one line that names the file, match a program template, carry none
// of the library words, and keep the library's text only as detail, never copied into the message.
TEST(Messages, DamagedFilesAreRefusedInPlainWordsWithTheLibrarysTextAsDetail)
{
    use_shipped_translations();
    TempDir dir;
    const struct {
        const char* what;
        QString path;
        const char* library_words;  // in some refusal's detail; nullptr when none is expected
    } files[] = {
        {"page tree cycle", make_page_tree_cycle_pdf(dir.file("cycle.pdf")), "Loop detected"},
        {"broken object", make_broken_object_pdf(dir.file("broken.pdf")), nullptr},
        {"object stream of garbage", make_object_stream_garbage_pdf(dir.file("objstm.pdf")), nullptr},
        {"no pages", make_pdf(dir.file("nothing.pdf"), PdfPlan{}), nullptr},
        {"truncated", make_truncated_pdf(dir.file("cut.pdf")), nullptr},
        {"garbage body", make_damaged_pdf(dir.file("garbage.pdf")), nullptr},
    };
    for (const auto& file : files) {
        // Only the bare file name is required in the message, so a message may name the file
        // either by full path or by name.
        const QString name = QFileInfo(file.path).fileName();
        QStringList details;
        for (const Operation& op : operations()) {
            SCOPED_TRACE(std::string(file.what) + ", " + op.name);
            // The output path is derived from the input name, for example out_cycle.pdf, so each
            // file's operations write to their own target.
            const Failure f = failure_of([&] { op.run(file.path, dir.file(QStringLiteral("out_") + name)); });
            if (!f.thrown)
                continue;  // the file was read well enough
            EXPECT_FALSE(f.message.contains(QLatin1Char('\n'))) << f.message.toStdString();
            EXPECT_TRUE(f.message.contains(name)) << f.message.toStdString();
            EXPECT_TRUE(is_our_text(f.message)) << f.message.toStdString();
            for (const char* words : LIBRARY_WORDS)
                EXPECT_FALSE(f.message.contains(QLatin1String(words), Qt::CaseInsensitive)) << f.message.toStdString();
            // An EngineError must carry the library's text as detail, while a core refusal may
            // have none.
            if (f.engine)
                EXPECT_FALSE(f.detail.isEmpty()) << f.message.toStdString();
            if (!f.detail.isEmpty())
                EXPECT_FALSE(f.message.contains(f.detail)) << f.message.toStdString();
            details << f.detail;
        }
        // The details are joined so the search covers every refusal of this file, whichever
        // operation produced the library's words.
        if (file.library_words)
            EXPECT_TRUE(details.join(QLatin1Char('\n')).contains(QLatin1String(file.library_words))) << file.what;
    }
}

// While a WorkingOn is alive, a new EngineError is worded with msg.engine_failed_file and the
// active path. The raw text is kept as detail, which matches no template.
TEST(Messages, ALibraryFailureNamesTheFileAndKeepsTheLibrarysText)
{
    use_shipped_translations();
    TempDir dir;
    const QString input = make_page_tree_cycle_pdf(dir.file("cycle.pdf"));
    {
        const WorkingOn working_on(input);
        const EngineError error(QStringLiteral("cycle in page tree"));
        EXPECT_EQ(error.message(), t(QStringLiteral("msg.engine_failed_file"), {{QStringLiteral("path"), input}}));
        EXPECT_EQ(error.detail(), QStringLiteral("cycle in page tree"));
        EXPECT_TRUE(is_our_text(error.message()));
        EXPECT_FALSE(is_our_text(error.detail()));
    }
    // Outside any operation the words name no file; an operation that catches it names its own.
    const EngineError loose(QStringLiteral("not a dict (null)"));
    // Created outside any WorkingOn, the message is the generic msg.engine_failed. about(input)
    // gives an error whose message names input and whose detail is unchanged.
    EXPECT_EQ(loose.message(), t(QStringLiteral("msg.engine_failed")));
    EXPECT_TRUE(loose.about(input).message().contains(input));
    EXPECT_EQ(loose.about(input).detail(), QStringLiteral("not a dict (null)"));
    // Kind::Memory picks msg.out_of_memory whatever the detail says.
    EXPECT_EQ(EngineError(QStringLiteral("out of memory"), EngineError::Kind::Memory).message(), t(QStringLiteral("msg.out_of_memory")));
}

// Each refusal is produced once in English and once in German, and every pair must differ. This
// shows that the text comes from the translations at throw time and is not fixed.
TEST(Messages, TheCoresRefusalsComeInTheUsersLanguage)
{
    use_shipped_translations();
    TempDir dir;
    const QString input = make_pdf(dir.path(), QStringLiteral("three.pdf"), 3);
    const QString empty = make_pdf(dir.file("nothing.pdf"), PdfPlan{});
    // message_of yields an empty string when nothing is thrown, which the isEmpty check below
    // catches.
    const auto message_of = [&](const std::function<void()>& run) { return failure_of(run).message; };
    const auto refusals = [&] {
        return QStringList{
            message_of([&] { extract_pdf(input, QStringLiteral("9"), dir.file("x.pdf")); }),
            message_of([&] { rotate_pdf(input, QString(), 45, dir.file("x.pdf")); }),
            message_of([&] { nup_pdf(empty, dir.file("x.pdf"), NUpOptions{}); }),
            message_of([&] {
                // The throw happens inside the WorkingOn scope, so the message names three.pdf.
                // The rows are page 9 of three, an angle of 45, n-up of an empty file, and an
                // engine failure.
                const WorkingOn working_on(input);
                throw EngineError(QStringLiteral("syntax error in object (6 0 R)"));
            }),
        };
    };
    const QStringList english = refusals();
    set_current_language(QStringLiteral("de"));
    const QStringList german = refusals();
    // The language is set back to English before any assertion, so a failed check cannot leave
    // German active for later tests.
    set_current_language(QStringLiteral("en"));
    ASSERT_EQ(german.size(), english.size());
    for (int i = 0; i < english.size(); ++i) {
        EXPECT_FALSE(english[i].isEmpty()) << i;
        EXPECT_NE(german[i], english[i]) << english[i].toStdString();
    }
    EXPECT_TRUE(german[0].contains(QStringLiteral("Diese Seiten gibt es im Dokument nicht"))) << german[0].toStdString();
    EXPECT_TRUE(german[1].contains(QStringLiteral("Der Winkel muss"))) << german[1].toStdString();
    // The document without pages is worded as every other tool words it.
    EXPECT_EQ(english[2], open_problem_text(OpenProblem::NoPages, empty));
    EXPECT_TRUE(german[3].contains(QStringLiteral("ist beschädigt"))) << german[3].toStdString();
}
