/*
 * Keeps the manual speed, pitch, fine tune and RPM settings and writes them to the stream that
 * m_stream() returns at that moment; without one the values are still stored. The step, choose and
 * toggle methods change a value or flag, call applySpeed() or applyPitch(), then emit changed().
 * Both of those go through writeShift(), each with its own effect handle. setValues() only stores,
 * and reapply() carries the values to the stream.
 */
#include "audio/TempoControl.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

using audio::Attribute;
using audio::EffectType;
using audio::PitchShiftParams;

TempoControl::TempoControl(std::function<audio::TempoStream *()> stream, QObject *parent)
    : QObject(parent)
    , m_stream(std::move(stream))
{
    m_unmuteTimer.setSingleShot(true);
    m_unmuteTimer.setInterval(400);
    // The stream is looked up again when the timer fires, since the muted one may be gone by then.
    connect(&m_unmuteTimer, &QTimer::timeout, this, [this] {
        m_rateChangeMute = false;
        if (audio::TempoStream *s = m_stream())
            s->setAttribute(Attribute::Volume, 1.0f);
    });
}

QString TempoControl::formatShift(double x)
{
    QString text = QString::number(x, 'f', 2);
    if (x > 0)
        text.prepend(u'+');
    // Drops the sign of tiny values: 0.0004 would otherwise read +0.00. Exactly 0 goes on to the
    // whole-number branch and reads 0.
    if (std::abs(x) < 0.001)
        text = u" 0.00"_s;
    if (x == std::trunc(x)) {
        text = QString::number(qint64(x));
        if (x > 0)
            text.prepend(u'+');
    }
    return text;
}

QString TempoControl::fineTuneCaption() const
{
    const QString text = formatShift(m_fineTune);
    return text == u"0"_s ? u"0.00"_s : text;
}

// Positions from -5 to 5 are a dead zone at the base rate. Above it the rate grows in a straight
// line, 50 giving 1.5 times; below it the percentage divides, so -100 gives half the rate,
// mirroring the double at 100.
double TempoControl::rpmRate() const
{
    const int p = m_rpmPosition;
    if (p > 5)
        return m_baseSampleRate * (p + 100) / 100.0;
    if (p < -5)
        return m_baseSampleRate * 100.0 / (100.0 - p);
    return m_baseSampleRate;
}

QString TempoControl::rpmCaption() const
{
    const double rate = rpmRate();
    if (rate == m_baseSampleRate)
        return u"1.00x"_s;
    return QString::number(rate / m_baseSampleRate, 'f', 2) + u'x';
}

// The handle is the caller's member, so an effect created or removed here is remembered there; 0
// means there is none. With keep false the handle ends at 0, and the check below returns before
// any parameters are written.
void TempoControl::writeShift(audio::EffectHandle &handle, double pitchShift, double semitones, bool keep)
{
    audio::TempoStream *s = m_stream();
    if (keep && handle == 0 && s)
        handle = s->setEffect(EffectType::PitchShift, 1);
    if (!keep) {
        if (s && handle)
            s->removeEffect(handle);
        handle = 0;
    }
    if (!s || handle == 0)
        return;
    // Read the record back, change what is ours to change, write it again.
    auto record = s->effectParams(handle);
    if (!record)
        return;
    auto params = std::get<PitchShiftParams>(*record);
    params.pitchShift = float(pitchShift);
    params.semitones = float(semitones);
    s->setEffectParams(handle, params);
}

void TempoControl::applySpeed(double f)
{
    if (m_stopTrainers)
        m_stopTrainers();
    audio::TempoStream *s = m_stream();
    if (s) {
        s->setAttribute(Attribute::Tempo, 0);
        s->setAttribute(Attribute::TempoPitch, 0);
    }
    // The short mute hides the jump of a rate change while playing; a render has
    // no listener and no timer to end it, so it is never muted.
    const bool mute = m_rateChangeMute && !m_offlineRender;
    if (mute && s)
        s->setAttribute(Attribute::Volume, 0);
    const double semitones = 0;
    writeShift(m_speedShiftFx, f, semitones, f != 1.0);
    // At offset 100 the factor is 0.5: a base of 44100 plays at 88200, twice as fast and an octave
    // up, and the pitch shift of 0.5 written above takes the octave back.
    const auto rate = float(m_baseSampleRate / f);
    if (s)
        s->setAttribute(m_offlineRender ? Attribute::TempoFreq : Attribute::Freq, rate);
    if (mute && !m_unmuteTimer.isActive())
        m_unmuteTimer.start();
}

void TempoControl::applyPitch(double x)
{
    if (m_stopTrainers)
        m_stopTrainers();
    if (audio::TempoStream *s = m_stream()) {
        s->setAttribute(Attribute::Tempo, 0);
        s->setAttribute(Attribute::TempoPitch, 0);
    }
    // A shift of exactly 0, as when pitch is switched off, removes the effect.
    writeShift(m_pitchShiftFx, 0, x, x != 0.0);
}

void TempoControl::applyRpm()
{
    if (audio::TempoStream *s = m_stream())
        s->setAttribute(Attribute::TempoFreq, float(m_rpmActive ? rpmRate() : m_baseSampleRate));
    Q_EMIT changed();
}

void TempoControl::stepSpeed(int delta)
{
    m_speedProcessing = true;
    // The lower limit keeps 100 + offset at 50 or more, so speedFactorOf() stays between 0.5 and 2
    // and never divides by 0.
    m_speedOffset = std::clamp(m_speedOffset + delta, -50, 100);
    applySpeed(speedFactorOf(m_speedOffset));
    Q_EMIT changed();
}

void TempoControl::stepPitch(int delta)
{
    m_pitchProcessing = true;
    m_pitchSemitones = std::clamp(m_pitchSemitones + delta, -12.0, 12.0);
    applyPitch(m_pitchSemitones + m_fineTune);
    Q_EMIT changed();
}

void TempoControl::stepFineTune(int cents)
{
    m_pitchProcessing = true;
    // Whole cents: repeated steps of 0.01 must land on 0 exactly.
    m_fineTune = std::clamp(std::round(m_fineTune * 100 + cents) / 100.0, -0.99, 0.99);
    applyPitch(m_pitchSemitones + m_fineTune);
    Q_EMIT changed();
}

void TempoControl::toggleSpeed()
{
    m_speedProcessing = !m_speedProcessing;
    // Up only during this call, where applySpeed() reads it to mute; stepSpeed() does not raise
    // it, so steps are not muted.
    m_rateChangeMute = true;
    applySpeed(m_speedProcessing ? speedFactorOf(m_speedOffset) : 1.0);
    m_rateChangeMute = false;
    Q_EMIT changed();
}

void TempoControl::togglePitch()
{
    m_pitchProcessing = !m_pitchProcessing;
    applyPitch(m_pitchProcessing ? m_pitchSemitones + m_fineTune : 0.0);
    Q_EMIT changed();
}

void TempoControl::setRpmActive(bool active)
{
    m_rpmActive = active;
    applyRpm();
}

void TempoControl::setRpmPosition(int position)
{
    position = std::clamp(position, -100, 100);
    // Compared after clamping, so a knob pushed past its end neither writes the rate nor emits
    // changed() again.
    if (position == m_rpmPosition)
        return;
    m_rpmPosition = position;
    applyRpm();
}

void TempoControl::chooseSpeed(int offset)
{
    m_speedOffset = std::clamp(offset, -50, 100);
    m_speedProcessing = true;
    m_rateChangeMute = true;
    applySpeed(speedFactorOf(m_speedOffset));
    m_rateChangeMute = false;
    Q_EMIT changed();
}

void TempoControl::choosePitch(double semitones)
{
    m_pitchSemitones = semitones;
    m_pitchProcessing = true;
    applyPitch(m_pitchSemitones + m_fineTune);
    Q_EMIT changed();
}

void TempoControl::chooseFineTune(double semitones)
{
    m_fineTune = semitones;
    m_pitchProcessing = true;
    applyPitch(m_pitchSemitones + m_fineTune);
    Q_EMIT changed();
}

void TempoControl::setValues(int speedOffset, bool speedOn, double pitch, double fine, bool pitchOn, int rpm, bool rpmOn)
{
    m_speedOffset = std::clamp(speedOffset, -50, 100);
    m_speedProcessing = speedOn;
    m_pitchSemitones = pitch;
    m_fineTune = fine;
    m_pitchProcessing = pitchOn;
    m_rpmPosition = std::clamp(rpm, -100, 100);
    m_rpmActive = rpmOn;
    Q_EMIT changed();
}

void TempoControl::setStretchQuality(audio::StretchQuality quality)
{
    m_quality = quality;
    if (audio::TempoStream *s = m_stream())
        s->setStretchQuality(quality);
    Q_EMIT changed();
}

QString TempoControl::qualityCaption(audio::StretchQuality quality)
{
    switch (quality) {
    case audio::StretchQuality::Best: return u"Best"_s;
    case audio::StretchQuality::Voice: return u"Voice"_s;
    case audio::StretchQuality::Fast: break;
    }
    return u"Fast"_s;
}

void TempoControl::reapply()
{
    // The handles belonged to the old stream.
    m_speedShiftFx = 0;
    m_pitchShiftFx = 0;
    if (audio::TempoStream *s = m_stream())
        s->setStretchQuality(m_quality);
    applyRpm();
    // Cleared first because togglePitch() flips the flag back on and then applies the stored
    // values; speed below works the same way.
    if (m_pitchProcessing) {
        m_pitchProcessing = false;
        togglePitch();
    }
    if (m_speedProcessing) {
        m_speedProcessing = false;
        toggleSpeed();
    }
}

void TempoControl::reapplyToggles()
{
    // Flipped here and again in the toggle, each flag ends as it was. Unlike reapply(), this also
    // acts on a setting that is off, which removes its effect.
    m_pitchProcessing = !m_pitchProcessing;
    togglePitch();
    m_speedProcessing = !m_speedProcessing;
    toggleSpeed();
}

} // namespace loopdeck
