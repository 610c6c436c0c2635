// whscan: command-line host of the whmlscan library.
//
// For now it sets the log, creates and releases the engine and shows where
// the library's log lines went.
#include <cstdio>
#include <cstring>
#include <string>

#include "whmlscan.h"

static void Usage() {
    std::fprintf(stderr,
                 "usage: whscan [--log-dir DIR] [--log-name NAME] [--module NAME] [--detail]\n"
                 "Sets the library's log, creates and releases the engine and\n"
                 "prints the log file its lines went to.\n");
}

int main(int argc, char** argv) {
    std::string logDir = "Logs-whscan", logName = "whscan", module = "whscan";
    int detail = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--log-dir" && i + 1 < argc) logDir = argv[++i];
        else if (a == "--log-name" && i + 1 < argc) logName = argv[++i];
        else if (a == "--module" && i + 1 < argc) module = argv[++i];
        else if (a == "--detail") detail = 1;
        else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }

    SMASetLogInfo(logDir.c_str(), logName.c_str(), module.c_str(), 0, detail);
    if (SMACreateInstance() != 1) {
        std::fprintf(stderr, "whscan: the engine could not be created\n");
        return 1;
    }
    SMAReleaseInstance();

    std::printf("engine %s created and released\n", WHMLSCAN_VERSION);
    std::printf("log file: %s/%s.01\n", logDir.c_str(), logName.c_str());
    return 0;
}
