/*
 * Finds the first MPEG audio frame of a file and reads the length fields stored inside it.
 * readMp3HeaderLength steps over leading ID3v2 tags, loads one 8192-byte window and tries
 * parseFrameHeader at each 0xFF byte until a header fits. The frame size that parser computes then
 * bounds the reads of tag fields, whose positions depend on the frame's version and channel count
 * and on the flags before them.
 */
#include "audio/engine/FfmpegMp3Header.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace loopdeck::audio {

namespace {

// unique_ptr runs this only for a non-null handle, so each early return closes the file.
struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::uint32_t be32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct FrameHeader
{
    int version = 0; // 1 = MPEG-1, 2 = MPEG-2, 3 = MPEG-2.5
    int layer = 0;
    int rate = 0;
    int channels = 0;
    int size = 0; // bytes of the whole frame
    int samples = 0;
};

// Writes `f` only once the header's fields have passed the checks, so a rejected candidate leaves
// it as it was.
bool parseFrameHeader(std::uint32_t h, FrameHeader &f)
{
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return false;
    const int versionBits = (h >> 19) & 3;
    const int layerBits = (h >> 17) & 3;
    const int bitrateIndex = (h >> 12) & 15;
    const int rateIndex = (h >> 10) & 3;
    const int padding = (h >> 9) & 1;
    const int mode = (h >> 6) & 3;
    // Besides reserved values, this keeps the table lookups in range: layer bits 0 would give
    // layer 4, and rate index 3 or bitrate index 15 would read past a row. Bitrate index 0 states
    // no bitrate, so no size could be computed.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    f.layer = 4 - layerBits;
    static constexpr int kRates[3] = {44100, 48000, 32000};
    // Each later version halves the rate: 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
    f.rate = kRates[rateIndex] >> (f.version - 1);
    f.channels = mode == 3 ? 1 : 2;
    static constexpr int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    const int kbps = kBitrates[f.version == 1 ? 0 : 1][f.layer - 1][bitrateIndex];
    if (f.layer == 1) {
        f.samples = 384;
        f.size = (12 * kbps * 1000 / f.rate + padding) * 4;
    } else if (f.layer == 2 || f.version == 1) {
        f.samples = 1152;
        // The division must truncate before padding is added: 128 kbps at 44100 Hz gives 417
        // bytes, or 418 with padding.
        f.size = 144 * kbps * 1000 / f.rate + padding;
    } else {
        f.samples = 576;
        f.size = 72 * kbps * 1000 / f.rate + padding;
    }
    return f.size > 4;
}

} // namespace

bool readMp3HeaderLength(const std::string &path, Mp3HeaderLength &out)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;

    // Skip ID3v2 tags (there may be more than one in a row).
    std::int64_t offset = 0;
    for (int tags = 0; tags < 8; ++tags) {
        std::uint8_t id3[10];
        if (std::fseek(file.get(), long(offset), SEEK_SET) != 0 || std::fread(id3, 1, 10, file.get()) != 10)
            return false;
        if (std::memcmp(id3, "ID3", 3) != 0)
            break;
        // Size bytes carry seven bits each, so a set top bit means the size can't be trusted to
        // find the audio.
        if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)
            return false;
        // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257; with the 10-byte header the offset moves by
        // 267, or 277 when the flag announces a footer.
        const std::int64_t size = (std::int64_t(id3[6]) << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9];
        offset += 10 + size + ((id3[5] & 0x10) ? 10 : 0);
    }

    // The tag frame is the first frame; allow a little junk before it.
    std::vector<std::uint8_t> buf(8192);
    // The tag loop has read past `offset`, so the position must be set again.
    if (std::fseek(file.get(), long(offset), SEEK_SET) != 0)
        return false;
    const std::size_t got = std::fread(buf.data(), 1, buf.size(), file.get());
    FrameHeader frame;
    std::size_t at = 0;
    for (; at + 4 <= got; ++at) {
        if (buf[at] == 0xFF && parseFrameHeader(be32(&buf[at]), frame))
            break;
    }
    // The first test catches a search that found nothing; the second requires the whole frame in
    // the window, since later reads are checked only against the frame's end.
    if (at + 4 > got || at + std::size_t(frame.size) > got)
        return false;

    const std::uint8_t *f = &buf[at];
    // The tag sits after the Layer III side information, whose length varies with version and
    // channels.
    const int sideInfo = frame.version == 1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
    const std::uint8_t *x = f + 4 + sideInfo;
    const std::uint8_t *frameEnd = f + frame.size;
    if (frame.layer != 3 || x + 8 > frameEnd || (std::memcmp(x, "Xing", 4) != 0 && std::memcmp(x, "Info", 4) != 0))
        return false;

    const std::uint32_t flags = be32(x + 4);
    const std::uint8_t *p = x + 8;
    if (!(flags & 1) || p + 4 > frameEnd)
        return false;
    // Failures before this point leave `out` untouched; later ones can leave it partly filled, so
    // it counts only when the result is true.
    out = {};
    out.frames = be32(p);
    p += 4;
    if (flags & 2) {
        if (p + 4 > frameEnd)
            return false;
        out.bytes = be32(p);
        p += 4;
    }
    // Optional fields are packed without gaps, so each one present must be skipped for `p` to
    // reach the encoder name.
    if (flags & 4)
        p += 100;
    if (flags & 8)
        p += 4;
    out.tagFramePos = offset + std::int64_t(at);
    out.firstAudioPos = out.tagFramePos + frame.size;
    out.samplesPerFrame = frame.samples;

    // LAME extension: 9 bytes of encoder name, then delay and padding 12 bits each
    // at byte 21. Other encoders that write the same layout name themselves Lavf/Lavc.
    if (p + 24 <= frameEnd
        && (std::memcmp(p, "LAME", 4) == 0 || std::memcmp(p, "Lavf", 4) == 0 || std::memcmp(p, "Lavc", 4) == 0)) {
        // Bytes 0x24, 0x04, 0x80 give a delay of 0x240 = 576 and a padding of 0x480 = 1152.
        const std::uint32_t v = (std::uint32_t(p[21]) << 16) | (std::uint32_t(p[22]) << 8) | p[23];
        out.hasLame = true;
        out.encoderDelay = int(v >> 12);
        out.encoderPadding = int(v & 0xFFF);
    }
    return out.frames > 0;
}

} // namespace loopdeck::audio
