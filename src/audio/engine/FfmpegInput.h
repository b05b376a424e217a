#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;

namespace loopdeck::audio {

// The file, read for the demuxer in place of FFmpeg's own file reader, which asks
// the system for the file's size every time a demuxer asks for it. The WAV demuxer
// asks twice for every 8 bytes it steps through where it looks for chunks, so a
// file with megabytes of zeros after its audio took a system call per 4 bytes
// (over a minute for 64 MB); here the size is taken once, when the file is opened,
// and a WAV file ends where its chunks end. While `cancel` is set and true, reads
// fail, which ends any demuxer loop.
//
// Private to the FFmpeg decode stream's files. Threads: one user at a time; only
// the cancel flag is read across threads.
struct FfmpegInput
{
    int fd = -1;
    std::int64_t size = 0; // as the demuxer sees it
    std::int64_t pos = 0;
    const std::atomic<bool> *cancel = nullptr;
    AVIOContext *io = nullptr;

    FfmpegInput() = default;
    FfmpegInput(const FfmpegInput &) = delete;
    FfmpegInput &operator=(const FfmpegInput &) = delete;
    ~FfmpegInput();

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // Opens the regular file at `path` and the reader over it.
    bool open(const std::string &path);

    // A demuxer that reads the file through this input (which must stay open as
    // long as the demuxer does; closing the demuxer leaves the input open).
    // `format` forces a demuxer; null lets FFmpeg probe. Null on failure.
    AVFormatContext *openDemuxer(const std::string &path, const AVInputFormat *format);

    static int read(void *opaque, std::uint8_t *buf, int bufSize);
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence);
    static int interrupted(void *opaque);
};

} // namespace loopdeck::audio
