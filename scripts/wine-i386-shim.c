/* Preloaded into the x86 Wine loader when it runs under qemu user-mode
 * emulation, to mend two differences from the kernel that Wine relies on.
 *
 * Wine reserves its address space with MAP_FIXED_NOREPLACE;
 * the emulator takes that flag as a plain hint and maps somewhere else when
 * the range is taken. Wine then keeps those stray mappings, which fill the
 * top of the address space, so the fixed shared page cannot be mapped and
 * every process spends about a minute probing. Here a missed hint is undone
 * and fails with EEXIST, as the kernel does.
 *
 * The emulator delivers SIGSEGV with the trap number -1 instead of 14 (page
 * fault); Wine then reports an access violation as an illegal instruction.
 * Wine's handler is wrapped to see 14, with the fault address and error code
 * the emulator does fill in.
 *
 * Built freestanding (no 32-bit libc headers on the build machine). */
typedef unsigned int size_t;
typedef long long off64_t;
extern void *dlsym(void *handle, const char *name);
extern int munmap(void *addr, size_t len);
extern int *__errno_location(void);
#define WH_RTLD_NEXT ((void *)-1l)
#define WH_MAP_FIXED_NOREPLACE 0x100000
#define WH_EEXIST 17

static void *(*real_mmap64)(void *, size_t, int, int, int, off64_t);

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t off) {
    if (!real_mmap64) real_mmap64 = dlsym(WH_RTLD_NEXT, "mmap64");
    if (!(flags & WH_MAP_FIXED_NOREPLACE)) return real_mmap64(addr, len, prot, flags, fd, off);
    void *got = real_mmap64(addr, len, prot, flags & ~WH_MAP_FIXED_NOREPLACE, fd, off);
    if (got != (void *)-1 && got != addr) {
        munmap(got, len);
        *__errno_location() = WH_EEXIST;
        return (void *)-1;
    }
    return got;
}

void *mmap(void *addr, size_t len, int prot, int flags, int fd, long off) {
    return mmap64(addr, len, prot, flags, fd, off);
}

/* i386 struct sigaction: the handler comes first. */
struct wh_sigaction {
    void (*handler)(int, void *, void *);
    unsigned char rest[136];
};
#define WH_SIGSEGV 11
#define WH_SIG_DFL ((void (*)(int, void *, void *))0)
#define WH_SIG_IGN ((void (*)(int, void *, void *))1)
/* ucontext_t: uc_flags, uc_link, uc_stack (12 bytes), then the registers. */
#define WH_UC_TRAPNO(uc) ((unsigned int *)((char *)(uc) + 20) + 12)
#define WH_TRAP_PAGE_FAULT 14

static int (*real_sigaction)(int, const struct wh_sigaction *, struct wh_sigaction *);
static void (*wine_segv_handler)(int, void *, void *);

static void segv_handler(int sig, void *info, void *uc) {
    if (*WH_UC_TRAPNO(uc) == 0xffffffffu) *WH_UC_TRAPNO(uc) = WH_TRAP_PAGE_FAULT;
    wine_segv_handler(sig, info, uc);
}

int sigaction(int sig, const struct wh_sigaction *act, struct wh_sigaction *old) {
    if (!real_sigaction) real_sigaction = dlsym(WH_RTLD_NEXT, "sigaction");
    if (sig != WH_SIGSEGV || !act || act->handler == WH_SIG_DFL || act->handler == WH_SIG_IGN)
        return real_sigaction(sig, act, old);
    struct wh_sigaction wrapped = *act;
    wine_segv_handler = act->handler;
    wrapped.handler = segv_handler;
    return real_sigaction(sig, &wrapped, old);
}
