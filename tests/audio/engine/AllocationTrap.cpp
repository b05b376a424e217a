// Replaces the global allocation functions of the engine test program: an
// allocation inside a RealtimeScope (output callback, sync and sample callbacks)
// is counted, and the tests assert the count stays zero.
#include "audio/engine/Realtime.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace loopdeck::audio::test {
std::atomic<long> realtimeAllocations{0};
}

namespace {

void *allocate(std::size_t size)
{
    if (loopdeck::audio::inRealtimeScope())
        loopdeck::audio::test::realtimeAllocations.fetch_add(1);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
