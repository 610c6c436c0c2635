#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FeatureVectorV1.h"
#include "FeatureVectorV2.h"
#include "StaticData.h"

namespace {

void Fill(STATIC_DATA& d) {
    d.dwFileType = 1;
    d.elfData.dwValue[11] = 5;
    PE_DATA& p = d.pesData;
    p.dwSectionHeaderCnt = 3;
    p.nSecurityDirState = -1;
    p.wDosMagic = 0x5a4d;
    p.dwSignature = 0x4550;
    p.dwTimeDateStamp = p.dwSizeOfCode = p.dwSizeOfHeaders = p.dwSizeOfInitializedData = 7;
    p.dwSizeOfUninitializedData = p.dwFileSize = p.dwAddressOfEntryPoint = 9;
    p.wMachine = p.wNumberOfSections = p.wSizeOfOptionalHeader = p.wCharacteristics = p.wSubsystem = 2;
    p.vSectionInfo.push_back(SECTION_INFO{".text", 1, 2, 3, 4.0f});
    p.vOptionalHeaderDataDirectory.push_back({1, 2, 3});
    IMPORT_DLL_INFO dll{};
    for (int i = 0; i < 1000; ++i) dll.vFuncName.push_back(FUNC_NAME{"CreateFileA"});
    p.vImportDll.assign(20, dll);
    p.vResourceType.push_back({1, -1});
    p.vReserved.push_back(1);
}

// What the readers of a record see of it: the vectors of both model
// versions (version 1's without list matches), the imported names that the
// matching walks, the security state that the result carries, the kind
// that picks the predictor and the ELF values.
struct Seen {
    std::string v2, v1, imports, security, kind, elf;
    bool operator==(const Seen& o) const {
        return v2 == o.v2 && v1 == o.v1 && imports == o.imports && security == o.security && kind == o.kind &&
               elf == o.elf;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "v2 " << s.v2 << "\nv1 " << s.v1 << "\nimports " << s.imports.substr(0, 200) << "\nsecurity "
               << s.security << " kind " << s.kind << "\nelf " << s.elf;
}

template <class T>
std::string Joined(const T* values, size_t count) {
    std::ostringstream out;
    for (size_t i = 0; i < count; ++i) out << values[i] << ' ';
    return out.str();
}

Seen SeenOf(const STATIC_DATA& d) {
    Seen seen;
    float v2[FEATURE_COUNT_V2] = {};
    BuildFeatureVectorV2(&d, v2);
    seen.v2 = Joined(v2, FEATURE_COUNT_V2);
    API_FEATURE_LIST list;
    FillApiFeatureScalars(&d, list);
    float v1[FEATURE_COUNT_V1] = {};
    BuildFeatureVectorV1(list, v1);
    seen.v1 = Joined(v1, FEATURE_COUNT_V1);
    for (const IMPORT_DLL_INFO& dll : d.pesData.vImportDll) {
        seen.imports += std::string(dll.szDllName) + ":";
        for (const FUNC_NAME& f : dll.vFuncName) seen.imports += std::string(f.szFuncName) + ",";
    }
    seen.security = std::to_string(d.pesData.nSecurityDirState);
    seen.kind = std::to_string(d.dwFileType);
    seen.elf = Joined(d.elfData.dwValue, 12);
    return seen;
}

}  // namespace

TEST(StaticData, AFreshRecordReadsAsZeroedMemoryDoes) {
    // One built over dirty memory, one over zeros: whatever the
    // construction leaves unset differs between them.
    alignas(STATIC_DATA) unsigned char dirty[sizeof(STATIC_DATA)];
    alignas(STATIC_DATA) unsigned char zeros[sizeof(STATIC_DATA)];
    memset(dirty, 0xAB, sizeof dirty);
    memset(zeros, 0, sizeof zeros);
    STATIC_DATA* d = new (dirty) STATIC_DATA();
    STATIC_DATA* z = new (zeros) STATIC_DATA();
    EXPECT_EQ(SeenOf(*z), SeenOf(*d));
    EXPECT_TRUE(d->pesData.vReserved.empty()) << "the reserved count is always 0";
    EXPECT_EQ(0u, d->dwFileType) << "no parse has touched it";
    d->~STATIC_DATA();
    z->~STATIC_DATA();
}

// The engine clears its record before the parse, which only appends: a
// used record, cleared, reads as a fresh one. The PE part's clear keeps the
// kind and the ELF values; the record's resets them too.
TEST(StaticData, AClearedRecordReadsAsAFreshOne) {
    const Seen fresh = SeenOf(STATIC_DATA());
    STATIC_DATA d;
    Fill(d);
    const Seen filled = SeenOf(d);
    // Every part of what is read differs once filled.
    EXPECT_NE(fresh.v2, filled.v2);
    EXPECT_NE(fresh.v1, filled.v1);
    EXPECT_NE(fresh.imports, filled.imports);
    EXPECT_NE(fresh.security, filled.security);
    EXPECT_NE(fresh.kind, filled.kind);
    EXPECT_NE(fresh.elf, filled.elf);

    d.pesData.Clear();
    STATIC_DATA kindAndElf;
    kindAndElf.dwFileType = d.dwFileType;
    kindAndElf.elfData = d.elfData;
    EXPECT_EQ(SeenOf(kindAndElf), SeenOf(d));
    EXPECT_EQ(filled.kind, SeenOf(d).kind);
    EXPECT_EQ(filled.elf, SeenOf(d).elf);

    Fill(d);
    d.Clear();
    EXPECT_EQ(fresh, SeenOf(d));
}

TEST(StaticData, ElementsAreCopiedWithTheirNameLists) {
    STATIC_DATA d;
    Fill(d);
    IMPORT_DLL_INFO copy = d.pesData.vImportDll[0];
    d.Clear();
    ASSERT_EQ(1000u, copy.vFuncName.size()) << "a copy owns its own list";
    EXPECT_STREQ("CreateFileA", copy.vFuncName[999].szFuncName);
    // Destroying a filled record frees every list (the sanitizer build
    // checks for leaks).
    auto* filled = new STATIC_DATA();
    Fill(*filled);
    delete filled;
}
