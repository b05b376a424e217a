/*
 * Turns knob positions and on-flags into effects on whichever stream the supplier returns at that
 * moment. A setter passes through a BoundedControl, which clamps the position and runs the apply
 * method bound to that knob; this writes parameters through a stored handle, then changed() goes
 * out. A handle of 0 means nothing is on the stream, and a null stream is accepted throughout:
 * positions and flags are still kept. Handles belong to one stream, so after a new stream is
 * created reapply() must run before other calls use them.
 */
#include "audio/EffectsControl.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

using audio::BiquadKind;
using audio::BiquadParams;
using audio::EffectType;
using audio::ParamEqParams;
using audio::ReverbParams;
using audio::VolumeParams;

EffectsControl::EffectsControl(std::function<audio::TempoStream *()> stream, QObject *parent)
    : QObject(parent)
    , m_stream(std::move(stream))
    , m_reverbTime(knob(1, 3000000, 1000000, &EffectsControl::writeReverb))
    , m_reverbDamp(knob(-999, -1, -999, &EffectsControl::writeReverb))
    , m_reverbMix(knob(-100, 0, 0, &EffectsControl::writeReverb))
    , m_filterFreq(knob(8, 2000, 10, &EffectsControl::applyFilter))
    , m_filterWidth(knob(10, 100, 10, &EffectsControl::applyFilter))
    , m_left(knob(0, 100, 50, &EffectsControl::leftChanged))
    , m_right(knob(0, 100, 50, &EffectsControl::rightChanged))
    , m_pregain(knob(0, 200, 0, &EffectsControl::applyVolume))
{
    m_bands.reserve(kBands);
    for (int i = 0; i < kBands; ++i)
        m_bands.push_back(knob(kBandMin, kBandMax, 0, &EffectsControl::applyBands));
    // The first switch-on already uses what the knobs show.
    m_reverbParams.inGain = 0;
    // No reverb handle exists yet, so this only fills the record. It still calls the supplier,
    // which must therefore be callable during construction.
    writeReverb();
}

// BoundedControl stores the position before running the callback, so apply reads the new value,
// and changed() is emitted only after apply returns. The callback holds this, so a copy of a knob
// must not outlive the object.
BoundedControl EffectsControl::knob(int minimum, int maximum, int value, void (EffectsControl::*apply)())
{
    return BoundedControl(minimum, maximum, value, [this, apply] {
        (this->*apply)();
        Q_EMIT changed();
    });
}

BoundedControl &EffectsControl::controlOf(Setting which)
{
    switch (which) {
    case Setting::ReverbTime: return m_reverbTime;
    case Setting::ReverbDamp: return m_reverbDamp;
    case Setting::ReverbMix: return m_reverbMix;
    case Setting::FilterFreq: return m_filterFreq;
    case Setting::FilterWidth: return m_filterWidth;
    case Setting::Left: return m_left;
    case Setting::Right: return m_right;
    // Pregain leaves the switch for the final return, which gives every path a valid reference.
    case Setting::Pregain: break;
    }
    return m_pregain;
}

const BoundedControl &EffectsControl::control(Setting which) const
{
    return const_cast<EffectsControl *>(this)->controlOf(which);
}

// ---------------------------------------------------------------- equalizer

std::array<int, EffectsControl::kBands> EffectsControl::bands() const
{
    std::array<int, kBands> positions{};
    for (int i = 0; i < kBands; ++i)
        positions[std::size_t(i)] = band(i);
    return positions;
}

void EffectsControl::addEqBands()
{
    audio::TempoStream *s = m_stream();
    for (int i = 0; i < kBands; ++i) {
        // Each band is its own effect. Without a stream the handle becomes 0, which later updates
        // skip.
        m_eqFx[std::size_t(i)] = s ? s->setEffect(EffectType::ParamEq, kEqPriority) : 0;
        if (!s || !m_eqFx[std::size_t(i)])
            continue;
        ParamEqParams p;
        p.center = float(kBandCentres[std::size_t(i)]);
        p.bandwidth = 12.0f;
        // Three knob steps make one decibel: position 30 gives +10 dB, -30 gives -10 dB.
        p.gain = float(band(i)) / 3.0f;
        s->setEffectParams(m_eqFx[std::size_t(i)], p);
    }
}

void EffectsControl::removeEqBands()
{
    audio::TempoStream *s = m_stream();
    for (audio::EffectHandle &h : m_eqFx) {
        if (s && h)
            s->removeEffect(h);
        // Cleared even without a stream, so no stale handle can reach a later one.
        h = 0;
    }
}

void EffectsControl::updateEqGains()
{
    audio::TempoStream *s = m_stream();
    if (!s)
        return;
    for (int i = 0; i < kBands; ++i) {
        const audio::EffectHandle h = m_eqFx[std::size_t(i)];
        // Starts from the record on the stream, so only the gain changes and centre and bandwidth
        // stay as addEqBands() set them.
        auto record = h ? s->effectParams(h) : std::nullopt;
        if (!record)
            continue;
        auto p = std::get<ParamEqParams>(*record);
        p.gain = float(band(i)) / 3.0f;
        s->setEffectParams(h, p);
    }
}

void EffectsControl::toggleEq()
{
    m_eqOn = !m_eqOn;
    // Removing first, in both directions, keeps a second set of bands from being stacked on the
    // stream.
    removeEqBands();
    if (m_eqOn)
        addEqBands();
    Q_EMIT changed();
}

void EffectsControl::setBand(int index, int position)
{
    // An index out of range is ignored here; band() has no such check.
    if (index >= 0 && index < kBands)
        m_bands[std::size_t(index)].set(position);
}

void EffectsControl::applyBands()
{
    // While the equalizer is off the position just stays in the knob, and addEqBands() reads it at
    // the next switch-on.
    if (m_eqOn)
        updateEqGains();
    Q_EMIT bandsChanged();
}

// ---------------------------------------------------------------- reverb

void EffectsControl::writeReverb()
{
    m_reverbParams.reverbTime = float(m_reverbTime.value()) / 1000.0f;
    // The knob is negative, so the division flips the sign: -999 gives 0.999 and -1 gives 0.001.
    m_reverbParams.highFreqRtRatio = float(m_reverbDamp.value()) / -1000.0f;
    // The bottom of the knob is silence rather than a faint tail.
    const int mix = m_reverbMix.value();
    // The cut-off is exclusive: -90 still gives -9.0 dB, while -91 gives -96 dB.
    m_reverbParams.reverbMix = mix < -90 ? -96.0f : float(mix) / 10.0f;
    // While the reverb is off there is no effect to write to; the values wait in
    // the record for the next switch-on.
    audio::TempoStream *s = m_stream();
    if (s && m_reverbFx)
        s->setEffectParams(m_reverbFx, m_reverbParams);
}

void EffectsControl::toggleReverb()
{
    m_reverbOn = !m_reverbOn;
    audio::TempoStream *s = m_stream();
    if (m_reverbOn) {
        m_reverbFx = s ? s->setEffect(EffectType::Reverb, kReverbPriority) : 0;
        // A new effect does not have the knob values yet; this writes the whole record to the
        // handle just obtained.
        writeReverb();
    } else {
        if (s && m_reverbFx)
            s->removeEffect(m_reverbFx);
        m_reverbFx = 0;
    }
    Q_EMIT changed();
}

void EffectsControl::setReverbTime(int position) { m_reverbTime.set(position); }

void EffectsControl::setReverbDamp(int position) { m_reverbDamp.set(position); }

void EffectsControl::setReverbMix(int position) { m_reverbMix.set(position); }

QString EffectsControl::reverbTimeLabel() const
{
    double ms = m_reverbTime.value() / 1000.0;
    // Keeps the label from showing 0 at the low end: knob 1 is 0.001 ms and reads "1ms". Likewise
    // knob 50000 reads "51ms".
    if (ms < 100)
        ms += 1;
    return QString::number(qint64(std::nearbyint(ms))) + u"ms"_s;
}

QString EffectsControl::reverbDampLabel() const
{
    const double ratio = m_reverbDamp.value() / -1000.0;
    // Runs opposite to the ratio: knob -999 reads 0, -500 reads 50 and -1 reads 100.
    return QString::number(qint64(std::nearbyint(100 - ratio * 100)));
}

// ---------------------------------------------------------------- filter

void EffectsControl::applyFilter()
{
    audio::TempoStream *s = m_stream();
    auto record = s && m_filterFx ? s->effectParams(m_filterFx) : std::nullopt;
    // Also the normal way out while the filter is off: kind, centre and width wait for
    // toggleFilter() to call again.
    if (!record)
        return;
    auto p = std::get<BiquadParams>(*record);
    switch (m_filterKind) {
    case FilterKind::LowPass: p.filter = BiquadKind::LowPass; break;
    case FilterKind::HighPass: p.filter = BiquadKind::HighPass; break;
    case FilterKind::BandPass: p.filter = BiquadKind::BandPass; break;
    case FilterKind::BandStop: p.filter = BiquadKind::Notch; break;
    }
    // Knob 8 gives 80 Hz and 2000 gives 20000 Hz.
    p.center = float(m_filterFreq.value() * 10);
    p.bandwidth = float(m_filterWidth.value()) / 10.0f; // octaves
    s->setEffectParams(m_filterFx, p);
}

void EffectsControl::toggleFilter()
{
    m_filterOn = !m_filterOn;
    audio::TempoStream *s = m_stream();
    if (m_filterOn) {
        m_filterFx = s ? s->setEffect(EffectType::Biquad, kFilterPriority) : 0;
    } else {
        if (s && m_filterFx)
            s->removeEffect(m_filterFx);
        m_filterFx = 0;
    }
    // After switching on, this replaces the new effect's parameters with the chosen ones; after
    // switching off, the handle is 0 and it does nothing.
    applyFilter();
    Q_EMIT changed();
}

void EffectsControl::chooseFilterKind(FilterKind kind)
{
    m_filterKind = kind;
    applyFilter();
    Q_EMIT changed();
}

void EffectsControl::setFilterFreq(int position) { m_filterFreq.set(position); }

void EffectsControl::setFilterWidth(int position) { m_filterWidth.set(position); }

QString EffectsControl::filterFreqLabel() const
{
    const int value = m_filterFreq.value() * 10;
    // Knob 99 reads "990 Hz", 100 reads "1 KHz" and 125 reads "1.25 KHz".
    if (value < 1000)
        return QString::number(value) + u" Hz"_s;
    return QString::number(value / 1000.0) + u" KHz"_s;
}

QString EffectsControl::filterWidthLabel() const { return QString::number(m_filterWidth.value() / 10.0); }

// ---------------------------------------------------------------- volume

std::pair<float, float> EffectsControl::channelGains() const
{
    const int left = m_left.value(), right = m_right.value(), pregain = m_pregain.value();
    if (m_offlineRender) {
        // Only the balance reaches a rendered file: the louder side at full level.
        const double ratio = left == right ? 1.0 : double(std::min(left, right)) / std::max(left, right);
        // With left 50 and right 100 the ratio is 0.5, giving gains of 0.5 and 1.0; equal levels
        // both give 1.0.
        float l = left >= right ? 1.0f : float(ratio);
        float r = right >= left ? 1.0f : float(ratio);
        // Matters when both sides are 0: the ratio was set to 1.0 to avoid dividing zero by zero,
        // and these tests bring both gains back to silence.
        if (left == 0)
            l = 0;
        if (right == 0)
            r = 0;
        return {l, r};
    }
    // Pregain is added, not multiplied: level 50 with pregain 20 gives 0.7, and the highest gain
    // is 3.0. Level 0 stays silent whatever the pregain.
    const auto gain = [pregain](int level) { return level == 0 ? 0.0f : float(level / 100.0 + pregain / 100.0); };
    return {gain(left), gain(right)};
}

void EffectsControl::applyVolume()
{
    audio::TempoStream *s = m_stream();
    if (!s)
        return;
    const auto [l, r] = channelGains();
    const float gains[2] = {l, r};
    for (int c = 0; c < 2; ++c) {
        const audio::EffectHandle h = m_volumeFx[std::size_t(c)];
        auto record = h ? s->effectParams(h) : std::nullopt;
        if (!record)
            continue;
        auto p = std::get<VolumeParams>(*record);
        // One volume effect per channel: bit 0 selects the left, bit 1 the right.
        p.channelMask = 1 << c;
        p.volume = gains[c];
        s->setEffectParams(h, p);
    }
}

void EffectsControl::setLeft(int position) { m_left.set(position); }

void EffectsControl::setRight(int position) { m_right.set(position); }

void EffectsControl::leftChanged()
{
    if (m_leftFollows) {
        m_leftFollows = false; // the lock moved it; the other side applies
        return;
    }
    if (m_locked) {
        // The flag makes rightChanged() return early, so the right knob does not move the left one
        // back, and the volume is written once, below, with both positions final.
        m_rightFollows = true;
        setRight(m_left.value());
        // If the right knob already stood there, its callback never ran and the flag is still set;
        // left that way, it would swallow the next real move.
        m_rightFollows = false;
    }
    applyVolume();
}

void EffectsControl::rightChanged()
{
    if (m_rightFollows) {
        m_rightFollows = false;
        return;
    }
    if (m_locked) {
        m_leftFollows = true;
        setLeft(m_right.value());
        m_leftFollows = false;
    }
    applyVolume();
}

void EffectsControl::setLocked(bool down)
{
    m_locked = down;
    // Either knob may be the one that moves, so both are marked as following and applyVolume()
    // runs once at the end.
    m_leftFollows = m_rightFollows = true;
    // Left 80 and right 60: the right is nearer to 50, so both become 60. On a tie, such as 40 and
    // 60, the left wins and both become 40.
    if (std::abs(m_right.value() - 50) < std::abs(m_left.value() - 50))
        setLeft(m_right.value());
    else
        setRight(m_left.value());
    // At most one flag was used up by a callback; the other must not survive into the next user
    // move.
    m_leftFollows = m_rightFollows = false;
    applyVolume();
    Q_EMIT changed();
}

void EffectsControl::setPregain(int position) { m_pregain.set(position); }

// ---------------------------------------------------------------- mono

void EffectsControl::monoDsp(audio::DspHandle, std::int16_t *samples, int sampleCount, int channels, void *)
{
    if (channels != 2)
        return;
    // sampleCount counts single samples, not frames; the bound also keeps a leftover odd sample
    // from being paired past the end.
    for (int i = 0; i + 1 < sampleCount; i += 2) {
        const int sum = int(samples[i]) + int(samples[i + 1]);
        int mid = sum >> 1; // floor
        // Sum 3 floors to 1 and goes up to 2; sum 5 floors to 2 and stays. Negative sums work too:
        // -1 floors to -1 and becomes 0.
        if ((sum & 1) && (mid & 1))
            ++mid; // a half between two integers goes to the even one
        samples[i] = samples[i + 1] = std::int16_t(mid);
    }
}

void EffectsControl::toggleMono()
{
    m_monoOn = !m_monoOn;
    audio::TempoStream *s = m_stream();
    if (m_monoOn) {
        m_monoDsp = s ? s->setDsp(&EffectsControl::monoDsp, nullptr, kMonoPriority) : 0;
    } else {
        if (s && m_monoDsp)
            s->removeDsp(m_monoDsp);
        m_monoDsp = 0;
    }
    Q_EMIT changed();
}

// ---------------------------------------------------------------- streams

void EffectsControl::reapply()
{
    audio::TempoStream *s = m_stream();
    // The old handles belonged to the stream that is gone.
    m_eqFx.fill(0);
    // Must happen before the toggles below: toggleEq() starts by removing whatever handles it
    // finds, and old ones would be used on the new stream.
    m_reverbFx = m_filterFx = 0;
    m_monoDsp = 0;
    for (int c = 0; c < 2; ++c)
        m_volumeFx[std::size_t(c)] = s ? s->setEffect(EffectType::Volume, kVolumePriority) : 0;
    applyVolume();
    if (m_reverbOn) {
        // The toggle flips the flag back to true, and so takes its switch-on path.
        m_reverbOn = false;
        toggleReverb();
    }
    if (m_eqOn) {
        m_eqOn = false;
        toggleEq();
    }
    if (m_monoOn) {
        m_monoOn = false;
        toggleMono();
    }
    if (m_filterOn) {
        m_filterOn = false;
        toggleFilter();
    }
}

// The volume effects stay on the stream, and the on-flags keep their values.
void EffectsControl::removeAll()
{
    audio::TempoStream *s = m_stream();
    if (s) {
        if (m_monoDsp)
            s->removeDsp(m_monoDsp);
        if (m_filterFx)
            s->removeEffect(m_filterFx);
        if (m_reverbFx)
            s->removeEffect(m_reverbFx);
    }
    m_monoDsp = 0;
    m_filterFx = m_reverbFx = 0;
    removeEqBands();
}

// A toggle run afterwards flips the stored flag before acting, so it ends at the opposite of the
// value given here.
void EffectsControl::setFlags(bool eq, bool reverb, bool filter, bool mono)
{
    m_eqOn = eq;
    m_reverbOn = reverb;
    m_filterOn = filter;
    m_monoOn = mono;
}

} // namespace loopdeck
