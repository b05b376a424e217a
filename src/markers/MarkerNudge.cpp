/*
 * Turns a nudge mode into its settings text and back, and into a signed shift of the selected
 * markers: nudgeAmountMs() gives the milliseconds, and nudgeSelectedMarkers() converts them to
 * bytes through the playing stream and hands them to the document.
 */
#include "markers/MarkerNudge.h"

#include "audio/Player.h"
#include "markers/MarkerDocument.h"

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString nudgeModeText(NudgeMode mode)
{
    switch (mode) {
    case NudgeMode::Ms5: return u"5 ms"_s;
    case NudgeMode::Pixel: return u"1px"_s;
    case NudgeMode::Ms20: break;
    }
    return u"20 ms"_s;
}

std::optional<NudgeMode> nudgeModeFromText(const QString &text)
{
    for (NudgeMode m : {NudgeMode::Ms20, NudgeMode::Ms5, NudgeMode::Pixel})
        if (text == nudgeModeText(m))
            return m;
    return std::nullopt;
}

int nudgeAmountMs(NudgeMode mode, double bytesPerPixel, int rate, int channels)
{
    switch (mode) {
    case NudgeMode::Ms5: return 5;
    case NudgeMode::Ms20: return 20;
    case NudgeMode::Pixel: break;
    }
    if (rate <= 0 || channels <= 0)
        return 0;
    const double bytes = std::nearbyint(bytesPerPixel);
    // The 2 is the bytes of a 16-bit sample. At 44100 Hz stereo, 1764 bytes per column make 1000 *
    // 1764 / 176400 = 10 ms; a column under half a millisecond gives 0.
    return int(std::nearbyint(1000.0 * bytes / (double(rate) * 2 * channels)));
}

void nudgeSelectedMarkers(MarkerDocument &doc, int ms)
{
    const audio::TempoStream *stream = doc.player().playStream();
    if (!stream)
        return;
    // The same whole frames either way, so a nudge left undoes a nudge right.
    const std::int64_t size = stream->secondsToBytes(std::abs(ms) / 1000.0);
    doc.moveSelectedMarkers(ms < 0 ? -size : size);
}

} // namespace loopdeck
