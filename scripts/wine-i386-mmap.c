/* Preloaded into the x86 Wine loader when it runs under qemu user-mode
 * emulation. Wine reserves its address space with MAP_FIXED_NOREPLACE;
 * the emulator takes that flag as a plain hint and maps somewhere else when
 * the range is taken. Wine then keeps those stray mappings, which fill the
 * top of the address space, so the fixed shared page cannot be mapped and
 * every process spends about a minute probing. Here a missed hint is undone
 * and fails with EEXIST, as the kernel does.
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
