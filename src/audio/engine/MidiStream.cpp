#include "audio/engine/MidiStream.h"

#include "audio/engine/MidiRender.h"
#include "audio/engine/MidiSoundfont.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

// Larger than any real MIDI file by far; keeps a mislabelled huge file from being
// read into memory.
constexpr std::int64_t kMaxMidiFileBytes = std::int64_t(64) << 20;

MidiOpenResult failed(std::string reason, bool cancelled = false)
{
    return {makeNullStream(std::move(reason)), false, cancelled};
}

} // namespace

MidiStream::MidiStream(std::shared_ptr<MidiRender> render, bool decayTail)
    : m_render(std::move(render))
    , m_frames(decayTail ? m_render->frames() : std::min(m_render->frames(), m_render->song().endFrame))
{
}

MidiStream::~MidiStream() = default;

std::int64_t MidiStream::length() const
{
    return m_frames * 4;
}

bool MidiStream::seek(std::int64_t bytePosition)
{
    if (bytePosition < 0 || bytePosition > length())
        return false;
    m_frame = bytePosition / 4;
    return true;
}

int MidiStream::read(std::int16_t *dst, int maxFrames)
{
    if (m_frame >= m_frames)
        return 0;
    const int n = m_render->read(m_frame, dst, int(std::min<std::int64_t>(maxFrames, m_frames - m_frame)), m_interrupt);
    if (n > 0)
        m_frame += n;
    return n;
}

const MidiSong &MidiStream::song() const
{
    return m_render->song();
}

bool MidiStream::silent() const
{
    return m_render->silent();
}

MidiOpenResult openMidiStream(const std::string &path, const std::atomic<bool> *cancel, bool decayTail)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed("it is not a regular file");
    }
    if (st.st_size > kMaxMidiFileBytes) {
        ::close(fd);
        return failed("the file is too large for a MIDI file");
    }
    const std::string font = midiSoundfontPath();
    // A render is shared only by streams of the same file as it is now, with the
    // same font.
    const std::string key = path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.'
                            + std::to_string(st.st_mtim.tv_nsec) + '\n' + font;
    std::string error;
    bool wasCancelled = false;
    auto render = sharedMidiRender(key, [&]() -> std::shared_ptr<MidiRender> {
        std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            if (cancelled()) {
                wasCancelled = true;
                return nullptr;
            }
            const ssize_t n = ::read(fd, bytes.data() + got, std::min<std::size_t>(bytes.size() - got, 1 << 20));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break; // shorter than it said: parse what there is
            got += std::size_t(n);
        }
        bytes.resize(got);
        MidiParseResult parsed = parseMidi(bytes.data(), bytes.size());
        if (!parsed.ok()) {
            error = parsed.error;
            return nullptr;
        }
        auto song = std::make_shared<const MidiSong>(std::move(parsed.song));
        return std::make_shared<MidiRender>(std::move(song), font, midiSpillFolder());
    });
    ::close(fd);
    if (wasCancelled || cancelled())
        return failed("the open was cancelled", true);
    if (!render)
        return failed(error);
    auto stream = std::make_unique<MidiStream>(std::move(render), decayTail);
    if (stream->length() <= 0)
        return failed("the MIDI file holds no audio");
    return {std::move(stream), true, false};
}

std::string midiOpenNotice(const DecodeStream &stream)
{
    const auto *midi = dynamic_cast<const MidiStream *>(&stream);
    if (!midi)
        return {};
    std::string notice = takeMidiSoundfontNotice();
    if (midi->song().capped) {
        if (!notice.empty())
            notice += "; ";
        notice += "the MIDI file runs longer than 2 hours and plays only its first 2 hours";
    }
    return notice;
}

std::vector<MidiText> midiLyricsOf(const DecodeStream &stream)
{
    const auto *midi = dynamic_cast<const MidiStream *>(&stream);
    return midi ? midi->song().lyrics : std::vector<MidiText>{};
}

} // namespace loopdeck::audio
