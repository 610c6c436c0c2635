#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "internal.h"

namespace {

// Threads of one process share one in-process lock per name; flock alone
// would not exclude them, since they may share an open file description.
struct NameLock {
    std::mutex threads;
    int users = 0;
};

struct MutexObject {
    std::string name;
    int fd = -1;
    NameLock* lock = nullptr;
};

std::mutex g_registryGuard;
// Built at first use, so they outlive the log's exit routine, which is
// registered after that use and so runs before their destructors.
std::map<std::string, std::unique_ptr<NameLock>>& Locks() {
    static std::map<std::string, std::unique_ptr<NameLock>> locks;
    return locks;
}
std::set<MutexObject*>& Objects() {
    static std::set<MutexObject*> objects;
    return objects;
}

}  // namespace

void WhMutexLockFilePath(LPCSTR lpName, char* out, size_t outSize) {
    std::string file = lpName ? lpName : "";
    for (char& c : file)
        if (c == '\\' || c == '/') c = '_';
    snprintf(out, outSize, "/tmp/%s", file.c_str());
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    if (lpName == nullptr || lpName[0] == '\0' || bInitialOwner) {
        // Unnamed and initially owned mutexes are not needed by the engine.
        SetLastError(EINVAL);
        return nullptr;
    }
    char path[4096];
    WhMutexLockFilePath(lpName, path, sizeof path);
    const int fd = open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    // Others with the same executable name may run as other users.
    fchmod(fd, 0666);
    auto* obj = new MutexObject;
    obj->name = lpName;
    obj->fd = fd;
    std::lock_guard<std::mutex> g(g_registryGuard);
    auto& slot = Locks()[obj->name];
    if (!slot) slot.reset(new NameLock);
    slot->users++;
    obj->lock = slot.get();
    Objects().insert(obj);
    return obj;
}

static MutexObject* FindMutex(HANDLE h) {
    std::lock_guard<std::mutex> g(g_registryGuard);
    auto* obj = static_cast<MutexObject*>(h);
    return Objects().count(obj) ? obj : nullptr;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    MutexObject* obj = FindMutex(hHandle);
    if (obj == nullptr || dwMilliseconds != INFINITE) {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    obj->lock->threads.lock();
    while (flock(obj->fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // The threads of this process are still excluded.
            whplatform::SetLastErrorFromErrno();
            break;
        }
    }
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE hMutex) {
    MutexObject* obj = FindMutex(hMutex);
    if (obj == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    flock(obj->fd, LOCK_UN);
    obj->lock->threads.unlock();
    return TRUE;
}

bool whplatform::CloseMutexHandle(HANDLE h) {
    std::lock_guard<std::mutex> g(g_registryGuard);
    auto* obj = static_cast<MutexObject*>(h);
    if (!Objects().erase(obj)) return false;
    close(obj->fd);
    auto it = Locks().find(obj->name);
    if (it != Locks().end() && --it->second->users == 0) Locks().erase(it);
    delete obj;
    return true;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL bInitialOwner, LPCWSTR lpName) {
    if (lpName == nullptr) return CreateMutexA(attributes, bInitialOwner, nullptr);
    return CreateMutexA(attributes, bInitialOwner, whplatform::WideToUtf8(lpName).c_str());
}
