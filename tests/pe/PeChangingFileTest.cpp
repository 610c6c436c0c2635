// Files that shrink under their view, host sizes past the end of the file,
// and the import walk at the very end of a file.
#include <cstdlib>
#include <cstring>

#include "HostHandle.h"
#include "PE_Infomation.h"
#include "PeImages.h"
#include "PeTestUtil.h"

namespace {

class ChangingFile : public PeTest {
protected:
    // Maps the file and passes the PE test, then tries to cut the file to
    // `cutTo` bytes before the analysis step reads it: cutError is 0 when
    // the file was cut, else the error that refused it.
    int AnalyseCutAfterMapping(const PeBuilder& pe, size_t cutTo) {
        path = Write("img.exe", pe.Bytes());
        record.Clear();
        CPE_Infomation analyser;
        if (analyser.OpenFileByPath(path.c_str()) != 1 || analyser.IsPE(path.c_str()) != 1) return 99;
#if defined(_WIN32)
        if (outsideWine) {
            cutError = CutOutsideWine(path, cutTo);
        } else {
            // Any process would need write access, which the analyser's
            // share mode denies (and a view would refuse the cut after that).
            HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            cutError = ERROR_SUCCESS;
            if (writer == INVALID_HANDLE_VALUE) {
                cutError = GetLastError();
            } else {
                LARGE_INTEGER at;
                at.QuadPart = static_cast<LONGLONG>(cutTo);
                if (!SetFilePointerEx(writer, at, nullptr, FILE_BEGIN) || !SetEndOfFile(writer))
                    cutError = GetLastError();
                CloseHandle(writer);
            }
        }
#else
        // Another process cuts it.
        const std::string cut = "truncate -s " + std::to_string(cutTo) + " '" + path + "'";
        if (std::system(cut.c_str()) != 0) return 98;
        cutError = 0;
#endif
        return analyser.Analysis(path.c_str(), &record);
    }
#if defined(_WIN32)
    // Wine's share modes and its refusal to cut a mapped file hold between
    // its own processes only: a program of the host system, started here,
    // cuts the file as on POSIX. 0 when it did.
    static unsigned long CutOutsideWine(const std::string& file, size_t size) {
        using UnixName = char*(CDECL*)(const WCHAR*);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        WCHAR wide[MAX_PATH];
        if (unixName == nullptr || MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH) == 0) return 1;
        char* name = unixName(wide);
        if (name == nullptr) return 1;
        // Wine hands the host program its arguments unquoted: a name with
        // a space would be two.
        std::string command = "Z:\\usr\\bin\\truncate -s " + std::to_string(size) + " " + name;
        const bool oneWord = strchr(name, ' ') == nullptr;
        HeapFree(GetProcessHeap(), 0, name);
        if (!oneWord) return 1;
        // Wine starts a host program without waiting for it and gives no
        // handle to wait on: the size tells when it is done.
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return GetLastError();
        if (pi.hThread != nullptr) CloseHandle(pi.hThread);
        if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
        for (int wait = 0; wait < 3000; ++wait) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
                data.nFileSizeLow == size)
                return 0;
            Sleep(10);
        }
        return ERROR_TIMEOUT;
    }
    bool outsideWine = false;
#endif
    std::string path;
    STATIC_DATA record;
    unsigned long cutError = 1;
};

#if defined(_WIN32)
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#endif

std::vector<std::string> DllNames(const STATIC_DATA& record) {
    std::vector<std::string> out;
    for (const IMPORT_DLL_INFO& d : record.pesData.vImportDll) {
        std::string entry = d.szDllName;
        for (const FUNC_NAME& f : d.vFuncName) entry += std::string(":") + f.szFuncName;
        out.push_back(entry);
    }
    return out;
}

}  // namespace

TEST_F(ChangingFile, HeadersCutAwayUnderTheViewEndInTheGuardsLine) {
    struct Case {
        const char* what;
        uint32_t lfanew;
        const char* step;
        const char* failure;
    };
    // The NT headers wholly on the second page, or ending where it starts so
    // that only the section table lies there.
    const Case cases[] = {
        {"NT headers", 0x1000, "CPE_Infomation::GetNtHeader", "Fail to m_csNtHeader.Analysis == FALSE"},
        {"section table", 0x1000 - 248, "CPE_Infomation::GetSectionHeader",
         "Fail to m_csSectionHeader.Analysis == FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.MoveNtHeaders(c.lfanew);
        pe.AddSection(".text", 0x1000, 0x1000, 0x1400, 0x400);
        pe.Resize(0x2000);
        capture.Clear();
#if defined(_WIN32)
        // Windows, and Wine to its own programs, refuse to cut the file
        // while the analyser holds it: the analysis reads the whole file, as
        // it does with no one trying to cut it.
        outsideWine = false;
        EXPECT_EQ(0, AnalyseCutAfterMapping(pe, 0x1000));
        EXPECT_EQ(static_cast<unsigned long>(ERROR_SHARING_VIOLATION), cutError);
        EXPECT_EQ(pe.Bytes(), ReadWholeFile(path)) << "the file is whole";
        EXPECT_TRUE(Lines().empty());
        STATIC_DATA whole;
        CPE_Infomation fresh;
        ULONGLONG reserved = 0;
        ASSERT_EQ(0, fresh.AnalysisByPath(path.c_str(), &whole, &reserved, 1));
        EXPECT_EQ(0x2000u, record.pesData.dwFileSize);
        ASSERT_EQ(1u, record.pesData.vSectionInfo.size());
        ASSERT_EQ(1u, whole.pesData.vSectionInfo.size());
        EXPECT_STREQ(whole.pesData.vSectionInfo[0].szName, record.pesData.vSectionInfo[0].szName);
        EXPECT_EQ(whole.pesData.vSectionInfo[0].fEntropy, record.pesData.vSectionInfo[0].fEntropy);
        EXPECT_EQ(whole.pesData.wMachine, record.pesData.wMachine);
        if (!UnderWine()) continue;
        // x86 Wine under qemu's emulation (WH_I386_EMULATION=1) gets the
        // lost page's fault with no trap number and raises an illegal
        // instruction, which no guard takes.
        const char* emulated = getenv("WH_I386_EMULATION");
        if (sizeof(void*) == 4 && emulated != nullptr && strcmp(emulated, "1") == 0) continue;
        // Under Wine a host program cuts it all the same, and the read of
        // the lost page is an access violation, not Windows' in-page error:
        // the guard takes it as on POSIX.
        outsideWine = true;
        capture.Clear();
        const char* const fault = "EXCEPTION_ACCESS_VIOLATION(0xc0000005)";
#else
        const char* const fault = "EXCEPTION_IN_PAGE_ERROR(0xc0000006)";
#endif
        EXPECT_EQ(-1, AnalyseCutAfterMapping(pe, 0x1000));
        EXPECT_EQ(0u, cutError);
        const std::vector<LogLine> want = {
            {"ERROR", c.step, std::string("Fail to occur except, ExceptionErr : ") + fault + ", Path : " + path},
            {"ERROR", c.step, c.failure}};
        EXPECT_EQ(want, Lines());
    }
}

TEST_F(ChangingFile, AHostSizePastTheEndOfTheFileIsRefused) {
    // 4,096 bytes whose NT headers start at 3,996: a host size of 8,192
    // would put them inside the bounds but past the file's last page.
    PeBuilder pe;
    pe.MoveNtHeaders(3996);
    pe.Resize(4096);
    const std::string file = Write("short.exe", pe.Bytes());
    const HostHandle host(file);
    ASSERT_NE(nullptr, host.Get());
    g_LogSettings.DetailLog = 1;
    ULONGLONG reserved = 0;
    for (DWORD size : {4097u, 8192u, 1u << 20}) {
        SCOPED_TRACE(size);
        CPE_Infomation analyser;
        capture.Clear();
        EXPECT_EQ(-1, analyser.AnalysisByHandle(host.Get(), file.c_str(), size, &record, &reserved, size));
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ("CPE_Infomation::OpenFileByHandle", Lines()[0].caller);
        EXPECT_EQ(0u, Lines()[0].text.rfind("Fail to map view of file, Path : " + file, 0)) << Lines()[0].text;
    }
    // The true size maps, and the PE test finds the headers past the end.
    CPE_Infomation analyser;
    EXPECT_EQ(1, analyser.AnalysisByHandle(host.Get(), file.c_str(), 4096, &record, &reserved, 4096));
}

TEST_F(ChangingFile, ThunkArrayAtTheEndOfTheFile) {
    // The middle DLL's thunk array starts exactly at the end of the file.
    // After a whole number of pages nothing is readable there, as on Windows,
    // and the walk goes on without that DLL's names; inside the last page
    // the memory is readable, the first entry does not fit and the walk ends.
    struct Case {
        uint32_t size;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0x4000, {"first.dll:One", "end.dll", "next.dll:Three"}},
        {0x10000, {"first.dll:One", "end.dll", "next.dll:Three"}},
        {0x20000, {"first.dll:One", "end.dll", "next.dll:Three"}},
        {0x4400, {"first.dll:One"}},
        {0x4004, {"first.dll:One"}},
    };
    for (bool pe64 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + (pe64 ? " PE32+" : " PE32"));
            PeBuilder pe(pe64);
            // The raw size runs past the file, so that the array's address
            // maps to the offset of the file's end.
            pe.AddSection(".text", kVaBase, 0x40000, kRawBase, c.size - kRawBase + 0x1000);
            pe.Resize(c.size);
            WriteImports(pe, {{"first.dll", {"One"}}, {"end.dll", {"Two"}}, {"next.dll", {"Three"}}});
            pe.Put32(kRawBase + 20, Rva(c.size));
            path = Write("end.exe", pe.Bytes());
            ASSERT_EQ(c.size, pe.Bytes().size());
            record.Clear();
            // Several runs, so that what else is mapped around the view
            // differs between them.
            g_LogSettings.DetailLog = 1;
            for (int run = 0; run < 3; ++run) {
                CPE_Infomation analyser;
                ULONGLONG reserved = 0;
                record.Clear();
                capture.Clear();
                ASSERT_EQ(0, analyser.AnalysisByPath(path.c_str(), &record, &reserved, 1));
                EXPECT_EQ(c.want, DllNames(record));
                const LogLine unreadable{"ERROR", "CPE_Infomation::GetDirectoryEntryImport",
                                         "Fail to IsReadableMemory(pThunkData), ImportDescriptorCnt : 2"};
                bool saw = false;
                for (const LogLine& l : Lines()) saw |= l == unreadable;
                EXPECT_EQ(c.want.size() == 3, saw);
            }
            g_LogSettings.DetailLog = 0;
        }
    }
}
