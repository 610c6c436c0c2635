// The parse proper: header steps, sections, data directories, the walks,
// then the end step on every path.
#include "LogEx.h"
#include "PE_Infomation.h"
#include "whmlscan.h"

namespace {
// The name that Analysis and the helpers it calls write their lines under.
const char* const kAnalysis = "CPE_Infomation::Analysis";

// The 32-bit and 64-bit optional headers share these field names at different offsets, so one
// template copies them from either layout.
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
    // The DOS header is read at offset 0. Its reader logs the specific reason, and this line adds
    // which step failed.
    if (m_csDosHeader.Analysis(path, View(), 0, m_dwTotalSize) != 1) {
        CLogEx::Log("CPE_Infomation::GetDosHeader", LOG_OUT_BOTH, LOG_ERROR, "Fail to m_csDosHeader.Analysis == FALSE");
        return 0;
    }
    return 1;
}

// Every reader guards its own read. The NT-header and section-table
// readers are bounded by the file's size, but a file can shrink under its
// view, and then their step fails as for an unreadable header, the guard's
// line under the step's name.
int CPE_Infomation::GetNtHeader(const char* path) {
    static const char* const kName = "CPE_Infomation::GetNtHeader";
    // Reads at m_dwCurOffset, which Analysis has already moved by e_lfanew. The reader also
    // provides the width flag and header pointers used by later steps.
    if (m_csNtHeader.Analysis(View(), m_dwCurOffset, m_dwTotalSize, {kName, path}) != 1) {
        CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to m_csNtHeader.Analysis == FALSE");
        return 0;
    }
    return 1;
}

int CPE_Infomation::GetSectionHeader(const char* path) {
    static const char* const kName = "CPE_Infomation::GetSectionHeader";
    // The table's length comes from the NT header's file header, so this step must follow a
    // successful GetNtHeader.
    const DWORD count = m_csNtHeader.m_pFileHeader->NumberOfSections;
    if (m_csSectionHeader.Analysis(View(), m_dwCurOffset, count, m_dwTotalSize, {kName, path}) != 1) {
        CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to m_csSectionHeader.Analysis == FALSE");
        return 0;
    }
    // GetPointerOfRawDataFromRVA returns -1 until this pointer is set, and it maps through the
    // index built here.
    m_pvSectionHeader = &m_csSectionHeader.m_vSectionHeader;
    m_RvaIndex.Build(*m_pvSectionHeader);
    m_dwCurOffset += m_csSectionHeader.m_dwSize;
    return 1;
}

int CPE_Infomation::GetPointerOfRawDataFromRVA(DWORD rva, const char* path) {
    // Needs both the table pointer and the NT header pointer of the file's width, which Analysis
    // sets during its header steps.
    if (m_pvSectionHeader == nullptr) return -1;
    const IMAGE_FILE_HEADER* file = m_bIs64 == 1 ? (m_pNtHeader64 ? &m_pNtHeader64->FileHeader : nullptr)
                                                 : (m_pNtHeader32 ? &m_pNtHeader32->FileHeader : nullptr);
    if (file == nullptr || file->NumberOfSections == 0) return -1;
    const int found = m_RvaIndex.Find(rva);
    if (found < 0) return -1;
    const IMAGE_SECTION_HEADER& h = (*m_pvSectionHeader)[static_cast<size_t>(found)];
    // The RVA's distance into its section carries over to the raw data. With VirtualAddress
    // 0x1000, PointerToRawData 0x400 and rva 0x1234, the 32-bit arithmetic gives 0x400 - 0x1000 +
    // 0x1234 = 0x634.
    const DWORD offset = h.PointerToRawData - h.VirtualAddress + rva;
    // An offset equal to the file size is accepted. A larger one is refused, and is logged only
    // when detail is on and a path is given.
    if (offset <= m_dwTotalSize) return static_cast<int>(offset);
    if (DetailLogOn() && path != nullptr)
        CLogEx::Log("CPE_Infomation::GetPointerOfRawDataFromRVA", LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to offset size, Path : %s", path);
    return -1;
}

namespace {

// The five names a section is recorded under, each at most once.
const char* const kSectionNames[] = {".data", ".rdata", ".reloc", ".rsrc", ".text"};

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Which of the five names the header's name is, compared up to its first
// NUL without regard to ASCII case; -1 for none.
int SectionNameIndex(const BYTE (&name)[IMAGE_SIZEOF_SHORT_NAME]) {
    size_t len = 0;
    while (len < IMAGE_SIZEOF_SHORT_NAME && name[len] != 0) ++len;
    for (int i = 0; i < 5; ++i) {
        const char* want = kSectionNames[i];
        // The lengths must match exactly, so ".tex" or ".textbss" never match ".text". The table
        // holds lowercase names, so only the header's bytes are folded.
        if (strlen(want) != len) continue;
        size_t k = 0;
        while (k < len && FoldAscii(static_cast<char>(name[k])) == want[k]) ++k;
        if (k == len) return i;
    }
    return -1;
}

}  // namespace

// Records at most one entry per listed name, in section-table order, with entropy over the
// section's raw bytes as far as the file holds them. Needs m_pvSectionHeader from
// GetSectionHeader.
void CPE_Infomation::RecordSections(const char* path, PE_DATA& pe) {
    bool seen[5] = {};
    int seenCount = 0;
    pe.vSectionInfo.reserve(pe.vSectionInfo.size() + 5);
    for (const IMAGE_SECTION_HEADER& h : *m_pvSectionHeader) {
        if (seenCount == 5) break;
        if (h.SizeOfRawData == 0) continue;
        // Only the second byte is compared case-sensitively: ".TEXT" and
        // ".Data" are not recorded, ".tEXT" is (as ".text").
        if (h.Name[1] != 'd' && h.Name[1] != 'r' && h.Name[1] != 't') continue;
        const int which = SectionNameIndex(h.Name);
        // A repeated name keeps the first matching section's record.
        if (which < 0 || seen[which]) continue;
        seen[which] = true;
        ++seenCount;
        SECTION_INFO info;
        memset(&info, 0, sizeof info);
        memcpy(info.szName, h.Name, IMAGE_SIZEOF_SHORT_NAME);
        info.dwVirtualSize = h.Misc.VirtualSize;
        info.dwSizeOfRawData = h.SizeOfRawData;
        info.dwPointerToRawData = h.PointerToRawData;
        info.fEntropy = 0.0f;
        // A section whose address can't be mapped is still recorded, with entropy 0.
        const int off = GetPointerOfRawDataFromRVA(h.VirtualAddress, path);
        if (off < 0) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to GetPointerOfRawDataFromRVA(psectionHearder->VirtualAddress), VirtualAddress : "
                            "0x%08x, Path : %s",
                            static_cast<unsigned int>(h.VirtualAddress), path);
        } else {
            const DWORD start = static_cast<DWORD>(off);
            // The length is cut to what the file holds. For start 0x600, SizeOfRawData 0x400 and a
            // file of 0x800 bytes, the end is 0xA00, so 0x200 bytes are measured.
            DWORD length = h.SizeOfRawData;
            // The end is taken in 32 bits; when it wraps, the length stays
            // above 2^31 and reads as a negative count (no read at all).
            if (static_cast<DWORD>(start + h.SizeOfRawData) > m_dwTotalSize) length = m_dwTotalSize - start;
            info.fEntropy = CalculateEntropy(path, View() + start, static_cast<int>(length));
        }
        pe.vSectionInfo.push_back(info);
    }
}

// Copies each used data directory as its index, address and size. Returns SMA_STATUS_DOTNET at the
// COM descriptor, so the entries after it are never read.
int CPE_Infomation::RecordDataDirectories(const char* path, PE_DATA& pe) {
    const IMAGE_DATA_DIRECTORY* dirs = m_csNtHeader.m_pDataDirectory;
    pe.vOptionalHeaderDataDirectory.reserve(pe.vOptionalHeaderDataDirectory.size() + IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
    for (DWORD i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        if (dirs[i].VirtualAddress == 0) continue;
        if (i == IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO, "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, Path : %s", path);
            // Entries before the COM descriptor are already pushed, and Analysis ends the parse on
            // this status.
            return SMA_STATUS_DOTNET;
        }
        // With VirtualAddress 0x1F00 and a file of 0x2000 bytes, 0x1F0C fits, so the state is
        // inside. 0x1FF8 gives 0x2004, which is outside.
        if (i == IMAGE_DIRECTORY_ENTRY_SECURITY)
            // A file offset, not an address; the sum wraps in 32 bits.
            pe.nSecurityDirState = static_cast<DWORD>(dirs[i].VirtualAddress + 12) <= m_dwTotalSize
                                       ? SMA_SECURITY_DIR_INSIDE
                                       : SMA_SECURITY_DIR_OUTSIDE;
        pe.vOptionalHeaderDataDirectory.push_back({i, dirs[i].VirtualAddress, dirs[i].Size});
    }
    return SMA_STATUS_ANALYSED;
}

// Passes the first resource directory entry, if there is one, with its file offset to
// GetResourceDirectoryType. It reads the list that RecordDataDirectories filled, so it must run
// after that call.
void CPE_Infomation::ReadResourceTypes(const char* path, STATIC_DATA* pStaticData) {
    const std::vector<DATA_DIRECTORY_INFO>& dirs = pStaticData->pesData.vOptionalHeaderDataDirectory;
    for (size_t k = 0; k < dirs.size(); ++k) {
        if (dirs[k].dwIndex != IMAGE_DIRECTORY_ENTRY_RESOURCE) continue;
        // No path is passed, so a failed mapping is logged here with the entry's index instead of
        // inside the lookup.
        const int off = GetPointerOfRawDataFromRVA(dirs[k].dwVirtualAddress, nullptr);
        if (off < 0) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to dwResourceDirectoryOffset < 0, DataDirectoryIdx : %d", static_cast<int>(k));
            return;
        }
        GetResourceDirectoryType(path, pStaticData, View() + off, static_cast<DWORD>(off));
        return;
    }
}

// Runs the steps in a fixed order, each needing state that the one before it set. Every break
// leads to Clear, so the parser's state is reset after each file.
int CPE_Infomation::Analysis(const char* path, STATIC_DATA* pStaticData) {
    if (DetailLogOn()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO, "start, %s!!!", path);
    // Stays FAILED until the section table is read. After that, only a .NET file changes it, to
    // DOTNET.
    int status = SMA_STATUS_FAILED;
    PE_DATA& pe = pStaticData->pesData;
    // Set before any check, so the record says PE even when the parse fails.
    pStaticData->dwFileType = kFileTypePe;
    // The cursor into the view: 0, then e_lfanew, then past the NT headers, then past the section
    // table.
    m_dwCurOffset = 0;
    do {
        if (GetDosHeader(path) != 1) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetDosHeader == FALSE, Path : %s", path);
            break;
        }
        m_dwCurOffset += static_cast<DWORD>(m_csDosHeader.m_DosHeader.e_lfanew);
        pe.wDosMagic = m_csDosHeader.m_DosHeader.e_magic;
        if (GetNtHeader(path) != 1) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetNtHeader == FALSE, Path : %s", path);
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
        // A file with neither the executable-image nor the DLL flag is not parsed further, but the
        // file header fields above stay recorded.
        if ((file.Characteristics & (IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL)) == 0) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to get EXE or DLL Characteristics, Path : %s",
                            path);
            break;
        }
        if (m_bIs64 == 1)
            CopyOptionalHeader(*m_csNtHeader.m_pOptionalHeader64, pe);
        else
            CopyOptionalHeader(*m_csNtHeader.m_pOptionalHeader32, pe);
        // Native-subsystem images keep status FAILED, with only the header fields recorded so far.
        if (pe.wSubsystem == IMAGE_SUBSYSTEM_NATIVE || pe.wSubsystem == IMAGE_SUBSYSTEM_NATIVE_WINDOWS) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO,
                            "device drivers and native system processes, Path : %s, wSubsystem : %d", path,
                            pe.wSubsystem);
            break;
        }
        if (GetSectionHeader(path) != 1) {
            if (DetailLogOn())
                CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetSectionHeader == FALSE, Path : %s", path);
            break;
        }
        pe.dwSectionHeaderCnt = static_cast<DWORD>(m_csSectionHeader.m_vSectionHeader.size());
        status = SMA_STATUS_ANALYSED;
        RecordSections(path, pe);
        if (RecordDataDirectories(path, pe) == SMA_STATUS_DOTNET) {
            status = SMA_STATUS_DOTNET;
            break;
        }
        {
            IMPORT_DLL_INFO scratch;
            memset(scratch.szDllName, 0, sizeof scratch.szDllName);
            GetDirectoryEntryImport(path, pStaticData, &scratch);
        }
        ReadResourceTypes(path, pStaticData);
        // The entry point and file size are set only on the full path. A .NET file or a failed
        // parse leaves them untouched.
        if (m_bIs64 == 1)
            pe.dwAddressOfEntryPoint = m_csNtHeader.m_pOptionalHeader64->AddressOfEntryPoint;
        else
            pe.dwAddressOfEntryPoint = m_csNtHeader.m_pOptionalHeader32->AddressOfEntryPoint;
        pe.dwFileSize = m_dwTotalSize;
    } while (false);
    // Reached by every break and by the normal end.
    Clear();
    if (DetailLogOn()) CLogEx::Log(kAnalysis, LOG_OUT_BOTH, LOG_INFO, "end, %s!!!", path);
    return status;
}
