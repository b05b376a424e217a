// The beat analysis: its cost and its accuracy.
//
//   bench_beats analyse FILE
//       analyses FILE as the player does (no cache) and prints one JSON line:
//       the audio's length, the processor time of the analysis (decoding
//       included) and per minute of audio (goal: 1 s or less), the peak
//       resident set before and after (VmHWM, kB), the tempo and the beats.
//   bench_beats drums FILE.mid
//       exit status 0 when the MIDI file has a drum part (notes on channel 10).
//   bench_beats compare FILE.mid AUDIO
//       the grid of AUDIO (the MIDI file rendered and encoded) against the
//       beats of the MIDI file's own tempo map: F-measure at +-70 ms, the share
//       of bar starts that fall on the file's bar starts, the tempo found as
//       the same, half or double, and the F-measure after one tapped tempo (the
//       tracker held to the file's tempo). One JSON line.
//
// compare_beats.sh runs these over a folder of General MIDI files and a long file.

#include "ProcessStatus.h"

#include "audio/engine/MidiSong.h"
#include "audio/engine/SourceFactory.h"
#include "beats/BeatAnalysis.h"
#include "beats/MidiGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace loopdeck;
using loopdeck::bench::statusKb;

namespace {

constexpr double kTolerance = 0.070;

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<double> secondsOf(const beats::BeatGrid &grid, bool barStartsOnly)
{
    std::vector<double> out;
    for (const beats::Beat &b : grid.beats)
        if (!barStartsOnly || b.startsBar())
            out.push_back(double(b.frame) / grid.sampleRate);
    return out;
}

// Estimated times that have a reference time within the tolerance, each
// reference used once (both lists ascending).
int matches(const std::vector<double> &estimated, const std::vector<double> &reference)
{
    int count = 0;
    std::size_t r = 0;
    for (double e : estimated) {
        while (r < reference.size() && reference[r] < e - kTolerance)
            ++r;
        if (r < reference.size() && std::abs(reference[r] - e) <= kTolerance) {
            ++count;
            ++r;
        }
    }
    return count;
}

double fMeasure(const std::vector<double> &estimated, const std::vector<double> &reference)
{
    if (estimated.empty() || reference.empty())
        return 0.0;
    const double m = matches(estimated, reference);
    const double precision = m / double(estimated.size());
    const double recall = m / double(reference.size());
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

// Where the estimated beats lie against the file's, as the median over the
// estimated beats of their signed distance to the nearest reference beat: in
// milliseconds, and as the share of them nearer the middle between two
// reference beats than either beat (off the beat by about half a beat).
struct Placement
{
    double medianOffsetMs = 0.0;
    double offBeatShare = 0.0;
};

Placement placement(const std::vector<double> &estimated, const std::vector<double> &reference)
{
    Placement p;
    if (estimated.empty() || reference.size() < 2)
        return p;
    std::vector<double> offsets;
    int offBeat = 0;
    for (double e : estimated) {
        const auto at = std::lower_bound(reference.begin(), reference.end(), e);
        if (at == reference.begin() || at == reference.end())
            continue;
        const double before = *(at - 1), after = *at;
        const double nearest = e - before < after - e ? before : after;
        offsets.push_back(e - nearest);
        const double phase = (e - before) / (after - before);
        if (phase > 0.25 && phase < 0.75)
            ++offBeat;
    }
    if (offsets.empty())
        return p;
    std::nth_element(offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2), offsets.end());
    p.medianOffsetMs = offsets[offsets.size() / 2] * 1000.0;
    p.offBeatShare = double(offBeat) / double(offsets.size());
    return p;
}

const char *tempoRelation(double estimated, double reference)
{
    if (estimated <= 0 || reference <= 0)
        return "none";
    const double ratio = estimated / reference;
    const auto near = [ratio](double r) { return std::abs(ratio / r - 1) < 0.04; };
    return near(1) ? "same" : near(2) ? "double" : near(0.5) ? "half" : near(1.5) ? "3/2" : near(2.0 / 3) ? "2/3" : "other";
}

bool readSong(const char *path, audio::MidiSong &song)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    audio::MidiParseResult parsed = audio::parseMidi(bytes.data(), bytes.size());
    if (!parsed.ok())
        return false;
    song = std::move(parsed.song);
    return true;
}

int analyse(const char *path)
{
    const long before = statusKb("VmHWM");
    const double cpu0 = processSeconds();
    audio::OpenedSource opened = audio::openSource(path);
    if (!opened.ok()) {
        std::fprintf(stderr, "bench_beats: cannot open %s\n", path);
        return 1;
    }
    const audio::ChannelInfo info = opened.stream->info();
    const double seconds = double(opened.stream->length() / info.bytesPerFrame()) / info.rate;
    const beats::AnalysisResult result = beats::analyzeStream(*opened.stream);
    const double cpu = processSeconds() - cpu0;
    if (!result.ok()) {
        std::fprintf(stderr, "bench_beats: %s: %s\n", path, result.error.c_str());
        return 1;
    }
    std::printf("{\"file\":\"%s\",\"seconds\":%.1f,\"cpuS\":%.3f,\"cpuSPerMinute\":%.3f,\"peakKbBefore\":%ld,"
                "\"peakKbAfter\":%ld,\"curveKb\":%zu,\"bpm\":%.2f,\"beats\":%zu,\"confidence\":%.2f,\"key\":\"%s\"}\n",
                path, seconds, cpu, cpu / (seconds / 60.0), before, statusKb("VmHWM"),
                result.curve.values.size() * sizeof(double) / 1024, result.grid.bpm, result.grid.beats.size(),
                result.grid.confidence, beats::keyText(result.grid).c_str());
    return 0;
}

int drums(const char *midi)
{
    audio::MidiSong song;
    if (!readSong(midi, song))
        return 1;
    for (const audio::MidiEvent &e : song.events)
        if (e.status == 0x99 && e.data2 > 0)
            return 0;
    return 1;
}

int compare(const char *midi, const char *audioPath)
{
    audio::MidiSong song;
    if (!readSong(midi, song)) {
        std::fprintf(stderr, "bench_beats: %s is not a MIDI file\n", midi);
        return 1;
    }
    audio::OpenedSource opened = audio::openSource(audioPath);
    if (!opened.ok()) {
        std::fprintf(stderr, "bench_beats: cannot open %s\n", audioPath);
        return 1;
    }
    const std::int64_t frames = opened.stream->length() / opened.stream->info().bytesPerFrame();
    const auto reference = beats::midiGrid(song, frames);
    if (!reference || !reference->hasBeats()) {
        std::fprintf(stderr, "bench_beats: %s has no beat of its own\n", midi);
        return 1;
    }
    beats::AnalysisOptions options;
    options.beatsPerBar = reference->beatsPerBar;
    const beats::AnalysisResult result = beats::analyzeStream(*opened.stream, nullptr, options);
    if (!result.ok())
        return 1;
    const beats::BeatGrid &grid = result.grid;
    const std::vector<double> ref = secondsOf(*reference, false);
    const std::vector<double> est = secondsOf(grid, false);
    const double f = fMeasure(est, ref);
    // Bar starts: the share of those found that lie on one of the file's.
    const std::vector<double> refBars = secondsOf(*reference, true);
    const std::vector<double> estBars = secondsOf(grid, true);
    const double barShare = estBars.empty() ? 0.0 : double(matches(estBars, refBars)) / double(estBars.size());
    // One tapped tempo: the tracker held to the file's own tempo.
    const beats::BeatGrid hinted = beats::retrack(result.curve, reference->bpm, grid);
    const double fHinted = fMeasure(secondsOf(hinted, false), ref);
    const Placement placed = placement(est, ref);

    std::printf("{\"file\":\"%s\",\"seconds\":%.1f,\"referenceBpm\":%.2f,\"bpm\":%.2f,\"tempo\":\"%s\","
                "\"beatsPerBar\":%d,\"f\":%.3f,\"barStartsRight\":%.3f,\"confidence\":%.2f,\"fAfterTap\":%.3f,"
                "\"bpmAfterTap\":%.2f,\"tempoAfterTap\":\"%s\",\"offsetMs\":%.1f,\"offBeat\":%.2f,\"key\":\"%s\"}\n",
                midi, double(frames) / 44100.0, reference->bpm, grid.bpm, tempoRelation(grid.bpm, reference->bpm),
                reference->beatsPerBar, f, barShare, grid.confidence, fHinted, hinted.bpm,
                tempoRelation(hinted.bpm, reference->bpm), placed.medianOffsetMs, placed.offBeatShare,
                beats::keyText(grid).c_str());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "analyse") == 0)
        return analyse(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "drums") == 0)
        return drums(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3]);
    std::fputs("usage: bench_beats analyse FILE | drums FILE.mid | compare FILE.mid AUDIO\n", stderr);
    return 2;
}
