/*
 * Drives whole analyses through the SMA exports, by path and by handle, on sample PE files and on
 * files made from them. The AnalysisRoad fixture loads a model-version-2 forest whose every
 * prediction is 0.625, so any scored file must report exactly that value. It also captures
 * debugger output so tests can look for the engine's log lines. Every result record starts filled
 * with 0xAB, which lets each failure status be checked to leave the record untouched. The cases
 * cover patched data directories, sparse files of 2 GiB and more, models that cannot be used,
 * version-1 API lists, POSIX special files, and file names that hold control characters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "HostHandle.h"
#include "LogEx.h"
#include "ModelFixtures.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

// Sets the size of a file, sparse. mingw's resize_file first looks for the
// file's volume among the mount manager's, and fails with "File too large"
// where no mount manager answers (x86 Wine under qemu); the size itself is
// one call.
void SetFileSize(const std::string& path, uint64_t size) {
#if defined(_WIN32)
    // The file is opened for writing only. Moving the file pointer to the size and calling
    // SetEndOfFile sets the length.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file)) << GetLastError();
    CloseHandle(file);
#else
    // On POSIX, resize_file extends or truncates the file, and any added range reads back as
    // zeros.
    std::filesystem::resize_file(path, size);
#endif
}

// These are the function names the engine puts in its log lines, and HasLine and CountLines match
// against them.
const char* const kByFile = "CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByFile";
const char* const kByHandle = "CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByHandle";
const char* const kDataByFile = "CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile";
const char* const kDataByHandle = "CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByHandle";
const char* const kPredict = "CWHAvStaticMLAnalysisCore::GetPredictResult";
// 0.625 is exact in float, so scores are compared with EXPECT_EQ and no tolerance is needed.
const float kConstantScore = 0.625f;

// Sorting keeps samples[0] the same on every run. An unreadable folder leaves the error in ec and
// gives an empty list, which SetUp reports.
std::vector<std::string> SamplePeFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(WH_SAMPLES_DIR, ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".exe" || ext == ".dll") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// memcpy reads four bytes in host byte order, so off need not be aligned.
uint32_t Read32(const std::string& b, size_t off) {
    uint32_t v;
    memcpy(&v, b.data() + off, 4);
    return v;
}
void Write32(std::string& b, size_t off, uint32_t v) { memcpy(&b[off], &v, 4); }

// File offset of data directory `index` in a PE image.
size_t DirectoryOffset(const std::string& image, int index) {
    // 0x3c holds the PE header offset. The 4-byte signature and the 20-byte file header put the
    // optional header 24 bytes later.
    const size_t opt = Read32(image, 0x3c) + 24;
    // The optional-header magic 0x20b, stored as bytes 0x0b 0x02, marks PE32+. Its data
    // directories start at 112 instead of 96.
    const bool pe64 = image[opt] == 0x0b && image[opt + 1] == 0x02;
    // Each directory entry is 8 bytes, an address followed by a size. For example, index 4 in a
    // PE32+ image is at opt + 144.
    return opt + (pe64 ? 112 : 96) + 8 * static_cast<size_t>(index);
}

// A forest whose every answer is kConstantScore: the score the host gets
// must be this value, unchanged.
cv::Ptr<cv::ml::RTrees> ConstantForest(int width = 30) {
    // There are 20 random rows, and every response is kConstantScore. Each tree then predicts that
    // value, whatever features it gets.
    cv::Mat samples(20, width, CV_32F), responses(20, 1, CV_32F, cv::Scalar(kConstantScore));
    cv::randu(samples, 0.f, 10.f);
    cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 3, 0));
    forest->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses));
    return forest;
}

SMA_ANALYSIS_RESULT Untouched() {
    SMA_ANALYSIS_RESULT r;
    // Every byte is set to 0xAB, so a write to any field shows up in IsUntouched.
    memset(&r, 0xAB, sizeof r);
    return r;
}

bool IsUntouched(const SMA_ANALYSIS_RESULT& r) {
    const SMA_ANALYSIS_RESULT u = Untouched();
    return memcmp(&r, &u, sizeof r) == 0;
}

class AnalysisRoad : public ::testing::Test {
protected:
    // Models are loaded after the log settings, and the capture is cleared last, so each test sees
    // only the lines it causes.
    void SetUp() override {
        samples = SamplePeFiles();
        ASSERT_FALSE(samples.empty()) << "no sample PE files in " << WH_SAMPLES_DIR;
        SMASetLogInfo(logs.Path().c_str(), "road", "roadmod", 0, 0);
        SaveForest(ConstantForest(), models.File("aaaX002.whm"), false);
        ASSERT_EQ(1, SMALoadTranningSet(models.Path().c_str(), nullptr, 0, 2));
        capture.Clear();
    }
    // Releasing the instance after each test lets the next SetUp load its model into a fresh
    // engine.
    void TearDown() override { SMAReleaseInstance(); }

    // A sample made into another case by changing four bytes.
    std::string Patched(int directory, uint32_t va, uint32_t size, const std::string& name) {
        std::string image = ReadWholeFile(samples[0]);
        const size_t off = DirectoryOffset(image, directory);
        // With va equal to UINT32_MAX, the entry starts size bytes before the end of the file and
        // claims 0x100 bytes. For a 4096-byte image and size 12, that is address 4084, size 0x100.
        Write32(image, off, va == UINT32_MAX ? static_cast<uint32_t>(image.size()) - size : va);
        Write32(image, off + 4, va == UINT32_MAX ? 0x100 : size);
        WriteWholeFile(work.File(name), image);
        return work.File(name);
    }

    int ByHandle(const std::string& path, SMA_ANALYSIS_RESULT* r) {
        HostHandle host(path);
        // Windows makes no mapping of an empty file; the host has none to pass.
        const bool mappable = WH_PATH_SEP == '/' || std::filesystem::file_size(path) > 0;
        if (mappable) {
            EXPECT_NE(nullptr, host.Get()) << path;
        }
        // The size is the file's real size, cast to 32 bits.
        const int status = SMAGetStaticMLAnalysisByHandle(host.Get(), path.c_str(),
                                                          static_cast<uint32_t>(std::filesystem::file_size(path)), r);
        // Close succeeds only if the engine left the host's handle open.
        EXPECT_TRUE(host.Close()) << "the engine closed the host's handle";
        return status;
    }

    std::vector<std::string> samples;
    TempDir logs, models, work;
    DebugCapture capture;
};

}  // namespace

TEST_F(AnalysisRoad, EverySampleByPathAndByHandleGivesTheSameAnswer) {
    int scored = 0;
    for (const std::string& path : samples) {
        SMA_ANALYSIS_RESULT byPath = Untouched(), byHandle = Untouched();
        const int status = SMAGetStaticMLAnalysisByFile(path.c_str(), &byPath);
        // Both roads must give the same status and the same record, compared byte for byte,
        // including the 0xAB fill when the analysis fails.
        EXPECT_EQ(status, ByHandle(path, &byHandle)) << path;
        EXPECT_EQ(0, memcmp(&byPath, &byHandle, sizeof byPath)) << path;
        if (status == 0) {
            ++scored;
            // The unpatched samples must report a prediction of 0 and a security-directory state
            // of 0 when they score.
            EXPECT_EQ(0, byPath.nPredictResult) << path;
            EXPECT_EQ(kConstantScore, byPath.fResultProb) << path;
            EXPECT_EQ(0, byPath.nSecurityDirState) << path;
        } else {
            EXPECT_TRUE(IsUntouched(byPath)) << path;
        }
        // A null result pointer must not change the status.
        EXPECT_EQ(status, SMAGetStaticMLAnalysisByFile(path.c_str(), nullptr)) << "NULL result, " << path;
    }
    // At least one sample must score, or the comparisons above would cover only failures.
    EXPECT_GT(scored, 0);
    // With detail off a successful analysis writes no line of the road.
    for (const std::string& l : capture.Lines()) {
        EXPECT_EQ(std::string::npos, l.find(kByFile)) << l;
        EXPECT_EQ(std::string::npos, l.find(kPredict)) << l;
    }
}

TEST_F(AnalysisRoad, StatusesOtherThanZeroLeaveTheRecordUntouched) {
    WriteWholeFile(work.File("text.exe"), "just some text, not a PE image at all\n");
    WriteWholeFile(work.File("empty.exe"), "");
    {
        // 2 GiB, sparse: refused by size before anything is mapped.
        WriteWholeFile(work.File("huge.exe"), "");
        // 0x80000000 bytes is exactly 2 GiB.
        SetFileSize(work.File("huge.exe"), 0x80000000ULL);
    }
    std::string dll = ReadWholeFile(samples[0]);
    // The signature and the file header's first 18 bytes put the Characteristics field at the PE
    // header offset plus 22.
    const size_t characteristics = Read32(dll, 0x3c) + 22;
    dll[characteristics] = 0;  // neither executable image nor DLL
    dll[characteristics + 1] = 0;
    WriteWholeFile(work.File("object.exe"), dll);
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {work.File("text.exe"), 1},
        {Patched(14, 0x2000, 0x48, "dotnet.exe"), 7},
        {work.File("missing.exe"), -1},
        {work.File("empty.exe"), -1},
        {work.Path(), -1},
        {work.File("huge.exe"), -1},
        {work.File("object.exe"), -1},
    };
    for (const Case& c : cases) {
        SMA_ANALYSIS_RESULT r = Untouched();
        EXPECT_EQ(c.status, SMAGetStaticMLAnalysisByFile(c.path.c_str(), &r)) << c.path;
        EXPECT_TRUE(IsUntouched(r)) << c.path;
        // By descriptor: the same answer for every file a host can open.
        if (std::filesystem::is_regular_file(c.path) && std::filesystem::file_size(c.path) < 0x80000000ULL) {
            r = Untouched();
            EXPECT_EQ(c.status, ByHandle(c.path, &r)) << c.path;
            EXPECT_TRUE(IsUntouched(r)) << c.path;
        }
    }
}

TEST_F(AnalysisRoad, SecurityDirectoryStateReachesTheHost) {
    struct Case {
        uint32_t fromEnd;
        int state;
    } cases[] = {{12, 1}, {11, -1}};
    for (const Case& c : cases) {
        const std::string path = Patched(4, UINT32_MAX, c.fromEnd, "signed.exe");
        SMA_ANALYSIS_RESULT r = Untouched();
        ASSERT_EQ(0, SMAGetStaticMLAnalysisByFile(path.c_str(), &r)) << c.fromEnd;
        EXPECT_EQ(c.state, r.nSecurityDirState) << c.fromEnd;
        // The score is still the forest's, so the state is reported alongside a successful
        // analysis.
        EXPECT_EQ(kConstantScore, r.fResultProb);
    }
}

TEST_F(AnalysisRoad, InvalidInputAndTheDetailSwitch) {
    // A detail of -1 behaves like 1: any value other than zero adds the start, error and end
    // lines.
    for (int detail : {0, 1, -1}) {
        SCOPED_TRACE(detail);
        SMASetLogInfo(logs.Path().c_str(), "road", "roadmod", 0, detail);
        for (const char* path : {static_cast<const char*>(nullptr), ""}) {
            capture.Clear();
            SMA_ANALYSIS_RESULT r = Untouched();
            EXPECT_EQ(-1, SMAGetStaticMLAnalysisByFile(path, &r));
            EXPECT_TRUE(IsUntouched(r));
            const auto lines = capture.Lines();
            EXPECT_TRUE(HasLine(lines, "ERROR", kDataByFile, "Fail to invalid input data"));
            const std::string shown = path ? path : "(null)";
            EXPECT_EQ(detail != 0, HasLine(lines, "INFO", kByFile, "start, " + shown + "!!!"));
            EXPECT_EQ(detail != 0, HasLine(lines, "ERROR", kByFile, "Fail to GetStaticMLAnalysisDataByFile == FALSE"));
            EXPECT_EQ(detail != 0, HasLine(lines, "INFO", kByFile, "end, " + shown + "!!!"));
            // With detail on, there are four lines: the data layer's error plus the core's start,
            // error and end. With detail off, only the data layer's error is logged.
            EXPECT_EQ(detail != 0 ? 4u : 1u, lines.size());
        }
        capture.Clear();
        SMA_ANALYSIS_RESULT r = Untouched();
        // A null handle, an empty path and a null path each log one data-layer error, three in
        // all.
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByHandle(nullptr, samples[0].c_str(), 100, &r));
        HostHandle host(samples[0]);
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByHandle(host.Get(), "", 100, &r));
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByHandle(host.Get(), nullptr, 100, &r));
        EXPECT_EQ(3u, CountLines(capture.Lines(), "ERROR", kDataByHandle, "Fail to invalid input data"));
        // A size of 0 returns -1 without adding a fourth invalid-input line.
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByHandle(host.Get(), samples[0].c_str(), 0, &r));
        EXPECT_EQ(3u, CountLines(capture.Lines(), "ERROR", kDataByHandle, "Fail to invalid input data"));
        EXPECT_TRUE(IsUntouched(r));
    }
}

// Sparse files that start with a sample: from 2 GiB on the size cannot be
// told in 32 bits and the file is refused by path, also at 4 GiB and a
// little more, whose low 32 bits would pass for the sample's own size.
TEST_F(AnalysisRoad, FilesOf2GiBOrMoreAreRefusedByPath) {
    // Detail is on here so that the refusal lines are written.
    SMASetLogInfo(logs.Path().c_str(), "road", "roadmod", 0, 1);
    const std::string image = ReadWholeFile(samples[0]);
    const std::string big = work.File("big.exe");
    // The sizes are exactly 2 GiB; 4 GiB plus the image size, whose low 32 bits equal the image
    // size; and 2 GiB minus 1, which must not be refused for its size.
    for (uint64_t size : {uint64_t{0x80000000}, uint64_t{0x100000000} + image.size(), uint64_t{0x7FFFFFFF}}) {
        SCOPED_TRACE(size);
        WriteWholeFile(big, image);
        SetFileSize(big, size);
        capture.Clear();
        SMA_ANALYSIS_RESULT r = Untouched();
        const int status = SMAGetStaticMLAnalysisByFile(big.c_str(), &r);
        const bool refused = HasLine(capture.Lines(), "ERROR", kDataByFile, "Fail to get file status, Path : " + big);
        EXPECT_FALSE(HasLine(capture.Lines(), "ERROR", kDataByFile, "Fail to get file size"));
        // Every size above 0x7FFFFFFF must return -1, leave the record untouched and log the
        // file-status refusal. For 2 GiB minus 1, only the absence of that line is checked.
        if (size > 0x7FFFFFFF) {
            EXPECT_EQ(-1, status);
            EXPECT_TRUE(IsUntouched(r));
            EXPECT_TRUE(refused);
        } else {
            EXPECT_FALSE(refused) << "2 GiB - 1 byte is a size the status can tell";
        }
    }
}

TEST_F(AnalysisRoad, DetailLinesOfAScoredFile) {
    SMASetLogInfo(logs.Path().c_str(), "road", "roadmod", 0, 1);
    capture.Clear();
    SMA_ANALYSIS_RESULT r;
    ASSERT_EQ(0, SMAGetStaticMLAnalysisByFile(samples[0].c_str(), &r));
    const auto lines = capture.Lines();
    const std::string& p = samples[0];
    EXPECT_TRUE(HasLine(lines, "INFO", kByFile, "start, " + p + "!!!"));
    EXPECT_TRUE(HasLine(lines, "INFO", kPredict, "start, " + p + "!!!"));
    // The prediction is printed with six decimals, so the constant forest's 0.625 shows as
    // 0.625000.
    EXPECT_TRUE(HasLine(lines, "INFO", kPredict,
                        "Path : " + p + ", predict result : 0.000000, predict prob result : 0.625000"));
    EXPECT_TRUE(HasLine(lines, "INFO", kPredict, "end, " + p + "!!!"));
    EXPECT_TRUE(HasLine(lines, "INFO", kByFile, "end, " + p + "!!!"));
    EXPECT_FALSE(HasLine(lines, "ERROR", kByFile, ""));

    capture.Clear();
    // The by-handle road logs its start and end lines under its own function name.
    ASSERT_EQ(0, ByHandle(p, &r));
    EXPECT_TRUE(HasLine(capture.Lines(), "INFO", kByHandle, "start, " + p + "!!!"));
    EXPECT_TRUE(HasLine(capture.Lines(), "INFO", kByHandle, "end, " + p + "!!!"));
}

// Each case leaves the engine without a usable model. The analysis must return -1, leave the
// record untouched, and log the case's error line under kPredict.
TEST_F(AnalysisRoad, WithoutAUsableModelTheAnswerIsFailure) {
    struct Case {
        const char* what;
        void (*prepare)(const std::string& folder);
        const char* line;
    } cases[] = {
        {"no load", [](const std::string&) { SMAReleaseInstance(); }, "Fail to get model, ModelVersion : 2"},
        // Its load fails and leaves the engine without a model, at the
        // version it had.
        {"empty document",
         [](const std::string& folder) {
             // A YAML header with an empty document holds no forest to read.
             WriteWholeFile(folder + "/aaaX002.whm", "%YAML:1.0\n---\n");
             SMALoadTranningSet(folder.c_str(), nullptr, 0, 3);
         },
         "Fail to get model, ModelVersion : 2"},
        {"model version 1 without its lists",
         [](const std::string& folder) {
             // A 79-wide version-1 forest is saved with no list files. The expected line counts 60
             // Malicious and Benign names.
             SaveForest(TrainForest(79, false), folder + "/aaaX001.whm", true);
             SMALoadTranningSet(folder.c_str(), nullptr, 0, 1);
         },
         "Fail to use API lists, Malicious and Benign names : 0, expected : 60"},
        {"forest of another width",
         [](const std::string& folder) {
             // The fixture's version-2 forest is 30 wide, and a 12-wide forest makes the
             // prediction itself fail.
             SaveForest(TrainForest(12, true), folder + "/aaaX002.whm", true);
             SMALoadTranningSet(folder.c_str(), nullptr, 0, 2);
         },
         "Fail to predict, Path : "},
    };
    for (const Case& c : cases) {
        c.prepare(models.Path());
        capture.Clear();
        SMA_ANALYSIS_RESULT r = Untouched();
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByFile(samples[0].c_str(), &r)) << c.what;
        EXPECT_TRUE(IsUntouched(r)) << c.what;
        EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kPredict, c.line)) << c.what;
        // Releasing the instance here means the next case prepares its model from scratch.
        SMAReleaseInstance();
    }
}

namespace {

void WriteList(const std::string& path, const std::vector<std::string>& names) {
    // Each list starts with a '#' line and ends its lines with CRLF.
    std::string text = "# list\r\n";
    for (const std::string& n : names) text += n + "\r\n";
    WriteWholeFile(path, text);
}

// For example, Filler("MalFiller", 3) gives MalFiller0, MalFiller1 and MalFiller2.
std::vector<std::string> Filler(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

}  // namespace

// Model version 1 through the exports: a 79-wide forest and 60 list names
// from the model folder; a module whose only match is _CorDllMain is
// reported at 0.0 without asking the model.
TEST_F(AnalysisRoad, ModelVersionOneScoresThroughTheExports) {
    // Releasing first drops the version-2 engine that SetUp loaded.
    SMAReleaseInstance();
    TempDir v1;
    SaveForest(ConstantForest(79), v1.File("aaaX001.whm"), false);
    // 39 fillers plus _CorDllMain make 40 Malicious names. With the 20 Benign names, that is the
    // 60 a version-1 model expects.
    std::vector<std::string> mal = Filler("MalFiller", 39);
    mal.insert(mal.begin() + 3, "_CorDllMain");
    WriteList(v1.File("aaaM001.whm"), mal);
    WriteList(v1.File("aaaB001.whm"), Filler("BenFiller", 20));
    // The Alert list holds a single name that no sample matches.
    WriteList(v1.File("aaaA001.whm"), {"NoSuchPattern"});
    ASSERT_EQ(1, SMALoadTranningSet(v1.Path().c_str(), nullptr, 0, 1));

    for (const std::string& path : samples) {
        SMA_ANALYSIS_RESULT r = Untouched();
        const int status = SMAGetStaticMLAnalysisByFile(path.c_str(), &r);
        EXPECT_EQ(0, status) << path;
        EXPECT_EQ(kConstantScore, r.fResultProb) << path;
        EXPECT_EQ(0, r.nPredictResult) << path;
    }

    // app64.exe imports GetTickCount; renamed in its hint/name table it
    // becomes the file's only list match.
    const std::string app = std::string(WH_SAMPLES_DIR) + "/app64.exe";
    std::string image = ReadWholeFile(app);
    // The search covers 13 bytes, counting the terminating zero. The replacement is the
    // 11-character name followed by two zeros, so the image keeps its size and offsets.
    const size_t at = image.find(std::string("GetTickCount\0", 13));
    ASSERT_NE(std::string::npos, at);
    image.replace(at, 13, std::string("_CorDllMain\0\0", 13));
    WriteWholeFile(work.File("cor.exe"), image);
    // Detail is switched on so that the GetPredictResultToV1 line is captured.
    SMASetLogInfo(logs.Path().c_str(), "road", "roadmod", 0, 1);
    capture.Clear();
    SMA_ANALYSIS_RESULT r = Untouched();
    EXPECT_EQ(0, SMAGetStaticMLAnalysisByFile(work.File("cor.exe").c_str(), &r));
    // The file gets 0.0 rather than the forest's 0.625, and no GetApiFeatureList line appears.
    EXPECT_EQ(0.0f, r.fResultProb);
    EXPECT_EQ(0, r.nSecurityDirState);
    EXPECT_TRUE(HasLine(capture.Lines(), "INFO", "CWHAvStaticMLAnalysisCore::GetPredictResultToV1",
                        "Mirosoft Module Only has CorDllMain, Path : " + work.File("cor.exe")));
    EXPECT_FALSE(HasLine(capture.Lines(), "INFO", "CWHAvStaticMLAnalysisCore::GetApiFeatureList", ""));

    // One Alert match more and the file is scored.
    WriteList(v1.File("aaaA001.whm"), {"Sleep"});
    // The lists are read when the model loads, so the new Alert list needs a release and a reload.
    SMAReleaseInstance();
    ASSERT_EQ(1, SMALoadTranningSet(v1.Path().c_str(), nullptr, 0, 1));
    r = Untouched();
    EXPECT_EQ(0, SMAGetStaticMLAnalysisByFile(work.File("cor.exe").c_str(), &r));
    // With one more match the file goes to the forest, and the constant score comes back.
    EXPECT_EQ(kConstantScore, r.fResultProb);
}

#if !defined(_WIN32)
// FIFOs and sockets in the file system are POSIX's.
TEST_F(AnalysisRoad, SpecialFilesAreRefusedWithoutBlocking) {
    // The cases are a FIFO, /dev/zero, a bound Unix socket and a folder. By path, each must return
    // -1 with the record untouched.
    ASSERT_EQ(0, mkfifo(work.File("fifo").c_str(), 0600));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, work.File("sock").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, mkdir(work.File("folder").c_str(), 0700));
    for (const std::string& p : {work.File("fifo"), std::string("/dev/zero"), work.File("sock"), work.File("folder")}) {
        SCOPED_TRACE(p);
        SMA_ANALYSIS_RESULT r = Untouched();
        EXPECT_EQ(-1, SMAGetStaticMLAnalysisByFile(p.c_str(), &r));
        EXPECT_TRUE(IsUntouched(r));
        // A host that opened one (the socket cannot be opened) and passes a
        // size of its own making.
        const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // The socket cannot be opened, so only the by-path check runs for it.
        if (fd < 0) continue;
        // A size of 0 and a made-up size of 4096 must both be refused for these descriptors.
        for (uint32_t size : {0u, 4096u}) {
            r = Untouched();
            EXPECT_EQ(-1, SMAGetStaticMLAnalysisByHandle(WhHandleFromFd(fd), p.c_str(), size, &r)) << size;
            EXPECT_TRUE(IsUntouched(r));
        }
        close(fd);
    }
    // Closing the socket releases it, and TempDir then owns the socket file with the rest of the
    // folder.
    close(sock);
}

#endif

#if !defined(_WIN32)
// Windows file names hold neither control characters nor ':': no such
// file can be made there.
TEST_F(AnalysisRoad, AFileNameCannotForgeALogLine) {
    // The separate log name "forge" lets the scan below read only this test's log files.
    SMASetLogInfo(logs.Path().c_str(), "forge", "roadmod", 0, 1);
    const std::string forged = "1999-01-01 09:00:00:000 [PID:1] [SessionID:0] [ThreadID:1] [roadmod] [INFO] forged";
    // The name holds a newline followed by a complete log-line prefix, then CR, 0x01 and 0x7f, and
    // then non-ASCII UTF-8 bytes that must pass through unchanged.
    const std::string name = work.File(std::string("a\n") + forged + "\r\x01\x7f" + "\xc3\xa9.exe");
    WriteWholeFile(name, ReadWholeFile(samples[0]));
    SMA_ANALYSIS_RESULT r{};
    ASSERT_EQ(0, SMAGetStaticMLAnalysisByFile(name.c_str(), &r));
    std::string log;
    // rfind with position 0 is a prefix test, and it gathers every log file whose name starts with
    // "forge".
    for (const auto& e : std::filesystem::directory_iterator(logs.Path()))
        if (e.path().filename().string().rfind("forge", 0) == 0) log += ReadWholeFile(e.path().string());
    ASSERT_FALSE(log.empty());
    // The name shows with each control character as '?', everything else
    // as it was, and every line is one the engine began.
    const std::string shown = work.File(std::string("a?") + forged + "???" + "\xc3\xa9.exe");
    EXPECT_NE(std::string::npos, log.find("start, " + shown + "!!!")) << log;
    size_t lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        // No stored line may keep a CR, 0x01 or 0x7f.
        EXPECT_EQ(std::string::npos, line.find_first_of("\r\x01\x7f")) << line;
        // No line may start with the forged text's first 10 characters, so the name never begins a
        // line of its own.
        EXPECT_NE(0u, line.rfind(forged.substr(0, 10), 0)) << "a line of the file name's making: " << line;
        ++lines;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // More than two lines shows that the engine wrote its start and end lines for the file.
    EXPECT_GT(lines, 2u);
}
#endif
