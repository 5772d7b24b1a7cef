// Text notes: listing, deleting, and the deletion surviving every way of saving.

#include "core/edit/edit.h"
#include "core/mupdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace mu = folvio::mu;
using namespace folvio;
using namespace folvio::testing;

namespace {

// Page 0 gets two notes and page 1 none. The text field makes page 0 hold a non-note annotation,
// which text_notes must leave out.
PdfPlan notes_plan()
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[0].notes = {
        {QRectF(100, 150, 20, 20), QStringLiteral("First note"), QStringLiteral("Ann")},
        {QRectF(300, 400, 20, 20), QStringLiteral("Zweite Notiz \u00fc"), QStringLiteral("Bob")},
    };
    // A form field is an annotation too, but not a note.
    plan.pages[0].fields = {{FormField::Kind::Text, QStringLiteral("name"), QStringLiteral("Alice")}};
    return plan;
}

// This projects the notes onto their contents, so a whole list can be compared in order with one
// EXPECT_EQ.
QStringList contents(const QList<mu::TextNote>& notes)
{
    QStringList out;
    for (const mu::TextNote& n : notes)
        out << n.contents;
    return out;
}

}  // namespace

TEST(MupdfNotes, TextNotesAreListedWithRectContentsAndAuthor)
{
    TempDir dir;
    mu::Document doc = mu::open_document(make_pdf(dir.file("notes.pdf"), notes_plan()));

    // The notes come back in the order the plan wrote them.
    const QList<mu::TextNote> notes = mu::text_notes(doc, 0);
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].contents, "First note");
    EXPECT_EQ(notes[0].author, "Ann");
    EXPECT_EQ(notes[1].contents, "Zweite Notiz \u00fc");
    EXPECT_EQ(notes[1].author, "Bob");
    EXPECT_NE(notes[0].object_number, notes[1].object_number);
    // MuPDF fits the icon into the rectangle it was given.
    for (const QPointF& corner : {QPointF(100, 150), QPointF(300, 400)}) {
        // Each note is picked by its corner's x value. Its top-left corner must lie within 2 pt of
        // the placement, and it must not extend past the 20 × 20 box by more than half a point.
        const QRectF& r = corner.x() == 100 ? notes[0].rect : notes[1].rect;
        EXPECT_NEAR(r.left(), corner.x(), 2);
        EXPECT_NEAR(r.top(), corner.y(), 2);
        EXPECT_LE(r.right(), corner.x() + 20.5);
        EXPECT_LE(r.bottom(), corner.y() + 20.5);
    }
    EXPECT_TRUE(mu::text_notes(doc, 1).isEmpty());
}

TEST(MupdfNotes, DeletedNoteStaysGoneAfterEachKindOfSave)
{
    // Each save mode gets a fresh folder and a fresh file, so one round's output cannot affect the
    // next.
    enum class Save { NewFile, OwnFile, OwnFileIncremental };
    for (Save how : {Save::NewFile, Save::OwnFile, Save::OwnFileIncremental}) {
        SCOPED_TRACE(int(how));
        TempDir dir;
        const QString path = make_pdf(dir.file("notes.pdf"), notes_plan());
        const qint64 size_before = QFileInfo(path).size();
        QString saved = path;
        {
            mu::Document doc = mu::open_document(path);
            const QList<mu::TextNote> notes = mu::text_notes(doc, 0);
            ASSERT_EQ(notes.size(), 2);
            // delete_annotation returns false for an object number with no annotation, and for a
            // real note asked for on the wrong page. Only the right page with the right number
            // removes it.
            EXPECT_FALSE(mu::delete_annotation(doc, 0, 999999));
            EXPECT_FALSE(mu::delete_annotation(doc, 1, notes[0].object_number));
            ASSERT_TRUE(mu::delete_annotation(doc, 0, notes[0].object_number));
            EXPECT_EQ(contents(mu::text_notes(doc, 0)), QStringList{"Zweite Notiz \u00fc"});

            mu::SaveOptions options;
            if (how == Save::NewFile)
                saved = dir.file("saved.pdf");
            // Incremental saving is used only when writing back over the document's own file.
            options.incremental = how == Save::OwnFileIncremental;
            mu::save(doc, saved, options);
            // The document still reads from its own file after that file was replaced.
            EXPECT_FALSE(mu::render_page(doc, 1, {0.2}).isNull());
        }
        if (how == Save::OwnFileIncremental) {
            // An incremental save appends to the file, so it must end up larger than the original.
            EXPECT_GT(QFileInfo(path).size(), size_before);
        }
        EXPECT_EQ(qpdf_check(saved), "");
        EXPECT_EQ(read_page_count(saved), 2);

        // Reopening from disk shows the deletion was written, not just held in memory, and that
        // page 2's text survived.
        mu::Document reopened = mu::open_document(saved);
        EXPECT_EQ(contents(mu::text_notes(reopened, 0)), QStringList{"Zweite Notiz \u00fc"});
        EXPECT_EQ(mu::page_text(reopened, 1).trimmed(), "Page 2");
        // Only notes.pdf, plus saved.pdf for a new file, may remain. Any leftover temporary file
        // would raise the count.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), how == Save::NewFile ? 2 : 1)
            << "no temporary file is left behind";
    }
}

TEST(MupdfNotes, HighlightsAndDrawingsDoNotHideTheNotesOfTheirPage)
{
    TempDir dir;
    const QString notes = make_pdf(dir.file("notes.pdf"), notes_plan());
    PendingEdit highlight;
    highlight.type = QStringLiteral("highlight");
    highlight.rect = QRectF(60, 60, 120, 20);
    highlight.color = QColor(255, 235, 59);
    PendingEdit ink;
    ink.type = QStringLiteral("draw");
    ink.color = Qt::red;
    ink.points = {QPointF(50, 500), QPointF(120, 520), QPointF(200, 510)};
    // The highlight and drawing are written to a new file, leaving notes.pdf untouched.
    write_edits(notes, {highlight, ink}, dir.file("marked.pdf"));

    mu::Document doc = mu::open_document(dir.file("marked.pdf"));
    // Both original notes are still listed, in order, next to the added markup annotations.
    EXPECT_EQ(contents(mu::text_notes(doc, 0)), QStringList({"First note", "Zweite Notiz \u00fc"}));
}
