/*
 * Tests SMALoadTranningSet, the engine's model loader. Version 1 reads the forest aaaX001.whm plus
 * three name lists (aaaA001, aaaB001 and aaaM001 .whm); the other versions tried (2, 3 and -7)
 * read aaaX002.whm. With the encrypted flag, each container is first decrypted to a .tmp copy
 * beside it. The fixture creates an instance with its logs in one scratch folder and its models in
 * another, and reads engine fields through core. A test that releases and recreates the instance
 * must reassign core. The cases cover both OpenCV formats, the path length limit, missing and
 * unparsable documents, list parsing and the name limit, stale or linked .tmp copies, several
 * processes loading one folder, and whether a failed load leaves the engine as it was.
 */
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

// The caller fields of the loader's log lines and of the list reader's.
const char* const kLoad = "CWHAvStaticMLAnalysisCore::LoadTranningSet";
const char* const kList = "CWHAvStaticMLAnalysisCore::LoadApiList";

class ModelLoading : public ::testing::Test {
protected:
    void SetUp() override {
        SMASetLogInfo(logs.Path().c_str(), "load", "loadmod", 0, 0);
        ASSERT_EQ(1, SMACreateInstance());
        // Points at the instance just created. Every SMACreateInstance in a test is followed by
        // the same assignment.
        core = g_pAnalysisCore;
    }
    void TearDown() override { SMAReleaseInstance(); }

    std::string Folder() const { return models.Path(); }
    // The names of a list's entries, for comparison with expected vectors.
    std::vector<std::string> Names(const std::vector<API_NAME>& list) const {
        std::vector<std::string> out;
        for (const API_NAME& n : list) out.emplace_back(n.szName);
        return out;
    }

    TempDir logs, models;
    DebugCapture capture;
    CWHAvStaticMLAnalysisCore* core = nullptr;
};

// One row of 30 features, all 4.0, for comparing a 30-wide forest's answer with the engine's.
const std::vector<float> kRow(30, 4.0f);

}  // namespace

namespace {

// Puts a plain file into the container under its stored name and removes
// the plain one.
void Seal(const std::string& plain, const std::string& stored, bool removePlain = true) {
    // SMAEncryptWhmFile puts the plain file into the container; std::remove must then return 0, so
    // a failed removal fails the test.
    ASSERT_EQ(1, SMAEncryptWhmFile(plain.c_str(), stored.c_str()));
    if (removePlain) {
        ASSERT_EQ(0, std::remove(plain.c_str()));
    }
}

// The folder's file names, sorted, so that a test can compare the whole content and see that no
// .tmp copy is left.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
        // A load of a version other than 1 sets the limit on imported names to 200.
        EXPECT_EQ(200u, core->MaxFuncNameLen);
        EXPECT_FLOAT_EQ(PredictRow(trained, kRow), PredictRow(core->m_pModel, kRow));
        const auto lines = capture.Lines();
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "start, ModelVersion : " + std::to_string(c.version) + "!!!"));
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "MaxFuncNameLen : 200"));
        EXPECT_TRUE(HasLine(lines, "INFO", kLoad, "end, ModelVersion : " + std::to_string(c.version) + "!!!"));
        // The three lines checked above are the only output.
        EXPECT_EQ(3u, lines.size());
        EXPECT_TRUE(core->m_vAlertApiList.empty());
    }
}

TEST_F(ModelLoading, NullOrEmptyFolderChangesNothing) {
    // Set beforehand, so the test shows a refused call leaves it at 5.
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

// The folder, a separator and the longest name formed in it,
// "aaaX002.whm.tmp", must fit in 258 characters: a folder of 242 loads, one
// of 243 is refused before anything changes, plain and encrypted alike.
TEST_F(ModelLoading, TheFolderAndItsLongestNameMustFit) {
    SaveForest(TrainForest(30, false), models.File("plain"), false);
    Seal(models.File("plain"), models.File("sealed"), /*removePlain=*/false);
    for (size_t length : {242u, 243u}) {
        // Real folders of exactly that length, holding a model that would
        // load.
        std::string folder = Folder();
        // The scratch folder must be short enough for at least one separator and segment to be
        // added.
        ASSERT_LT(folder.size() + 2, length);
        while (folder.size() < length) {
            // Segments of at most 100 characters; the last is sized to reach exactly `length`.
            // From a 40-character start toward 242: 1+100 gives 141, then 1+100 gives 242.
            const size_t segment = std::min<size_t>(100, length - folder.size() - 1);
            folder += std::string(1, WH_PATH_SEP) + std::string(segment, 'd');
            // Accepts a folder that already exists, since both lengths build their chain from the
            // same start.
            ASSERT_TRUE(std::filesystem::create_directory(folder) || std::filesystem::is_directory(folder));
        }
        ASSERT_EQ(length, folder.size());
        for (int encrypted : {0, 1}) {
            SCOPED_TRACE(std::to_string(length) + (encrypted ? " encrypted" : " plain"));
            const std::string model = folder + WH_PATH_SEP + "aaaX002.whm";
            WriteWholeFile(model, ReadWholeFile(models.File(encrypted ? "sealed" : "plain")));
            // A fresh instance for each attempt, so that a refused call is checked against an
            // untouched engine.
            SMAReleaseInstance();
            ASSERT_EQ(1, SMACreateInstance());
            core = g_pAnalysisCore;
            capture.Clear();
            const int result = SMALoadTranningSet(folder.c_str(), nullptr, encrypted, 3);
            if (length == 242) {
                EXPECT_EQ(1, result);
                EXPECT_FALSE(core->m_pModel.empty());
                EXPECT_EQ(3, core->ModelVersion);
                // A successful encrypted load leaves no decrypted copy behind.
                EXPECT_FALSE(FileExists(model + ".tmp"));
            } else {
                EXPECT_EQ(0, result);
                const auto lines = capture.Lines();
                ASSERT_EQ(1u, lines.size());
                EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to invalid parameter"));
                EXPECT_TRUE(core->m_pModel.empty());
                // A fresh instance reports version 2 with no model, and the refused call leaves it
                // so.
                EXPECT_EQ(2, core->ModelVersion);
            }
        }
    }
}

TEST_F(ModelLoading, MissingModelFileFailsAndKeepsTheEarlierModel) {
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    // Kept to compare the pointer itself: the same object must remain after the failed load.
    cv::Ptr<cv::ml::RTrees> earlier = core->m_pModel;

    // Version 1 wants aaaX001.whm, which is not there.
    capture.Clear();
    EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad, "Fail to exist file, Path : " + models.File("aaaX001.whm")));
    // The kept model keeps the version and limit it is scored with.
    EXPECT_EQ(2, core->ModelVersion);
    EXPECT_EQ(200u, core->MaxFuncNameLen);
    EXPECT_EQ(earlier.get(), core->m_pModel.get());
    // Version 1's lists are not filled by a load that fails.
    EXPECT_TRUE(core->m_vMalApiList.empty());
}

namespace {

// A single decision tree, trained and written by OpenCV: not a forest.
cv::Ptr<cv::ml::DTrees> TrainTree(int width) {
    cv::Mat samples(60, width, CV_32F), responses(60, 1, CV_32S);
    cv::RNG rng(4105);
    rng.fill(samples, cv::RNG::UNIFORM, 0.f, 10.f);
    // The label follows the first feature alone.
    for (int r = 0; r < 60; ++r) responses.at<int>(r) = samples.at<float>(r, 0) > 5.f ? 1 : 0;
    cv::Ptr<cv::ml::DTrees> tree = cv::ml::DTrees::create();
    tree->setMaxDepth(4);
    tree->setMinSampleCount(2);
    // Turns off OpenCV's cross-validation pruning.
    tree->setCVFolds(0);
    tree->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses));
    return tree;
}

}  // namespace

// A document that yields no forest (no node at all, or a single decision
// tree) fails the load as one OpenCV cannot parse does: the earlier model,
// its version and limit stay.
TEST_F(ModelLoading, DocumentWithoutAForestFailsAndKeepsTheEarlierModel) {
    SaveForest(TrainForest(30, true), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    cv::Ptr<cv::ml::RTrees> earlier = core->m_pModel;
    TempDir scratch;
    const cv::Ptr<cv::ml::DTrees> tree = TrainTree(30);
    ASSERT_TRUE(tree->isTrained());
    // The XML document names its node opencv_ml_dtree; the YAML one takes the default name
    // "forest".
    SaveForest(tree, scratch.File("tree.xml"), false, "opencv_ml_dtree");
    SaveForest(tree, scratch.File("tree.yml"), true);
    const struct {
        const char* name;
        std::string document;
    } cases[] = {{"empty YAML", "%YAML:1.0\n---\n"},
                 {"empty XML", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n"},
                 {"decision tree, XML", ReadWholeFile(scratch.File("tree.xml"))},
                 {"decision tree, YAML", ReadWholeFile(scratch.File("tree.yml"))}};
    const std::string stored = models.File("aaaX002.whm");
    for (const auto& c : cases) {
        for (int encrypted : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", in the container" : ", plain"));
            WriteWholeFile(scratch.File("plain"), c.document);
            // The sealed case fails after a successful decryption, so the error names the .tmp
            // copy.
            if (encrypted)
                ASSERT_EQ(1, SMAEncryptWhmFile(scratch.File("plain").c_str(), stored.c_str()));
            else
                WriteWholeFile(stored, c.document);
            capture.Clear();
            EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, encrypted, 3));
            EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad,
                                "Fail to load model, Path : " + stored + (encrypted ? ".tmp" : "")));
            EXPECT_EQ(earlier.get(), core->m_pModel.get());
            EXPECT_EQ(2, core->ModelVersion);
            EXPECT_EQ(200u, core->MaxFuncNameLen);
            // The copy is removed after the failed parse as well.
            EXPECT_FALSE(FileExists(stored + ".tmp"));
        }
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
        // Each captured line holds one newline, at its end: an error text with line breaks must
        // not split a message.
        for (const std::string& line : capture.Lines())
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per message: " << line;
    }
}

TEST_F(ModelLoading, VersionOneReadsTheListsAndTakesTheLongestNamePlusTen) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    const std::string longLine(150, 'L');
    // Leading and trailing blanks and the \r are trimmed. Comment lines, indented comment lines
    // and blank or whitespace-only lines are skipped.
    WriteWholeFile(models.File("aaaA001.whm"),
                   "  GetProcAddress  \r\n# comment\n   # indented comment\n\n \t \nVirtualAlloc\n" + longLine + "\n");
    WriteWholeFile(models.File("aaaB001.whm"), "# only comments\r\n#\r\n");
    // The 0xA0 bytes are not whitespace and stay in the name; reading stops at the 0x1A byte, so
    // the name after it is not taken.
    WriteWholeFile(models.File("aaaM001.whm"),
                   "\xA0NotSpace\xA0\nCreateRemoteThread\n\x1A"
                   "AfterEndOfText\n");
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_FALSE(core->m_pModel.empty());
    // The 150-character line comes back as two entries of 99 and 51 characters.
    const std::vector<std::string> alert = {"GetProcAddress", "VirtualAlloc", std::string(99, 'L'),
                                            std::string(51, 'L')};
    EXPECT_EQ(alert, Names(core->m_vAlertApiList));
    EXPECT_TRUE(core->m_vBenignApiList.empty());
    const std::vector<std::string> mal = {"\xA0NotSpace\xA0", "CreateRemoteThread"};
    EXPECT_EQ(mal, Names(core->m_vMalApiList));
    // The limit is the longest name plus 10: 99 + 10 = 109.
    EXPECT_EQ(109u, core->MaxFuncNameLen);
    EXPECT_TRUE(HasLine(capture.Lines(), "INFO", kLoad, "MaxFuncNameLen : 109"));

    // A second load appends the same names again; a load of another
    // version leaves the lists alone.
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    // The second version-1 load appends: 4 + 4 = 8 Alert names and 2 + 2 = 4 Malicious ones.
    EXPECT_EQ(8u, core->m_vAlertApiList.size());
    EXPECT_EQ(4u, core->m_vMalApiList.size());
    SaveForest(TrainForest(30, false), models.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    EXPECT_EQ(8u, core->m_vAlertApiList.size());
    // A version-2 load sets the limit back to 200 and leaves the lists alone.
    EXPECT_EQ(200u, core->MaxFuncNameLen);
}

TEST_F(ModelLoading, VersionOneWithShortNames) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    WriteWholeFile(models.File("aaaB001.whm"), "GetProcAddress\nExitProcess\n");  // longest: 14
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    // 14 + 10 = 24.
    EXPECT_EQ(24u, core->MaxFuncNameLen);
    const auto lines = capture.Lines();
    for (const char* name : {"aaaA001.whm", "aaaM001.whm"}) {
        const std::string path = models.File(name);
        // For each missing list, the list reader logs the open failure and the loader logs its
        // own; the load still succeeds.
        EXPECT_TRUE(HasLine(lines, "ERROR", kList, "Fail to open file, Path : " + path + ", Error : "));
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to LoadApiList, Path : " + path));
    }
}

TEST_F(ModelLoading, VerticalTabAndFormFeedAreWhiteSpaceInTheLists) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    // \v and \f are trimmed at both ends and mark blank lines and an indented comment, but one
    // inside a name stays: "Exit\vThread".
    WriteWholeFile(models.File("aaaB001.whm"), "\v\fSleep\f\v\r\n\f\n\v\n\v\f# comment\nExit\vThread\n");
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ((std::vector<std::string>{"Sleep", "Exit\vThread"}), Names(core->m_vBenignApiList));
}

TEST_F(ModelLoading, VersionOneWithoutListsEndsAt200) {
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    EXPECT_EQ(200u, core->MaxFuncNameLen);
    // One failure line for each of the three missing lists; with no names, the limit stays at 200.
    EXPECT_EQ(3u, CountLines(capture.Lines(), "ERROR", kLoad, "Fail to LoadApiList"));
}

TEST_F(ModelLoading, EncryptedVersionTwoLoadsAndLeavesNoTemporaryFile) {
    cv::Ptr<cv::ml::RTrees> trained = TrainForest(30, true);
    SaveForest(trained, models.File("plain"), true);
    Seal(models.File("plain"), models.File("aaaX002.whm"));
    capture.Clear();
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
    ASSERT_FALSE(core->m_pModel.empty());
    EXPECT_FLOAT_EQ(PredictRow(trained, kRow), PredictRow(core->m_pModel, kRow));
    // Only the container remains in the folder.
    EXPECT_EQ(std::vector<std::string>{"aaaX002.whm"}, FolderEntries(Folder()));
    // An empty text matches any ERROR line of the loader, so none was logged.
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
    // A damaged container, one cut short by 7 bytes, and a plain document where a container is
    // expected.
    for (const std::string& stored : {damaged, sealed.substr(0, sealed.size() - 7), plainDoc}) {
        WriteWholeFile(models.File("aaaX002.whm"), stored);
        capture.Clear();
        EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
        const auto lines = capture.Lines();
        const std::string path = models.File("aaaX002.whm");
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to DecryptWhmFile, Path : " + path));
        // After a failed decryption, the loader also reports the .tmp copy as missing.
        EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to exist file, Path : " + path + ".tmp"));
        EXPECT_EQ(stored, ReadWholeFile(path));  // the stored file is kept
        EXPECT_EQ((std::vector<std::string>{"aaaX002.whm", "sealed"}), FolderEntries(Folder()));
        // On this fresh instance, the failed load leaves the limit at 0 and no model.
        EXPECT_EQ(0u, core->MaxFuncNameLen);
        EXPECT_TRUE(core->m_pModel.empty());
    }
}

TEST_F(ModelLoading, EncryptedVersionOneReadsThePlainModelAndDecryptsTheLists) {
    // Under the encrypted flag, the version-1 forest is still read as a plain file; only the lists
    // go through the container.
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);  // never in the container
    WriteWholeFile(models.File("a"), "IsDebuggerPresent\r\n");
    Seal(models.File("a"), models.File("aaaA001.whm"));
    WriteWholeFile(models.File("m"), "VirtualAllocEx\nWriteProcessMemory\n");
    Seal(models.File("m"), models.File("aaaM001.whm"));
    // A plain list under the encrypted flag fails its decryption, and the load still succeeds
    // without it.
    WriteWholeFile(models.File("aaaB001.whm"), "GetProcAddress\n");  // plain where a container is expected
    capture.Clear();
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 1));
    EXPECT_FALSE(core->m_pModel.empty());
    EXPECT_EQ(std::vector<std::string>{"IsDebuggerPresent"}, Names(core->m_vAlertApiList));
    EXPECT_EQ((std::vector<std::string>{"VirtualAllocEx", "WriteProcessMemory"}), Names(core->m_vMalApiList));
    EXPECT_TRUE(core->m_vBenignApiList.empty());
    // The longest name, WriteProcessMemory, has 18 characters; 18 + 10 = 28.
    EXPECT_EQ(28u, core->MaxFuncNameLen);
    const auto lines = capture.Lines();
    const std::string benign = models.File("aaaB001.whm");
    EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to DecryptWhmFile, Path : " + benign));
    // The loader reports the list under its .tmp name.
    EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to LoadApiList, Path : " + benign + ".tmp"));
    // A list that failed to decrypt is not looked for under its temporary name.
    EXPECT_FALSE(HasLine(lines, "ERROR", kList, "Fail to open file, Path : " + benign + ".tmp"));
    // Every .tmp copy made for the lists is removed.
    EXPECT_EQ((std::vector<std::string>{"aaaA001.whm", "aaaB001.whm", "aaaM001.whm", "aaaX001.whm"}),
              FolderEntries(Folder()));
}

namespace {

// A forest whose answer follows one feature, so that what changes that
// feature shows in the score: for version 2 the second, the count of
// imported names (in its logarithmic form); for version 1 the first, the
// count of imported names that match an Alert pattern.
cv::Ptr<cv::ml::RTrees> FollowingForest(int width, int feature, float range) {
    const int rows = 300;
    cv::Mat samples(rows, width, CV_32F), responses(rows, 1, CV_32F);
    cv::RNG rng(4104);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) samples.at<float>(r, c) = rng.uniform(0.f, range);
        responses.at<float>(r) = samples.at<float>(r, feature);
    }
    // Seeds OpenCV's global generator as well, so that the forest's own random choices, not just
    // the samples, repeat from run to run.
    cv::theRNG().state = 4104;
    cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setMaxDepth(8);
    forest->setMinSampleCount(2);
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 10, 0));
    forest->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses));
    return forest;
}

// 30 features, answering with feature 1 over 0–12.
cv::Ptr<cv::ml::RTrees> NamesForest() { return FollowingForest(30, 1, 12.f); }

// What a failed load must leave unchanged: the fixed file's scan status and score, the model
// object, the version, the limit on imported names and the three list sizes.
struct EngineState {
    int status;
    float score;
    const cv::ml::RTrees* model;
    int version;
    DWORD limit;
    size_t alert, benign, mal;
};

// Scans the file first, then records the engine's fields, all from the same moment.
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
    // Exact float equality: the same model and file must give the very same score.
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
    // Flips bits of the middle byte, inside the body.
    damaged[damaged.size() / 2] ^= 0x5A;
    // The same document sealed under another key: header and size agree,
    // the CRC test fails.
    Bytes otherKey = ModelFileKey();
    // Another key, made from the model key by flipping the top bit of its first byte.
    otherKey[0] ^= 0x80;
    const Bytes plainBytes = AsBytes(plainDoc);
    // Keeps the real header, so only the decrypted content tells the key apart.
    Bytes foreign = AsBytes(sealed.substr(0, 16));
    const Bytes body = ReferenceAriaEcb(otherKey, PadToBlocks(plainBytes), true);
    foreign.insert(foreign.end(), body.begin(), body.end());
    const std::string secret = elsewhere.File("secret");

    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // written into a fresh folder
        // Empty for the fresh folder itself; "absent" is a name never created.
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
    // Links are required on POSIX, so the link case always runs there.
    ASSERT_TRUE(links);
#endif
    // The copy's name is a link to a private file in another folder; the load must neither write
    // through it nor leave it.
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
            // start[8] is the digit after "version ", which selects the version of the first load.
            ASSERT_EQ(1, SMALoadTranningSet(base.Path().c_str(), nullptr, 0, start[8] == '2' ? 2 : 1));
            const EngineState before = StateOf(*core, fixedFile);
            // The fixed file must scan successfully, so the score compared afterwards is a real
            // one.
            ASSERT_EQ(0, before.status);

            TempDir folder;
            // Rewritten for each case, so an earlier change through the link cannot go unseen.
            WriteWholeFile(secret, "mode 600 elsewhere");
#if !defined(_WIN32)
            ASSERT_EQ(0, chmod(secret.c_str(), 0600));
#endif
            for (const auto& f : c.files) {
                std::string why;
                // A value starting with "->" asks for a symbolic link to the path after it instead
                // of a file.
                if (f.second.rfind("->", 0) == 0)
                    ASSERT_TRUE(MakeSymbolicLink(f.second.substr(2), folder.File(f.first), why)) << why;
                else
                    WriteWholeFile(folder.File(f.first), f.second);
            }
            const std::string path = c.folder[0] ? folder.File(c.folder) : folder.Path();
            capture.Clear();
            EXPECT_EQ(0, SMALoadTranningSet(path.c_str(), nullptr, c.encrypted, c.version));
            // Any ERROR line of the loader, since each case fails in its own way.
            EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad, ""));
            ExpectSameState(before, StateOf(*core, fixedFile));
            EXPECT_EQ("mode 600 elsewhere", ReadWholeFile(secret));
            // No decrypted copy remains, whatever the case put there.
            EXPECT_FALSE(FileExists(folder.File("aaaX002.whm.tmp"))) << "no decrypted copy stays";
        }
    }

    // The fixed file does tell the name limit apart: without it, a kept
    // model with a wrong limit would still score the same.
    ASSERT_EQ(1, SMALoadTranningSet(base.Path().c_str(), nullptr, 0, 2));
    const EngineState loaded = StateOf(*core, fixedFile);
    // With the limit set to 0, the score must change, which shows the state comparison above would
    // catch a changed limit.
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
    // Flips bits of the middle byte, so the container itself can no longer load.
    stored[stored.size() / 2] ^= 0x5A;
    WriteWholeFile(folder.File("aaaX002.whm"), stored);
    // A regressor at the copy's name, unlike the classifier in the container, so taking the stale
    // copy would show.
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
    // Other accounts may read and enter the folder but not create or remove names in it.
    ASSERT_EQ(0, chmod(readOnly.Path().c_str(), 0755));

    // A user id between 61000 and 64999, picked by the process id.
    const uid_t user = 61000 + static_cast<uid_t>(getpid() % 4000);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Drops the extra groups and the group id before the user id, since a process that is no
        // longer root cannot change them. Exit code 90 marks a failed switch.
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(90);
        // The forked child has its own copy of the loaded engine, so core and earlier are valid
        // there.
        const int result = SMALoadTranningSet(readOnly.Path().c_str(), nullptr, 1, 2);
        if (result != 0) _exit(1);
        // Exit codes 1 and 2 tell the parent which check failed.
        if (core->m_pModel.get() != earlier || core->ModelVersion != 2 || core->MaxFuncNameLen != 200) _exit(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the load succeeded; 2: the engine changed";
    // The stale copy stays, since the second account could not remove it.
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

    // First the read-only attribute, then a handle that shares nothing.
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
        // The attribute is cleared again so the next case and the folder's removal can reach the
        // file.
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        // The stale copy is kept as it was, never replaced.
        EXPECT_EQ(staleDoc, ReadWholeFile(copy));
    }
}
#endif

// What a crashed run or another account left at the copy's name fails the
// load that meets it, and is cleared: a link is removed, never followed,
// so its target is never created or changed, and the next load succeeds.
TEST_F(ModelLoading, WhatLiesAtTheCopysNameIsClearedForTheNextLoad) {
    cv::Ptr<cv::ml::RTrees> trained = TrainForest(30, true);
    SaveForest(trained, models.File("plain"), false);
    Seal(models.File("plain"), models.File("aaaX002.whm"));
    TempDir elsewhere;
    const std::string copy = models.File("aaaX002.whm.tmp");
    const std::string target = elsewhere.File("target"), absent = elsewhere.File("absent");
    WriteWholeFile(target, "kept");
    std::vector<std::string> holders = {"stale file"};
    const bool links = SymbolicLinksWork(elsewhere.Path());
#if !defined(_WIN32)
    ASSERT_TRUE(links);
#endif
    if (links) {
        holders.push_back("dangling link");
        holders.push_back("link to a file");
    }
    for (const std::string& holder : holders) {
        SCOPED_TRACE(holder);
        std::string why;
        if (holder == "stale file")
            WriteWholeFile(copy, "left by a crashed run");
        else
            ASSERT_TRUE(MakeSymbolicLink(holder == "dangling link" ? absent : target, copy, why)) << why;
        SMAReleaseInstance();
        ASSERT_EQ(1, SMACreateInstance());
        core = g_pAnalysisCore;
        capture.Clear();
        EXPECT_EQ(0, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
        EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", kLoad,
                            "Fail to DecryptWhmFile, Path : " + copy.substr(0, copy.size() - 4)));
        std::error_code error;
        // symlink_status, so that a dangling link still counts as existing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy, error))) << "the name is cleared";
        EXPECT_FALSE(FileExists(absent));
        EXPECT_EQ("kept", ReadWholeFile(target));
        // With the name cleared, the same load now succeeds and gives the trained forest's answer.
        ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 1, 2));
        EXPECT_FLOAT_EQ(PredictRow(trained, kRow), PredictRow(core->m_pModel, kRow));
        EXPECT_EQ(std::vector<std::string>{"aaaX002.whm"}, FolderEntries(Folder()));
    }
}

namespace {

// One loader process's work: `loads` encrypted loads of the folder, version
// 2 and version 1 in turn (each version-1 load on a fresh instance, with its
// three lists checked, since a list that fails does not fail the load). The
// number of loads that failed.
int LoadRepeatedly(const std::string& folder, int loads) {
    int failed = 0;
    for (int i = 0; i < loads; ++i) {
        // Even turns load version 2, odd turns version 1, so 40 loads give 20 of each.
        const int version = i % 2 == 0 ? 2 : 1;
        if (version == 1) {
            SMAReleaseInstance();
            // If no instance can be made, every load counts as failed.
            if (SMACreateInstance() != 1) return loads;
        }
        const CWHAvStaticMLAnalysisCore* c = g_pAnalysisCore;
        // A version-1 load counts only when the lists hold the 1, 2 and 3 names sealed by the test
        // below.
        const bool ok = SMALoadTranningSet(folder.c_str(), nullptr, 1, version) == 1 &&
                        (version == 2 || (c->m_vAlertApiList.size() == 1 && c->m_vBenignApiList.size() == 2 &&
                                          c->m_vMalApiList.size() == 3));
        if (!ok) ++failed;
    }
    return failed;
}

#if defined(_WIN32)
const char* const kLoaderFolderVariable = "WH_TEST_LOADER_FOLDER";
const char* const kLoaderLogsVariable = "WH_TEST_LOADER_LOGS";
#endif
const int kLoadsPerProcess = 40;

}  // namespace

#if defined(_WIN32)
// The body of a loader process that the test below starts: it waits for
// the start file, then loads.
TEST(ModelLoadingChild, LoadsTheFolderRepeatedly) {
    char folder[MAX_PATH] = {};
    // With the folder unset, this is an ordinary test run and the body is skipped.
    if (GetEnvironmentVariableA(kLoaderFolderVariable, folder, MAX_PATH) == 0)
        GTEST_SKIP() << "runs only as a loader process of SeveralProcessesLoadingOneFolderAllSucceed";
    char logs[MAX_PATH] = {};
    GetEnvironmentVariableA(kLoaderLogsVariable, logs, MAX_PATH);
    SMASetLogInfo(logs, "load", "loadmod", 0, 0);
    const std::string start = std::string(folder) + ".start";
    while (!FileExists(start)) Sleep(1);
    ASSERT_EQ(1, SMACreateInstance());
    const int failed = LoadRepeatedly(folder, kLoadsPerProcess);
    EXPECT_EQ(0, failed);
    SMAReleaseInstance();
    // Tells the test that this process did run its loads.
    if (failed == 0) WriteWholeFile(std::string(folder) + ".done" + std::to_string(GetCurrentProcessId()), "");
}
#endif

// Processes that load one encrypted folder at the same moment take turns
// at the decrypted copies: every load of every process succeeds, and no
// copy remains.
TEST_F(ModelLoading, SeveralProcessesLoadingOneFolderAllSucceed) {
    SaveForest(TrainForest(30, false), models.File("p"), false);
    Seal(models.File("p"), models.File("aaaX002.whm"));
    SaveForest(TrainForest(79, false), models.File("aaaX001.whm"), false);
    const struct {
        const char* name;
        const char* text;
    } lists[] = {{"aaaA001.whm", "IsDebuggerPresent\n"},
                 {"aaaB001.whm", "GetProcAddress\nExitProcess\n"},
                 {"aaaM001.whm", "VirtualAllocEx\nWriteProcessMemory\nCreateRemoteThread\n"}};
    for (const auto& l : lists) {
        WriteWholeFile(models.File("p"), l.text);
        Seal(models.File("p"), models.File(l.name));
    }
    const std::vector<std::string> stored = FolderEntries(Folder());
    // The folder must first load in this process, once at each version.
    ASSERT_EQ(0, LoadRepeatedly(Folder(), 2)) << "the folder loads";

    for (int processes : {2, 8}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
#if defined(_WIN32)
        char self[MAX_PATH] = {};
        ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
        // Starts this test program again, running only the loader test.
        std::string command = std::string("\"") + self + "\" --gtest_filter=ModelLoadingChild.*";
        const std::string start = Folder() + ".start";
        std::remove(start.c_str());
        ASSERT_TRUE(SetEnvironmentVariableA(kLoaderFolderVariable, Folder().c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA(kLoaderLogsVariable, logs.Path().c_str()));
        std::vector<HANDLE> children;
        for (int p = 0; p < processes; ++p) {
            STARTUPINFOA si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                << GetLastError();
            CloseHandle(pi.hThread);
            children.push_back(pi.hProcess);
        }
        // The children took their environment when they were created; clearing it keeps the
        // parent's own later tests from running as loaders.
        SetEnvironmentVariableA(kLoaderFolderVariable, nullptr);
        SetEnvironmentVariableA(kLoaderLogsVariable, nullptr);
        WriteWholeFile(start, "go");
        for (HANDLE child : children) {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child, INFINITE));
            DWORD code = 99;
            GetExitCodeProcess(child, &code);
            EXPECT_EQ(0u, code) << "a loader process had failed loads";
            CloseHandle(child);
        }
        std::remove(start.c_str());
        int done = 0;
        const std::string prefix = std::filesystem::path(Folder()).filename().string() + ".done";
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(Folder()).parent_path())) {
            // Counts and removes only this folder's markers, so the next round starts from none.
            if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
            ++done;
            std::filesystem::remove(e.path());
        }
        EXPECT_EQ(processes, done) << "loader processes that ran all their loads";
#else
        int gate[2];
        // A pipe as a gate: each child blocks reading it until the parent closes the write end.
        ASSERT_EQ(0, pipe(gate));
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // A child still running after 300 seconds is ended by the alarm signal, which the
                // WIFEXITED check reports.
                alarm(300);
                // The child closes its own write end too; otherwise the read would never see the
                // end of the pipe.
                close(gate[1]);
                char c;
                // Every child starts when the parent closes the gate.
                if (read(gate[0], &c, 1) != 0) _exit(99);
                // Capped at 98, so a count of failures never reads as the gate's code 99.
                _exit(std::min(LoadRepeatedly(Folder(), kLoadsPerProcess), 98));
            }
            children.push_back(pid);
        }
        // Closing both ends here releases every child at once.
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(0, WEXITSTATUS(status)) << "loads that failed in one process";
        }
#endif
        // After all loaders have ended, the folder holds exactly its stored files.
        EXPECT_EQ(stored, FolderEntries(Folder())) << "no decrypted copy remains";
    }
}

// A version-1 load after a version-2 one scores as on a fresh engine: the
// limit on imported names starts again from the lists (here 13: their
// longest name, 3 characters, plus 10), so the long imported names that the
// Alert patterns would count are dropped as before.
TEST_F(ModelLoading, VersionOneAfterVersionTwoScoresAsOnAFreshEngine) {
    const std::string fixedFile = std::string(WH_SAMPLES_DIR) + "/app64.exe";
    if (!FileExists(fixedFile)) GTEST_SKIP() << "no sample PE files";
    SaveForest(NamesForest(), models.File("aaaX002.whm"), false);
    // The version-1 forest follows feature 0, the count of imported names matching an Alert
    // pattern, over 0–60.
    SaveForest(FollowingForest(79, 0, 60.f), models.File("aaaX001.whm"), false);
    WriteWholeFile(models.File("aaaA001.whm"), "e\nA\n");
    std::string names[2];
    // N0 to N59, shared alternately; the longest have 3 characters, so the limit is 3 + 10 = 13.
    for (int i = 0; i < 60; ++i) names[i % 2] += "N" + std::to_string(i) + "\n";
    WriteWholeFile(models.File("aaaB001.whm"), names[0]);
    WriteWholeFile(models.File("aaaM001.whm"), names[1]);

    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    const EngineState fresh = StateOf(*core, fixedFile);
    ASSERT_EQ(0, fresh.status);
    EXPECT_EQ(13u, fresh.limit);

    SMAReleaseInstance();
    ASSERT_EQ(1, SMACreateInstance());
    core = g_pAnalysisCore;
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 2));
    // Version 2 sets the limit to 200; the version-1 load that follows must bring it back to 13.
    ASSERT_EQ(1, SMALoadTranningSet(Folder().c_str(), nullptr, 0, 1));
    const EngineState after = StateOf(*core, fixedFile);
    EXPECT_EQ(fresh.status, after.status);
    EXPECT_EQ(fresh.score, after.score);
    EXPECT_EQ(fresh.limit, after.limit);

    // The sample's long names do tell the limit apart.
    core->MaxFuncNameLen = 210;
    EXPECT_NE(fresh.score, StateOf(*core, fixedFile).score);
}
