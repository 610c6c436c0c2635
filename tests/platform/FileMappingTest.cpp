#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "TempDir.h"
#include "whplatform.h"

namespace {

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
    EXPECT_NE(MEM_COMMIT, info.State);
}

TEST(FileMapping, AHostDescriptorMapsTheLengthAsked) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(100, 'z'));
    const int fd = open(dir.File("f").c_str(), O_RDONLY);
    const char* view = static_cast<const char*>(MapViewOfFile(WhHandleFromFd(fd), FILE_MAP_READ, 0, 0, 3 * 4096));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ('z', view[99]);
    EXPECT_EQ(0, view[100]) << "the rest of the file's last page reads as zeros";
    // The region of a view: from the page of the address to the view's end,
    // also past the end of the file (reading there raises the in-page error).
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(sizeof info, VirtualQuery(view + 5000, &info, sizeof info));
    EXPECT_EQ(MEM_COMMIT, info.State);
    EXPECT_EQ(PAGE_READONLY, info.Protect);
    EXPECT_EQ(MEM_MAPPED, info.Type);
    EXPECT_EQ(view + 4096, info.BaseAddress);
    EXPECT_EQ(view, info.AllocationBase);
    EXPECT_EQ(2u * 4096, info.RegionSize);
    EXPECT_TRUE(UnmapViewOfFile(view));
    close(fd);
}

TEST(FileMapping, EmptyFilesAndBadHandlesAreRefused) {
    TempDir dir;
    WriteWholeFile(dir.File("empty"), "");
    HANDLE file = OpenRead(dir.File("empty"));
    EXPECT_EQ(nullptr, CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr));
    EXPECT_EQ(nullptr, MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(nullptr, MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0)) << "nothing to map";
    CloseHandle(file);
}

TEST(VirtualQuery, ReservedFreeAndKernelAddresses) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* reserved = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(sizeof info, VirtualQuery(reserved, &info, sizeof info));
    EXPECT_EQ(MEM_RESERVE, info.State);
    EXPECT_EQ(0u, info.Protect);
    ASSERT_EQ(sizeof info, VirtualQuery(reinterpret_cast<void*>(0x1000), &info, sizeof info));
    EXPECT_EQ(MEM_FREE, info.State);
    EXPECT_EQ(PAGE_NOACCESS, info.Protect);
    EXPECT_EQ(0u, VirtualQuery(reinterpret_cast<void*>(~uintptr_t{0} - 4096), &info, sizeof info));
    munmap(reserved, page);
}
