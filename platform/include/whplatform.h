// The one header engine code includes for operating-system services, and
// the only place that tests the operating system.
//
// The engine is written against the Windows API names and types it was
// designed for. On Windows this header is the platform's own headers; on
// POSIX it declares the small set of substitutes in platform/posix, each
// with the behaviour the engine relies on. The layer's own extensions
// (whplatform/extensions.h) are declared for every target.
#ifndef WH_PLATFORM_H
#define WH_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "whplatform/compiler.h"

#if defined(_WIN32)

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <mbstring.h>
#include <process.h>
#include <shlobj.h>
#include <sys/stat.h>

#define WH_PATH_SEP '\\'
#define WH_PATH_SEP_STR "\\"

// The code unit of the code-page calls: WCHAR, 16 bits here.
typedef WCHAR WhUtf16Char;

#include "whplatform/win32/crt.h"

#else  // POSIX substitutes

#define WH_PATH_SEP '/'
#define WH_PATH_SEP_STR "/"

typedef char16_t WhUtf16Char;

#include "whplatform/posix/types.h"
#include "whplatform/posix/kernel.h"
#include "whplatform/posix/crt.h"
#include "whplatform/posix/pecoff.h"
#include "whplatform/posix/crypt.h"
#include "whplatform/posix/shell.h"

#endif  // POSIX

#include "whplatform/extensions.h"

#endif  // WH_PLATFORM_H
