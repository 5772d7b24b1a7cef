// The open sequence both engines follow: the password given, remembered or asked for, and a
// locked file whose pages only the other engine finds.

#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/open.h"
#include "core/passwords.h"
#include "core/qpdf/document.h"
#include "core/repair.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace folvio;
using namespace folvio::testing;

namespace {

QString locked_pdf(const TempDir& dir, const QString& name)
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes256;
    plan.user_password = "user";
    plan.owner_password = "owner";
    return make_pdf(dir.file(name), plan);
}

// Opens path with either engine and returns its page count.
struct EngineOpen {
    const char* name;
    std::function<int(const QString&, const OpenRequest&)> open;
};

const std::vector<EngineOpen>& engines()
{
    static const std::vector<EngineOpen> all{
        {"mupdf", [](const QString& path, const OpenRequest& r) { return mu::page_count(mu::open(path, r)); }},
        {"qpdf", [](const QString& path, const OpenRequest& r) { return qpdf::Document::open(path, r).page_count(); }},
    };
    return all;
}

OpenProblem problem_of(const std::function<void()>& open)
{
    try {
        open();
    } catch (const OpenError& e) {
        return e.problem();
    }
    ADD_FAILURE() << "opened";
    return OpenProblem::Empty;
}

}  // namespace

TEST(Open, AskedPasswordsAreTriedUntilOneOpensAndThenRemembered)
{
    TempDir dir;
    for (const EngineOpen& engine : engines()) {
        SCOPED_TRACE(engine.name);
        const QString path = locked_pdf(dir, QString::fromLatin1(engine.name) + ".pdf");
        std::vector<bool> asked;  // the `wrong` flag of each question
        QStringList answers{"nope", "user"};
        QString used;
        OpenRequest request;
        request.ask = [&](bool wrong) -> std::optional<QString> {
            asked.push_back(wrong);
            return answers.takeFirst();
        };
        request.unlocked_with = &used;
        EXPECT_EQ(engine.open(path, request), 2);
        EXPECT_EQ(asked, (std::vector<bool>{false, true}));
        EXPECT_EQ(used, "user");
        EXPECT_EQ(known_password(path), "user");
        // From then on the file opens without a question.
        request.ask = [&](bool) -> std::optional<QString> {
            ADD_FAILURE() << "asked again";
            return std::nullopt;
        };
        EXPECT_EQ(engine.open(path, request), 2);
        remember_password(path, {});
    }
}

TEST(Open, ADeclinedQuestionCancelsAndWithoutOneThePasswordIsRefused)
{
    TempDir dir;
    for (const EngineOpen& engine : engines()) {
        SCOPED_TRACE(engine.name);
        const QString path = locked_pdf(dir, QString::fromLatin1(engine.name) + ".pdf");
        OpenRequest declined;
        declined.ask = [](bool) { return std::optional<QString>(); };
        EXPECT_THROW(engine.open(path, declined), CancelledError);
        EXPECT_EQ(known_password(path), QString());

        EXPECT_EQ(problem_of([&] { engine.open(path, {}); }), OpenProblem::NeedsPassword);
        OpenRequest wrong;
        wrong.password = "nope";
        EXPECT_EQ(problem_of([&] { engine.open(path, wrong); }), OpenProblem::WrongPassword);
        // Both engines say it in the same sentence.
        try {
            engine.open(path, wrong);
        } catch (const OpenError& e) {
            EXPECT_EQ(e.message(), open_problem_text(OpenProblem::WrongPassword, path));
        }
    }
}

TEST(Open, ARememberedPasswordOpensForEveryOpenerButTheViewersFirstLook)
{
    TempDir dir;
    const QString path = locked_pdf(dir, "remembered.pdf");
    remember_password(path, "owner");
    EXPECT_EQ(mu::page_count(mu::open_checked(path)), 2);
    EXPECT_EQ(qpdf::Document::open(path).page_count(), 2);
    // Not when the caller asks for its own password alone.
    OpenRequest own;
    own.remembered = false;
    EXPECT_EQ(problem_of([&] { mu::open(path, own); }), OpenProblem::NeedsPassword);
    // The viewer's first look keeps the document locked: it unlocks it itself.
    EXPECT_TRUE(mu::needs_password(mu::open_document(path)));
    remember_password(path, {});
}

TEST(Open, ALockedFileWhosePagesOnlyQpdfFindsOpensOnceUnlocked)
{
    // The viewer's way: no password given, the user answers the question. The copy qpdf
    // writes is read, the repair noted, the user's file left as it was.
    TempDir dir;
    const QString path = make_qpdf_only_pdf(dir.file("locked_no_count.pdf"), "user");
    const QByteArray before = read_all(path);
    const RepairWatch watch;
    OpenRequest request;
    request.ask = [](bool) { return std::optional<QString>("user"); };
    mu::Document doc = mu::open(path, request);
    EXPECT_TRUE(doc.repaired());
    EXPECT_EQ(mu::page_count(doc), 2);
    EXPECT_TRUE(mu::page_text(doc, 1).contains("Page 2"));
    EXPECT_EQ(watch.repaired(), QStringList{path});
    EXPECT_EQ(read_all(path), before);
    remember_password(path, {});
}
