/*
 * Exercises CPE_Infomation's whole-file analysis on images built byte by byte with PeBuilder. Each
 * test checks the STATIC_DATA record the analysis fills, the status it returns and the log lines
 * it writes. Each test builds or edits an image and writes it to a file through the fixture's
 * Analyse helper. Fields are compared against values derived from the built bytes, and entropy is
 * compared against ReferenceEntropy over the same byte range. Some tests set
 * g_LogSettings.DetailLog to 1 because the lines they look for are written only in detail mode,
 * and one test drives the header, section-table and mapping steps by hand to probe
 * GetPointerOfRawDataFromRVA's boundaries.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "PE_Infomation.h"
#include "PeEntropyReference.h"
#include "PeImages.h"
#include "PeTestUtil.h"

namespace {

class Analysis : public PeTest {
protected:
    // Writes the image to img.exe and keeps that path for the log checks. The result is
    // AnalysisByPath's status: in these tests 0 for a recorded image, -1 for a refused one and 7
    // for a set-apart one.
    int Analyse(const PeBuilder& pe, STATIC_DATA& record, DWORD maxName = MAX_FUNCNAME) {
        path = Write("img.exe", pe.Bytes());
        CPE_Infomation analyser;
        analyser.MaxFuncNameLen = maxName;
        ULONGLONG reserved = 0;
        return analyser.AnalysisByPath(path.c_str(), &record, &reserved, 1);
    }
    // The detail line of a section whose address maps to no raw data.
    bool LoggedUnmappedSection(const char* virtualAddress) {
        // The match is exact, so virtualAddress must be written as the analyser formats it, e.g.
        // "0xffffff00", and path must still be the file Analyse last wrote.
        for (const LogLine& l : Lines())
            if (l.text == std::string("Fail to GetPointerOfRawDataFromRVA(psectionHearder->VirtualAddress), "
                                      "VirtualAddress : ") +
                              virtualAddress + ", Path : " + path)
                return true;
        return false;
    }
    // Set by each Analyse call and empty before the first, so LoggedUnmappedSection can only match
    // after an analysis.
    std::string path;
};

// The slice must lie inside bytes; length is narrowed to int for ReferenceEntropy.
float EntropyOf(const std::string& bytes, size_t offset, size_t length) {
    return ReferenceEntropy(reinterpret_cast<const uint8_t*>(bytes.data()) + offset, static_cast<int>(length));
}

// Keeps all 8 name bytes, NULs included, so names that differ only after a NUL, such as
// ".data\0xy", stay distinct.
std::vector<std::string> Names(const STATIC_DATA& r) {
    std::vector<std::string> out;
    for (const SECTION_INFO& s : r.pesData.vSectionInfo) out.emplace_back(s.szName, 8);
    return out;
}

// Pads to exactly 8 bytes with NULs; s must be at most 8 characters, or 8 - s.size() wraps around
// as a size_t.
std::string Name8(const std::string& s) { return s + std::string(8 - s.size(), '\0'); }

}  // namespace

TEST_F(Analysis, FillsTheRecordFromAPe32AndAPe32PlusImage) {
    // PE32+ differs here in machine 0x8664 and optional header size 240, against 0x14c and 224 for
    // PE32.
    for (bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        PeBuilder pe = SectionImage(pe64);
        pe.SetNt32(PeBuilder::kTimeDateStamp, 0x5f5e100);
        pe.SetNt32(PeBuilder::kSizeOfCode, 0x1111);
        pe.SetNt32(PeBuilder::kSizeOfInitializedData, 0x2222);
        pe.SetNt32(PeBuilder::kSizeOfUninitializedData, 0x3333);
        pe.SetNt32(PeBuilder::kAddressOfEntryPoint, 0x1234);
        pe.SetNt16(PeBuilder::kSubsystem, 2);
        // Fills the section's raw bytes with a varying pattern, e.g. i = 0x21 gives 0xE7 + 1 =
        // 0xE8, so the entropy comparison is not zero on both sides.
        for (uint32_t i = 0; i < 0x1000; ++i) pe.Put(kRawBase + i, std::string(1, char(i * 7 + (i >> 5))));
        STATIC_DATA r;
        ASSERT_EQ(0, Analyse(pe, r));
        const PE_DATA& p = r.pesData;
        EXPECT_EQ(1u, r.dwFileType);
        EXPECT_EQ(0x5a4d, p.wDosMagic);
        EXPECT_EQ(0x4550u, p.dwSignature);
        EXPECT_EQ(pe64 ? 0x8664 : 0x14c, p.wMachine);
        EXPECT_EQ(1, p.wNumberOfSections);
        EXPECT_EQ(1u, p.dwSectionHeaderCnt);
        EXPECT_EQ(pe64 ? 240 : 224, p.wSizeOfOptionalHeader);
        // Characteristics 0x0102 and SizeOfHeaders 0x400 are the builder's defaults, copied
        // unchanged into the record.
        EXPECT_EQ(0x0102, p.wCharacteristics);
        EXPECT_EQ(0x5f5e100u, p.dwTimeDateStamp);
        EXPECT_EQ(0x1111u, p.dwSizeOfCode);
        EXPECT_EQ(0x2222u, p.dwSizeOfInitializedData);
        EXPECT_EQ(0x3333u, p.dwSizeOfUninitializedData);
        EXPECT_EQ(0x400u, p.dwSizeOfHeaders);
        EXPECT_EQ(2, p.wSubsystem);
        EXPECT_EQ(0x1234u, p.dwAddressOfEntryPoint);
        EXPECT_EQ(pe.Bytes().size(), p.dwFileSize);
        ASSERT_EQ(1u, p.vSectionInfo.size());
        const SECTION_INFO& s = p.vSectionInfo[0];
        // szName holds the 8 raw name bytes followed by a NUL at index 8.
        EXPECT_EQ(Name8(".text"), std::string(s.szName, 8));
        EXPECT_EQ('\0', s.szName[8]);
        EXPECT_EQ(kSectionSize, s.dwVirtualSize);
        EXPECT_EQ(kSectionSize, s.dwSizeOfRawData);
        EXPECT_EQ(kRawBase, s.dwPointerToRawData);
        EXPECT_EQ(EntropyOf(pe.Bytes(), kRawBase, kSectionSize), s.fEntropy);
        // No directory was set, so no entries are recorded and the security state stays 0.
        EXPECT_TRUE(p.vOptionalHeaderDataDirectory.empty());
        EXPECT_EQ(0, p.nSecurityDirState);
    }
}

TEST_F(Analysis, RefusedAndSetApartFiles) {
    // Characteristics flag 0x0002 marks an executable image and 0x2000 a DLL; a file with neither
    // is refused. Subsystems 1 and 8 are refused while 0 passes. Status 7 still needs every
    // earlier check, the section table included, to pass.
    struct Case {
        const char* what;
        uint16_t characteristics, subsystem;
        bool com, sectionTableBeyondFile;
        int status;
    } const cases[] = {
        {"neither image nor DLL", 0x0100, 3, false, false, -1},
        {"DLL only", 0x2000, 3, false, false, 0},
        {"native", 0x0102, 1, false, false, -1},
        {"native Windows", 0x0102, 8, false, false, -1},
        {"subsystem 0", 0x0102, 0, false, false, 0},
        {"COM descriptor", 0x0102, 3, true, false, 7},
        {"COM descriptor, not an image", 0x0100, 3, true, false, -1},
        {"COM descriptor, native", 0x0102, 1, true, false, -1},
        {"COM descriptor, section table beyond the file", 0x0102, 3, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder pe = SectionImage();
        pe.SetNt16(PeBuilder::kCharacteristics, c.characteristics);
        pe.SetNt16(PeBuilder::kSubsystem, c.subsystem);
        // Entries 2 and 15 are set in every case so the status-7 branch shows which entries
        // survive; entry 14 is the COM descriptor.
        pe.SetDirectory(2, 0x1100, 0x10);
        if (c.com) pe.SetDirectory(14, 0x1200, 0x48);
        pe.SetDirectory(15, 0x1300, 0x10);
        // 0xFFFF headers of 40 bytes each reach far past the file, so reading the section table
        // fails.
        if (c.sectionTableBeyondFile) pe.SetNt16(PeBuilder::kNumberOfSections, 0xFFFF);
        STATIC_DATA r;
        EXPECT_EQ(c.status, Analyse(pe, r));
        // A set-apart image keeps the entries read below index 14 and its section list, while
        // dwFileSize stays 0.
        if (c.status == 7) {
            ASSERT_EQ(1u, r.pesData.vOptionalHeaderDataDirectory.size()) << "entries below 14 only";
            EXPECT_EQ(2u, r.pesData.vOptionalHeaderDataDirectory[0].dwIndex);
            EXPECT_EQ(0u, r.pesData.dwFileSize);
            EXPECT_EQ(1u, r.pesData.vSectionInfo.size());
        }
        if (c.status == -1) {
            EXPECT_TRUE(r.pesData.vSectionInfo.empty());
            EXPECT_TRUE(r.pesData.vOptionalHeaderDataDirectory.empty());
        }
    }
}

TEST_F(Analysis, SectionNamesAndTheirRules) {
    PeBuilder pe;
    uint32_t raw = 0x400;
    // Each header gets its own 0x200-byte raw slot and a VA of 0x10000 plus that slot, so no two
    // ranges overlap; the slot advances even for the zero-size header.
    auto add = [&](const std::string& name8, uint32_t rawSize) {
        pe.AddSection(name8, 0x10000 + raw, rawSize, raw, rawSize);
        raw += 0x200;
    };
    add(".text", 0);                          // no raw data: passed over
    add(".TEXT", 0x200);                      // second byte not lower case
    add(".tEXT", 0x200);                      // recorded as the ".text" section
    add(".text", 0x200);                      // ".text" already seen
    add(".Data", 0x200);                      // not recorded
    add(".textbss", 0x200);                   // no such name
    add(std::string(".data\0xy", 8), 0x200);  // compared up to its NUL
    add(".rdata", 0x200);
    add(".reloc", 0x200);
    add(".rsrc", 0x200);
    add(".rsrc", 0x200);  // after all five: never looked at
    // raw ends at 0x400 + 11 * 0x200 = 0x1A00, so every raw range lies inside the file.
    pe.Resize(raw);
    STATIC_DATA r;
    ASSERT_EQ(0, Analyse(pe, r));
    // Recorded names keep the header's own bytes, e.g. .tEXT as written and .data with its
    // trailing "xy".
    const std::vector<std::string> want = {Name8(".tEXT"), std::string(".data\0xy", 8), Name8(".rdata"),
                                           Name8(".reloc"), Name8(".rsrc")};
    EXPECT_EQ(want, Names(r));
    // The count covers all 11 headers, recorded or not.
    EXPECT_EQ(11u, r.pesData.dwSectionHeaderCnt);
}

TEST_F(Analysis, EntropyRangesFollowTheFirstMatchingHeaderAndTheEndOfTheFile) {
    PeBuilder pe;
    // .text holds raw 0x400..0x800 at VA 0x1000; .data's own VA lies inside
    // that range, so its bytes are read from .text's raw data, not from its
    // own (which are constant).
    pe.AddSection(".text", 0x1000, 0x400, 0x400, 0x400);
    // VA 0x1200 maps through .text to raw 0x400 + 0x200 = 0x600, the offset the entropy check
    // below uses.
    pe.AddSection(".data", 0x1200, 0x200, 0xC00, 0x200);
    // VA 0x3000 lies in no earlier section, and its raw range from 0xE00 runs past the file's end
    // at 0x1000, so only 0x200 bytes are read.
    pe.AddSection(".rdata", 0x3000, 0x10000, 0xE00, 0x10000);   // raw data past the end
    // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits.
    pe.AddSection(".reloc", 0xFFFFFF00u, 0x200, 0xE00, 0x200);  // its range wraps: holds no address
    uint32_t x = 12345;
    // Writing up to 0x1000 also sets the file size. Bytes 0xC00..0xE00, .data's own raw data, are
    // the constant 'c', so reading them would give entropy 0.
    for (uint32_t i = 0x400; i < 0x1000; ++i) {
        x = x * 1103515245u + 12345u;
        pe.Put(i, std::string(1, i >= 0xC00 && i < 0xE00 ? 'c' : char(x >> 24)));
    }
    STATIC_DATA r;
    // The unmapped-section line is a detail line.
    g_LogSettings.DetailLog = 1;
    ASSERT_EQ(0, Analyse(pe, r));
    ASSERT_EQ(4u, r.pesData.vSectionInfo.size());
    const std::string& b = pe.Bytes();
    EXPECT_EQ(EntropyOf(b, 0x400, 0x400), r.pesData.vSectionInfo[0].fEntropy);
    EXPECT_EQ(EntropyOf(b, 0x600, 0x200), r.pesData.vSectionInfo[1].fEntropy) << "first header wins";
    // Pseudo-random bytes give high entropy and 'c' bytes would give 0, so this tells the two
    // sources apart.
    EXPECT_GT(r.pesData.vSectionInfo[1].fEntropy, 6.0f);
    EXPECT_EQ(EntropyOf(b, 0xE00, 0x1000 - 0xE00), r.pesData.vSectionInfo[2].fEntropy) << "cut at the end";
    // A section whose address maps to nothing gets entropy 0.
    EXPECT_EQ(0.0f, r.pesData.vSectionInfo[3].fEntropy);
    EXPECT_TRUE(LoggedUnmappedSection("0xffffff00"));
}

TEST_F(Analysis, ARawRangeEndingExactlyAtFourGigabytesHoldsNoAddress) {
    PeBuilder pe;
    // VirtualAddress + SizeOfRawData is 2^32, which is 0 in 32 bits.
    pe.AddSection(".text", 0xFFFFF000u, 0x1000, 0x400, 0x1000);
    uint32_t x = 7;
    // The raw bytes are pseudo-random, so an entropy of 0 can only come from the address failing
    // to map.
    for (uint32_t i = 0x400; i < 0x1400; ++i) {
        x = x * 1103515245u + 12345u;
        pe.Put(i, std::string(1, char(x >> 24)));
    }
    STATIC_DATA r;
    g_LogSettings.DetailLog = 1;
    ASSERT_EQ(0, Analyse(pe, r));
    ASSERT_EQ(1u, r.pesData.vSectionInfo.size());
    EXPECT_EQ(0.0f, r.pesData.vSectionInfo[0].fEntropy);
    EXPECT_TRUE(LoggedUnmappedSection("0xfffff000"));
}

TEST_F(Analysis, SectionLengthsThatWrapOrExceedTwoGigabytesReadNothing) {
    PeBuilder pe;
    pe.AddSection(".text", 0x1000, 0x10, 0x400, 0xFFFFFF00u);  // off + size wraps in 32 bits
    pe.AddSection(".data", 0x1000, 0x10, 0x400, 0x10);
    pe.Resize(0x800);
    STATIC_DATA r;
    ASSERT_EQ(0, Analyse(pe, r));
    ASSERT_EQ(2u, r.pesData.vSectionInfo.size());
    // The first header's end 0x400 + 0xFFFFFF00 wraps to 0x300 and its length exceeds 2^31; either
    // gives entropy 0.
    EXPECT_EQ(0.0f, r.pesData.vSectionInfo[0].fEntropy);
}

TEST_F(Analysis, SecurityDirectoryState) {
    struct Case {
        int64_t va;  // relative to the file size when negative
        int state;
    } const cases[] = {{0, 0}, {-12, 1}, {-11, -1}, {0xFFFFFFF8, 1} /* + 12 wraps to 4 */, {0x7FFFFFFF, -1}};
    for (const Case& c : cases) {
        PeBuilder pe = SectionImage();
        const int64_t size = static_cast<int64_t>(pe.Bytes().size());
        // Negative cases count back from SectionImage's actual size, so no fixed length is
        // assumed.
        pe.SetDirectory(4, static_cast<uint32_t>(c.va < 0 ? size + c.va : c.va), 8);
        STATIC_DATA r;
        ASSERT_EQ(0, Analyse(pe, r));
        EXPECT_EQ(c.state, r.pesData.nSecurityDirState) << c.va;
        // Any nonzero VA, whether in range or not, adds one directory entry.
        EXPECT_EQ(c.va == 0 ? 0u : 1u, r.pesData.vOptionalHeaderDataDirectory.size());
    }
}

TEST_F(Analysis, AllSixteenDirectoriesAreReadWhateverNumberOfRvaAndSizesSays) {
    PeBuilder pe = SectionImage(true);
    // NumberOfRvaAndSizes says 2, yet entries 3, 13 and 15 are still recorded.
    pe.Put32(pe.NumberOfRvaAndSizesOffset(), 2);
    // Entry i gets VA 0x100 + i and size i, so entry 0 has size 0 and is still recorded, and entry
    // 15 reads back as 0x10F and 15.
    for (int i : {0, 3, 13, 15}) pe.SetDirectory(i, 0x100 + i, i);
    STATIC_DATA r;
    ASSERT_EQ(0, Analyse(pe, r));
    const auto& d = r.pesData.vOptionalHeaderDataDirectory;
    ASSERT_EQ(4u, d.size());
    EXPECT_EQ(15u, d[3].dwIndex);
    EXPECT_EQ(0x10Fu, d[3].dwVirtualAddress);
    EXPECT_EQ(15u, d[3].dwSize);
}

TEST_F(Analysis, NoSectionsMapsNothing) {
    PeBuilder pe;
    // The builder's default image has no sections, so these directories map to nothing; the
    // analysis still returns 0 with empty lists.
    pe.SetDirectory(1, 0x400, 20);
    pe.SetDirectory(2, 0x400, 20);
    STATIC_DATA r;
    ASSERT_EQ(0, Analyse(pe, r));
    EXPECT_EQ(0u, r.pesData.dwSectionHeaderCnt);
    EXPECT_TRUE(r.pesData.vSectionInfo.empty());
    EXPECT_TRUE(r.pesData.vImportDll.empty());
    // A COM descriptor sets the image apart even with no section at all.
    pe.SetDirectory(14, 0x400, 20);
    STATIC_DATA com;
    EXPECT_EQ(7, Analyse(pe, com));
}

TEST_F(Analysis, AddressMappingBoundaries) {
    PeBuilder pe;
    pe.AddSection(".text", 0x1000, 0x100, 0x400, 0x100);
    pe.AddSection(".data", 0x1080, 0x100, 0x500, 0x100);  // overlaps .text: .text wins
    pe.AddSection(".rdata", 0x3000, 0x100, 0x501, 0x100);
    pe.AddSection(".reloc", 0x4000, 0x100, 0x502, 0x100);
    // Raw pointer 0x90000000 lies far past the 0x600-byte file.
    pe.AddSection(".big", 0x5000, 0x100, 0x90000000u, 0x100);
    pe.Resize(0x600);
    const std::string p = Write("map.exe", pe.Bytes());
    g_LogSettings.DetailLog = 1;
    CPE_Infomation a;
    // Returns 1 on success and sets m_pViewBase and m_dwTotalSize, which the steps below read.
    ASSERT_EQ(1, a.OpenFileByPath(p.c_str()));
    // The header steps by hand, so that the table stays loaded.
    const BYTE* view = static_cast<const BYTE*>(a.m_pViewBase);
    ASSERT_EQ(1, a.m_csNtHeader.Analysis(view, 0x40, a.m_dwTotalSize));
    // Drops the header step's lines so only mapping lines are compared.
    capture.Clear();
    a.m_pNtHeader32 = a.m_csNtHeader.m_pNtHeader32;
    EXPECT_EQ(-1, a.GetPointerOfRawDataFromRVA(0x1000, p.c_str())) << "no section table yet";
    ASSERT_EQ(1, a.m_csSectionHeader.Analysis(view, pe.SectionTableOffset(), 5, a.m_dwTotalSize));
    a.m_pvSectionHeader = &a.m_csSectionHeader.m_vSectionHeader;
    // Builds the index over the same five headers the lookups below use.
    a.m_RvaIndex.Build(*a.m_pvSectionHeader);
    EXPECT_EQ(0x400, a.GetPointerOfRawDataFromRVA(0x1000, p.c_str()));
    EXPECT_EQ(0x4FF, a.GetPointerOfRawDataFromRVA(0x10FF, p.c_str())) << "first header in table order";
    // 0x500 + (0x1100 - 0x1080) = 0x580.
    EXPECT_EQ(0x580, a.GetPointerOfRawDataFromRVA(0x1100, p.c_str())) << "past .text's end, inside .data";
    EXPECT_EQ(-1, a.GetPointerOfRawDataFromRVA(0x1180, p.c_str())) << "an end is not inside";
    // 0x501 + (0x30FF - 0x3000) = 0x600 equals the file size and is still accepted.
    EXPECT_EQ(0x600, a.GetPointerOfRawDataFromRVA(0x30FF, p.c_str())) << "the file size itself is returned";
    // Successful mappings write no lines, even in detail mode.
    EXPECT_TRUE(Lines().empty());
    // 0x502 + 0xFF = 0x601 is one past the file size.
    EXPECT_EQ(-1, a.GetPointerOfRawDataFromRVA(0x40FF, nullptr));
    EXPECT_TRUE(Lines().empty()) << "no path, no line";
    EXPECT_EQ(-1, a.GetPointerOfRawDataFromRVA(0x40FF, p.c_str()));
    EXPECT_EQ(-1, a.GetPointerOfRawDataFromRVA(0x5000, p.c_str()));
    // Only the two failing calls that pass a path log, once each: 0x40FF and 0x5000.
    const LogLine line{"ERROR", "CPE_Infomation::GetPointerOfRawDataFromRVA", "Fail to offset size, Path : " + p};
    EXPECT_EQ((std::vector<LogLine>{line, line}), Lines());
}

TEST_F(Analysis, LinesWithAndWithoutDetailLog) {
    const char* const A = "CPE_Infomation::Analysis";
    struct Case {
        const char* what;
        std::function<void(PeBuilder&)> change;
        std::vector<LogLine> always;  // DetailLog 0
        // In a DetailLog 1 run, detail replaces always entirely, so each list holds the complete
        // lines for its mode.
        std::vector<LogLine> detail;  // DetailLog 1, between "start" and "end"
    };
    // Same file name Analyse writes to, so the expected "Path :" texts match.
    const std::string p = dir.File("img.exe");
    // "PE\x01\x02" reads as signature 0x02014550. In the section-table case, Offset 312 is 0x40 +
    // 24 + 224, and 1000 headers of 40 bytes need 40,000 bytes, more than TotalSize.
    const std::vector<Case> cases = {
        {"NT headers refused",
         [](PeBuilder& pe) { pe.Put(0x40, "PE\x01\x02"); },
         {{"ERROR", "CPE_NtHeader::Analysis", "Fail to invalid IMAGE_NT_SIGNATURE(32), Signature : 0x02014550"},
          {"ERROR", "CPE_Infomation::GetNtHeader", "Fail to m_csNtHeader.Analysis == FALSE"}},
         {{"ERROR", "CPE_NtHeader::Analysis", "Fail to invalid IMAGE_NT_SIGNATURE(32), Signature : 0x02014550"},
          {"ERROR", "CPE_Infomation::GetNtHeader", "Fail to m_csNtHeader.Analysis == FALSE"},
          {"ERROR", A, "Fail to GetNtHeader == FALSE, Path : " + p}}},
        {"not an image",
         [](PeBuilder& pe) { pe.SetNt16(PeBuilder::kCharacteristics, 0); },
         {},
         {{"ERROR", A, "Fail to get EXE or DLL Characteristics, Path : " + p}}},
        {"native",
         [](PeBuilder& pe) { pe.SetNt16(PeBuilder::kSubsystem, 8); },
         {},
         {{"INFO", A, "device drivers and native system processes, Path : " + p + ", wSubsystem : 8"}}},
        {"section table beyond the file",
         [](PeBuilder& pe) { pe.SetNt16(PeBuilder::kNumberOfSections, 1000); },
         {{"ERROR", "CPE_SectionHeader::Analysis",
           "Fail to invalid size, Offset : 312, SectionHeaderSize : 40, SecionNum : 1000, TotalSize : 17408"},
          {"ERROR", "CPE_Infomation::GetSectionHeader", "Fail to m_csSectionHeader.Analysis == FALSE"}},
         {{"ERROR", "CPE_SectionHeader::Analysis",
           "Fail to invalid size, Offset : 312, SectionHeaderSize : 40, SecionNum : 1000, TotalSize : 17408"},
          {"ERROR", "CPE_Infomation::GetSectionHeader", "Fail to m_csSectionHeader.Analysis == FALSE"},
          {"ERROR", A, "Fail to GetSectionHeader == FALSE, Path : " + p}}},
        {"COM descriptor",
         [](PeBuilder& pe) { pe.SetDirectory(14, 0x1000, 0x48); },
         {},
         {{"INFO", A, "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, Path : " + p}}},
        {"resource directory unmapped",
         [](PeBuilder& pe) {
             pe.SetDirectory(1, 0x1000, 0x10);
             pe.SetDirectory(2, 0x90000, 0x10);
         },
         {},
         {{"ERROR", A, "Fail to dwResourceDirectoryOffset < 0, DataDirectoryIdx : 1"}}},
        {"analysed",
         [](PeBuilder&) {},
         {},
         {{"ERROR", "CPE_Infomation::GetDirectoryEntryImport",
           "Fail to get IMAGE_DIRECTORY_ENTRY_IMPORT, Path : " + p}}},
    };
    for (const Case& c : cases) {
        // The header readers' errors appear in both modes, while every other expected line appears
        // only with DetailLog 1.
        for (int detail : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (detail ? ", DetailLog 1" : ", DetailLog 0"));
            PeBuilder pe = SectionImage();
            c.change(pe);
            g_LogSettings.DetailLog = detail;
            capture.Clear();
            STATIC_DATA r;
            // The status is ignored here; only the lines are compared.
            Analyse(pe, r);
            // Reset before comparing so later cases start with detail mode off.
            g_LogSettings.DetailLog = 0;
            std::vector<LogLine> want = c.always;
            if (detail) {
                // A detail run wraps the case's lines between start and end lines naming the path.
                want = {{"INFO", A, "start, " + p + "!!!"}};
                want.insert(want.end(), c.detail.begin(), c.detail.end());
                want.push_back({"INFO", A, "end, " + p + "!!!"});
            }
            std::vector<LogLine> got = Lines();
            // The NT-header reader's size comparison is a detail line of its own.
            got.erase(std::remove_if(got.begin(), got.end(),
                                     [](const LogLine& l) { return l.text.rfind("Compare NTHeader", 0) == 0; }),
                      got.end());
            EXPECT_EQ(want, got);
        }
    }
}
