// Container and buffer throughput of our ARIA-256 next to OpenSSL's
// ARIA-256-ECB on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AriaFile.h"

namespace {

// Seeded with the size, so every benchmark asking for one size gets the same bytes: the buffer
// routines and OpenSSL see one 1 MiB pattern and one 32 MiB pattern, on every run.
std::vector<BYTE> RandomBytes(size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::vector<BYTE> b(n);
    for (auto& v : b) v = static_cast<BYTE>(rng());
    return b;
}

// The process id in the name keeps runs started side by side apart; without TMPDIR the files go to
// /tmp.
std::string TempPath(const char* name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/whbench." + std::to_string(getpid()) + "." + name;
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The model-file key as the buffer routines form it, for OpenSSL.
std::vector<BYTE> ModelFileKey() { return std::vector<BYTE>(g_AriaEncKeyCache.Key, g_AriaEncKeyCache.Key + 32); }

// Puts one zero block through both buffer routines, so that they have run before ModelFileKey
// copies 32 bytes out of g_AriaEncKeyCache; BM_OpenSslAriaEcb calls it ahead of ModelFileKey.
void PrimeCaches() {
    BYTE block[16] = {};
    char message[ARIA_MESSAGE_CHARS];
    AriaEnCryptSteram(block, block, 16, message);
    AriaDeCryptSteram(block, block, 16, message);
}

void BM_ContainerEncrypt(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string plain = TempPath("plain"), enc = TempPath("enc");
    // The plain file is made once, outside the timed loop; each pass reopens it and overwrites the
    // container, so the time includes the CRC pass, the header and every 1024-byte chunk.
    WriteFile(plain, RandomBytes(size));
    char message[ARIA_MESSAGE_CHARS];
    for (auto _ : state)
        if (AriaEnCryptFile(plain.c_str(), enc.c_str(), message) != 1) state.SkipWithError(message);
    // Bytes are counted at the plain size, not at the container's, which carries a header too.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    unlink(plain.c_str());
    unlink(enc.c_str());
}

void BM_ContainerDecrypt(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string plain = TempPath("plain"), enc = TempPath("enc"), out = TempPath("out");
    WriteFile(plain, RandomBytes(size));
    char message[ARIA_MESSAGE_CHARS];
    // The container is built once before timing; each pass decrypts all of it into the same out
    // file.
    AriaEnCryptFile(plain.c_str(), enc.c_str(), message);
    for (auto _ : state)
        if (AriaDeCryptFile(enc.c_str(), out.c_str(), message) != 1) state.SkipWithError(message);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    unlink(plain.c_str());
    unlink(enc.c_str());
    unlink(out.c_str());
}

// The buffer routines in memory, in the 1024-byte chunks the container uses.
void BM_BufferRoutines(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const bool encrypt = state.range(1) != 0;
    std::vector<BYTE> data = RandomBytes(size), out(size);
    char message[ARIA_MESSAGE_CHARS];
    for (auto _ : state) {
        // Both registered sizes are multiples of 1024, so every call gets a full chunk: 1 MiB
        // makes 1024 calls per pass, 32 MiB makes 32768. Decryption here runs on random bytes, not
        // on a container.
        for (size_t off = 0; off < size; off += 1024) {
            if (encrypt)
                AriaEnCryptSteram(data.data() + off, out.data() + off, 1024, message);
            else
                AriaDeCryptSteram(data.data() + off, out.data() + off, 1024, message);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// OpenSSL's ARIA-256-ECB on the same bytes under the same key.
void BM_OpenSslAriaEcb(benchmark::State& state) {
    PrimeCaches();
    const size_t size = static_cast<size_t>(state.range(0));
    const bool encrypt = state.range(1) != 0;
    // The extra 16 bytes leave EVP_CipherUpdate one block of room beyond the input.
    std::vector<BYTE> data = RandomBytes(size), out(size + 16);
    const std::vector<BYTE> key = ModelFileKey();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        // Init sits inside the loop, so each pass includes OpenSSL's key schedule. With padding
        // off, both sizes being multiples of 16, one update turns every byte, no final call is
        // needed and random input is never refused for bad padding.
        EVP_CipherInit_ex(ctx, EVP_aria_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

const int64_t kOneMb = 1 << 20, k32Mb = 32 << 20;

}  // namespace

BENCHMARK(BM_ContainerEncrypt)->Arg(kOneMb)->Arg(k32Mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerDecrypt)->Arg(kOneMb)->Arg(k32Mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferRoutines)
    ->Args({kOneMb, 1})
    ->Args({kOneMb, 0})
    ->Args({k32Mb, 1})
    ->Args({k32Mb, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAriaEcb)
    ->Args({kOneMb, 1})
    ->Args({kOneMb, 0})
    ->Args({k32Mb, 1})
    ->Args({k32Mb, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
