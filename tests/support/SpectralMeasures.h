#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Spectral measures of stretched sound, shared by the engine tests and the
// stretch-quality benchmark. Samples are 16-bit interleaved; only the first
// channel is measured, over [from, to) in frames, in Hann-windowed frames of
// 8192 that overlap by half.
namespace loopdeck::audio::test {

// Two steady tones of equal level, `amplitude` each.
std::vector<std::int16_t> twoTone(double hzA, double hzB, int rate, int channels, double seconds,
                                  double amplitude = 0.3);
// A sung vowel held at one pitch: the harmonics of f0 shaped by three formant
// resonances (about 700, 1220 and 2600 Hz, an open "ah"), with a slow vibrato
// so that no harmonic sits still. Transposed without keeping the formants, its
// spectral centroid moves with the pitch; kept, it stays.
std::vector<std::int16_t> vowel(double f0, int rate, int channels, double seconds);

// The share of the energy (0 … 1) that lies within ±widthHz of the given tones:
// 1 for the tones alone, less for every smear, sideband and noise a stretcher
// adds. The mean over the frames.
double tonePurity(const std::vector<std::int16_t> &samples, int channels, int rate,
                  std::initializer_list<double> tones, std::int64_t from, std::int64_t to, double widthHz = 20);

// The power-weighted mean frequency below maxHz, over all frames together.
double spectralCentroid(const std::vector<std::int16_t> &samples, int channels, int rate, std::int64_t from,
                        std::int64_t to, double maxHz = 5000);

} // namespace loopdeck::audio::test
