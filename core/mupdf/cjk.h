#pragma once
// Which of MuPDF's built-in CJK fonts shows a character: text that WinAnsi cannot hold is
// set in these (inserted text of the editor, imported documents).

#include <mupdf/fitz.h>

namespace folvio::mu {

// The CJK collection of a character (FZ_ADOBE_KOREA, FZ_ADOBE_JAPAN or FZ_ADOBE_GB), or −1
// for other characters.
inline int cjk_ordering(char32_t u)
{
    if ((u >= 0x1100 && u <= 0x11ff) || (u >= 0x3130 && u <= 0x318f) || (u >= 0xac00 && u <= 0xd7af))
        return FZ_ADOBE_KOREA;
    if (u >= 0x3040 && u <= 0x30ff)
        return FZ_ADOBE_JAPAN;
    if ((u >= 0x2e80 && u <= 0x2fdf) || (u >= 0x3000 && u <= 0x303f) || (u >= 0x3100 && u <= 0x312f) || (u >= 0x3190 && u <= 0x9fff) ||
        (u >= 0xf900 && u <= 0xfaff) || (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xffef) || (u >= 0x20000 && u <= 0x3ffff))
        return FZ_ADOBE_GB;
    return -1;
}

}  // namespace folvio::mu
