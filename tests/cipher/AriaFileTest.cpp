#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AriaFile.h"
#include "ReferenceCipher.h"
#include "TempDir.h"

namespace {

// The causes in the messages: the last error on Windows, which tells a
// missing folder on the way from a missing file; errno here.
#if defined(_WIN32)
const int kNoFile = ERROR_FILE_NOT_FOUND, kNoFolder = ERROR_PATH_NOT_FOUND;
const int kFolderAsFile = ERROR_ACCESS_DENIED, kNameTaken = ERROR_FILE_EXISTS;
#else
const int kNoFile = ENOENT, kNoFolder = ENOENT, kFolderAsFile = EISDIR, kNameTaken = EEXIST;
#endif

#if defined(_WIN32)
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#endif

uint32_t Le32(const Bytes& b, size_t off) {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

Bytes HeaderBytes(uint32_t crc, uint32_t size) {
    Bytes h = AsBytes("ORV!ARIA");
    for (uint32_t v : {crc, size})
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return h;
}

// A container built with the reference cipher, optionally under another
// key.
Bytes ReferenceContainer(const Bytes& plain, const Bytes& key = ModelFileKey()) {
    Bytes c = HeaderBytes(ReferenceCrc32(plain), static_cast<uint32_t>(plain.size()));
    const Bytes body = ReferenceAriaEcb(key, PadToBlocks(plain), true);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

class AriaFile : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.File(name);
        WriteWholeFile(path, AsString(bytes));
        return path;
    }
    Bytes Get(const std::string& path) { return AsBytes(ReadWholeFile(path)); }

    int Decrypt(const Bytes& container) {
        memset(message, 0, sizeof(message));
        return AriaDeCryptFile(Put("in.enc", container).c_str(), out.c_str(), message);
    }

    TempDir dir;
    std::string out = dir.File("out");
    char message[ARIA_MESSAGE_CHARS] = {};
    std::mt19937 rng{3103};
};

}  // namespace

TEST_F(AriaFile, RoundTripsAndWritesTheReferenceContainer) {
    for (size_t size : {0, 1, 15, 16, 1023, 1024, 1025, 5000}) {
        SCOPED_TRACE(size);
        const Bytes plain = RandomBytes(rng, size);
        const std::string src = Put("plain", plain), enc = dir.File("plain.enc");
        ASSERT_EQ(1, AriaEnCryptFile(src.c_str(), enc.c_str(), message)) << message;
        const Bytes container = Get(enc);
        ASSERT_EQ(16 + (size + 15) / 16 * 16, container.size());
        EXPECT_EQ(ReferenceContainer(plain), container);
        EXPECT_EQ(ReferenceCrc32(plain), Le32(container, 8));
        EXPECT_EQ(size, Le32(container, 12));

        ASSERT_EQ(1, AriaDeCryptFile(enc.c_str(), out.c_str(), message)) << message;
        EXPECT_EQ(plain, Get(out));
        EXPECT_EQ(plain, Get(src));
    }
}

TEST_F(AriaFile, MagicAloneDecryptsToAnEmptyFile) {
    ASSERT_EQ(1, Decrypt(AsBytes("ORV!ARIA"))) << message;
    EXPECT_TRUE(FileExists(out));
    EXPECT_EQ(Bytes(), Get(out));
}

TEST_F(AriaFile, ExtraWholeBlocksAreDecryptedAndDropped) {
    const Bytes plain = RandomBytes(rng, 1000);
    Bytes padded = plain;
    padded.resize(2048 + 5, 0x11);  // extra whole blocks, and a tail in the last chunk
    Bytes container = HeaderBytes(ReferenceCrc32(plain), 1000);
    const Bytes body = ReferenceAriaEcb(ModelFileKey(), Bytes(padded.begin(), padded.begin() + 2048), true);
    container.insert(container.end(), body.begin(), body.end());
    ASSERT_EQ(1, Decrypt(container)) << message;
    EXPECT_EQ(plain, Get(out));
}

TEST_F(AriaFile, BadMagicIsRefusedBeforeTheDestinationIsOpened) {
    struct Case {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"ORV!A", "ORV!A"},
        {"ORV!ARIB", "ORV!ARIB"},
        {"orv!aria", "orv!aria"},
        {"ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHIJKLMNOP"},  // shown up to the 16 header bytes
        {std::string("MZ\x90\0\x03", 5) + std::string(100, 'x'), "MZ\x90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteWholeFile(out, "earlier");
        EXPECT_EQ(0, Decrypt(AsBytes(c.bytes)));
        EXPECT_EQ("[AriaDeCryptFile] invalid header " + c.shown, std::string(message));
        EXPECT_EQ("earlier", ReadWholeFile(out));
    }
}

TEST_F(AriaFile, PartialLastChunkFailsAndLeavesTheChunksBefore) {
    const Bytes plain = RandomBytes(rng, 2048);
    for (size_t tail : {1, 7, 15}) {
        SCOPED_TRACE(tail);
        Bytes container = ReferenceContainer(plain);
        container.resize(16 + 1024 + tail);
        EXPECT_EQ(0, Decrypt(container));
        EXPECT_EQ("[AriaDeCryptFile] [AriaDeCryptSteram] invalid input length (" + std::to_string(tail) + ")",
                  std::string(message));
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 1024), Get(out));
        // A copy made anew is removed by the call that made it.
        const std::string copy = dir.File("copy");
        EXPECT_EQ(0, AriaDeCryptFileToNewFile(dir.File("in.enc").c_str(), copy.c_str(), message));
        EXPECT_FALSE(FileExists(copy));
    }
}

// The check after decryption reads back no more than was written: a
// destination that reads on without end (a device like /dev/zero) fails
// the CRC test at once instead of being read for ever, and stays.
TEST_F(AriaFile, TheCrcCheckReadsBackOnlyWhatWasWritten) {
    const Bytes plain = RandomBytes(rng, 3000);
    const std::string in = Put("in.enc", ReferenceContainer(plain));
#if defined(_WIN32)
    // Windows' device that reads as empty.
    EXPECT_EQ(0, AriaDeCryptFile(in.c_str(), "NUL", message));
    EXPECT_EQ(0u, std::string(message).find("[AriaDeCryptFile] invalid crc code (")) << message;
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root (CAP_MKNOD) for a device node";
    const std::string zero = dir.File("zero-node");
    ASSERT_EQ(0, mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)));
    // In a child whose alarm ends it should the check read for ever.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        const int result = AriaDeCryptFile(in.c_str(), zero.c_str(), message);
        _exit(result == 0 && std::string(message).find("[AriaDeCryptFile] invalid crc code (") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
    struct stat st {};
    ASSERT_EQ(0, lstat(zero.c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(makedev(1, 5), st.st_rdev);
#endif
}

TEST_F(AriaFile, DamagedCutOrForeignContainersFailTheCrcAndAreDeleted) {
    const Bytes plain = RandomBytes(rng, 3000);
    const Bytes good = ReferenceContainer(plain);
    Bytes changed = good;
    changed[16 + 1500] ^= 0x01;
    Bytes cut = good;
    cut.resize(16 + 2048);
    Bytes lastBlockGone = good;
    lastBlockGone.resize(good.size() - 16);
    Bytes otherKey = ModelFileKey();
    otherKey[31] = 1;
    struct Case {
        const char* name;
        Bytes container;
    } cases[] = {{"changed byte", changed},
                 {"cut at a chunk", cut},
                 {"cut at a block", lastBlockGone},
                 {"another key", ReferenceContainer(plain, otherKey)}};
    char expected[64];
    snprintf(expected, sizeof(expected), "[AriaDeCryptFile] invalid crc code (%x) (", ReferenceCrc32(plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, Decrypt(c.container));
        EXPECT_EQ(0u, std::string(message).find(expected)) << message;
        EXPECT_FALSE(FileExists(out));
    }
}

TEST_F(AriaFile, OpenFailuresNameThePathAndTheError) {
    const std::string missing = dir.File("missing"), noFolder = dir.File("no/such/file");
    const std::string plain = Put("plain", AsBytes("abc"));
    const std::string container = Put("c.enc", ReferenceContainer(AsBytes("abc")));
    const auto cause = [](int error) { return " (" + std::to_string(error) + ")"; };

    EXPECT_EQ(0, AriaEnCryptFile(missing.c_str(), out.c_str(), message));
    EXPECT_EQ("[AriaEnCryptFile] fail to create file (" + missing + ")" + cause(kNoFile), std::string(message));
    EXPECT_EQ(0, AriaEnCryptFile(dir.Path().c_str(), out.c_str(), message));
    EXPECT_EQ("[AriaEnCryptFile] fail to create file (" + dir.Path() + ")" + cause(kFolderAsFile),
              std::string(message));
    EXPECT_EQ(0, AriaEnCryptFile(plain.c_str(), noFolder.c_str(), message));
    EXPECT_EQ("[AriaEnCryptFile] fail to open file " + noFolder + cause(kNoFolder), std::string(message));
    EXPECT_FALSE(FileExists(out));

    EXPECT_EQ(0, AriaDeCryptFile(missing.c_str(), out.c_str(), message));
    EXPECT_EQ("[AriaDeCryptFile] fail to open file " + missing + cause(kNoFile), std::string(message));
    EXPECT_EQ(0, AriaDeCryptFile(container.c_str(), noFolder.c_str(), message));
    EXPECT_EQ("[AriaDeCryptFile] fail to open file " + noFolder + cause(kNoFolder), std::string(message));
    EXPECT_FALSE(FileExists(out));

    EXPECT_EQ(0, AriaEnCryptFile(nullptr, out.c_str(), message));
    EXPECT_STREQ("[AriaEnCryptFile] invalid input data", message);
    EXPECT_EQ(0, AriaEnCryptFile(plain.c_str(), nullptr, message));
    EXPECT_STREQ("[AriaEnCryptFile] invalid input data", message);
    EXPECT_EQ(0, AriaDeCryptFile(nullptr, out.c_str(), message));
    EXPECT_STREQ("[AriaDeCryptFile] invalid input data", message);
    EXPECT_EQ(0, AriaDeCryptFile(container.c_str(), nullptr, message));
    EXPECT_STREQ("[AriaDeCryptFile] invalid input data", message);
}

#if defined(_WIN32)
// Wine keeps a file's read-only attribute as its Linux mode, which root
// writes through: a Wine run by root (the Linux process's own uid, read
// from /proc through drive Z:) does not refuse such a file.
bool WineRunByRoot() {
    if (!UnderWine()) return false;
    for (const std::string& line : SplitLines(ReadWholeFile("Z:\\proc\\self\\status")))
        if (line.rfind("Uid:", 0) == 0) return std::stoul(line.substr(4)) == 0;
    return false;
}

// Windows' unwritable destination: the read-only attribute, which holds for
// every account (root writes through a file's mode on POSIX, so there the
// case does not exist). Both directions refuse it before writing.
TEST_F(AriaFile, AReadOnlyDestinationIsRefusedAndKept) {
    const Bytes plain = AsBytes("abc");
    const std::string source = Put("plain", plain), container = Put("c.enc", ReferenceContainer(plain));
    const bool writesThrough = WineRunByRoot();
    if (writesThrough) std::printf("NOTE: Wine run by root writes through the read-only attribute\n");
    struct Case {
        const char* routine;
        int (*convert)(const char*, const char*, char*);
        std::string source;
        Bytes result;
    } cases[] = {{"AriaEnCryptFile", AriaEnCryptFile, source, ReferenceContainer(plain)},
                 {"AriaDeCryptFile", AriaDeCryptFile, container, plain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        WriteWholeFile(out, "earlier");
        ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
        const int made = c.convert(c.source.c_str(), out.c_str(), message);
        ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL));
        if (writesThrough) {
            // What Wine does then: the whole result, reported as written.
            EXPECT_EQ(1, made) << message;
            EXPECT_EQ(c.result, Get(out));
            continue;
        }
        EXPECT_EQ(0, made);
        EXPECT_EQ("[" + std::string(c.routine) + "] fail to open file " + out + " (" +
                      std::to_string(ERROR_ACCESS_DENIED) + ")",
                  std::string(message));
        EXPECT_EQ("earlier", ReadWholeFile(out));
    }
}
#endif

TEST_F(AriaFile, AFailedWriteIsNotReportedAsSuccess) {
    // A device whose every write fails for want of space. Windows has none;
    // Wine reaches Linux's through its drive Z:, and its write failure
    // comes back as the run time's ENOSPC.
#if defined(_WIN32)
    if (!UnderWine()) GTEST_SKIP() << "Windows has no device that fails every write (Wine runs this case)";
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    const std::string plain = Put("plain", RandomBytes(rng, 5000));
    EXPECT_EQ(0, AriaEnCryptFile(plain.c_str(), full.c_str(), message));
    EXPECT_EQ("[AriaEnCryptFile] fail to write file " + full + " (" + std::to_string(ENOSPC) + ")",
              std::string(message));
}

TEST_F(AriaFile, FilesOfFourGigabytesOrMoreAreRefused) {
    // Sparse: the size test comes before any byte is read.
    const std::string big = dir.File("big");
    const long long size = (1LL << 32) + 10;
#if defined(_WIN32)
    // Its end set without writing (sparse under Wine on Linux).
    HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    ASSERT_TRUE(sized);
#else
    WriteWholeFile(big, "");
    ASSERT_EQ(0, truncate(big.c_str(), size));
#endif
    EXPECT_EQ(0, AriaEnCryptFile(big.c_str(), out.c_str(), message));
    EXPECT_EQ("[AriaEnCryptFile] file too large (" + big + ")", std::string(message));
    EXPECT_FALSE(FileExists(out));
}

// The decrypted copy of a model is the asset the container protects: it
// is created anew, never through a name that is already taken, whatever
// holds that name.
TEST_F(AriaFile, ACopyIsCreatedAnewOrNotAtAll) {
    const Bytes plain = RandomBytes(rng, 2000);
    const std::string in = Put("in.enc", ReferenceContainer(plain));
    ASSERT_EQ(1, AriaDeCryptFileToNewFile(in.c_str(), out.c_str(), message)) << message;
    EXPECT_EQ(plain, Get(out));

    const std::string elsewhere = Put("elsewhere", AsBytes("keep me"));
    const std::string taken = dir.File("taken");
    enum Holder { kFile, kLink, kReadOnlyFile, kOpenUnshared };
    const char* const holderNames[] = {"file", "link", "read-only file", "file open elsewhere, unshared"};
    std::vector<Holder> holders = {kFile, kReadOnlyFile};
#if defined(_WIN32)
    // Windows' own ways of keeping a name: another handle that shares
    // nothing (POSIX has no share modes).
    holders.push_back(kOpenUnshared);
#endif
    const bool links = SymbolicLinksWork(dir.Path());
#if !defined(_WIN32)
    ASSERT_TRUE(links);
#endif
    if (links) holders.push_back(kLink);

    for (Holder holder : holders) {
        SCOPED_TRACE(holderNames[holder]);
        std::filesystem::remove(taken);
        std::string why;
        if (holder == kLink)
            ASSERT_TRUE(MakeSymbolicLink(elsewhere, taken, why)) << why;
        else
            WriteWholeFile(taken, "stale");
        if (holder == kReadOnlyFile)
            std::filesystem::permissions(taken,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
#if defined(_WIN32)
        HANDLE held = INVALID_HANDLE_VALUE;
        if (holder == kOpenUnshared) {
            held = CreateFileA(taken.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
#endif
        EXPECT_EQ(0, AriaDeCryptFileToNewFile(in.c_str(), taken.c_str(), message));
        EXPECT_EQ(0u, std::string(message).find("[AriaDeCryptFile] fail to create file " + taken + " (" +
                                                std::to_string(kNameTaken) + ")"))
            << message;
#if defined(_WIN32)
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
#endif
        EXPECT_EQ(holder == kLink ? "keep me" : "stale", ReadWholeFile(taken));
        EXPECT_EQ("keep me", ReadWholeFile(elsewhere));
        std::filesystem::permissions(taken, std::filesystem::perms::owner_all);
    }
}

#if !defined(_WIN32)
// POSIX: the copy is for its owner alone whatever the umask; another
// account cannot read it.
TEST_F(AriaFile, ACopyIsForTheOwnerAloneWhateverTheUmask) {
    const Bytes plain = RandomBytes(rng, 2000);
    const std::string in = Put("in.enc", ReferenceContainer(plain));
    const mode_t oldMask = umask(0);
    const int made = AriaDeCryptFileToNewFile(in.c_str(), out.c_str(), message);
    umask(oldMask);
    ASSERT_EQ(1, made) << message;
    EXPECT_EQ(plain, Get(out));
    struct stat st {};
    ASSERT_EQ(0, lstat(out.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        const std::string read =
            "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups cat " + out + " >/dev/null 2>&1";
        ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
        EXPECT_NE(0, system(read.c_str())) << "another account read the decrypted copy";
    }
}
#endif
