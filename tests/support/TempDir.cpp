/*
 * Creates and removes a per-test scratch folder and gives the file helpers the tests share. On
 * POSIX mkdtemp makes the folder in one step; on Windows names are tried until CreateDirectoryA
 * makes a new one. The destructor removes the folder and all it holds, ignoring errors.
 * SymbolicLinksWork builds on MakeSymbolicLink with a throwaway probe pair.
 */
#include "TempDir.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
TempDir::TempDir() {
    // No mkdtemp: a new name until creating it succeeds (never an existing
    // folder).
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The counter keeps names distinct between attempts and between folders of one process, even
    // within one tick.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = "whtest." + std::to_string(GetCurrentProcessId()) + "." +
                                 std::to_string(GetTickCount()) + "." + std::to_string(counter++);
        const std::string path = (base / name).string();
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            m_path = path;
            while (!m_path.empty() && (m_path.back() == '\\' || m_path.back() == '/')) m_path.pop_back();
            return;
        }
        // Only a name clash is retried, at most 1000 times; any other error throws at once.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("CreateDirectoryA failed");
}
#else
TempDir::TempDir() {
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
    std::string tmpl = (std::filesystem::temp_directory_path() / "whtest.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}
#endif

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened gives an empty string, as the stream yields nothing.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // A final line without LF is kept; a text ending in LF gives no empty last line, and an empty
    // text gives no lines: "a\nb\n" gives {"a","b"}.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
#if defined(_WIN32)
        if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link, std::string& why) {
#if defined(_WIN32)
    // Without the privilege where the system allows it (developer mode).
    const DWORD kUnprivileged = 0x2;
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), kUnprivileged)) {
        why = "CreateSymbolicLinkA failed (" + std::to_string(GetLastError()) + ")";
        return false;
    }
    const DWORD attributes = GetFileAttributesA(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        why = "CreateSymbolicLinkA answered success and made no link";
        return false;
    }
    return true;
#else
    if (symlink(target.c_str(), link.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
#endif
}

bool SymbolicLinksWork(const std::string& folder) {
    const std::filesystem::path target = std::filesystem::path(folder) / "link-probe-target";
    const std::filesystem::path link = std::filesystem::path(folder) / "link-probe";
    WriteWholeFile(target.string(), "probe");
    std::string why;
    const bool works = MakeSymbolicLink(target.string(), link.string(), why);
    std::error_code ec;
    // The probe pair is removed whatever the outcome, so the folder is left as found.
    std::filesystem::remove(link, ec);
    std::filesystem::remove(target, ec);
    if (!works) std::printf("NOTE: no symbolic link here (%s): the cases of a link are left out\n", why.c_str());
    return works;
}
