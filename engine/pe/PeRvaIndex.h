// Maps a relative virtual address to the first section header, in table
// order, whose raw range [VirtualAddress, VirtualAddress + SizeOfRawData)
// holds it, in logarithmic time: a table of 65535 overlapping headers must
// not make every lookup of the walks scan them all. A short table is
// searched in place, which is faster than building the segments.
#ifndef WH_PE_RVA_INDEX_H
#define WH_PE_RVA_INDEX_H

#include <vector>

#include "whplatform.h"

class CPeRvaIndex {
public:
    // The headers must outlive the index (or its Clear).
    void Build(const std::vector<IMAGE_SECTION_HEADER>& headers);
    void Clear() {
        m_vSegments.clear();
        m_pShort = nullptr;
    }
    // Index of the first matching header, or -1.
    int Find(DWORD rva) const;

private:
    struct Segment {
        uint64_t start;  // the segment runs to the next one's start
        int header;      // -1 where no header matches
    };
    std::vector<Segment> m_vSegments;
    const std::vector<IMAGE_SECTION_HEADER>* m_pShort = nullptr;  // set for a short table
};

#endif
