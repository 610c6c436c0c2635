// The signer check through the export: a trusted signature, a nested one
// taken after another organisation's, an unsigned file, signatures with a
// thousand timestamp tokens or countersignatures, the peak memory of one
// check on files from 1 MiB to 5 GiB and on signatures of 1, 16 and
// 100 MiB. The trust store is the system's with the kit's root added.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "LogEx.h"
#include "SigningKit.h"
#include "whmlscan.h"

namespace {

struct Files {
    SigningKit kit;
    std::u16string trusted, nested, unsignedFile, tokens, counters;
};

const char kTokenOid[] = "1.3.6.1.4.1.311.3.3.1";
const char kCounterOid[] = "1.2.840.113549.1.9.6";
const char kSystemStore[] = "/etc/ssl/certs/ca-certificates.crt";

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Files& Signed() {
    static std::unique_ptr<Files> files = [] {
        auto f = std::make_unique<Files>();
        SMASetLogInfo(f->kit.File("").c_str(), "bench", "bench", 0, 0);
        std::string app = SigningKit::Sample("app64.exe");
        f->kit.Sign(app, f->kit.File("ms.exe"), f->kit.Cert("ms", "Microsoft Corporation"));
        f->kit.Sign(app, f->kit.File("outer.exe"), f->kit.Cert("other", "Other Works"), false, true);
        f->kit.Sign(f->kit.File("outer.exe"), f->kit.File("nested.exe"), "ms", true);
        // A thousand stamps of an untrusted authority over the signature
        // itself: each would be verified and its chain judged.
        SignOptions rogue;
        rogue.timestamp = true;
        rogue.tsa = "roguetsa";
        f->kit.Sign(app, f->kit.File("tokens.exe"), "ms", rogue);
        EditSignature(f->kit.File("tokens.exe"), [](PKCS7* p7) { RepeatUnauthenticated(p7, kTokenOid, 999); });
        f->kit.Sign(app, f->kit.File("counters.exe"), "ms");
        EditSignature(f->kit.File("counters.exe"), [&](PKCS7* p7) {
            Countersign(p7, f->kit.File("roguetsa.pem"), f->kit.File("roguetsa.key"), time(nullptr), false);
            RepeatUnauthenticated(p7, kCounterOid, 999);
        });
        f->tokens = Ascii16(f->kit.File("tokens.exe"));
        f->counters = Ascii16(f->kit.File("counters.exe"));
        // The system's store, as a host has it, and the kit's root.
        const std::string store = f->kit.File("store.pem");
        WriteWholeFile(store, ReadWholeFile(kSystemStore) + ReadWholeFile(f->kit.File("ca.pem")));
        setenv("SSL_CERT_FILE", store.c_str(), 1);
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
// 1,000 RFC 3161 tokens (1.4 MB) or PKCS #9 countersignatures of an
// untrusted authority: the signer is valid now, so the answer stays 1.
void BM_ThousandTokens(benchmark::State& state) { Run(state, &Files::tokens, 1); }
void BM_ThousandCountersignatures(benchmark::State& state) { Run(state, &Files::counters, 1); }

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

// Peak memory of one check in a child process, on a signed file whose
// signature carries a blob of state.range(0) MiB (0: none); the entry
// limit refuses the larger ones before they are read.
void MemoryBySignature(benchmark::State& state) {
    if (!SigningKit::Available()) {
        state.SkipWithError("osslsigncode, openssl or the samples are missing");
        return;
    }
    Files& f = Signed();
    const size_t mib = static_cast<size_t>(state.range(0));
    const std::string path = f.kit.File("big_signature.exe");
    WriteWholeFile(path, ReadWholeFile(f.kit.File("ms.exe")));
    if (mib > 0) EditSignature(path, [&](PKCS7* p7) { AddUnauthenticatedBlob(p7, mib << 20); });
    const std::u16string wide = Ascii16(path);
    long peakKib = 0;
    int answer = 0;
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) _exit(SMAGetDigitalSignInfoByPath(wide.c_str()) + 1);
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status)) state.SkipWithError("the check did not end");
        answer = WEXITSTATUS(status) - 1;
        peakKib = std::max(peakKib, usage.ru_maxrss);
    }
    // 1 within the entry limit, -1 over it.
    state.counters["answer"] = answer;
    state.counters["peak_rss_KiB"] = static_cast<double>(peakKib);
    unlink(path.c_str());
}

void BM_UnsignedBySize(benchmark::State& state) { MemoryBySize(state, false); }
void BM_SignedBySize(benchmark::State& state) { MemoryBySize(state, true); }

}  // namespace

BENCHMARK(BM_UnsignedBySize)->Arg(1)->Arg(64)->Arg(1024)->Arg(5120)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedBySize)->Arg(1)->Arg(64)->Arg(1024)->Arg(5120)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryBySignature)
    ->Name("BM_SignatureMemory")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrustedSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandCountersignatures)->Unit(benchmark::kMillisecond);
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
