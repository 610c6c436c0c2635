// The shared library as a host loads it.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "TempDir.h"
#include "whmlscan.h"

namespace {

// Runs nm on the library and collects the text after the last space of each output line, which is
// the symbol name. A failed popen gives an empty set, which then fails the comparison.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    const std::string cmd = std::string(WH_NM) + " -D --defined-only " + library;
    std::set<std::string> names;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::string s = line;
        // Strips the trailing newline. On a line holding only "\n", find_last_not_of gives npos,
        // npos + 1 wraps to 0, and the whole line is erased.
        s.erase(s.find_last_not_of("\r\n") + 1);
        // With no space in the line, rfind gives npos and npos + 1 is 0, so the whole line is
        // taken as the name.
        const auto space = s.rfind(' ');
        names.insert(s.substr(space + 1));
    }
    pclose(p);
    return names;
}

// Open descriptors of this process whose target contains text.
int OpenDescriptorsOf(const std::string& text) {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        // readlink adds no terminator, so the buffer is zeroed and at most size - 1 bytes are
        // read, leaving a NUL for strstr. The "." and ".." entries are not links: readlink fails
        // and they are not counted.
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && strstr(target, text.c_str())) ++count;
    }
    closedir(d);
    return count;
}

}  // namespace

TEST(SharedLibrary, ExportsExactlyTheThirteenFunctions) {
    const std::set<std::string> expected = {
        "SMACreateInstance",
        "SMADecryptWhmFile",
        "SMAEncryptWhmFile",
        "SMAGetDigitalSignInfoByPath",
        "SMAGetStaticMLAnalysisByFile",
        "SMAGetStaticMLAnalysisByHandle",
        "SMAGetStaticMLAnalysisClassification",
        "SMAGetStaticMLAnalysisDataByFile",
        "SMAGetStaticMLAnalysisDataByHandle",
        "SMAGetStaticMLAnalysisFeature",
        "SMALoadTranningSet",
        "SMAReleaseInstance",
        "SMASetLogInfo",
    };
    // Set equality fails on an extra exported symbol as well as on a missing one.
    EXPECT_EQ(expected, DefinedDynamicSymbols(WH_LIBRARY_PATH));
}

TEST(SharedLibrary, LoadRecordsItsNameAndUnloadClosesTheLogMutex) {
    TempDir dir;
    const std::string lockFile = "Global_DERAZ_wh_library_tests_LOG_1";
    // Counted before loading, so a lock file this process already holds does not shift the
    // expectation. The name is the log mutex name with its separator written as an underscore.
    const int before = OpenDescriptorsOf(lockFile);

    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here. RTLD_LOCAL
    // keeps the library's symbols from resolving later loads.
    void* lib = dlopen(WH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    EXPECT_EQ(before + 1, OpenDescriptorsOf(lockFile)) << "the logger opened its mutex at load";

    // Each export is cast to the type of its declaration in whmlscan.h, so the calls below are
    // checked against those prototypes.
    auto setLog = reinterpret_cast<decltype(&SMASetLogInfo)>(dlsym(lib, "SMASetLogInfo"));
    auto create = reinterpret_cast<decltype(&SMACreateInstance)>(dlsym(lib, "SMACreateInstance"));
    auto release = reinterpret_cast<decltype(&SMAReleaseInstance)>(dlsym(lib, "SMAReleaseInstance"));
    ASSERT_TRUE(setLog && create && release);
    // The log goes to the given folder as "lib.01", and the third argument appears bracketed in
    // each line, as the search below expects.
    setLog(dir.Path().c_str(), "lib", "host", 0, 1);
    EXPECT_EQ(1, create());
    EXPECT_EQ(1, release());

    const std::string path = WH_LIBRARY_PATH;
    // Keeps the text after the last slash. With no slash, npos + 1 is 0 and the whole path is
    // kept.
    const std::string fileName = path.substr(path.rfind('/') + 1);
    const std::string log = ReadWholeFile(dir.File("lib.01"));
    EXPECT_NE(std::string::npos, log.find("[host] [INFO] [SMASetLogInfo] ModuleName : " + fileName +
                                          ", Version : 2.1.23242.1008, DetailLog : 1"))
        << log;

    // dlclose returns 0 on success. Unloading runs the exit routine whose closing of the lock file
    // the count after it checks.
    ASSERT_EQ(0, dlclose(lib));
    EXPECT_EQ(before, OpenDescriptorsOf(lockFile)) << "the exit routine closed the mutex at unload";
}

// A library file name that does not fit the 100-character buffer leaves
// the recorded name empty rather than cut or overrun.
TEST(SharedLibrary, AnOverlongLibraryFileNameIsRecordedEmpty) {
    TempDir dir;
    // "lib" plus 110 characters plus ".so" is 116 characters, more than the 100 the name buffer
    // holds.
    const std::string copy = dir.File("lib" + std::string(110, 'w') + ".so");
    // A separate copy is a different file, so dlopen loads it under this long name and its load
    // step records that name.
    std::filesystem::copy_file(WH_LIBRARY_PATH, copy);
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    auto setLog = reinterpret_cast<decltype(&SMASetLogInfo)>(dlsym(lib, "SMASetLogInfo"));
    ASSERT_NE(nullptr, setLog);
    setLog(dir.Path().c_str(), "long", "host", 0, 0);
    // An empty name shows as nothing between "ModuleName : " and the comma.
    EXPECT_NE(std::string::npos, ReadWholeFile(dir.File("long.01")).find("ModuleName : , Version : 2.1.23242.1008"));
    dlclose(lib);
}
