#pragma once

#include "audio/engine/SpscRing.h"
#include "audio/engine/TempoStream.h"

#include <atomic>

namespace loopdeck::audio {

// What the feeder thread hands to the output callback for one playing stream:
// processed frames and, per rendered block, the source position they came from.
// The output callback keeps its own small history of blocks so that it can tell
// the source position of the frame now leaving the device.
struct TempoStream::PlayRing
{
    PlayRing(int channelCount, int capacityFrames)
        : channels(channelCount)
        , audio(std::size_t(capacityFrames) * std::size_t(channelCount))
        , blocks(std::size_t(capacityFrames / 64 + 8))
    {
    }

    const int channels;
    SpscRing<float> audio;
    SpscRing<BlockInfo> blocks;

    // Output-callback state.
    BlockInfo current;          // the block being played
    int currentLeft = 0;        // frames of it not yet played
    int fadeOutLeft = 0;        // frames of fade-out left before stale blocks are dropped
    std::int64_t consumed = 0;  // frames played in all
    struct Heard { std::int64_t at; double sourceFrame; double rate; std::int64_t generation; };
    std::array<Heard, 32> history{};
    int historyHead = 0;

    // Published by the output callback for any thread.
    std::atomic<std::int64_t> heardGeneration{-1};
    std::atomic<double> heardFrame{0};
    std::atomic<std::int64_t> consumedTotal{0};
    std::atomic<bool> starved{false};
    // Written by the feeder when the source ended: frames written in all by then.
    std::atomic<std::int64_t> endAt{-1};
    std::int64_t written = 0;   // feeder only
};

} // namespace loopdeck::audio
