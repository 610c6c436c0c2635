/*
 * Exercises the parser's import and resource walks on images built in memory with PeBuilder. Each
 * case shapes a section image, writes import descriptors or resource directories into it and
 * damages chosen fields. It then runs CPE_Infomation::AnalysisByPath through the Walks fixture and
 * compares the STATIC_DATA record's DLL and function lists or its root resource types, and in some
 * cases the detail log lines. Analyse rewrites the same img.exe and resets the record on each
 * call, so one test can analyse several images in turn.
 */
#include "PE_Infomation.h"
#include "PeImages.h"
#include "PeTestUtil.h"

namespace {

class Walks : public PeTest {
protected:
    // A fresh analyser per call means MaxFuncNameLen applies only to that run. The value returned
    // is AnalysisByPath's, which is 0 on success.
    int Analyse(const PeBuilder& pe, DWORD maxName = MAX_FUNCNAME) {
        path = Write("img.exe", pe.Bytes());
        record.Clear();
        CPE_Infomation analyser;
        analyser.MaxFuncNameLen = maxName;
        ULONGLONG reserved = 0;
        return analyser.AnalysisByPath(path.c_str(), &record, &reserved, 1);
    }
    // DLL name -> its function names, in record order.
    std::vector<std::pair<std::string, std::vector<std::string>>> Imports() const {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const IMPORT_DLL_INFO& d : record.pesData.vImportDll) {
            std::vector<std::string> names;
            for (const FUNC_NAME& f : d.vFuncName) names.emplace_back(f.szFuncName);
            out.emplace_back(d.szDllName, names);
        }
        return out;
    }
    std::string path;
    STATIC_DATA record;
};

using Imported = std::vector<std::pair<std::string, std::vector<std::string>>>;

}  // namespace

TEST_F(Walks, ImportsByNameOrdinalAndFirstThunk) {
    for (bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        PeBuilder pe = SectionImage(pe64);
        ImportDll viaFirst{"USER32.dll", {"MessageBoxA"}};
        viaFirst.viaFirstThunk = true;
        // In WriteImports' notation "#17" asks for an import by ordinal and "" for an empty name.
        // The want list shows ordinals dropped, the empty name kept, and the two KERNEL32.dll
        // descriptors left as separate entries in file order.
        WriteImports(pe, {{"KERNEL32.dll", {"CreateFileA", "#17", "", "ReadFile"}},
                          viaFirst,
                          {"ws2_32.dll", {"#1", "#2"}},
                          {"KERNEL32.dll", {"Sleep"}}});
        ASSERT_EQ(0, Analyse(pe));
        const Imported want = {{"KERNEL32.dll", {"CreateFileA", "", "ReadFile"}},
                               {"USER32.dll", {"MessageBoxA"}},
                               {"ws2_32.dll", {}},
                               {"KERNEL32.dll", {"Sleep"}}};
        EXPECT_EQ(want, Imports());
        // Every name entry is zero-filled to its full 200 characters, also
        // after a longer name in the same list.
        for (const IMPORT_DLL_INFO& d : record.pesData.vImportDll) {
            EXPECT_EQ(std::string(MAX_FUNCNAME - strlen(d.szDllName), '\0'),
                      std::string(d.szDllName + strlen(d.szDllName), d.szDllName + MAX_FUNCNAME));
            for (const FUNC_NAME& f : d.vFuncName)
                EXPECT_EQ(std::string(MAX_FUNCNAME - strlen(f.szFuncName), '\0'),
                          std::string(f.szFuncName + strlen(f.szFuncName), f.szFuncName + MAX_FUNCNAME));
        }
        EXPECT_TRUE(Lines().empty()) << "DetailLog 0: the walks write nothing";
    }
}

TEST_F(Walks, DllAndFunctionNameLimits) {
    const std::string n199(199, 'a'), n200(200, 'b'), n60(60, 'c'), n61(61, 'd');
    PeBuilder pe = SectionImage();
    // The names are one character short of the 200-character field and equal to it, 60 and 61
    // characters for the lowered limit, DLL names with characters the walk rejects, and a function
    // name of control and high bytes that it accepts.
    WriteImports(pe, {{n199 + "", {n199, n200}},
                      {n200, {"x"}},
                      {"bad~name.dll", {"x"}},
                      {"bad{.dll", {"x"}},
                      {"caf\xe9.dll", {"x"}},
                      {"tab\t.dll", {"x"}},
                      {"ok.dll", {n60, n61, "\x01\x7f\xff"}}});
    g_LogSettings.DetailLog = 1;
    ASSERT_EQ(0, Analyse(pe));
    // The 199-character DLL keeps its 199-character function but loses the 200-character one. The
    // 200-character DLL and the four DLLs with rejected characters are dropped whole, while ok.dll
    // keeps even the function made of bytes 0x01, 0x7f and 0xff.
    const Imported want = {{n199, {n199}}, {"ok.dll", {n60, n61, "\x01\x7f\xff"}}};
    EXPECT_EQ(want, Imports());
    int tooLong = 0;
    // Only the over-long DLL name logs this line, and exactly once.
    for (const LogLine& l : Lines()) tooLong += l.text == "Fail to nDllNameLen < MAX_FUNCNAME, DllName : " + n200;
    EXPECT_EQ(1, tooLong);

    // The same image with the limit at 60: a 60-character name passes, but 61 and 199 characters
    // do not. The 199-character DLL stays in the record with an empty list.
    ASSERT_EQ(0, Analyse(pe, 60));
    const Imported limited = {{n199, {}}, {"ok.dll", {n60, "\x01\x7f\xff"}}};
    EXPECT_EQ(limited, Imports());
}

TEST_F(Walks, Pe32PlusThunksUseTheLow32BitsUnlessBit63IsSet) {
    PeBuilder pe = SectionImage(true);
    WriteImports(pe, {{"a.dll", {"Alpha", "Beta"}}});
    // In WriteImports' layout the first PE32+ thunk, Alpha's, sits at file offset 0x800. Bit 63
    // stays clear, so it still reads as an import by name and only its low 32 bits are taken as
    // the hint/name RVA.
    const uint32_t thunk = 0x800;
    pe.Put64(thunk, (0x7FFFFFFFull << 32) | pe.Get32(thunk));  // bits 32..62 set
    ASSERT_EQ(0, Analyse(pe));
    EXPECT_EQ((Imported{{"a.dll", {"Alpha", "Beta"}}}), Imports());
}

TEST_F(Walks, ImportWalkEndsWithoutReadingPastTheFile) {
    struct Case {
        const char* what;
        uint32_t cutAt;  // file size
        Imported want;
    };
    // Layout of WriteImports: descriptors at 0x400, thunks at 0x800, names at 0x1800.
    PeBuilder pe = SectionImage();
    WriteImports(pe, {{"first.dll", {"One"}}, {"last.dll", {"Two"}}});
    // Move the last DLL's name to the very end so that a cut can split it.
    const uint32_t nameAt = kRawBase + kSectionSize - 8;
    pe.Put(nameAt, "last.dll");  // no NUL before the end of the file
    // Offset 20 + 12 is the Name field of the second 20-byte descriptor. Its unterminated name
    // drops that DLL from the record.
    pe.Put32(kRawBase + 20 + 12, Rva(nameAt));
    ASSERT_EQ(0, Analyse(pe));
    EXPECT_EQ((Imported{{"first.dll", {"One"}}}), Imports()) << "the last name runs to the end";

    // A descriptor cut in its Name field: the walk ends before it.
    PeBuilder cut = SectionImage();
    WriteImports(cut, {{"first.dll", {"One"}}});
    // A 40-byte import directory that starts 34 bytes before the end holds one whole descriptor,
    // then 14 bytes of a second one. That second descriptor's Name field, at offset 12, straddles
    // the end of the file.
    cut.SetDirectory(1, Rva(kRawBase + kSectionSize - 20 - 14), 40);
    cut.Put(kRawBase + kSectionSize - 34, std::string(34, '\0'));
    cut.Put32(kRawBase + kSectionSize - 34 + 12, Rva(0x1800));  // a name, then the next descriptor is cut
    cut.Put32(kRawBase + kSectionSize - 34, Rva(0x800));
    // Non-zero filler keeps the cut descriptor from reading as the all-zero terminator, so only
    // the end of the file can stop the walk.
    cut.Put(kRawBase + kSectionSize - 14, std::string(14, '\x11'));
    ASSERT_EQ(0, Analyse(cut));
    EXPECT_EQ((Imported{{"first.dll", {"One"}}}), Imports());
}

TEST_F(Walks, DetailLinesOfTheImportWalk) {
    g_LogSettings.DetailLog = 1;
    PeBuilder none = SectionImage();
    // An image without imports logs the missing directory at ERROR, even though the analysis
    // succeeds.
    ASSERT_EQ(0, Analyse(none));
    bool sawNone = false;
    for (const LogLine& l : Lines())
        sawNone |= l == LogLine{"ERROR", "CPE_Infomation::GetDirectoryEntryImport",
                                "Fail to get IMAGE_DIRECTORY_ENTRY_IMPORT, Path : " + path};
    EXPECT_TRUE(sawNone);

    PeBuilder pe = SectionImage(true);
    WriteImports(pe, {{"a.dll", {"Alpha"}}, {"b.dll", {"Beta"}}, {"c.dll", {"Gamma"}}});
    // Name is at offset 12 of the first descriptor, and OriginalFirstThunk at offset 0 of the
    // second (kRawBase + 20).
    pe.Put32(kRawBase + 12, 0x90000);                     // a.dll: Name unmapped
    pe.Put32(kRawBase + 20, 0x90000);                     // b.dll: OriginalFirstThunk unmapped
    // Each DLL has one function, so its PE32+ thunk array is two 8-byte entries and c.dll's array
    // starts at 0x800 + 32. Bit 63 is clear, so the entry is read by name, and its hint/name RVA
    // is unmapped.
    pe.Put64(0x800 + 2 * 8 + 8 * 2, 0x4000000090000ull);  // c.dll's thunk: unmapped hint/name
    // Clears the first analysis's log, whose missing-directory line has the same caller and would
    // otherwise pass the filter below.
    capture.Clear();
    ASSERT_EQ(0, Analyse(pe));
    // A DLL whose name can't be read is dropped. A DLL whose thunk array can't be read, or whose
    // only thunk fails, is kept with no functions.
    EXPECT_EQ((Imported{{"b.dll", {}}, {"c.dll", {}}}), Imports());
    std::vector<LogLine> walk;
    for (const LogLine& l : Lines())
        if (l.caller == "CPE_Infomation::GetDirectoryEntryImport") walk.push_back(l);
    const char* const c = "CPE_Infomation::GetDirectoryEntryImport";
    // The counters in these lines are 1-based: the first descriptor reports 1 and the second 2.
    // The thunk's address is printed with all 64 bits.
    const std::vector<LogLine> want = {
        {"ERROR", c,
         "Fail to GetPointerOfRawDataFromRVA(pImportDescriptor->Name), VirtualAddress : 0x00090000, "
         "ImportDescriptorCnt : 1"},
        {"ERROR", c,
         "Fail to GetPointerOfRawDataFromRVA(pImportDescriptor->OriginalFirstThunk), VirtualAddress : 0x00090000, "
         "ImportDescriptorCnt : 2"},
        {"ERROR", c,
         "Fail to GetPointerOfRawDataFromRVA(pThunkData->u1.AddressOfData), VirtualAddress : 0x4000000090000, "
         "ThunkDataCnt : 1"}};
    EXPECT_EQ(want, walk);
}

TEST_F(Walks, ResourceTypesAtTheRoot) {
    PeBuilder pe = SectionImage();
    const uint32_t root = 0x2000;
    // In the resource directory header the count of named entries is at offset 12 and the count of
    // id entries at offset 14. The 8-byte entries start at offset 16.
    pe.Put16(root + 12, 2);  // named
    pe.Put16(root + 14, 4);  // id
    // An offset with the top bit set points to a subdirectory. The fifth entry's offset lacks it,
    // so that entry is a data leaf and yields no type, which is why six entries give five results.
    const uint32_t entries[6][2] = {
        {0x80000100u, 0x80000200u}, {0x80000110u, 0x80000300u},     {3, 0x80000400u},
        {0x10006, 0x80000500u},     {16, 0x00000600u} /* a leaf */, {0x80000120u, 0x80000700u}};
    for (int i = 0; i < 6; ++i) {
        pe.Put32(root + 16 + 8 * i, entries[i][0]);
        pe.Put32(root + 20 + 8 * i, entries[i][1]);
    }
    pe.SetDirectory(2, Rva(root), 0x100);
    ASSERT_EQ(0, Analyse(pe));
    std::vector<std::pair<DWORD, int>> got;
    for (const RESOURCE_TYPE_INFO& t : record.pesData.vResourceType) got.emplace_back(t.dwIsNamed, t.nTypeId);
    const std::vector<std::pair<DWORD, int>> want = {{1, -1}, {1, -1}, {0, 3}, {0, 6}, {1, -1}};
    EXPECT_EQ(want, got) << "the id's low 16 bits; a named entry in the id pass still counts as named";

    // The entry array running past the end of the file keeps what fits.
    PeBuilder cut = SectionImage();
    const uint32_t end = kRawBase + kSectionSize;
    // The header is at end - 28, so its offset 14 is end - 14 and claims five id entries. The
    // first entry fills end - 12 to end - 4, and the second would cross the end of the file.
    cut.Put16(end - 16 - 8 - 4 + 14, 5);
    cut.Put32(end - 12, 7);
    cut.Put32(end - 8, 0x80000000u);
    cut.SetDirectory(2, Rva(end - 28), 0x100);
    ASSERT_EQ(0, Analyse(cut));
    ASSERT_EQ(1u, record.pesData.vResourceType.size());
    EXPECT_EQ(7, record.pesData.vResourceType[0].nTypeId);
}

TEST_F(Walks, ResourceDirectoryAtFileOffsetZeroIsRefused) {
    PeBuilder pe = SectionImage();
    pe.AddSection(".rsrc", 0x8000, 0x400, 0, 0x400);  // maps VA 0x8000 to offset 0
    pe.SetDirectory(2, 0x8000, 0x100);
    g_LogSettings.DetailLog = 1;
    ASSERT_EQ(0, Analyse(pe));
    // A directory at file offset zero is refused as a whole, leaving no types and one ERROR line.
    EXPECT_TRUE(record.pesData.vResourceType.empty());
    bool saw = false;
    for (const LogLine& l : Lines())
        saw |= l == LogLine{"ERROR", "CPE_Infomation::GetResourceDirectoryType", "Fail to invalid input data"};
    EXPECT_TRUE(saw);
}

TEST_F(Walks, DescriptorsSharingOneThunkArrayStopAtWhatTheFileCanHold) {
    PeBuilder pe = SectionImage();
    const uint32_t thunks = 0x800, names = 0x1800, dll = 0x1000;
    pe.Put(dll, std::string("x.dll\0", 6));
    // Writes 500 thunks of 4 bytes, each pointing at its own 4-byte hint/name entry. With the zero
    // entry that ends the array, each array has 501 entries.
    for (uint32_t i = 0; i < 500; ++i) {
        pe.Put(names + 4 * i, std::string("\1\0f\0", 4));
        pe.Put32(thunks + 4 * i, Rva(names + 4 * i));
    }
    // Forty descriptors all share that thunk array and one DLL name. A directory size of 41
    // descriptors leaves room for an all-zero terminator after them.
    for (uint32_t d = 0; d < 40; ++d) {
        pe.Put32(kRawBase + 20 * d, Rva(thunks));
        pe.Put32(kRawBase + 20 * d + 12, Rva(dll));
    }
    pe.SetDirectory(1, Rva(kRawBase), 41 * 20);
    ASSERT_EQ(0, Analyse(pe));
    // 0x4400 bytes hold 4352 thunk entries: eight whole arrays of 501.
    ASSERT_EQ(8u, record.pesData.vImportDll.size());
    // Each kept descriptor has its complete list, so the walk stops between descriptors rather
    // than cutting one short.
    for (const IMPORT_DLL_INFO& d : record.pesData.vImportDll) EXPECT_EQ(500u, d.vFuncName.size());
    EXPECT_EQ(0x4400u, record.pesData.dwFileSize) << "the analysis goes on after the walk";
}
