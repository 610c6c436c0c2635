#ifndef WH_LOG_WRITER_H
#define WH_LOG_WRITER_H

#include "LogOptions.h"
#include "LogSettings.h"

// Appends one time-stamped line to "<folder>/<LogName>.01" under the log
// mutex. 0 when the file was opened and the line handed to it, -1 otherwise
// (also for a null folder).
int write_log(const char* folder, const char* line);

// Shifts .05 <- .04 <- ... <- .01, deleting the oldest. 0 when run through,
// -1 for a null or empty folder or a failed rename.
int rotate_log(const char* folder);

// Bounded printf into a 260-character buffer; the result is cut, never
// overrun.
void FormatMaxPath(char* buffer, const char* format, ...) WH_PRINTF_FORMAT(2, 3);

#endif
