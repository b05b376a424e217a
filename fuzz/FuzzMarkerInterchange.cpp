// Marker files from other tools (CUE sheets, label tracks, practice files):
// any bytes are refused or give markers inside the audio, in time order, one
// per frame; and what those markers write reads back to the same frames.

#include "markers/MarkerInterchange.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace loopdeck;

namespace {

void checkMarkers(const std::vector<MarkerRecord> &markers, const interchange::AudioShape &shape)
{
    std::int64_t previous = -1;
    for (const MarkerRecord &m : markers) {
        if (m.position < 0 || m.position >= shape.streamLength || m.position % shape.bytesPerFrame != 0)
            std::abort();
        if (m.position <= previous)
            std::abort(); // time order, one per position
        previous = m.position;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the reader and the audio's rate, the rest is the file.
    constexpr interchange::Format kFormats[] = {interchange::Format::Cue, interchange::Format::Labels,
                                                interchange::Format::Json};
    const interchange::Format format = kFormats[data[0] % 3];
    const interchange::AudioShape shape{(data[0] & 0x80) ? 48000 : 44100, 4, std::int64_t(600) * 48000 * 4};
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const interchange::ImportResult first = interchange::read(format, bytes, shape, QStringLiteral("fuzz"));
    if (first.error) {
        if (!first.markers.empty())
            std::abort(); // a refused file gives nothing
        return 0;
    }
    checkMarkers(first.markers, shape);
    if (first.markers.empty())
        return 0; // nothing to write: no command writes a file without markers

    const QByteArray written = interchange::write(format, first.markers, shape, QStringLiteral("audio.wav"), first.extras);
    const interchange::ImportResult again = interchange::read(format, written, shape, QStringLiteral("fuzz"));
    if (again.error || again.markers.size() != first.markers.size())
        std::abort(); // what the program writes must read back
    for (std::size_t i = 0; i < again.markers.size(); ++i) {
        if (again.markers[i].position != first.markers[i].position)
            std::abort();
    }
    return 0;
}
