#ifndef WH_LAUNCHER_LOG_WRITER_H
#define WH_LAUNCHER_LOG_WRITER_H

#include "LogOptions.h"
#include "LogSettings.h"

// The log files lie in this subfolder of the log folder.
#define LOG_SUBFOLDER L"WHLog"

// Appends one time-stamped line to "<folder>/WHLog/<LogName>.01" under the
// log mutex. 0 when the file was opened and the line handed to it, -1
// otherwise (also for a null folder).
int write_log(const WCHAR* folder, const WCHAR* line);

// Shifts WHLog/<LogName>.05 <- .04 <- ... <- .01, deleting the oldest. 0
// when run through, -1 for a null or empty folder or a failed rename.
int rotate_log(const WCHAR* folder);

// Bounded wide printf into a 260-code-unit buffer; cut, never overrun.
void FormatMaxPath(WCHAR* buffer, const WCHAR* format, ...);

#endif
