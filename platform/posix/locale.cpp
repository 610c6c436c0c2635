/*
 * Wide setlocale over the narrow one; the answer lives in a per-thread buffer until that thread
 * calls again.
 */
#include <clocale>

#include "internal.h"

wchar_t* _wsetlocale(int category, const wchar_t* locale) {
    thread_local std::wstring name;
    const std::string narrow = whplatform::WideToUtf8(locale);
    const char* result = setlocale(category, locale ? narrow.c_str() : nullptr);
    if (result == nullptr) return nullptr;
    name = whplatform::Utf8ToWide(result);
    return &name[0];
}
