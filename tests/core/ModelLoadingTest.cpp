#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "LogEx.h"
#include "ModelFixtures.h"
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
    EXPECT_EQ(1, core->ModelVersion);
    EXPECT_EQ(0u, core->MaxFuncNameLen);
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
    ASSERT_EQ(0, unlink(plain.c_str()));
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
        unlink(models.File("x").c_str());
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
    EXPECT_TRUE(HasLine(lines, "ERROR", kList, "Fail to open file, Path : " + benign + ".tmp"));
    EXPECT_TRUE(HasLine(lines, "ERROR", kLoad, "Fail to LoadApiList, Path : " + benign + ".tmp"));
    EXPECT_EQ((std::vector<std::string>{"aaaA001.whm", "aaaB001.whm", "aaaM001.whm", "aaaX001.whm"}),
              FolderEntries(Folder()));
}
