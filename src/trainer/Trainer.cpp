#include "trainer/Trainer.h"

#include "audio/TempoControl.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

using audio::Attribute;

Trainer::Trainer(std::function<audio::TempoStream *()> stream, TempoControl &tempo, QObject *parent)
    : QObject(parent)
    , m_stream(std::move(stream))
    , m_tempo(tempo)
{
    m_tempo.setStopTrainers([this] { putOnButtonsUp(); });
    connect(&m_tempo, &TempoControl::changed, this, [this] { m_fineTune.store(float(m_tempo.fineTune())); });
    // The render thread only leaves a flag; this timer shows a fitted step.
    m_stepCaptionTimer.setInterval(30);
    connect(&m_stepCaptionTimer, &QTimer::timeout, this, [this] {
        if (m_fittedPosted.exchange(false))
            Q_EMIT stepFitted();
    });
    m_stepCaptionTimer.start();
}

QString Trainer::atEndWord(AtEnd mode)
{
    switch (mode) {
    case AtEnd::Reverse: return u"reverse"_s;
    case AtEnd::Restart: return u"restart"_s;
    case AtEnd::Continue: break;
    }
    return u"continue"_s;
}

QString Trainer::speedStepCaption() const
{
    const int s = speedStep.load();
    return s == 0 ? u"alter"_s : QString::number(s) + u'%';
}

QString Trainer::pitchStepCaption() const
{
    const int s = pitchStep.load();
    return s == 0 ? u"alter"_s : QString::number(s);
}

int Trainer::fittedStep(double start, double end, int step)
{
    if (step <= 0)
        return step;
    auto fits = [&](int s) {
        const float q = float(end - start) / float(s);
        return q == std::trunc(q);
    };
    while (step > 1 && !fits(step))
        --step;
    return step;
}

// ---------------------------------------------------------------- switching

void Trainer::pressSpeed()
{
    m_speedPressing = true;
}

void Trainer::releaseSpeed(bool on)
{
    if (m_tempo.speedProcessing())
        m_tempo.toggleSpeed(); // manual speed off; both trainer attributes back to 0
    m_speedPressing = false;
    speedCurrent.store(speedStart.load());
    repetition.store(1);
    m_speedOn.store(on);
    if (audio::TempoStream *s = m_stream()) {
        s->setAttribute(Attribute::PreventClick, on ? 1.0f : 0.0f);
        s->setAttribute(Attribute::Tempo, on ? float(speedCurrent.load()) : 0.0f);
    }
    Q_EMIT changed();
}

void Trainer::pressPitch()
{
    m_pitchPressing = true;
}

void Trainer::releasePitch(bool on)
{
    if (m_tempo.pitchProcessing())
        m_tempo.togglePitch();
    m_pitchPressing = false;
    pitchCurrent.store(pitchStart.load());
    repetition.store(1);
    m_pitchOn.store(on);
    if (audio::TempoStream *s = m_stream()) {
        s->setAttribute(Attribute::PreventClick, on ? 1.0f : 0.0f);
        s->setAttribute(Attribute::TempoPitch, on ? pitchCurrent.load() + float(m_tempo.fineTune()) : 0.0f);
    }
    Q_EMIT changed();
}

void Trainer::endPresses()
{
    m_speedPressing = false;
    m_pitchPressing = false;
}

void Trainer::putOnButtonsUp()
{
    if (!m_speedPressing)
        m_speedOn.store(false);
    if (!m_pitchPressing)
        m_pitchOn.store(false);
    Q_EMIT changed();
}

void Trainer::reset(std::int64_t loopStart)
{
    repetition.store(1);
    pitchCurrent.store(pitchStart.load());
    speedCurrent.store(speedStart.load());
    audio::TempoStream *s = m_stream();
    if (s && m_section.load() == Section::Speed && m_speedOn.load()) {
        s->setAttribute(Attribute::Tempo, float(speedCurrent.load()));
        s->setPosition(loopStart);
    }
    if (s && m_section.load() == Section::Pitch && m_pitchOn.load()) {
        s->setAttribute(Attribute::TempoPitch, pitchCurrent.load() + float(m_tempo.fineTune()));
        s->setPosition(loopStart);
    }
    Q_EMIT changed();
}

// ---------------------------------------------------------------- the step

namespace {

// One restart's move of a value (speed in whole percent, pitch in semitones).
template <typename T>
bool advance(std::atomic<T> &current, T start, T end, int step, int count, Trainer::AtEnd mode,
             std::atomic<int> &repetition, std::atomic<int> &direction)
{
    const int rep = repetition.load() + 1;
    repetition.store(rep);
    if (rep <= count)
        return false;
    repetition.store(1);
    T value = current.load();
    const T s = T(step);
    if (step == 0)
        value = value == start ? end : start;
    if (step > 0 && mode == Trainer::AtEnd::Continue && value != end)
        value = end > start ? value + s : value - s;
    if (step > 0 && mode == Trainer::AtEnd::Reverse) {
        if (value == start)
            direction.store(1);
        if (value == end)
            direction.store(-1);
        const T d = T(direction.load());
        value = end > start ? value + s * d : value - s * d;
    }
    if (mode == Trainer::AtEnd::Restart) {
        if (end > start) {
            value = value + s;
            if (value > end)
                value = start;
        } else {
            value = value - s;
            if (value < end)
                value = start;
        }
    }
    current.store(value);
    return true;
}

} // namespace

void Trainer::stepThunk(audio::TempoStream &stream, void *trainer)
{
    static_cast<Trainer *>(trainer)->step(stream);
}

void Trainer::step(audio::TempoStream &stream)
{
    const Section section = m_section.load();
    if (section == Section::Pitch && m_pitchOn.load()) {
        const int fitted = fittedStep(pitchStart.load(), pitchEnd.load(), pitchStep.load());
        if (fitted != pitchStep.load()) {
            pitchStep.store(fitted);
            m_fittedPosted.store(true);
        }
        if (advance<float>(pitchCurrent, pitchStart.load(), pitchEnd.load(), pitchStep.load(), pitchCount.load(),
                           pitchAtEnd.load(), repetition, direction))
            stream.setAttribute(Attribute::TempoPitch, pitchCurrent.load() + m_fineTune.load());
    }
    if (section == Section::Speed && m_speedOn.load()) {
        const int fitted = fittedStep(speedStart.load(), speedEnd.load(), speedStep.load());
        if (fitted != speedStep.load()) {
            speedStep.store(fitted);
            m_fittedPosted.store(true);
        }
        if (advance<int>(speedCurrent, speedStart.load(), speedEnd.load(), speedStep.load(), speedCount.load(),
                         speedAtEnd.load(), repetition, direction))
            stream.setAttribute(Attribute::Tempo, float(speedCurrent.load()));
    }
}

// ---------------------------------------------------------------- status

Trainer::Status Trainer::status() const
{
    Status st;
    const Section section = m_section.load();
    if (section == Section::None)
        return st;
    st.shown = true;
    st.colour = QColor(66, 74, 90);
    if (section == Section::Pitch) {
        if (!m_pitchOn.load()) {
            st.colour = QColor(128, 128, 128);
            st.current = u"Current pitch:"_s;
            st.counter = u"Step counter:"_s;
        } else {
            st.current = u"Current pitch: "_s + QString::number(int(std::trunc(pitchCurrent.load())));
            st.counter = u"Step counter: %1 of %2"_s.arg(repetition.load()).arg(pitchCount.load());
        }
    } else {
        if (!m_speedOn.load()) {
            st.colour = QColor(128, 128, 128);
            st.current = u"Current speed:"_s;
            st.counter = u"Step counter:"_s;
        } else {
            st.current = u"Current speed: %1 %"_s.arg(speedCurrent.load() + 100);
            st.counter = u"Step counter: %1 of %2"_s.arg(repetition.load()).arg(speedCount.load());
        }
    }
    return st;
}

} // namespace loopdeck
