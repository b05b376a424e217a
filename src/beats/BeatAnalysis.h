#pragma once

#include "audio/engine/DecodeStream.h"
#include "beats/BeatGrid.h"

#include <atomic>
#include <string>
#include <vector>

// Beat, bar and key analysis of decoded audio.
//
// The stream is read once, front to back, a block at a time: downmixed to mono,
// brought to 44100 Hz (the rate the tempo tracker's model is built for), and
// turned into an onset curve, one value per 512-frame hop, with the complex
// spectral difference. The tempo tracker then finds the beat period and the
// beats on that curve; the downbeat finder looks at a bounded stretch of
// low-rate audio (a few minutes from the middle of the file) to find which
// beat starts the bar, and the key finder runs on the audio as it passes.
// Only the onset curve (8 bytes a hop) and the beats grow with the file: the
// tempo tracker, which holds several arrays of the length of what it tracks,
// works on stretches of about 12 minutes, so a 3-hour file peaks about 11 MB
// above a 3-minute one, 7 MB of it the curve.
//
// Threads: any one thread (meant for a worker below normal priority); the
// stream is used by that thread alone during the call. `cancel` may be set
// from any thread; the analysis then stops within one block.

namespace loopdeck::beats {

// The onset curve of a file: kept so a tapped tempo can re-track the beats
// without decoding the file again.
struct OnsetCurve
{
    std::vector<double> values; // one per hop of kHop frames at kAnalysisRate
    int sourceRate = 0;         // the decoded stream's rate, to map hops back to its frames
    std::int64_t lengthFrames = 0;
};

inline constexpr int kAnalysisRate = 44100;
inline constexpr int kHop = 512;

struct AnalysisOptions
{
    // A tempo the beats must keep to (a tapped tempo, in BPM); 0: any tempo.
    // With one, the grid is kept whatever its confidence (see retrack()).
    double tempoHint = 0.0;
    // The meter the downbeat finder looks for.
    int beatsPerBar = 4;
};

enum class AnalysisStatus { Done, Cancelled, Failed };

struct AnalysisResult
{
    AnalysisStatus status = AnalysisStatus::Failed;
    std::string error; // why it failed, in words for the user
    BeatGrid grid;     // with no beats when none is steady enough
    OnsetCurve curve;

    bool ok() const { return status == AnalysisStatus::Done; }
};

// Analyses the stream from its start to its end.
AnalysisResult analyzeStream(audio::DecodeStream &stream, const std::atomic<bool> *cancel = nullptr,
                             const AnalysisOptions &options = {});

// The beats again from a kept onset curve, held to `bpm` (a tapped tempo): the
// beat period is the tapped one, the onsets place each beat. The key is taken
// from `previous`; bars are numbered so that the bar start nearest previous's
// first one stays a bar start. The user's tap says there is a beat, so the
// grid is kept whatever the confidence (which is still measured); only
// silence or a file too short for a beat gives none.
BeatGrid retrack(const OnsetCurve &curve, double bpm, const BeatGrid &previous);

} // namespace loopdeck::beats
