#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "internal.h"

namespace {

// Threads of one process share one in-process lock per name; flock alone
// would not exclude them, since they may share an open file description.
struct NameLock {
    std::timed_mutex threads;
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

bool WhMutexLockFilePath(LPCSTR lpName, char* out, size_t outSize) {
    std::string folder;
    if (!whplatform::UserRuntimeFolder(&folder)) return false;
    std::string file = lpName ? lpName : "";
    for (char& c : file)
        if (c == '\\' || c == '/') c = '_';
    const std::string path = folder + "/" + file;
    if (path.size() + 1 > outSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    if (lpName == nullptr || lpName[0] == '\0' || bInitialOwner) {
        // Unnamed and initially owned mutexes are not needed by the engine.
        SetLastError(EINVAL);
        return nullptr;
    }
    // The lock lives in a folder no other account can enter, so no one else
    // can hold it, or put a FIFO or a link in its place. Should one be there
    // all the same, the open neither blocks (a FIFO) nor follows it (a link),
    // and anything but a plain file of this user's is refused: the caller
    // then goes on as without a mutex.
    char path[4096];
    if (!WhMutexLockFilePath(lpName, path, sizeof path)) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    const int fd =
        whplatform::AboveStandardStreams(open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        SetLastError(EACCES);
        return nullptr;
    }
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

namespace {

// flock has no timed form: a bounded wait polls the lock until its end.
bool TakeFileLockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    MutexObject* obj = FindMutex(hHandle);
    if (obj == nullptr) {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    if (dwMilliseconds == INFINITE) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    if (!obj->lock->threads.try_lock_until(deadline)) return WAIT_TIMEOUT;
    if (TakeFileLockBefore(obj->fd, deadline)) return WAIT_OBJECT_0;
    const int error = errno;
    obj->lock->threads.unlock();
    if (error == ETIMEDOUT) return WAIT_TIMEOUT;
    errno = error;
    whplatform::SetLastErrorFromErrno();
    return WAIT_FAILED;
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
