/*
 * Tests the two model-file conversions, SMAEncryptWhmFile and SMADecryptWhmFile, and the path
 * classifier GetPathType. Before each conversion test, the fixture points the log at a scratch
 * folder and clears the captured debugger output; afterwards it releases the engine. Each test
 * then compares the captured messages with the exact lines it expects, cut down to level, caller
 * and text. The cases cover a round trip, bad parameters, a missing source and a folder as source.
 * They also cover damaged containers, a source and destination that name one file, and, on POSIX,
 * FIFOs, sockets and device nodes as source or destination, which must be neither written nor
 * removed.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "DebugCapture.h"
#include "PathType.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

// The error a folder opened as a file gives: Windows refuses it as access
// denied (its last error), POSIX with EISDIR.
#if defined(_WIN32)
const int kDirectoryOpenError = ERROR_ACCESS_DENIED;
#else
const int kDirectoryOpenError = EISDIR;
#endif

// The caller field that each conversion's log lines are expected to carry; Info and Error below
// put it between the level and the text.
const char kEncrypt[] = "CWHAvStaticMLAnalysisCore::EncryptWhmFile";
const char kDecrypt[] = "CWHAvStaticMLAnalysisCore::DecryptWhmFile";

// SetUp gives the log folder, the file stem "conv" and the module tag "convmod", with both
// trailing arguments zero. The round-trip test reads the log file back as conv.01, and Messages
// finds each line's text by the module tag.
class ModelConversion : public ::testing::Test {
protected:
    void SetUp() override {
        SMASetLogInfo(dir.Path().c_str(), "conv", "convmod", 0, 0);
        // Cleared after the log setup, so that only lines produced by the test body are compared.
        capture.Clear();
    }
    void TearDown() override { SMAReleaseInstance(); }

    // The messages of the captured lines, each after its level and caller.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const std::string& line : capture.Lines()) {
            // Finds the first "] [" at or after the module tag: in "... [convmod] [INFO] [caller]
            // text" that is the one closing the tag, so the rest starts at "INFO] [caller] text",
            // the form Info and Error build.
            const auto level = line.find("] [", line.find("[convmod]"));
            std::string rest = line.substr(level + 3);
            // Drops the trailing newline, since the expected strings have none.
            if (!rest.empty() && rest.back() == '\n') rest.pop_back();
            out.push_back(rest);
        }
        return out;
    }

    // Writes the bytes to a file of that name in the scratch folder and returns the file's full
    // path.
    std::string Plain(const std::string& name, const std::string& bytes) {
        WriteWholeFile(dir.File(name), bytes);
        return dir.File(name);
    }

    TempDir dir;
    DebugCapture capture;
};

// Expected messages in the form Messages returns them: the level, "] [", the caller, "] " and the
// text, with no opening bracket.
std::string Info(const char* func, const std::string& text) { return std::string("INFO] [") + func + "] " + text; }
std::string Error(const char* func, const std::string& text) { return std::string("ERROR] [") + func + "] " + text; }

}  // namespace

#if !defined(_WIN32)
namespace {

// Names that are neither a plain file nor a folder, made in a scratch
// folder: a FIFO, a socket and, as root, device nodes like /dev/null,
// /dev/zero and /dev/full, with a link to one.
struct SpecialFile {
    std::string name;
    // The kind lstat is expected to report for the name (the S_IFMT bits).
    mode_t type;
    // The device number expected in st_rdev; it is only checked for character nodes and is 0 for
    // the others.
    dev_t device;
};

// Returns only the names it made: as a non-root user, just the FIFO and the socket. The link to
// the null node is made as root but is not in the list, so callers add it or check it on their
// own.
std::vector<SpecialFile> MakeSpecialFiles(const TempDir& dir) {
    std::vector<SpecialFile> made;
    EXPECT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
    made.push_back({"fifo", S_IFIFO, 0});
    // Binding the socket to a path leaves a socket file there; closing the descriptor does not
    // remove that file.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = dir.File("sock");
    memcpy(address.sun_path, sockPath.c_str(), std::min(sockPath.size() + 1, sizeof(address.sun_path) - 1));
    EXPECT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    close(sock);
    made.push_back({"sock", S_IFSOCK, 0});
    // mknod of character devices needs privilege, so a run as non-root stops after the FIFO and
    // the socket.
    if (geteuid() != 0) {
        std::printf("NOTE: not root: no device nodes, their cases are left out\n");
        return made;
    }
    for (const SpecialFile& d :
         {SpecialFile{"null-node", S_IFCHR, makedev(1, 3)}, SpecialFile{"zero-node", S_IFCHR, makedev(1, 5)},
          SpecialFile{"full-node", S_IFCHR, makedev(1, 7)}}) {
        EXPECT_EQ(0, mknod(dir.File(d.name).c_str(), d.type | 0666, d.device)) << d.name;
        made.push_back(d);
    }
    // Made after the nodes because it points at one of them.
    EXPECT_EQ(0, symlink(dir.File("null-node").c_str(), dir.File("link-to-null").c_str()));
    return made;
}

// The special file is still there, of the same kind and device.
void ExpectUntouched(const TempDir& dir, const SpecialFile& f) {
    // lstat rather than stat, so that a link is checked as a link and not by its target.
    struct stat st {};
    ASSERT_EQ(0, lstat(dir.File(f.name).c_str(), &st)) << f.name << " was deleted";
    EXPECT_EQ(f.type, st.st_mode & S_IFMT);
    // Only character nodes carry a device number to compare.
    if (f.type == S_IFCHR) {
        EXPECT_EQ(f.device, st.st_rdev);
    }
}

}  // namespace
#endif

TEST(PathType, NothingFileDirectoryOrOther) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "x");
    // 0 means nothing usable: a null pointer, an empty string or a missing name.
    EXPECT_EQ(0, GetPathType(nullptr));
    EXPECT_EQ(0, GetPathType(""));
    EXPECT_EQ(0, GetPathType(dir.File("missing").c_str()));
    // 1 is a plain file, 2 a folder; 3 stands for anything else.
    EXPECT_EQ(1, GetPathType(dir.File("f").c_str()));
    EXPECT_EQ(2, GetPathType(dir.Path().c_str()));
#if defined(_WIN32)
    // Whether the run time's _stat sees a device name depends on the run
    // time (Wine's and the old msvcrt's do not: 0, nothing there); it is
    // never taken for a plain file, and the system's DeleteFileA never
    // deletes it anyway.
    const int nul = GetPathType("NUL");
    std::printf("NOTE: GetPathType(\"NUL\") is %d here\n", nul);
    EXPECT_TRUE(nul == 0 || nul == 3) << nul;
#else
    // Every name that MakeSpecialFiles returned counts as 3.
    for (const SpecialFile& f : MakeSpecialFiles(dir)) EXPECT_EQ(3, GetPathType(dir.File(f.name).c_str())) << f.name;
    if (geteuid() == 0) {
        // The link to the null node is also 3, whether the link itself or its target is
        // classified.
        EXPECT_EQ(3, GetPathType(dir.File("link-to-null").c_str()));
    }
#endif
}

TEST_F(ModelConversion, RoundTripLogsStartAndEndOnlyAndKeepsTheSource) {
    const std::string model(3000, 'm');
    const std::string src = Plain("aaaX002.whm", model), enc = dir.File("enc"), back = dir.File("back");
    ASSERT_EQ(1, SMAEncryptWhmFile(src.c_str(), enc.c_str()));
    ASSERT_EQ(1, SMADecryptWhmFile(enc.c_str(), back.c_str()));
    EXPECT_EQ(model, ReadWholeFile(src));
    EXPECT_EQ(model, ReadWholeFile(back));
    // A 3000-byte model gives a container of a 16-byte header and a 3008-byte body: 3000 rounded
    // up to the next multiple of 16, which is 188 blocks.
    EXPECT_EQ(16u + 3008u, ReadWholeFile(enc).size());
    // Each call logs only a start line and an end line; the encrypt lines name both paths, the
    // decrypt lines only the source.
    const std::vector<std::string> expected = {Info(kEncrypt, "start, " + src + ", " + enc),
                                               Info(kEncrypt, "end, " + src + ", " + enc),
                                               Info(kDecrypt, "start, " + enc), Info(kDecrypt, "end, " + enc)};
    EXPECT_EQ(expected, Messages());
    // Both outputs: the log file holds the same lines.
    const std::string log = ReadWholeFile(dir.File("conv.01"));
    for (const std::string& line : expected) EXPECT_NE(std::string::npos, log.find(line)) << line;
}

TEST_F(ModelConversion, InvalidParametersLogNoEndLine) {
    const std::string src = Plain("src", "abc");
    struct Case {
        const char* source;
        const char* destination;
    } cases[] = {{nullptr, "x"}, {"", "x"}, {src.c_str(), ""}, {src.c_str(), nullptr}};
    for (const Case& c : cases) {
        capture.Clear();
        EXPECT_EQ(0, SMAEncryptWhmFile(c.source, c.destination));
        EXPECT_EQ(0, SMADecryptWhmFile(c.source, c.destination));
        const std::vector<std::string> m = Messages();
        // A refused parameter gives a start line and an error line but no end line, so there are
        // exactly four messages.
        ASSERT_EQ(4u, m.size());
        // A null pointer appears in the start line as "(null)".
        const std::string s = c.source ? c.source : "(null)", d = c.destination ? c.destination : "(null)";
        EXPECT_EQ(Info(kEncrypt, "start, " + s + ", " + d), m[0]);
        EXPECT_EQ(Error(kEncrypt, "Fail to invalid parameter"), m[1]);
        EXPECT_EQ(Info(kDecrypt, "start, " + s), m[2]);
        EXPECT_EQ(Error(kDecrypt, "Fail to invalid parameter"), m[3]);
    }
    // The real file used as a source in two cases is left as it was.
    EXPECT_EQ("abc", ReadWholeFile(src));
}

TEST_F(ModelConversion, MissingSourceLeavesTheDestination) {
    const std::string missing = dir.File("missing"), dst = Plain("dst", "keep");
    EXPECT_EQ(0, SMAEncryptWhmFile(missing.c_str(), dst.c_str()));
    EXPECT_EQ(0, SMADecryptWhmFile(missing.c_str(), dst.c_str()));
    const std::vector<std::string> expected = {
        Info(kEncrypt, "start, " + missing + ", " + dst), Error(kEncrypt, "Fail to exist file, Path : " + missing),
        Info(kDecrypt, "start, " + missing), Error(kDecrypt, "Fail to exist file, Path : " + missing)};
    EXPECT_EQ(expected, Messages());
    // A missing source fails before the existing destination is touched.
    EXPECT_EQ("keep", ReadWholeFile(dst));
}

TEST_F(ModelConversion, EncryptingADirectoryFailsInTheContainerRoutine) {
    const std::string folder = dir.File("models"), dst = dir.File("dst");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    EXPECT_EQ(0, SMAEncryptWhmFile(folder.c_str(), dst.c_str()));
    // A folder as source passes the checks and fails when the container routine opens it. The
    // routine's message carries the system error (kDirectoryOpenError), and an end line follows,
    // unlike the parameter failures.
    const std::vector<std::string> expected = {
        Info(kEncrypt, "start, " + folder + ", " + dst),
        Error(kEncrypt, "Fail to AriaEnCryptFile == FALSE, ErrMsg : [AriaEnCryptFile] fail to create file (" + folder +
                            ") (" + std::to_string(kDirectoryOpenError) + ")"),
        Info(kEncrypt, "end, " + folder + ", " + dst)};
    EXPECT_EQ(expected, Messages());
    // No destination is created for a failed encryption.
    EXPECT_FALSE(FileExists(dst));
}

TEST_F(ModelConversion, FailedDecryptionsLeaveNoPlainFile) {
    const std::string model(2500, 'q');
    const std::string src = Plain("model", model), enc = dir.File("enc");
    ASSERT_EQ(1, SMAEncryptWhmFile(src.c_str(), enc.c_str()));
    const std::string good = ReadWholeFile(enc);
    std::string changed = good;
    // Flips one bit of byte 100, which lies in the body after the 16-byte header.
    changed[100] ^= 0x40;
    struct Case {
        const char* name;
        std::string container;
        std::string message;
    } cases[] = {
        {"not a container", model, "[AriaDeCryptFile] invalid header " + model.substr(0, 16)},
        {"partial last chunk", good.substr(0, 16 + 2048 + 9),
         "[AriaDeCryptFile] [AriaDeCryptSteram] invalid input length (9)"},
        {"changed byte", changed, "[AriaDeCryptFile] invalid crc code ("},
        {"cut at a block", good.substr(0, good.size() - 16), "[AriaDeCryptFile] invalid crc code ("},
    };
    const std::string bad = dir.File("bad.enc"), dst = dir.File("out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(bad, c.container);
        // The destination is filled beforehand, so the test also shows that a failed decryption
        // leaves no earlier file at that name.
        WriteWholeFile(dst, "left from an earlier run");
        capture.Clear();
        EXPECT_EQ(0, SMADecryptWhmFile(bad.c_str(), dst.c_str()));
        EXPECT_FALSE(FileExists(dst));
        EXPECT_EQ(c.container, ReadWholeFile(bad));
        const std::vector<std::string> m = Messages();
        // The three messages are the start line, one error and the end line.
        ASSERT_EQ(3u, m.size());
        // Position 0 means the error line starts with the expected text; the CRC message goes on
        // with values the test does not fix.
        EXPECT_EQ(0u, m[1].find(Error(kDecrypt, "Fail to AriaDeCryptFile == FALSE, ErrMsg : " + c.message))) << m[1];
        EXPECT_EQ(Info(kDecrypt, "end, " + bad), m[2]);
    }
}

TEST_F(ModelConversion, ADirectoryAsDestinationIsNotDeleted) {
    const std::string src = Plain("notacontainer", "plain text"), folder = dir.File("out");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    EXPECT_EQ(0, SMADecryptWhmFile(src.c_str(), folder.c_str()));
    // A folder given as destination is still a folder after the failed decryption.
    EXPECT_EQ(2, GetPathType(folder.c_str()));
}

TEST_F(ModelConversion, SourceAndDestinationNamingOneFileAreRefused) {
    const std::string model(1500, 'z');
    const std::string src = Plain("model", model), enc = dir.File("enc");
    ASSERT_EQ(1, SMAEncryptWhmFile(src.c_str(), enc.c_str()));
    const std::string container = ReadWholeFile(enc);
    // A second name for the source itself.
    std::filesystem::create_hard_link(src, dir.File("hard"));
    std::error_code linkError;
    // Takes an error code instead of throwing, so that a platform without symbolic links can leave
    // that case out.
    std::filesystem::create_symlink(enc, dir.File("soft"), linkError);
#if defined(_WIN32)
    // Wine has no symbolic links (CreateSymbolicLink is not implemented);
    // Windows has them, and there the case runs.
    if (linkError) std::printf("NOTE: no symbolic link here (%s): its case is left out\n", linkError.message().c_str());
#else
    ASSERT_FALSE(linkError) << linkError.message();
#endif
    // Changes the working folder so that "model" and "./model" are relative names of the source.
    std::filesystem::current_path(dir.Path());

    struct Case {
        int32_t(WHMLSCAN_CALL* convert)(const char*, const char*);
        const char* func;
        std::string source;
        std::string destination;
    };
    // One file under the same path, under a hard link, under two relative spellings and, where
    // links work, under a symbolic link.
    std::vector<Case> cases = {
        {SMAEncryptWhmFile, kEncrypt, src, src},
        {SMAEncryptWhmFile, kEncrypt, src, dir.File("hard")},
        {SMAEncryptWhmFile, kEncrypt, "model", "./model"},
        {SMADecryptWhmFile, kDecrypt, enc, enc},
    };
    if (!linkError) cases.push_back({SMADecryptWhmFile, kDecrypt, enc, dir.File("soft")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        capture.Clear();
        EXPECT_EQ(0, c.convert(c.source.c_str(), c.destination.c_str()));
        const std::vector<std::string> m = Messages();
        // The refusal comes straight after the start line, with no end line.
        ASSERT_EQ(2u, m.size());
        // The message repeats both paths as they were given, not as they resolve.
        EXPECT_EQ(Error(c.func, "Fail to convert, source and destination are the same file, Source : " + c.source +
                                    ", Destination : " + c.destination),
                  m[1]);
    }
    // Nothing was converted: the source, the container and the hard link are all as before.
    EXPECT_EQ(model, ReadWholeFile(src));
    EXPECT_EQ(container, ReadWholeFile(enc));
    EXPECT_TRUE(FileExists(dir.File("hard")));
}

#if !defined(_WIN32)
// A destination that exists and is not a plain file, or a link to one,
// fails the conversion at once in either direction: nothing is written to
// it, and it is never deleted, also when the source is not a container.
TEST_F(ModelConversion, ADestinationThatIsNotAPlainFileIsNeitherWrittenNorDeleted) {
    TempDir special;
    std::vector<SpecialFile> files = MakeSpecialFiles(special);
    // As root, the link to the null node is also tried as a destination; it is recorded as
    // S_IFLNK, so ExpectUntouched checks that it is still a link.
    if (geteuid() == 0) files.push_back({"link-to-null", S_IFLNK, 0});
    const std::string plain = Plain("plain", std::string(2000, 'p')), sealed = dir.File("sealed");
    ASSERT_EQ(1, SMAEncryptWhmFile(plain.c_str(), sealed.c_str()));
    // A source that is not a container shows that the destination check comes before the source is
    // read as a container.
    const std::string notContainer = Plain("not-a-container", "plain text, no header");
    // A reader on the FIFO, so that an open for writing would not block and
    // anything written would show.
    const int reader = open(special.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        int32_t(WHMLSCAN_CALL* convert)(const char*, const char*);
        const char* func;
        std::string source;
    } cases[] = {{SMAEncryptWhmFile, kEncrypt, plain},
                 {SMADecryptWhmFile, kDecrypt, sealed},
                 {SMADecryptWhmFile, kDecrypt, notContainer}};
    for (const SpecialFile& f : files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source + " -> " + f.name);
            const std::string destination = special.File(f.name);
            capture.Clear();
            EXPECT_EQ(0, c.convert(c.source.c_str(), destination.c_str()));
            const std::vector<std::string> m = Messages();
            ASSERT_EQ(2u, m.size());
            // Every destination kind and every source gets the same refusal, naming the
            // destination.
            EXPECT_EQ(Error(c.func, "Fail to convert, not a plain file, Path : " + destination), m[1]);
            ExpectUntouched(special, f);
        }
    }
    char byte;
    // With no writer left, the read returns 0; with one still open and no data, it returns -1. A
    // byte read means something reached the FIFO.
    EXPECT_LE(read(reader, &byte, 1), 0) << "something was written to the FIFO";
    close(reader);
    // The plain source was never changed by any of the refused encryptions.
    EXPECT_EQ(std::string(2000, 'p'), ReadWholeFile(plain));
}

// A source that is not a plain file is refused before it is opened: a
// FIFO without a writer would block the conversion for ever.
TEST_F(ModelConversion, ASourceThatIsNotAPlainFileIsRefusedWithoutBeingOpened) {
    TempDir special;
    const std::vector<SpecialFile> files = MakeSpecialFiles(special);
    for (const SpecialFile& f : files) {
        // Each special name is tried as the source of both conversions.
        for (auto convert : {SMAEncryptWhmFile, SMADecryptWhmFile}) {
            SCOPED_TRACE(f.name);
            const std::string source = special.File(f.name), destination = dir.File("out");
            // The destination is filled beforehand; it must keep this text, since the refusal
            // comes before the destination is touched.
            WriteWholeFile(destination, "left from an earlier run");
            capture.Clear();
            EXPECT_EQ(0, convert(source.c_str(), destination.c_str()));
            const std::vector<std::string> m = Messages();
            ASSERT_EQ(2u, m.size());
            // Searched for rather than compared, so only the refusal and the source's path are
            // fixed.
            EXPECT_NE(std::string::npos, m[1].find("Fail to convert, not a plain file, Path : " + source)) << m[1];
            EXPECT_EQ("left from an earlier run", ReadWholeFile(destination));
            ExpectUntouched(special, f);
        }
    }
}
#endif
