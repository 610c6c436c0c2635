// What the C run time does around DllMain on Windows: build the logger after
// every other static object of the library, then run the attach step; the
// logger's exit routine (registered by InitGlobalLogEx) runs at unload.
// This object is linked last into the shared library only.
#include "DllMain.h"
#include "LogEx.h"

namespace {

__attribute__((constructor)) void WhLibraryAttach() {
    InitGlobalLogEx();
    // Any address inside the library identifies it as its module handle.
    DllMain(reinterpret_cast<HINSTANCE>(&WhLibraryAttach), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void WhLibraryDetach() {
    DllMain(reinterpret_cast<HINSTANCE>(&WhLibraryAttach), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
