/*
 * Per-thread last error, starting at 0; SetLastErrorFromErrno stores errno's value as the code.
 */
#include <cerrno>

#include "internal.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

void whplatform::SetLastErrorFromErrno() { t_lastError = static_cast<DWORD>(errno); }
