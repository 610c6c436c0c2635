// The handle a host passes "by handle": on Windows the file-mapping handle
// of a file it opened, here the descriptor of the open file. The host
// closes it; the engine never does.
#ifndef WH_TEST_HOST_HANDLE_H
#define WH_TEST_HOST_HANDLE_H

#include <fcntl.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <string>

#include "whplatform.h"

class HostHandle {
public:
    explicit HostHandle(const std::string& path) {
#if defined(_WIN32)
        m_file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (m_file != INVALID_HANDLE_VALUE)
            m_handle = CreateFileMappingA(m_file, nullptr, PAGE_READONLY, 0, 0, nullptr);
#else
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) m_handle = WhHandleFromFd(m_fd);
#endif
    }
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;
    ~HostHandle() { Close(); }

    HANDLE Get() const { return m_handle; }
    // The first bytes of the file read through the host's own handle, which
    // the engine must leave usable.
    std::string Read(size_t count) const {
        std::string out(count, '\0');
#if defined(_WIN32)
        if (m_handle == nullptr) return "";
        const void* view = MapViewOfFile(m_handle, FILE_MAP_READ, 0, 0, count);
        if (view == nullptr) return "";
        memcpy(&out[0], view, count);
        UnmapViewOfFile(view);
#else
        if (m_fd < 0 || pread(m_fd, &out[0], count, 0) != static_cast<ssize_t>(count)) return "";
#endif
        return out;
    }
    // True when the host's own close succeeds, so the engine left it open.
    bool Close() {
#if defined(_WIN32)
        const bool ok =
            (m_handle == nullptr || CloseHandle(m_handle)) && (m_file == INVALID_HANDLE_VALUE || CloseHandle(m_file));
        m_handle = nullptr;
        m_file = INVALID_HANDLE_VALUE;
        return ok;
#else
        const bool ok = m_fd >= 0 && close(m_fd) == 0;
        m_fd = -1;
        m_handle = nullptr;
        return ok;
#endif
    }

private:
    HANDLE m_handle = nullptr;
#if defined(_WIN32)
    HANDLE m_file = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

#endif
