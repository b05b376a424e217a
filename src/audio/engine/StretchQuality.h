#pragma once

#include <optional>
#include <string_view>

namespace loopdeck::audio {

// How the stretcher is built, the user's choice of sound against cost:
//   Fast:  Rubber Band's finer engine restricted to one short window; the
//          cheapest, and what every earlier version played.
//   Best:  the finer engine with its full multi-resolution windows: cleaner
//          tones and bass at slow speeds, several times the cost of Fast.
//   Voice: Best with the spectral envelope kept when the pitch moves, so a
//          transposed voice keeps its vowels. The envelope can only be kept by
//          the stretcher that moves the pitch, so in this mode the stretcher
//          shifts the pitch itself (set up for changing pitch without clicks)
//          instead of handing that to the resampler after it.
// The numbers are stored (presets): keep them.
enum class StretchQuality { Fast = 0, Best = 1, Voice = 2 };

// A stored number; anything unknown (a newer or damaged file) is Fast.
inline StretchQuality stretchQualityOf(int stored)
{
    return stored == 1 ? StretchQuality::Best : stored == 2 ? StretchQuality::Voice : StretchQuality::Fast;
}

// The command line's names: "fast", "best", "voice".
inline const char *stretchQualityName(StretchQuality quality)
{
    switch (quality) {
    case StretchQuality::Best: return "best";
    case StretchQuality::Voice: return "voice";
    case StretchQuality::Fast: break;
    }
    return "fast";
}

inline std::optional<StretchQuality> stretchQualityFromName(std::string_view name)
{
    for (const StretchQuality q : {StretchQuality::Fast, StretchQuality::Best, StretchQuality::Voice})
        if (name == stretchQualityName(q))
            return q;
    return std::nullopt;
}

} // namespace loopdeck::audio
