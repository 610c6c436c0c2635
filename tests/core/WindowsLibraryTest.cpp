// whmlscan.dll as a Windows host loads it: its export table read from the
// file, its version resource, and its load step.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "whmlscan.h"

namespace {

// Reads the file in binary mode. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Copies the bytes in host order, which matches the little-endian PE fields on a little-endian
// host.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::string& b, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The export table of a PE file as the format lays it out, read from the
// file's bytes: (ordinal, name) in name order.
std::vector<std::pair<uint32_t, std::string>> ExportsOf(const std::string& path) {
    const std::string b = ReadAll(path);
    std::vector<std::pair<uint32_t, std::string>> out;
    // Offset 0x3C holds the offset of the "PE\0\0" signature. The COFF file header follows it,
    // with the section count at +6 and the optional header's size at +20.
    const uint32_t nt = U32(b, 0x3C);
    const uint16_t sections = U16(b, nt + 6);
    const uint16_t optionalSize = U16(b, nt + 20);
    // The optional header starts after the 4-byte signature and the 20-byte file header, hence
    // +24.
    const size_t optional = nt + 24;
    // Magic 0x20B marks PE32+, whose data directories start 16 bytes later. The export entry, the
    // first directory, is therefore at 112 instead of 96.
    const bool pe32plus = U16(b, optional) == 0x20B;
    const uint32_t exportRva = U32(b, optional + (pe32plus ? 112 : 96));
    // The section headers follow the optional header, 40 bytes each.
    const size_t table = optional + optionalSize;
    // Maps an RVA to a file offset through the section that holds it: virtual address at +12, raw
    // size at +16, raw offset at +20. For example, va 0x2000, raw 0x600 and rva 0x2010 give 0x610.
    // Returns 0 when no section holds the RVA.
    auto offset = [&](uint32_t rva) -> size_t {
        for (uint16_t i = 0; i < sections; ++i) {
            const size_t s = table + 40u * i;
            const uint32_t va = U32(b, s + 12), size = U32(b, s + 16), raw = U32(b, s + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return 0;
    };
    const size_t dir = offset(exportRva);
    // In the export directory, the ordinal base is at +16, the name count at +24, the name pointer
    // table at +32 and the ordinal table at +36.
    const uint32_t base = U32(b, dir + 16), names = U32(b, dir + 24);
    const size_t namePointers = offset(U32(b, dir + 32)), ordinals = offset(U32(b, dir + 36));
    for (uint32_t i = 0; i < names; ++i) {
        // Export names are NUL-terminated in the file, so c_str() plus the offset reads up to that
        // terminator.
        const std::string name = b.c_str() + offset(U32(b, namePointers + 4u * i));
        // The ordinal is the base plus the 16-bit ordinal-table entry at the name's index. With
        // base 1, the first name's entry of 0 gives ordinal 1.
        out.emplace_back(base + U16(b, ordinals + 2u * i), name);
    }
    return out;
}

// Opens with SYNCHRONIZE only. The handle is closed at once, so the check itself keeps no mutex
// alive.
bool MutexExists(const char* name) {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (h == nullptr) return false;
    CloseHandle(h);
    return true;
}

// A fresh folder per call, named from the process id and tick count so that separate runs do not
// share it. Trailing separators are stripped so that dir + "\\name" has a single separator.
std::string TempFolder() {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() /
        ("whlib." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount()));
    std::filesystem::create_directories(p);
    std::string s = p.string();
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return s;
}

// GetProcAddress returns FARPROC, or null for an unknown name. The conversion goes through void*
// to F, so a missing export gives a null F for the ASSERT to catch.
template <typename F>
F Export(HMODULE lib, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

}  // namespace

TEST(WindowsLibrary, ExportsExactlyTheThirteenFunctionsAtTheirOrdinals) {
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {1, "SMACreateInstance"},
        {2, "SMADecryptWhmFile"},
        {3, "SMAEncryptWhmFile"},
        {4, "SMAGetDigitalSignInfoByPath"},
        {5, "SMAGetStaticMLAnalysisByFile"},
        {6, "SMAGetStaticMLAnalysisByHandle"},
        {7, "SMAGetStaticMLAnalysisClassification"},
        {8, "SMAGetStaticMLAnalysisDataByFile"},
        {9, "SMAGetStaticMLAnalysisDataByHandle"},
        {10, "SMAGetStaticMLAnalysisFeature"},
        {11, "SMALoadTranningSet"},
        {12, "SMAReleaseInstance"},
        {13, "SMASetLogInfo"},
    };
    // Vector equality checks names, ordinals, count and order together.
    EXPECT_EQ(expected, ExportsOf(WH_LIBRARY_PATH));
}

TEST(WindowsLibrary, VersionResourceCarriesTheEngineVersion) {
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource, and the ASSERT stops there.
    const DWORD size = GetFileVersionInfoSizeA(WH_LIBRARY_PATH, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(WH_LIBRARY_PATH, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // MAKELONG puts its second argument in the high word. Major 2 over minor 1, then 23242 over
    // 1008, gives "2.1.23242.1008".
    EXPECT_EQ(MAKELONG(1, 2), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(1008, 23242), fixed->dwFileVersionLS);
    char* text = nullptr;
    UINT textSize = 0;
    // The FileVersion text from the string table must equal both the header's macro and the
    // literal below.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\FileVersion", reinterpret_cast<void**>(&text),
                               &textSize));
    EXPECT_STREQ(WHMLSCAN_VERSION, text);
    EXPECT_STREQ("2.1.23242.1008", text);
}

// The logger is built at load (its mutex exists while the library is
// loaded), DllMain records the library's file name, and unloading closes
// the mutex. This host has no logger of its own.
TEST(WindowsLibrary, LoadRecordsItsNameAndUnloadClosesTheLogMutex) {
    const char* const mutexName = "Global\\DERAZ_wh_library_tests_LOG_1";
    EXPECT_FALSE(MutexExists(mutexName));
    HMODULE lib = LoadLibraryA(WH_LIBRARY_PATH);
    ASSERT_NE(nullptr, lib) << GetLastError();
    EXPECT_TRUE(MutexExists(mutexName)) << "the logger created its mutex at load";

    auto setLog = Export<decltype(&SMASetLogInfo)>(lib, "SMASetLogInfo");
    auto create = Export<decltype(&SMACreateInstance)>(lib, "SMACreateInstance");
    auto release = Export<decltype(&SMAReleaseInstance)>(lib, "SMAReleaseInstance");
    // This export takes no arguments and is expected to return 1.
    auto stub = Export<decltype(&SMAGetStaticMLAnalysisFeature)>(lib, "SMAGetStaticMLAnalysisFeature");
    ASSERT_TRUE(setLog && create && release && stub);
    const std::string dir = TempFolder();
    setLog(dir.c_str(), "lib", "host", 0, 1);
    EXPECT_EQ(1, create());
    EXPECT_EQ(1, stub());
    EXPECT_EQ(1, release());
    const std::string log = ReadAll(dir + "\\lib.01");
    // The Windows log line ends in "\r\n", and the search includes it.
    EXPECT_NE(std::string::npos, log.find("[host] [INFO] [SMASetLogInfo] ModuleName : whmlscan.dll, "
                                          "Version : 2.1.23242.1008, DetailLog : 1\r\n"))
        << log;

    // FreeLibrary returns nonzero on success. A named mutex vanishes when its last handle closes,
    // so the check after it shows that the library kept none open.
    ASSERT_TRUE(FreeLibrary(lib));
    EXPECT_FALSE(MutexExists(mutexName)) << "the exit routine closed the mutex at unload";
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing after the assertions have run.
    std::filesystem::remove_all(dir, ec);
}

// A library file name that does not fit the 100-character buffer leaves
// the recorded name empty rather than cut or overrun.
TEST(WindowsLibrary, AnOverlongLibraryFileNameIsRecordedEmpty) {
    const std::string dir = TempFolder();
    const std::string copy = dir + "\\lib" + std::string(110, 'w') + ".dll";
    // TRUE makes the copy fail if the target exists. The folder is fresh, so it should not exist.
    ASSERT_TRUE(CopyFileA(WH_LIBRARY_PATH, copy.c_str(), TRUE));
    HMODULE lib = LoadLibraryA(copy.c_str());
    ASSERT_NE(nullptr, lib) << GetLastError();
    auto setLog = Export<decltype(&SMASetLogInfo)>(lib, "SMASetLogInfo");
    ASSERT_NE(nullptr, setLog);
    setLog(dir.c_str(), "long", "host", 0, 0);
    EXPECT_NE(std::string::npos, ReadAll(dir + "\\long.01").find("ModuleName : , Version : 2.1.23242.1008"));
    FreeLibrary(lib);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Writes a marker line and flushes it before any test runs, so a reader sees it even when stdout
// is a pipe and a test hangs or crashes.
int main(int argc, char** argv) {
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
