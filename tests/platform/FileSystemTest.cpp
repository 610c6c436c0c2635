/*
 * Checks whplatform's Windows-style file calls against real files. Each test makes its own TempDir
 * and builds its files with POSIX calls or WriteWholeFile. It then calls the layer and reads the
 * outcome back through lstat, stat or ReadWholeFile. Across the tests, a failure reports a plain
 * errno code, in errno or, cast to DWORD, through GetLastError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TempDir.h"
#include "whplatform.h"

TEST(RenameNoReplace, MovesWhenDestinationIsFree) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "old");
    ASSERT_EQ(0, WhRenameNoReplace(dir.File("a").c_str(), dir.File("b").c_str()));
    EXPECT_FALSE(FileExists(dir.File("a")));
    EXPECT_EQ("old", ReadWholeFile(dir.File("b")));
}

TEST(RenameNoReplace, NeverReplacesAnExistingFile) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "new");
    WriteWholeFile(dir.File("b"), "keep");
    // The call must fail with EEXIST and leave both files' bytes as they were; a rename that
    // overwrote b would show "new" in b.
    EXPECT_NE(0, WhRenameNoReplace(dir.File("a").c_str(), dir.File("b").c_str()));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ("new", ReadWholeFile(dir.File("a")));
    EXPECT_EQ("keep", ReadWholeFile(dir.File("b")));
}

TEST(Stat, ReportsFileSizeAndFolderAsEmpty) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(1234, 'x'));
    struct _stat st {};
    ASSERT_EQ(0, _stat(dir.File("f").c_str(), &st));
    EXPECT_EQ(1234, st.st_size);
    EXPECT_FALSE(st.st_mode & _S_IFDIR);
    // A folder must report size 0 whatever size the file system gives it, and carry the _S_IFDIR
    // bit.
    ASSERT_EQ(0, _stat(dir.Path().c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    EXPECT_TRUE(st.st_mode & _S_IFDIR);
    EXPECT_NE(0, _stat(dir.File("missing").c_str(), &st));
}

TEST(Stat, SeesSparseFilesBeyondFourGigabytesWhole) {
    TempDir dir;
    const std::string f = dir.File("sparse");
    WriteWholeFile(f, "");
    // 5000000001 is above 2^32 (4294967296), so a size kept in 32 bits would read 705032705;
    // truncate extends the empty file without writing data.
    ASSERT_EQ(0, truncate(f.c_str(), 5000000001LL));
    struct _stat st {};
    ASSERT_EQ(0, _stat(f.c_str(), &st));
    EXPECT_EQ(5000000001LL, st.st_size);
}

TEST(AccessS, ReadIsGrantedToEveryExistingFile) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "x");
    // Mode 0 removes every permission bit, yet read (4) and existence (0) checks still return 0;
    // only a missing name fails, and it returns ENOENT itself.
    chmod(dir.File("f").c_str(), 0);
    EXPECT_EQ(0, _access_s(dir.File("f").c_str(), 4));
    EXPECT_EQ(0, _access_s(dir.File("f").c_str(), 0));
    EXPECT_EQ(ENOENT, _access_s(dir.File("none").c_str(), 4));
}

// Only what Windows could delete as a file goes: a regular file, or a link
// itself (never its target). A folder, a device, a FIFO and a socket stay.
TEST(Unlink, RemovesFilesAndLinksOnly) {
    TempDir dir;
    WriteWholeFile(dir.File("target"), "kept");
    ASSERT_EQ(0, mkdir(dir.File("d").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
    // Binding a Unix socket leaves a socket node at sockPath; closing the descriptor keeps that
    // node for the cases below.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = dir.File("sock");
    // sun_path must also hold the terminating NUL, hence the strict bound and the copy of size()+1
    // bytes.
    ASSERT_LT(sockPath.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    close(sock);
    // Device nodes need root (CAP_MKNOD): made here, they are this test's
    // own, not the system's.
    const bool devices = geteuid() == 0;
    if (devices) {
        // One character node and one block node are made so that each kind's refusal is checked;
        // st_rdev is compared below to show the node is unchanged.
        ASSERT_EQ(0, mknod(dir.File("null-node").c_str(), S_IFCHR | 0666, makedev(1, 3)));
        ASSERT_EQ(0, mknod(dir.File("loop-node").c_str(), S_IFBLK | 0600, makedev(7, 0)));
    } else {
        std::printf("NOTE: not root: no device nodes, their cases are left out\n");
    }
    // Each case names a file in dir, whether the delete must remove it, and the error expected
    // when it must not: EISDIR for the folder, EACCES for the other non-files.
    struct Case {
        const char* name;
        bool removed;
        int error;
    } cases[] = {
        {"d", false, EISDIR},         {"fifo", false, EACCES}, {"sock", false, EACCES}, {"null-node", false, EACCES},
        {"loop-node", false, EACCES}, {"link", true, 0},       {"dangling", true, 0},   {"file", true, 0}};
    // Both entry points run the same cases; the file and both links are made anew each pass
    // because the previous pass removed them.
    for (bool viaUnlink : {false, true}) {
        WriteWholeFile(dir.File("file"), "x");
        ASSERT_EQ(0, symlink(dir.File("target").c_str(), dir.File("link").c_str()));
        ASSERT_EQ(0, symlink(dir.File("absent").c_str(), dir.File("dangling").c_str()));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(viaUnlink ? "_unlink " : "DeleteFileA ") + c.name);
            const std::string path = dir.File(c.name);
            struct stat before {};
            // A case file can be missing only when not root, when the device nodes were never
            // made.
            if (lstat(path.c_str(), &before) != 0) {
                EXPECT_FALSE(devices) << "missing case file";
                continue;
            }
            // errno and the last error are cleared first, so the value checked below comes from
            // this call alone.
            errno = 0;
            SetLastError(0);
            const bool removed = viaUnlink ? _unlink(path.c_str()) == 0 : DeleteFileA(path.c_str()) != FALSE;
            EXPECT_EQ(c.removed, removed);
            struct stat after {};
            // lstat looks at the link itself: stat would fail on a dangling link even if it were
            // still there.
            EXPECT_EQ(c.removed, lstat(path.c_str(), &after) != 0);
            if (!c.removed) {
                EXPECT_EQ(c.error, viaUnlink ? errno : static_cast<int>(GetLastError()));
                EXPECT_EQ(before.st_mode, after.st_mode);
                EXPECT_EQ(before.st_rdev, after.st_rdev);
            }
        }
        // Removing a link must not touch what it names: target keeps its bytes and absent is never
        // created.
        EXPECT_EQ("kept", ReadWholeFile(dir.File("target")));
        EXPECT_FALSE(FileExists(dir.File("absent")));
    }
    EXPECT_FALSE(DeleteFileA(dir.File("none").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
}

TEST(CreateDirectory, CreatesOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(CreateDirectoryA(dir.File("one").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(dir.File("one").c_str(), nullptr));
    // With the parent "two" missing, only one level is made: the call fails with ENOENT and
    // creates no parent.
    EXPECT_FALSE(CreateDirectoryA(dir.File("two/three").c_str(), nullptr));
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
    EXPECT_FALSE(FileExists(dir.File("two")));
}

TEST(FopenS, TextAndBinaryModesWriteTheSameBytes) {
    TempDir dir;
    FILE* f = nullptr;
    // Text ("t") and binary ("b") append modes must write the same bytes, so no newline gains a CR
    // on write.
    ASSERT_EQ(0, fopen_s(&f, dir.File("t").c_str(), "a+t"));
    fputs("a\nb\n", f);
    fclose(f);
    ASSERT_EQ(0, fopen_s(&f, dir.File("t").c_str(), "a+b"));
    fputs("c\n", f);
    fclose(f);
    EXPECT_EQ("a\nb\nc\n", ReadWholeFile(dir.File("t")));
    SetLastError(0);
    // On failure fopen_s returns the errno value, sets *f to null and sets the last error as well.
    EXPECT_EQ(ENOENT, fopen_s(&f, dir.File("no/such").c_str(), "rb"));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
}

TEST(FileIdInfo, IdentifiesTheFileBehindEveryName) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "a");
    WriteWholeFile(dir.File("b"), "a");
    ASSERT_EQ(0, link(dir.File("a").c_str(), dir.File("hard").c_str()));
    ASSERT_EQ(0, symlink(dir.File("a").c_str(), dir.File("soft").c_str()));
    // Returns the raw bytes of FILE_ID_INFO, so two ids compare whole, volume serial and
    // identifier together.
    auto id = [&](const std::string& name) {
        HANDLE h = CreateFileA(dir.File(name).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        FILE_ID_INFO info{};
        EXPECT_TRUE(GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof(info)));
        CloseHandle(h);
        return std::string(reinterpret_cast<const char*>(&info), sizeof(info));
    };
    EXPECT_EQ(id("a"), id("hard"));
    // The soft link yields its target's id, so CreateFileA follows links.
    EXPECT_EQ(id("a"), id("soft"));
    EXPECT_NE(id("a"), id("b"));

    struct stat st {};
    ASSERT_EQ(0, stat(dir.File("a").c_str(), &st));
    HANDLE h =
        CreateFileA(dir.File("a").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILE_ID_INFO info{};
    ASSERT_TRUE(GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof(info)));
    // The id comes from stat: st_dev as the volume serial number, st_ino in the first 8 identifier
    // bytes.
    EXPECT_EQ(static_cast<ULONGLONG>(st.st_dev), info.VolumeSerialNumber);
    uint64_t inode = 0;
    memcpy(&inode, info.FileId.Identifier, 8);
    EXPECT_EQ(static_cast<uint64_t>(st.st_ino), inode);
    // A buffer one byte short of FILE_ID_INFO, or an invalid handle, must make the call fail.
    EXPECT_FALSE(GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof(info) - 1));
    CloseHandle(h);
    EXPECT_FALSE(GetFileInformationByHandleEx(INVALID_HANDLE_VALUE, FileIdInfo, &info, sizeof(info)));
}

TEST(FopenS, TextReadingFoldsCrLfAndStopsAtControlZ) {
    TempDir dir;
    // The literal is split after \x1A so that the next "a" is not read as another hex digit of the
    // escape; the length 21 sets the file size that ftell checks below.
    WriteWholeFile(dir.File("t"), std::string("one\r\ntwo\rthree\r\n\x1A"
                                              "after\n",
                                              21));
    // "rt" and a bare "r" both read as text: CR LF becomes LF, a lone CR stays, and reading ends
    // at the Control-Z byte.
    for (const char* mode : {"rt", "r"}) {
        FILE* f = nullptr;
        ASSERT_EQ(0, fopen_s(&f, dir.File("t").c_str(), mode));
        std::string text;
        for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
        fclose(f);
        EXPECT_EQ("one\ntwo\rthree\n", text) << mode;
    }
    FILE* f = nullptr;
    ASSERT_EQ(0, fopen_s(&f, dir.File("t").c_str(), "rb"));
    // Opened binary, the same file keeps all 21 bytes.
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(21, ftell(f));
    fclose(f);
    EXPECT_EQ(ENOENT, fopen_s(&f, dir.File("none").c_str(), "rt"));
}

TEST(CreateFile, OpensExistingFilesForReadingButNoFolder) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(77, 'z'));
    HANDLE h = CreateFileA(dir.File("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // high starts at 99 so the test sees GetFileSize write the upper 32 bits, which are 0 for 77
    // bytes.
    DWORD high = 99;
    EXPECT_EQ(77u, GetFileSize(h, &high));
    EXPECT_EQ(0u, high);
    EXPECT_TRUE(CloseHandle(h));

    // A folder does not open even with OPEN_EXISTING; the last error is EISDIR.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(dir.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(EISDIR), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(dir.File("none").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
}

// The layer's header must not rename the C library's calls: a unit that
// includes it still reaches the standard rename, which replaces.
TEST(RenameNoReplace, StandardRenameStaysTheStandardOne) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "new");
    WriteWholeFile(dir.File("b"), "old");
    // b ending as "new" shows that the replacing rename ran, not the no-replace one.
    std::filesystem::rename(dir.File("a"), dir.File("b"));
    EXPECT_EQ("new", ReadWholeFile(dir.File("b")));
}
