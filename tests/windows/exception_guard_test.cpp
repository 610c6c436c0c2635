#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

typedef void (*WhGuardedBody)(void* context);
BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode);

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

TEST(ExceptionGuard, ThreadsFaultAtTheSameTime) {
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
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string command = std::string("\"") + self + "\" --fault-outside-guard";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--fault-outside-guard") == 0) {
        int flag = 0;
        WhTryExcept(&SetFlag, &flag, nullptr);
        ReadNull(nullptr);
        return 0;
    }
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
