// Loading of the model folder: the random forest and, for model version 1,
// the three API lists.
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <memory>

#include "ApiListReader.h"
#include "LogText.h"
#include "LogEx.h"
#include "LogWriter.h"
#include "PathType.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

const char* const kLoadName = "CWHAvStaticMLAnalysisCore::LoadTranningSet";
const char* const kModelV1 = "aaaX001.whm";
const char* const kModelOther = "aaaX002.whm";
const char* const kAlertList = "aaaA001.whm";
const char* const kBenignList = "aaaB001.whm";
const char* const kMalList = "aaaM001.whm";

// List and temporary paths are formed in 259 characters, terminator included.
const size_t kListPathChars = MAX_PATH - 1;
// The longest file name formed in the folder: a list or model name plus ".tmp".
const size_t kLongestName = 1 + 11 + 4;

// How long a load waits for the decrypted copies' lock while another
// process of the user holds it; no other account can hold it.
const DWORD kCopyLockWaitMs = 60000;
const char* const kCopyMutexName = "Global\\WHAV_MODEL_COPY";

// Deletes a temporary copy, but only a plain file: never a folder, device,
// FIFO or socket that carries the name.
void DeleteTemporary(const char* path) {
    if (GetPathType(path) == PATH_TYPE_FILE) DeleteFileA(path);
}

// A decrypted copy that this load made (none while the path is null):
// deleted however the load ends.
struct TemporaryCopy {
    explicit TemporaryCopy(const char* copyPath) : path(copyPath) {}
    ~TemporaryCopy() { Delete(); }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    void Delete() {
        if (path != nullptr) DeleteTemporary(path);
        path = nullptr;
    }
    const char* path;
};

// The turn of this process at the decrypted copies: processes of one user
// decrypt, read and delete their copies one after the other, so two loads
// of one folder (under any spelling of it) never meet at a copy's name.
// One lock serves every folder: loads are rare and short, and a name per
// folder would need a path made canonical. A load that cannot have the
// lock in time goes on without it.
class CopyNameLock {
public:
    CopyNameLock() = default;
    ~CopyNameLock() { Release(); }
    CopyNameLock(const CopyNameLock&) = delete;
    CopyNameLock& operator=(const CopyNameLock&) = delete;

    void Take(const char* storedPath) {
        m_mutex = CreateMutexA(nullptr, FALSE, kCopyMutexName);
        if (m_mutex == nullptr) {
            CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_WARN, "Fail to create mutex, Path : %s, Error : %d", storedPath,
                        static_cast<int>(GetLastError()));
            return;
        }
        const DWORD wait = WaitForSingleObject(m_mutex, kCopyLockWaitMs);
        m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (!m_held)
            CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_WARN, "Fail to wait for mutex, Path : %s, Result : %u", storedPath,
                        static_cast<unsigned>(wait));
    }
    void Release() {
        if (m_held) ReleaseMutex(m_mutex);
        if (m_mutex != nullptr) CloseHandle(m_mutex);
        m_held = false;
        m_mutex = nullptr;
    }
    bool Held() const { return m_held; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

// What a load changes, put back unless the load succeeds: a load that
// fails, by its result or by an exception, leaves the engine scoring as
// before. The lists only grow during a load, so their old sizes suffice.
class LoadedState {
public:
    explicit LoadedState(CWHAvStaticMLAnalysisCore& core)
        : m_core(core),
          m_model(core.m_pModel),
          m_version(core.ModelVersion),
          m_limit(core.MaxFuncNameLen),
          m_alert(core.m_vAlertApiList.size()),
          m_benign(core.m_vBenignApiList.size()),
          m_mal(core.m_vMalApiList.size()) {}
    ~LoadedState() {
        if (m_kept) return;
        m_core.m_pModel = m_model;
        m_core.ModelVersion = m_version;
        m_core.MaxFuncNameLen = m_limit;
        Shrink(m_core.m_vAlertApiList, m_alert);
        Shrink(m_core.m_vBenignApiList, m_benign);
        Shrink(m_core.m_vMalApiList, m_mal);
    }
    LoadedState(const LoadedState&) = delete;
    LoadedState& operator=(const LoadedState&) = delete;
    void Keep() { m_kept = true; }

private:
    static void Shrink(std::vector<API_NAME>& list, size_t size) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
    }
    CWHAvStaticMLAnalysisCore& m_core;
    cv::Ptr<cv::ml::RTrees> m_model;
    int m_version;
    DWORD m_limit;
    size_t m_alert, m_benign, m_mal;
    bool m_kept = false;
};

}  // namespace

int CWHAvStaticMLAnalysisCore::LoadTranningSet(const char* folder, int encrypted, int modelVersion) {
    // A folder whose paths would not fit is refused before anything changes:
    // a cut path could name another file, even the stored file itself.
    if (folder == nullptr || folder[0] == '\0' || strlen(folder) + kLongestName >= kListPathChars) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid parameter");
        return 0;
    }
    LoadedState loaded(*this);
    ModelVersion = modelVersion;
    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_INFO, "start, ModelVersion : %d!!!", ModelVersion);
    MaxFuncNameLen = 0;

    char modelPath[MAX_PATH] = {};
    char tempPath[MAX_PATH] = {};
    const bool decrypt = encrypted != 0 && ModelVersion != 1;
    FormatMaxPath(modelPath, "%s" WH_PATH_SEP_STR "%s", folder, ModelVersion == 1 ? kModelV1 : kModelOther);
    if (_access_s(modelPath, 0) != 0) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to exist file, Path : %s", modelPath);
        return 0;
    }
    // The copy is made anew for each load, so that a file already under its
    // name is never read in its place. Under the lock nothing of another
    // load of this user is there, so what a failed decryption finds at the
    // name (a copy left by a crashed run, a planted file or link) is cleared,
    // a link without being followed, and the next load can succeed. Without
    // the lock the name may hold another process's copy and is left alone.
    auto decryptToCopy = [](const char* stored, const char* copy, const CopyNameLock& lock) {
        if (DecryptWhmFileToTemporary(stored, copy) != 0) return true;
        if (lock.Held()) DeleteFileA(copy);
        return false;
    };

    const char* readPath = modelPath;
    CopyNameLock modelLock;
    TemporaryCopy modelCopy(nullptr);
    if (decrypt) {
        sprintf_s(tempPath, kListPathChars, "%s.tmp", modelPath);
        modelLock.Take(modelPath);
        if (!decryptToCopy(modelPath, tempPath, modelLock)) {
            CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to DecryptWhmFile, Path : %s", modelPath);
            if (_access_s(tempPath, 0) != 0)
                CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to exist file, Path : %s", tempPath);
            return 0;
        }
        modelCopy.path = tempPath;
        readPath = tempPath;
    }

    // A document OpenCV cannot parse raises its error; the load then fails
    // and the model loaded before stays in place, scored as before.
    cv::Ptr<cv::ml::RTrees> model;
    try {
        model = cv::Algorithm::load<cv::ml::RTrees>(readPath);
    } catch (const std::exception& e) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to load model, Path : %s, Error : %s", readPath,
                    OneLineErrorText(e.what()).c_str());
        return 0;
    }
    modelCopy.Delete();
    modelLock.Release();
    // A document that yields no forest (no node, or a node OpenCV reads as
    // something else) fails as one it cannot parse does.
    if (model.empty() || model->empty()) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to load model, Path : %s, Error : no forest in the document", readPath);
        return 0;
    }
    m_pModel = model;

    if (ModelVersion == 1) {
        struct {
            const char* name;
            std::vector<API_NAME>* list;
        } lists[] = {{kAlertList, &m_vAlertApiList}, {kBenignList, &m_vBenignApiList}, {kMalList, &m_vMalApiList}};
        for (const auto& l : lists) {
            char listPath[MAX_PATH] = {};
            sprintf_s(listPath, kListPathChars, "%s" WH_PATH_SEP_STR "%s", folder, l.name);
            if (encrypted != 0) {
                char listTemp[MAX_PATH] = {};
                sprintf_s(listTemp, kListPathChars, "%s.tmp", listPath);
                // A list that fails to decrypt counts as missing: whatever
                // else lies under the temporary name is not read.
                CopyNameLock listLock;
                listLock.Take(listPath);
                if (!decryptToCopy(listPath, listTemp, listLock)) {
                    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to DecryptWhmFile, Path : %s", listPath);
                    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to LoadApiList, Path : %s", listTemp);
                    continue;
                }
                TemporaryCopy listCopy(listTemp);
                if (LoadApiList(listTemp, *l.list) == 0)
                    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to LoadApiList, Path : %s", listTemp);
            } else if (LoadApiList(listPath, *l.list) == 0) {
                CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to LoadApiList, Path : %s", listPath);
            }
        }
        MaxFuncNameLen = MaxFuncNameLen == 0 ? 200 : MaxFuncNameLen + 10;
    } else {
        MaxFuncNameLen = 200;
    }
    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_INFO, "MaxFuncNameLen : %d", static_cast<int>(MaxFuncNameLen));
    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_INFO, "end, ModelVersion : %d!!!", ModelVersion);
    loaded.Keep();
    return 1;
}

int CWHAvStaticMLAnalysisCore::LoadApiList(const char* path, std::vector<API_NAME>& list) {
    FILE* file = nullptr;
    if (fopen_s(&file, path, "rt") != 0 || file == nullptr) {
        CLogEx::Log("CWHAvStaticMLAnalysisCore::LoadApiList", LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to open file, Path : %s, Error : %d", path, static_cast<int>(GetLastError()));
        return 0;
    }
    // Closed also when the list cannot grow.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &fclose);
    char line[API_NAME_CHARS];
    while (ReadListLine(line, file) == 1) {
        const DWORD length = static_cast<DWORD>(_mbslen(reinterpret_cast<unsigned char*>(line)));
        if (length > MaxFuncNameLen) MaxFuncNameLen = length;
        API_NAME name = {};
        memcpy(name.szName, line, strnlen(line, API_NAME_CHARS - 1));
        list.push_back(name);
    }
    return 1;
}
