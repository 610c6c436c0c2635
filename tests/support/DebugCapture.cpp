/*
 * Registers itself as the debug-output listener for its lifetime; OnText, given the object as
 * context, appends each text under the mutex, and Lines returns a copy under the same lock.
 */
#include "DebugCapture.h"

#include "whplatform.h"
#include "whplatform/diagnostics.h"

DebugCapture::DebugCapture() { WhSetDebugOutputListener(&DebugCapture::OnText, this); }

DebugCapture::~DebugCapture() { WhSetDebugOutputListener(nullptr, nullptr); }

void DebugCapture::OnText(const char* text, void* self) {
    auto* capture = static_cast<DebugCapture*>(self);
    std::lock_guard<std::mutex> g(capture->m_guard);
    capture->m_lines.emplace_back(text);
}

std::vector<std::string> DebugCapture::Lines() const {
    std::lock_guard<std::mutex> g(m_guard);
    return m_lines;
}

void DebugCapture::Clear() {
    std::lock_guard<std::mutex> g(m_guard);
    m_lines.clear();
}
