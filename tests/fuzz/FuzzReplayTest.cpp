// Feeds every file of each fuzz target's corpus folder to the target's
// body. The folder is listed when the test runs, so a reproducer added
// there is replayed without touching this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzBodies.h"
#include "LogEx.h"
#include "TempDir.h"

namespace {

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// A body aborts on a fault: the last file named is the one.
void ReplayCorpus(const char* target, int (*body)(const uint8_t*, size_t)) {
    const std::vector<std::string> files =
        CorpusFiles(std::string(WH_FUZZ_DIR) + WH_PATH_SEP_STR + target + WH_PATH_SEP_STR + "corpus");
    ASSERT_FALSE(files.empty()) << "no corpus for " << target;
    for (const std::string& file : files) {
        fprintf(stderr, "replaying %s\n", file.c_str());
        const std::string bytes = ReadWholeFile(file);
        EXPECT_EQ(0, body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << file;
    }
}

// The bodies keep their scratch files and log in one folder, for the
// process: it goes when the last test is done.
class ScratchRemoval : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(FuzzScratchFolder(), ec);
    }
};
[[maybe_unused]] const auto* const g_scratchRemoval = ::testing::AddGlobalTestEnvironment(new ScratchRemoval);

TEST(FuzzReplay, PeCorpusRunsClean) { ReplayCorpus("pe", &FuzzPeInput); }
TEST(FuzzReplay, SignCorpusRunsClean) { ReplayCorpus("sign", &FuzzSignInput); }
TEST(FuzzReplay, ContainerCorpusRunsClean) { ReplayCorpus("container", &FuzzContainerInput); }
TEST(FuzzReplay, ApiListCorpusRunsClean) { ReplayCorpus("apilist", &FuzzApiListInput); }

}  // namespace
