#include "audio/engine/DecodeStream.h"

#include "audio/engine/FfmpegDecodeStream.h"
#include "audio/engine/VorbisDecodeStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

class NullStream final : public DecodeStream
{
public:
    explicit NullStream(std::string reason) : m_reason(std::move(reason)) {}
    bool isValid() const override { return false; }
    ChannelInfo info() const override { return {}; }
    std::int64_t length() const override { return 0; }
    bool seek(std::int64_t) override { return false; }
    std::int64_t position() const override { return 0; }
    int read(std::int16_t *, int) override { return -1; }
    std::string failureReason() const override { return m_reason; }

private:
    std::string m_reason;
};

const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Ogg is recognised by its content, not its name, so a renamed file still gets the
// exact Vorbis decoder.
bool startsWithOggPage(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    const bool ogg = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    std::fclose(f);
    return ogg;
}

} // namespace

bool isReadableRegularFile(const std::string &path, std::string *reason)
{
    auto refuse = [&](const std::string &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Examined before it is opened: opening a device can act on it, and a FIFO
    // would wait for a writer.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(std::string("not an audio file but ") + kindOf(st.st_mode));
    // Non-blocking, in case it was replaced in between; then examined again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::strerror(errno));
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = st.st_mode;
    ::close(fd);
    if (!regular)
        return refuse(std::string("not an audio file but ") + kindOf(mode));
    return true;
}

std::unique_ptr<DecodeStream> makeNullStream(std::string reason)
{
    return std::make_unique<NullStream>(std::move(reason));
}

std::unique_ptr<DecodeStream> openDecodeStream(const std::string &path, const std::atomic<bool> *cancel)
{
    std::string reason;
    if (!isReadableRegularFile(path, &reason))
        return makeNullStream(std::move(reason));
    if (startsWithOggPage(path)) {
        if (auto vorbis = VorbisDecodeStream::open(path, cancel))
            return vorbis;
    }
    if (auto stream = FfmpegDecodeStream::open(path, cancel))
        return stream;
    if (cancel && cancel->load())
        return makeNullStream("the open was cancelled");
    return makeNullStream("not a file that can be decoded");
}

} // namespace loopdeck::audio
