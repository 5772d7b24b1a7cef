#pragma once
// Fixtures and readers for the page tools: PDFs with links between their pages, and
// independent readers (qpdf, poppler) for annotations, links, form fields and pixels.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

namespace folvio::testing {

// Loads the program's translation table and makes English current, for tests that compare
// texts the program shows.
void use_shipped_translations();

struct Link {
    int from = 0;         // zero-based page that carries the link
    int to = 0;           // zero-based target page
    bool action = false;  // true: a /GoTo action (/A /D); false: a /Dest array
};

// n numbered A4 pages ("Page N") with the given internal links, each a Link annotation in
// the top-left corner of its page.
QString make_linked_pdf(const QString& path, int pages, const std::vector<Link>& links);

// The /Subtype names of the page's annotations in /Annots order, such as "Text", "Link".
QStringList read_annotation_subtypes(const QString& path, int index, const QString& password = {});

// For each Link annotation on the page: the zero-based index of the page its destination
// names, or -1 when the destination names no page of the document.
std::vector<int> read_link_targets(const QString& path, int index);

// The fully qualified names of the form fields whose widgets sit on the page, as the
// document's form knows them (a widget the form does not list is not reported).
QStringList read_page_field_names(const QString& path, int index);

// The value of the form field with that fully qualified name: a text value, or a name
// such as "/Yes" for a check box; "<none>" when the form has no such field.
QString read_field_value(const QString& path, const QString& name);

// The outline's titles, depth first.
QStringList read_outline_titles(const QString& path);

// The numbering style (/S) of the page label of a page, such as "/r"; empty without labels.
QString read_page_label_style(const QString& path, int index);

// True when two pages share an annotation object (each copy of a page needs its own).
bool pages_share_annotations(const QString& path, int a, int b);

// Page index rendered by poppler (pdftoppm) at 72 dpi, so that one pixel is one point with
// the origin at the top-left corner of the page as displayed. A null image on failure.
QImage render_page_image(const QString& path, int index);

}  // namespace folvio::testing
