// Shared pieces of the POSIX layer; not seen by engine code.
#ifndef WH_PLATFORM_POSIX_INTERNAL_H
#define WH_PLATFORM_POSIX_INTERNAL_H

#include "whplatform.h"

namespace whplatform {

// Records errno of a failed call as the thread's last error.
void SetLastErrorFromErrno();

// Closes h when it is a mutex handle of this layer; false otherwise.
bool CloseMutexHandle(HANDLE h);

// The view of MapViewOfFile that holds the address, if any.
bool FindView(const void* address, const void** base, size_t* length);

}  // namespace whplatform

#endif
