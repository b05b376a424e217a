/*
 * Builds the two metronome ticks once and adds them to output blocks at the frames where beats are
 * heard. The UI side posts whole beat lists and the render thread takes the newest in adopt();
 * mix() turns beat positions into output frames and leaves the sounding to play(). One voice, a
 * tick and a position in it, carries over between blocks, so a click can span several. The
 * count-in uses the same voice but writes over the block instead of adding to it.
 */
#include "audio/engine/ClickMixer.h"

#include "audio/engine/SourceReader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace loopdeck::audio {

namespace {

// A woodblock-like tick: a sine that starts at full level and dies away within
// 30 ms; the bar's first beat higher and louder.
std::vector<float> synthesise(int rate, double hz, float level)
{
    const int frames = std::max(1, rate * 30 / 1000);
    std::vector<float> out(std::size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The exponential has only fallen to about 0.8 % after 30 ms, so the last millisecond also
        // fades linearly. At 44100 Hz there are 1323 frames, and the last one is scaled by 1 /
        // 44.1.
        const double fadeOut = i > frames - rate / 1000 ? double(frames - i) / (rate / 1000.0) : 1.0;
        out[std::size_t(i)] = float(level * std::exp(-t * 160.0) * fadeOut * std::sin(2 * std::numbers::pi * hz * t + 0.5));
    }
    return out;
}

} // namespace

ClickMixer::ClickMixer(int outputRate)
    : m_plain(synthesise(std::max(1, outputRate), 1000.0, 0.45f))
    , m_accent(synthesise(std::max(1, outputRate), 1600.0, 0.6f))
    , m_active(new List)
{
}

ClickMixer::~ClickMixer()
{
    delete m_posted.exchange(nullptr);
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
    delete m_active;
}

void ClickMixer::setBeats(std::vector<ClickBeat> beats)
{
    std::lock_guard lock(m_mutex);
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
    // What comes back is a list the render thread had not taken yet, and it is freed here. Since
    // both sides use exchange, a posted list has one owner.
    delete m_posted.exchange(new List(std::move(beats)), std::memory_order_acq_rel);
}

void ClickMixer::setVolume(float volume)
{
    m_volume.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
}

void ClickMixer::collectRetired()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    List *old = nullptr;
    while (m_retired.pop(old))
        delete old;
}

void ClickMixer::adopt()
{
    // Without room to hand the old list back it would have to be freed here or leak, so the new
    // one stays posted until a later call.
    if (m_retired.writeSpace() == 0)
        return;
    if (List *fresh = m_posted.exchange(nullptr, std::memory_order_acq_rel)) {
        m_retired.push(m_active);
        m_active = fresh;
    }
}

void ClickMixer::play(float *out, int from, int to, int channels, float gain)
{
    for (int i = from; i < to && m_voice; ++i) {
        const float s = (*m_voice)[std::size_t(m_voiceAt)] * gain;
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i) * std::size_t(channels) + std::size_t(c)] += s;
        if (++m_voiceAt >= int(m_voice->size()))
            m_voice = nullptr;
    }
}

void ClickMixer::mix(float *out, int frames, int channels, double heardFrom, double heardTo,
                     const SourceReader &reader)
{
    if (!enabled()) {
        m_voice = nullptr;
        return;
    }
    const float gain = volume();
    if (frames <= 0)
        return;
    int done = 0;
    const double perFrame = (heardTo - heardFrom) / frames;
    if (perFrame > 0 && !m_active->empty()) {
        // The runs of the running signal this block hears: within one, source
        // frames follow running indexes one to one.
        constexpr int kMostRuns = 16;
        SourceReader::Run runs[kMostRuns];
        const int count = reader.runsBetween(heardFrom, heardTo, runs, kMostRuns);
        for (int r = 0; r < count; ++r) {
            const double runEnd = r + 1 < count ? runs[r + 1].index : heardTo;
            const double sourceFrom = runs[r].sourceFrame;
            const double sourceTo = sourceFrom + (runEnd - runs[r].index);
            // A beat exactly at sourceFrom counts and one at sourceTo does not, so a beat on the
            // border of two adjoining blocks is not clicked twice.
            auto beat = std::lower_bound(m_active->begin(), m_active->end(), sourceFrom,
                                         [](const ClickBeat &b, double f) { return double(b.frame) < f; });
            for (; beat != m_active->end() && double(beat->frame) < sourceTo; ++beat) {
                // With 512 frames hearing 1000 to 2024, perFrame is 2; a beat at index 1101 falls
                // at 50.5 and starts on frame 51. The clamp keeps a beat near the end from
                // starting past the block.
                const double index = runs[r].index + (double(beat->frame) - sourceFrom);
                // The first output frame that hears the beat's frame.
                const int at = std::clamp(int(std::ceil((index - heardFrom) / perFrame - 1e-9)), done, frames - 1);
                play(out, done, at, channels, gain);
                done = at;
                m_voice = beat->accent ? &m_accent : &m_plain;
                m_voiceAt = 0;
            }
        }
    }
    play(out, done, frames, channels, gain);
}

void ClickMixer::startCountIn(int beats, double beatFrames, int beatsPerBar)
{
    // Written as a negation so that NaN is refused too; a refused call leaves a running count-in
    // as it was.
    if (beats <= 0 || !(beatFrames >= 1.0) || !std::isfinite(beatFrames))
        return;
    m_countInBeat = beatFrames;
    m_countInBar = std::max(1, beatsPerBar);
    // The last beat gets its full length: 4 beats of 22050 frames make 88200, with the last click
    // at 66150.
    m_countInLeft = std::llround(beats * beatFrames);
    m_countInDone = 0;
    m_voice = nullptr;
}

int ClickMixer::renderCountIn(float *out, int frames, int channels)
{
    const int n = int(std::min<std::int64_t>(frames, m_countInLeft));
    std::fill(out, out + std::size_t(std::max(0, n)) * std::size_t(channels), 0.0f);
    const float gain = volume();
    int done = 0;
    for (;;) {
        // The next beat that starts within this stretch.
        const double k = std::ceil(double(m_countInDone + done) / m_countInBeat - 1e-9);
        const std::int64_t at = std::llround(k * m_countInBeat);
        if (at >= m_countInDone + n)
            break;
        const int local = int(at - m_countInDone);
        play(out, done, local, channels, gain);
        done = local;
        m_voice = std::llround(k) % m_countInBar == 0 ? &m_accent : &m_plain;
        m_voiceAt = 0;
        play(out, done, done + 1, channels, gain);
        ++done;
    }
    play(out, done, n, channels, gain);
    m_countInDone += n;
    m_countInLeft -= n;
    return n;
}

} // namespace loopdeck::audio
