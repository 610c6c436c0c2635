/*
 * Checks WhTryExcept, which runs a callback on a context pointer and returns whether the callback
 * returned normally, writing the exception code to its third argument. A read from a PROT_NONE
 * page must report EXCEPTION_ACCESS_VIOLATION, a read past a truncated file mapping
 * EXCEPTION_IN_PAGE_ERROR, and a normal return 0. The later cases cover nested guards, threads
 * faulting at the same time, and a host's own SIGSEGV handler, which must still receive faults
 * that happen outside any guard.
 */
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/exception_guard.h"

namespace {

struct Read {
    // volatile makes ReadOne really perform the load, so the fault happens inside the guarded
    // call.
    const volatile char* at;
    char value;
};

void ReadOne(void* c) {
    auto* r = static_cast<Read*>(c);
    r->value = *r->at;
}

void* NoAccessPage() {
    // Maps a single page with no access, so any read of it faults.
    void* p = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, p);
    return p;
}

// A host's own fault handler, installed before the layer's.
sigjmp_buf g_hostJump;
std::atomic<int> g_hostSignals{0};
void HostHandler(int sig) {
    g_hostSignals++;
    // Jumps back to the matching sigsetjmp in the test, which is how this handler leaves a fault
    // it can't resume.
    siglongjmp(g_hostJump, sig);
}

}  // namespace

TEST(ExceptionGuard, ReturnsTrueWhenTheBodyReturns) {
    const char byte = 'x';
    Read r{&byte, 0};
    // Starts non-zero to show that a normal return writes 0.
    DWORD code = 77;
    EXPECT_TRUE(WhTryExcept(&ReadOne, &r, &code));
    EXPECT_EQ('x', r.value);
    EXPECT_EQ(0u, code);
}

TEST(ExceptionGuard, SegvIsAnAccessViolation) {
    Read r{static_cast<const char*>(NoAccessPage()), 0};
    DWORD code = 0;
    EXPECT_FALSE(WhTryExcept(&ReadOne, &r, &code));
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, code);
    // The guard is usable again at once.
    EXPECT_FALSE(WhTryExcept(&ReadOne, &r, &code));
}

TEST(ExceptionGuard, SigbusOfATruncatedMappingIsAnInPageError) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(8192, 'a'));
    HANDLE file = CreateFileA(dir.File("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    // The file shrinks to nothing under the mapping, so the page at offset 4096 has no backing and
    // reading it raises SIGBUS.
    ASSERT_EQ(0, truncate(dir.File("f").c_str(), 0));
    Read r{view + 4096, 0};
    DWORD code = 0;
    EXPECT_FALSE(WhTryExcept(&ReadOne, &r, &code));
    EXPECT_EQ(EXCEPTION_IN_PAGE_ERROR, code);
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(mapping);
    CloseHandle(file);
}

TEST(ExceptionGuard, NestedGuardsReturnToTheInnermost) {
    struct Outer {
        Read inner;
        BOOL innerResult;
        DWORD innerCode;
        bool after;
    } o{{static_cast<const char*>(NoAccessPage()), 0}, TRUE, 0, false};
    DWORD code = 1;
    EXPECT_TRUE(WhTryExcept(
        [](void* c) {
            auto* s = static_cast<Outer*>(c);
            s->innerResult = WhTryExcept(&ReadOne, &s->inner, &s->innerCode);
            s->after = true;
        },
        &o, &code));
    EXPECT_FALSE(o.innerResult);
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, o.innerCode);
    EXPECT_TRUE(o.after);
    EXPECT_EQ(0u, code);
}

TEST(ExceptionGuard, ThreadsFaultAndReadAtTheSameTime) {
    const char* bad = static_cast<const char*>(NoAccessPage());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const char good = static_cast<char>('a' + t);
            for (int i = 0; i < 500; ++i) {
                // (i + t) % 2 alternates bad and good reads and puts neighbouring threads out of
                // step, so faults and normal reads happen at the same time across threads.
                Read r{(i + t) % 2 ? bad : &good, 0};
                DWORD code = 0;
                const BOOL ok = WhTryExcept(&ReadOne, &r, &code);
                const bool expectOk = r.at == &good;
                if (ok != expectOk || (ok && r.value != good) || (!ok && code != EXCEPTION_ACCESS_VIOLATION)) wrong++;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(ExceptionGuard, FaultsOutsideAGuardReachTheHostsHandler) {
    struct sigaction host {
    }, old{};
    host.sa_handler = &HostHandler;
    sigemptyset(&host.sa_mask);
    ASSERT_EQ(0, sigaction(SIGSEGV, &host, &old));
    // The layer installs its handlers at the first guard, over the host's.
    Read r{static_cast<const char*>(NoAccessPage()), 0};
    DWORD code = 0;
    EXPECT_FALSE(WhTryExcept(&ReadOne, &r, &code));
    EXPECT_EQ(0, g_hostSignals.load()) << "a fault inside a guard is the guard's";
    // A savemask of 1 restores the signal mask on the jump, so SIGSEGV is not left blocked after
    // leaving the handler.
    if (sigsetjmp(g_hostJump, 1) == 0) {
        ReadOne(&r);
        ADD_FAILURE() << "the read should have faulted";
    }
    EXPECT_EQ(1, g_hostSignals.load());
    if (sigsetjmp(g_hostJump, 1) == 0) {
        // A raised signal outside any guard must reach the host too, not only a real fault.
        raise(SIGSEGV);
        ADD_FAILURE() << "the raised signal should have reached the host";
    }
    EXPECT_EQ(2, g_hostSignals.load());
}

void FaultAfterAGuard() {
    Read r{static_cast<const char*>(NoAccessPage()), 0};
    DWORD code = 0;
    // This first guard installs the layer's handlers. With no host handler behind them, the
    // unguarded read after it must still end the process.
    WhTryExcept(&ReadOne, &r, &code);
    ReadOne(&r);
}

TEST(ExceptionGuardDeathTest, FaultsOutsideAGuardStillKillWithoutAHostHandler) {
    // The threadsafe style runs the death test in a fresh run of the test binary rather than in a
    // plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FaultAfterAGuard(), "");
}
