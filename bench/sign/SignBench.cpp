// The signer check through the export: a trusted signature, a nested one
// taken after another organisation's, and an unsigned file.
#include <benchmark/benchmark.h>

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

}  // namespace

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
