#pragma once

#include <cstdint>
#include <string>

// The length an MP3 encoder recorded in its first frame (Xing/Info tag with an
// optional LAME extension), read straight from the file so that opening a long
// file needs no scan. Positions are in samples of the decoder's output, whose
// first sample is the first sample of the first audio frame after the tag frame.

namespace loopdeck::audio {

struct Mp3HeaderLength
{
    std::int64_t tagFramePos = -1;   // byte offset of the frame that holds the tag
    std::int64_t firstAudioPos = -1; // byte offset of the frame after it
    std::int64_t frames = 0;         // audio frames the encoder wrote
    std::int64_t bytes = 0;          // bytes of audio the encoder wrote (0 = not recorded)
    int samplesPerFrame = 0;
    bool hasLame = false;
    int encoderDelay = 0;            // samples the encoder put in front
    int encoderPadding = 0;          // samples the encoder appended
};

// Reads the tag; false when the file has none (or it makes no sense), in which case
// the length must be found by scanning the packets.
bool readMp3HeaderLength(const std::string &path, Mp3HeaderLength &out);

// The decoder adds this many samples of delay in front of the encoder's own.
constexpr int kMp3DecoderDelay = 529;

} // namespace loopdeck::audio
