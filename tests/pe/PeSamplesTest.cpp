// PE files written by a real toolchain (mingw-w64, built at test time).
#include <dirent.h>

#include "PE_Infomation.h"
#include "PeTestUtil.h"

namespace {

std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    DIR* d = opendir(WH_SAMPLES_DIR);
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".exe" || name.substr(name.size() - 4) == ".dll"))
            files.push_back(std::string(WH_SAMPLES_DIR) + "/" + name);
    }
    closedir(d);
    return files;
}

class Samples : public PeTest {};

}  // namespace

TEST_F(Samples, EveryToolchainFilePassesThePeTestAndTheHeaderSteps) {
    if (std::string(WH_SAMPLES_DIR).empty()) GTEST_SKIP() << "mingw-w64 not installed";
    const std::vector<std::string> files = SampleFiles();
    ASSERT_EQ(6u, files.size());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        CPE_Infomation pe;
        ASSERT_EQ(1, pe.OpenFileByPath(f.c_str()));
        EXPECT_EQ(1, pe.IsPE(f.c_str()));
        pe.Clear();
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        EXPECT_EQ(0, pe.AnalysisByPath(f.c_str(), &record, &reserved, 1));
        const bool is64 = f.find("64.") != std::string::npos;
        EXPECT_EQ(is64 ? 0x8664 : 0x14c, record.pesData.wMachine);
        EXPECT_EQ(f.find(".dll") != std::string::npos, (record.pesData.wCharacteristics & 0x2000) != 0);
    }
    EXPECT_TRUE(Lines().empty());
}
