#pragma once
// Changing page content with MuPDF: text runs in an area, redaction, painted rectangles and
// inserted text. Coordinates are MuPDF page coordinates (points, top-left origin, rotation
// applied), whatever the page's own rotation and boxes.

#include "core/mupdf/owners.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <QHash>
#include <QSet>

#include <optional>
#include <utility>

namespace folvio::mu {

class Document;

// Pages that an edit may change, each given its own copies of what the edit may reach: its
// content streams, its resource dictionary, the Form XObjects, tiling patterns and images it
// draws (through the forms' resources too) and its annotation list. Other pages that shared
// them keep the originals, so an edit of one page never reaches another.
class OwnPages {
public:
    // Makes the page's copies, once per page. Throws Error.
    void own(const Document& doc, int page_index);
    // After the edits: puts the original back in place of every copied image that is still
    // byte for byte the same, so that unchanged images are not stored twice. Throws Error.
    void share_unchanged(const Document& doc);
    // After the edits: takes the originals of the copies out of the resources of the other
    // pages that list them without drawing them, so that nothing keeps in the file what an
    // edit covered (a picture before it was blanked, a form's removed text). Throws Error.
    void drop_unused_originals(const Document& doc);

private:
    QSet<int> pages_;
    QSet<int> originals_;                     // object numbers of the images, forms and patterns copied
    QHash<int, std::pair<int, int>> images_;  // object number of a copied image → its original's number and generation
};

// Shows every layer (optional content group) of the document while it lives, so that text
// and pictures on a layer that is off are found and removed too; the layers' states are put
// back afterwards (the states written to the file are never changed). Throws Error.
class AllLayersShown {
public:
    explicit AllLayersShown(const Document& doc);
    ~AllLayersShown();
    AllLayersShown(const AllLayersShown&) = delete;
    AllLayersShown& operator=(const AllLayersShown&) = delete;

private:
    const Document& doc_;
    QList<int> hidden_;
};

// A run of characters on one line in one font and size.
struct TextSpan {
    QString text;
    QRectF box;
};

// The text spans of a page whose characters lie in the clip (a character counts when the
// centre of its box does). Throws Error.
QList<TextSpan> text_spans(const Page& page, const QRectF& clip);

// Removes everything under the rectangles (text, image pixels) with MuPDF's redaction and
// paints them with the fill colour. Throws Error.
void redact_areas(const Document& doc, int page_index, const QList<QRectF>& rects, const QColor& fill);

// Removes the characters whose box centre lies in the rectangle and, when an image lies
// under it, the image pixels under it, then paints the rectangle with the fill colour.
// Unlike redact_areas it leaves characters beside the rectangle alone even when their
// boxes reach into it. Throws Error.
void redact_precisely(const Document& doc, int page_index, const QRectF& rect, const QColor& fill);

// True when the page's contents fill or stroke a path (a vector drawing) that reaches into
// the rectangle. Redaction paints over such drawings; it does not remove them. Throws Error.
bool paths_under(const Page& page, const QRectF& rect);

// Writes one line of text in Helvetica with its baseline starting at the point and running in
// the direction given (as the page is displayed; by default left to right, upright). Throws
// Error.
void insert_text(const Document& doc, int page_index, const QPointF& baseline, const QString& text, double size, const QColor& color,
                 const QPointF& direction = {1, 0});

// A run of characters on one line with one font, size and colour, as the editor replaces it.
struct StyledSpan {
    QString text;
    QRectF box;         // union of the characters' boxes
    double size = 0;    // font size in points
    int color = 0;      // sRGB as 0xRRGGBB
    QPointF origin;     // start of the baseline of the first character
    QPointF dir{1, 0};  // the direction the line runs in, as shown (unit vector)
};

// Every styled span of the page's contents, in MuPDF's reading order. Throws Error.
QList<StyledSpan> styled_spans(const Page& page);
// The span whose box contains the point, else the nearest one closer than max_distance
// points (the earliest wins a tie), else none. Throws Error.
std::optional<StyledSpan> span_at(const Page& page, const QPointF& point, double max_distance = 30);

// One character of the page's contents where it is drawn.
struct PlacedChar {
    char32_t c;
    QPointF origin;
    QRectF box;
};
// Every character of the page's contents in reading order. Throws Error.
QList<PlacedChar> page_chars(const Page& page);

// Places the image file, fitted into the rectangle with its aspect ratio kept and centred,
// upright as the page is displayed. Throws Error (also for a file that is no image).
void insert_image(const Document& doc, int page_index, const QRectF& rect, const QString& path);

// Annotations. Each is created with its appearance made, upright as the page is displayed.
void add_highlight(const Document& doc, int page_index, const QRectF& rect, const QColor& color);
// A sticky note whose icon has its bottom-left corner at the point; it turns with the page
// so that it stays where it was placed on a rotated page.
void add_note(const Document& doc, int page_index, const QPointF& bottom_left, const QString& text);
// An ink annotation with one stroke through the points (at least 2).
void add_ink(const Document& doc, int page_index, const QList<QPointF>& points, const QColor& color, double width);

// Removes every annotation (not form fields) whose rectangle reaches into rect, with the
// pop-ups of those removed, and returns how many went; redaction marks stay. Throws Error
// naming the field when a form field reaches into rect: its value would survive in the
// file, so such an area cannot be cleared this way.
int clear_annotations_under(const Document& doc, int page_index, const QRectF& rect);

// A sticky note of a page: its rectangle (page space) and content.
struct StickyNote {
    QRectF rect;
    QString contents;
};
// The page's sticky notes in /Annots order (other annotations are not read). Throws Error.
QList<StickyNote> sticky_notes(const Document& doc, int page_index);

// How many annotations (form fields not counted) the page has. Throws Error.
int annotation_count(const Document& doc, int page_index);

// Deletes the first sticky note of the page whose content, trimmed, equals text trimmed;
// among several, the one whose bottom-left corner is nearest to near. Returns false when
// none matches. Throws Error.
bool delete_note(const Document& doc, int page_index, const QString& text, const QPointF& near);

}  // namespace folvio::mu
