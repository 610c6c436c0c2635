// Faults while reading the mapped view: one line with the code and the
// path, the operation's fixed result, and the process goes on.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "PE_Infomation.h"
#include "PeBuilder.h"
#include "PeTestUtil.h"

namespace {

const char* const kAccess = "Fail to occur except, ExceptionErr : EXCEPTION_ACCESS_VIOLATION(0xc0000005), Path : ";
const char* const kInPage = "Fail to occur except, ExceptionErr : EXCEPTION_IN_PAGE_ERROR(0xc0000006), Path : ";

class Guard : public PeTest {};

}  // namespace

TEST_F(Guard, AccessViolationInTheDosHeaderReaderAndThePeTest) {
    const long page = sysconf(_SC_PAGESIZE);
    void* noAccess = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, noAccess);
    CPE_DosHeader dos;
    EXPECT_EQ(0, dos.Analysis("guarded.exe", static_cast<const BYTE*>(noAccess), 0, 4096));
    EXPECT_EQ(4096u, dos.m_dwTotalSize) << "what the reader did before the fault stays";

    CPE_Infomation pe;
    pe.m_pViewBase = noAccess;
    pe.m_dwTotalSize = 4096;
    EXPECT_EQ(-1, pe.IsPE("guarded.exe"));
    pe.m_pViewBase = nullptr;  // not the analyser's view

    const std::vector<LogLine> want = {{"ERROR", "CPE_DosHeader::Analysis", std::string(kAccess) + "guarded.exe"},
                                       {"ERROR", "CPE_Infomation::IsPE", std::string(kAccess) + "guarded.exe"}};
    EXPECT_EQ(want, Lines());
    munmap(noAccess, page);
}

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

TEST_F(Guard, AHostSizeLargerThanTheFileIsRefusedBeforeAnyRead) {
    // The NT headers would lie in the third page; the file has one.
    PeBuilder b;
    b.Put32(60, 0x2000);
    const std::string path = Write("short.exe", b.Bytes().substr(0, 0x1000));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CPE_Infomation pe;
    STATIC_DATA record;
    ULONGLONG reserved = 0;
    EXPECT_EQ(-1, pe.AnalysisByHandle(WhHandleFromFd(fd), path.c_str(), 0x3000, &record, &reserved, 0x3000));
    EXPECT_TRUE(Lines().empty());
    pe.Clear();
    char mz[2] = {};
    EXPECT_EQ(2, pread(fd, mz, 2, 0));
    close(fd);
}

// Faults inside the entropy and the two walks, of a file cut short once
// mapped: each writes its line, gives its fixed result, and the analysis
// goes on to status 0.
TEST_F(Guard, FaultsInTheEntropyAndTheWalksLeaveTheAnalysisGoingOn) {
    PeBuilder b;
    // The section's raw data, the import and the resource directories lie
    // in the pages that another process cuts away.
    b.AddSection(".text", 0x1000, 0x1000, 0x2000, 0x1000);
    b.SetDirectory(1, 0x1000, 0x28);
    b.SetDirectory(2, 0x1800, 0x100);
    b.Resize(0x3000);
    const std::string path = Write("walks.exe", b.Bytes());
    CPE_Infomation pe;
    pe.MaxFuncNameLen = MAX_FUNCNAME;
    STATIC_DATA record;
    ASSERT_EQ(1, pe.OpenFileByPath(path.c_str()));
    ASSERT_EQ(1, pe.IsPE(path.c_str()));
    ASSERT_EQ(0, std::system(("truncate -s 4096 '" + path + "'").c_str()));
    EXPECT_EQ(0, pe.Analysis(path.c_str(), &record));
    ASSERT_EQ(1u, record.pesData.vSectionInfo.size());
    EXPECT_EQ(0.0f, record.pesData.vSectionInfo[0].fEntropy);
    EXPECT_TRUE(record.pesData.vImportDll.empty());
    EXPECT_TRUE(record.pesData.vResourceType.empty());
    EXPECT_EQ(0x3000u, record.pesData.dwFileSize) << "the analysis ran to its end";
    const std::vector<LogLine> want = {{"ERROR", "CPE_Infomation::CalculateEntropy", kInPage + path},
                                       {"ERROR", "CPE_Infomation::GetDirectoryEntryImport", kInPage + path},
                                       {"ERROR", "CPE_Infomation::GetResourceDirectoryType", kInPage + path}};
    EXPECT_EQ(want, Lines());
}
