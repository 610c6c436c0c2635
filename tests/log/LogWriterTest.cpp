/*
 * Tests the log writer's append and rotate behaviour against a fresh temporary folder in each
 * test. SetUp points the shared g_LogSettings name at "rot", so the current file is rot.01 and
 * older ones are rot.02 to rot.05, and Name builds those paths. The tests drive write_log to check
 * stamping, line length and the rotation threshold, and call rotate_log directly to check how
 * numbered files shift and what a failed rename leaves behind. Sparse files made with truncate
 * give the size checks large files without writing millions of bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "LocalStamp.h"
#include "LogEx.h"
#include "LogWriter.h"
#include "TempDir.h"

namespace {

class LogWriter : public ::testing::Test {
protected:
    // g_LogSettings is global and persists between tests, so each test sets the name again; Name
    // and every file check rely on "rot".
    void SetUp() override { strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "rot"); }
    std::string Name(int n) const {
        char suffix[8];
        // "%02d" pads to two digits, so n = 1 gives "rot.01".
        snprintf(suffix, sizeof suffix, ".%02d", n);
        return dir.File(std::string("rot") + suffix);
    }
    // A sparse current file of exactly size bytes.
    void MakeCurrent(off_t size) {
        WriteWholeFile(Name(1), "");
        // truncate extends the empty file to size without writing data, so the writer sees the
        // full size while the disk holds almost nothing.
        ASSERT_EQ(0, truncate(Name(1).c_str(), size));
    }
    off_t SizeOf(const std::string& path) const {
        struct stat st {};
        // A failed stat gives -1, which no real size equals, so a missing file fails the size
        // expectations instead of matching them.
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    TempDir dir;
};

}  // namespace

TEST_F(LogWriter, AnEmptyOrNullLineDoesNothing) {
    const std::string folder = dir.File("never");
    // Both calls must return -1 without creating the folder, so the check for an empty line comes
    // before any folder work.
    EXPECT_EQ(-1, write_log(folder.c_str(), ""));
    EXPECT_EQ(-1, write_log(folder.c_str(), nullptr));
    EXPECT_FALSE(FileExists(folder));
}

TEST_F(LogWriter, AFolderWhoseParentIsMissingGivesMinusOne) {
    // Only the last folder level is created, so with "no" missing the writer returns -1 and makes
    // neither level.
    const std::string folder = dir.File("no/parent");
    EXPECT_EQ(-1, write_log(folder.c_str(), "line"));
    EXPECT_FALSE(FileExists(dir.File("no")));
}

TEST_F(LogWriter, CreatesTheLastFolderLevelAndAppends) {
    const std::string folder = dir.File("Logs");
    EXPECT_EQ(0, write_log(folder.c_str(), "one"));
    EXPECT_EQ(0, write_log(folder.c_str(), "two"));
    const auto lines = SplitLines(ReadWholeFile(folder + "/rot.01"));
    ASSERT_EQ(2u, lines.size());
    // The stamp takes the first 23 characters, "YYYY-MM-DD hh:mm:ss:mmm", so the text after it
    // starts with the " : " separator.
    EXPECT_EQ(" : one", lines[0].substr(23));
    EXPECT_EQ(" : two", lines[1].substr(23));
}

TEST_F(LogWriter, TimestampHasZeroPaddedFields) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 9;
    t.wHour = 7;
    t.wMinute = 5;
    t.wSecond = 3;
    t.wMilliseconds = 42;
    char out[40];
    FormatLogTimestamp(t, out, sizeof out);
    // Every field is zero-padded to a fixed width, which keeps the stamp at 23 characters.
    EXPECT_STREQ("2024-03-09 07:05:03:042", out);
}

TEST_F(LogWriter, TheStampIsTheLocalTimeOfTheWrite) {
    for (int i = 0; i < 3; ++i) {
        const std::string before = LocalStampNow();
        ASSERT_EQ(0, write_log(dir.Path().c_str(), "now"));
        const std::string after = LocalStampNow();
        const auto lines = SplitLines(ReadWholeFile(Name(1)));
        ASSERT_EQ(static_cast<size_t>(i + 1), lines.size());
        const std::string stamp = lines.back().substr(0, 23);
        // A plain string comparison is enough because fixed-width, zero-padded stamps sort in the
        // same order as the times they show.
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
        usleep(137000);  // another second and millisecond for the next line
    }
}

TEST_F(LogWriter, LinesUpTo995CharactersKeepTheirLineFeed) {
    const std::string l995(995, 'a'), l996(996, 'b');
    ASSERT_EQ(0, write_log(dir.Path().c_str(), l995.c_str()));
    ASSERT_EQ(0, write_log(dir.Path().c_str(), l996.c_str()));
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "next"));
    const std::string text = ReadWholeFile(Name(1));
    const auto lines = SplitLines(text);
    ASSERT_EQ(2u, lines.size());
    // 26 is the 23-character stamp plus " : ", and 26 + 995 = 1021 leaves room for the line feed
    // within 1022 characters.
    EXPECT_EQ(26u + 995, lines[0].size());  // stamp, " : ", line, then its LF
    // 26 + 996 characters fill the 1022 exactly: the LF is lost and "next"
    // continues on the same line of the file.
    EXPECT_EQ(l996, lines[1].substr(26, 996));
    // The first file line holds 1022 characters and no line feed, so the stamp of "next" starts at
    // 1022 and its separator at 1022 + 23.
    EXPECT_EQ(" : next", lines[1].substr(1022 + 23));
}

TEST_F(LogWriter, ExactlyFiveMillionBytesIsNotRotated) {
    // A size of exactly 5000000 is at the limit and not over it, so the line is appended to rot.01
    // and no rot.02 appears.
    MakeCurrent(5000000);
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "line"));
    EXPECT_FALSE(FileExists(Name(2)));
    EXPECT_GT(SizeOf(Name(1)), 5000000);
}

TEST_F(LogWriter, OneByteMoreIsRotatedBeforeTheNextLine) {
    MakeCurrent(5000001);
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "line"));
    // The oversized file moves to rot.02 unchanged, and the line goes into a new rot.01 that holds
    // only that entry.
    EXPECT_EQ(5000001, SizeOf(Name(2)));
    const auto lines = SplitLines(ReadWholeFile(Name(1)));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(" : line", lines[0].substr(23));
}

TEST_F(LogWriter, AFullSetShiftsUpAndTheOldestGoes) {
    // With all five numbers taken, each file moves up by one: the old rot.05 is replaced by rot.04
    // and no rot.06 is made.
    for (int n = 1; n <= 5; ++n) WriteWholeFile(Name(n), "file" + std::to_string(n));
    ASSERT_EQ(0, truncate(Name(1).c_str(), 5000001));
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "fresh"));
    EXPECT_EQ(5000001, SizeOf(Name(2)));
    EXPECT_EQ("file2", ReadWholeFile(Name(3)));
    EXPECT_EQ("file3", ReadWholeFile(Name(4)));
    EXPECT_EQ("file4", ReadWholeFile(Name(5)));
    EXPECT_FALSE(FileExists(Name(6)));
    EXPECT_NE(std::string::npos, ReadWholeFile(Name(1)).find(std::string(" : fresh") + kTextLineEnd));
}

TEST_F(LogWriter, MissingNumbersAreSkippedAndTheGapMovesUp) {
    WriteWholeFile(Name(1), "one");
    WriteWholeFile(Name(3), "three");
    // Each existing file moves up one number and missing numbers stay missing, so 1 and 3 become 2
    // and 4, leaving 1, 3 and 5 absent.
    ASSERT_EQ(0, rotate_log(dir.Path().c_str()));
    EXPECT_FALSE(FileExists(Name(1)));
    EXPECT_EQ("one", ReadWholeFile(Name(2)));
    EXPECT_FALSE(FileExists(Name(3)));
    EXPECT_EQ("three", ReadWholeFile(Name(4)));
    EXPECT_FALSE(FileExists(Name(5)));
}

TEST_F(LogWriter, AFailingRenameEndsTheShiftAndOverwritesNothing) {
    // An oldest "file" that cannot be deleted: a folder with something in it.
    ASSERT_TRUE(std::filesystem::create_directory(Name(5)));
    // A folder with content at rot.05 can be neither removed nor replaced by a rename, so the
    // shift stops at the top and nothing below moves.
    WriteWholeFile(Name(5) + "/inside", "x");
    for (int n = 1; n <= 4; ++n) WriteWholeFile(Name(n), "file" + std::to_string(n));
    EXPECT_EQ(-1, rotate_log(dir.Path().c_str()));
    for (int n = 1; n <= 4; ++n) EXPECT_EQ("file" + std::to_string(n), ReadWholeFile(Name(n)));
    EXPECT_EQ("x", ReadWholeFile(Name(5) + "/inside"));

    // Through the writer: the current file keeps growing, and each write
    // tries again.
    ASSERT_EQ(0, truncate(Name(1).c_str(), 5000001));
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "still here"));
    ASSERT_EQ(0, write_log(dir.Path().c_str(), "and here"));
    // The write still returns 0 and appends to the oversized rot.01, because rotation is tried
    // again on each write and fails the same way.
    EXPECT_GT(SizeOf(Name(1)), 5000001);
    EXPECT_EQ("file4", ReadWholeFile(Name(4)));
    EXPECT_EQ("file2", ReadWholeFile(Name(2)));
}

TEST_F(LogWriter, AFailingRenameLeavesTheFilesBelowItWhereTheyAre) {
    // .04 cannot move onto the folder .05; below it .03 is missing, so only
    // the end of the shift keeps .02 and .01 from moving up into the gap.
    ASSERT_TRUE(std::filesystem::create_directory(Name(5)));
    WriteWholeFile(Name(5) + "/inside", "x");
    // rot.03 is left free, so a shift that went on past the failure would have room to move rot.02
    // up.
    for (int n : {1, 2, 4}) WriteWholeFile(Name(n), "file" + std::to_string(n));
    EXPECT_EQ(-1, rotate_log(dir.Path().c_str()));
    for (int n : {1, 2, 4}) EXPECT_EQ("file" + std::to_string(n), ReadWholeFile(Name(n))) << n;
    EXPECT_FALSE(FileExists(Name(3)));
}

// Only a plain file takes the line: a folder, a link (followed nowhere) or
// a FIFO at the current name fails the open, and the write returns.
TEST_F(LogWriter, ACurrentNameThatIsNotAPlainFileGetsNoLine) {
    const std::string target = dir.File("target");
    WriteWholeFile(target, "kept");
    ASSERT_TRUE(std::filesystem::create_directory(Name(1)));
    // A folder at rot.01 makes the open fail, and the write returns -1.
    EXPECT_EQ(-1, write_log(dir.Path().c_str(), "line"));
    std::filesystem::remove(Name(1));
    if (SymbolicLinksWork(dir.Path())) {
        std::string why;
        ASSERT_TRUE(MakeSymbolicLink(target, Name(1), why)) << why;
        EXPECT_EQ(-1, write_log(dir.Path().c_str(), "line"));
        std::filesystem::remove(Name(1));
    }
#if !defined(_WIN32)
    ASSERT_EQ(0, mkfifo(Name(1).c_str(), 0600));
    EXPECT_EQ(-1, write_log(dir.Path().c_str(), "line"));
#endif
    // The target keeps its content, which shows the symbolic link was not followed.
    EXPECT_EQ("kept", ReadWholeFile(target));
}

TEST_F(LogWriter, RotateRefusesANullOrEmptyFolder) {
    EXPECT_EQ(-1, rotate_log(nullptr));
    EXPECT_EQ(-1, rotate_log(""));
}

TEST_F(LogWriter, FormatMaxPathCutsAt259Characters) {
    char buf[MAX_PATH + 8];
    memset(buf, '#', sizeof buf);
    const std::string longName(400, 'n');
    FormatMaxPath(buf, "Global\\DERAZ_%s_LOG_1", longName.c_str());
    // 259 characters plus the terminator fill the 260 bytes of MAX_PATH, and the '#' left at
    // buf[MAX_PATH] shows nothing was written past them.
    EXPECT_EQ(259u, strlen(buf));
    EXPECT_EQ('#', buf[MAX_PATH]);
}
