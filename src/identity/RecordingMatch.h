#pragma once

#include "identity/AudioFingerprint.h"

#include <optional>

namespace loopdeck {

// Whether two fingerprints are of one recording, and where the one stands
// against the other.
//
// The same recording in another file (renamed, another format or bitrate) has
// nearly the same length and, aligned, few differing bits in its items over the
// whole of it; another take or a piece that shares only some seconds differs in
// length or in most of its items. Aligning the items finds the offset to about
// an eighth of a second; the loudness of the first seconds then places it to the
// millisecond (encoders pad the start differently).
struct RecordingMatch
{
    // Differing bits of the aligned items, 0 … 1 (unrelated sound: about 0.5).
    double errorRate = 1;
    // Where the stored recording's moment t lies in the opened one: t + offset.
    double offsetSeconds = 0;
    // Whether the loudness refined the offset (else it is the items' alignment).
    bool refined = false;

    // More differing bits than this is another recording.
    static constexpr double kMaxErrorRate = 0.2;
    // How far apart two copies' starts may lie.
    static constexpr double kMaxOffsetSeconds = 6;
};

// Nothing when they are not one recording.
std::optional<RecordingMatch> matchRecording(const AudioFingerprint &stored, const AudioFingerprint &opened);

// The offset (in seconds, stored → opened) at which the two loudness envelopes
// agree best within ±searchMs of aroundSeconds; nothing when they do not agree
// (silence, too little overlap).
std::optional<double> alignEnvelopes(const std::vector<std::uint8_t> &stored, const std::vector<std::uint8_t> &opened,
                                     double aroundSeconds, int searchMs);

} // namespace loopdeck
