#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace loopdeck::audio {

// Float samples (full scale ±1) to and from the 16-bit samples the engine hands
// out. Values past full scale are clipped; 1.0 itself clips to 32767.
inline std::int16_t toPcm16(float v)
{
    return std::int16_t(std::lrint(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
}

inline float fromPcm16(std::int16_t v) { return float(v) * (1.0f / 32768.0f); }

} // namespace loopdeck::audio
