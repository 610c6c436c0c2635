#if defined(_WIN32)
#include <mbctype.h>
#endif
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "ImportFixtures.h"
#include "LogEx.h"
#include "ModelFixtures.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

const char* const kMatching = "CWHAvStaticMLAnalysisCore::GetApiFeatureList";

std::vector<API_NAME> Names(const std::vector<const char*>& names) {
    std::vector<API_NAME> list;
    for (const char* n : names) {
        API_NAME a{};
        strncpy(a.szName, n, sizeof a.szName - 1);
        list.push_back(a);
    }
    return list;
}

// One import-DLL record per inner list.
std::vector<IMPORT_DLL_INFO> Imports(const std::vector<std::vector<const char*>>& dlls) {
    std::vector<IMPORT_DLL_INFO> out;
    for (const auto& names : dlls) out.push_back(ImportRecord(names));
    return out;
}

std::vector<int> Hits(const std::vector<API_FEATURE>& list) {
    std::vector<int> h;
    for (const API_FEATURE& f : list) h.push_back(f.bHit);
    return h;
}

}  // namespace

TEST(ApiMatching, CountsAndHitsFollowTheListRules) {
    struct Case {
        const char* what;
        std::vector<std::vector<const char*>> imports;
        DWORD alert, mal, benign;
        std::vector<int> malHits, benignHits;
        int result;
    } cases[] = {
        {"no imports", {}, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // Malicious wins over Benign; Alert is case-sensitive, the lists not.
        {"in both lists", {{"virtualalloc"}}, 0, 1, 0, {1, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"alert case", {{"GetProcAddress", "getprocaddress"}}, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // Two patterns in one name add 2; one pattern twice adds 1.
        {"two patterns", {{"LoadLibraryProcA"}}, 2, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"pattern twice", {{"ProcProc"}}, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // An import twice: Alert each time; the second takes the next equal
        // Malicious entry, the third goes on to Benign, the fourth nowhere.
        {"imported four times",
         {{"VirtualAlloc", "VIRTUALALLOC"}, {"VirtualAlloc"}, {"virtualAlloc"}},
         2,
         2,
         1,
         {1, 0, 1, 0},
         {1, 0, 0, 0},
         0},
        // A decorated name counts for Alert only, even when listed.
        {"at sign", {{"VirtualAlloc@8", "Sleep@4"}}, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"benign only", {{"Sleep"}}, 0, 0, 1, {0, 0, 0, 0}, {0, 1, 0, 0}, 0},
        // The _CorDllMain rule: the only match, and Malicious.
        {"cordllmain alone", {{"_CorDllMain", "ExitThread"}}, 0, 1, 0, {0, 1, 0, 0}, {0, 0, 0, 0}, 1},
        {"cordllmain any case", {{"_CORDLLMAIN"}}, 0, 1, 0, {0, 1, 0, 0}, {0, 0, 0, 0}, 1},
        {"cordllmain and alert", {{"_CorDllMain", "GetProcAddress"}}, 1, 1, 0, {0, 1, 0, 0}, {0, 0, 0, 0}, 0},
        {"cordllmain and benign", {{"_CorDllMain"}, {"Sleep"}}, 0, 1, 1, {0, 1, 0, 0}, {0, 1, 0, 0}, 0},
        {"cordllmain and malicious", {{"_CorDllMain", "VirtualAlloc"}}, 1, 2, 0, {1, 1, 0, 0}, {0, 0, 0, 0}, 0},
        {"cordllmain twice", {{"_CorDllMain", "_CorDllMain"}}, 0, 1, 1, {0, 1, 0, 0}, {0, 0, 1, 0}, 0},
    };
    for (int detail : {0, 1}) {
        SMASetLogInfo("/tmp", "match", "match", 0, detail);
        DebugCapture capture;
        CWHAvStaticMLAnalysisCore core;
        core.m_vAlertApiList = Names({"Proc", "Library", "Virtual"});
        core.m_vMalApiList = Names({"VirtualAlloc", "_CorDllMain", "virtualalloc", "Sleep@4"});
        core.m_vBenignApiList = Names({"VirtualAlloc", "Sleep", "_CorDllMain", "Sleep@4"});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", detail " + std::to_string(detail));
            capture.Clear();
            API_FEATURE_LIST f;
            f.Clear();
            f.FileSize = 77;  // not the matching's to touch
            EXPECT_EQ(c.result, core.GetApiFeatureList(Imports(c.imports), f));
            EXPECT_EQ(c.alert, f.AlertApiCount);
            EXPECT_EQ(c.mal, f.MalApiCount);
            EXPECT_EQ(c.benign, f.BenignApiCount);
            EXPECT_EQ(c.malHits, Hits(f.MalApiFeatureList));
            EXPECT_EQ(c.benignHits, Hits(f.BenignApiFeatureList));
            EXPECT_STREQ("virtualalloc", f.MalApiFeatureList[2].szApiName);
            EXPECT_EQ(77u, f.FileSize);
            const std::string line = "All : 0, AlertApiCount : " + std::to_string(c.alert) +
                                     ", MalApiCount : " + std::to_string(c.mal) +
                                     ", BenignApiCount : " + std::to_string(c.benign);
            EXPECT_EQ(detail != 0 && c.result == 0 ? 1u : 0u, CountLines(capture.Lines(), "INFO", kMatching, line));
            EXPECT_EQ(detail != 0 && c.result == 0 ? 1u : 0u, capture.Lines().size());
        }
    }
}

TEST(ApiMatching, CorDllMainBesideAnotherMaliciousNameWithoutAlertGivesNoMark) {
    // The mark needs _CorDllMain to be the only match: a second Malicious
    // hit is enough to score the file, with no Alert or Benign hit at all.
    CWHAvStaticMLAnalysisCore core;
    core.m_vAlertApiList = Names({"Library"});
    core.m_vMalApiList = Names({"_CorDllMain", "ExitThread"});
    core.m_vBenignApiList = Names({"Sleep"});
    for (const auto& imports : {Imports({{"_CorDllMain", "ExitThread"}}), Imports({{"ExitThread"}, {"_CorDllMain"}})}) {
        API_FEATURE_LIST f;
        f.Clear();
        EXPECT_EQ(0, core.GetApiFeatureList(imports, f));
        EXPECT_EQ(0u, f.AlertApiCount);
        EXPECT_EQ(2u, f.MalApiCount);
        EXPECT_EQ(0u, f.BenignApiCount);
    }
}

TEST(ApiMatching, CorDllMainOnlyInTheBenignListGivesNoMark) {
    CWHAvStaticMLAnalysisCore core;
    core.m_vBenignApiList = Names({"_CorDllMain"});
    API_FEATURE_LIST f;
    EXPECT_EQ(0, core.GetApiFeatureList(Imports({{"_CorDllMain"}}), f));
    EXPECT_EQ(1u, f.BenignApiCount);
}

TEST(ApiMatching, EmptyListsGiveEmptyFeatureListsAndAFreshRunEachTime) {
    CWHAvStaticMLAnalysisCore core;
    API_FEATURE_LIST f;
    EXPECT_EQ(0, core.GetApiFeatureList(Imports({{"VirtualAlloc", "Sleep"}}), f));
    EXPECT_TRUE(f.MalApiFeatureList.empty());
    EXPECT_TRUE(f.BenignApiFeatureList.empty());
    EXPECT_EQ(0u, f.AlertApiCount + f.MalApiCount + f.BenignApiCount);

    core.m_vMalApiList = Names({"Sleep"});
    for (int run = 0; run < 2; ++run) {
        f.Clear();
        EXPECT_EQ(0, core.GetApiFeatureList(Imports({{"Sleep"}}), f));
        EXPECT_EQ((std::vector<int>{1}), Hits(f.MalApiFeatureList)) << run;
    }
}

#if defined(_WIN32)
// On Windows the multibyte calls follow the multibyte code page: Korean
// (949), as the "Korean" locale sets it, where A1 is a trail byte of B0 A1.
// Wine's _mbsstr compares bytes (it finds a trail byte), Windows' walks
// characters: under Wine the lone trail byte is counted too.
TEST(ApiMatching, MultibyteNamesMatchOnCharacterBoundariesOnlyInCodePage949) {
    ASSERT_EQ(0, _setmbcp(949));
    const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    CWHAvStaticMLAnalysisCore core;
    core.m_vAlertApiList = Names({"\xA1", "\xB0\xA1"});
    core.m_vMalApiList =
        Names({"Get\xB0\xA1"
               "a"});
    API_FEATURE_LIST f;
    EXPECT_EQ(0, core.GetApiFeatureList(Imports({{"GET\xB0\xA1"
                                                  "A"}}),
                                        f));
    EXPECT_EQ(wine ? 2u : 1u, f.AlertApiCount) << (wine ? "Wine" : "Windows");
    EXPECT_EQ(1u, f.MalApiCount);
    _setmbcp(_MB_CP_LOCALE);
}
#else
TEST(ApiMatching, MultibyteNamesMatchOnCharacterBoundariesOnly) {
    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
    CWHAvStaticMLAnalysisCore core;
    // "\x80" alone is the trail byte of U+0440 (D1 80): no match there.
    core.m_vAlertApiList = Names({"\x80", "\xD1\x80"});
    core.m_vMalApiList =
        Names({"Get\xD1\x80"
               "a"});
    API_FEATURE_LIST f;
    EXPECT_EQ(0, core.GetApiFeatureList(Imports({{"GET\xD1\x80"
                                                  "A"}}),
                                        f));
    EXPECT_EQ(1u, f.AlertApiCount);
    EXPECT_EQ(1u, f.MalApiCount);
    setlocale(LC_CTYPE, "C");
}
#endif
