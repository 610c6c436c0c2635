// The signer check through the export: a trusted signature, a nested one
// taken after another organisation's, an unsigned file, and the peak memory
// of one check on files from 1 MiB to 5 GiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "LogEx.h"
#include "SigningKit.h"
#include "whmlscan.h"

namespace {

struct Files {
    SigningKit kit;
    std::u16string trusted, nested, unsignedFile;
};

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Files& Signed() {
    static std::unique_ptr<Files> files = [] {
        auto f = std::make_unique<Files>();
        SMASetLogInfo(f->kit.File("").c_str(), "bench", "bench", 0, 0);
        std::string app = SigningKit::Sample("app64.exe");
        f->kit.Sign(app, f->kit.File("ms.exe"), f->kit.Cert("ms", "Microsoft Corporation"));
        f->kit.Sign(app, f->kit.File("outer.exe"), f->kit.Cert("other", "Other Works"), false, true);
        f->kit.Sign(f->kit.File("outer.exe"), f->kit.File("nested.exe"), "ms", true);
        f->trusted = Ascii16(f->kit.File("ms.exe"));
        f->nested = Ascii16(f->kit.File("nested.exe"));
        f->unsignedFile = Ascii16(app);
        return f;
    }();
    return *files;
}

void Run(benchmark::State& state, std::u16string Files::*file, int expected) {
    if (!SigningKit::Available()) {
        state.SkipWithError("osslsigncode, openssl or the samples are missing");
        return;
    }
    const std::u16string& path = Signed().*file;
    for (auto _ : state) {
        int answer = SMAGetDigitalSignInfoByPath(path.c_str());
        if (answer != expected) state.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(answer);
    }
}

void BM_TrustedSignature(benchmark::State& state) { Run(state, &Files::trusted, 1); }
void BM_NestedSignature(benchmark::State& state) { Run(state, &Files::nested, 1); }
// Fails at the query and writes its line to the log.
void BM_UnsignedFile(benchmark::State& state) { Run(state, &Files::unsignedFile, -1); }

// Peak memory of one check in a child process, on a file grown sparse to
// state.range(0) MiB: unsigned (answered from its headers) or signed (the
// image digest reads every byte; the grown tail breaks the digest, -1).
void MemoryBySize(benchmark::State& state, bool signedFile) {
    if (!SigningKit::Available()) {
        state.SkipWithError("osslsigncode, openssl or the samples are missing");
        return;
    }
    Files& f = Signed();
    const std::string path = f.kit.File(signedFile ? "big_signed.exe" : "big_unsigned.exe");
    WriteWholeFile(path, ReadWholeFile(signedFile ? f.kit.File("ms.exe") : SigningKit::Sample("app64.exe")));
    if (truncate(path.c_str(), static_cast<off_t>(state.range(0)) << 20) != 0) {
        state.SkipWithError("cannot grow the file");
        return;
    }
    const std::u16string wide = Ascii16(path);
    long peakKib = 0;
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) _exit(SMAGetDigitalSignInfoByPath(wide.c_str()) == -1 ? 0 : 1);
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("unexpected answer");
        peakKib = std::max(peakKib, usage.ru_maxrss);
    }
    state.counters["peak_rss_KiB"] = static_cast<double>(peakKib);
    unlink(path.c_str());
}

void BM_UnsignedBySize(benchmark::State& state) { MemoryBySize(state, false); }
void BM_SignedBySize(benchmark::State& state) { MemoryBySize(state, true); }

}  // namespace

BENCHMARK(BM_UnsignedBySize)->Arg(1)->Arg(64)->Arg(1024)->Arg(5120)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedBySize)->Arg(1)->Arg(64)->Arg(1024)->Arg(5120)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrustedSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnsignedFile)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    InitGlobalLogEx();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SMAReleaseInstance();
    return 0;
}
