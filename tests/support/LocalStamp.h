#ifndef WH_TEST_LOCAL_STAMP_H
#define WH_TEST_LOCAL_STAMP_H

#include <time.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <string>

// The local time now, read from the C library, in the log's stamp format
// "YYYY-MM-DD hh:mm:ss:mmm": stamps compare as strings.
#if defined(_WIN32)
inline std::string LocalStampNow() {
    // The C library here has no clock_gettime with milliseconds: the
    // kernel's local time.
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char out[40];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return out;
}
#else
inline std::string LocalStampNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char out[40];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return out;
}
#endif

#endif
