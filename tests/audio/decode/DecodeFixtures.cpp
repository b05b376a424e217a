/*
 * Supplies the decode tests with their shared data and helpers. The table names each encoded file
 * with the facts tests compare against, the path helper turns such a name into a location on disk,
 * and the decode loop drains an opened stream into one interleaved vector. Tests use them in that
 * order: pick a row, resolve its path, open it, decode it from the stream's current position.
 */
#include "DecodeFixtures.h"

#include <cstdlib>
#include <ostream>

namespace loopdeck::audio::test {

const std::vector<Fixture> &fixtures()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run.
    // Where the fifth column is false, the seconds are only a lower bound on the decoded length.
    static const std::vector<Fixture> kFixtures = {
        {"cbr_lame_44k_stereo.mp3", 44100, 2, 5, true, false},
        {"cbr_plain_44k_stereo.mp3", 44100, 2, 4, false, false},
        {"vbr_lame_48k_mono.mp3", 48000, 1, 5, true, false},
        {"vbr_plain_22k_stereo.mp3", 22050, 2, 4, false, false},
        {"cbr32_lame_22k_mono.mp3", 22050, 1, 3, true, false},
        {"layer2_48k_stereo.mp2", 48000, 2, 4, false, false},
        {"layer2_22k_mono.mp2", 22050, 1, 3, false, false},
        {"pcm16_44k_stereo.wav", 44100, 2, 3, true, true},
        {"pcm24_48k_6ch.wav", 48000, 6, 3, true, true},
        {"flac16_44k_stereo.flac", 44100, 2, 5, true, true},
        {"flac24_48k_6ch.flac", 48000, 6, 3, true, true},
        {"flac16_22k_mono.flac", 22050, 1, 3, true, true},
        {"vorbis_44k_stereo.ogg", 44100, 2, 5, true, false},
        {"vorbis_22k_mono.ogg", 22050, 1, 3, true, false},
        {"vorbis_48k_6ch.ogg", 48000, 6, 3, true, false},
        {"aac_44k_stereo.m4a", 44100, 2, 5, true, false},
        {"aac_48k_6ch.mp4", 48000, 6, 3, true, false},
        {"aac_22k_mono.m4b", 22050, 1, 3, true, false},
        {"adts_44k_stereo.aac", 44100, 2, 4, false, false},
        {"wma2_44k_stereo.wma", 44100, 2, 4, false, false},
        {"wma2_22k_mono.wma", 22050, 1, 3, false, false},
    };
    return kFixtures;
}

void PrintTo(const Fixture &fixture, std::ostream *os)
{
    *os << fixture.file;
}

std::string fixturePath(const std::string &file)
{
    // An unset or empty variable falls back to the directory compiled in.
    const char *dir = std::getenv("LOOPDECK_FIXTURES");
    return std::string(dir && *dir ? dir : LOOPDECK_FIXTURE_DIR) + "/" + file;
}

std::vector<std::int16_t> decodeAll(DecodeStream &stream, int block)
{
    const int channels = stream.info().channels;
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(std::size_t(block) * channels);
    // One call per frame plus 100 spare, so even a stream handing out single frames can finish:
    // 144000 stereo frames allow 144100 calls.
    const std::int64_t maxCalls = stream.length() / std::max(1, stream.info().bytesPerFrame()) + 100;
    for (std::int64_t call = 0; call < maxCalls; ++call) {
        const int n = stream.read(buf.data(), block);
        if (n <= 0)
            break;
        // read() counts frames, the vector counts samples; a short last block adds only its filled
        // part.
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n) * channels);
    }
    return out;
}

} // namespace loopdeck::audio::test
