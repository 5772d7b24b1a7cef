#include "core/allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace folvio {
namespace {

// A block the compiler cannot drop: written, and its address escapes.
void* touched_block(std::size_t bytes)
{
    void* p = std::malloc(bytes);
    std::memset(p, 1, bytes);
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

TEST(Allocator, APageImageSizedBlockGetsItsOwnMappingAfterALargerOneWasFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
    keep_large_blocks_apart();
    // Left to itself, the allocator would now serve blocks up to 8 MB from the heap.
    std::free(touched_block(std::size_t(8) << 20));
    for (const std::size_t bytes : {LARGE_BLOCK_BYTES, std::size_t(3) << 20}) {
        const auto before = mallinfo2().hblks;
        void* block = touched_block(bytes);
        const auto during = mallinfo2().hblks;
        std::free(block);
        EXPECT_EQ(during, before + 1) << bytes << " bytes";
        EXPECT_EQ(mallinfo2().hblks, before) << bytes << " bytes: the mapping goes back when the block is freed";
    }
#endif
}

}  // namespace
}  // namespace folvio
