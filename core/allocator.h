#pragma once
// How the process's allocator treats large blocks.
//
// Page images are blocks of megabytes that live for a moment, made and freed by several
// render threads. The C library gives a block above its threshold a mapping of its own, but
// raises that threshold each time such a block is freed; after the first few page images,
// the next ones are carved from the heaps the threads share, and the heaps keep the freed
// memory in pieces too small to hand back. A long read then grows by tens of megabytes for
// nothing. With a fixed threshold every large block keeps its own mapping and goes back to
// the system when it is freed.

#include <cstddef>

namespace folvio {

// Blocks of this size and above get a mapping of their own (a page image at fit width is
// several megabytes; a thumbnail, a glyph or a parsed object stays in the heap).
inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t(256) << 10;

// Fixes the threshold at LARGE_BLOCK_BYTES for the rest of the process. Called once at start,
// before the render threads exist.
void keep_large_blocks_apart();

}  // namespace folvio
