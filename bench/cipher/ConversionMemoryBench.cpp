// Peak resident size while converting a large model file both ways: the
// container routines stream in fixed chunks, so it stays flat whatever the
// file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LogEx.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string TempPath(const char* name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/whmem." + std::to_string(getpid()) + "." + name;
}

// Written in 64 KiB pieces, so that making it raises nothing.
void WriteLargeFile(const std::string& path, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<char> piece(64 << 10);
    unsigned seed = 1;
    for (size_t done = 0; done < size; done += piece.size()) {
        for (char& c : piece) c = static_cast<char>(seed = seed * 1103515245u + 12345u);
        fwrite(piece.data(), 1, std::min(piece.size(), size - done), f);
    }
    fclose(f);
}

void BM_ConvertLargeFile(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string plain = TempPath("plain"), enc = TempPath("enc"), back = TempPath("back");
    WriteLargeFile(plain, size);
    const long before = PeakRssKb();
    for (auto _ : state) {
        if (CWHAvStaticMLAnalysisCore::EncryptWhmFile(plain.c_str(), enc.c_str()) != 1 ||
            CWHAvStaticMLAnalysisCore::DecryptWhmFile(enc.c_str(), back.c_str()) != 1)
            state.SkipWithError("conversion failed");
    }
    state.counters["peak_rss_before_kb"] = static_cast<double>(before);
    state.counters["peak_rss_after_kb"] = static_cast<double>(PeakRssKb());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
    unlink(plain.c_str());
    unlink(enc.c_str());
    unlink(back.c_str());
}

}  // namespace

BENCHMARK(BM_ConvertLargeFile)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The conversions log: build the logger as the library's load step does,
// and send its file to the temporary folder.
int main(int argc, char** argv) {
    InitGlobalLogEx();
    const char* dir = getenv("TMPDIR");
    SMASetLogInfo(dir ? dir : "/tmp", "whmem", "whmem", 0, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
