/*
 * Tests CPE_Infomation's PE recognition and its two analysis entries, using the PeTest fixture to
 * write files into a temporary folder and to capture the log lines the engine emits. PeBuilder
 * produces a minimal image whose fields the cases change one at a time, and MzFile resizes one to
 * a chosen size with a chosen e_lfanew. IsPE needs the file opened by OpenFileByPath first, while
 * the analysis entries open, check and release on their own and return 0, 1 or -1. Platform
 * helpers count open descriptors and file views, so the tests can check that handles and views are
 * released after each call.
 */
#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <psapi.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <fstream>

#include "HostHandle.h"
#include "PE_Infomation.h"
#include "PeBuilder.h"
#include "PeTestUtil.h"

namespace {

class Analyser : public PeTest {
protected:
    // record and reserved are throwaway outputs, and the last argument must be nonzero, since 0 is
    // rejected as invalid input.
    int ByPath(const std::string& path) {
        CPE_Infomation pe;
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        return pe.AnalysisByPath(path.c_str(), &record, &reserved, 1);
    }
    int ByHandle(const HostHandle& host, const std::string& path, DWORD size) {
        CPE_Infomation pe;
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        // The size goes in twice, as the size and as the final value, so with a size of 0 both
        // make the input invalid.
        return pe.AnalysisByHandle(host.Get(), path.c_str(), size, &record, &reserved, size);
    }
    // IsPE on the file as mapped by path.
    int IsPE(const std::string& bytes) {
        const std::string path = Write("t.bin", bytes);
        CPE_Infomation pe;
        // IsPE reads the view that OpenFileByPath made, so the open must succeed and return 1
        // first.
        EXPECT_EQ(1, pe.OpenFileByPath(path.c_str()));
        return pe.IsPE(path.c_str());
    }
};

std::string MzFile(size_t size, uint32_t lfanew) {
    PeBuilder b;
    // Offset 60 is the DOS header's e_lfanew field, which gives where the NT headers start.
    b.Put32(60, lfanew);
    std::string bytes = b.Bytes();
    // resize both cuts and zero-pads, so MzFile(63, 0) loses part of the 64-byte DOS header and
    // MzFile(0x400, ...) adds zeros after the image.
    bytes.resize(size, '\0');
    return bytes;
}

#if defined(_WIN32)
// Wine counts no handles (its answer is always 0); the test then relies on
// the deletions below, which an open handle or a view would refuse.
int CountOpenDescriptors() {
    DWORD n = 0;
    // The count covers every handle of the process, so only the difference between two calls means
    // anything.
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return static_cast<int>(n);
}

// Wine's ntdll exports wine_get_version, so finding its address marks a process running under
// Wine.
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Views of files of the folder: the kernel names a view's file in its own
// form (a device path), which ends in the folder's unique last name.
int CountMappingsOf(const std::string& folder) {
    // With no backslash, find_last_of gives npos and adding 1 wraps to 0, so the whole folder
    // string is used.
    const std::string leaf = folder.substr(folder.find_last_of('\\') + 1);
    int n = 0;
    MEMORY_BASIC_INFORMATION info;
    // The walk starts at address 0 and moves to the end of each region until VirtualQuery fails
    // past the top of the address space.
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        char name[MAX_PATH * 2];
        // Only the first region of an allocation is counted, so a view split into several regions
        // still counts once.
        if (info.Type == MEM_MAPPED && info.State == MEM_COMMIT && info.BaseAddress == info.AllocationBase &&
            GetMappedFileNameA(GetCurrentProcess(), info.BaseAddress, name, sizeof name) > 0)
            n += std::string(name).find(leaf) != std::string::npos;
    }
    return n;
}
#else
int CountOpenDescriptors() {
    int n = 0;
    // The listing includes "." and ".." and opendir's own descriptor, but these are the same on
    // every call and cancel out in comparisons.
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

int CountMappingsOf(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    // One mapping may appear on several lines, one for each region, which does not matter because
    // the tests only compare counts taken before and after.
    for (std::string line; std::getline(maps, line);) n += line.find(folder) != std::string::npos;
    return n;
}
#endif

}  // namespace

TEST_F(Analyser, PeTestBoundaries) {
    struct Case {
        const char* what;
        std::string bytes;
        int isPe;
    };
    PeBuilder exact;
    // 64 + 248 is the DOS header followed by 248 bytes of NT headers: a 4-byte signature, a
    // 20-byte file header and a 224-byte PE32 optional header. The file therefore ends exactly
    // where they end.
    exact.Resize(64 + 248);
    PeBuilder notZeros;
    notZeros.Put(64, "PE\x01\x02");
    PeBuilder pf;
    pf.Put(64, "PF");
    PeBuilder ia64;
    ia64.SetNt16(PeBuilder::kMachine, 0x200);
    ia64.SetNt16(PeBuilder::kSizeOfOptionalHeader, 240);
    PeBuilder pe32OnX64;
    pe32OnX64.SetNt16(PeBuilder::kMachine, 0x8664);
    PeBuilder unknownMachine;
    unknownMachine.SetNt16(PeBuilder::kMachine, 0x1c0);
    // In the case near 4 GB, 0xFFFFFF80 + 248 is 0x100000078, which in 32 bits would be 0x78 and
    // fit within 0x400 bytes. The expected 0 shows the bound is not checked with a wrapping sum.
    // Only "PE" is compared, so the bytes after it may be anything, and an x64 machine with a PE32
    // optional header still passes.
    const Case cases[] = {
        {"65 bytes, e_lfanew + 248 beyond", MzFile(65, 0), 0},
        {"e_lfanew + 248 == size", exact.Bytes(), 1},
        {"e_lfanew + 248 == size + 1", MzFile(64 + 247, 64), 0},
        {"e_lfanew near 4 GB", MzFile(0x400, 0xFFFFFF80u), 0},
        {"PE followed by other bytes", notZeros.Bytes(), 1},
        {"PF", pf.Bytes(), 0},
        {"Itanium with 240", ia64.Bytes(), 1},
        {"PE32 header in an x64 file", pe32OnX64.Bytes(), 1},
        {"Machine 0x1c0", unknownMachine.Bytes(), 0},
        {"ZM", "ZM" + std::string(0x3fe, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.isPe, IsPE(c.bytes));
    }
    // None of these rejections writes a log line; in the next test, only an optional header size
    // over the limit does.
    EXPECT_TRUE(Lines().empty()) << Lines().size();
}

TEST_F(Analyser, OptionalHeaderSizeLimitsPerMachine) {
    struct Case {
        uint16_t machine, size;
        int isPe;
    } const cases[] = {{0x14c, 224, 1},  {0x14c, 225, 0}, {0x14c, 240, 0}, {0x8664, 240, 1},
                       {0x8664, 241, 0}, {0x200, 241, 0}, {0x8664, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.machine) + "/" + std::to_string(c.size));
        PeBuilder b;
        b.SetNt16(PeBuilder::kMachine, c.machine);
        b.SetNt16(PeBuilder::kSizeOfOptionalHeader, c.size);
        // Clearing the capture for each case lets each case's log lines be compared on their own.
        capture.Clear();
        EXPECT_EQ(c.isPe, IsPE(b.Bytes()));
        const std::vector<LogLine> line = {
            {"ERROR", "CPE_Infomation::IsPE",
             "Fail to *pdwSizeOfOptionalHeader > dwOptionalHeaderSize, Path : " + dir.File("t.bin")}};
        EXPECT_EQ(c.isPe ? std::vector<LogLine>{} : line, Lines());
    }
}

TEST_F(Analyser, StatusOfSmallAndNonPeFiles) {
    // Status 1 marks a file skipped as not PE; here the file is too small at 63 or 64 bytes, since
    // the size must exceed 64.
    EXPECT_EQ(1, ByPath(Write("a", MzFile(63, 0))));
    EXPECT_EQ(1, ByPath(Write("b", MzFile(64, 0)))) << "the size must exceed 64";
    PeBuilder notZeros;
    notZeros.Put(64, "PE\x01\x02");
    // IsPE accepts this file, so the -1 comes from the later read of the NT headers.
    EXPECT_EQ(-1, ByPath(Write("c", notZeros.Bytes()))) << "the NT-header reader refuses it";
    PeBuilder good;
    EXPECT_EQ(0, ByPath(Write("d", good.Bytes())));
    PeBuilder good64(true);
    EXPECT_EQ(0, ByPath(Write("e", good64.Bytes())));
}

TEST_F(Analyser, InvalidInputAndOpenFailures) {
    // DetailLog turns on the failure lines; with it off, as in the next test, the same failures
    // write nothing.
    g_LogSettings.DetailLog = 1;
    CPE_Infomation pe;
    STATIC_DATA record;
    ULONGLONG reserved = 0;
    const std::string good = Write("good", PeBuilder().Bytes());
    EXPECT_EQ(-1, pe.AnalysisByPath(nullptr, &record, &reserved, 1));
    EXPECT_EQ(-1, pe.AnalysisByPath("", &record, &reserved, 1));
    EXPECT_EQ(-1, pe.AnalysisByPath(good.c_str(), nullptr, &reserved, 1));
    EXPECT_EQ(-1, pe.AnalysisByPath(good.c_str(), &record, nullptr, 1));
    EXPECT_EQ(-1, pe.AnalysisByPath(good.c_str(), &record, &reserved, 0));
    EXPECT_EQ(-1, pe.AnalysisByHandle(nullptr, good.c_str(), 10, &record, &reserved, 10));
    // Each of the five bad path calls writes the same single line, and the null host handle writes
    // one line from AnalysisByHandle.
    std::vector<LogLine> want(5, {"ERROR", "CPE_Infomation::AnalysisByPath", "Fail to invalid input data"});
    want.push_back({"ERROR", "CPE_Infomation::AnalysisByHandle", "Fail to invalid input data"});
    EXPECT_EQ(want, Lines());

    capture.Clear();
    const std::string missing = dir.File("missing");
    EXPECT_EQ(-1, ByPath(missing));
    const std::string empty = Write("empty", "");
    EXPECT_EQ(-1, ByPath(empty));
    const HostHandle host(good);
    EXPECT_EQ(-1, ByHandle(host, good, 0)) << "the engine passes the size again as the value";
    {
        CPE_Infomation byHandle;
        // A value of 1 gets through the input check, so the size of 0 fails later, at
        // OpenFileByHandle's size check.
        EXPECT_EQ(-1, byHandle.AnalysisByHandle(host.Get(), good.c_str(), 0, &record, &reserved, 1));
    }
    want = {{"ERROR", "CPE_Infomation::OpenFileByPath", "Fail to create file, Path : " + missing + ", LastErr : 2"},
            {"ERROR", "CPE_Infomation::AnalysisByPath", "Fail to OpenFile == FALSE, Path : " + missing},
            {"ERROR", "CPE_Infomation::OpenFileByPath", "Fail to get file size, Path : " + empty + ", LastErr : *"},
            {"ERROR", "CPE_Infomation::AnalysisByPath", "Fail to OpenFile == FALSE, Path : " + empty},
            {"ERROR", "CPE_Infomation::AnalysisByHandle", "Fail to invalid input data"},
            {"ERROR", "CPE_Infomation::OpenFileByHandle", "Fail to get file size, Path : " + good + ", LastErr : *"},
            {"ERROR", "CPE_Infomation::AnalysisByHandle", "Fail to OpenFile == FALSE, Path : " + good}};
    // A size of 0 is no failed call, so its LastErr is whatever came before.
    std::vector<LogLine> got = Lines();
    // Replaces the trailing LastErr digits with "*", so the comparison ignores a value left over
    // from an earlier call.
    for (LogLine& l : got)
        if (l.text.rfind("Fail to get file size", 0) == 0)
            l.text = std::regex_replace(l.text, std::regex(R"(\d+$)"), "*");
    EXPECT_EQ(want, got);
}

TEST_F(Analyser, WithoutDetailLogFailuresWriteNothing) {
    EXPECT_EQ(-1, ByPath(dir.File("missing")));
    EXPECT_EQ(-1, ByPath(""));
    EXPECT_EQ(1, ByPath(Write("small", "MZ")));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Analyser, ReleasesItsViewAndHandlesAndNeverTheHosts) {
    PeBuilder good;
    PeBuilder notExe;
    // A PE with no characteristic flags set; only what its analysis leaves open is checked, not
    // its result.
    notExe.SetNt16(PeBuilder::kCharacteristics, 0);
    const std::string files[] = {Write("good", good.Bytes()), Write("notexe", notExe.Bytes()),
                                 Write("mz", MzFile(0x400, 0x100000)), Write("tiny", "M"), dir.File("missing")};
    HostHandle host(files[0]);
    ASSERT_NE(nullptr, host.Get());
    // The baselines are taken after the host handle is open, so that handle counts as already
    // held.
    const int fdsBefore = CountOpenDescriptors();
    const int mapsBefore = CountMappingsOf(dir.Path());
    {
        // The counts see what an open analyser holds.
        CPE_Infomation pe;
        ASSERT_EQ(1, pe.OpenFileByPath(files[1].c_str()));
        // One view of files[1] stays mapped for as long as pe lives.
        EXPECT_EQ(mapsBefore + 1, CountMappingsOf(dir.Path()));
#if defined(_WIN32)
        if (UnderWine())
            EXPECT_EQ(0, CountOpenDescriptors());
        else
            EXPECT_LT(fdsBefore, CountOpenDescriptors());
        EXPECT_FALSE(DeleteFileA(files[1].c_str())) << "held open by the analyser";
#else
        EXPECT_LT(fdsBefore, CountOpenDescriptors());
#endif
    }
    // Over fifty rounds, a handle or view leaked by any call would show up as a clear difference
    // in the final counts.
    for (int round = 0; round < 50; ++round) {
        for (const std::string& f : files) ByPath(f);
        EXPECT_EQ(0, ByHandle(host, files[0], static_cast<DWORD>(good.Bytes().size())));
    }
    {
        // The analysis step releases everything before the entry returns.
        CPE_Infomation pe;
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        ASSERT_EQ(0, pe.AnalysisByPath(files[0].c_str(), &record, &reserved, 1));
        // After AnalysisByPath returns 0, the view, the mapping, the file handle and the size are
        // all reset.
        EXPECT_EQ(nullptr, pe.m_pViewBase);
        EXPECT_EQ(nullptr, pe.m_hFileMapping);
        EXPECT_EQ(INVALID_HANDLE_VALUE, pe.m_hFile);
        EXPECT_EQ(0u, pe.m_dwTotalSize);
        EXPECT_EQ(CountMappingsOf(dir.Path()), mapsBefore);
    }
    EXPECT_EQ(fdsBefore, CountOpenDescriptors());
    EXPECT_EQ(mapsBefore, CountMappingsOf(dir.Path()));
    // The host handle still reads the file's first bytes after the ByHandle calls, so they did not
    // close it.
    EXPECT_EQ("MZ", host.Read(2)) << "the host's handle stays usable";
#if defined(_WIN32)
    // The engine opens without sharing deletion: a file it still held
    // open or mapped could not be deleted.
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(DeleteFileA(files[i].c_str())) << files[i] << " " << GetLastError();
#endif
    // Close succeeding shows the handle was still open and belonged to the host.
    EXPECT_TRUE(host.Close());
}

namespace {
// Extends the file to `size` bytes without writing them.
bool ExtendSparse(const std::string& path, uint64_t size) {
#if defined(_WIN32)
    // Share mode 0 opens the file exclusively for the size change.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD unused = 0;
    // FSCTL_SET_SPARSE keeps the extension to more than 4 GB from allocating disk space; its
    // result is not checked.
    DeviceIoControl(f, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && SetEndOfFile(f);
    CloseHandle(f);
    return ok;
#else
    // truncate extends the file with a hole, so no data is written.
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}
}  // namespace

TEST_F(Analyser, SizeByPathIsTheLow32BitsOfTheFileSize) {
    const std::string path = Write("big", PeBuilder().Bytes());
    // The size is 2^32 + 100 bytes, whose low 32 bits are 100.
    ASSERT_TRUE(ExtendSparse(path, (uint64_t{1} << 32) + 100));
    CPE_Infomation pe;
    // In a 32-bit process the open fails with 0 and the analysis returns -1, and Clear resets pe
    // before it is used again.
    if (sizeof(void*) == 4) {
        // A view of the whole file does not fit into a 32-bit process.
        EXPECT_EQ(0, pe.OpenFileByPath(path.c_str()));
        pe.Clear();
        EXPECT_EQ(-1, ByPath(path));
        return;
    }
    ASSERT_EQ(1, pe.OpenFileByPath(path.c_str()));
    // m_dwTotalSize keeps only the low 32 bits, so 0x100000064 becomes 100.
    EXPECT_EQ(100u, pe.m_dwTotalSize);
    EXPECT_EQ(0, pe.IsPE(path.c_str())) << "100 bytes cannot hold the NT headers at 0x40";
    pe.Clear();
    // With a size of 100 the file counts as too small, so the analysis gives status 1, as it does
    // for the small files above.
    EXPECT_EQ(1, ByPath(path));
}
