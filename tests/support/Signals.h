#pragma once

#include "audio/engine/MemoryStream.h"
#include "audio/engine/TempoStream.h"

#include <cstdint>
#include <memory>
#include <vector>

// Known signals and measurements for the engine tests.
namespace loopdeck::audio::test {

std::vector<std::int16_t> sine(double hz, int rate, int channels, double seconds, double amplitude = 0.5);
std::vector<std::int16_t> noise(int rate, int channels, double seconds, unsigned seed = 1);
std::unique_ptr<MemoryStream> memory(std::vector<std::int16_t> samples, int rate, int channels);

// Pulls every frame of a decode-mode stream (bounded by maxFrames).
std::vector<std::int16_t> readAll(TempoStream &stream, std::int64_t maxFrames);
std::vector<std::int16_t> readFrames(TempoStream &stream, std::int64_t frames);

// Frequency of the first channel by interpolated zero crossings over [from, to).
double frequency(const std::vector<std::int16_t> &samples, int channels, int rate, std::int64_t from, std::int64_t to);
// The largest absolute difference between neighbouring samples of one channel.
int largestStep(const std::vector<std::int16_t> &samples, int channels, std::int64_t from, std::int64_t to);

double cents(double measured, double expected);

} // namespace loopdeck::audio::test
