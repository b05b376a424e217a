#pragma once

// Marks the code that runs on a real-time path: the output callback and the sync
// and sample callbacks. Such code must not allocate, lock or wait. Product builds
// only count; the test build replaces operator new and fails when it is called
// while the count is above zero.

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
