// The resource walk: the types at the root of the resource tree.
#include "LogEx.h"
#include "PE_Infomation.h"
#include "PeGuard.h"
#include "PeView.h"

// Appends one entry to vResourceType for each root entry of the resource directory at the given
// view offset that leads to a subdirectory; entries that point straight at data are skipped. A
// named entry is stored with dwIsNamed 1 and id -1; any other entry stores the low 16 bits of
// Name. Example: with 1 named entry and 2 id entries, the entries are read at offsets d+16, d+24
// and d+32. The function returns 0 for bad input, for a read outside the view or after a fault,
// and entries already appended stay in the list. It returns 1 otherwise.
int CPE_Infomation::GetResourceDirectoryType(const char* path, STATIC_DATA* pStaticData, const BYTE* pResourceDirectory,
                                             DWORD dwResourceDirectoryOffset) {
    static const char* const kName = "CPE_Infomation::GetResourceDirectoryType";
    if (pStaticData == nullptr || pResourceDirectory == nullptr || dwResourceDirectoryOffset == 0) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return 0;
    }
    return PeGuarded({kName, path}, 0, [&]() -> int {
        const CPeView view(View(), m_dwTotalSize);
        const uint64_t d = dwResourceDirectoryOffset;
        WORD counts[2] = {};
        if (!view.Read(d + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfNamedEntries), &counts)) return 0;
        // The position runs on from the named entries into the id entries.
        const uint64_t entries = uint64_t{counts[0]} + counts[1];
        for (uint64_t g = 0; g < entries; ++g) {
            IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
            if (!view.Read(d + sizeof(IMAGE_RESOURCE_DIRECTORY) + 8 * g, &entry)) return 0;
            if ((entry.OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) == 0) continue;
            RESOURCE_TYPE_INFO type;
            if (entry.Name & IMAGE_RESOURCE_NAME_IS_STRING) {
                type.dwIsNamed = 1;
                type.nTypeId = -1;
            } else {
                type.dwIsNamed = 0;
                type.nTypeId = static_cast<int>(entry.Name & 0xFFFF);
            }
            pStaticData->pesData.vResourceType.push_back(type);
        }
        return 1;
    });
}
