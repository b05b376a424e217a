#include "audio/engine/VorbisDecodeStream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace loopdeck::audio {

namespace {

// kFromVorbis[c - 1][i]: the Vorbis channel that goes to output channel i.
constexpr int kFromVorbis[8][8] = {
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

constexpr int kMaxHoles = 1000; // consecutive OV_HOLE results before giving up

} // namespace

// The file behind libvorbisfile's callbacks; while `cancel` is set and true, reads
// fail (libvorbisfile takes a read of nothing with errno set as an error), which
// ends the open's search for the links and their lengths.
struct VorbisDecodeStream::Input
{
    std::FILE *file = nullptr;
    const std::atomic<bool> *cancel = nullptr;

    static std::size_t read(void *ptr, std::size_t size, std::size_t count, void *source)
    {
        auto *in = static_cast<Input *>(source);
        if (in->cancel && in->cancel->load(std::memory_order_relaxed)) {
            errno = ECANCELED;
            return 0;
        }
        errno = 0;
        return std::fread(ptr, size, count, in->file);
    }
    static int seek(void *source, ogg_int64_t offset, int whence)
    {
        return ::fseeko(static_cast<Input *>(source)->file, off_t(offset), whence);
    }
    static long tell(void *source) { return long(::ftello(static_cast<Input *>(source)->file)); }
    static int close(void *source)
    {
        auto *in = static_cast<Input *>(source);
        const int r = std::fclose(in->file);
        delete in;
        return r;
    }
};

VorbisDecodeStream::VorbisDecodeStream()
    : m_file(std::make_unique<OggVorbis_File>())
{
}

VorbisDecodeStream::~VorbisDecodeStream()
{
    if (m_opened)
        ov_clear(m_file.get());
}

std::unique_ptr<VorbisDecodeStream> VorbisDecodeStream::open(const std::string &path,
                                                             const std::atomic<bool> *cancel)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    std::unique_ptr<VorbisDecodeStream> s(new VorbisDecodeStream);
    auto *input = new Input{f, cancel};
    const ov_callbacks callbacks{&Input::read, &Input::seek, &Input::close, &Input::tell};
    if (ov_open_callbacks(input, s->m_file.get(), nullptr, 0, callbacks) != 0) {
        Input::close(input);
        return nullptr;
    }
    s->m_opened = true; // ov_clear closes the file (and frees input) from here on
    if (cancel && cancel->load()) // what it found of the links may be incomplete
        return nullptr;
    input->cancel = nullptr;
    OggVorbis_File *vf = s->m_file.get();
    if (!ov_seekable(vf))
        return nullptr;
    const vorbis_info *vi = ov_info(vf, 0);
    if (!vi || vi->channels < 1 || vi->channels > 8 || vi->rate <= 0 || vi->rate > 768000)
        return nullptr;
    // A chained file whose links differ cannot be one stream of fixed format.
    const long links = ov_streams(vf);
    for (long i = 1; i < links; ++i) {
        const vorbis_info *li = ov_info(vf, int(i));
        if (!li || li->channels != vi->channels || li->rate != vi->rate)
            return nullptr;
    }
    const ogg_int64_t total = ov_pcm_total(vf, -1);
    if (total <= 0)
        return nullptr;
    s->m_info.rate = int(vi->rate);
    s->m_info.channels = vi->channels;
    s->m_frames = total;
    return s;
}

bool VorbisDecodeStream::seek(std::int64_t bytePosition)
{
    if (bytePosition < 0 || bytePosition > length())
        return false;
    const std::int64_t frame = bytePosition / m_info.bytesPerFrame();
    if (frame == m_pos)
        return true;
    if (ov_pcm_seek(m_file.get(), frame) != 0)
        return false;
    m_pos = frame;
    m_silenceDue = 0;
    return true;
}

int VorbisDecodeStream::read(std::int16_t *dst, int maxFrames)
{
    if (!dst || maxFrames <= 0)
        return 0;
    const int channels = m_info.channels;
    const bool reorder = channels > 2 && channels != 4;
    if (reorder && m_scratch.size() < std::size_t(maxFrames) * channels)
        m_scratch.resize(std::size_t(maxFrames) * channels);
    std::int16_t *out = reorder ? m_scratch.data() : dst;

    int done = 0;
    int holes = 0;
    const auto silence = [&](std::int64_t frames) {
        std::fill_n(out + std::size_t(done) * channels, std::size_t(frames) * channels, std::int16_t(0));
        done += int(frames);
        m_pos += frames;
        m_concealed += frames;
    };
    while (done < maxFrames && m_pos < m_frames) {
        const std::int64_t want = std::min<std::int64_t>(maxFrames - done, m_frames - m_pos);
        if (m_silenceDue > 0) {
            const std::int64_t n = std::min(want, m_silenceDue);
            m_silenceDue -= n;
            silence(n);
            continue;
        }
        int link = 0;
        const long got = ov_read(m_file.get(), reinterpret_cast<char *>(out + std::size_t(done) * channels),
                                 int(want * channels * 2), 0, 2, 1, &link);
        if (got == OV_HOLE) {
            // Lost or damaged pages: the decoder goes on at the next good page
            // (and what was lost is made up below, once its position is known).
            if (++holes > kMaxHoles)
                silence(want);
            continue;
        }
        if (got <= 0) {
            // The data ended before the length the file states (damage near the
            // end, or a link that cannot be read on): the rest is silence, so
            // every reader gets the length the file was opened with.
            silence(want);
            continue;
        }
        holes = 0;
        const int frames = int(got / (2 * channels));
        done += frames;
        m_pos += frames;
        // Past a hole the decoder learns where it is from the next page's
        // position: when that is ahead of what was read, the lost stretch is
        // silence before the next samples.
        const ogg_int64_t next = ov_pcm_tell(m_file.get());
        if (next > m_pos)
            m_silenceDue = std::min<std::int64_t>(next, m_frames) - m_pos;
    }
    if (reorder) {
        const int *map = kFromVorbis[channels - 1];
        for (int f = 0; f < done; ++f) {
            const std::int16_t *in = m_scratch.data() + std::size_t(f) * channels;
            std::int16_t *o = dst + std::size_t(f) * channels;
            for (int c = 0; c < channels; ++c)
                o[c] = in[map[c]];
        }
    }
    return done;
}

} // namespace loopdeck::audio
