// The import walk: DLL names and the names of the functions imported from
// them by name, read in place and bounded by the file.
#include "LogEx.h"
#include "PE_Infomation.h"
#include "PeGuard.h"
#include "PeView.h"

namespace {

const char* const kImport = "CPE_Infomation::GetDirectoryEntryImport";

// Log lines are cut at about 1 KB, so a longer name prints the same from a
// copy of its first 1 KB; that keeps a file of long names linear.
const size_t kLoggedNameChars = 1024;

// NUL-terminated strings of the view, found in bounded time.
class CNameFinder {
public:
    explicit CNameFinder(const CPeView& view) : m_view(view), m_lastNul(-2) {}

    // The string at offset: false when its NUL would lie past the end of
    // the file. Only the first `limit` bytes are searched; *length is then
    // `limit` or more for a longer string.
    bool Find(uint64_t offset, size_t limit, size_t* length) {
        if (offset > m_view.Size()) return false;
        const size_t remain = m_view.Size() - static_cast<size_t>(offset);
        const size_t span = remain < limit ? remain : limit;
        const void* nul = memchr(m_view.At(offset), 0, span);
        if (nul != nullptr) {
            *length = static_cast<size_t>(static_cast<const BYTE*>(nul) - m_view.At(offset));
            return true;
        }
        *length = limit;
        // Terminated further on exactly when the file's last NUL lies there.
        return static_cast<int64_t>(offset) + static_cast<int64_t>(span) <= LastNul();
    }

private:
    int64_t LastNul() {
        if (m_lastNul == -2) {
            m_lastNul = -1;
            for (int64_t i = static_cast<int64_t>(m_view.Size()) - 1; i >= 0; --i) {
                if (*m_view.At(static_cast<uint64_t>(i)) == 0) {
                    m_lastNul = i;
                    break;
                }
            }
        }
        return m_lastNul;
    }

    const CPeView& m_view;
    int64_t m_lastNul;
};

bool PrintableDllName(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7A) return false;
    }
    return true;
}

// What the thunk walk leaves to the descriptor loop.
enum class ThunkEnd { ArrayEnded, WalkEnds };

// The shared state of one import walk.
struct ImportWalk {
    CPE_Infomation& analyser;
    const CPeView& view;
    CNameFinder& names;
    uint64_t thunkSize;
    // Thunk arrays of a sound file are disjoint, so all of them hold at
    // most size / thunkSize entries; descriptors that share one array
    // would otherwise multiply the time and the record's size.
    uint64_t thunkBudget;
};

// Names imported by name from the thunk array at thunkOff, appended to the
// DLL's record; WalkEnds when the array or a name runs past the file.
ThunkEnd WalkThunks(ImportWalk& walk, uint64_t thunkOff, IMPORT_DLL_INFO* pImportDll) {
    const ULONGLONG ordinalFlag = walk.thunkSize == 8 ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    for (int thunkCnt = 1;; ++thunkCnt) {
        const uint64_t entryAt = thunkOff + walk.thunkSize * static_cast<uint64_t>(thunkCnt - 1);
        ULONGLONG entry = 0;
        if (!walk.view.Copy(entryAt, &entry, walk.thunkSize) || walk.thunkBudget == 0) return ThunkEnd::WalkEnds;
        --walk.thunkBudget;
        if (entry == 0) return ThunkEnd::ArrayEnded;
        if (entry & ordinalFlag) continue;
        const int hintOff = walk.analyser.GetPointerOfRawDataFromRVA(static_cast<DWORD>(entry), nullptr);
        if (hintOff < 0) {
            if (DetailLogOn()) {
                if (walk.thunkSize == 8)
                    CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                                "Fail to GetPointerOfRawDataFromRVA(pThunkData->u1.AddressOfData), "
                                "VirtualAddress : 0x%llx, ThunkDataCnt : %d",
                                static_cast<unsigned long long>(entry), thunkCnt);
                else
                    CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                                "Fail to GetPointerOfRawDataFromRVA(pThunkData->u1.AddressOfData), "
                                "VirtualAddress : 0x%08x, ThunkDataCnt : %d",
                                static_cast<unsigned int>(entry), thunkCnt);
            }
            continue;
        }
        const uint64_t funcAt = static_cast<uint64_t>(hintOff) + 2;
        size_t funcLen = 0;
        if (!walk.names.Find(funcAt, MAX_FUNCNAME, &funcLen)) return ThunkEnd::WalkEnds;
        if (funcLen > walk.analyser.MaxFuncNameLen || funcLen > MAX_FUNCNAME - 1) continue;
        // Appended zeroed (value-initialised) and filled in place: no second
        // copy of the entry.
        pImportDll->vFuncName.emplace_back();
        walk.view.Copy(funcAt, pImportDll->vFuncName.back().szFuncName, funcLen);
    }
}

}  // namespace

int CPE_Infomation::GetDirectoryEntryImport(const char* path, STATIC_DATA* pStaticData, IMPORT_DLL_INFO* pImportDll) {
    return PeGuarded({kImport, path}, 0, [&]() -> int {
        const std::vector<DATA_DIRECTORY_INFO>& dirs = pStaticData->pesData.vOptionalHeaderDataDirectory;
        size_t k = 0;
        while (k < dirs.size() && dirs[k].dwIndex != IMAGE_DIRECTORY_ENTRY_IMPORT) ++k;
        if (k == dirs.size()) {
            if (DetailLogOn())
                CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR, "Fail to get IMAGE_DIRECTORY_ENTRY_IMPORT, Path : %s",
                            path);
            return 1;
        }
        const int off = GetPointerOfRawDataFromRVA(dirs[k].dwVirtualAddress, nullptr);
        if (off < 0) {
            if (DetailLogOn())
                CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to GetPointerOfRawDataFromRVA(pStaticData->pesData.vOptionalHeaderDataDirectory["
                            "dwDataDirectoryIdx].dwVirtualAddress), VirtualAddress : 0x%08x, DataDirectoryIdx : %d",
                            static_cast<unsigned int>(dirs[k].dwVirtualAddress), static_cast<int>(k));
            return 0;
        }
        const CPeView view(View(), m_dwTotalSize);
        CNameFinder names(view);
        // Room for the DLLs and names of a common file, so that the lists
        // do not grow one step at a time.
        pStaticData->pesData.vImportDll.reserve(16);
        pImportDll->vFuncName.reserve(128);
        const uint64_t thunkSize = m_csNtHeader.m_bIs64 == 1 ? 8 : 4;
        ImportWalk walk{*this, view, names, thunkSize, m_dwTotalSize / thunkSize};
        for (int descriptorCnt = 1;; ++descriptorCnt) {
            const uint64_t at = static_cast<uint64_t>(off) + 20ull * static_cast<uint64_t>(descriptorCnt - 1);
            IMAGE_IMPORT_DESCRIPTOR desc;
            memset(&desc, 0, sizeof desc);
            if (!view.Read(at + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name), &desc.Name)) return 0;
            if (desc.Name == 0) return 0;
            memset(pImportDll->szDllName, 0, sizeof pImportDll->szDllName);
            pImportDll->vFuncName.clear();
            const int nameOff = GetPointerOfRawDataFromRVA(desc.Name, nullptr);
            if (nameOff < 0) {
                if (DetailLogOn())
                    CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                                "Fail to GetPointerOfRawDataFromRVA(pImportDescriptor->Name), VirtualAddress : 0x%08x, "
                                "ImportDescriptorCnt : %d",
                                static_cast<unsigned int>(desc.Name), descriptorCnt);
                continue;
            }
            size_t nameLen = 0;
            if (!names.Find(static_cast<uint64_t>(nameOff), MAX_FUNCNAME, &nameLen)) return 0;
            if (nameLen >= MAX_FUNCNAME) {
                if (DetailLogOn()) {
                    char shown[kLoggedNameChars + 1] = {};
                    size_t shownLen = 0;
                    names.Find(static_cast<uint64_t>(nameOff), kLoggedNameChars, &shownLen);
                    memcpy(shown, view.At(static_cast<uint64_t>(nameOff)),
                           shownLen < kLoggedNameChars ? shownLen : kLoggedNameChars);
                    CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR, "Fail to nDllNameLen < MAX_FUNCNAME, DllName : %s",
                                shown);
                }
                continue;
            }
            view.Copy(static_cast<uint64_t>(nameOff), pImportDll->szDllName, nameLen);
            if (nameLen == 0 || !PrintableDllName(pImportDll->szDllName, nameLen)) continue;

            if (!view.Read(at + offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk), &desc.OriginalFirstThunk))
                return 0;
            if (desc.OriginalFirstThunk == 0 &&
                !view.Read(at + offsetof(IMAGE_IMPORT_DESCRIPTOR, FirstThunk), &desc.FirstThunk))
                return 0;
            const DWORD thunkRva = desc.OriginalFirstThunk != 0 ? desc.OriginalFirstThunk : desc.FirstThunk;
            const int thunkOff = GetPointerOfRawDataFromRVA(thunkRva, nullptr);
            if (thunkOff <= 0) {
                if (DetailLogOn()) {
                    if (desc.OriginalFirstThunk != 0)
                        CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                                    "Fail to GetPointerOfRawDataFromRVA(pImportDescriptor->OriginalFirstThunk), "
                                    "VirtualAddress : 0x%08x, ImportDescriptorCnt : %d",
                                    static_cast<unsigned int>(desc.OriginalFirstThunk), descriptorCnt);
                    else
                        CLogEx::Log(
                            kImport, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to GetPointerOfRawDataFromRVA(pImportDescriptor->FirstThunk), VirtualAddress : "
                            "0x%08x, ImportDescriptorCnt : %d",
                            static_cast<unsigned int>(desc.FirstThunk), descriptorCnt);
                }
            } else if (IsReadableMemory(view.At(static_cast<uint64_t>(thunkOff))) != 0) {
                if (DetailLogOn())
                    CLogEx::Log(kImport, LOG_OUT_BOTH, LOG_ERROR,
                                "Fail to IsReadableMemory(pThunkData), ImportDescriptorCnt : %d", descriptorCnt);
            } else {
                if (WalkThunks(walk, static_cast<uint64_t>(thunkOff), pImportDll) == ThunkEnd::WalkEnds) return 0;
            }
            pStaticData->pesData.vImportDll.push_back(*pImportDll);
        }
    });
}
