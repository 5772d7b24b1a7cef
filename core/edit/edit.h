#pragma once
// Writing the editor's pending edits into a new PDF, and reading and filling form fields.
//
// A PendingEdit is one edit the user made: a type, a zero-based page and the fields of its
// type. Coordinates are points from the top-left corner of the page as it is displayed
// (rotation applied), the space MuPDF reports pages in; the writer converts them to each
// page's own space, so edits land where they were drawn on rotated pages too.

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <utility>

namespace folvio {

struct PendingEdit {
    // "redact", "highlight", "text", "image", "signature", "note", "draw", "text_edit".
    QString type;
    int page = 0;
    QRectF rect;             // redact, highlight, image, signature
    QColor fill;             // redact
    QColor color;            // highlight, text, draw; text_edit: the old span's colour
    QPointF point;           // text: start of the baseline; note: bottom-left corner of its icon
    QString text;            // text (one line), note
    double size = 12;        // text: 4 to 144; text_edit: the old span's font size
    QString path;            // image, signature: the image file
    QList<QPointF> points;   // draw
    int width = 2;           // draw: 1 to 12
    QRectF bbox;             // text_edit: box of the replaced span
    QString old_text;        // text_edit
    QString new_text;        // text_edit
    bool _existing = false;  // a note already in the document: shown, never written
};

// The editor's colour of a text edit from the span's sRGB integer 0xRRGGBB.
QColor color_from_srgb(int srgb);

// One form field: its fully qualified name and its value (/V) as text, empty without one
// (a name value without its slash; several selected choices joined by ", ").
struct FormValue {
    QString name;
    QString value;
};

struct EditWriteOptions {
    QString password;  // for an encrypted input; the output keeps the input's protection
    // Notes that were in the document and that the user deleted: left out of the output.
    // Each is matched by page and trimmed text; among equal notes the one whose icon's
    // bottom-left corner is nearest to `point`.
    QList<PendingEdit> deleted_notes;
    // The output may be the input: the finished file then replaces it (the user agreed).
    bool replace_input = false;
    // Remove from the document information, the XMP metadata, the outline and the structure
    // tree's alternate texts every entry that repeats a word a redaction removed.
    bool clean_metadata = false;
    // Form fields to set before the edits are applied, as write_form_values sets them.
    QList<FormValue> form_values;
};

// What the check of a written file found of the words that were under the redactions.
struct RedactionReport {
    QStringList words;           // the words removed (three characters or more), each once
    QStringList remaining;       // each word still in the file, with where, in the user's words
    bool paths_covered = false;  // a box lay over vector drawings: painted over, not removed
    int cleaned = 0;             // entries removed by clean_metadata
};

// Writes input with the edits applied in list order into output, a complete new file that
// holds only the objects in use, with compressed streams and one object per page. A
// protected input gives a protected output: same method, passwords and permissions.
// Records flagged _existing are skipped.
// A redaction is applied at once: the text under it, image pixels under it and
// annotations reaching into it are removed and the area is painted (a form field reaching
// into it fails the write, naming the field); when text would stay
// under it the write fails. A failure anywhere writes nothing and names the record (its
// position in the list, from 1, its type and its page from 1). Refuses an output that is
// the input unless options.replace_input. Runs on the calling thread; throws Error.
// After redactions the written file is searched for every word that was under a box: page
// text, content streams, annotations, form values, outline, document information, XMP
// metadata, alternate texts of the structure tree and any other text or stream of the file;
// the report says what remains.
RedactionReport write_edits(const QString& input, const QList<PendingEdit>& edits, const QString& output,
                            const EditWriteOptions& options = {});

// Records from JSON text: an array of objects with "type", "page" (from 1) and the fields of
// the type (rectangles and boxes as [x0, y0, x1, y1], points as [x, y], colours as
// [r, g, b] from 0 to 1; a text edit's "color" may be an sRGB integer; "_existing" true
// marks a note already in the document). Throws Error naming the first bad record.
QList<PendingEdit> edits_from_json(const QByteArray& json);

// The label of a record in the editor's pending list ("Redact — p. 3").
QString edit_label(const PendingEdit& edit);

// Where a form field shows on a page: one of its widgets.
struct FormWidget {
    int page = 0;      // zero-based
    QRectF rect;       // the widget's rectangle in the page space of PendingEdit (points from the
                       // top-left corner of the page as displayed, rotation applied)
    int rotation = 0;  // how far the field's text turns clockwise as shown, 0, 90, 180 or 270:
                       // the page's rotation with the widget's own (/MK /R or its appearance's)
    QString on_state;  // check box and radio button: the state this widget shows when on
};

enum class FormFieldKind { Text, CheckBox, RadioGroup, Choice, PushButton, Signature };

// A form field with what filling it in on the page needs.
struct FormFieldInfo : FormValue {
    FormFieldKind kind = FormFieldKind::Text;
    bool read_only = false;
    bool multiline = false;     // text: several lines
    bool combo = false;         // choice: a drop-down list (else a list box)
    bool editable = false;      // choice: a combo box that takes any text
    bool toggles_off = true;    // radio group: a click on the chosen button clears the group
    int max_length = 0;         // text: the most characters it takes; 0 without a limit
    double font_size = 0;       // text and choice: the size its default appearance asks; 0 fits the box
    QStringList options;        // choice: the export values
    QStringList option_labels;  // choice: the texts shown for them
    QList<FormWidget> widgets;  // in page order; empty for a field shown on no page
    // True when a click on the page may change the field (not read-only, not a push button
    // or a signature field, and shown somewhere).
    bool fillable() const;
    // The value a click on one of its check box or radio widgets gives, from the value held.
    QString clicked_value(int widget, const QString& current) const;
};

// The terminal form fields of the document in the form's order, with their widgets. Throws
// Error.
QList<FormFieldInfo> read_form_fields(const QString& input, const QString& password = {});

// Writes input into output with the fields named in values set: text fields to the text,
// check boxes to their export value (or "Off"), radio groups to the export value of one
// button (or "Off"), choice fields to one of their options (any text for an editable
// combo box). Fields whose value is unchanged are left alone; appearances are made for the
// fields set, and NeedAppearances is set false. A name that matches no field, or a value a
// field cannot take, fails naming the field; nothing is written then. Throws Error.
// replace_input lets the output be the input (the finished file then replaces it).
void write_form_values(const QString& input, const QList<FormValue>& values, const QString& output, const QString& password = {},
                       bool replace_input = false);

}  // namespace folvio
