#pragma once
// The structured text of a page with its styles (font size, bold and italic flags, colour)
// and its pictures, as plain Qt data, for the converters that rebuild a page's text in
// another format. Also the PNG encoder the converters share.
//
// Runs on the calling thread with the document's own context (see context.h); throws
// folvio::Error with MuPDF's message when MuPDF fails.

#include "core/mupdf/owners.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

namespace folvio::mu {

// Span flags, as bit values.
inline constexpr int SPAN_ITALIC = 2;
inline constexpr int SPAN_SERIF = 4;
inline constexpr int SPAN_MONO = 8;
inline constexpr int SPAN_BOLD = 16;

// A run of characters of one line that share font, size and colour.
struct BlockSpan {
    QString text;
    double size = 0;    // points
    int flags = 0;      // SPAN_* bits
    quint32 color = 0;  // packed sRGB: red in bits 16–23, green 8–15, blue 0–7
};

struct BlockLine {
    QRectF box;
    QList<BlockSpan> spans;
};

struct PageBlock {
    enum class Type { Text, Image };
    Type type = Type::Text;
    QRectF box;              // page coordinates, points
    QList<BlockLine> lines;  // text blocks
    QByteArray image_png;    // image blocks, when asked for: the picture as PNG (empty when
                             // MuPDF could not decode it)
    QSize image_pixels;      // image blocks: the picture's own size in pixels
};

// The page's blocks in MuPDF's order (text and image blocks; the page contents without
// annotations), characters clipped to the media box, whitespace as it is and ligatures
// spelt out as their letters ("ﬁ" as "fi"), so that the words of a converted document can
// be searched.
// With image_data, image blocks carry their picture encoded as PNG.
// A picture that cannot be decoded is left out, and so are all pictures of a page whose
// pictures cannot be kept at all (the text is read without them); *pictures_left_out then
// becomes true.
QList<PageBlock> styled_blocks(const Page& page, bool image_data, bool* pictures_left_out = nullptr);

// Removes from the page's resources (and from those of the forms it draws, at any depth)
// every image that MuPDF cannot load or decode, so that the page can be read and drawn
// without it: MuPDF gives up the whole page over one such picture. Changes the document in
// memory only; it must never be saved afterwards. Returns how many images were removed.
int drop_unreadable_images(const Page& page);

// The text of a block's lines, each line's spans concatenated, lines joined by "\n".
QString block_text(const PageBlock& block);

// Encodes an RGB888 or Grayscale8 image as PNG with MuPDF. Throws Error.
QByteArray encode_png(const QImage& image);

}  // namespace folvio::mu
