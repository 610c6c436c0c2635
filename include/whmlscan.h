/*
 * whmlscan: static machine-learning scanner for Windows PE files.
 *
 * A host loads a model folder, then asks for a status and a random-forest
 * score per file. Usable from C and C++.
 *
 * Order of calls: SMASetLogInfo (optional, any time), SMACreateInstance
 * (optional), SMALoadTranningSet, then the analyses and conversions as often
 * as needed, and SMAReleaseInstance last. The library takes no locks around
 * the engine object or the log settings: a host must not release the
 * instance while another call runs, must not make two first calls at once,
 * and must not change the log settings while other calls log.
 *
 * No C++ exception ever leaves an export: a failed allocation, or an error
 * OpenCV raises while reading or scoring a model, is caught at the export,
 * which then returns its failure value (0 for the 1/0 exports, -1 for the
 * analysis and signature exports).
 */
#ifndef WHMLSCAN_H
#define WHMLSCAN_H

#include <stdint.h>

#if defined(_WIN32)
#define WHMLSCAN_API __declspec(dllimport)
#define WHMLSCAN_CALL __stdcall
#else
#define WHMLSCAN_API __attribute__((visibility("default")))
#define WHMLSCAN_CALL
#endif

#ifdef WHMLSCAN_BUILDING
#undef WHMLSCAN_API
#if defined(_WIN32)
#define WHMLSCAN_API __declspec(dllexport)
#else
#define WHMLSCAN_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the engine, equal to the library's file version. */
#define WHMLSCAN_VERSION "2.1.23242.1008"

/* Analysis status returned by the analysis exports. */
#define SMA_STATUS_ANALYSED 0  /* scored; the result record was written  */
#define SMA_STATUS_NOT_PE 1    /* not a PE image (also one whose PE test faulted) */
#define SMA_STATUS_DOTNET 7    /* a .NET assembly (COM descriptor): not scored */
#define SMA_STATUS_FAILED (-1) /* failure, or a refused PE file */

/* Security-directory state of an analysed file. */
#define SMA_SECURITY_DIR_NONE 0   /* no certificate-table directory */
#define SMA_SECURITY_DIR_INSIDE 1 /* its offset plus 12 lies within the file */
#define SMA_SECURITY_DIR_OUTSIDE (-1)

/* 12 bytes, little-endian, no gaps; written only on status 0. */
typedef struct SMA_ANALYSIS_RESULT {
    int32_t nPredictResult; /* always 0 */
    float fResultProb;      /* the model's raw output; no threshold applied */
    int32_t nSecurityDirState;
} SMA_ANALYSIS_RESULT;

/* The file as the host holds it: on Windows a file-mapping handle of the
 * file (CreateFileMapping), on POSIX an open, readable file descriptor
 * carried in the pointer, (void*)(intptr_t)fd. The host keeps ownership;
 * the library never closes it. */
typedef void* SMA_HANDLE;

/* UTF-16 code unit of the signature export's path. */
#ifdef __cplusplus
typedef char16_t SMA_WCHAR;
#else
typedef uint_least16_t SMA_WCHAR;
#endif

/* Creates the engine object when absent. 1 when it exists, 0 when its
 * creation failed (logged). */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMACreateInstance(void);

/* Destroys the engine object and its model; 1 in every case. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAReleaseInstance(void);

/* Loads the model (and for model version 1 the API lists) from folder.
 * reserved is not read. encrypted: 0 when the files are stored plain.
 * 1 loaded, 0 failed.
 * - A model document that OpenCV cannot parse, or whose first node is not a
 *   forest (OpenCV raises its error for both): 0 with an ERROR line, and the
 *   model loaded before stays in place with its model version and its limit
 *   on imported-name length, so it scores as before.
 * - A document without any node loads no forest: 1, and later analyses
 *   answer as without a model.
 * - A folder of 243 characters or more, for any model version (the longest
 *   name formed in it, a list or model name with ".tmp", must fit in 259
 *   characters): 0 with "Fail to invalid parameter", nothing changed.
 * - Each version-1 load appends to the API lists; they are never emptied. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMALoadTranningSet(const char* folder, void* reserved, int32_t encrypted,
                                                      int32_t modelVersion);

/* Model-file conversion into and out of the encrypted container.
 * 1 converted, 0 failed (logged). */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAEncryptWhmFile(const char* source, const char* destination);
WHMLSCAN_API int32_t WHMLSCAN_CALL SMADecryptWhmFile(const char* source, const char* destination);

/* Analysis of one file; result may be NULL. Returns an SMA_STATUS_ value.
 * The result record is written only on status 0; on 1, 7 and -1 the host's
 * record is left as it was.
 * - Without a usable model (none loaded, or a document without a forest),
 *   a PE file that parses answers -1 with an ERROR line and no result
 *   record.
 * - Model version 1 scores 79 features and needs its Malicious and Benign
 *   lists to hold 60 names together; otherwise -1 with an ERROR line and no
 *   result record. A module whose only list match is the Malicious name
 *   _CorDllMain is not scored: status 0 with fResultProb 0.0.
 * - A forest whose number of variables is not the version's width (79 for
 *   model version 1, 30 otherwise) makes OpenCV refuse the sample: -1 with
 *   an ERROR line, no result record.
 * - The predictor fills one row of its own and never writes outside it;
 *   the score is the forest's output, unchanged. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisByFile(const char* path, SMA_ANALYSIS_RESULT* result);
/* As above for a file the host already holds open (an SMA_HANDLE); path is
 * for messages, size is the file's size in bytes. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisByHandle(SMA_HANDLE file, const char* path, uint32_t size,
                                                                  SMA_ANALYSIS_RESULT* result);

/* Whether the verified code signature embedded in a file (or its nested
 * second signature) names a trusted publisher: 1 yes, 0 another publisher,
 * -1 no usable signature (missing or unsigned file, a file changed after
 * signing, an untrusted root, a certificate not for code signing). path is
 * UTF-16. On Windows the system's trust service judges the signature and
 * its roots; on POSIX the roots come from OpenSSL's default store
 * (SSL_CERT_FILE and SSL_CERT_DIR replace it). Revocation is not checked. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetDigitalSignInfoByPath(const SMA_WCHAR* path);

/* Log settings: folder, base name of the log files and module name shown in
 * each line (each at most 259 characters), and the detail switch (not 0:
 * detailed lines of each analysis). An empty folder restores the default
 * folder ("Logs" beside the executable) and, with it, an empty module name
 * the default module name (the executable's file name); a module name left
 * empty beside a folder the host set stays empty. An empty base name becomes
 * "whLog". A NULL string, or one longer than 259 characters, leaves that
 * setting empty, as an empty string does; nothing is cut. unused has no
 * effect. Never creates the engine object. */
WHMLSCAN_API void WHMLSCAN_CALL SMASetLogInfo(const char* folder, const char* logName, const char* moduleName,
                                              int32_t unused, int32_t detailLog);

/* Reserved entry points: they read nothing and return 1. */
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisClassification(void);
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisDataByFile(void);
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisDataByHandle(void);
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisFeature(void);

#ifdef __cplusplus
}
#endif

#endif /* WHMLSCAN_H */
