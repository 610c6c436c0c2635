// Outputs, levels, buffer sizes and the file set: the same for the
// library's log and the launcher's wide-character build of it.
#ifndef WH_LOG_OPTIONS_H
#define WH_LOG_OPTIONS_H

// Output bits of CLogEx::Log.
#define LOG_OUT_DEBUGGER 1
#define LOG_OUT_FILE 2
#define LOG_OUT_BOTH 3

// Levels of CLogEx::Log.
#define LOG_DEBUG 0
#define LOG_INFO 1
#define LOG_NOTICE 2
#define LOG_WARN 3
#define LOG_ERROR 4
#define LOG_CRIT 5
#define LOG_ALERT 6

// Each of the log's three strings (folder, name, module name).
#define LOG_SETTING_CHARS 260

// A line and its debugger copy; paths and file lines of the writer.
#define LOG_LINE_CHARS 1024
#define LOG_PATH_CHARS 1024

// Current file grows past this many bytes before the set is shifted.
#define LOG_ROTATE_SIZE 5000000
#define LOG_FILE_COUNT 5

// A call needs a caller's name, a format, an output bit and a level of 0
// to 6 (compared unsigned, so a negative level is refused too).
inline bool LogCallAccepted(const void* funcName, const void* format, int outputs, int level) {
    return funcName != nullptr && format != nullptr && (outputs & LOG_OUT_BOTH) != 0 &&
           static_cast<unsigned>(level) <= LOG_ALERT;
}

#endif
