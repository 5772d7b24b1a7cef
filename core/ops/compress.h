#pragma once
// The compression engine: up to three independent passes over a PDF (Ghostscript, MuPDF,
// qpdf), the smallest result kept, and nothing written unless it is smaller than the input.

#include "core/error.h"

#include <QString>
#include <functional>
#include <vector>

namespace folvio {

struct CompressLevel {
    const char* key;
    int dpi;
    int jpeg_quality;
    bool gray;
    const char* gs_preset;  // nullptr: no Ghostscript pass
    int mono_dpi;
};

// "extreme", "recommended", "low", in the page's combo box order.
extern const std::vector<CompressLevel> COMPRESS_LEVELS;
// The settings of a level key; an unknown key gets the "recommended" settings without a
// Ghostscript preset.
CompressLevel compress_level(const QString& key);

// The absolute path of the Ghostscript console program, or an empty string.
QString _find_gs();

// Called with (stage, current, total) at every report; returning false cancels.
using CompressProgress = std::function<bool(const QString& stage, int current, int total)>;

// Nothing any pass wrote was smaller than the input. Its message reads
// "No gain: <input KB> KB → <best KB> KB".
class NoGainError : public Error {
public:
    using Error::Error;
};

struct CompressResult {
    qint64 input_size = 0;
    qint64 output_size = 0;
    QString winner;  // "ghostscript", "mupdf" or "qpdf"
    // Every candidate's size (−1 for a pass that produced nothing), in pass order.
    qint64 sizes[3] = {-1, -1, -1};
};

// Compresses source into destination at a level. Throws NoGainError, CancelledError, or
// Error (no pass produced a file; the destination is one of the inputs). The destination is
// written only on success, through a temporary file beside it; every temporary file of the
// run is gone when this returns or throws. A running Ghostscript is stopped at once when the
// progress callback asks to cancel (it is asked several times a second while Ghostscript
// runs). `gs_path` overrides the Ghostscript lookup (empty: _find_gs; "-": no Ghostscript).
// A protected source (opened with password, or the one remembered for it) gives a result
// protected as it is: same method, passwords and permissions. Ghostscript does not run on
// it, as it would write the document decrypted; no decrypted copy is written at all.
CompressResult _compress_pdf(const QString& source, const QString& destination, const QString& level = QStringLiteral("recommended"),
                             const CompressProgress& progress = {}, const QString& gs_path = QString(),
                             const QString& password = QString());

// The Ghostscript arguments of pass A (without the program itself).
QStringList ghostscript_arguments(const CompressLevel& level, const QString& input, const QString& output);

}  // namespace folvio
