// Speed of the PE parser: entropy against a plain byte pass over the same
// mapped bytes, whole analyses of real files by path, and the walks on
// files built to be as large as their tables allow.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "LogEx.h"
#include "PE_Infomation.h"
#include "PeBuilder.h"

namespace {

std::string TempFile(const std::string& name, const std::string& bytes) {
    // mkdtemp creates one new folder per process, the first time any file is asked for; every
    // later file is written into it under the given name.
    static std::string dir = [] {
        char d[] = "/tmp/whbench.XXXXXX";
        return std::string(mkdtemp(d));
    }();
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// 64 MiB mapped read-only through the platform layer, as the parser sees it.
struct MappedBytes {
    // Opened and mapped whole, read-only, through the platform layer; size is the low 32 bits from
    // GetFileSize, which hold all of 64 MiB.
    explicit MappedBytes(const std::string& path) {
        file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        size = GetFileSize(file, nullptr);
    }
    // The view is unmapped before the mapping and file handles are closed.
    ~MappedBytes() {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(file);
    }
    HANDLE file, mapping;
    const BYTE* view;
    DWORD size;
};

const MappedBytes& Mapped(bool random) {
    // One mapping per kind, indexed by the bool, built on first use and kept for the process, so
    // BM_Entropy and BM_ByteSum read the same pages.
    static MappedBytes* bytes[2] = {};
    if (!bytes[random]) {
        std::string data(64u << 20, '\x5a');
        // The constant file is all 0x5a; the random one takes eight bytes per draw of a generator
        // seeded with 7, and 64 MiB is a multiple of 8, so the last memcpy ends at the last byte.
        if (random) {
            std::mt19937_64 rng(7);
            for (size_t i = 0; i < data.size(); i += 8) {
                const uint64_t v = rng();
                memcpy(&data[i], &v, 8);
            }
        }
        bytes[random] = new MappedBytes(TempFile(random ? "random.bin" : "constant.bin", data));
    }
    return *bytes[random];
}

void BM_Entropy(benchmark::State& state) {
    const MappedBytes& m = Mapped(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(CPE_Infomation::CalculateEntropy("bench", m.view, static_cast<int>(m.size)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.size);
    state.SetLabel(state.range(0) ? "random" : "constant");
}
BENCHMARK(BM_Entropy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The yardstick: one pass that adds every byte.
void BM_ByteSum(benchmark::State& state) {
    const MappedBytes& m = Mapped(state.range(0) != 0);
    for (auto _ : state) {
        uint64_t sum = 0;
        // A 64-bit sum cannot overflow: 64 MiB of 255 stays below 2^34.
        for (DWORD i = 0; i < m.size; ++i) sum += m.view[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.size);
    state.SetLabel(state.range(0) ? "random" : "constant");
}
BENCHMARK(BM_ByteSum)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A fresh record and parser per call, so no state carries from one analysis to the next.
int AnalyseByPath(const std::string& path) {
    STATIC_DATA record;
    CPE_Infomation pe;
    ULONGLONG reserved = 0;
    return pe.AnalysisByPath(path.c_str(), &record, &reserved, 1);
}

// 0 when the file cannot be statted, which BM_AnalyseLargeRealFile takes as no file.
int64_t FileSize(const std::string& path) {
    struct _stat st {};
    return _stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_AnalyseLargeRealFile(benchmark::State& state) {
    const std::string path = WH_LARGE_PE;
    // WH_LARGE_PE is fixed at build time; an empty path or a missing or empty file skips the
    // benchmark.
    if (path.empty() || FileSize(path) == 0) {
        state.SkipWithError("no large PE file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(AnalyseByPath(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(path));
}
BENCHMARK(BM_AnalyseLargeRealFile)->Unit(benchmark::kMillisecond);

void BM_AnalyseSmallRealFiles(benchmark::State& state) {
    std::vector<std::string> files;
    if (DIR* d = opendir(WH_SAMPLES_DIR)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(std::string(WH_SAMPLES_DIR) + "/" + e->d_name);
        closedir(d);
    }
    if (files.empty()) {
        state.SkipWithError("no sample files");
        return;
    }
    int64_t bytes = 0;
    for (const std::string& f : files) bytes += FileSize(f);
    for (auto _ : state)
        for (const std::string& f : files) benchmark::DoNotOptimize(AnalyseByPath(f));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_AnalyseSmallRealFiles)->Unit(benchmark::kMicrosecond);

// n DLLs with 8 names each, all in one section.
std::string LargeImportImage(uint32_t dlls) {
    PeBuilder pe(true);
    // Each DLL takes a 20-byte descriptor, nine 8-byte thunks (eight names and a zero end) and 108
    // bytes of names (a 12-byte DLL name and eight 12-byte hint/name entries), plus one zero
    // descriptor ending the table. For 256 DLLs: 5,140 + 18,432 + 27,648 = 51,220 bytes.
    const uint32_t descBytes = 20 * (dlls + 1), thunkBytes = 9 * 8 * dlls, nameBytes = dlls * (8 * 12 + 12);
    const uint32_t size = descBytes + thunkBytes + nameBytes;
    pe.AddSection(".idata", 0x1000, size, 0x400, size);
    // Maps a file offset in the section, whose raw data starts at 0x400, to its address from
    // 0x1000.
    auto rva = [](uint32_t off) { return off - 0x400 + 0x1000; };
    uint32_t thunks = 0x400 + descBytes, names = thunks + thunkBytes;
    for (uint32_t d = 0; d < dlls; ++d) {
        const uint32_t desc = 0x400 + 20 * d;
        char dll[16];
        snprintf(dll, sizeof dll, "d%07u.dll", d);
        pe.Put(names, std::string(dll) + '\0');
        // Offset 12 of a descriptor holds the DLL name's address, offset 0 its lookup table's.
        pe.Put32(desc + 12, rva(names));
        pe.Put32(desc, rva(thunks));
        names += 12;
        for (int f = 0; f < 8; ++f) {
            // Two zero hint bytes, Function, a letter and a zero make 12 bytes, the same as the
            // step.
            pe.Put(names, std::string("\0\0Function", 10) + char('A' + f) + '\0');
            pe.Put64(thunks, rva(names));
            names += 12;
            thunks += 8;
        }
        // Skips the ninth thunk, left zero to end this DLL's list.
        thunks += 8;
    }
    // Data directory 1 is the import table.
    pe.SetDirectory(1, rva(0x400), descBytes);
    return pe.Bytes();
}

void BM_ImportWalk(benchmark::State& state) {
    const std::string path =
        TempFile("imports" + std::to_string(state.range(0)), LargeImportImage(static_cast<uint32_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(AnalyseByPath(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(path));
    state.SetComplexityN(state.range(0));
}
// Multiplier 4 gives 256, 1024, 4096 and 16384 DLLs; Complexity fits the time against that count.
BENCHMARK(BM_ImportWalk)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity();

// NumberOfSections 65535, every header overlapping the others' ranges,
// and an import table whose addresses all go through them.
void BM_MostSections(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    PeBuilder pe;
    // Raw data lies past room for 65535 headers of 40 bytes after 0x400, plus a page: 1,024 +
    // 2,621,400 + 4,096 = 2,626,520.
    const uint32_t raw = 0x400 + 40 * 65535 + 0x1000;
    // Each header starts 0x10 above the one before and spans 0x100000, so every range overlaps its
    // neighbours, and all of them share the one raw offset.
    for (uint32_t i = 0; i < count; ++i) pe.AddSection(".x", 0x10000 + i * 0x10, 0x100000, raw, 0x100000);
    // .text adds one more header, so 65534 gives 65535, the most the 16-bit NumberOfSections field
    // holds.
    pe.AddSection(".text", 0x10000, 0x1000, raw, 0x1000);
    // The file ends one page after raw, though each .x header claims 0x100000 raw bytes there.
    pe.Resize(raw + 0x1000);
    const std::string path = TempFile("sections" + std::to_string(count), pe.Bytes());
    for (auto _ : state) benchmark::DoNotOptimize(AnalyseByPath(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(path));
    state.SetComplexityN(count);
}
BENCHMARK(BM_MostSections)->Arg(1024)->Arg(8192)->Arg(65534)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
    InitGlobalLogEx();
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the run with 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
