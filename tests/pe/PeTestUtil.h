// Shared pieces of the parser's tests: log lines as (level, caller, text),
// a fixture that sends the log file to a temporary folder, and files.
#ifndef WH_TEST_PE_UTIL_H
#define WH_TEST_PE_UTIL_H

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "LogEx.h"
#include "TempDir.h"

struct LogLine {
    std::string level, caller, text;
    bool operator==(const LogLine& o) const { return level == o.level && caller == o.caller && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    return os << "[" << l.level << "] [" << l.caller << "] " << l.text;
}

// Splits each captured debug string into level, caller and text. A string that does not fit the
// log format is kept whole, with "?" as its level and caller, so stray output shows up in a failed
// comparison instead of vanishing.
inline std::vector<LogLine> ParsedLines(const DebugCapture& capture) {
    static const std::regex line(
        R"(^\[PID:\d+\] \[SessionID:\d+\] \[ThreadID:\d+\] \[[^\]]*\] \[(\w+)\] \[([^\]]*)\] ([^\n]*)\n$)");
    std::vector<LogLine> out;
    for (const std::string& s : capture.Lines()) {
        std::smatch m;
        if (std::regex_match(s, m, line))
            out.push_back({m[1], m[2], m[3]});
        else
            out.push_back({"?", "?", s});
    }
    return out;
}

class PeTest : public ::testing::Test {
protected:
    // Each test logs into its own temporary folder under the name "pe", with detail lines off.
    // Tests that check detail lines set DetailLog to 1 after this runs.
    void SetUp() override {
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, logDir.Path().c_str());
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "pe");
        g_LogSettings.DetailLog = 0;
    }
    std::vector<LogLine> Lines() const { return ParsedLines(capture); }
    // Writes the bytes into the test's temporary folder and returns the full path for the
    // analyser.
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteWholeFile(dir.File(name), bytes);
        return dir.File(name);
    }

    TempDir logDir;
    TempDir dir;
    DebugCapture capture;
};

#endif
