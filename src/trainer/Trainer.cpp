/*
 * Drives the practice trainer from two threads. On the UI thread, switching, resetting and editing
 * parameters write shared atomics; on the render thread, step() takes a group reading of the
 * parameters, works out the next value in a copy of the running state, publishes it with a
 * compare-and-swap and only then sets the stream's attribute. Results go back by polling: fitted
 * steps as bits that a timer collects, finished passes through a ring that takePasses() empties.
 */
#include "trainer/Trainer.h"

#include <QAbstractEventDispatcher>

#include "audio/TempoControl.h"

#include <algorithm>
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
    // The render thread adds the fine tune to each pitch it sets, so it gets a copy in an atomic
    // instead of asking TempoControl.
    connect(&m_tempo, &TempoControl::changed, this, [this] { m_fineTune.store(float(m_tempo.fineTune())); });
    // The render thread only leaves a flag; this timer shows a fitted step. It
    // runs while a trainer is on: only a running trainer steps. A flag left by a
    // step as the trainer went off waits for the next start, and is harmless
    // then: fitting the step again to the same settings changes nothing.
    m_stepCaptionTimer.setInterval(30);
    connect(&m_stepCaptionTimer, &QTimer::timeout, this, [this] {
        // Taking and clearing in one exchange means a bit posted while this runs is kept for the
        // next tick.
        const int fitted = m_fittedPosted.exchange(0);
        if (fitted & 1)
            speedStep.store(fittedStep(speedStart.load(), speedEnd.load(), speedStep.load()));
        if (fitted & 2)
            pitchStep.store(fittedStep(pitchStart.load(), pitchEnd.load(), pitchStep.load()));
        if (fitted != 0)
            Q_EMIT stepFitted();
        // Tested after the bits are handled, so the tick that stops the timer has still shown what
        // was posted before it.
        if (!speedOn() && !pitchOn())
            m_stepCaptionTimer.stop();
    });
    // Fills the reading that step() falls back on, so even a first restart that overlaps a write
    // works with real values.
    readParams(m_renderParams);
}

void Trainer::watchFittedSteps()
{
    // A trainer made for a render on a worker thread has no event loop there
    // and no caption to show.
    if (QAbstractEventDispatcher::instance() && !m_stepCaptionTimer.isActive())
        m_stepCaptionTimer.start();
}

// ---------------------------------------------------------------- shared state

Trainer::Edit::Edit(Trainer &trainer)
    : m_trainer(trainer)
{
    // Only the outermost Edit makes the number odd; the stores nested in it just change the depth.
    // The relaxed store is enough because the values after it are written with release: a reader
    // that sees a new value also sees the odd number.
    if (m_trainer.m_editDepth++ == 0) {
        m_trainer.m_paramSequence.store(m_trainer.m_paramSequence.load(std::memory_order_relaxed) + 1,
                                        std::memory_order_relaxed);
    }
}

Trainer::Edit::~Edit()
{
    // Release order: a reader that sees this even number sees the values written before it too.
    if (--m_trainer.m_editDepth == 0)
        m_trainer.m_paramSequence.store(m_trainer.m_paramSequence.load(std::memory_order_relaxed) + 1,
                                        std::memory_order_release);
}

bool Trainer::readParams(Params &out) const
{
    // Four tries bound the time spent on the render thread; an odd number uses up a try.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint32_t before = m_paramSequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        Params p;
        p.speedStart = speedStart.load();
        p.speedEnd = speedEnd.load();
        p.speedStep = speedStep.load();
        p.speedCount = speedCount.load();
        p.speedAtEnd = speedAtEnd.load();
        p.speedAdaptive = speedAdaptive.load();
        p.speedBackOff = speedBackOff.load();
        p.speedCleanPasses = speedCleanPasses.load();
        p.pitchStart = pitchStart.load();
        p.pitchEnd = pitchEnd.load();
        p.pitchStep = pitchStep.load();
        p.pitchCount = pitchCount.load();
        p.pitchAtEnd = pitchAtEnd.load();
        // The same number before and after means no write came between. The acquire loads above
        // keep this load from moving ahead of them, so it can be relaxed itself.
        if (m_paramSequence.load(std::memory_order_relaxed) == before) {
            out = p;
            return true;
        }
    }
    return false;
}

template <typename F>
void Trainer::updateRun(F change)
{
    // A failed exchange reloads `run`, so `change` may be applied several times, each time to a
    // fresh copy. It must do nothing but write fields of the Run it is given.
    Run run = m_run.load();
    Run next;
    do {
        next = run;
        change(next);
    } while (!m_run.compare_exchange_weak(run, next));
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

// Tries step, step - 1 and so on until the distance divides evenly. From -25 to 0 with step 7,
// 25/7 and 25/6 leave a fraction and 25/5 is 5, so the result is 5. A falling range works the same
// way, as only the fraction counts; with Start equal to End any positive step fits at once.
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
    // Cleared only after the toggle above, so if that leads to putOnButtonsUp(), this on-button is
    // still left alone.
    m_speedPressing = false;
    int start = speedStart.load();
    if (on && m_speedResumeOn && m_speedResume) {
        // Start may lie above End, hence the min and max. Between -25 and 0, a resume value of 10
        // becomes 0.
        if (const std::optional<int> resume = m_speedResume(*this)) {
            const int a = speedStart.load(), b = speedEnd.load();
            start = std::clamp(*resume, std::min(a, b), std::max(a, b));
        }
    }
    // Set before the trainer is marked on, so a restart that sees it on finds the new starting
    // value and a counter of 1.
    updateRun([start](Run &run) {
        run.speed = std::int16_t(start);
        run.repetition = 1;
    });
    m_speedOn.store(on);
    if (on)
        watchFittedSteps();
    // With no stream, the state above is still set and only the attributes are skipped.
    if (audio::TempoStream *s = m_stream()) {
        s->setAttribute(Attribute::PreventClick, on ? 1.0f : 0.0f);
        s->setAttribute(Attribute::Tempo, on ? float(start) : 0.0f);
    }
    Q_EMIT changed();
}

void Trainer::pressPitch()
{
    m_pitchPressing = true;
}

// The same order as releaseSpeed(), without a resume rule. The running state holds the plain
// pitch; the fine tune is added only on the way to the stream.
void Trainer::releasePitch(bool on)
{
    if (m_tempo.pitchProcessing())
        m_tempo.togglePitch();
    m_pitchPressing = false;
    const float start = pitchStart.load();
    updateRun([start](Run &run) {
        run.pitch = start;
        run.repetition = 1;
    });
    m_pitchOn.store(on);
    if (on)
        watchFittedSteps();
    if (audio::TempoStream *s = m_stream()) {
        s->setAttribute(Attribute::PreventClick, on ? 1.0f : 0.0f);
        s->setAttribute(Attribute::TempoPitch, on ? start + float(m_tempo.fineTune()) : 0.0f);
    }
    Q_EMIT changed();
}

void Trainer::endPresses()
{
    m_speedPressing = false;
    m_pitchPressing = false;
}

// Leaves the caption timer running: its next tick finds both trainers off and stops it.
void Trainer::putOnButtonsUp()
{
    if (!m_speedPressing)
        m_speedOn.store(false);
    if (!m_pitchPressing)
        m_pitchOn.store(false);
    Q_EMIT changed();
}

// The running state goes back to Start even when no trainer runs. The attribute and the playback
// position are touched only for the trainer that is on and whose section is shown.
void Trainer::reset(std::int64_t loopStart)
{
    const int speed = speedStart.load();
    const float pitch = pitchStart.load();
    updateRun([&](Run &run) {
        run.repetition = 1;
        run.pitch = pitch;
        run.speed = std::int16_t(speed);
    });
    audio::TempoStream *s = m_stream();
    if (s && m_section.load() == Section::Speed && m_speedOn.load()) {
        s->setAttribute(Attribute::Tempo, float(speed));
        s->setPosition(loopStart);
    }
    if (s && m_section.load() == Section::Pitch && m_pitchOn.load()) {
        s->setAttribute(Attribute::TempoPitch, pitch + float(m_tempo.fineTune()));
        s->setPosition(loopStart);
    }
    Q_EMIT changed();
}

// ---------------------------------------------------------------- the step

namespace {

// One restart's move of a value (speed in whole percent, pitch in semitones);
// repetition and direction are the running state's.
template <typename T>
bool advance(T &value, T start, T end, int step, int count, Trainer::AtEnd mode, int &repetition, int &direction)
{
    // The counter names the pass in progress. With a count of 4 it goes 1, 2, 3, 4, and the
    // restart that would make it 5 sets it to 1 and moves the value.
    ++repetition;
    if (repetition <= count)
        return false;
    repetition = 1;
    const T s = T(step);
    // Step 0 swaps between the two ends. The Restart block below then adds 0 and passes no end, so
    // the swap holds in that mode too.
    if (step == 0)
        value = value == start ? end : start;
    // Going on ends by equality with End, which a run begun at Start reaches exactly because the
    // step was fitted: -25, -20 … 0, then it stays at 0.
    if (step > 0 && mode == Trainer::AtEnd::Continue && value != end)
        value = end > start ? value + s : value - s;
    if (step > 0 && mode == Trainer::AtEnd::Reverse) {
        // The direction turns only at an end and is carried in the running state between them: -2,
        // -1, 0, 1, 2, 1, 0 and so on for step 1.
        if (value == start)
            direction = 1;
        if (value == end)
            direction = -1;
        const T d = T(direction);
        value = end > start ? value + s * d : value - s * d;
    }
    // The test comes after the move, so End itself is played for a full count. From -25 to 0 by 5,
    // the move from 0 gives 5, which is past End, and the value becomes -25.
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
    return true;
}

// A missed pass: back towards Start by `amount` (0: to Start), never past it.
bool backOff(int &value, int start, int end, int amount)
{
    // With Start at -25, -10 less 20 stops at -25. The result tells the caller whether the stream
    // needs a new tempo.
    const int before = value;
    if (amount <= 0)
        value = start;
    else if (end >= start)
        value = std::max(start, value - amount);
    else
        value = std::min(start, value + amount);
    return value != before;
}

} // namespace

std::vector<Trainer::Pass> Trainer::takePasses()
{
    // This thread is the only taker, so what is available can only grow before pop(); the second
    // resize keeps the count actually taken.
    std::vector<Pass> passes(m_passes.readAvailable());
    passes.resize(m_passes.pop(passes.data(), passes.size()));
    return passes;
}

void Trainer::stepThunk(audio::TempoStream &stream, void *trainer)
{
    static_cast<Trainer *>(trainer)->step(stream);
}

void Trainer::step(audio::TempoStream &stream)
{
    const Section section = m_section.load();
    const bool pitch = section == Section::Pitch && m_pitchOn.load();
    const bool speed = section == Section::Speed && m_speedOn.load();
    // The pass that just ended, for whoever keeps the practice record. A full
    // queue (no one taking) drops the pass rather than wait.
    const bool missed = m_missed.exchange(false);
    // Pushed before the early return, so passes are recorded with no trainer running as well. The
    // tempo is read before the move below changes it.
    m_passes.push(Pass{speed ? stream.attribute(Attribute::Tempo) : 0.0f, missed});
    if (!pitch && !speed)
        return;
    // The result can be ignored, since readParams() leaves its output alone when it fails.
    readParams(m_renderParams);
    const Params &p = m_renderParams;
    // A count beyond what the running state can hold is not one the UI offers.
    const bool adaptive = speed && p.speedAdaptive;
    // At least 1, so that the value can move; at most 250, so that the counter fits its 8 bits.
    const int count = adaptive ? std::clamp(p.speedCleanPasses, 1, kMaxCleanPasses)
                               : std::clamp(pitch ? p.pitchCount : p.speedCount, 1, 250);

    const Run before = m_run.load();
    Run after = before;
    int repetition = before.repetition;
    int direction = before.direction;
    bool moved = false;
    int fitted = 0;
    if (pitch) {
        // Fitted here for this very move; the stored parameter follows when the UI timer gets the
        // bit.
        const int step = fittedStep(p.pitchStart, p.pitchEnd, p.pitchStep);
        fitted = step != p.pitchStep ? 2 : 0;
        moved = advance<float>(after.pitch, p.pitchStart, p.pitchEnd, step, count, p.pitchAtEnd, repetition, direction);
    } else {
        const int step = fittedStep(p.speedStart, p.speedEnd, p.speedStep);
        fitted = step != p.speedStep ? 1 : 0;
        int value = after.speed;
        if (adaptive && missed) {
            // The run of clean passes starts again at the value stepped back to.
            moved = backOff(value, p.speedStart, p.speedEnd, p.speedBackOff > 0 ? p.speedBackOff : step);
            repetition = 1;
        } else {
            moved = advance<int>(value, p.speedStart, p.speedEnd, step, count, p.speedAtEnd, repetition, direction);
        }
        after.speed = std::int16_t(std::clamp(value, -32768, 32767));
    }
    after.repetition = std::uint8_t(repetition);
    after.direction = std::int8_t(direction);
    // A reset or a switch made on the UI thread since `before` wins over this step.
    Run expected = before;
    // The strong form, as there is no retry: a chance failure would lose the step. Giving up also
    // leaves the attributes as the UI thread set them.
    if (!m_run.compare_exchange_strong(expected, after))
        return;
    // Added with an or, so a bit still waiting for the other trainer is kept.
    if (fitted != 0)
        m_fittedPosted.fetch_or(fitted);
    if (moved && pitch)
        stream.setAttribute(Attribute::TempoPitch, after.pitch + m_fineTune.load());
    if (moved && speed)
        stream.setAttribute(Attribute::Tempo, float(after.speed));
}

// ---------------------------------------------------------------- status

Trainer::Status Trainer::status() const
{
    Status st;
    const Section section = m_section.load();
    if (section == Section::None)
        return st;
    st.shown = true;
    if (section == Section::Pitch) {
        st.running = m_pitchOn.load();
        if (!st.running) {
            st.current = u"Current pitch:"_s;
            st.counter = u"Step counter:"_s;
        } else {
            // Cut towards zero, so -1.5 shows as -1; the fine tune is not included.
            st.current = u"Current pitch: "_s + QString::number(int(std::trunc(pitchCurrent())));
            st.counter = u"Step counter: %1 of %2"_s.arg(repetition()).arg(pitchCount.load());
        }
    } else {
        st.running = m_speedOn.load();
        if (!st.running) {
            st.current = u"Current speed:"_s;
            st.counter = u"Step counter:"_s;
        } else {
            st.current = u"Current speed: %1 %"_s.arg(speedCurrent() + 100);
            // The same limits as in step(), so the number shown is the one counted to.
            const int of = speedAdaptive.load() ? std::clamp(speedCleanPasses.load(), 1, kMaxCleanPasses)
                                                : speedCount.load();
            st.counter = u"Step counter: %1 of %2"_s.arg(repetition()).arg(of);
        }
    }
    return st;
}

} // namespace loopdeck
