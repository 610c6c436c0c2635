/*
 * Whole-name equality of two NUL-terminated names, with only ASCII A to Z folded to lower case.
 */
#include "FoldedName.h"

bool EqualsFolded(const char* name, const char* literal) {
    for (;; ++name, ++literal) {
        unsigned char a = static_cast<unsigned char>(*name), b = static_cast<unsigned char>(*literal);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
        // The bytes were equal, so both names end here together.
        if (a == '\0') return true;
    }
}
