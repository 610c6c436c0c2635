// Shared by the mains of the Windows test programs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>

namespace wh_test {

// i386 Linux thread-area descriptor, for the two calls below.
struct UserDesc {
    unsigned int entryNumber, baseAddr, limit, flags;
};

inline int ThreadAreaCall(int number, UserDesc* desc) {
    int result;
    __asm__ volatile("pushl %%ebx\n\tmovl %2, %%ebx\n\tint $0x80\n\tpopl %%ebx"
                     : "=a"(result)
                     : "0"(number), "r"(desc)
                     : "memory");
    return result;
}

// qemu's x86 emulation keeps one table of thread areas for the whole
// process, so the entries behind this thread's %fs (its TEB) and %gs (the
// C library's thread data) hold the newest thread's values once another
// thread has started, and this thread runs on that thread's blocks after
// its next signal or exception. GoogleTest starts such a thread on
// Windows, a watcher, at the first SCOPED_TRACE or failure of a thread:
// start it here, let it settle, and put this thread's entries back. Tests
// that start threads of their own cannot be helped so.
inline void KeepThreadAreasUnderQemu() {
    const char* underQemu = std::getenv("WH_UNDER_QEMU");
    if (underQemu == nullptr || std::strcmp(underQemu, "1") != 0) return;
    unsigned short fs, gs;
    __asm__ volatile("movw %%fs, %0\n\tmovw %%gs, %1" : "=r"(fs), "=r"(gs));
    UserDesc mine[2] = {{static_cast<unsigned int>(fs >> 3), 0, 0, 0}, {static_cast<unsigned int>(gs >> 3), 0, 0, 0}};
    for (UserDesc& d : mine) {
        if (ThreadAreaCall(244, &d) < 0) return;  // get_thread_area
    }
    { SCOPED_TRACE("start GoogleTest's watcher thread"); }
    Sleep(200);
    for (UserDesc& d : mine) ThreadAreaCall(243, &d);  // set_thread_area
    std::printf("NOTE: under qemu: this thread's thread areas put back after GoogleTest's watcher started\n");
}

}  // namespace wh_test
#else
namespace wh_test {
inline void KeepThreadAreasUnderQemu() {}
}  // namespace wh_test
#endif
