#pragma once

#include "audio/engine/DecodeStream.h"
#include "audio/engine/PacketIndex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace loopdeck::audio {
struct FfmpegInput;
}

// The general FFmpeg decode stream (every format but Ogg Vorbis, which has its own).
//
// Time inside the stream is counted in "timeline samples": sample t is the t-th frame
// the decoder produces when fed the file's packets from the first one, including the
// encoder's priming and padding. The stream delivers the range [m_start, m_end) of
// that timeline, which trims what the file says is priming or padding. Every read,
// linear or after a seek, comes from decoding forward from a packet whose timeline
// sample is known exactly and counting samples, so a seek lands on the same samples a
// linear decode gives.
//
// How the timeline sample of a packet is known depends on the container:
// - raw MPEG audio and ADTS ("byte-indexed"): the demuxer's timestamps after a seek
//   are estimates, so an index of packet byte positions and their sample numbers is
//   built by a demux-only scan (at open when the length needs it; else in the
//   background from prepareSeeks(), and by any seek as far as it needs). The index
//   keeps one packet a second; a seek goes to the byte position of the kept packet
//   before it and reads packet headers forward to the packet holding its target;
// - other containers: packet timestamps are exact (ASF's millisecond stamps are
//   snapped to the codec's frame grid), so seeks go by timestamp.
//
// The stream's parts live in files of their own: the file input (FfmpegInput), the
// length found at open (FfmpegDecodeLength.cpp), seeking (FfmpegDecodeSeek.cpp)
// and the seek index with its packet readers (FfmpegSeekIndex.cpp); this class's
// own file opens the file and decodes.
//
// Threads: one user at a time, like every DecodeStream.

namespace loopdeck::audio {

class FfmpegDecodeStream final : public DecodeStream
{
public:
    // Null when the file cannot be opened, has no audio stream, or nothing decodes,
    // or when `cancel` (if given) became true while it was being opened: reads of
    // the file then fail, so the open ends promptly. The flag is not looked at
    // after open() returns.
    static std::unique_ptr<FfmpegDecodeStream> open(const std::string &path,
                                                    const std::atomic<bool> *cancel = nullptr);
    ~FfmpegDecodeStream() override;

    bool isValid() const override { return true; }
    ChannelInfo info() const override { return m_info; }
    std::int64_t length() const override { return (m_end - m_start) * m_info.bytesPerFrame(); }
    bool seek(std::int64_t bytePosition) override;
    std::int64_t position() const override { return (m_pos - m_start) * m_info.bytesPerFrame(); }
    int read(std::int16_t *dst, int maxFrames) override;
    void prepareSeeks() override;
    std::int64_t concealedFrames() const override { return m_concealed; }

    // Whether the seek index covers the whole file (true for formats that need none),
    // and how many packets it keeps; for tests and benchmarks.
    bool seekIndexComplete() const;
    std::size_t seekIndexEntries() const;
    // Blocks until a background build of the seek index has ended.
    void waitForSeekIndex() const;

private:
    struct IndexReader;

    FfmpegDecodeStream();
    bool openFile(const std::string &path);
    bool findLength(const std::string &path, std::int64_t fileSize);
    bool measureEndFrom(std::int64_t sample, std::int64_t &end);

    int readAudioPacket();
    std::int64_t sampleOfPts(std::int64_t pts) const;

    bool positionAt(std::int64_t target);
    bool seekByIndex(std::int64_t want);
    bool seekByTime(std::int64_t want);
    bool ensureIndexed(std::int64_t target);
    bool openCodec();
    void resetDecoder();
    bool decodeNext();
    int convertFrame();

    std::unique_ptr<FfmpegInput> m_input; // the file, read for the demuxer
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_swr = nullptr;
    int m_swrFormat = -1;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    int m_tbNum = 1, m_tbDen = 1;
    ChannelInfo m_info;

    std::string m_path;
    bool m_byteIndexed = false;
    std::int64_t m_firstPacketPos = 0;
    std::unique_ptr<PacketIndex> m_index; // byte-indexed formats only

    std::int64_t m_firstPts = 0;    // timestamp of the first audio packet
    std::int64_t m_firstSample = 0; // its timeline sample
    std::int64_t m_grid = 0;        // frame grid for coarse timestamps (0 = exact stamps)
    std::int64_t m_preroll = 0;     // samples decoded and dropped before a seek target

    std::int64_t m_start = 0, m_end = 0, m_pos = 0; // timeline samples
    std::int64_t m_decodePos = 0; // timeline sample of the next decoded frame
    std::int64_t m_exactFrom = 0; // decoded output equals a linear decode from here on
    bool m_havePending = false;   // m_packet holds a packet not yet sent
    bool m_inputDone = false;     // the decoder has been told the input ended
    bool m_decoderDone = false;   // nothing more comes out
    std::int64_t m_concealed = 0; // frames read as silence for damage

    std::vector<std::int16_t> m_buf; // the last decoded frame, converted
    std::int64_t m_bufStart = 0;
    std::int64_t m_bufFrames = 0;
};

} // namespace loopdeck::audio
