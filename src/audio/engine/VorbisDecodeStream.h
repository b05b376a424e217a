#pragma once

#include "audio/engine/DecodeStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Ogg Vorbis through libvorbisfile, whose length (ov_pcm_total) and seeking
// (ov_pcm_seek) follow the granule positions exactly, including the trimmed start
// and end. Channels come out in the WAV order (L R C LFE ...) every other decoder
// gives, not in Vorbis' own order (L C R ...).
//
// Threads: one user at a time, like every DecodeStream.

struct OggVorbis_File;

namespace loopdeck::audio {

class VorbisDecodeStream final : public DecodeStream
{
public:
    // Null when the file is not a seekable Ogg Vorbis stream with one format
    // throughout, or when `cancel` (if given) became true while it was being
    // opened: reads of the file then fail, so the open ends promptly. The flag is
    // not looked at after open() returns.
    static std::unique_ptr<VorbisDecodeStream> open(const std::string &path,
                                                    const std::atomic<bool> *cancel = nullptr);
    ~VorbisDecodeStream() override;

    bool isValid() const override { return true; }
    ChannelInfo info() const override { return m_info; }
    std::int64_t length() const override { return m_frames * m_info.bytesPerFrame(); }
    bool seek(std::int64_t bytePosition) override;
    std::int64_t position() const override { return m_pos * m_info.bytesPerFrame(); }
    std::int64_t concealedFrames() const override { return m_concealed; }
    int read(std::int16_t *dst, int maxFrames) override;

private:
    struct Input;

    VorbisDecodeStream();

    std::unique_ptr<OggVorbis_File> m_file;
    bool m_opened = false;
    ChannelInfo m_info;
    std::int64_t m_frames = 0; // total length in frames
    std::int64_t m_pos = 0;    // frames
    std::int64_t m_concealed = 0; // frames read as silence for damage
    std::int64_t m_silenceDue = 0; // frames lost in a hole, still to be read as silence
    std::vector<std::int16_t> m_scratch; // Vorbis-ordered samples before reordering
};

} // namespace loopdeck::audio
