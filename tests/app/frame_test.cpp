// The tool page frame and the split page, driven as a user would.

#include "app/base.h"
#include "app/styles.h"
#include "app/tools/split.h"
#include "app/widgets.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

class TestPage : public BasePage {
public:
    explicit TestPage(bool pipeline)
        : BasePage(QStringLiteral("sync-alt"), QStringLiteral("Title"), QStringLiteral("Desc"), QStringLiteral("Go"),
                   [this](const QString& m) { statuses << m; })
    {
        _pipeline_supported = pipeline;
        drop_in = new DropFileEdit();
        drop_out = new DropFileEdit(QString(), QString(), true, QStringLiteral("rotated.pdf"));
        _form->addWidget(drop_in);
        _form->addWidget(drop_out);
        _compact_hidden = {drop_in};
    }
    bool offers_auto_load() const override { return true; }
    void auto_load(const QString& path) override
    {
        ++auto_loads;
        if (drop_in->path().isEmpty())
            drop_in->set_path_silently(path);
    }
    QStringList statuses;
    int auto_loads = 0;
};

}  // namespace

TEST(Frame, OutputFileResolution)
{
    TempDir dir;
    QDir().mkpath(dir.file("docs"));
    TestPage page(true);
    PromptRecorder prompts;
    // No field path: the dialog suggests the derived name in the input's folder.
    prompts.answer_paths({dir.file("chosen.pdf")});
    QSignalSpy reported(page.output_field(), &DropFileEdit::path_changed);
    EXPECT_EQ(page._resolve_output_file(page.output_field(), dir.file("docs/a.b.pdf")), dir.file("chosen.pdf"));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::SaveFile);
    EXPECT_EQ(QDir::cleanPath(prompts.asked[0].text), QDir::cleanPath(dir.file("docs/a.b_rotated.pdf")));
    EXPECT_EQ(page.output_field()->path(), dir.file("chosen.pdf"));
    EXPECT_EQ(reported.size(), 1);
    // A field that holds a path is used without a dialog, even for an existing file.
    make_pdf(dir.path(), "chosen.pdf", 1);
    EXPECT_EQ(page._resolve_output_file(page.output_field(), dir.file("docs/a.b.pdf")), dir.file("chosen.pdf"));
    EXPECT_EQ(prompts.asked.size(), 1);
    // A cancelled dialog gives an empty path.
    page.output_field()->clear();
    EXPECT_TRUE(page._resolve_output_file(page.output_field(), dir.file("docs/a.b.pdf")).isEmpty());
}

TEST(Frame, CompactModeLinkAndPipelineFolder)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "a.pdf", 1);
    TestPage page(true);
    page.show();
    page.set_compact_mode(false);  // no link yet: only shows the hidden widgets
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("compact_link")), nullptr);
    page.set_compact_mode(true, input);
    page.set_compact_mode(true, input);
    EXPECT_EQ(page.findChildren<QPushButton*>("compact_link").size(), 1);
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("compact_link"))->isVisible());
    EXPECT_FALSE(page.input_field()->isVisible());
    EXPECT_TRUE(page.pipeline_active());
    EXPECT_EQ(page.input_field()->path(), input);

    // In pipeline mode the result goes to the page's private folder; the field is untouched.
    const QString first = page._resolve_output_file(page.output_field(), input);
    EXPECT_EQ(QFileInfo(first).fileName(), "a_rotated.pdf");
    EXPECT_TRUE(QFileInfo(first).absolutePath().contains("folvio-"));
    EXPECT_TRUE(page.output_field()->path().isEmpty());
    make_pdf(QFileInfo(first).absolutePath(), "a_rotated.pdf", 1);
    const QString second = page._resolve_output_file(page.output_field(), first);
    EXPECT_EQ(QFileInfo(second).fileName(), "a_rotated_rotated.pdf");
    EXPECT_EQ(QFileInfo(second).absolutePath(), QFileInfo(first).absolutePath());

    // The link turns compact and pipeline mode off.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("compact_link")), Qt::LeftButton);
    EXPECT_FALSE(page.compact_mode());
    EXPECT_FALSE(page.pipeline_active());
    EXPECT_TRUE(page.input_field()->isVisible());
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("compact_link"))->isVisible());
    page.cleanup_pipeline();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));

    // A page without pipeline support hides its source but never enters pipeline mode.
    TestPage plain(false);
    plain.set_compact_mode(true, input);
    EXPECT_FALSE(plain.pipeline_active());
}

TEST(Frame, LeavingCompactModeNeverProposesThePipelineFolder)
{
    // After a pipeline run the page works on the result in its private folder. When the user
    // turns compact mode off and runs again, the output must not go into that folder, which
    // is removed with the pipeline.
    TempDir dir;
    const QString input = make_pdf(dir.path(), "a.pdf", 1);
    TestPage page(true);
    page.set_compact_mode(true, input);
    const QString result = page._resolve_output_file(page.output_field(), input);
    make_pdf(QFileInfo(result).absolutePath(), QFileInfo(result).fileName(), 1);
    page.input_field()->clear();
    page.auto_load(result);
    page.output_field()->set_path_silently(QFileInfo(result).absolutePath() + "/a_rotated_rotated.pdf");
    page.set_compact_mode(false);
    EXPECT_TRUE(page.output_field()->path().isEmpty());
    PromptRecorder prompts;
    EXPECT_TRUE(page._resolve_output_file(page.output_field(), result).isEmpty());  // the dialog was cancelled
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_FALSE(prompts.asked[0].text.startsWith(QFileInfo(result).absolutePath()));
    page.cleanup_pipeline();
}

TEST(Frame, EndingOneTabsPipelineKeepsAnotherTabsPendingResult)
{
    // Two tabs ran the same page on documents with the same name: the results must not
    // share a file, and ending one tab's pipeline must leave the other's result in place.
    TempDir dir;
    QDir().mkpath(dir.file("one"));
    QDir().mkpath(dir.file("two"));
    const QString a1 = make_pdf(dir.file("one"), "a.pdf", 1);
    const QString a2 = make_pdf(dir.file("two"), "a.pdf", 2);
    TestPage page(true);
    page.set_compact_mode(true, a1);
    const QString r1 = page._resolve_output_file(page.output_field(), a1);
    make_pdf(QFileInfo(r1).absolutePath(), QFileInfo(r1).fileName(), 1);
    const QString r2 = page._resolve_output_file(page.output_field(), a2);
    EXPECT_NE(r1, r2);
    make_pdf(QFileInfo(r2).absolutePath(), QFileInfo(r2).fileName(), 2);

    page.cleanup_pipeline({r2});  // tab one saved or discarded; tab two still pending
    EXPECT_FALSE(QFileInfo::exists(r1));
    ASSERT_TRUE(QFileInfo::exists(r2));
    EXPECT_EQ(read_page_count(r2), 2);
    page.cleanup_pipeline();
    EXPECT_FALSE(QFileInfo::exists(r2));
}

TEST(Frame, ToastButtonsAndReplacement)
{
    TempDir dir;
    const QString file = make_pdf(dir.path(), "a.pdf", 1);
    TestPage page(true);
    page._show_toast("saved", dir.file("missing.pdf"));
    QPointer<QWidget> first = page.toast();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(first->findChild<QLabel*>()->text(), QString::fromUtf8("✔ saved"));
    page._show_toast("again", file);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNull());  // replaced and deleted
    EXPECT_EQ(page.toast()->findChildren<QPushButton*>().size(), 2);
    // A pipeline result waits unsaved in the tab: the toast says so and links to no file.
    QSignalSpy done(&page, &BasePage::pipeline_done);
    page._pipeline_success(file);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toString(), file);
    EXPECT_TRUE(page.toast()->findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(page.toast()->findChild<QLabel*>()->text(), QString::fromUtf8("✔ ") + t("pipeline.applied"));
}

TEST(Widgets, DropFileEditStates)
{
    DropFileEdit field;
    auto* label = field.findChild<QLabel*>("drop_zone_lbl");
    const QString hint = label->text();
    EXPECT_FALSE(hint.isEmpty());
    QSignalSpy spy(&field, &DropFileEdit::path_changed);
    field.set_path("/some/folder/pic.png");  // any kind of file is taken
    EXPECT_EQ(label->text(), "  pic.png");
    EXPECT_EQ(label->property("has_file").toString(), "true");
    EXPECT_EQ(spy.size(), 1);
    field.clear();
    EXPECT_EQ(label->text(), hint);
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(field.path().isEmpty());
}

// The buttons of the file fields and the drop zone: the browse button opens the field's own
// dialog until a page gives it an action of its own; the clear button empties the field and
// says so, which clearing from code does not; the drop zone's add button is reported.
TEST(Widgets, FileFieldAndDropZoneButtons)
{
    auto button_with_text = [](const QWidget& root, const QString& text) -> QPushButton* {
        for (QPushButton* button : root.findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    };
    TempDir dir;
    PromptRecorder prompts;
    DropFileEdit field(QString(), QString(), true, QStringLiteral("rotated.pdf"));
    QPushButton* browse = button_with_text(field, t("widget.save_as"));
    ASSERT_NE(browse, nullptr);
    prompts.answer_paths({dir.file("chosen.pdf")});
    browse->click();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::SaveFile);
    EXPECT_EQ(field.path(), dir.file("chosen.pdf"));

    int runs = 0;
    field.set_browse([&] { ++runs; }, t("btn.choose"));
    EXPECT_EQ(browse->text(), t("btn.choose"));
    browse->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(prompts.asked.size(), 1);  // no dialog of its own any more

    QSignalSpy cleared(&field, &DropFileEdit::cleared);
    auto* clear = named<QPushButton>(field, "drop_clear");
    field.show();
    ASSERT_TRUE(clear->isVisible());
    clear->click();
    EXPECT_TRUE(field.path().isEmpty());
    EXPECT_EQ(cleared.size(), 1);
    field.set_path(dir.file("again.pdf"));
    field.clear();
    EXPECT_EQ(cleared.size(), 1);

    MultiDropWidget zone([](const QStringList&) {});
    QSignalSpy add(&zone, &MultiDropWidget::add_clicked);
    QPushButton* add_button = button_with_text(zone, t("btn.add"));
    ASSERT_NE(add_button, nullptr);
    add_button->click();
    EXPECT_EQ(add.size(), 1);
}

// A hint under a button in a centred column: one line where it fits, wrapped (and as tall
// as its lines, clear of the button) where it does not.
TEST(Widgets, ALineFirstLabelWrapsOnlyWhereItsLineDoesNotFit)
{
    for (const int width : {600, 200}) {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setAlignment(Qt::AlignCenter);
        auto* button = new QPushButton(QStringLiteral("Open"), &column);
        button->setFixedWidth(160);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        auto* hint = new LineFirstLabel(QStringLiteral("or drag and drop a document file in here"), &column);
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint, 0, Qt::AlignHCenter);
        column.resize(width, 300);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QTest::qWait(50);
        const int line = hint->fontMetrics().horizontalAdvance(hint->text());
        SCOPED_TRACE(width);
        EXPECT_LE(hint->geometry().right(), column.width());
        EXPECT_GE(hint->height(), hint->QLabel::heightForWidth(hint->width()));
        EXPECT_FALSE(hint->geometry().intersects(button->geometry()));
        if (line < width - 40)
            EXPECT_GE(hint->width(), line) << "kept on one line";
        else
            EXPECT_GE(hint->height(), 2 * hint->fontMetrics().lineSpacing()) << "wrapped";
    }
}

TEST(Widgets, ColorSwatch)
{
    ColorPickerButton button({1, 0.5, 0});
    EXPECT_EQ(button.text(), "#FF7F00");
    EXPECT_TRUE(button.styleSheet().contains("color: #000000"));
    button.set_color({0, 0, 0.5});
    EXPECT_EQ(button.text(), "#00007F");
    EXPECT_TRUE(button.styleSheet().contains("color: #FFFFFF"));
    PromptRecorder prompts;
    QSignalSpy spy(&button, &ColorPickerButton::color_changed);
    button.click();  // cancelled: nothing changes
    EXPECT_EQ(spy.size(), 0);
    prompts.answer_color(QColor(255, 0, 0));
    button.click();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(button.text(), "#FF0000");
}

TEST(SplitPage, RowsLoadingAndRun)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 4);
    QStringList statuses;
    SplitPage page([&](const QString& m) { statuses << m; });
    auto* table = named<QTableWidget>(page, "table");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(static_cast<QSpinBox*>(table->cellWidget(0, 1))->value(), 1);
    QSignalSpy input_reports(page.input_field(), &DropFileEdit::path_changed);
    page._load_input(input);
    EXPECT_EQ(input_reports.size(), 0);                                      // silenced while the page sets it
    EXPECT_EQ(static_cast<QSpinBox*>(table->cellWidget(0, 1))->value(), 1);  // existing rows stay
    page._add_row();
    EXPECT_EQ(static_cast<QSpinBox*>(table->cellWidget(1, 1))->value(), 4);
    EXPECT_EQ(table->item(1, 2)->text(), "part_2.pdf");
    page._add_row();
    static_cast<QSpinBox*>(table->cellWidget(2, 0))->setValue(3);
    static_cast<QSpinBox*>(table->cellWidget(2, 1))->setValue(2);

    PromptRecorder prompts;
    page._run();
    // The warning about the invalid row comes first, then the done box.
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_TRUE(prompts.asked[0].text.contains(QString::fromUtf8("Row 3: 3\u20132 invalid")));
    EXPECT_EQ(prompts.asked[1].kind, prompts::Kind::Information);
    EXPECT_EQ(read_page_count(dir.file("part_1.pdf")), 1);
    EXPECT_EQ(read_page_count(dir.file("part_2.pdf")), 4);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.last().startsWith(QString::fromUtf8("✔  2 file(s) → ")));

    // No rows: nothing is written and nothing is said.
    table->setRowCount(0);
    prompts.asked.clear();
    page._run();
    EXPECT_TRUE(prompts.asked.isEmpty());

    // No input: a warning.
    SplitPage empty([](const QString&) {});
    empty._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
}

TEST(SplitPage, EveryPageOfALongDocumentCanBeChosenAndShowsWhole)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "long.pdf", 12345);
    // The program's own look: its style sheet sets the font and paddings that decide whether a
    // number fits.
    struct ProgramLook {
        ProgramLook()
        {
            init_style_resources();
            qApp->setStyleSheet(STYLE);
        }
        ~ProgramLook() { qApp->setStyleSheet(QString()); }
    } look;
    SplitPage page([](const QString&) {});
    page.resize(420, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page._load_input(input);
    page._add_row();
    auto* table = named<QTableWidget>(page, "table");
    QCoreApplication::processEvents();
    for (const int column : {0, 1}) {
        auto* spin = static_cast<QSpinBox*>(table->cellWidget(1, column));
        SCOPED_TRACE(column);
        // The last page of the document, past the 9,999 a fresh row allows.
        spin->setValue(12345);
        EXPECT_EQ(spin->value(), 12345);
        // Its five digits fit in the field, none of them hidden behind the arrows.
        auto* field = spin->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_GE(field->contentsRect().width(), field->fontMetrics().horizontalAdvance(spin->text()) + 4);
    }
}

TEST(SplitPage, AsksOnceBeforeReplacingFilesAndOffersAnotherFolder)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    const QString mine = make_pdf(dir.path(), "part_1.pdf", 7);  // the user's own file
    SplitPage page([](const QString&) {});
    page._load_input(input);
    page._add_row();  // part_2.pdf, new

    PromptRecorder prompts;
    prompts.answer_button(QMessageBox::Cancel);
    page._run();
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_TRUE(prompts.asked[0].text.contains("part_1.pdf"));
    EXPECT_FALSE(prompts.asked[0].text.contains("part_2.pdf"));
    EXPECT_EQ(read_page_count(mine), 7);  // Cancel writes nothing
    EXPECT_FALSE(QFileInfo::exists(dir.file("part_2.pdf")));

    prompts.asked.clear();
    prompts.answer_button(QMessageBox::Yes);
    page._run();
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_EQ(read_page_count(mine), 1);
    EXPECT_EQ(read_page_count(dir.file("part_2.pdf")), 3);

    // A folder that cannot hold files (it would sit under a file): the folder dialog is
    // offered, and the parts go where the user chose.
    QDir().mkpath(dir.file("chosen"));
    page.output_field()->set_path(dir.file("part_1.pdf/parts"));
    prompts.asked.clear();
    prompts.answer_button(QMessageBox::Ok);  // the warning
    prompts.answer_paths({dir.file("chosen")});
    page._run();
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Warning).size(), 1);
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Directory).size(), 1);
    EXPECT_EQ(read_page_count(dir.file("chosen/part_2.pdf")), 3);
}

TEST(SplitPage, SecondInputChangesTheOutputFolder)
{
    TempDir dir;
    QDir().mkpath(dir.file("other"));
    const QString first = make_pdf(dir.path(), "a.pdf", 2);
    const QString second = make_pdf(dir.file("other"), "b.pdf", 2);
    SplitPage page([](const QString&) {});
    page._load_input(first);
    page._load_input(second);
    PromptRecorder prompts;
    page._run();
    EXPECT_TRUE(QFileInfo::exists(dir.file("other/part_1.pdf")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("part_1.pdf")));
}
