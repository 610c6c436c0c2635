/*
 * Builds, resets and destroys the per-file record. Every scalar returns to zero, every vector is
 * emptied, the ELF values are zero-filled and the file type returns to kFileTypeNone. A record
 * reused for the next file therefore keeps nothing from the one before.
 */
#include "StaticData.h"

#include <cstring>

PE_DATA::PE_DATA()
    : dwSectionHeaderCnt(0),
      nSecurityDirState(0),
      wDosMagic(0),
      dwSignature(0),
      dwTimeDateStamp(0),
      wMachine(0),
      wNumberOfSections(0),
      wSizeOfOptionalHeader(0),
      wCharacteristics(0),
      dwSizeOfCode(0),
      dwSizeOfHeaders(0),
      dwSizeOfInitializedData(0),
      dwSizeOfUninitializedData(0),
      wSubsystem(0),
      dwFileSize(0),
      dwAddressOfEntryPoint(0) {
    // Construction and reuse share one reset path, so a field added to Clear is reset in both
    // cases.
    Clear();
}

// Members go in reverse order of declaration: vReserved first, vSectionInfo
// last, each IMPORT_DLL_INFO freeing its names before vImportDll's storage.
PE_DATA::~PE_DATA() = default;

void PE_DATA::Clear() {
    dwSectionHeaderCnt = 0;
    nSecurityDirState = 0;
    wDosMagic = 0;
    dwSignature = 0;
    dwTimeDateStamp = 0;
    wMachine = 0;
    wNumberOfSections = 0;
    wSizeOfOptionalHeader = 0;
    wCharacteristics = 0;
    dwSizeOfCode = 0;
    dwSizeOfHeaders = 0;
    dwSizeOfInitializedData = 0;
    dwSizeOfUninitializedData = 0;
    wSubsystem = 0;
    dwFileSize = 0;
    dwAddressOfEntryPoint = 0;
    vSectionInfo.clear();
    vOptionalHeaderDataDirectory.clear();
    vImportDll.clear();
    vResourceType.clear();
    vReserved.clear();
}

STATIC_DATA::STATIC_DATA() : elfData(), dwFileType(kFileTypeNone) {
    // ELF_DATA is a plain array of DWORDs, so memset zeroes it fully.
    memset(&elfData, 0, sizeof elfData);
    Clear();
}

STATIC_DATA::~STATIC_DATA() = default;

void STATIC_DATA::Clear() {
    // Emptying vImportDll also releases each entry's own vFuncName storage.
    pesData.Clear();
    memset(&elfData, 0, sizeof elfData);
    // kFileTypeNone tells readers that neither parser has filled this record.
    dwFileType = kFileTypeNone;
}
