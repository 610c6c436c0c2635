#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "whplatform/exception_guard.h"

namespace {

// An address range that is reserved but not committed: every access faults.
char* ReservedPage() {
    static char* page = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    return page;
}

void ReadReserved(void* out) {
    *static_cast<volatile char*>(out) = *reinterpret_cast<volatile char*>(ReservedPage() + 17);
}

void WriteReadOnly(void* page) { *static_cast<volatile char*>(page) = 1; }

void ReadNull(void*) {
    volatile int* p = nullptr;
    (void)*p;
}

void SetFlag(void* flag) { *static_cast<int*>(flag) = 1; }

TEST(ExceptionGuard, BodyThatReturnsGivesTrueAndCodeZero) {
    int flag = 0;
    DWORD code = 1234;
    EXPECT_TRUE(WhTryExcept(&SetFlag, &flag, &code));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(code, 0u);
}

TEST(ExceptionGuard, AccessViolationsOfEveryKindAreCaught) {
    char* readOnly = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY));
    ASSERT_NE(readOnly, nullptr);
    char sink = 0;
    struct Case {
        const char* name;
        WhGuardedBody body;
        void* context;
    };
    const Case cases[] = {
        {"read of reserved memory", &ReadReserved, &sink},
        {"write to read-only page", &WriteReadOnly, readOnly},
        {"read through NULL", &ReadNull, nullptr},
    };
    for (const Case& c : cases) {
        DWORD code = 0;
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(WhTryExcept(c.body, c.context, &code)) << c.name;
        EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
    }
    EXPECT_EQ(readOnly[0], 0);
    VirtualFree(readOnly, 0, MEM_RELEASE);
}

struct Nested {
    BOOL innerResult = TRUE;
    DWORD innerCode = 0;
    bool afterInner = false;
    bool faultAfterInner = false;
};

void OuterBody(void* context) {
    Nested* n = static_cast<Nested*>(context);
    char sink = 0;
    n->innerResult = WhTryExcept(&ReadReserved, &sink, &n->innerCode);
    n->afterInner = true;
    if (n->faultAfterInner) ReadNull(nullptr);
}

TEST(ExceptionGuard, InnerGuardTakesItsFaultAndTheOuterOneTheRest) {
    Nested n;
    DWORD code = 0;
    EXPECT_TRUE(WhTryExcept(&OuterBody, &n, &code));
    EXPECT_FALSE(n.innerResult);
    EXPECT_EQ(n.innerCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(n.afterInner);
    EXPECT_EQ(code, 0u);

    Nested m;
    m.faultAfterInner = true;
    EXPECT_FALSE(WhTryExcept(&OuterBody, &m, &code));
    EXPECT_TRUE(m.afterInner);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

TEST(ExceptionGuard, TenThousandFaultsInARow) {
    char sink = 0;
    int caught = 0;
    for (int i = 0; i < 10000; ++i) {
        DWORD code = 0;
        if (!WhTryExcept(&ReadReserved, &sink, &code) && code == EXCEPTION_ACCESS_VIOLATION) ++caught;
    }
    EXPECT_EQ(caught, 10000);
    int flag = 0;
    EXPECT_TRUE(WhTryExcept(&SetFlag, &flag, nullptr));
}

bool UnderQemu() {
    const char* v = std::getenv("WH_UNDER_QEMU");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Runs this program with one argument; its exit code, or -1. A child still
// running after `wait` milliseconds is ended with exit code 2.
long RunSelf(const char* argument, DWORD wait = INFINITE) {
    char self[MAX_PATH];
    if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return -1;
    std::string command = std::string("\"") + self + "\" " + argument;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (WaitForSingleObject(pi.hProcess, wait) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 2);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(exitCode);
}

// Child: a second thread starts and waits; then this thread raises an
// exception that is handled (debug output does). Exit 0 when the thread
// still sees its own thread block after it.
int SecondThreadThenRaise() {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD self = GetCurrentThreadId();
    std::thread waiter([&] {
        SetEvent(started);
        WaitForSingleObject(done, INFINITE);
    });
    WaitForSingleObject(started, INFINITE);
    OutputDebugStringA("raised after a second thread started\n");
    const DWORD after = GetCurrentThreadId();
    SetEvent(done);
    waiter.join();
    std::printf("thread id %lu before, %lu after\n", self, after);
    return after == self ? 0 : 2;
}

// qemu's user-mode emulation keeps one table of thread areas for a whole
// x86 process: the entry every thread points its TEB selector at holds
// the newest thread's block, and a thread that reloads the selector (after
// a signal or a handled exception) runs on another thread's block and soon
// crashes. This checks that cause of the qemu divergences: the library
// tests' main puts its entries back after GoogleTest's own watcher thread
// starts (tests/support/test_main.cpp); threads of a test cannot be helped.
TEST(ExceptionGuard, ASecondThreadLeavesTheFirstItsThreadBlock) {
    const long code = RunSelf("--second-thread-then-raise");
    if (UnderQemu()) {
        std::printf(
            "NOTE: under qemu a process with a second thread loses its thread block"
            " at the next exception (exit code %ld)\n",
            code);
        EXPECT_NE(code, 0) << "qemu kept each thread's block: drop the qemu divergences";
    } else {
        EXPECT_EQ(code, 0);
    }
}

TEST(ExceptionGuard, ThreadsFaultAtTheSameTime) {
    if (UnderQemu()) {
        // A fault of a second thread reloads its selector, as above. No
        // GTEST_SKIP: its report would start GoogleTest's watcher thread.
        std::printf(
            "NOTE: not run under qemu: threads do not keep their own thread block there"
            " (ASecondThreadLeavesTheFirstItsThreadBlock checks that)\n");
        return;
    }
    std::vector<int> caught(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&caught, t] {
            char sink = 0;
            for (int i = 0; i < 1000; ++i) {
                DWORD code = 0;
                if (!WhTryExcept(&ReadReserved, &sink, &code)) ++caught[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(caught[t], 1000) << "thread " << t;
}

void ThrowAndCatch(void* caught) {
    try {
        throw std::runtime_error("inside the guard");
    } catch (const std::runtime_error&) {
        *static_cast<int*>(caught) = 1;
    }
    OutputDebugStringA("debug output raises an exception of its own\n");
}

TEST(ExceptionGuard, OtherExceptionsPassThrough) {
    int caught = 0;
    DWORD code = 1;
    EXPECT_TRUE(WhTryExcept(&ThrowAndCatch, &caught, &code));
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(code, 0u);
}

// A fault after the handler is installed but outside any guard must still
// end the process the default way, with the fault's code.
TEST(ExceptionGuard, FaultOutsideAGuardEndsTheProcess) {
    const long code = RunSelf("--fault-outside-guard", UnderQemu() ? 60000 : INFINITE);
    if (UnderQemu()) {
        // Wine's crash debugger attaches with a thread of its own and then
        // both crash or hang, as above: the code is whatever that leaves.
        std::printf("NOTE: under qemu the crash debugger crashes; the faulting process ended with %ld\n", code);
        EXPECT_NE(code, 1) << "the fault did not end the process";
    } else {
        EXPECT_EQ(code, static_cast<long>(EXCEPTION_ACCESS_VIOLATION));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--fault-outside-guard") == 0) {
        int flag = 0;
        WhTryExcept(&SetFlag, &flag, nullptr);
        ReadNull(nullptr);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--second-thread-then-raise") == 0) return SecondThreadThenRaise();
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
