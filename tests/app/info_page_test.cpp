// The information page.

#include "app/tools/info.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// An empty path leaves the text area empty, and before any document is loaded the page's action
// button stays hidden.
TEST(InfoPage, ReportStatusThemeAndErrors)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3, kLetter);
    plan.info = {{"Author", "Ada"}};
    const QString path = make_pdf(dir.file("doc.pdf"), plan);
    QStringList statuses;
    InfoPage page([&](const QString& m) { statuses << m; });
    page.show();
    EXPECT_FALSE(page.action_button()->isVisible());
    page.auto_load("");
    auto* txt = named<QTextEdit>(page, "txt");
    EXPECT_TRUE(txt->toPlainText().isEmpty());

    page.auto_load(path);
    const QString text = txt->toPlainText();
    // Each line is a two-space indent, the field name padded to a fixed column, then the value and
    // a newline.
    EXPECT_TRUE(text.contains("  Pages           3\n"));
    EXPECT_TRUE(text.contains("  Author          Ada\n"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("216 × 279 mm")));
    // A good load sends exactly one status: the file name and the page count, with more after
    // them.
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith(QString::fromUtf8("ℹ  doc.pdf  ·  3 pages  ·  ")));
    EXPECT_TRUE(txt->isReadOnly());

    EXPECT_TRUE(txt->styleSheet().contains("#0F172A"));
    // update_theme(false) replaces the colour the style sheet held at start.
    page.update_theme(false);
    EXPECT_TRUE(txt->styleSheet().contains("#F8FAFB"));

    // A damaged file puts the error text in the area and sends no status, so the count stays at
    // one.
    page.auto_load(make_damaged_pdf(dir.file("bad.pdf")));
    EXPECT_TRUE(txt->toPlainText().startsWith("Could not read the document:\n"));
    EXPECT_EQ(statuses.size(), 1);
}
