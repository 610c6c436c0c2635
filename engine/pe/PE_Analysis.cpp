// The parse proper: header steps, then the end step on every path.
#include "LogEx.h"
#include "PE_Infomation.h"

namespace {
bool Detail() { return g_LogSettings.DetailLog != 0; }
const char* const kAnalysis = "CPE_Infomation::Analysis";

template <class OptionalHeader>
void CopyOptionalHeader(const OptionalHeader& opt, PE_DATA& pe) {
    pe.dwSizeOfCode = opt.SizeOfCode;
    pe.dwSizeOfInitializedData = opt.SizeOfInitializedData;
    pe.dwSizeOfUninitializedData = opt.SizeOfUninitializedData;
    pe.dwSizeOfHeaders = opt.SizeOfHeaders;
    pe.wSubsystem = opt.Subsystem;
}
}  // namespace

int CPE_Infomation::GetDosHeader(const char* path) {
    if (m_csDosHeader.Analysis(path, View(), 0, m_dwTotalSize) != 1) {
        CLogEx::Log("CPE_Infomation::GetDosHeader", LOG_OUT_BOTH, LOG_ERROR, "Fail to m_csDosHeader.Analysis == FALSE");
        return 0;
    }
    return 1;
}

int CPE_Infomation::GetNtHeader() {
    if (m_csNtHeader.Analysis(View(), m_dwCurOffset, m_dwTotalSize) != 1) {
        CLogEx::Log("CPE_Infomation::GetNtHeader", LOG_OUT_BOTH, LOG_ERROR, "Fail to m_csNtHeader.Analysis == FALSE");
        return 0;
    }
    return 1;
}

int CPE_Infomation::GetSectionHeader() {
    const DWORD count = m_csNtHeader.m_pFileHeader->NumberOfSections;
    if (m_csSectionHeader.Analysis(View(), m_dwCurOffset, count, m_dwTotalSize) != 1) {
        CLogEx::Log("CPE_Infomation::GetSectionHeader", LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to m_csSectionHeader.Analysis == FALSE");
        return 0;
    }
    m_pvSectionHeader = &m_csSectionHeader.m_vSectionHeader;
    m_dwCurOffset += m_csSectionHeader.m_dwSize;
    return 1;
}

int CPE_Infomation::Analysis(const char* path, STATIC_DATA* pStaticData) {
    if (Detail()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO, "start, %s!!!", path);
    int status = -1;
    PE_DATA& pe = pStaticData->pesData;
    pStaticData->dwFileType = 1;
    m_dwCurOffset = 0;
    do {
        if (GetDosHeader(path) != 1) {
            if (Detail()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetDosHeader == FALSE, Path : %s", path);
            break;
        }
        m_dwCurOffset += static_cast<DWORD>(m_csDosHeader.m_DosHeader.e_lfanew);
        pe.wDosMagic = m_csDosHeader.m_DosHeader.e_magic;
        if (GetNtHeader() != 1) {
            if (Detail()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetNtHeader == FALSE, Path : %s", path);
            break;
        }
        m_bIs64 = m_csNtHeader.m_bIs64;
        if (m_bIs64 == 1)
            m_pNtHeader64 = m_csNtHeader.m_pNtHeader64;
        else
            m_pNtHeader32 = m_csNtHeader.m_pNtHeader32;
        m_dwCurOffset += m_csNtHeader.m_dwSize;
        const IMAGE_FILE_HEADER& file = *m_csNtHeader.m_pFileHeader;
        pe.dwSignature = m_csNtHeader.m_pNtHeader32->Signature;
        pe.wMachine = file.Machine;
        pe.wNumberOfSections = file.NumberOfSections;
        pe.dwTimeDateStamp = file.TimeDateStamp;
        pe.wSizeOfOptionalHeader = file.SizeOfOptionalHeader;
        pe.wCharacteristics = file.Characteristics;
        if ((file.Characteristics & (IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL)) == 0) {
            if (Detail())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to get EXE or DLL Characteristics, Path : %s", path);
            break;
        }
        if (m_bIs64 == 1)
            CopyOptionalHeader(*m_csNtHeader.m_pOptionalHeader64, pe);
        else
            CopyOptionalHeader(*m_csNtHeader.m_pOptionalHeader32, pe);
        if (pe.wSubsystem == IMAGE_SUBSYSTEM_NATIVE || pe.wSubsystem == IMAGE_SUBSYSTEM_NATIVE_WINDOWS) {
            if (Detail())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO,
                            "device drivers and native system processes, Path : %s, wSubsystem : %d", path,
                            pe.wSubsystem);
            break;
        }
        if (GetSectionHeader() != 1) {
            if (Detail())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetSectionHeader == FALSE, Path : %s", path);
            break;
        }
        pe.dwSectionHeaderCnt = static_cast<DWORD>(m_csSectionHeader.m_vSectionHeader.size());
        status = 0;
    } while (false);
    Clear();
    if (Detail()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO, "end, %s!!!", path);
    return status;
}
