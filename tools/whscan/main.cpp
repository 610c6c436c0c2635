// whscan: command-line host of the whmlscan library.
//
//   whscan [log options] scan --model DIR [--model-version N] [--encrypted]
//          [--by-handle] [--threads N] [--json] [--no-progress] PATH...
//   whscan [log options] encrypt SOURCE DESTINATION
//   whscan [log options] decrypt SOURCE DESTINATION
//
// scan prints one line per file on standard output, in the order the files
// were found, and a summary on standard error:
//   path <TAB> status <TAB> score <TAB> security-directory state
// The score and state are "-" when the engine wrote no result record
// (status other than 0). --json prints one JSON object per line instead.
// Every line is one record whatever a name holds: in the tab-separated
// form a backslash, TAB, CR and LF are written \\, \t, \r and \n, and any
// other byte below 0x20 and 0x7F as \xHH; in JSON a byte that is not part
// of valid UTF-8 is \udcHH (HH the byte, as Python's "surrogateescape").
// Paths that do not exist, folders and entries that cannot be read and
// entries that are not regular files are reported on standard error and
// counted as skipped.
// Exit status: 0 every file asked for was scanned, 1 the model did not load
// (or a conversion failed), 2 bad arguments or nothing to scan, 3 some path
// or entry was skipped, 4 the results could not be written.
//
// On Windows the command line is read as UTF-16 and names travel inside as
// UTF-8 (a lone surrogate in its three-byte form), which the output carries.
// The library's narrow calls take the ANSI code page: a file whose name that
// code page cannot hold is opened here with the wide calls and analysed
// through its mapping handle, or reported as not analysed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "whmlscan.h"

namespace {

struct ScanOptions {
    std::string model;
    int modelVersion = 2;
    bool encrypted = false;
    bool byHandle = false;
    unsigned threads = 1;
    bool json = false;
    bool noProgress = false;
    std::vector<std::string> paths;
};

struct Outcome {
    int status = SMA_STATUS_FAILED;
    bool written = false;
    SMA_ANALYSIS_RESULT result{};
    bool done = false;
    // Not handed to the library at all: reported with this reason, no line.
    const char* notAnalysed = nullptr;
    std::string line;
};

// A name on one line of standard error or of the tab-separated output.
std::string TsvText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Entries that could not be scanned; reported as they are met.
struct Skipped {
    size_t count = 0;
    void Report(const std::string& path, const std::string& why, const char* what = "skipped") {
        ++count;
        std::fprintf(stderr, "whscan: %s: %s, %s\n", TsvText(path).c_str(), TsvText(why).c_str(), what);
    }
};

#if defined(_WIN32)
// UTF-16 to UTF-8; a lone surrogate takes its three-byte form, so that
// every name converts back to itself.
std::string Utf8FromWide(const std::wstring& w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = static_cast<uint16_t>(w[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
            const uint32_t low = static_cast<uint16_t>(w[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The inverse of Utf8FromWide; the names it reads are all made by it.
std::wstring WideFromUtf8(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

// The name in the ANSI code page, which the library's narrow calls take.
// False when that code page cannot hold it exactly; *out then has a stand-in
// character for what it lacks (for the log only).
bool AnsiFromUtf8(const std::string& utf8, std::string* out) {
    const std::wstring w = WideFromUtf8(utf8);
    out->clear();
    if (w.empty()) return true;
    // Without best-fit characters: "ā" must not become another name, "a".
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n =
        WideCharToMultiByte(CP_ACP, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, flags, w.data(), static_cast<int>(w.size()), &(*out)[0], n, nullptr, nullptr);
    // Exact only when it reads back as the same name.
    const int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out->data(), n, nullptr, 0);
    if (m <= 0) return false;
    std::wstring back(static_cast<size_t>(m), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out->data(), n, &back[0], m);
    return back == w && out->find('\0') == std::string::npos;
}

std::filesystem::path FsPath(const std::string& name) { return std::filesystem::path(WideFromUtf8(name)); }
std::string Shown(const std::filesystem::path& p) { return Utf8FromWide(p.wstring()); }
#else
std::filesystem::path FsPath(const std::string& name) { return std::filesystem::path(name); }
std::string Shown(const std::filesystem::path& p) { return p.string(); }
#endif

// Regular files below a folder; folders are walked, symbolic links to
// folders are not followed.
void WalkFolder(const std::filesystem::path& folder, std::vector<std::string>& found, Skipped& skipped) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        skipped.Report(Shown(folder), ec.message());
        return;
    }
    for (; it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        std::error_code sec;
        const fs::file_status own = it->symlink_status(sec);
        if (sec) {
            skipped.Report(Shown(entry), sec.message());
            continue;
        }
        if (fs::is_directory(own)) {
            WalkFolder(entry, found, skipped);
            continue;
        }
        const fs::file_status target = fs::is_symlink(own) ? fs::status(entry, sec) : own;
        if (sec) {
            skipped.Report(Shown(entry), sec.message());
        } else if (fs::is_regular_file(target)) {
            found.push_back(Shown(entry));
        } else if (!fs::is_directory(target)) {
            skipped.Report(Shown(entry), "not a regular file");
        }
    }
    if (ec) skipped.Report(Shown(folder), ec.message());
}

// The files of the given paths: a path that is not a folder is scanned as
// given (the engine answers for what is not a regular file); folders are
// walked and their files sorted.
std::vector<std::string> CollectFiles(const std::vector<std::string>& paths, Skipped& skipped) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& p : paths) {
        try {
            std::error_code ec;
            const fs::file_status st = fs::status(FsPath(p), ec);
            if (ec || !fs::exists(st)) {
                skipped.Report(p, "no such file or folder");
                continue;
            }
            if (!fs::is_directory(st)) {
                files.push_back(p);
                continue;
            }
            std::vector<std::string> found;
            WalkFolder(FsPath(p), found, skipped);
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } catch (const std::exception& e) {
            skipped.Report(p, e.what());
        }
    }
    return files;
}

#if defined(_WIN32)
// Through the file-mapping handle of the file, which the library takes "by
// handle" on Windows, opened by its wide name; false when there is none
// (no file on disk, an empty one, 4 GiB or more), and o is untouched.
bool AnalyseThroughMapping(const std::string& name, const std::string& ansi, Outcome& o) {
    HANDLE file = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool passed = false;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<uint64_t>(size.QuadPart) <= UINT32_MAX) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            o.status =
                SMAGetStaticMLAnalysisByHandle(mapping, ansi.c_str(), static_cast<uint32_t>(size.QuadPart), &o.result);
            passed = true;
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    return passed;
}
#endif

Outcome AnalyseOne(const std::string& path, bool byHandle) {
    Outcome o;
#if defined(_WIN32)
    std::string ansi;
    const bool exact = AnsiFromUtf8(path, &ansi);
    if (!byHandle && exact) {
        o.status = SMAGetStaticMLAnalysisByFile(ansi.c_str(), &o.result);
    } else if (!AnalyseThroughMapping(path, ansi, o) && !byHandle) {
        // A mangled name could open another file, or none.
        o.notAnalysed = "its name is outside the ANSI code page and it cannot be mapped";
    }
#else
    if (!byHandle) {
        o.status = SMAGetStaticMLAnalysisByFile(path.c_str(), &o.result);
    } else {
        // Never blocks on a FIFO; only a regular file is handed over, anything
        // else answers as a file that cannot be analysed. Descriptor 0 (no
        // standard input) would read as the NULL handle.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= UINT32_MAX)
            o.status = SMAGetStaticMLAnalysisByHandle(reinterpret_cast<SMA_HANDLE>(static_cast<intptr_t>(fd)),
                                                      path.c_str(), static_cast<uint32_t>(st.st_size), &o.result);
        if (fd >= 0) close(fd);
    }
#endif
    o.written = o.status == SMA_STATUS_ANALYSED;
    return o;
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80) {
            const size_t n = Utf8Length(s, i);
            if (n == 0) {
                std::snprintf(buf, sizeof buf, "\\udc%02x", c);
                out += buf;
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string FormatLine(const std::string& path, const Outcome& o, bool json) {
    char buf[128];
    if (json) {
        std::string line = "{\"path\":" + JsonString(path);
        std::snprintf(buf, sizeof buf, ",\"status\":%d", o.status);
        line += buf;
        if (o.written)
            std::snprintf(buf, sizeof buf, ",\"score\":%.9g,\"security_dir\":%d}", o.result.fResultProb,
                          o.result.nSecurityDirState);
        else
            std::snprintf(buf, sizeof buf, ",\"score\":null,\"security_dir\":null}");
        return line + buf;
    }
    if (o.written)
        std::snprintf(buf, sizeof buf, "\t%d\t%.6f\t%d", o.status, o.result.fResultProb, o.result.nSecurityDirState);
    else
        std::snprintf(buf, sizeof buf, "\t%d\t-\t-", o.status);
    return TsvText(path) + buf;
}

// A name for the library's narrow calls; false when it cannot be given
// there (on Windows, a name outside the ANSI code page).
bool LibraryName(const std::string& name, std::string* out) {
#if defined(_WIN32)
    return AnsiFromUtf8(name, out);
#else
    *out = name;
    return true;
#endif
}

const char* const kOutsideCodePage = "the name is outside the ANSI code page";

int RunScan(const ScanOptions& opt) {
    // With descriptor 1 closed the next file opened would take its place
    // and receive the results.
#if defined(_WIN32)
    if (_get_osfhandle(_fileno(stdout)) == -1) {
#else
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
#endif
        std::fprintf(stderr, "whscan: writing the results failed: standard output is closed\n");
        return 4;
    }
    std::string model;
    if (!LibraryName(opt.model, &model)) {
        std::fprintf(stderr, "whscan: the model folder %s did not load: %s\n", TsvText(opt.model).c_str(),
                     kOutsideCodePage);
        return 1;
    }
    if (SMALoadTranningSet(model.c_str(), nullptr, opt.encrypted ? 1 : 0, opt.modelVersion) != 1) {
        std::fprintf(stderr, "whscan: the model folder %s did not load (see the log)\n", TsvText(opt.model).c_str());
        return 1;
    }
    Skipped skipped;
    const std::vector<std::string> files = CollectFiles(opt.paths, skipped);
    if (files.empty()) {
        std::fprintf(stderr, "whscan: nothing to scan\n");
        return 2;
    }

    const bool progress = !opt.noProgress && isatty(STDERR_FILENO);
    const bool stdoutTty = isatty(STDOUT_FILENO);
    std::vector<Outcome> outcomes(files.size());
    std::atomic<size_t> next{0};
    std::mutex printLock;
    size_t printed = 0, finished = 0;
    // Set at the first failed write; no file is started after it.
    std::atomic<bool> outputFailed{false};
    int outputErrno = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    const auto start = lastProgress;

    // Lines come out in file order, whichever thread finishes first.
    auto worker = [&] {
        for (size_t i; !outputFailed && (i = next.fetch_add(1)) < files.size();) {
            Outcome o;
            try {
                o = AnalyseOne(files[i], opt.byHandle);
                if (o.notAnalysed == nullptr) o.line = FormatLine(files[i], o, opt.json);
            } catch (const std::bad_alloc&) {
                o.notAnalysed = "out of memory";
            } catch (...) {
                o.notAnalysed = "the host failed";
            }
            std::lock_guard<std::mutex> g(printLock);
            outcomes[i] = std::move(o);
            outcomes[i].done = true;
            ++finished;
            bool cleared = false;
            while (printed < files.size() && outcomes[printed].done) {
                if (progress && stdoutTty && !cleared) {
                    std::fputs("\r\033[K", stderr);
                    cleared = true;
                }
                const Outcome& p = outcomes[printed];
                if (p.notAnalysed != nullptr) {
                    skipped.Report(files[printed], p.notAnalysed, "not analysed");
                } else if (!outputFailed && std::puts(p.line.c_str()) < 0) {
                    outputErrno = errno;
                    outputFailed = true;
                }
                ++printed;
            }
            const auto now = std::chrono::steady_clock::now();
            if (progress && (cleared || now - lastProgress > std::chrono::milliseconds(200))) {
                std::fflush(stdout);
                std::fprintf(stderr, "\r\033[K[%zu/%zu] files", finished, files.size());
                lastProgress = now;
            }
        }
    };
    unsigned threads = std::max(1u, std::min<unsigned>(opt.threads, static_cast<unsigned>(files.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads, the same results.
            threads = t;
            break;
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
    if (!outputFailed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        outputErrno = errno;
        outputFailed = true;
    }
    if (progress) std::fputs("\r\033[K", stderr);
    if (outputFailed) {
        std::fprintf(stderr, "whscan: writing the results failed: %s\n", std::strerror(outputErrno));
        return 4;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t analysed = 0, notPe = 0, dotnet = 0, failed = 0, notAnalysed = 0;
    for (const Outcome& o : outcomes) {
        if (o.notAnalysed != nullptr)
            ++notAnalysed;
        else if (o.status == SMA_STATUS_ANALYSED)
            ++analysed;
        else if (o.status == SMA_STATUS_NOT_PE)
            ++notPe;
        else if (o.status == SMA_STATUS_DOTNET)
            ++dotnet;
        else
            ++failed;
    }
    std::fprintf(stderr,
                 "whscan: %zu files: %zu analysed, %zu not PE, %zu .NET, %zu failed, %zu skipped; %.3f s, %.0f "
                 "files/s, %u thread(s)\n",
                 files.size() - notAnalysed, analysed, notPe, dotnet, failed, skipped.count, seconds,
                 seconds > 0 ? files.size() / seconds : 0.0, threads);
    return skipped.count != 0 ? 3 : 0;
}

// What a failure of the host's own ends with: the status of the step it
// stopped.
enum Phase { kParsing = 2, kConverting = 1, kScanning = 4 };

int Run(const std::vector<std::string>& args, Phase& phase) {
    CLI::App app{"whscan: scans PE files with a whmlscan model folder"};
    // "/srv/samples" is a path (Windows-style options are CLI11's default
    // there); the setting passes on to the subcommands made after it.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    std::string logDir = "Logs-whscan", logName = "whscan", module = "whscan";
    bool detail = false;
    app.add_option("--log-dir", logDir, "folder of the log files")->capture_default_str();
    app.add_option("--log-name", logName, "base name of the log files")->capture_default_str();
    app.add_option("--module", module, "module name shown in each log line")->capture_default_str();
    app.add_flag("--detail", detail, "write the detailed lines of each analysis");

    ScanOptions scan;
    CLI::App* scanCmd = app.add_subcommand("scan", "load a model folder and scan files and folder trees");
    scanCmd->add_option("--model", scan.model, "model folder")->required();
    scanCmd->add_option("--model-version", scan.modelVersion, "model version (1 or any other)")->capture_default_str();
    scanCmd->add_flag("--encrypted", scan.encrypted, "the model files are stored in the container");
    scanCmd->add_flag("--by-handle", scan.byHandle, "open each file and pass its descriptor");
    scanCmd->add_option("-j,--threads", scan.threads, "analyses in parallel")
        ->check(CLI::Range(1u, 256u))
        ->capture_default_str();
    scanCmd->add_flag("--json", scan.json, "print JSON lines");
    scanCmd->add_flag("--no-progress", scan.noProgress, "never show progress");
    scanCmd->add_option("paths", scan.paths, "files or folders")->required();

    std::string source, destination;
    CLI::App* enc = app.add_subcommand("encrypt", "put a plain model or list file into the container");
    CLI::App* dec = app.add_subcommand("decrypt", "take a model or list file out of the container");
    for (CLI::App* c : {enc, dec}) {
        c->add_option("source", source)->required();
        c->add_option("destination", destination)->required();
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other argument error exits 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    std::string libDir, libName, libModule;
    for (const auto& [given, out, what] :
         {std::make_tuple(&logDir, &libDir, "--log-dir"), std::make_tuple(&logName, &libName, "--log-name"),
          std::make_tuple(&module, &libModule, "--module")}) {
        if (!LibraryName(*given, out)) {
            std::fprintf(stderr, "whscan: %s %s: %s\n", what, TsvText(*given).c_str(), kOutsideCodePage);
            return 2;
        }
    }
    SMASetLogInfo(libDir.c_str(), libName.c_str(), libModule.c_str(), 0, detail ? 1 : 0);
    int rc;
    if (scanCmd->parsed()) {
        phase = kScanning;
        rc = RunScan(scan);
    } else {
        phase = kConverting;
        const bool encrypt = enc->parsed();
        std::string from, to;
        int ok = 0;
        if (!LibraryName(source, &from) || !LibraryName(destination, &to))
            std::fprintf(stderr, "whscan: %s of %s failed: %s\n", encrypt ? "encryption" : "decryption",
                         TsvText(source).c_str(), kOutsideCodePage);
        else if ((ok = encrypt ? SMAEncryptWhmFile(from.c_str(), to.c_str())
                               : SMADecryptWhmFile(from.c_str(), to.c_str())) != 1)
            std::fprintf(stderr, "whscan: %s of %s failed (see the log)\n", encrypt ? "encryption" : "decryption",
                         TsvText(source).c_str());
        rc = ok == 1 ? 0 : 1;
    }
    SMAReleaseInstance();
    return rc;
}

// No exception leaves the host: a failure of its own is a message and the
// status of the step it stopped.
int Guarded(const std::vector<std::string>& args) {
    Phase phase = kParsing;
    try {
        return Run(args, phase);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "whscan: stopped: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "whscan: stopped\n");
    }
    return phase;
}

}  // namespace

#if defined(_WIN32)
// The command line as UTF-16 (-municode), so that no name depends on the
// ANSI code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    try {
        for (int i = 0; i < argc; ++i) args.push_back(Utf8FromWide(argv[i]));
    } catch (...) {
        std::fprintf(stderr, "whscan: stopped: out of memory\n");
        return kParsing;
    }
    return Guarded(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args;
    try {
        args.assign(argv, argv + argc);
    } catch (...) {
        std::fprintf(stderr, "whscan: stopped: out of memory\n");
        return kParsing;
    }
    return Guarded(args);
}
#endif
