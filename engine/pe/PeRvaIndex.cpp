#include "PeRvaIndex.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace {
// Up to this many headers a lookup scans them.
const size_t kShortTable = 16;
}  // namespace

void CPeRvaIndex::Build(const std::vector<IMAGE_SECTION_HEADER>& headers) {
    Clear();
    if (headers.size() <= kShortTable) {
        m_pShort = &headers;
        return;
    }
    struct Event {
        uint64_t at;
        int header;
        bool opens;
    };
    std::vector<Event> events;
    events.reserve(2 * headers.size());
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
    m_vSegments.reserve(events.size() + 1);
    // The open headers, lowest index on top; a closed one leaves the heap
    // when it reaches the top.
    std::vector<char> isOpen(headers.size(), 0);
    std::vector<int> heapStore;
    heapStore.reserve(headers.size());
    std::priority_queue<int, std::vector<int>, std::greater<int>> open(std::greater<int>(), std::move(heapStore));
    for (size_t e = 0; e < events.size();) {
        const uint64_t at = events[e].at;
        for (; e < events.size() && events[e].at == at; ++e) {
            const int h = events[e].header;
            if (events[e].opens) {
                isOpen[static_cast<size_t>(h)] = 1;
                open.push(h);
            } else {
                isOpen[static_cast<size_t>(h)] = 0;
            }
        }
        while (!open.empty() && !isOpen[static_cast<size_t>(open.top())]) open.pop();
        const int first = open.empty() ? -1 : open.top();
        if (m_vSegments.empty() || m_vSegments.back().header != first) m_vSegments.push_back({at, first});
    }
}

int CPeRvaIndex::Find(DWORD rva) const {
    if (m_pShort != nullptr) {
        const std::vector<IMAGE_SECTION_HEADER>& headers = *m_pShort;
        for (size_t i = 0; i < headers.size(); ++i) {
            // The end in 32 bits, as the segments take it: a wrapped end
            // holds nothing.
            const uint64_t start = headers[i].VirtualAddress;
            if (start <= rva && rva < start + headers[i].SizeOfRawData &&
                start + headers[i].SizeOfRawData < 0x100000000ull)
                return static_cast<int>(i);
        }
        return -1;
    }
    auto it = std::upper_bound(m_vSegments.begin(), m_vSegments.end(), uint64_t{rva},
                               [](uint64_t v, const Segment& s) { return v < s.start; });
    if (it == m_vSegments.begin()) return -1;
    return std::prev(it)->header;
}
