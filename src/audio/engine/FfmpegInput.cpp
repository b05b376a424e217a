#include "audio/engine/FfmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

constexpr int kInputBufferSize = 1 << 15;

// Where the demuxer should see a RIFF WAVE file end: after its last chunk, when
// bytes that hold no chunk follow (zeros left by a copy, or by a recorder that
// preallocated space, inside the RIFF chunk or after it). The WAV demuxer looks for
// chunks there and walks such bytes 8 at a time: over a second for 64 MB, minutes
// for a few GB. The audio is the data chunk's, as its size states: trailing zeros
// the data chunk counts are silence and stay. Anything not plainly laid out this
// way is left to the demuxer whole.
std::int64_t wavEnd(int fd, std::int64_t fileSize)
{
    unsigned char head[12];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0
        || std::memcmp(head + 8, "WAVE", 4) != 0)
        return fileSize;
    const std::int64_t riffSize = AV_RL32(head + 4);
    // A writer may have left the RIFF size too small: the data chunk's end counts too.
    std::int64_t end = std::min(fileSize, 8 + riffSize + (riffSize & 1));
    bool sawData = false;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < 1024 && at + 8 <= std::max(end, sawData ? 0 : fileSize); ++chunk) {
        unsigned char header[8];
        if (::pread(fd, header, sizeof header, off_t(at)) != ssize_t(sizeof header))
            return fileSize;
        const bool named = std::all_of(header, header + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
        if (!named)
            return sawData ? at : fileSize; // no chunk from here on
        const std::int64_t size = AV_RL32(header + 4);
        const std::int64_t next = at + 8 + size + (size & 1);
        if (!sawData && std::memcmp(header, "data", 4) == 0) {
            // A size of 0 or all ones stands for "until the end of the file".
            if (size == 0 || size == 0xFFFFFFFF)
                return fileSize;
            sawData = true;
            end = std::min(fileSize, std::max(end, next));
        }
        at = next;
    }
    return sawData ? end : fileSize;
}

} // namespace

FfmpegInput::~FfmpegInput()
{
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0)
        ::close(fd);
}

bool FfmpegInput::open(const std::string &path)
{
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = wavEnd(fd, st.st_size);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kInputBufferSize));
    if (!buffer)
        return false;
    io = avio_alloc_context(buffer, kInputBufferSize, 0, this, &FfmpegInput::read, nullptr, &FfmpegInput::seek);
    if (!io) {
        av_free(buffer);
        return false;
    }
    return true;
}

AVFormatContext *FfmpegInput::openDemuxer(const std::string &path, const AVInputFormat *format)
{
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {&FfmpegInput::interrupted, this};
    // On failure this frees the context (not the reader) and nulls it.
    if (avformat_open_input(&context, path.c_str(), format, nullptr) < 0)
        return nullptr;
    return context;
}

int FfmpegInput::read(void *opaque, std::uint8_t *buf, int bufSize)
{
    auto *in = static_cast<FfmpegInput *>(opaque);
    if (in->cancelled())
        return AVERROR_EXIT;
    const std::int64_t want = std::min<std::int64_t>(bufSize, in->size - in->pos);
    if (want <= 0)
        return AVERROR_EOF;
    ssize_t n = 0;
    do {
        n = ::pread(in->fd, buf, std::size_t(want), off_t(in->pos));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    in->pos += n;
    return int(n);
}

std::int64_t FfmpegInput::seek(void *opaque, std::int64_t offset, int whence)
{
    auto *in = static_cast<FfmpegInput *>(opaque);
    std::int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return in->size;
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = in->pos + offset;
        break;
    case SEEK_END:
        to = in->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    in->pos = to;
    return to;
}

int FfmpegInput::interrupted(void *opaque)
{
    return static_cast<const FfmpegInput *>(opaque)->cancelled() ? 1 : 0;
}

} // namespace loopdeck::audio
