#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace loopdeck::audio {

// The seek index of a file whose packets carry no exact time (raw MPEG audio,
// ADTS): where a packet starts in the file and which timeline sample it decodes to
// first, found by reading the packets in order without decoding them.
//
// Only one packet about every `spacing` samples is kept (about 16 bytes a second
// of audio, instead of 16 bytes a packet), plus the last packet read, the
// "frontier". A seek starts at the kept packet at or before its target and reads
// the packets after it forward, counting their samples, to the same packet a full
// index would have named (lookup() gives the bound for that walk).
//
// Extending reads the file through a Reader. The index can be built in the
// background by a thread with a reader of its own (buildInBackground), while the
// stream's own thread extends it itself as far as a seek needs (extendTo): both
// take the same lock, the background thread a chunk of packets at a time, so the
// seek never waits for more than one chunk of the background's work.
//
// Threads: any; every member takes the lock. The background thread is stopped and
// joined by the destructor.
class PacketIndex
{
public:
    struct Entry
    {
        std::int64_t pos = 0;    // byte offset of the packet in the file
        std::int64_t sample = 0; // timeline sample of its first decoded frame
    };

    // Reads packet headers of one audio stream, in file order.
    class Reader
    {
    public:
        virtual ~Reader() = default;
        // Puts the reader so that next() returns packets from byte `pos` on.
        virtual bool seekToByte(std::int64_t pos) = 0;
        // The next packet: its byte position and how many samples it decodes to
        // (0 when not known). False at the end of the file or on a read error.
        virtual bool next(std::int64_t &pos, std::int64_t &samples) = 0;
    };

    // `first` is the first audio packet, decoding to `firstSamples` samples.
    PacketIndex(Entry first, std::int64_t firstSamples, std::int64_t spacing);
    ~PacketIndex();
    PacketIndex(const PacketIndex &) = delete;
    PacketIndex &operator=(const PacketIndex &) = delete;

    // Starts a thread that opens its own reader with `open` (which gets the stop
    // flag, to abandon a slow open) and extends the index to the end of the file.
    // A second call does nothing.
    void buildInBackground(std::function<std::unique_ptr<Reader>(const std::atomic<bool> &stop)> open);

    // Extends with `reader` until the index holds a packet past timeline sample
    // `target`, or the whole file. False when the reader failed to seek.
    bool extendTo(Reader &reader, std::int64_t target);

    struct Lookup
    {
        Entry entry;           // the kept packet at or before the target
        std::int64_t lastSample; // walk forward no further than the packet starting here
    };
    // Where a seek to `target` starts. Call extendTo(target) first.
    Lookup lookup(std::int64_t target) const;

    // The last packet read so far (the last packet of the file once complete()).
    Entry frontier() const;
    bool complete() const;
    std::size_t keptEntries() const;
    // Blocks until the background build has ended (tests and benchmarks).
    void waitForBackground() const;

private:
    // With the lock held; at most `maxPackets` packets (≤ 0: no bound). Returns
    // false when the reader failed to seek.
    bool extendLocked(Reader &reader, std::int64_t target, long maxPackets, const std::atomic<bool> *stop);
    void runBackground(std::function<std::unique_ptr<Reader>(const std::atomic<bool> &stop)> open);

    const std::int64_t m_spacing;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries; // kept packets, in file order
    Entry m_frontier;             // the last packet read
    std::int64_t m_nextSample = 0; // timeline sample just after the frontier packet
    bool m_complete = false;
    const Reader *m_positioned = nullptr; // the reader that stands right after the frontier

    std::atomic<bool> m_stop{false};
    bool m_backgroundDone = true;
    mutable std::condition_variable m_doneChanged;
    std::thread m_thread;
};

} // namespace loopdeck::audio
