#ifndef WH_TEST_DEBUG_CAPTURE_H
#define WH_TEST_DEBUG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

// Plays the debugger: collects every OutputDebugStringA text while alive.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> Lines() const;
    void Clear();

private:
    static void OnText(const char* text, void* self);
    mutable std::mutex m_guard;
    std::vector<std::string> m_lines;
};

#endif
