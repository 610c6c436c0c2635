// The library's static initialisation builds the logger before the loader
// calls DllMain for process attach; the logger's exit routine (registered
// by InitGlobalLogEx) runs at unload. Linked into the Windows library only,
// placed so that this runs after every other static object of the library.
#include "LogEx.h"

namespace {

const bool g_logBuilt = (InitGlobalLogEx(), true);

}  // namespace
