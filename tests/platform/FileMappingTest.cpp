/*
 * Checks the file and mapping calls of whplatform.h (CreateFileA, CreateFileMappingA,
 * MapViewOfFile, UnmapViewOfFile, VirtualQuery and CloseHandle) against POSIX descriptors and
 * memory. A view is read-only, starts on a 64 KiB boundary and outlives the handles it came from.
 * It owns its whole range, and the part past the file's pages stays reserved and inaccessible
 * until unmapping frees it. Only non-empty regular files open and map, no view reaches past the
 * end of the file, and a file cut short under a view raises the in-page error through WhTryExcept.
 * Handles the layer creates stay above descriptors 0 to 2 and close on exec.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/diagnostics.h"
#include "whplatform/exception_guard.h"

namespace {

// Opens an existing file for reading only and returns INVALID_HANDLE_VALUE on failure.
HANDLE OpenRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

TEST(FileMapping, MapsTheWholeFileReadOnlyUntilUnmapped) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "hello mapping");
    HANDLE file = OpenRead(dir.File("f"));
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(nullptr, mapping);
    EXPECT_NE(file, mapping) << "the mapping is a descriptor of its own";
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("hello mapping", std::string(view, 13));
    // Closing the handles keeps the view, as on Windows.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ('h', view[0]);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(sizeof info, VirtualQuery(view, &info, sizeof info));
    EXPECT_EQ(MEM_COMMIT, info.State);
    EXPECT_EQ(PAGE_READONLY, info.Protect);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view)) << "a view is unmapped once";
    ASSERT_EQ(sizeof info, VirtualQuery(view, &info, sizeof info));
    // After unmapping, the address is no longer committed.
    EXPECT_NE(MEM_COMMIT, info.State);
}

TEST(FileMapping, AViewNeverReachesPastTheEndOfTheFile) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(100, 'z'));
    const int fd = open(dir.File("f").c_str(), O_RDONLY);
    for (SIZE_T length : {SIZE_T{101}, SIZE_T{4096}, SIZE_T{3 * 4096}}) {
        // MapViewOfFile also takes a plain descriptor's handle. Any length past the 100-byte file
        // fails, with EACCES as the last error.
        EXPECT_EQ(nullptr, MapViewOfFile(WhHandleFromFd(fd), FILE_MAP_READ, 0, 0, length)) << length;
        EXPECT_EQ(static_cast<DWORD>(EACCES), GetLastError());
    }
    HANDLE file = OpenRead(dir.File("f"));
    // A mapping object larger than the file is refused as well.
    EXPECT_EQ(nullptr, CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 101, nullptr)) << "larger than the file";
    CloseHandle(file);
    // A length inside the file maps, and its last byte reads back.
    const char* view = static_cast<const char*>(MapViewOfFile(WhHandleFromFd(fd), FILE_MAP_READ, 0, 0, 60));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ('z', view[59]);
    EXPECT_TRUE(UnmapViewOfFile(view));
    close(fd);
}

TEST(FileMapping, EachViewHasARangeOfItsOwnWithNoAccessPastTheFile) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    TempDir dir;
    // Sizes inside a page, of whole pages, and of whole 64 KiB ranges.
    for (size_t size : {size_t{100}, page, 3 * page, size_t{65536}, size_t{65536} + 1, size_t{2 * 65536}}) {
        SCOPED_TRACE(size);
        WriteWholeFile(dir.File("f"), std::string(size, 'q'));
        HANDLE file = OpenRead(dir.File("f"));
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(nullptr, view);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(view) % 65536) << "aligned to the allocation granularity";
        EXPECT_EQ('q', view[size - 1]);
        // Rounds the size up to whole pages: with 4096-byte pages, 100 bytes give 4096 and 65537
        // bytes give 69632.
        const size_t pages = (size + page - 1) / page * page;
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_EQ(sizeof info, VirtualQuery(view + size - 1, &info, sizeof info));
        EXPECT_EQ(MEM_COMMIT, info.State);
        EXPECT_EQ(PAGE_READONLY, info.Protect);
        // The committed, read-only region ends exactly at the end of the last page of file data.
        EXPECT_EQ(view + pages, static_cast<const char*>(info.BaseAddress) + info.RegionSize);
        // The first address past the file's pages: reserved, no access, up
        // to the end of the view's range, for a whole 64 KiB range too.
        ASSERT_EQ(sizeof info, VirtualQuery(view + pages, &info, sizeof info));
        EXPECT_EQ(MEM_RESERVE, info.State);
        EXPECT_EQ(0u, info.Protect);
        EXPECT_EQ(view, info.AllocationBase);
        // The reserved tail ends on a 64 KiB boundary. For 65537 bytes and 4096-byte pages it
        // begins at view + 69632.
        EXPECT_EQ(0u, (reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize) % 65536);
        EXPECT_TRUE(UnmapViewOfFile(view));
        // The whole range is given back.
        ASSERT_EQ(sizeof info, VirtualQuery(view + pages, &info, sizeof info));
        EXPECT_NE(MEM_RESERVE, info.State);
        CloseHandle(mapping);
        CloseHandle(file);
    }
}

TEST(FileMapping, AFileCutShortUnderItsViewRaisesTheInPageError) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(2 * page, 'c'));
    HANDLE file = OpenRead(dir.File("f"));
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    // Cuts the file to one page with the shell's truncate command while the view still covers two
    // pages.
    ASSERT_EQ(0, std::system(("truncate -s " + std::to_string(page) + " " + dir.File("f")).c_str()));
    struct Read {
        const char* at;
        char got;
    } read{view + page, 0};
    DWORD code = 0;
    // Reading the second page, which no longer has file data behind it, must fail inside the
    // guard.
    EXPECT_FALSE(WhTryExcept([](void* r) { static_cast<Read*>(r)->got = *static_cast<Read*>(r)->at; }, &read, &code));
    EXPECT_EQ(EXCEPTION_IN_PAGE_ERROR, code);
    // The page that still has data stays readable after the fault.
    EXPECT_EQ('c', view[page - 1]);
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(mapping);
    CloseHandle(file);
}

TEST(FileMapping, OnlyRegularFilesOpenAndMap) {
    TempDir dir;
    ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed address keeps a terminator after the copied path, and binding creates the
    // socket's entry in the folder.
    strncpy(addr.sun_path, dir.File("sock").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    mkdir(dir.File("folder").c_str(), 0700);
    // None of these opens blocks, and none is a file.
    for (const std::string& p : {dir.File("fifo"), std::string("/dev/zero"), dir.File("sock"), dir.File("folder")}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(INVALID_HANDLE_VALUE, OpenRead(p));
        // Each refusal sets a last error.
        EXPECT_NE(0u, GetLastError());
    }
    // A descriptor a host opened itself has no mapping either.
    for (const std::string& p : {dir.File("fifo"), std::string("/dev/zero")}) {
        SCOPED_TRACE(p);
        // O_NONBLOCK keeps the fifo's open from waiting for a writer.
        const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // The host's descriptor for a fifo or a device yields neither a mapping object nor a
        // direct view.
        EXPECT_EQ(nullptr, CreateFileMappingA(WhHandleFromFd(fd), nullptr, PAGE_READONLY, 0, 0, nullptr));
        EXPECT_EQ(nullptr, MapViewOfFile(WhHandleFromFd(fd), FILE_MAP_READ, 0, 0, 4096));
        close(fd);
    }
    close(sock);
}

TEST(FileMapping, EmptyFilesAndBadHandlesAreRefused) {
    TempDir dir;
    WriteWholeFile(dir.File("empty"), "");
    HANDLE file = OpenRead(dir.File("empty"));
    // An empty file has nothing to map, so no mapping object is made for it.
    EXPECT_EQ(nullptr, CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(nullptr, MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(nullptr, MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0)) << "nothing to map";
    CloseHandle(file);
}

// A daemon that closed its standard input leaves descriptor 0 free, a host
// with standard output closed descriptor 1: no handle the layer makes may
// be 0, which reads as NULL, nor take a standard stream's place (the lock's
// file included), where the host's output would land in it.
TEST(Handles, KeepOffTheStandardStreamsWhenTheyAreClosed) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "some bytes");
    const std::string file = dir.File("f"), created = dir.File("new");
    const std::string mutexName = "Global\\WHTEST_stdin_" + std::to_string(getpid());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The alarm ends the child after 60 seconds if it hangs, for example while waiting on the
        // mutex, so the parent's waitpid still returns.
        alarm(60);
        close(0);
        close(1);
        const auto streamsFree = [] { return fcntl(0, F_GETFD) < 0 && fcntl(1, F_GETFD) < 0; };
        // A descriptor above the standard streams, closed on exec, with 0
        // and 1 still free.
        const auto fine = [&](HANDLE h) {
            const int fd = WhFdFromHandle(h);
            // Descriptor 2 is still open in the child, so a good handle must sit above all three
            // standard streams.
            return h != nullptr && h != INVALID_HANDLE_VALUE && fd > 2 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 &&
                   streamsFree();
        };
        HANDLE read = OpenRead(file);
        if (!fine(read)) _exit(10);
        HANDLE mapping = CreateFileMappingA(read, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!fine(mapping)) _exit(11);
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view == nullptr || memcmp(view, "some bytes", 10) != 0) _exit(12);
        // The created file's handle must meet the same rules as the opened one.
        if (!fine(CreateFileA(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr))) _exit(13);
        HANDLE m = CreateMutexA(nullptr, FALSE, mutexName.c_str());
        // Only the mutex's creation is checked here: it must succeed and leave descriptors 0 and 1
        // free, its lock file included.
        if (m == nullptr || !streamsFree()) _exit(14);
        if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0 || !ReleaseMutex(m)) _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const char* const failed[] = {"the file handle",
                                  "the mapping handle",
                                  "the view",
                                  "the created file's handle",
                                  "the mutex (its lock took a standard stream's place)",
                                  "taking the mutex"};
    const int code = WEXITSTATUS(status);
    // Exit codes 10 to 15 name the step the child failed at; any other code is reported as a
    // failure of the child itself.
    EXPECT_EQ(0, code) << (code >= 10 && code <= 15 ? failed[code - 10] : "the child");
    char lock[512] = {};
    // The lock file's path comes from the mutex name, which includes this process's id, and the
    // file is removed so the run leaves nothing behind.
    if (WhMutexLockFilePath(mutexName.c_str(), lock, sizeof lock)) unlink(lock);
}

TEST(VirtualQuery, ReservedFreeAndKernelAddresses) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* reserved = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(sizeof info, VirtualQuery(reserved, &info, sizeof info));
    EXPECT_EQ(MEM_RESERVE, info.State);
    // A PROT_NONE mapping reads as reserved with no protection.
    EXPECT_EQ(0u, info.Protect);
    ASSERT_EQ(sizeof info, VirtualQuery(reinterpret_cast<void*>(0x1000), &info, sizeof info));
    EXPECT_EQ(MEM_FREE, info.State);
    // A low address that the test expects to be unmapped reads as free and no-access.
    EXPECT_EQ(PAGE_NOACCESS, info.Protect);
    // An address near the top of the address space gets no answer: VirtualQuery returns 0 instead
    // of filling info.
    EXPECT_EQ(0u, VirtualQuery(reinterpret_cast<void*>(~uintptr_t{0} - 4096), &info, sizeof info));
    munmap(reserved, page);
}
