// PE files written by a real toolchain (mingw-w64, built at test time).
#include <dirent.h>

#include <cstdio>
#include <sstream>

#include "PE_Infomation.h"
#include "PeEntropyReference.h"
#include "PeTestUtil.h"

namespace {

// Lists the sample executables and DLLs under WH_SAMPLES_DIR as full paths. A directory that can't
// be opened gives an empty list. Entries come in readdir's order, and no test here depends on that
// order.
std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    DIR* d = opendir(WH_SAMPLES_DIR);
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Only names longer than the four-character suffix count, so a file named just ".exe" is
        // ignored. The suffix match is case-sensitive.
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".exe" || name.substr(name.size() - 4) == ".dll"))
            files.push_back(std::string(WH_SAMPLES_DIR) + WH_PATH_SEP_STR + name);
    }
    closedir(d);
    return files;
}

class Samples : public PeTest {};

using Imported = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The import tables as the toolchain's own objdump prints them (the build
// writes its output beside the samples): each "DLL Name:" line, then one
// line per thunk with its hint and name ("<none>" for an import by
// ordinal).
Imported ObjdumpImports(const std::string& file) {
    Imported out;
    // The objdump listing is found by the sample's base name plus ".txt" in WH_OBJDUMP_DIR.
    const std::string name = file.substr(file.find_last_of(WH_PATH_SEP) + 1);
    std::istringstream lines(ReadWholeFile(std::string(WH_OBJDUMP_DIR) + WH_PATH_SEP_STR + name + ".txt"));
    bool inDll = false;
    static const std::regex dllLine(R"(^\s*DLL Name: (\S+)\s*$)");
    static const std::regex thunkLine(R"(^\s+[0-9a-f]+\s+[0-9a-f]+\s+(\S+)\s*$)");
    // A blank line closes the current DLL's block, so a thunk-shaped line outside a block is not
    // added to the last DLL.
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, dllLine)) {
            out.push_back({m[1], {}});
            inDll = true;
        } else if (line.find_first_not_of(" \t\r") == std::string::npos) {
            inDll = false;
        } else if (inDll && std::regex_match(line, m, thunkLine) && m[1] != "<none>") {
            out.back().second.push_back(m[1]);
        }
    }
    return out;
}

}  // namespace

TEST_F(Samples, EveryToolchainFilePassesThePeTestAndTheHeaderSteps) {
    if (std::string(WH_SAMPLES_DIR).empty()) GTEST_SKIP() << "mingw-w64 not installed";
    const std::vector<std::string> files = SampleFiles();
    // The toolchain build must produce exactly six .exe and .dll files; any other count fails here
    // before any file is checked.
    ASSERT_EQ(6u, files.size());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        CPE_Infomation pe;
        // OpenFileByPath and IsPE report success with 1, while AnalysisByPath reports it with 0.
        // Clear drops the opened state before the full analysis runs.
        ASSERT_EQ(1, pe.OpenFileByPath(f.c_str()));
        EXPECT_EQ(1, pe.IsPE(f.c_str()));
        pe.Clear();
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        EXPECT_EQ(0, pe.AnalysisByPath(f.c_str(), &record, &reserved, 1));
        // A name containing "64." marks a PE32+ build, whose machine must be 0x8664 (x64); every
        // other file must be 0x14c (x86). Bit 0x2000 of the characteristics, the DLL flag, must be
        // set exactly for the .dll files.
        const bool is64 = f.find("64.") != std::string::npos;
        EXPECT_EQ(is64 ? 0x8664 : 0x14c, record.pesData.wMachine);
        EXPECT_EQ(f.find(".dll") != std::string::npos, (record.pesData.wCharacteristics & 0x2000) != 0);
    }
    // The fixture sets DetailLog to 0, so a clean run over all six files must log nothing.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Samples, ImportsAndResourceTypesAreThoseTheToolchainWrote) {
    if (std::string(WH_SAMPLES_DIR).empty()) GTEST_SKIP() << "mingw-w64 not installed";
    for (const std::string& f : SampleFiles()) {
        SCOPED_TRACE(f);
        CPE_Infomation pe;
        STATIC_DATA record;
        ULONGLONG reserved = 0;
        ASSERT_EQ(0, pe.AnalysisByPath(f.c_str(), &record, &reserved, 1));
        Imported got;
        for (const IMPORT_DLL_INFO& d : record.pesData.vImportDll) {
            got.push_back({d.szDllName, {}});
            for (const FUNC_NAME& n : d.vFuncName) got.back().second.push_back(n.szFuncName);
        }
        const Imported want = ObjdumpImports(f);
        // An empty objdump listing would make the comparison pass for nothing, so at least one DLL
        // is required.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(want, got);

        std::vector<std::pair<DWORD, int>> types;
        for (const RESOURCE_TYPE_INFO& t : record.pesData.vResourceType) types.emplace_back(t.dwIsNamed, t.nTypeId);
        // sample.rc: the named type SAMPLEDATA, then string table (6),
        // RCDATA (10) and version (16), ids in ascending order.
        const bool hasResources = f.find("gui") == std::string::npos;
        const std::vector<std::pair<DWORD, int>> rc = {{1, -1}, {0, 6}, {0, 10}, {0, 16}};
        const std::vector<std::pair<DWORD, int>> none;
        EXPECT_EQ(hasResources ? rc : none, types);
        // Sections of a real file do not overlap: each entropy is that of
        // its own raw bytes.
        const std::string bytes = ReadWholeFile(f);
        EXPECT_GE(record.pesData.vSectionInfo.size(), 3u);
        for (const SECTION_INFO& sec : record.pesData.vSectionInfo) {
            // The end is clamped to the file size, so a section whose raw size runs past the end
            // is measured only over the bytes the file has.
            const size_t end = std::min<size_t>(bytes.size(), size_t{sec.dwPointerToRawData} + sec.dwSizeOfRawData);
            EXPECT_EQ(ReferenceEntropy(reinterpret_cast<const uint8_t*>(bytes.data()) + sec.dwPointerToRawData,
                                       static_cast<int>(end - sec.dwPointerToRawData)),
                      sec.fEntropy)
                << sec.szName;
        }
    }
}
