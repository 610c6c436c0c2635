#ifndef WH_PE_INFOMATION_H
#define WH_PE_INFOMATION_H

#include <vector>

#include "PE_DosHeader.h"
#include "PE_Info.h"
#include "PE_NtHeader.h"
#include "PE_SectionBody.h"
#include "PE_SectionHeader.h"
#include "PeRvaIndex.h"
#include "StaticData.h"

// The analyser of one PE file: maps it read-only, tests it and fills the
// caller's static-data record.
class CPE_Infomation : public CPE_Info {
public:
    CPE_Infomation();
    ~CPE_Infomation() override;
    void Clear() override;

    int OpenFileByPath(const char* path);
    // The host keeps its handle; only the view is the analyser's.
    int OpenFileByHandle(HANDLE hFileMapping, const char* path, DWORD size);
    int IsPE(const char* path);

    // The two entry operations. reserved must not be NULL and value not 0;
    // neither is otherwise used.
    int AnalysisByPath(const char* path, STATIC_DATA* pStaticData, void* reserved, DWORD value);
    int AnalysisByHandle(HANDLE hFileMapping, const char* path, DWORD size, STATIC_DATA* pStaticData, void* reserved,
                         DWORD value);

    int Analysis(const char* path, STATIC_DATA* pStaticData);

    // File offset of a relative virtual address (signed; -1 when it maps to
    // nothing). A path allows its one failure line.
    int GetPointerOfRawDataFromRVA(DWORD rva, const char* path);
    // Shannon entropy in bits per byte, in single precision.
    static float CalculateEntropy(const char* path, const BYTE* bytes, int length);
    // 1 when the record has no import directory, else 0.
    int GetDirectoryEntryImport(const char* path, STATIC_DATA* pStaticData, IMPORT_DLL_INFO* pImportDll);
    // 1 when both passes over the root's entries completed, else 0.
    int GetResourceDirectoryType(const char* path, STATIC_DATA* pStaticData, const BYTE* pResourceDirectory,
                                 DWORD dwResourceDirectoryOffset);

    CPE_DosHeader m_csDosHeader;
    CPE_NtHeader m_csNtHeader;
    CPE_SectionHeader m_csSectionHeader;
    CPE_SectionBody m_csSectionBody;
    IMAGE_NT_HEADERS32* m_pNtHeader32;
    IMAGE_NT_HEADERS64* m_pNtHeader64;
    std::vector<IMAGE_SECTION_HEADER>* m_pvSectionHeader;
    BOOL m_bIs64;
    HANDLE m_hFile;
    HANDLE m_hFileMapping;
    LPVOID m_pViewBase;
    DWORD m_dwCurOffset;
    DWORD MaxFuncNameLen;
    // Built with the section table, for GetPointerOfRawDataFromRVA.
    CPeRvaIndex m_RvaIndex;

private:
    int GetDosHeader(const char* path);
    // The path is for the guard's line only.
    int GetNtHeader(const char* path);
    int GetSectionHeader(const char* path);
    void RecordSections(const char* path, PE_DATA& pe);
    // 7 at a COM descriptor, else 0.
    int RecordDataDirectories(const char* path, PE_DATA& pe);
    void ReadResourceTypes(const char* path, STATIC_DATA* pStaticData);
    const BYTE* View() const { return static_cast<const BYTE*>(m_pViewBase); }
};

#endif
