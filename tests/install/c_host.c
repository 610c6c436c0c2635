/* A C host built against the installed package: calls every export and
 * checks that its lines reached the log folder it set. */
#include <stdio.h>
#include <string.h>
#include <whmlscan.h>

int main(int argc, char** argv) {
    /* A NUL-terminated wide path in the library's SMA_WCHAR type, for the export that takes one. */
    static const SMA_WCHAR path16[] = {'n', 'o', 'n', 'e', 0};
    char log[4096], line[2048];
    FILE* f;
    int found = 0;
    SMA_ANALYSIS_RESULT result;
    /* The single argument is the log folder. Each exit code from 2 to 7 names the step that
       failed. */
    if (argc != 2) return 2;
    SMASetLogInfo(argv[1], "chost", "c_host", 0, 1);
    if (SMACreateInstance() != 1) return 3;
    /* These four take no arguments, and each must return 1. */
    if (SMAGetStaticMLAnalysisClassification() != 1 || SMAGetStaticMLAnalysisDataByFile() != 1 ||
        SMAGetStaticMLAnalysisDataByHandle() != 1 || SMAGetStaticMLAnalysisFeature() != 1)
        return 4;
    /* The results of these calls are only printed, not checked. */
    printf("load %d\n", SMALoadTranningSet(argv[1], NULL, 0, 2));
    printf("encrypt %d\n", SMAEncryptWhmFile("none", "none.enc"));
    printf("decrypt %d\n", SMADecryptWhmFile("none.enc", "none"));
    printf("by file %d\n", SMAGetStaticMLAnalysisByFile("none", &result));
    printf("by handle %d\n", SMAGetStaticMLAnalysisByHandle((SMA_HANDLE)(long)-1, "none", 0, &result));
    printf("signature %d\n", SMAGetDigitalSignInfoByPath(path16));
    if (SMAReleaseInstance() != 1) return 5;
    /* The log file name is the second argument to SMASetLogInfo plus ".01". */
    snprintf(log, sizeof log, "%s/chost.01", argv[1]);
    f = fopen(log, "r");
    if (f == NULL) return 6;
    while (fgets(line, sizeof line, f))
        if (strstr(line, "[c_host] [INFO] [SMASetLogInfo] ModuleName : libwhmlscan.so")) found = 1;
    fclose(f);
    printf("log line %s\n", found ? "found" : "missing");
    return found ? 0 : 7;
}
