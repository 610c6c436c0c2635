// Model files into and out of the encrypted container.
#include "AriaFile.h"
#include "LogEx.h"
#include "LogText.h"
#include "PathType.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

// True when both paths name one existing file (also through a link), so
// that writing the destination would empty the source.
bool IsSameFile(const char* source, const char* destination) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE a = CreateFileA(source, 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (a == INVALID_HANDLE_VALUE) return false;
    HANDLE b = CreateFileA(destination, 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (b == INVALID_HANDLE_VALUE) {
        CloseHandle(a);
        return false;
    }
    FILE_ID_INFO idA{}, idB{};
    const bool same = GetFileInformationByHandleEx(a, FileIdInfo, &idA, sizeof(idA)) &&
                      GetFileInformationByHandleEx(b, FileIdInfo, &idB, sizeof(idB)) &&
                      idA.VolumeSerialNumber == idB.VolumeSerialNumber &&
                      memcmp(&idA.FileId, &idB.FileId, sizeof(idA.FileId)) == 0;
    CloseHandle(b);
    CloseHandle(a);
    return same;
}

typedef int (*ContainerRoutine)(const char* source, const char* destination, char* message);

// The steps both directions share; the encryption's start and end lines
// also name the destination. A routine that creates its destination anew
// removes what it made itself (createsAnew): whatever then lies under the
// name is not this call's to delete.
int ConvertWhmFile(const char* funcName, const char* routineName, ContainerRoutine routine, bool logDestination,
                   bool createsAnew, const char* source, const char* destination) {
    if (logDestination)
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_INFO, "start, %s, %s", ShownInLog(source), ShownInLog(destination));
    else
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_INFO, "start, %s", ShownInLog(source));

    if (source == nullptr || source[0] == '\0' || destination == nullptr || destination[0] == '\0') {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid parameter");
        return 0;
    }
    if (GetPathType(source) == PATH_TYPE_NONE) {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR, "Fail to exist file, Path : %s", source);
        return 0;
    }
    // A device, FIFO or socket is neither read nor written (a FIFO would
    // block, a device never end) and never deleted.
    for (const char* path : {source, destination}) {
        if (GetPathType(path) == PATH_TYPE_OTHER) {
            CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR, "Fail to convert, not a plain file, Path : %s", path);
            return 0;
        }
    }
    // Opening the destination for writing would empty the source, and the
    // clean-up below would delete it.
    if (IsSameFile(source, destination)) {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to convert, source and destination are the same file, Source : %s, Destination : %s", source,
                    destination);
        return 0;
    }

    char message[ARIA_MESSAGE_CHARS] = {};
    int result = routine(source, destination, message);
    if (result == 0) {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR, "Fail to %s == FALSE, ErrMsg : %s", routineName, message);
        if (!createsAnew && GetPathType(destination) == PATH_TYPE_FILE) DeleteFileA(destination);
        result = 0;
    }

    if (logDestination)
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_INFO, "end, %s, %s", source, destination);
    else
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_INFO, "end, %s", source);
    return result;
}

}  // namespace

int CWHAvStaticMLAnalysisCore::EncryptWhmFile(const char* source, const char* destination) {
    return ConvertWhmFile("CWHAvStaticMLAnalysisCore::EncryptWhmFile", "AriaEnCryptFile", AriaEnCryptFile, true, false,
                          source, destination);
}

int CWHAvStaticMLAnalysisCore::DecryptWhmFile(const char* source, const char* destination) {
    return ConvertWhmFile("CWHAvStaticMLAnalysisCore::DecryptWhmFile", "AriaDeCryptFile", AriaDeCryptFile, false, false,
                          source, destination);
}

int CWHAvStaticMLAnalysisCore::DecryptWhmFileToTemporary(const char* source, const char* temporary) {
    return ConvertWhmFile("CWHAvStaticMLAnalysisCore::DecryptWhmFile", "AriaDeCryptFile", AriaDeCryptFileToNewFile,
                          false, true, source, temporary);
}
