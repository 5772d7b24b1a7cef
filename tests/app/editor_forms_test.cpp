// Filling form fields on the editor's pages: the in-place editors, the buttons, the lists,
// the table kept in step both ways, and the write.

#include "app/editor/canvas.h"
#include "app/editor/tab.h"
#include "app/styles.h"
#include "prompt_recorder.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "viewer_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

struct FormPage {
    QStringList statuses;
    EditorPage page{[this](const QString& s) { statuses << s; }};
    FormPage()
    {
        page.resize(1200, 800);
        page.show();
    }
    void load(const QString& path)
    {
        page._load_pdf(path);
        wait_until([&] { return !page.canvas()->page_slots().isEmpty(); });
    }
    PdfEditCanvas* canvas() const { return page.canvas(); }
    // The table's value of a field; "?" when the table has no such row.
    QString table_value(const QString& name) const
    {
        QTableWidget* table = page.form_table();
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == name)
                return table->item(row, 1) ? table->item(row, 1)->text() : QString();
        return QStringLiteral("?");
    }
    void set_table_value(const QString& name, const QString& value)
    {
        QTableWidget* table = page.form_table();
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == name)
                table->item(row, 1)->setText(value);
    }
    // The point of the canvas's view over a page point (top-left page coordinates, points).
    QPoint at(int index, QPointF point) const
    {
        const double z = canvas()->zoom();
        return QPoint(int(point.x() * z) - canvas()->horizontalScrollBar()->value(),
                      canvas()->scroll_to_page(index) + int(point.y() * z) - canvas()->verticalScrollBar()->value());
    }
    void click(QPoint p) { drag(canvas()->viewport(), p, p); }
    QImage grab() const { return canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

int dark_pixels(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

// The fixture's fields, top-left page coordinates.
const QRectF NAME(72, 100, 200, 24), AGREE(72, 150, 18, 18), BLUE(112, 200, 18, 18), SIZE(72, 250, 100, 24), BUTTON(72, 300, 80, 24);

}  // namespace

TEST(EditorForms, FieldsAreFilledOnThePageAndTheTableFollows)
{
    TempDir dir;
    PromptRecorder prompts;
    struct Themed {
        Themed() { qApp->setStyleSheet(STYLE); }
        ~Themed() { qApp->setStyleSheet(QString()); }
    } themed;
    FormPage p;
    p.load(make_form_pdf(dir.file("form.pdf")));
    PdfEditCanvas* canvas = p.canvas();
    EXPECT_FALSE(canvas->form_filling()) << "the redaction mode draws rectangles";
    p.page.mode_button(MODE_SELECT)->click();
    ASSERT_TRUE(canvas->form_filling());

    // The pointer says what a click does.
    send_mouse(canvas->viewport(), QEvent::MouseMove, p.at(0, NAME.center()), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::IBeamCursor);
    send_mouse(canvas->viewport(), QEvent::MouseMove, p.at(0, AGREE.center()), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);

    // A text field takes typing in place; Enter keeps it, Escape drops it.
    p.click(p.at(0, NAME.center()));
    auto* line = qobject_cast<QLineEdit*>(canvas->field_editor());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Ada");
    EXPECT_TRUE(line->geometry().contains(p.at(0, NAME.center())));
    line->selectAll();
    QTest::keyClicks(line, "Grace");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(canvas->field_editor(), nullptr);
    EXPECT_EQ(p.table_value("name"), "Grace");
    EXPECT_TRUE(canvas->form_value_pending("name"));
    p.click(p.at(0, NAME.center()));
    line = qobject_cast<QLineEdit*>(canvas->field_editor());
    ASSERT_TRUE(line);
    QTest::keyClicks(line, " Hopper");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(canvas->field_editor(), nullptr);
    EXPECT_EQ(p.table_value("name"), "Grace");

    // A value set in the table is drawn over the field: the box is ticked on the page.
    const QRect agree_px = QRect(p.at(0, AGREE.topLeft()), p.at(0, AGREE.bottomRight())).adjusted(3, 3, -3, -3);
    EXPECT_EQ(dark_pixels(p.grab(), agree_px), 0);
    p.set_table_value("agree", "On");
    EXPECT_EQ(canvas->form_value("agree"), "On");
    EXPECT_GT(dark_pixels(p.grab(), agree_px), 10);
    // A click on the box clears it again, in the table too: back to the document's value.
    p.click(p.at(0, AGREE.center()));
    EXPECT_EQ(p.table_value("agree"), "Off");
    EXPECT_FALSE(canvas->form_value_pending("agree"));
    EXPECT_EQ(dark_pixels(p.grab(), agree_px), 0);

    // Choosing one radio button clears the other (NoToggleToOff: a second click keeps it).
    p.click(p.at(0, BLUE.center()));
    EXPECT_EQ(p.table_value("colour"), "Blue");
    p.click(p.at(0, BLUE.center()));
    EXPECT_EQ(p.table_value("colour"), "Blue");
    const QRect red_px = QRect(p.at(0, {72, 200}), p.at(0, {90, 218})).adjusted(3, 3, -3, -3);
    const QRect blue_px = QRect(p.at(0, BLUE.topLeft()), p.at(0, BLUE.bottomRight())).adjusted(3, 3, -3, -3);
    const QImage radios = p.grab();
    EXPECT_EQ(dark_pixels(radios, red_px), 0) << "Red is drawn off until the write";
    EXPECT_GT(dark_pixels(radios, blue_px), 10);

    // A choice field opens its list; a pick sets the value.
    p.click(p.at(0, SIZE.center()));
    auto* combo = qobject_cast<QComboBox*>(canvas->field_editor());
    ASSERT_TRUE(combo);
    ASSERT_TRUE(wait_until([&] { return combo->view()->isVisible(); }));
    EXPECT_EQ(combo->currentText(), "S");
    // Under the theme's style sheet every option shows without scrolling.
    EXPECT_GE(combo->view()->viewport()->height(), combo->view()->sizeHintForRow(0) * combo->count());
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return canvas->field_editor() == nullptr; }));
    EXPECT_EQ(p.table_value("size"), "M");

    // Filled-in values are unsaved work: loading another document asks first (cancelled here).
    p.page._load_pdf(make_form_pdf(dir.file("other.pdf")));
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_EQ(p.page.doc_path(), dir.file("form.pdf"));
    EXPECT_EQ(p.table_value("name"), "Grace");
    EXPECT_TRUE(canvas->form_value_pending("name"));

    // Apply writes the changed fields through the form writer, the text still being typed too.
    p.click(p.at(0, NAME.center()));
    line = qobject_cast<QLineEdit*>(canvas->field_editor());
    ASSERT_TRUE(line);
    QTest::keyClick(line, Qt::Key_End);
    QTest::keyClicks(line, " Hopper");
    p.page._run();
    const QString out = dir.file("form_edited.pdf");
    ASSERT_TRUE(QFileInfo::exists(out)) << (prompts.asked.isEmpty() ? QString() : prompts.asked.last().text).toStdString();
    EXPECT_EQ(qpdf_form_values(out), (QStringList{"name=Grace Hopper", "agree=/Off", "colour=/Blue", "size=M"}));
    EXPECT_EQ(qpdf_check(out), "");
    EXPECT_EQ(p.page.doc_path(), out);
    EXPECT_FALSE(canvas->form_value_pending("name")) << "written: the document holds the values now";
    EXPECT_EQ(p.table_value("size"), "M");
}

TEST(EditorForms, PushButtonsReadOnlyFieldsAndOtherModesAreLeftAlone)
{
    TempDir dir;
    PromptRecorder prompts;
    FormPage p;
    p.load(make_form_pdf(dir.file("form.pdf"), true));
    PdfEditCanvas* canvas = p.canvas();
    p.page.mode_button(MODE_FORMS)->click();
    ASSERT_TRUE(canvas->form_filling());
    // A push button does nothing.
    send_mouse(canvas->viewport(), QEvent::MouseMove, p.at(0, BUTTON.center()), Qt::NoButton, Qt::NoButton);
    EXPECT_NE(canvas->cursor().shape(), Qt::PointingHandCursor);
    p.click(p.at(0, BUTTON.center()));
    EXPECT_EQ(canvas->field_editor(), nullptr);
    EXPECT_EQ(p.table_value("Button1"), "");

    // In redaction mode a drag over a field draws a rectangle and a click fills nothing.
    p.page.mode_button(MODE_REDACT)->click();
    EXPECT_FALSE(canvas->form_filling());
    p.click(p.at(0, AGREE.center()));
    EXPECT_EQ(p.table_value("agree"), "Off");
    drag(canvas->viewport(), p.at(0, NAME.topLeft() + QPointF(5, 5)), p.at(0, NAME.bottomRight()));
    ASSERT_EQ(p.page.pending().size(), 1);
    EXPECT_EQ(p.page.pending()[0].type, "redact");
    EXPECT_EQ(canvas->field_editor(), nullptr);
    p.page._undo();

    // Fields filled in the select mode are written with the pending edits.
    p.page.mode_button(MODE_SELECT)->click();
    p.click(p.at(0, AGREE.center()));
    EXPECT_EQ(p.table_value("agree"), "On");
    p.page.mode_button(MODE_HIGHLIGHT)->click();
    drag(canvas->viewport(), p.at(0, {300, 100}), p.at(0, {400, 120}));
    ASSERT_EQ(p.page.pending().size(), 1);
    p.page._run();
    const QString out = dir.file("form_edited.pdf");
    ASSERT_TRUE(QFileInfo::exists(out)) << (prompts.asked.isEmpty() ? QString() : prompts.asked.last().text).toStdString();
    EXPECT_EQ(qpdf_form_values(out), (QStringList{"name=Ada", "agree=/On", "colour=/Red", "size=S", "Button1="}));
    EXPECT_EQ(read_annotations(out, 0).back().subtype, "Highlight");
}

TEST(EditorForms, FieldsOfATurnedPageAreEditedWhereTheyAreShown)
{
    TempDir dir;
    PromptRecorder prompts;
    FormPage p;
    p.load(make_rotated_form_pdf(dir.file("turned.pdf")));
    PdfEditCanvas* canvas = p.canvas();
    p.page.mode_button(MODE_SELECT)->click();
    canvas->zoom_in();
    ASSERT_TRUE(wait_until([&] { return canvas->zoom_factor() > 1.0 && !canvas->page_slots().isEmpty(); }));
    const double z = canvas->zoom();

    // The multi-line field lies over (570, 80, 100, 200) as the page is shown; Enter starts a
    // line, Ctrl+Enter keeps the text.
    const QRectF notes(570, 80, 100, 200);
    p.click(p.at(0, notes.center()));
    auto* text = qobject_cast<QPlainTextEdit*>(canvas->field_editor());
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->geometry().left(), notes.left() * z, 2);
    EXPECT_NEAR(text->geometry().top(), notes.top() * z, 2);
    EXPECT_NEAR(text->geometry().height(), notes.height() * z, 2);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "Line two");
    EXPECT_NE(canvas->field_editor(), nullptr);
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(canvas->field_editor(), nullptr);
    EXPECT_EQ(p.table_value("notes"), "Line one\nLine two");

    // The read-only field takes no click; the list box shows its options' texts.
    p.click(p.at(0, QRectF(370, 80, 24, 100).center()));
    EXPECT_EQ(canvas->field_editor(), nullptr) << "id is read-only";
    p.click(p.at(0, QRectF(570, 280, 100, 100).center()));
    auto* combo = qobject_cast<QComboBox*>(canvas->field_editor());
    ASSERT_TRUE(combo) << "fruit";
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Banana");
    ASSERT_TRUE(wait_until([&] { return combo->view()->isVisible(); }));
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return canvas->field_editor() == nullptr; }));
    EXPECT_EQ(p.table_value("fruit"), "b");

    // A text field keeps to its length limit.
    p.click(p.at(0, QRectF(370, 280, 24, 100).center()));
    auto* line = qobject_cast<QLineEdit*>(canvas->field_editor());
    ASSERT_TRUE(line) << "code";
    QTest::keyClicks(line, "1234567");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(p.table_value("code"), "12345");
}
