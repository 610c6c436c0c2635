/*
 * Builds an import record for the tests: one DLL name and a list of imported function names, each
 * copied into the record's fixed-size buffers.
 */
#ifndef WH_TEST_IMPORT_FIXTURES_H
#define WH_TEST_IMPORT_FIXTURES_H

#include <cstring>
#include <vector>

#include "StaticData.h"

// An import-DLL record that imports the given names.
inline IMPORT_DLL_INFO ImportRecord(const std::vector<const char*>& names, const char* dll = "x.dll") {
    IMPORT_DLL_INFO d{};
    strncpy(d.szDllName, dll, sizeof d.szDllName - 1);
    for (const char* n : names) {
        FUNC_NAME f{};
        // Copies at most one byte less than the buffer, so the zeroed last byte still ends a name
        // that is too long.
        strncpy(f.szFuncName, n, sizeof f.szFuncName - 1);
        d.vFuncName.push_back(f);
    }
    return d;
}

#endif
