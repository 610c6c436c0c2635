#include <gtest/gtest.h>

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

void ExpectPeEmpty(const PE_DATA& p) {
    EXPECT_EQ(0u, p.dwSectionHeaderCnt);
    EXPECT_EQ(0, p.nSecurityDirState);
    EXPECT_EQ(0u, p.wDosMagic + p.wMachine + p.wNumberOfSections + p.wSizeOfOptionalHeader + p.wCharacteristics +
                      p.wSubsystem);
    EXPECT_EQ(0u, p.dwSignature | p.dwTimeDateStamp | p.dwSizeOfCode | p.dwSizeOfHeaders | p.dwSizeOfInitializedData |
                      p.dwSizeOfUninitializedData | p.dwFileSize | p.dwAddressOfEntryPoint);
    EXPECT_TRUE(p.vSectionInfo.empty());
    EXPECT_TRUE(p.vOptionalHeaderDataDirectory.empty());
    EXPECT_TRUE(p.vImportDll.empty());
    EXPECT_TRUE(p.vResourceType.empty());
    EXPECT_TRUE(p.vReserved.empty());
}

}  // namespace

TEST(StaticData, AFreshRecordIsAllZero) {
    // Built over dirty memory, so that zeros come from construction.
    alignas(STATIC_DATA) unsigned char storage[sizeof(STATIC_DATA)];
    memset(storage, 0xAB, sizeof storage);
    STATIC_DATA* d = new (storage) STATIC_DATA();
    EXPECT_EQ(0u, d->dwFileType);
    for (DWORD v : d->elfData.dwValue) EXPECT_EQ(0u, v);
    ExpectPeEmpty(d->pesData);
    d->~STATIC_DATA();
}

TEST(StaticData, PeClearLeavesTheElfPartAndTheKindRecordClearResetsAll) {
    STATIC_DATA d;
    Fill(d);
    d.pesData.Clear();
    ExpectPeEmpty(d.pesData);
    EXPECT_EQ(1u, d.dwFileType);
    EXPECT_EQ(5u, d.elfData.dwValue[11]);
    Fill(d);
    d.Clear();
    ExpectPeEmpty(d.pesData);
    EXPECT_EQ(0u, d.dwFileType);
    EXPECT_EQ(0u, d.elfData.dwValue[11]);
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
