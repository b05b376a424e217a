// The measures behind bench/compare_stretch_quality.sh, on files any tool wrote:
//
//   stretch_quality_measure purity FILE HZ_A HZ_B   the share of the energy within
//       ±10 Hz of the two tones over the middle half of FILE (the engine tests'
//       tonePurity), and the rest in dB
//   stretch_quality_measure centroid FILE           the spectral centroid (Hz, below
//       5 kHz) over the middle half of FILE
//   stretch_quality_measure vowel OUT.wav           writes the tests' sung vowel
//       (196 Hz, 10 s, mono 44.1 kHz)
//
// FILE is decoded by the player's own decoders; the first channel is measured.

#include "SpectralMeasures.h"
#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace loopdeck::audio;

namespace {

struct Decoded
{
    std::vector<std::int16_t> samples;
    int rate = 0, channels = 0;
};

bool decode(const char *path, Decoded &d)
{
    OpenedSource opened = openSource(path);
    if (!opened.ok()) {
        std::fprintf(stderr, "stretch_quality_measure: cannot open %s\n", path);
        return false;
    }
    d.rate = opened.stream->info().rate;
    d.channels = opened.stream->info().channels;
    std::vector<std::int16_t> block(std::size_t(4096) * std::size_t(d.channels));
    for (int n; (n = opened.stream->read(block.data(), 4096)) > 0;)
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(n) * d.channels);
    return !d.samples.empty();
}

int usage()
{
    std::fprintf(stderr, "usage: stretch_quality_measure purity FILE HZ_A HZ_B | centroid FILE | vowel OUT.wav\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "vowel") == 0) {
        const std::vector<std::int16_t> v = test::vowel(196, 44100, 1, 10);
        std::string error;
        if (!writeWavFile(argv[2], {44100, 1}, v.data(), std::int64_t(v.size()), &error)) {
            std::fprintf(stderr, "stretch_quality_measure: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    Decoded d;
    if (argc == 5 && std::strcmp(argv[1], "purity") == 0) {
        if (!decode(argv[2], d))
            return 1;
        const auto frames = std::int64_t(d.samples.size()) / d.channels;
        const double p = test::tonePurity(d.samples, d.channels, d.rate, {std::atof(argv[3]), std::atof(argv[4])},
                                          frames / 4, frames * 3 / 4, 10);
        std::printf("%.6f %.1f\n", p, 10 * std::log10(std::max(1e-12, 1 - p)));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "centroid") == 0) {
        if (!decode(argv[2], d))
            return 1;
        const auto frames = std::int64_t(d.samples.size()) / d.channels;
        std::printf("%.1f\n", test::spectralCentroid(d.samples, d.channels, d.rate, frames / 4, frames * 3 / 4));
        return 0;
    }
    return usage();
}
