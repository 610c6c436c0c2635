// Faults while reading the mapped view: one line with the code and the
// path, the operation's fixed result, and the process goes on.
// The in-page cases cut a mapped file, which Windows refuses (the Windows
// services test shows it); under Wine only a program outside Wine can, and
// the lost page then raises an access violation (the changing-file test
// shows it): they are POSIX's. The access violations run on both.
#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "HostHandle.h"
#include "PE_Infomation.h"
#include "PeBuilder.h"
#include "PeTestUtil.h"
#include "whplatform/exception_guard.h"

namespace {

const char* const kAccess = "Fail to occur except, ExceptionErr : EXCEPTION_ACCESS_VIOLATION(0xc0000005), Path : ";
#if !defined(_WIN32)
const char* const kInPage = "Fail to occur except, ExceptionErr : EXCEPTION_IN_PAGE_ERROR(0xc0000006), Path : ";
#endif

class Guard : public PeTest {};

// Memory whose first `readable` bytes hold `bytes` and whose rest, up to
// `size`, faults on every access.
class PartlyReadable {
public:
    PartlyReadable(const std::string& bytes, size_t readable, size_t size) : m_size(size) {
#if defined(_WIN32)
        m_base = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (m_base != nullptr && readable > 0 && VirtualAlloc(m_base, readable, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            m_base = nullptr;
#else
        m_base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_base == MAP_FAILED) m_base = nullptr;
        if (m_base != nullptr && mprotect(static_cast<char*>(m_base) + readable, size - readable, PROT_NONE) != 0)
            m_base = nullptr;
#endif
        if (m_base != nullptr) memcpy(m_base, bytes.data(), std::min(bytes.size(), readable));
    }
    ~PartlyReadable() {
        if (m_base == nullptr) return;
#if defined(_WIN32)
        VirtualFree(m_base, 0, MEM_RELEASE);
#else
        munmap(m_base, m_size);
#endif
    }
    void* Base() const { return m_base; }

private:
    void* m_base = nullptr;
    size_t m_size;
};

// The analyser reading `view` as the file's view (not its own: released
// here, not by the analyser).
struct BorrowedView {
    BorrowedView(CPE_Infomation& pe, void* view, DWORD size) : pe(pe) {
        pe.m_pViewBase = view;
        pe.m_dwTotalSize = size;
    }
    ~BorrowedView() { pe.m_pViewBase = nullptr; }
    CPE_Infomation& pe;
};

// The file of the walks' cases: the section's raw data, the import and the
// resource directories lie in its second and third pages.
std::string WalksImage() {
    PeBuilder b;
    b.AddSection(".text", 0x1000, 0x1000, 0x2000, 0x1000);
    b.SetDirectory(1, 0x1000, 0x28);
    b.SetDirectory(2, 0x1800, 0x100);
    b.Resize(0x3000);
    return b.Bytes();
}

// Each walk writes its guard line, gives its fixed result, and the
// analysis goes on to its end.
void ExpectTheWalksFaulted(const STATIC_DATA& record, const std::vector<LogLine>& lines, const std::string& line) {
    ASSERT_EQ(1u, record.pesData.vSectionInfo.size());
    EXPECT_EQ(0.0f, record.pesData.vSectionInfo[0].fEntropy);
    EXPECT_TRUE(record.pesData.vImportDll.empty());
    EXPECT_TRUE(record.pesData.vResourceType.empty());
    EXPECT_EQ(0x3000u, record.pesData.dwFileSize) << "the analysis ran to its end";
    const std::vector<LogLine> want = {{"ERROR", "CPE_Infomation::CalculateEntropy", line},
                                       {"ERROR", "CPE_Infomation::GetDirectoryEntryImport", line},
                                       {"ERROR", "CPE_Infomation::GetResourceDirectoryType", line}};
    EXPECT_EQ(want, lines);
}

}  // namespace

TEST_F(Guard, AccessViolationInTheDosHeaderReaderAndThePeTest) {
    const PartlyReadable noAccess("", 0, 0x10000);
    ASSERT_NE(nullptr, noAccess.Base());
    CPE_DosHeader dos;
    EXPECT_EQ(0, dos.Analysis("guarded.exe", static_cast<const BYTE*>(noAccess.Base()), 0, 4096));
    EXPECT_EQ(4096u, dos.m_dwTotalSize) << "what the reader did before the fault stays";

    CPE_Infomation pe;
    {
        const BorrowedView view(pe, noAccess.Base(), 4096);
        EXPECT_EQ(-1, pe.IsPE("guarded.exe"));
    }
    const std::vector<LogLine> want = {{"ERROR", "CPE_DosHeader::Analysis", std::string(kAccess) + "guarded.exe"},
                                       {"ERROR", "CPE_Infomation::IsPE", std::string(kAccess) + "guarded.exe"}};
    EXPECT_EQ(want, Lines());
}

// A host that runs the analysis under a guard of its own: the reader's
// guard takes the fault, the host's sees none and stays usable.
TEST_F(Guard, TheReadersGuardInsideAHostsGuardTakesTheFault) {
    const PartlyReadable noAccess("", 0, 0x10000);
    ASSERT_NE(nullptr, noAccess.Base());
    struct Run {
        const void* view;
        int dos;
    } run{noAccess.Base(), 1};
    auto analyse = [](void* c) {
        Run* r = static_cast<Run*>(c);
        CPE_DosHeader dos;
        r->dos = dos.Analysis("nested.exe", static_cast<const BYTE*>(r->view), 0, 4096);
    };
    DWORD code = 1;
    EXPECT_TRUE(WhTryExcept(analyse, &run, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(0, run.dos);
    auto touch = [](void* c) {
        volatile const char* p = static_cast<const char*>(static_cast<Run*>(c)->view);
        (void)*p;
    };
    EXPECT_FALSE(WhTryExcept(touch, &run, &code)) << "the host's own guard still catches its faults";
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);
    const std::vector<LogLine> want = {{"ERROR", "CPE_DosHeader::Analysis", std::string(kAccess) + "nested.exe"}};
    EXPECT_EQ(want, Lines());
}

// The entropy and the two walks fault on a view whose later pages cannot
// be read.
TEST_F(Guard, AccessViolationsInTheEntropyAndTheWalksLeaveTheAnalysisGoingOn) {
    const std::string image = WalksImage();
    const PartlyReadable view(image, 0x1000, 0x10000);
    ASSERT_NE(nullptr, view.Base());
    CPE_Infomation pe;
    pe.MaxFuncNameLen = MAX_FUNCNAME;
    STATIC_DATA record;
    {
        const BorrowedView borrowed(pe, view.Base(), static_cast<DWORD>(image.size()));
        ASSERT_EQ(1, pe.IsPE("walks.exe"));
        EXPECT_EQ(0, pe.Analysis("walks.exe", &record));
    }
    ExpectTheWalksFaulted(record, Lines(), std::string(kAccess) + "walks.exe");
}

#if !defined(_WIN32)
TEST_F(Guard, InPageErrorOfAFileTruncatedAfterItWasMapped) {
    const std::string path = Write("shrinks.exe", PeBuilder().Bytes());
    CPE_Infomation pe;
    ASSERT_EQ(1, pe.OpenFileByPath(path.c_str()));
    ASSERT_EQ(0, truncate(path.c_str(), 0));
    EXPECT_EQ(-1, pe.IsPE(path.c_str()));
    EXPECT_EQ(0,
              pe.m_csDosHeader.Analysis(path.c_str(), static_cast<const BYTE*>(pe.m_pViewBase), 0, pe.m_dwTotalSize));
    const std::vector<LogLine> want = {{"ERROR", "CPE_Infomation::IsPE", kInPage + path},
                                       {"ERROR", "CPE_DosHeader::Analysis", kInPage + path}};
    EXPECT_EQ(want, Lines());
}
#endif

TEST_F(Guard, AHostSizeLargerThanTheFileIsRefusedBeforeAnyRead) {
    // The NT headers would lie in the third page; the file has one.
    PeBuilder b;
    b.Put32(60, 0x2000);
    const std::string path = Write("short.exe", b.Bytes().substr(0, 0x1000));
    const HostHandle host(path);
    ASSERT_NE(nullptr, host.Get());
    CPE_Infomation pe;
    STATIC_DATA record;
    ULONGLONG reserved = 0;
    EXPECT_EQ(-1, pe.AnalysisByHandle(host.Get(), path.c_str(), 0x3000, &record, &reserved, 0x3000));
    EXPECT_TRUE(Lines().empty());
    pe.Clear();
    EXPECT_EQ("MZ", host.Read(2));
}

#if !defined(_WIN32)
// The same faults as in-page errors, of a file cut short once mapped.
TEST_F(Guard, InPageErrorsInTheEntropyAndTheWalksLeaveTheAnalysisGoingOn) {
    const std::string path = Write("walks.exe", WalksImage());
    CPE_Infomation pe;
    pe.MaxFuncNameLen = MAX_FUNCNAME;
    STATIC_DATA record;
    ASSERT_EQ(1, pe.OpenFileByPath(path.c_str()));
    ASSERT_EQ(1, pe.IsPE(path.c_str()));
    // Another process cuts the pages away.
    ASSERT_EQ(0, std::system(("truncate -s 4096 '" + path + "'").c_str()));
    EXPECT_EQ(0, pe.Analysis(path.c_str(), &record));
    ExpectTheWalksFaulted(record, Lines(), kInPage + path);
}
#endif
