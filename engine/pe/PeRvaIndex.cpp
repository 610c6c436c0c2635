#include "PeRvaIndex.h"

#include <algorithm>
#include <set>

void CPeRvaIndex::Build(const std::vector<IMAGE_SECTION_HEADER>& headers) {
    m_vSegments.clear();
    struct Event {
        uint64_t at;
        int header;
        bool opens;
    };
    std::vector<Event> events;
    for (size_t i = 0; i < headers.size(); ++i) {
        const uint64_t start = headers[i].VirtualAddress;
        const uint64_t end = start + headers[i].SizeOfRawData;
        // The end is taken in 32 bits: one that reaches or passes 2^32 wraps
        // to or below the start, so such a header, like one without raw
        // data, holds no address.
        if (headers[i].SizeOfRawData == 0 || end >= 0xFFFFFFFFull + 1) continue;
        events.push_back({start, static_cast<int>(i), true});
        events.push_back({end, static_cast<int>(i), false});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::set<int> open;
    for (size_t e = 0; e < events.size();) {
        const uint64_t at = events[e].at;
        for (; e < events.size() && events[e].at == at; ++e) {
            if (events[e].opens)
                open.insert(events[e].header);
            else
                open.erase(events[e].header);
        }
        const int first = open.empty() ? -1 : *open.begin();
        if (m_vSegments.empty() || m_vSegments.back().header != first) m_vSegments.push_back({at, first});
    }
}

int CPeRvaIndex::Find(DWORD rva) const {
    auto it = std::upper_bound(m_vSegments.begin(), m_vSegments.end(), uint64_t{rva},
                               [](uint64_t v, const Segment& s) { return v < s.start; });
    if (it == m_vSegments.begin()) return -1;
    return std::prev(it)->header;
}
