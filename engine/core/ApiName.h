#ifndef WH_API_NAME_H
#define WH_API_NAME_H

#define API_NAME_CHARS 100

// One entry of the Alert, Benign and Malicious API lists.
struct API_NAME {
    char szName[API_NAME_CHARS];
};

#endif
