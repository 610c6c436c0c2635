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

// Deletes a temporary file, but only a plain file: never a folder that
// happens to carry the name.
void DeleteTemporary(const char* path) {
    if (GetPathType(path) == PATH_TYPE_FILE) DeleteFileA(path);
}

}  // namespace

int CWHAvStaticMLAnalysisCore::LoadTranningSet(const char* folder, int encrypted, int modelVersion) {
    // A folder whose paths would not fit is refused before anything changes:
    // a cut path could name another file, even the stored file itself.
    if (folder == nullptr || folder[0] == '\0' || strlen(folder) + kLongestName >= kListPathChars) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid parameter");
        return 0;
    }
    const int previousVersion = ModelVersion;
    const DWORD previousLimit = MaxFuncNameLen;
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
    const char* readPath = modelPath;
    if (decrypt) {
        sprintf_s(tempPath, kListPathChars, "%s.tmp", modelPath);
        if (DecryptWhmFile(modelPath, tempPath) == 0)
            CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to DecryptWhmFile, Path : %s", modelPath);
        if (_access_s(tempPath, 0) != 0) {
            CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to exist file, Path : %s", tempPath);
            return 0;
        }
        readPath = tempPath;
    }

    // A document OpenCV cannot parse raises its error; the load then fails
    // and the model loaded before stays in place, scored as before: its
    // version and limit on imported names come back with it.
    cv::Ptr<cv::ml::RTrees> model;
    try {
        model = cv::Algorithm::load<cv::ml::RTrees>(readPath);
    } catch (const std::exception& e) {
        CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to load model, Path : %s, Error : %s", readPath,
                    OneLineErrorText(e.what()).c_str());
        if (decrypt) DeleteTemporary(tempPath);
        ModelVersion = previousVersion;
        MaxFuncNameLen = previousLimit;
        return 0;
    }
    m_pModel = model;
    if (decrypt) DeleteTemporary(tempPath);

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
                if (DecryptWhmFile(listPath, listTemp) == 0)
                    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to DecryptWhmFile, Path : %s", listPath);
                int loaded;
                try {
                    loaded = LoadApiList(listTemp, *l.list);
                } catch (...) {
                    DeleteTemporary(listTemp);  // no decrypted list stays behind
                    throw;
                }
                if (loaded == 0)
                    CLogEx::Log(kLoadName, LOG_OUT_BOTH, LOG_ERROR, "Fail to LoadApiList, Path : %s", listTemp);
                DeleteTemporary(listTemp);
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
