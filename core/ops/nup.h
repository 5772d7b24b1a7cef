#pragma once
// N-up: several pages of a PDF placed side by side on each sheet of a new PDF, as vector
// content, each scaled to fit its cell and centred in it.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

#include "core/error.h"

namespace folvio {

struct NUpLayout {
    int cols;
    int rows;
};

// 2, 4, 6, 9, 16 per sheet, in the page's combo box order.
extern const std::vector<NUpLayout> LAYOUTS;
// A4, Letter, A3 portrait sizes in points.
extern const std::vector<QSizeF> PAGE_SIZES;
// The names the command line gives them, in the same order.
extern const std::vector<const char*> PAGE_SIZE_NAMES;

// The gap between cells and the sheet margin, in points, go from 0 to these.
inline constexpr int MAX_NUP_GAP = 60;
inline constexpr int MAX_NUP_MARGIN = 100;

enum class NUpOrientation { Auto, Portrait, Landscape };
enum class NUpOrder { RowByRow, ColumnByColumn };

struct NUpOptions {
    NUpLayout layout{2, 2};
    QSizeF sheet{595.0, 842.0};  // portrait
    NUpOrientation orientation = NUpOrientation::Auto;
    double gap = 8;
    double margin = 20;
    NUpOrder order = NUpOrder::RowByRow;
};

// The sheet size an option set uses: portrait, landscape, or under Auto the one with the
// larger cells (portrait on a tie).
QSizeF nup_sheet_size(const NUpOptions& options);
// The cell size on a sheet; a dimension is 0 when the margins and gaps leave nothing.
QSizeF nup_cell_size(const NUpOptions& options, const QSizeF& sheet);
// The top-left corner of slot i on a sheet (top-left origin).
QPointF nup_cell_origin(const NUpOptions& options, const QSizeF& cell, int slot);
// Where a page of the given size lands in a cell: scaled to fit, centred.
QRectF nup_placement(const QRectF& cell, const QSizeF& page);

// The input has no pages, or the margins and gaps leave no room for the cells: the page
// shows these as warnings, not as failures.
class NUpRefusal : public Error {
public:
    using Error::Error;
};

struct NUpResult {
    int sheets = 0;
};

// Writes the N-up document. Throws NUpRefusal (with the translated text the page shows)
// when the input has no pages or the cells vanish, Error for unreadable inputs and write
// failures.
NUpResult nup_pdf(const QString& input, const QString& output, const NUpOptions& options, const QString& password = {});

}  // namespace folvio
