#include "audio/engine/PacketIndex.h"

#include <algorithm>
#include <limits>

namespace loopdeck::audio {

namespace {

// Packets read while looking for the frontier again after a seek of the reader.
constexpr int kMaxSkippedPackets = 4096;
// Packets the background thread reads per hold of the lock (about 25 s of MP3,
// a millisecond or two of work): the longest a seek waits for it.
constexpr long kBackgroundChunk = 1000;

} // namespace

PacketIndex::PacketIndex(Entry first, std::int64_t firstSamples, std::int64_t spacing)
    : m_spacing(std::max<std::int64_t>(spacing, 1))
    , m_entries{first}
    , m_frontier(first)
    , m_nextSample(first.sample + std::max<std::int64_t>(firstSamples, 0))
{
}

PacketIndex::~PacketIndex()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void PacketIndex::buildInBackground(std::function<std::unique_ptr<Reader>(const std::atomic<bool> &stop)> open)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable() || m_complete)
        return;
    m_backgroundDone = false;
    m_thread = std::thread([this, open = std::move(open)]() mutable { runBackground(std::move(open)); });
}

void PacketIndex::runBackground(std::function<std::unique_ptr<Reader>(const std::atomic<bool> &stop)> open)
{
    std::unique_ptr<Reader> reader = open(m_stop);
    while (reader && !m_stop.load()) {
        std::lock_guard lock(m_mutex);
        if (m_complete || !extendLocked(*reader, std::numeric_limits<std::int64_t>::max(), kBackgroundChunk, &m_stop))
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_positioned == reader.get())
            m_positioned = nullptr;
        m_backgroundDone = true;
    }
    m_doneChanged.notify_all();
}

void PacketIndex::waitForBackground() const
{
    std::unique_lock lock(m_mutex);
    m_doneChanged.wait(lock, [this] { return m_backgroundDone; });
}

bool PacketIndex::extendTo(Reader &reader, std::int64_t target)
{
    std::lock_guard lock(m_mutex);
    // The caller's reader is used for decoding between extensions: never assume
    // it still stands where the last extension left it.
    m_positioned = nullptr;
    return extendLocked(reader, target, 0, nullptr);
}

bool PacketIndex::extendLocked(Reader &reader, std::int64_t target, long maxPackets, const std::atomic<bool> *stop)
{
    if (m_complete || m_frontier.sample > target)
        return true;
    if (m_positioned != &reader) {
        // Find the frontier packet again, then read on after it.
        m_positioned = nullptr;
        if (!reader.seekToByte(m_frontier.pos))
            return false;
        bool found = false;
        for (int i = 0; i < kMaxSkippedPackets && !found; ++i) {
            std::int64_t pos = 0, samples = 0;
            if (!reader.next(pos, samples))
                break;
            found = pos == m_frontier.pos;
        }
        if (!found) {
            if (!(stop && stop->load()))
                m_complete = true;
            return true;
        }
        m_positioned = &reader;
    }
    for (long n = 0; maxPackets <= 0 || n < maxPackets; ++n) {
        std::int64_t pos = 0, samples = 0;
        if (!reader.next(pos, samples) || pos <= m_frontier.pos || samples <= 0) {
            // The end, or not an ordinary next packet: the index stops here. A read
            // that failed because the build was stopped says nothing about the file.
            m_positioned = nullptr;
            if (!(stop && stop->load()))
                m_complete = true;
            return true;
        }
        m_frontier = {pos, m_nextSample};
        m_nextSample += samples;
        if (m_frontier.sample >= m_entries.back().sample + m_spacing)
            m_entries.push_back(m_frontier);
        if (m_frontier.sample > target)
            return true;
    }
    return true;
}

PacketIndex::Lookup PacketIndex::lookup(std::int64_t target) const
{
    std::lock_guard lock(m_mutex);
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), target,
                               [](std::int64_t s, const Entry &e) { return s < e.sample; });
    if (it != m_entries.begin())
        --it;
    return {*it, std::min(target, m_frontier.sample)};
}

PacketIndex::Entry PacketIndex::frontier() const
{
    std::lock_guard lock(m_mutex);
    return m_frontier;
}

bool PacketIndex::complete() const
{
    std::lock_guard lock(m_mutex);
    return m_complete;
}

std::size_t PacketIndex::keptEntries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace loopdeck::audio
