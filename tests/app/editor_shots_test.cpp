// Screenshots of the editor page for looking at by eye: written only when FOLVIO_SHOTS
// names a folder (skipped otherwise).

#include "app/editor/canvas.h"
#include "app/editor/dialogs.h"
#include "app/editor/tab.h"
#include "app/styles.h"
#include "app/utils.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "viewer_support.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(EditorShots, EveryKindOfEditInBothThemes)
{
    // The folder comes from the environment, so ordinary test runs write no files. An unset or
    // empty variable skips the test before any window is built.
    const QString shots = qEnvironmentVariable("FOLVIO_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "set FOLVIO_SHOTS to a folder to write the screenshots";
    // mkpath creates every missing parent folder, so FOLVIO_SHOTS may name a folder that does not
    // exist yet.
    QDir().mkpath(shots);
    // When FOLVIO_SHOTS_PDF names a document, it is shown instead of the generated report. The
    // edits below are then placed at the same page coordinates on it.
    const QString input = qEnvironmentVariable("FOLVIO_SHOTS_PDF");
    TempDir dir;
    const QString signature = make_image_file(dir.file("sig.png"), QColor(20, 40, 160), 60, 20);
    const QString picture = make_image_file(dir.file("pic.png"), QColor(20, 160, 120), 40, 30);
    // There are three numbered pages. The first carries text lines and a note for the edits to sit
    // on. The second is turned by 90 degrees, so the rotated screenshot has a turned page to show.
    PdfPlan plan = PdfPlan::numbered(3);
    plan.pages[0].lines = QStringList{"Quarterly report", "Confidential figures 1234", "Text to be replaced", "The line below stays"};
    plan.pages[0].notes = {Note{{420, 80, 24, 24}, "Existing note"}};
    plan.pages[1].rotation = 90;
    const QString path = input.isEmpty() ? make_pdf(dir.file("report.pdf"), plan) : input;

    // Both the palette and the style sheet are set, because the widgets take colours from each.
    // The test restores both defaults at its end so later tests see the plain style.
    auto theme = [](bool dark) {
        qApp->setPalette(_make_palette(dark));
        qApp->setStyleSheet(dark ? STYLE : STYLE_LIGHT);
    };
    theme(true);
    PromptRecorder prompts;  // the write's message boxes
    EditorPage page([](const QString&) {});
    page.resize(1280, 800);
    page.show();
    page._load_pdf(path);
    // Loading finishes later through the event loop. An edit added before the page slots exist
    // would have no page to be drawn on.
    wait_until([&] { return !page.canvas()->page_slots().isEmpty(); });
    // Edits go straight to _add, so no dialog or mouse drag is needed. Each kind starts from e =
    // {}, so no field carries over from the previous kind.
    auto add = [&](PendingEdit e) { page._add(e); };
    PendingEdit e;
    e.type = "redact";
    e.rect = QRectF(70, 104, 330, 28);
    e.fill = Qt::black;
    add(e);
    e = {};
    e.type = "highlight";
    e.rect = QRectF(70, 70, 200, 30);
    e.color = Qt::yellow;
    add(e);
    e = {};
    e.type = "text";
    e.point = {80, 250};
    e.text = "Inserted text";
    e.size = 18;
    e.color = Qt::blue;
    add(e);
    e = {};
    e.type = "image";
    e.rect = QRectF(80, 300, 120, 90);
    e.path = picture;
    add(e);
    e = {};
    e.type = "signature";
    e.rect = QRectF(260, 300, 150, 50);
    e.path = signature;
    add(e);
    e = {};
    e.type = "note";
    e.point = {450, 260};
    e.text = "A new note";
    add(e);
    e = {};
    e.type = "draw";
    e.points = {{80, 450}, {150, 420}, {220, 470}, {300, 430}};
    e.color = Qt::red;
    e.width = 3;
    add(e);
    // The point (80, 150) on the first page is looked up for a text span. When there is none
    // there, for example in a document given by FOLVIO_SHOTS_PDF, the text replacement is left out
    // instead of failing the test.
    const auto span = page.canvas()->get_span_at(0, {80, 150});
    if (span) {
        e = {};
        e.type = "text_edit";
        e.bbox = span->box;
        e.old_text = span->text;
        e.new_text = "Replaced text";
        e.size = span->size;
        add(e);
    }
    e = {};
    e.type = "redact";
    // Page index 1 is the turned second page. Its rectangle and point are in that page's own
    // coordinates.
    e.page = 1;
    e.rect = QRectF(60, 60, 200, 40);
    e.fill = Qt::darkGreen;
    add(e);
    e = {};
    e.type = "text";
    e.page = 1;
    e.point = {80, 150};
    e.text = "On the turned page";
    e.size = 20;
    e.color = Qt::black;
    add(e);
    // The grab waits until the renderer keeps at least two page images, then settles, so the
    // picture shows rendered pages and not empty slots.
    wait_until([&] { return page.canvas()->renderer().kept_images() >= 2; });
    settle(300);
    page.grab().save(shots + "/editor_dark.png");
    // An edit chosen in select mode: its frame and handles.
    page.mode_button(MODE_SELECT)->click();
    // The image edit's index is searched for because its position in the list is not fixed. The
    // list also holds any notes the document already has, and the text replacement exists only
    // when a span was found.
    for (int i = 0; i < int(page.pending().size()); ++i)
        if (page.pending()[i].type == "image")
            page.canvas()->select(i);
    settle(50);
    page.grab().save(shots + "/editor_selected_dark.png");
    // Each dialog is a local widget that is shown, grabbed and destroyed inside the lambda. The
    // lambda runs once per theme, giving one file per tab and theme.
    auto dialogs = [&](const QString& theme_name) {
        SignatureDialog signature(&page);
        signature.show();
        // A drag across the pad gives the draw tab a stroke to show. Tabs 1 and 2 are then shown
        // for the typed and import pictures.
        drag(signature.pad(), {40, 80}, {200, 40});
        settle(50);
        signature.grab().save(shots + "/signature_draw_" + theme_name + ".png");
        signature.tabs()->setCurrentIndex(1);
        signature.typed()->setText("A. Signer");
        settle(50);
        signature.grab().save(shots + "/signature_type_" + theme_name + ".png");
        signature.tabs()->setCurrentIndex(2);
        settle(50);
        signature.grab().save(shots + "/signature_import_" + theme_name + ".png");
        TextEditDialog text_edit("Text to be replaced", 24, &page);
        text_edit.show();
        settle(50);
        text_edit.grab().save(shots + "/text_edit_" + theme_name + ".png");
    };
    dialogs("dark");
    // The light theme needs both the application-wide palette and style and the page's own
    // update_theme call.
    theme(false);
    page.update_theme(false);
    settle(100);
    page.grab().save(shots + "/editor_light.png");
    // Here the edit at index 3 is chosen by position, not searched for as in the dark pass.
    page.canvas()->select(3);
    settle(50);
    page.grab().save(shots + "/editor_selected_light.png");
    dialogs("light");
    // scroll_to_page gives the column offset of the turned page's top. Waiting for three kept
    // images covers that page being rendered after the scroll.
    page.canvas()->verticalScrollBar()->setValue(page.canvas()->scroll_to_page(1));
    wait_until([&] { return page.canvas()->renderer().kept_images() >= 3; });
    settle(300);
    page.grab().save(shots + "/editor_rotated.png");
    // The output points into the screenshot folder, and any earlier written.pdf is removed first,
    // so _run writes the file again. The PromptRecorder answers the message boxes the write
    // raises.
    page.output_field()->set_path_silently(shots + "/written.pdf");
    QFile::remove(shots + "/written.pdf");
    page._run();
    // The defaults are restored so later tests do not inherit the dark or light styling.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QApplication::style()->standardPalette());
}

TEST(EditorShots, FormFilledOnThePage)
{
    const QString shots = qEnvironmentVariable("FOLVIO_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "set FOLVIO_SHOTS to a folder to write the screenshots";
    QDir().mkpath(shots);
    // The forms are kept beside the screenshots, to open them in the program too.
    const QString form = make_form_pdf(shots + "/form.pdf", true);
    const QString turned = make_rotated_form_pdf(shots + "/turned_form.pdf");
    qApp->setPalette(_make_palette(true));
    qApp->setStyleSheet(STYLE);
    PromptRecorder prompts;
    EditorPage page([](const QString&) {});
    page.resize(1280, 800);
    page.show();
    // Both forms are loaded in turn into the same page. Select mode is turned on each time,
    // because the click below opens a field for typing in that mode.
    for (const QString& path : {form, turned}) {
        page._load_pdf(path);
        wait_until([&] { return !page.canvas()->page_slots().isEmpty(); });
        page.mode_button(MODE_SELECT)->click();
        const QList<FormFieldInfo> fields = page.canvas()->form_fields();
        // Every fillable field given a new value, then the first text field opened for typing.
        for (const FormFieldInfo& f : fields) {
            if (!f.fillable())
                continue;
            // Each kind gets a value it can show. Text gets one or two lines, depending on
            // multiline. A choice gets its last option. Any other field with widgets gets the last
            // widget's on-state, which switches that box or button on.
            if (f.kind == FormFieldKind::Text)
                page.canvas()->set_form_value(f.name, f.multiline ? "First line\nSecond line" : "Typed");
            else if (f.kind == FormFieldKind::Choice && !f.options.isEmpty())
                page.canvas()->set_form_value(f.name, f.options.last());
            else if (!f.widgets.isEmpty())
                page.canvas()->set_form_value(f.name, f.widgets.last().on_state);
        }
        wait_until([&] { return page.canvas()->renderer().kept_images() >= 1; });
        settle(200);
        // completeBaseName drops the extension, so form.pdf gives form_pending.png and
        // form_typing.png.
        const QString base = shots + "/" + QFileInfo(path).completeBaseName();
        page.grab().save(base + "_pending.png");
        for (const FormFieldInfo& f : fields)
            if (f.fillable() && f.kind == FormFieldKind::Text) {
                const FormWidget& w = f.widgets.first();
                const double z = page.canvas()->zoom();
                // A field's centre in page points is multiplied by the zoom and moved down by its
                // page's top in the column, then the current scroll offset is taken away to give
                // viewport pixels. For example, a centre at (100, 200) with zoom 1.5 on page 0 and
                // no scroll gives (150, 300).
                const QPoint at(int(w.rect.center().x() * z), page.canvas()->scroll_to_page(w.page) + int(w.rect.center().y() * z) -
                                                                  page.canvas()->verticalScrollBar()->value());
                // A drag that starts and ends at the same point is a click. The break limits this
                // to the first fillable text field.
                drag(page.canvas()->viewport(), at, at);
                break;
            }
        settle(100);
        page.grab().save(base + "_typing.png");
    }
    // The default style and palette are restored for the tests that follow.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QApplication::style()->standardPalette());
}
