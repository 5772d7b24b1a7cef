#include "core/allocator.h"

#include <malloc.h>

namespace folvio {

void keep_large_blocks_apart()
{
    // Setting the threshold by hand turns off its raising on free.
    mallopt(M_MMAP_THRESHOLD, int(LARGE_BLOCK_BYTES));
}

}  // namespace folvio
