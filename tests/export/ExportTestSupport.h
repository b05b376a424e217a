#pragma once

// Fixtures and measurements shared by the export tests: a source of silence with
// one-frame clicks at known frames, a decoder of whatever was written, and the
// click finder that tells where in the source a decoded frame came from.

#include "audio/engine/DecodeStream.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace loopdeck::test {

struct Decoded
{
    bool ok = false;
    audio::ChannelInfo info;
    std::vector<std::int16_t> pcm;
    std::int64_t frames() const { return info.channels ? std::int64_t(pcm.size()) / info.channels : 0; }
};

// A 16-bit WAV file at `info` of `frames` frames: silence with a click (a short
// pulse near full scale, every channel) peaking at each of `clicks`.
void writeClickWav(const QString &path, audio::ChannelInfo info, std::int64_t frames,
                   const std::vector<std::int64_t> &clicks);

// The whole file through the player's own decoder.
Decoded decodeFile(const std::string &path);

// Frames of the first channel whose level stands out (above `threshold`) and is
// the loudest within ±`spread` frames: one per click, also after a lossy codec
// has smeared it.
std::vector<std::int64_t> findClicks(const Decoded &d, int spread = 64, int threshold = 32768 / 3);

// The bytes of a file, empty when it cannot be read.
QByteArray fileBytes(const QString &path);

} // namespace loopdeck::test
