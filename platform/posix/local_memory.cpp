// LocalAlloc / LocalFree over the C heap.
#include <cstdlib>

#include "whplatform.h"

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // LPTR is the only form in use; every block is zero-filled.
    (void)uFlags;
    void* block = std::calloc(1, uBytes == 0 ? 1 : uBytes);
    if (block == nullptr) SetLastError(8 /* ERROR_NOT_ENOUGH_MEMORY */);
    return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}
