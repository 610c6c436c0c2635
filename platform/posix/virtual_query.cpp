/*
 * Answers the Windows VirtualQuery call on POSIX for one address. Views registered with the layer
 * are answered from their recorded ViewRange. Any other address is looked up in /proc/self/maps,
 * whose lines the kernel lists in ascending address order, and the containing mapping's
 * permissions become Windows protect, state and type values. An address between mappings is
 * reported as a free region bounded by its neighbours, or by 0 and kUserSpaceEnd. Success returns
 * the structure's size; failure returns 0 with the last error set.
 */
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "internal.h"

namespace {

// Above this lies the kernel's half of the address space.
constexpr uintptr_t kUserSpaceEnd = uintptr_t{1} << 47;

// Only r, w and x count, so "r-xp" gives PAGE_EXECUTE_READ, and "---p" gives 0, which callers
// report as reserved rather than committed.
DWORD ProtectFromPerms(const char* perms) {
    const bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : 0;
}

}  // namespace

SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(lpAddress);
    if (lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION) || addr >= kUserSpaceEnd) {
        SetLastError(EINVAL);
        return 0;
    }
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // A view of this layer is read-only shared memory over the file's pages
    // and no access for the rest of its range, which is what the maps file
    // would say; asking the registry spares reading and parsing that file
    // on every query of a mapped file.
    const void* viewBase = nullptr;
    whplatform::ViewRange range{};
    if (whplatform::FindView(lpAddress, &viewBase, &range)) {
        MEMORY_BASIC_INFORMATION info{};
        const uintptr_t start = reinterpret_cast<uintptr_t>(viewBase);
        // The page size is a power of two, so masking rounds down: with 4096-byte pages,
        // 0x7f001234 becomes 0x7f001000.
        const uintptr_t pageOf = addr & ~(page - 1);
        // The region ends where the readable pages end, or past them at the end of the reserved
        // range.
        const bool readable = addr - start < range.readable;
        const uintptr_t end = start + (readable ? range.readable : range.reserved);
        info.BaseAddress = reinterpret_cast<LPVOID>(pageOf);
        info.AllocationBase = const_cast<LPVOID>(viewBase);
        info.AllocationProtect = PAGE_READONLY;
        info.RegionSize = end - pageOf;
        info.State = readable ? MEM_COMMIT : MEM_RESERVE;
        info.Protect = readable ? PAGE_READONLY : 0;
        info.Type = MEM_MAPPED;
        *lpBuffer = info;
        return sizeof(MEMORY_BASIC_INFORMATION);
    }
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        whplatform::SetLastErrorFromErrno();
        return 0;
    }
    // These bound the gap holding addr: the end of the last mapping at or below it and the start
    // of the first mapping above it.
    uintptr_t freeStart = 0, freeEnd = kUserSpaceEnd;
    bool found = false;
    MEMORY_BASIC_INFORMATION info{};
    char line[512];
    while (fgets(line, sizeof line, maps) != nullptr) {
        uintptr_t start = 0, end = 0;
        char perms[5] = {};
        // %4s takes the four permission letters such as "rw-s"; a line that does not parse is
        // skipped.
        if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
        if (end <= addr) {
            freeStart = end;
            continue;
        }
        // Maps are sorted, so a mapping starting past addr means addr lies in a gap and no later
        // line can hold it.
        if (start > addr) {
            freeEnd = start;
            break;
        }
        const DWORD protect = ProtectFromPerms(perms);
        info.BaseAddress = reinterpret_cast<LPVOID>(addr & ~(page - 1));
        // Each maps line is reported as its own allocation.
        info.AllocationBase = reinterpret_cast<LPVOID>(start);
        info.AllocationProtect = protect;
        info.RegionSize = end - (addr & ~(page - 1));
        info.State = protect != 0 ? MEM_COMMIT : MEM_RESERVE;
        info.Protect = protect;
        info.Type = perms[3] == 's' ? MEM_MAPPED : MEM_PRIVATE;
        found = true;
        break;
    }
    fclose(maps);
    // Mappings ending at 0x1000 and starting at 0x5000 with addr 0x3000 give a free region at
    // 0x1000 of size 0x4000.
    if (!found) {
        info.BaseAddress = reinterpret_cast<LPVOID>(freeStart);
        info.RegionSize = freeEnd - freeStart;
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
    }
    *lpBuffer = info;
    return sizeof(MEMORY_BASIC_INFORMATION);
}
