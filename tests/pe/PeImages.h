// Crafted images for the analysis tests: one section ".text" whose raw
// bytes at 0x400 map from VA 0x1000, so file offset = rva - 0xC00, and an
// import table written into it.
#ifndef WH_TEST_PE_IMAGES_H
#define WH_TEST_PE_IMAGES_H

#include <string>
#include <vector>

#include "PeBuilder.h"

constexpr uint32_t kRawBase = 0x400, kVaBase = 0x1000, kSectionSize = 0x4000;
inline uint32_t Rva(uint32_t fileOffset) { return fileOffset - kRawBase + kVaBase; }

inline PeBuilder SectionImage(bool pe64 = false) {
    PeBuilder pe(pe64);
    pe.AddSection(".text", kVaBase, kSectionSize, kRawBase, kSectionSize);
    pe.Resize(kRawBase + kSectionSize);
    return pe;
}

struct ImportDll {
    std::string name;
    std::vector<std::string> functions;  // "#n" imports by ordinal n
    bool viaFirstThunk = false;          // OriginalFirstThunk 0
};

// Descriptors at 0x400, thunks from 0x800, names from 0x1800.
inline void WriteImports(PeBuilder& pe, const std::vector<ImportDll>& dlls) {
    uint32_t desc = kRawBase, thunks = 0x800, names = 0x1800;
    const uint32_t thunkSize = pe.Is64() ? 8 : 4;
    for (const ImportDll& dll : dlls) {
        pe.Put(names, dll.name + std::string(1, '\0'));
        pe.Put32(desc + 12, Rva(names));
        names += static_cast<uint32_t>(dll.name.size()) + 1;
        pe.Put32(desc + (dll.viaFirstThunk ? 16 : 0), Rva(thunks));
        for (const std::string& f : dll.functions) {
            uint64_t entry;
            if (f[0] == '#') {
                entry = std::stoull(f.substr(1)) | (pe.Is64() ? 0x8000000000000000ull : 0x80000000ull);
            } else {
                pe.Put(names, std::string("\x01\x00", 2) + f + std::string(1, '\0'));
                entry = Rva(names);
                names += static_cast<uint32_t>(f.size()) + 3;
            }
            if (pe.Is64())
                pe.Put64(thunks, entry);
            else
                pe.Put32(thunks, static_cast<uint32_t>(entry));
            thunks += thunkSize;
        }
        thunks += thunkSize;  // the terminating 0 entry
        desc += 20;
    }
    pe.SetDirectory(1, Rva(kRawBase), 20 * static_cast<uint32_t>(dlls.size() + 1));
}

#endif
