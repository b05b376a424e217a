#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace loopdeck::audio {

// Lock-free ring for one producer thread and one consumer thread. Capacity is
// fixed at construction (the only allocation); push and pop never allocate, never
// block and never take a lock, so either side may be a real-time thread.
template <typename T>
class SpscRing
{
public:
    explicit SpscRing(std::size_t capacity)
        : m_buffer(capacity + 1)
    {
    }

    std::size_t capacity() const { return m_buffer.size() - 1; }

    // Producer side.
    std::size_t writeSpace() const
    {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        return (r + m_buffer.size() - w - 1) % m_buffer.size();
    }

    std::size_t push(const T *items, std::size_t count)
    {
        const std::size_t n = std::min(count, writeSpace());
        std::size_t w = m_write.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < n; ++i) {
            m_buffer[w] = items[i];
            w = w + 1 == m_buffer.size() ? 0 : w + 1;
        }
        m_write.store(w, std::memory_order_release);
        return n;
    }

    bool push(const T &item) { return push(&item, 1) == 1; }

    // Consumer side.
    std::size_t readAvailable() const
    {
        const std::size_t w = m_write.load(std::memory_order_acquire);
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        return (w + m_buffer.size() - r) % m_buffer.size();
    }

    // Copies up to count items without consuming them.
    std::size_t peek(T *items, std::size_t count) const
    {
        const std::size_t n = std::min(count, readAvailable());
        std::size_t r = m_read.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < n; ++i) {
            items[i] = m_buffer[r];
            r = r + 1 == m_buffer.size() ? 0 : r + 1;
        }
        return n;
    }

    const T *front() const { return readAvailable() ? &m_buffer[m_read.load(std::memory_order_relaxed)] : nullptr; }
    T *front() { return readAvailable() ? &m_buffer[m_read.load(std::memory_order_relaxed)] : nullptr; }

    std::size_t pop(T *items, std::size_t count)
    {
        const std::size_t n = peek(items, count);
        skip(n);
        return n;
    }

    bool pop(T &item) { return pop(&item, 1) == 1; }

    void skip(std::size_t count)
    {
        const std::size_t n = std::min(count, readAvailable());
        m_read.store((m_read.load(std::memory_order_relaxed) + n) % m_buffer.size(), std::memory_order_release);
    }

private:
    std::vector<T> m_buffer;
    alignas(64) std::atomic<std::size_t> m_write{0};
    alignas(64) std::atomic<std::size_t> m_read{0};
};

} // namespace loopdeck::audio
