#ifndef WH_LOG_TEXT_H
#define WH_LOG_TEXT_H

#include <string>

// Texts handed to "%s" in log lines.

// A NULL string is shown, never dereferenced.
inline const char* ShownInLog(const char* text) { return text != nullptr ? text : "(null)"; }

// An exception's text fit for one log line: OpenCV's end in a line feed and
// may hold more, which would split the line.
inline std::string OneLineErrorText(const char* what) {
    std::string text = what != nullptr ? what : "";
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

#endif
