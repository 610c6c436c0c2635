/*
 * Local wall-clock time in the SYSTEMTIME layout, and a millisecond sleep, both built on the POSIX
 * clock calls.
 */
#include <cerrno>
#include <ctime>

#include "internal.h"

void GetLocalTime(LPSYSTEMTIME st) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // tm counts years from 1900 and months from 0, so tm_mon 0 becomes wMonth 1.
    st->wYear = static_cast<WORD>(local.tm_year + 1900);
    st->wMonth = static_cast<WORD>(local.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st->wDay = static_cast<WORD>(local.tm_mday);
    st->wHour = static_cast<WORD>(local.tm_hour);
    st->wMinute = static_cast<WORD>(local.tm_min);
    st->wSecond = static_cast<WORD>(local.tm_sec);
    st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void Sleep(DWORD ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept rest back into req, so after a signal the wait resumes for what
    // is left only.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}
