#include "audio/engine/SourceFactory.h"

#include "audio/engine/FfmpegDecodeStream.h"
#include "audio/engine/MidiStream.h"
#include "audio/engine/VorbisDecodeStream.h"
#include "common/AudioExtensions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

OpenedSource refused(OpenFailure failure, std::string reason)
{
    return {makeNullStream(std::move(reason)), failure};
}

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

bool isMidiPath(const std::string &path)
{
    std::size_t nameStart = path.find_last_of('/');
#ifdef _WIN32
    const std::size_t backslash = path.find_last_of('\\');
    if (backslash != std::string::npos && (nameStart == std::string::npos || backslash > nameStart))
        nameStart = backslash;
#endif
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return false;
    return isMidiExtension(std::string_view(path).substr(dot));
}

OpenedSource openSource(const std::string &path, const std::atomic<bool> *cancel, SourceOptions options)
{
    // Told apart for the user before the decoders see the file.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return refused(OpenFailure::Missing, std::strerror(errno));
    std::string reason;
    if (!isReadableRegularFile(path, &reason))
        return refused(S_ISREG(st.st_mode) ? OpenFailure::Unreadable : OpenFailure::NotRegularFile, reason);
    if (st.st_size == 0)
        return refused(OpenFailure::Empty, "the file is empty");

    if (isMidiPath(path)) {
        MidiOpenResult midi = openMidiStream(path, cancel, options.midiDecayTail);
        if (midi.cancelled)
            return refused(OpenFailure::Cancelled, "the open was cancelled");
        return {std::move(midi.stream), midi.ok ? OpenFailure::None : OpenFailure::NoAudio};
    }

    auto stream = openDecodeStream(path, cancel);
    if (cancel && cancel->load())
        return refused(OpenFailure::Cancelled, "the open was cancelled");
    if (!stream->isValid())
        return {std::move(stream), OpenFailure::NoAudio};
    if (stream->info().channels <= 0 || stream->length() <= 0)
        return refused(OpenFailure::NoAudio, "the file holds no audio");
    return {std::move(stream), OpenFailure::None};
}

SourceLength measureLength(const std::string &path, const std::atomic<bool> *cancel)
{
    // Opening is the measurement: a stream's length is known, exactly, from the
    // moment it exists, and opening reads no more of the file than finding that
    // length needs. One way of finding lengths keeps the list and the player agreed.
    const OpenedSource opened = openSource(path, cancel);
    SourceLength length;
    length.failure = opened.failure;
    if (!opened.ok()) {
        length.reason = opened.stream->failureReason();
        return length;
    }
    const ChannelInfo info = opened.stream->info();
    length.frames = opened.stream->length() / info.bytesPerFrame();
    length.sampleRate = info.rate;
    return length;
}

} // namespace loopdeck::audio
