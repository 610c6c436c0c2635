// The parser's one bounds test and its one way of reading the mapped file.
#ifndef WH_PE_VIEW_H
#define WH_PE_VIEW_H

#include <cstring>

#include "whbounds.h"
#include "whplatform.h"

// Read-only bytes of a mapped file: the first `size` bytes at `base`.
class CPeView {
public:
    CPeView(const BYTE* base, DWORD size) : m_pBase(base), m_dwSize(size) {}

    // length bytes at offset lie within the file; the sum cannot wrap.
    bool Fits(uint64_t offset, uint64_t length) const { return WhFits(m_dwSize, offset, length); }

    // Copies a structure out of the view; false, with nothing read, when it
    // does not fit.
    template <class T>
    bool Read(uint64_t offset, T* out) const {
        if (!Fits(offset, sizeof(T))) return false;
        memcpy(out, m_pBase + offset, sizeof(T));
        return true;
    }

    bool Copy(uint64_t offset, void* out, uint64_t length) const {
        if (!Fits(offset, length)) return false;
        memcpy(out, m_pBase + offset, static_cast<size_t>(length));
        return true;
    }

    const BYTE* At(uint64_t offset) const { return m_pBase + offset; }
    DWORD Size() const { return m_dwSize; }

private:
    const BYTE* m_pBase;
    DWORD m_dwSize;
};

#endif
