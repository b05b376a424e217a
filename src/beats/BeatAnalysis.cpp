#include "beats/BeatAnalysis.h"

#include "beats/GridCorrections.h"

#include <dsp/keydetection/GetKeyMode.h>
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace loopdeck::beats {

namespace {

constexpr int kReadFrames = 4096;
constexpr int kFrameLength = 2 * kHop;      // the onset curve's analysis window
constexpr std::size_t kDownbeatFactor = 16; // 44100 / 16: the low rate the downbeat finder wants
// The stretch of audio the downbeat finder looks at: its low-rate copy is the
// one thing besides the onset curve that would grow with the file, so it is
// capped; bars keep their phase across a steady piece.
constexpr double kDownbeatWindowSeconds = 180.0;
// The tracker's model wants at least this much curve; shorter files are padded
// with silence (their beats are dropped as too short anyway).
constexpr std::size_t kMinimumCurve = 1024;
// Where a beat found at hop h lies, in hops from h x kHop: the curve's value at
// h compares the window [(h - 1) x kHop, (h + 1) x kHop) with the ones before it.
// The tracker's beats lie later than the onsets that make them. Measured on
// General MIDI pieces rendered through FluidSynth (bench/compare_beats.sh), a
// half-hop offset put the beats about 14 ms after the notes of the file's tempo
// map; a hop and a half puts them within 3 ms but synthetic clicks with no
// attack at all about 12 ms early. One hop keeps both within about 8 ms.
constexpr double kBeatOffsetHops = -1.0;
// Key blocks quieter than this (RMS, full scale 1) do not vote for a key.
constexpr double kKeyBlockFloor = 1e-3;

// Silence in, nothing to track: the tracker would divide by a zero sum.
bool curveIsFlat(const std::vector<double> &df)
{
    return std::none_of(df.begin(), df.end(), [](double v) { return v > 1e-9; });
}

// One stretch of the curve through the tracker, which holds several arrays
// of the stretch's length (about 35 bytes a hop besides the curve).
std::vector<double> trackStretch(std::vector<double> df, double tempoHint)
{
    if (df.size() < kMinimumCurve)
        df.resize(kMinimumCurve, 0.0);
    TempoTrackV2 tracker(float(kAnalysisRate), kHop);
    // The tracker writes one period per curve value into this vector and does
    // not size it itself.
    std::vector<double> period(df.size(), 0.0);
    std::vector<double> tempi;
    const bool constrained = tempoHint > 0;
    tracker.calculateBeatPeriod(df, period, tempi, constrained ? tempoHint : 120.0, constrained);
    if (constrained) {
        // The tracker's own constraint only weights its choice towards the hint,
        // and a strong off-beat pattern still pulls it to another multiple (and
        // beats placed at the edge of a clamped period wander off it). A tapped
        // tempo is the user's word: the beats are placed at that period, the
        // onsets fixing only where each one falls.
        std::fill(period.begin(), period.end(), 60.0 * kAnalysisRate / kHop / tempoHint);
    }
    std::vector<double> beats;
    tracker.calculateBeats(df, period, beats);
    return beats;
}

// The tracker works on a whole curve at once. A long file's curve is tracked
// in stretches of kStretch hops (about 12 minutes) that overlap by kOverlap
// (about 47 s), so what the tracker holds stays the same from a 3-minute to a
// 3-hour file; each stretch takes over from the one before at the pair of
// beats the two agree on best in the middle of their overlap.
constexpr std::size_t kStretch = std::size_t(1) << 16;
constexpr std::size_t kOverlap = 4096;

std::vector<double> trackBeats(std::vector<double> df, double tempoHint)
{
    if (curveIsFlat(df))
        return {};
    // Silence at the end gives the tracker nothing to place beats by, yet it
    // would carry its beats on through it and pick where to start its backward
    // pass from there: the curve ends where the sound does.
    while (!df.empty() && df.back() <= 0.0)
        df.pop_back();
    if (df.size() <= kStretch)
        return trackStretch(df, tempoHint);
    std::vector<double> beats;
    for (std::size_t start = 0;; start += kStretch - kOverlap) {
        const std::size_t end = std::min(df.size(), start + kStretch);
        std::vector<double> next = trackStretch(
            std::vector<double>(df.begin() + std::ptrdiff_t(start), df.begin() + std::ptrdiff_t(end)), tempoHint);
        for (double &b : next)
            b += double(start);
        if (beats.empty()) {
            beats = std::move(next);
        } else {
            // Around the middle of the overlap, the closest pair of an old and a new beat.
            const double middle = double(start) + kOverlap / 2.0;
            double bestGap = 1e300;
            std::size_t keepOld = beats.size(), fromNew = 0;
            for (std::size_t i = 0; i < beats.size(); ++i) {
                if (std::abs(beats[i] - middle) > kOverlap / 4.0)
                    continue;
                const auto at = std::lower_bound(next.begin(), next.end(), beats[i]);
                for (auto it = at == next.begin() ? at : at - 1; it != next.end() && it <= at; ++it) {
                    const double gap = std::abs(*it - beats[i]);
                    if (gap < bestGap) {
                        bestGap = gap;
                        keepOld = i + 1;
                        fromNew = std::size_t(it - next.begin()) + 1;
                    }
                }
            }
            if (keepOld == beats.size()) { // no beats near the middle: cut there
                keepOld = std::size_t(std::lower_bound(beats.begin(), beats.end(), middle) - beats.begin());
                fromNew = std::size_t(std::lower_bound(next.begin(), next.end(), middle) - next.begin());
            }
            beats.resize(keepOld);
            beats.insert(beats.end(), next.begin() + std::ptrdiff_t(fromNew), next.end());
        }
        if (end == df.size())
            break;
    }
    return beats;
}

// How clearly the beats stand out of the onset curve, 0..1: the curve's peaks
// over its local level are folded over the beat period, and the beat's own
// phase must stand above the other phases (salience); the beat intervals must
// keep steady (steadiness). Noise, speech and rubato lose on one or the other.
double beatConfidence(const std::vector<double> &df, const std::vector<double> &beats)
{
    if (beats.size() < 8 || df.empty())
        return 0.0;
    const std::size_t n = df.size();
    // The curve over its local level (the mean of 17 hops around), as the
    // tracker itself sees onsets; worked out only where it is looked at.
    constexpr std::int64_t kSpan = 8;
    const auto above = [&](std::int64_t i) {
        double sum = 0.0;
        int count = 0;
        for (std::int64_t j = std::max<std::int64_t>(0, i - kSpan); j <= std::min<std::int64_t>(std::int64_t(n) - 1, i + kSpan); ++j) {
            sum += df[std::size_t(j)];
            ++count;
        }
        return std::max(0.0, df[std::size_t(i)] - sum / count);
    };
    constexpr int kPhases = 8;
    std::array<double, kPhases> profile{};
    for (std::size_t b = 0; b + 1 < beats.size(); ++b) {
        for (int k = 0; k < kPhases; ++k) {
            const double at = beats[b] + (beats[b + 1] - beats[b]) * k / kPhases;
            const auto centre = std::int64_t(std::llround(at));
            double best = 0.0;
            for (std::int64_t j = centre - 1; j <= centre + 1; ++j)
                if (j >= 0 && j < std::int64_t(n))
                    best = std::max(best, above(j));
            profile[std::size_t(k)] += best;
        }
    }
    double rest = 0.0;
    for (int k = 1; k < kPhases; ++k)
        rest += profile[std::size_t(k)];
    rest /= kPhases - 1;
    if (!(profile[0] > 0))
        return 0.0;
    const double salience = std::clamp((profile[0] - rest) / profile[0], 0.0, 1.0);

    std::vector<double> gaps;
    for (std::size_t b = 1; b < beats.size(); ++b)
        gaps.push_back(beats[b] - beats[b - 1]);
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double gap = median(gaps);
    if (!(gap > 0))
        return 0.0;
    for (double &g : gaps)
        g = std::abs(g - gap);
    const double steadiness = std::clamp(1.0 - 10.0 * median(gaps) / gap, 0.0, 1.0);
    return salience * steadiness;
}

std::int64_t hopToFrame(double hop, int sourceRate)
{
    const double frame44 = (hop + kBeatOffsetHops) * kHop;
    return std::int64_t(std::llround(frame44 * sourceRate / kAnalysisRate));
}

// The beats as frames of the source; the bars numbered from `downbeat` (an
// index into `beats`). Beats outside the file are dropped.
std::vector<Beat> toBeats(const std::vector<double> &beats, std::size_t downbeat, int beatsPerBar, int sourceRate,
                          std::int64_t lengthFrames)
{
    std::vector<Beat> out;
    out.reserve(beats.size());
    std::size_t kept = 0;
    bool downbeatKept = false;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const std::int64_t frame = hopToFrame(beats[i], sourceRate);
        if (frame < 0 || frame >= lengthFrames)
            continue;
        if (i == downbeat) {
            kept = out.size();
            downbeatKept = true;
        }
        out.push_back(Beat{frame, 0, 1});
    }
    if (!downbeatKept && !out.empty()) {
        // The downbeat fell outside: keep its phase among the beats that are left.
        const std::size_t firstKept = std::size_t(std::find_if(beats.begin(), beats.end(),
                                                               [&](double b) {
                                                                   const auto f = hopToFrame(b, sourceRate);
                                                                   return f >= 0 && f < lengthFrames;
                                                               })
                                                  - beats.begin());
        const auto bpb = std::size_t(beatsPerBar);
        kept = (downbeat % bpb + bpb - firstKept % bpb) % bpb;
    }
    numberBars(out, kept, beatsPerBar);
    return out;
}

// Finishes a grid from tracked beats: drops them when they are not steady
// (unless the user tapped the tempo: then there is a beat, in their word) or
// the file is too short to tell.
void fillGrid(BeatGrid &grid, const std::vector<double> &df, const std::vector<double> &hops, std::size_t downbeat,
              bool tapped)
{
    grid.confidence = beatConfidence(df, hops);
    const double seconds = grid.sampleRate > 0 ? double(grid.lengthFrames) / grid.sampleRate : 0.0;
    if ((!tapped && grid.confidence < kSteadyBeatThreshold) || hops.size() < 2 || seconds < kShortestForBeatSeconds) {
        grid.beats.clear();
        grid.bpm = 0.0;
        return;
    }
    grid.beats = toBeats(hops, downbeat, grid.beatsPerBar, grid.sampleRate, grid.lengthFrames);
    grid.bpm = gridBpm(grid.beats, grid.sampleRate);
}

class Analyzer
{
public:
    Analyzer(const audio::ChannelInfo &info, std::int64_t lengthFrames, const AnalysisOptions &options)
        : m_info(info), m_options(options), m_df(dfConfig()), m_downbeat(float(kAnalysisRate), kDownbeatFactor, kHop),
          m_key(kAnalysisRate, 440.0f, 10, 10), m_window(kFrameLength, 0.0)
    {
        m_downbeat.setBeatsPerBar(std::clamp(options.beatsPerBar, kFewestBeatsPerBar, kMostBeatsPerBar));
        m_keyBlock.assign(m_key.getBlockSize(), 0.0);
        m_keyHop = std::max(1u, m_key.getHopSize());
        const double hops = double(lengthFrames) * kAnalysisRate / info.rate / kHop;
        m_curve.reserve(std::size_t(hops) + 4);
        const double windowHops = kDownbeatWindowSeconds * kAnalysisRate / kHop;
        m_downbeatFirstHop = std::int64_t(std::max(0.0, (hops - windowHops) / 2));
        m_downbeatEndHop = m_downbeatFirstHop + std::int64_t(windowHops);
        m_hopBuffer.reserve(kHop);
        if (info.rate != kAnalysisRate) {
            soxr_error_t error = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
            m_resampler = soxr_create(info.rate, kAnalysisRate, 1, &error, &io, &quality, nullptr);
            if (error)
                m_resampler = nullptr;
        }
    }

    ~Analyzer()
    {
        if (m_resampler)
            soxr_delete(m_resampler);
    }

    Analyzer(const Analyzer &) = delete;
    Analyzer &operator=(const Analyzer &) = delete;

    bool resamplerFailed() const { return m_info.rate != kAnalysisRate && !m_resampler; }

    // One block of decoded frames.
    void push(const std::int16_t *samples, int frames)
    {
        m_mono.resize(std::size_t(frames));
        const int channels = m_info.channels;
        const float scale = 1.0f / (32768.0f * float(channels));
        for (int f = 0; f < frames; ++f) {
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += samples[f * channels + c];
            m_mono[std::size_t(f)] = float(sum) * scale;
        }
        if (!m_resampler) {
            feed(m_mono.data(), m_mono.size());
            return;
        }
        resample(m_mono.data(), m_mono.size());
    }

    void finish()
    {
        if (m_resampler)
            resample(nullptr, 0); // drains what the resampler still holds
    }

    std::vector<double> takeCurve() { return std::move(m_curve); }

    // Downbeat index into `beats` (hops of the whole curve).
    std::size_t findDownbeat(const std::vector<double> &beats)
    {
        std::vector<double> inWindow;
        std::size_t firstIndex = 0;
        for (std::size_t i = 0; i < beats.size(); ++i) {
            if (beats[i] >= double(m_downbeatFirstHop) && beats[i] < double(m_downbeatEndHop)) {
                if (inWindow.empty())
                    firstIndex = i;
                inWindow.push_back(beats[i] - double(m_downbeatFirstHop));
            }
        }
        const auto bpb = std::size_t(m_options.beatsPerBar);
        if (inWindow.size() < 2 * bpb)
            return 0;
        std::size_t length = 0;
        const float *audio = m_downbeat.getBufferedAudio(length);
        // The last beats may reach past the buffered audio by a hop.
        while (!inWindow.empty() && (inWindow.back() + 1) * kHop / double(kDownbeatFactor) >= double(length))
            inWindow.pop_back();
        if (inWindow.size() < 2 * bpb)
            return 0;
        std::vector<int> downbeats;
        m_downbeat.findDownBeats(audio, length, inWindow, downbeats);
        std::vector<int> votes(bpb, 0);
        for (int d : downbeats)
            if (d >= 0)
                ++votes[(firstIndex + std::size_t(d)) % bpb];
        return std::size_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
    }

    // The key most of the music agreed on, and the share that did.
    void fillKey(BeatGrid &grid) const
    {
        int total = 0;
        for (int v : m_keyVotes)
            total += v;
        if (total == 0)
            return;
        const auto best = std::size_t(std::max_element(m_keyVotes.begin(), m_keyVotes.end()) - m_keyVotes.begin());
        grid.key = keyName(int(best));
        grid.keyCertainty = double(m_keyVotes[best]) / total;
    }

private:
    static DFConfig dfConfig()
    {
        DFConfig config{};
        config.stepSize = kHop;
        config.frameLength = kFrameLength;
        config.DFType = DF_COMPLEXSD;
        config.dbRise = 3.0;
        config.adaptiveWhitening = false;
        config.whiteningRelaxCoeff = -1;
        config.whiteningFloor = -1;
        return config;
    }

    void resample(const float *in, std::size_t count)
    {
        std::size_t offered = 0;
        do {
            m_resampled.resize(std::size_t(double(count) * kAnalysisRate / m_info.rate) + 1024);
            std::size_t used = 0, made = 0;
            soxr_process(m_resampler, in ? in + offered : nullptr, count - offered, &used, m_resampled.data(),
                         m_resampled.size(), &made);
            offered += used;
            feed(m_resampled.data(), made);
            if (!in && made == 0)
                break;
        } while (offered < count || !in);
    }

    // Mono samples at the analysis rate.
    void feed(const float *samples, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_hopBuffer.push_back(samples[i]);
            if (m_hopBuffer.size() == kHop)
                hop();
        }
    }

    void hop()
    {
        std::copy(m_window.begin() + kHop, m_window.end(), m_window.begin());
        std::copy(m_hopBuffer.begin(), m_hopBuffer.end(), m_window.end() - kHop);
        double value = m_df.processTimeDomain(m_window.data());
        // The first windows compare with an empty history and always look like onsets.
        if (m_curve.size() < 2 || !std::isfinite(value))
            value = 0.0;
        m_curve.push_back(value);
        const auto index = std::int64_t(m_curve.size()) - 1;
        if (index >= m_downbeatFirstHop && index < m_downbeatEndHop)
            m_downbeat.pushAudioBlock(m_hopBuffer.data());
        for (float s : m_hopBuffer) {
            m_keyBlock[m_keyFill++] = s;
            m_keyEnergy += double(s) * s;
            if (m_keyFill == m_keyBlock.size())
                keyBlock();
        }
        m_hopBuffer.clear();
    }

    void keyBlock()
    {
        const double rms = std::sqrt(m_keyEnergy / double(m_keyBlock.size()));
        const int key = m_key.process(m_keyBlock.data());
        if (rms > kKeyBlockFloor && key >= 1 && key <= 24)
            ++m_keyVotes[std::size_t(key - 1)];
        // Keep the overlap for the next block.
        const std::size_t keep = m_keyBlock.size() - std::min<std::size_t>(m_keyHop, m_keyBlock.size());
        std::copy(m_keyBlock.end() - std::ptrdiff_t(keep), m_keyBlock.end(), m_keyBlock.begin());
        m_keyFill = keep;
        m_keyEnergy = 0.0;
        for (std::size_t i = 0; i < keep; ++i)
            m_keyEnergy += m_keyBlock[i] * m_keyBlock[i];
    }

    audio::ChannelInfo m_info;
    AnalysisOptions m_options;
    DetectionFunction m_df;
    DownBeat m_downbeat;
    GetKeyMode m_key;
    soxr_t m_resampler = nullptr;
    std::vector<double> m_window;
    std::vector<float> m_hopBuffer;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    std::vector<double> m_curve;
    std::int64_t m_downbeatFirstHop = 0;
    std::int64_t m_downbeatEndHop = 0;
    std::vector<double> m_keyBlock;
    std::size_t m_keyFill = 0;
    std::size_t m_keyHop = 1;
    double m_keyEnergy = 0.0;
    std::array<int, 24> m_keyVotes{};
};

} // namespace

AnalysisResult analyzeStream(audio::DecodeStream &stream, const std::atomic<bool> *cancel,
                             const AnalysisOptions &options)
{
    AnalysisResult result;
    const audio::ChannelInfo info = stream.info();
    if (!stream.isValid() || info.rate <= 0 || info.channels <= 0 || info.channels > audio::kMaxChannels) {
        result.error = "the file could not be opened as audio";
        return result;
    }
    const std::int64_t lengthFrames = stream.length() / info.bytesPerFrame();
    if (!stream.seek(0)) {
        result.error = "the file could not be read from its start";
        return result;
    }
    AnalysisOptions opts = options;
    opts.beatsPerBar = std::clamp(opts.beatsPerBar, kFewestBeatsPerBar, kMostBeatsPerBar);
    auto analyzer = std::make_unique<Analyzer>(info, lengthFrames, opts);
    if (analyzer->resamplerFailed()) {
        result.error = "the file's sample rate cannot be converted for the analysis";
        return result;
    }
    std::vector<std::int16_t> block(std::size_t(kReadFrames) * std::size_t(info.channels));
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.status = AnalysisStatus::Cancelled;
            return result;
        }
        const int got = stream.read(block.data(), kReadFrames);
        if (got < 0) {
            result.error = "the file could not be decoded to its end";
            return result;
        }
        if (got == 0)
            break;
        analyzer->push(block.data(), got);
    }
    analyzer->finish();

    BeatGrid &grid = result.grid;
    grid.sampleRate = info.rate;
    grid.lengthFrames = lengthFrames;
    grid.beatsPerBar = opts.beatsPerBar;
    grid.source = GridSource::Analysis;
    analyzer->fillKey(grid);

    result.curve.values = analyzer->takeCurve();
    result.curve.sourceRate = info.rate;
    result.curve.lengthFrames = lengthFrames;
    const std::vector<double> hops = trackBeats(result.curve.values, opts.tempoHint);
    fillGrid(grid, result.curve.values, hops, hops.empty() ? 0 : analyzer->findDownbeat(hops), opts.tempoHint > 0);
    result.status = AnalysisStatus::Done;
    return result;
}

BeatGrid retrack(const OnsetCurve &curve, double bpm, const BeatGrid &previous)
{
    BeatGrid grid = previous;
    grid.beats.clear();
    grid.bpm = 0.0;
    grid.sampleRate = curve.sourceRate;
    grid.lengthFrames = curve.lengthFrames;
    grid.source = GridSource::Analysis;
    if (grid.beatsPerBar < kFewestBeatsPerBar || grid.beatsPerBar > kMostBeatsPerBar)
        grid.beatsPerBar = 4;
    const std::vector<double> hops = trackBeats(curve.values, bpm);
    fillGrid(grid, curve.values, hops, 0, true);
    if (grid.beats.empty() || previous.beats.empty())
        return grid;
    // The bar start nearest the old grid's first one stays a bar start.
    const std::int64_t oldDownbeat = previous.beats[firstBarStart(previous)].frame;
    return barStartsAt(grid, oldDownbeat);
}

} // namespace loopdeck::beats
