#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "LogEx.h"
#include "ModelFixtures.h"
#include "ReferenceCipher.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

const char* const kLoad = "CWHAvStaticMLAnalysisCore::LoadTranningSet";
const char* const kList = "CWHAvStaticMLAnalysisCore::LoadApiList";

class ModelLoading : public ::testing::Test {
protected:
    void SetUp() override {
        SMASetLogInfo(logs.Path().c_str(), "load", "loadmod", 0, 0);
        ASSERT_EQ(1, SMACreateInstance());
        core = g_pAnalysisCore;
    }
    void TearDown() override { SMAReleaseInstance(); }

    std::string Folder() const { return models.Path(); }
    std::vector<std::string> Names(const std::vector<API_NAME>& list) const {
        std::vector<std::string> out;
        for (const API_NAME& n : list) out.emplace_back(n.szName);
        return out;
    }

    TempDir logs, models;
    DebugCapture capture;
    CWHAvStaticMLAnalysisCore* core = nullptr;
};

const std::vector<float> kRow(30, 4.0f);

}  // namespace

TEST_F(ModelLoading, LoadsForestsWrittenByOpenCvInXmlAndYaml) {
    struct Case {
        int version;
        bool regression;
        bool yaml;
    } cases[] = {{2, false, false}, {2, true, true}, {3, true, false}, {-7, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.yaml ? " yaml" : " xml"));
        cv::Ptr<cv::ml::RTrees> trained = TrainForest(30, c.regression);
        SaveForest(trained, models.File("aaaX002.whm"), c.yaml, c.yaml ? "some_name" : "opencv_ml_rtrees");
        capture.Clear();
        ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, c.version));
        ASSERT_FALSE(core->m_pModel.empty());
        EXPECT_EQ(c.version, core->ModelVersion);
        EXPECT_EQ(200u, core->MaxFuncNameLen);
        EXPECT_FLOAT_EQ(PredictRow(trained, kRow), PredictRow(core->m_pModel, kRow));
        const auto lines = capture.Lines();
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "start, ModelVersion : " + std::to_string(c.version) + "!!!"));
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "MaxFuncNameLen : 200"));
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "end, ModelVersion : " + std::to_string(c.version) + "!!!"));
        EXPECT_EQ(3u, lines.size());
        EXPECT_TRUE(core->m_vAlertApiList.empty());
    }
}

TEST_F(ModelLoading, NullOrEmptyFolderChangesNothing) {
    core->ModelVersion = 5;
    for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
        capture.Clear();
        EXPECT_EQ(0, SMALoadTranningSet(folder, nullptr, 0, 2));
        const auto lines = capture.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to invalid parameter"));
        EXPECT_EQ(5, core->ModelVersion);
    }
}

TEST_F(ModelLoading, FolderWhosePathsDoNotFitIsRefused) {
    const std::string longFolder(250, 'f');
    EXPECT_EQ(0, SMALoadTranningSet(longFolder.c_str(), nullptr, 1, 2));
    EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad, "Fail to invalid parameter"));
    EXPECT_EQ(2, core->ModelVersion);
}

TEST_F(ModelLoading, MissingModelFileFailsAndKeepsTheEarlierModel) {
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    cv::Ptr<cv::ml::RTrees> earlier = core->m_pModel;

    // Version 1 wants aaaX001.whm, which is not there.
    capture.Clear();
    EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad, "Fail to exist file, Path : " + models.File("aaaX001.whm")));
    // The kept model keeps the version and limit it is scored with.
    EXPECT_EQ(2, core->ModelVersion);
    EXPECT_EQ(200u, core->MaxFuncNameLen);
    EXPECT_EQ(earlier.get(), core->m_pModel.get());
    EXPECT_TRUE(core->m_vMalApiList.empty());
}

TEST_F(ModelLoading, DocumentWithoutNodesLoadsAnEmptyModel) {
    for (const char* empty : {"%YAML:1.0\n---\n", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n"}) {
        SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
        ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
        WriteWholeFile(models.File("aaaX002.whm"), empty);
        EXPECT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2)) << empty;
        EXPECT_TRUE(core->m_pModel.empty()) << empty;
        EXPECT_EQ(200u, core->MaxFuncNameLen);
    }
}

TEST_F(ModelLoading, UnparsableDocumentFailsAndKeepsTheEarlierModel) {
    SaveForest(TrainForest(30, true), models.File("aaaX002.whm"), true);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    cv::Ptr<cv::ml::RTrees> earlier = core->m_pModel;
    // OpenCV raises its error for a document it cannot parse and also for a
    // first node that is not a forest.
    const std::string notForest = "%YAML:1.0\n---\nsettings:\n   threshold: 0.5\nforest: 1\n";
    for (const char* junk : {notForest.c_str(), "%YAML:1.0\n---\nforest: { [ unclosed\n",
                             "<?xml version=\"1.0\"?>\n<opencv_storage><a>", "\x01\x02 not a document at all"}) {
        WriteWholeFile(models.File("aaaX002.whm"), junk);
        capture.Clear();
        // Asked as version 3: the earlier model keeps its version 2 and limit.
        EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 3)) << junk;
        EXPECT_TRUE(
            HasLine(capture.Lines(), "ERROR", kLoad, "Fail to load model, Path : " + models.File("aaaX002.whm")))
            << junk;
        EXPECT_EQ(earlier.get(), core->m_pModel.get());
        EXPECT_EQ(2, core->ModelVersion);
        EXPECT_EQ(200u, core->MaxFuncNameLen);
        for (const std::string& line : capture.Lines())
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per message: " << line;
    }
}

TEST_F(ModelLoading, VersionOneReadsTheListsAndTakesTheLongestNamePlusTen) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    const std::string longLine(150, 'L');
    WriteWholeFile(models.File("aaaA001.whm"),
                   "  GetProcAddress  \r\n# comment\n   # indented comment\n\n \t \nVirtualAlloc\n" + longLine + "\n");
    WriteWholeFile(models.File("aaaB001.whm"), "# only comments\r\n#\r\n");
    WriteWholeFile(models.File("aaaM001.whm"),
                   "\xA0NotSpace\xA0\nCreateRemoteThread\n\x1A"
                   "AfterEndOfText\n");
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_FALSE(core->m_pModel.empty());
    const std::vector<std::string> alert = {"GetProcAddress", "VirtualAlloc", std::string(99, 'L'),
                                            std::string(51, 'L')};
    EXPECT_EQ(alert, Names(core->m_vAlertApiList));
    EXPECT_TRUE(core->m_vBenignApiList.empty());
    const std::vector<std::string> mal = {"\xA0NotSpace\xA0", "CreateRemoteThread"};
    EXPECT_EQ(mal, Names(core->m_vMalApiList));
    EXPECT_EQ(109u, core->MaxFuncNameLen);
    EXPECT_TRUE(HasLine(capture.Lines(), "INFO", kLoad, "MaxFuncNameLen : 109"));

    // A second load appends the same names again; a load of another
    // version leaves the lists alone.
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ(8u, core->m_vAlertApiList.size());
    EXPECT_EQ(4u, core->m_vMalApiList.size());
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    EXPECT_EQ(8u, core->m_vAlertApiList.size());
    EXPECT_EQ(200u, core->MaxFuncNameLen);
}

TEST_F(ModelLoading, VersionOneWithShortNames) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    WriteWholeFile(models.File("aaaB001.whm"), "GetProcAddress\nExitProcess\n");  // longest: 14
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ(24u, core->MaxFuncNameLen);
    const auto lines = capture.Lines();
    for (const char* name : {"aaaA001.whm", "aaaM001.whm"}) {
        const std::string path = models.File(name);
        EXPECT_TRUE(HasLine(lines, "ERROR", kList, "Fail to open file, Path : " + path + ", Error : "));
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to LoadApiList, Path : " + path));
    }
}

TEST_F(ModelLoading, VerticalTabAndFormFeedAreWhiteSpaceInTheLists) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    WriteWholeFile(models.File("aaaB001.whm"), "\v\fSleep\f\v\r\n\f\n\v\n\v\f# comment\nExit\vThread\n");
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ((std::vector<std::string>{"Sleep", "Exit\vThread"}), Names(core->m_vBenignApiList));
}

TEST_F(ModelLoading, VersionOneWithoutListsEndsAt200) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ(200u, core->MaxFuncNameLen);
    EXPECT_EQ(3u, CountLines(capture.Lines(), "ERROR", kLoad, "Fail to LoadApiList"));
}

namespace {

// Puts a plain file into the container under its stored name and removes
// the plain one.
void Seal(const std::string& plain, const std::string& stored) {
    ASSERT_EQ(1, SMAEncryptWhmFile(plain.c_str(), stored.c_str()));
    ASSERT_EQ(0, std::remove(plain.c_str()));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(ModelLoading, EncryptedVersionTwoLoadsAndLeavesNoTemporaryFile) {
    cv::Ptr<cv::ml::RTrees> trained = TrainForest(30, true);
    SaveForest(trained, models.File("plain"), true);
    Seal(models.File("plain"), models.File("aaaX002.whm"));
    capture.Clear();
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
    ASSERT_FALSE(core->m_pModel.empty());
    EXPECT_FLOAT_EQ(PredictRow(trained, kRow), PredictRow(core->m_pModel, kRow));
    EXPECT_EQ(std::vector<std::string>{"aaaX002.whm"}, FolderEntries(Folder()));
    EXPECT_FALSE(HasLine(capture.Lines(), "ERROR", kLoad, ""));
}

TEST_F(ModelLoading, EncryptedFlagWithAPlainOrDamagedModelFails) {
    SaveForest(TrainForest(30, false), models.File("plain"), false);
    Seal(models.File("plain"), models.File("sealed"));
    const std::string sealed = ReadWholeFile(models.File("sealed"));
    std::string damaged = sealed;
    damaged[damaged.size() / 2] ^= 0x5A;
    std::string plainDoc;
    {
        SaveForest(TrainForest(30, false), models.File("x"), false);
        plainDoc = ReadWholeFile(models.File("x"));
        std::remove(models.File("x").c_str());
    }
    for (const std::string& stored : {damaged, sealed.substr(0, sealed.size() - 7), plainDoc}) {
        WriteWholeFile(models.File("aaaX002.whm"), stored);
        capture.Clear();
        EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
        const auto lines = capture.Lines();
        const std::string path = models.File("aaaX002.whm");
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to DecryptWhmFile, Path : " + path));
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to exist file, Path : " + path + ".tmp"));
        EXPECT_EQ(stored, ReadWholeFile(path));  // the stored file is kept
        EXPECT_EQ((std::vector<std::string>{"aaaX002.whm", "sealed"}), FolderEntries(Folder()));
        EXPECT_EQ(0u, core->MaxFuncNameLen);
        EXPECT_TRUE(core->m_pModel.empty());
    }
}

TEST_F(ModelLoading, EncryptedVersionOneReadsThePlainModelAndDecryptsTheLists) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);  // never in the container
    WriteWholeFile(models.File("a"), "IsDebuggerPresent\r\n");
    Seal(models.File("a"), models.File("aaaA001.whm"));
    WriteWholeFile(models.File("m"), "VirtualAllocEx\nWriteProcessMemory\n");
    Seal(models.File("m"), models.File("aaaM001.whm"));
    WriteWholeFile(models.File("aaaB001.whm"), "GetProcAddress\n");  // plain where a container is expected
    capture.Clear();
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 1));
    EXPECT_FALSE(core->m_pModel.empty());
    EXPECT_EQ(std::vector<std::string>{"IsDebuggerPresent"}, Names(core->m_vAlertApiList));
    EXPECT_EQ((std::vector<std::string>{"VirtualAllocEx", "WriteProcessMemory"}), Names(core->m_vMalApiList));
    EXPECT_TRUE(core->m_vBenignApiList.empty());
    EXPECT_EQ(28u, core->MaxFuncNameLen);
    const auto lines = capture.Lines();
    const std::string benign = models.File("aaaB001.whm");
    EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to DecryptWhmFile, Path : " + benign));
    EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to LoadApiList, Path : " + benign + ".tmp"));
    // A list that failed to decrypt is not looked for under its temporary name.
    EXPECT_FALSE(HasLine(lines, "ERROR", kList, "Fail to open file, Path : " + benign + ".tmp"));
    EXPECT_EQ((std::vector<std::string>{"aaaA001.whm", "aaaB001.whm", "aaaM001.whm", "aaaX001.whm"}),
              FolderEntries(Folder()));
}

namespace {

// A forest whose answer follows the second feature, the count of imported
// names (in its logarithmic form), so that names the engine drops show in
// the score.
cv::Ptr<cv::ml::RTrees> NamesForest() {
    const int rows = 300;
    cv::Mat samples(rows, 30, CV_32F), responses(rows, 1, CV_32F);
    cv::RNG rng(4104);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 30; ++c) samples.at<float>(r, c) = rng.uniform(0.f, 12.f);
        responses.at<float>(r) = samples.at<float>(r, 1);
    }
    cv::theRNG().state = 4104;
    cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setMaxDepth(8);
    forest->setMinSampleCount(2);
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 10, 0));
    forest->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses));
    return forest;
}

struct EngineState {
    int status;
    float score;
    const cv::ml::RTrees* model;
    int version;
    DWORD limit;
    size_t alert, benign, mal;
};

EngineState StateOf(const CWHAvStaticMLAnalysisCore& core, const std::string& fixedFile) {
    SMA_ANALYSIS_RESULT r{};
    const int status = SMAGetStaticMLAnalysisByFile(fixedFile.c_str(), &r);
    return {status,
            r.fResultProb,
            core.m_pModel.get(),
            core.ModelVersion,
            core.MaxFuncNameLen,
            core.m_vAlertApiList.size(),
            core.m_vBenignApiList.size(),
            core.m_vMalApiList.size()};
}

void ExpectSameState(const EngineState& before, const EngineState& after) {
    EXPECT_EQ(before.status, after.status);
    EXPECT_EQ(before.score, after.score);
    EXPECT_EQ(before.model, after.model);
    EXPECT_EQ(before.version, after.version);
    EXPECT_EQ(before.limit, after.limit);
    EXPECT_EQ(before.alert, after.alert);
    EXPECT_EQ(before.benign, after.benign);
    EXPECT_EQ(before.mal, after.mal);
}

}  // namespace

// Every way a load can fail leaves the engine as it was: the same model,
// version, limit on imported names and lists, so a fixed file scores the
// same before and after, from a version-2 and from a version-1 model.
TEST_F(ModelLoading, EveryFailedLoadLeavesTheEngineAsItWas) {
    const std::string fixedFile = std::string(WH_SAMPLES_DIR) + "/app64.exe";
    if (!FileExists(fixedFile)) GTEST_SKIP() << "no sample PE files";
    TempDir base, work, elsewhere;
    SaveForest(NamesForest(), base.File("aaaX002.whm"), false);
    SaveForest(TrainForest(79, true), base.File("aaaX001.whm"), false);
    // Version 1 scores only with 60 Benign and Malicious names together.
    std::string names[2];
    for (int i = 0; i < 58; ++i) names[i % 2] += "Name" + std::to_string(i) + "\n";
    WriteWholeFile(base.File("aaaA001.whm"), "GetProcAddress\nExitProcess\n");
    WriteWholeFile(base.File("aaaB001.whm"), "GetModuleHandleA\n" + names[0]);
    WriteWholeFile(base.File("aaaM001.whm"), "VirtualProtect\n" + names[1]);

    SaveForest(TrainForest(30, true), work.File("plain"), false);
    const std::string plainDoc = ReadWholeFile(work.File("plain"));
    Seal(work.File("plain"), work.File("sealed"));
    const std::string sealed = ReadWholeFile(work.File("sealed"));
    std::string damaged = sealed;
    damaged[damaged.size() / 2] ^= 0x5A;
    // The same document sealed under another key: header and size agree,
    // the CRC test fails.
    Bytes otherKey = ModelFileKey();
    otherKey[0] ^= 0x80;
    const Bytes plainBytes = AsBytes(plainDoc);
    Bytes foreign = AsBytes(sealed.substr(0, 16));
    const Bytes body = ReferenceAriaEcb(otherKey, PadToBlocks(plainBytes), true);
    foreign.insert(foreign.end(), body.begin(), body.end());
    const std::string secret = elsewhere.File("secret");

    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // written into a fresh folder
        const char* folder;                        // below the fresh folder
        int encrypted, version;
    };
    std::vector<Case> cases = {
        {"missing folder", {}, "absent", 0, 2},
        {"missing model file, version 2", {{"aaaX001.whm", plainDoc}}, "", 0, 2},
        {"missing model file, version 1", {{"aaaX002.whm", plainDoc}}, "", 0, 1},
        {"missing container", {}, "", 1, 3},
        {"damaged container", {{"aaaX002.whm", damaged}}, "", 1, 2},
        {"another passphrase", {{"aaaX002.whm", AsString(foreign)}}, "", 1, 2},
        {"plain document where a container belongs", {{"aaaX002.whm", plainDoc}}, "", 1, 2},
        {"unparsable document", {{"aaaX002.whm", "%YAML:1.0\n---\nforest: { [ unclosed\n"}}, "", 0, 3},
        {"decrypted copy already there", {{"aaaX002.whm", damaged}, {"aaaX002.whm.tmp", plainDoc}}, "", 1, 2},
    };
    const bool links = SymbolicLinksWork(elsewhere.Path());
#if !defined(_WIN32)
    ASSERT_TRUE(links);
#endif
    if (links)
        cases.push_back({"link planted at the decrypted copy",
                         {{"aaaX002.whm", sealed}, {"aaaX002.whm.tmp", "->" + secret}},
                         "",
                         1,
                         2});
    for (const char* start : {"version 2", "version 1"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(start) + ", " + c.name);
            // A fresh engine each time: a second version-1 load would
            // append the lists again.
            SMAReleaseInstance();
            ASSERT_EQ(1, SMACreateInstance());
            core = g_pAnalysisCore;
            ASSERT_EQ(1, SMALoadTranningSet(base.Path().c_str(), nullptr, 0, start[8] == '2' ? 2 : 1));
            const EngineState before = StateOf(*core, fixedFile);
            ASSERT_EQ(0, before.status);

            TempDir folder;
            WriteWholeFile(secret, "mode 600 elsewhere");
#if !defined(_WIN32)
            ASSERT_EQ(0, chmod(secret.c_str(), 0600));
#endif
            for (const auto& f : c.files) {
                std::string why;
                if (f.second.rfind("->", 0) == 0)
                    ASSERT_TRUE(MakeSymbolicLink(f.second.substr(2), folder.File(f.first), why)) << why;
                else
                    WriteWholeFile(folder.File(f.first), f.second);
            }
            const std::string path = c.folder[0] ? folder.File(c.folder) : folder.Path();
            capture.Clear();
            EXPECT_EQ(0, SMALoadTranningSet(path.c_str(), nullptr, c.encrypted, c.version));
            EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad, ""));
            ExpectSameState(before, StateOf(*core, fixedFile));
            EXPECT_EQ("mode 600 elsewhere", ReadWholeFile(secret));
            EXPECT_FALSE(FileExists(folder.File("aaaX002.whm.tmp"))) << "no decrypted copy stays";
        }
    }

    // The fixed file does tell the name limit apart: without it, a kept
    // model with a wrong limit would still score the same.
    ASSERT_EQ(1, SMALoadTranningSet(base.Path().c_str(), nullptr, 0, 2));
    const EngineState loaded = StateOf(*core, fixedFile);
    core->MaxFuncNameLen = 0;
    EXPECT_NE(loaded.score, StateOf(*core, fixedFile).score);
}

// The decrypted copy cannot be made when a file of that name is already
// there and cannot be removed: the load fails and the stale file is never
// taken for the model.
namespace {

// A damaged container, so that only the stale copy could load, and a
// forest of its own under the copy's name.
void PutStaleCopy(const TempDir& folder) {
    SaveForest(TrainForest(30, false), folder.File("plain"), false);
    Seal(folder.File("plain"), folder.File("aaaX002.whm"));
    std::string stored = ReadWholeFile(folder.File("aaaX002.whm"));
    stored[stored.size() / 2] ^= 0x5A;
    WriteWholeFile(folder.File("aaaX002.whm"), stored);
    SaveForest(TrainForest(30, true), folder.File("aaaX002.whm.tmp"), false);
}

}  // namespace

#if !defined(_WIN32)
// POSIX: another account's file, in a folder the user may read but not
// write.
TEST_F(ModelLoading, AStaleDecryptedCopyThatCannotBeReplacedFailsTheLoad) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    const cv::ml::RTrees* earlier = core->m_pModel.get();

    TempDir readOnly;
    PutStaleCopy(readOnly);
    ASSERT_EQ(0, chmod(readOnly.Path().c_str(), 0755));

    const uid_t user = 61000 + static_cast<uid_t>(getpid() % 4000);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(90);
        const int result = SMALoadTranningSet(readOnly.Path().c_str(), nullptr, 1, 2);
        if (result != 0) _exit(1);
        if (core->m_pModel.get() != earlier || core->ModelVersion != 2 || core->MaxFuncNameLen != 200) _exit(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the load succeeded; 2: the engine changed";
    EXPECT_TRUE(FileExists(readOnly.File("aaaX002.whm.tmp")));
}
#else
// Windows' ways of keeping a file from being removed: its read-only
// attribute, and another handle that shares nothing.
TEST_F(ModelLoading, AStaleDecryptedCopyThatCannotBeReplacedFailsTheLoad) {
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    const cv::ml::RTrees* earlier = core->m_pModel.get();

    TempDir stale;
    PutStaleCopy(stale);
    const std::string copy = stale.File("aaaX002.whm.tmp");
    const std::string staleDoc = ReadWholeFile(copy);

    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "open elsewhere, unshared");
        HANDLE held = INVALID_HANDLE_VALUE;
        if (readOnly)
            ASSERT_TRUE(SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_READONLY));
        else
            held = CreateFileA(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_TRUE(readOnly || held != INVALID_HANDLE_VALUE);
        capture.Clear();
        EXPECT_EQ(0, SMALoadTranningSet(stale.Path().c_str(), nullptr, 1, 2));
        EXPECT_TRUE(
            HasLine(capture.Lines(), "ERROR", kLoad, "Fail to DecryptWhmFile, Path : " + stale.File("aaaX002.whm")));
        EXPECT_EQ(earlier, core->m_pModel.get());
        EXPECT_EQ(2, core->ModelVersion);
        EXPECT_EQ(200u, core->MaxFuncNameLen);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(staleDoc, ReadWholeFile(copy));
    }
}
#endif
