#ifndef WH_FOLDED_NAME_H
#define WH_FOLDED_NAME_H

// Whole-name comparison of DLL and section names with only A to Z folded;
// no multibyte handling.
bool EqualsFolded(const char* name, const char* literal);

#endif
