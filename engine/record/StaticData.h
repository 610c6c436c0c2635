// The per-file record that the PE parser fills and the predictors read.
// It holds values only, never pointers into the mapped file.
#ifndef WH_STATIC_DATA_H
#define WH_STATIC_DATA_H

#include <vector>

#include "whplatform.h"

// Imported names and DLL names, terminator included.
#define MAX_FUNCNAME 200

struct SECTION_INFO {
    char szName[9];
    DWORD dwVirtualSize;
    DWORD dwSizeOfRawData;
    DWORD dwPointerToRawData;
    float fEntropy;
};

struct DATA_DIRECTORY_INFO {
    DWORD dwIndex;
    DWORD dwVirtualAddress;
    DWORD dwSize;
};

// One imported function name.
struct FUNC_NAME {
    char szFuncName[MAX_FUNCNAME];
};

struct IMPORT_DLL_INFO {
    char szDllName[MAX_FUNCNAME];
    std::vector<FUNC_NAME> vFuncName;
};

struct RESOURCE_TYPE_INFO {
    DWORD dwIsNamed;
    int nTypeId;
};

struct ELF_DATA {
    DWORD dwValue[12];
};

struct PE_DATA {
    PE_DATA();
    ~PE_DATA();
    void Clear();

    DWORD dwSectionHeaderCnt;
    int nSecurityDirState;
    WORD wDosMagic;
    DWORD dwSignature;
    DWORD dwTimeDateStamp;
    WORD wMachine;
    WORD wNumberOfSections;
    WORD wSizeOfOptionalHeader;
    WORD wCharacteristics;
    DWORD dwSizeOfCode;
    DWORD dwSizeOfHeaders;
    DWORD dwSizeOfInitializedData;
    DWORD dwSizeOfUninitializedData;
    WORD wSubsystem;
    std::vector<SECTION_INFO> vSectionInfo;
    std::vector<DATA_DIRECTORY_INFO> vOptionalHeaderDataDirectory;
    std::vector<IMPORT_DLL_INFO> vImportDll;
    std::vector<RESOURCE_TYPE_INFO> vResourceType;
    std::vector<ULONGLONG> vReserved;
    DWORD dwFileSize;
    DWORD dwAddressOfEntryPoint;
};

struct STATIC_DATA {
    STATIC_DATA();
    ~STATIC_DATA();
    void Clear();

    PE_DATA pesData;
    ELF_DATA elfData;
    // Which kind of file the parser recorded: kFileTypePe or kFileTypeElf;
    // kFileTypeNone once cleared.
    DWORD dwFileType;
};

const DWORD kFileTypeNone = 0;
const DWORD kFileTypePe = 1;
const DWORD kFileTypeElf = 2;

#endif
