#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace loopdeck::audio {

class TempoStream;

enum class SyncType { Position, End };

// Names one registration of a sync: which slot, and which use of that slot (a
// handle of a removed sync never matches the slot's next sync).
using SyncHandle = std::uint32_t;

// Called on the render thread (the feeder thread while playing, the caller's
// thread in decode mode). May call setPosition (a seamless jump at a mix-time
// sync), attribute setters, setSync/removeSync. Must not block or allocate.
using SyncCallback = void (*)(SyncHandle handle, TempoStream &stream, void *user);

// The syncs of one tempo stream. Positions here are source frames.
//
// Threads: add, remove and move from any thread, including a sync callback on
// the render thread; writers never wait for the render thread, and the render
// thread never waits for a writer. The rest is render thread only.
//
// Each sync is a slot of atomic words. Its `word` works as a sequence lock:
// (counter << 2) | state, where the counter grows with every set and move. The
// render thread reads the fields between two loads of `word` and keeps a copy
// only when both loads agree (a move changes only the frame, so a reading during
// a move is whole too).
class SyncTable
{
public:
    static constexpr std::size_t kSlots = 32;

    // 0 when every slot is taken.
    SyncHandle add(SyncType type, std::int64_t frame, SyncCallback callback, void *user, bool mixTime);
    bool remove(SyncHandle handle);
    // Moves a sync in place, so that it is never missing in between. False when
    // the handle is not a sync of this table. From a sync callback, a move that
    // meets a move of the same sync by another thread at that instant yields to
    // it; elsewhere it waits for the other move to finish (a few stores).
    bool move(SyncHandle handle, std::int64_t frame);

    // ---- Render thread.
    // The smallest frame of an armed position sync after `frame`, or
    // SyncHost::kNoSync.
    std::int64_t nextPositionFrame(std::int64_t frame);
    // Calls the armed position syncs at `frame` and disarms them. A sync removed
    // or moved since nextPositionFrame is seen as it is now; one moved to exactly
    // this frame still fires.
    void firePositionSyncs(std::int64_t frame, TempoStream &stream);
    // After a jump or seek to `frame`: the syncs that lie after it are armed.
    void rearm(std::int64_t frame);
    // Calls every end sync, each inside a RealtimeScope.
    void fireEndSyncs(std::int64_t endFrame, TempoStream &stream);

private:
    enum class SlotState : std::uint32_t { Free = 0, Setting = 1, Active = 2, Moving = 3 };

    // The `word` of a slot: a state in the low two bits, a counter above them.
    static constexpr std::uint32_t kStateMask = 3;
    static constexpr std::uint32_t kCounterStep = 4;
    static SlotState stateOf(std::uint32_t word) { return SlotState(word & kStateMask); }
    // The same counter with a new state.
    static std::uint32_t withState(std::uint32_t word, SlotState state)
    {
        return (word & ~kStateMask) | std::uint32_t(state);
    }

    // A handle is the slot number (1 … kSlots) in the low 8 bits and 24 bits of
    // the registration's counter above them; 0 is no sync.
    static SyncHandle makeHandle(std::uint32_t word, std::size_t slot)
    {
        return ((word >> 2) << 8) | std::uint32_t(slot + 1);
    }
    // kSlots for a handle that cannot name a slot.
    static std::size_t slotOf(SyncHandle handle)
    {
        const std::size_t slot = std::size_t(handle & 0xFF);
        return slot == 0 || slot > kSlots ? kSlots : slot - 1;
    }

    struct Slot
    {
        std::atomic<std::uint32_t> word{0};
        std::atomic<SyncHandle> handle{0};
        std::atomic<SyncType> type{SyncType::Position};
        std::atomic<std::int64_t> frame{0};
        std::atomic<SyncCallback> callback{nullptr};
        std::atomic<void *> user{nullptr};
        std::atomic<bool> mixTime{true};

        // Render thread only: the last consistent reading, and whether the sync
        // still lies ahead of the read position.
        struct Copy
        {
            std::uint32_t word = 0;
            bool active = false;
            SyncType type = SyncType::Position;
            std::int64_t frame = 0;
            SyncCallback callback = nullptr;
            void *user = nullptr;
            SyncHandle handle = 0;
        } seen;
        bool armed = false;
    };

    // Render thread: brings a slot's copy up to date; a sync that is new or has
    // moved is armed when it lies after `frame`.
    static void refresh(Slot &slot, std::int64_t frame);

    std::array<Slot, kSlots> m_slots;
};

} // namespace loopdeck::audio
