#pragma once
// Page numbers: a label in one of four formats at one of six positions on chosen pages,
// with numbers the pages already carry in the same band found and optionally removed.

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

namespace folvio {

struct PagePosition {
    const char* key;   // translation key of the combo box item
    const char* code;  // "tl", "tc", "tr", "bl", "bc", "br"
};
struct PageFormat {
    const char* key;
    const char* pattern;  // written unchanged, whatever the interface language
};

extern const std::vector<PagePosition> POSITIONS;
extern const std::vector<PageFormat> FORMATS;

struct PageNumberOptions {
    QString pattern = QStringLiteral("{n}");
    QString position = QStringLiteral("bc");
    int font_size = 10;
    int start_page = 1;  // one-based: pages before it get no number
    int start_number = 1;
    QString pages;  // page-range text; empty: all pages
};

double page_number_margin(int font_size);       // max(18, size + 8)
double page_number_band_height(int font_size);  // max(50, size × 4)

// Zero-based indices of the pages that get a number, in page order.
QList<int> numbered_pages(int page_count, const PageNumberOptions& options);
// The label of the k-th numbered page (k from 1) of n.
QString page_number_label(const QString& pattern, int k, int n, int start_number);
// Where a label's baseline starts on a page (top-left coordinates).
QPointF page_number_position(const QSizeF& page, const QString& label, const PageNumberOptions& options);
// Whether a trimmed text span reads as a page number ("3", "3 / 10", "Página 3 de 10" …).
bool looks_like_page_number(const QString& text);

enum class ExistingNumbers { Remove, Keep, Cancel };

struct PageNumberResult {
    bool written = false;  // false when the caller cancelled at the question
    int numbered = 0;
    int pages_with_existing = 0;
};

// Numbers the pages and writes the result. When numbers are found in the band, `decide` is
// asked with the number of such pages (never asked when none are found). Throws Error.
PageNumberResult write_page_numbers(const QString& input, const QString& output, const PageNumberOptions& options,
                                    const std::function<ExistingNumbers(int pages_found)>& decide, const QString& password = {});

}  // namespace folvio
