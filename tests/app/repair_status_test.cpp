// A tool page whose input had to be repaired, or had damaged content copied as it is, says so
// in its result status.

#include "app/tools/rotate.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(RepairStatus, TheResultStatusNamesARepairedInput)
{
    TempDir dir;
    const QString repaired = make_mupdf_only_pdf(dir.file("broken.pdf"));
    const QString clean = make_pdf(dir.path(), "clean.pdf", 2);
    QStringList statuses;
    RotatePage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;

    page._load_input(repaired);
    page.action_button()->click();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(),
              QString::fromUtf8("✔  PDF → broken_rotated.pdf  —  ") + t("msg.repaired", {{"path", QStringLiteral("broken.pdf")}}));
    EXPECT_EQ(read_page_count(dir.file("broken_rotated.pdf")), 2);

    // The next run, on a file that needs no repair, says nothing of the kind.
    page._load_input(clean);
    page.action_button()->click();
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  PDF → clean_rotated.pdf"));
}

TEST(RepairStatus, TheResultStatusSaysDamagedContentWasCopiedAsItIs)
{
    TempDir dir;
    const QString damaged = make_damaged_content_pdf(dir.file("damaged.pdf"));
    const QString clean = make_pdf(dir.path(), "clean.pdf", 2);
    QStringList statuses;
    RotatePage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;

    page._load_input(damaged);
    page.action_button()->click();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(),
              QString::fromUtf8("✔  PDF → damaged_rotated.pdf  —  ") + t("msg.damaged_copy", {{"path", QStringLiteral("damaged.pdf")}}));
    EXPECT_EQ(read_page_count(dir.file("damaged_rotated.pdf")), 2);

    page._load_input(clean);
    page.action_button()->click();
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  PDF → clean_rotated.pdf"));
}
