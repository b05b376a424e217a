#pragma once

// Marks the code that runs on a real-time path: the output callback and the sync
// and sample callbacks. Such code must not allocate, lock or wait. Every build
// keeps the depth per thread (code that could wait for another thread asks
// inRealtimeScope() and gives way instead). The engine tests' program replaces
// operator new and counts the allocations made inside a scope; the tests assert
// that count stays zero.

namespace loopdeck::audio {

int &realtimeDepth();

class RealtimeScope
{
public:
    RealtimeScope() { ++realtimeDepth(); }
    ~RealtimeScope() { --realtimeDepth(); }
    RealtimeScope(const RealtimeScope &) = delete;
    RealtimeScope &operator=(const RealtimeScope &) = delete;
};

// True while the calling thread is inside a RealtimeScope.
inline bool inRealtimeScope() { return realtimeDepth() > 0; }

} // namespace loopdeck::audio
