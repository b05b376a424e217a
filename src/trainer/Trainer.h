#pragma once

#include "audio/engine/SpscRing.h"
#include "audio/engine/TempoStream.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace loopdeck {

class TempoControl;

// The practice trainer: the loop plays Count times at one value; at the next loop
// restart the value moves by Step from Start towards End, and what happens at End
// is the mode's choice. The speed trainer moves the tempo in whole percent, the
// pitch trainer the key in whole semitones; only the trainer whose section is
// shown runs. They work through the stream's tempo and tempo-pitch attributes.
//
// Threads: step() runs on the render thread right after each loop restart; it
// reads the parameters under a sequence lock, moves the running state with a
// compare-and-swap and sets the stream's attributes: no lock, no allocation.
// Everything else runs on the UI thread. A step the render thread fitted is
// stored and shown by a UI timer.
class Trainer : public QObject
{
    Q_OBJECT

public:
    enum class Section { None, Speed, Pitch };
    enum class AtEnd { Continue = 0, Reverse = 1, Restart = 2 };

    // stream: the stream the trainer drives (null while no file is open);
    // tempo: the manual speed and pitch, which a trainer switches off.
    Trainer(std::function<audio::TempoStream *()> stream, TempoControl &tempo, QObject *parent = nullptr);

    // A parameter. The UI thread writes the parameters; the render thread reads them
    // all at each loop restart as one group, so every write runs under the
    // trainer's sequence lock (a group of writes, such as swapping Start and End,
    // under one Edit) and the render thread takes only a reading that no write
    // overlapped.
    template <typename T>
    class Param
    {
    public:
        Param(Trainer &owner, T value) : m_owner(owner), m_value(value) {}
        Param(const Param &) = delete;
        Param &operator=(const Param &) = delete;
        // Acquire loads and release writes keep the sequence lock's order without
        // separate fences (which ThreadSanitizer does not follow).
        T load() const { return m_value.load(std::memory_order_acquire); }
        void store(T value)
        {
            const Edit edit(m_owner);
            m_value.store(value, std::memory_order_release);
        }
        T exchange(T value)
        {
            const Edit edit(m_owner);
            return m_value.exchange(value, std::memory_order_acq_rel);
        }
        Param &operator=(T value)
        {
            store(value);
            return *this;
        }

    private:
        Trainer &m_owner;
        std::atomic<T> m_value;
    };

    // Writes that the render thread sees together or not at all (UI thread).
    class Edit
    {
    public:
        explicit Edit(Trainer &trainer);
        ~Edit();
        Edit(const Edit &) = delete;
        Edit &operator=(const Edit &) = delete;

    private:
        Trainer &m_trainer;
    };

    // Speed values are offsets from 100 %, pitch values semitones.
    Param<int> speedStart{*this, -25}, speedEnd{*this, 0}, speedStep{*this, 5}, speedCount{*this, 4};
    Param<AtEnd> speedAtEnd{*this, AtEnd::Continue};
    Param<float> pitchStart{*this, -2}, pitchEnd{*this, 2};
    Param<int> pitchStep{*this, 1}, pitchCount{*this, 4};
    Param<AtEnd> pitchAtEnd{*this, AtEnd::Continue};

    // The adaptive speed trainer (off: the fixed schedule above, the default).
    // A pass marked missed steps the speed back towards Start at the next loop
    // restart, by speedBackOff percent (0: by the fitted step; Start itself when
    // that is "alter"), never past Start, and the run of clean passes starts
    // again; after speedCleanPasses clean passes in a row (1 … 10) the speed
    // moves on as the fixed schedule would, At end included. Count is not used
    // while adaptive. The pitch trainer has no adaptive mode.
    Param<bool> speedAdaptive{*this, false};
    Param<int> speedBackOff{*this, 0};
    Param<int> speedCleanPasses{*this, 3};
    static constexpr int kMaxCleanPasses = 10;
    static constexpr int kMaxBackOff = 50;

    // Where the running trainer stands (any thread reads).
    int speedCurrent() const { return m_run.load().speed; }
    float pitchCurrent() const { return m_run.load().pitch; }
    int repetition() const { return m_run.load().repetition; }

    // The section shown, and the on-buttons.
    void setSection(Section section) { m_section.store(section); }
    Section section() const { return m_section.load(); }
    bool speedOn() const { return m_speedOn.load(); }
    bool pitchOn() const { return m_pitchOn.load(); }
    // The UI thread looks for steps fitted on the render thread (every 30 ms)
    // while a trainer is on.
    bool watchingFittedSteps() const { return m_stepCaptionTimer.isActive(); }

    // The on-button's mouse down and mouse up (the toggle already flipped to `on`).
    // Between the two, manual changes leave that on-button alone.
    void pressSpeed();
    void releaseSpeed(bool on);
    void pressPitch();
    void releasePitch(bool on);
    // The mouse let go of an on-button, inside it or not: no press is in
    // progress any more (a release outside the button flips nothing).
    void endPresses();
    // Both on-buttons up (a manual change, a section switch, a new file), except
    // one being pressed right now. No attribute is touched here.
    void putOnButtonsUp();

    // Back to Start, the counter at 1, and playback from the loop start.
    void reset(std::int64_t loopStart);

    // "Resume where I left off": while chosen, a speed trainer switched on
    // begins where the resume rule says instead of at Start (an offset from
    // 100 %, kept between Start and End; nothing: at Start). The rule is asked
    // on the UI thread each time the speed trainer goes on.
    using SpeedResume = std::function<std::optional<int>(const Trainer &)>;
    void setSpeedResume(SpeedResume resume) { m_speedResume = std::move(resume); }
    void setSpeedResumeOn(bool on) { m_speedResumeOn = on; }
    bool speedResumeOn() const { return m_speedResumeOn; }

    // "Missed it" (UI thread): the pass now playing was not clean. The mark
    // belongs to the pass that the next loop restart ends, whichever trainer
    // runs, or none.
    void markMissed() { m_missed.store(true); }
    bool missPending() const { return m_missed.load(); }

    // One loop pass as the restart that ended it saw it: the tempo attribute it
    // played at (percent offset, the trainer's speed; 0 when no speed trainer
    // ran) and whether it was marked missed.
    struct Pass
    {
        float tempo = 0;
        bool missed = false;
    };
    // The passes ended since the last call (UI thread). At most kPassQueue wait:
    // the screen takes them every refresh, far more often than a loop can
    // restart kPassQueue times.
    std::vector<Pass> takePasses();
    static constexpr std::size_t kPassQueue = 256;

    // Render thread: one loop restart.
    void step(audio::TempoStream &stream);
    // The loop-restart handler's form of step().
    static void stepThunk(audio::TempoStream &stream, void *trainer);

    // The step made to fit a whole number of times between Start and End: the
    // largest one, at most `step`, that does (1 when no larger one does); a step
    // of 0 or less comes back as it is. Static so the rule can be checked on its own.
    static int fittedStep(double start, double end, int step);

    // What the status box shows. `running`: the shown section's trainer is on
    // (the widget picks the colours).
    struct Status
    {
        QString current;
        QString counter;
        bool running = false;
        bool shown = false;
    };
    Status status() const;

    static QString atEndWord(AtEnd mode);
    QString speedStepCaption() const;
    QString pitchStepCaption() const;

Q_SIGNALS:
    // A fitted step is to be shown (UI thread).
    void stepFitted();
    void changed();

private:
    // The parameters as the render thread uses them.
    struct Params
    {
        int speedStart, speedEnd, speedStep, speedCount;
        AtEnd speedAtEnd;
        bool speedAdaptive;
        int speedBackOff, speedCleanPasses;
        float pitchStart, pitchEnd;
        int pitchStep, pitchCount;
        AtEnd pitchAtEnd;
    };
    // A reading of all parameters that no write overlapped; false when writes kept
    // overlapping (the render thread then keeps its previous reading).
    bool readParams(Params &out) const;

    // The running state, one word: the UI resets it with a store, a loop restart
    // moves it on with a compare-and-swap, so a reset made during a restart is
    // never half undone.
    struct Run
    {
        float pitch = 0;
        std::int16_t speed = 0;
        std::uint8_t repetition = 1;
        std::int8_t direction = 0;
        bool operator==(const Run &) const = default;
    };
    static_assert(std::atomic<Run>::is_always_lock_free);
    // Changes some fields of the running state (UI thread).
    template <typename F>
    void updateRun(F change);
    // Starts the timer that shows steps fitted on the render thread.
    void watchFittedSteps();

    std::function<audio::TempoStream *()> m_stream;
    TempoControl &m_tempo;
    std::atomic<Section> m_section{Section::None};
    std::atomic<bool> m_speedOn{false}, m_pitchOn{false};
    bool m_speedPressing = false, m_pitchPressing = false;
    std::atomic<float> m_fineTune{0};
    std::atomic<Run> m_run{Run{}};
    std::atomic<std::uint32_t> m_paramSequence{0}; // odd while the UI writes parameters
    int m_editDepth = 0;                           // UI thread
    Params m_renderParams{};                       // render thread: the last good reading
    // Steps fitted on the render thread, for the UI to store and show: 1 speed, 2 pitch.
    std::atomic<int> m_fittedPosted{0};
    QTimer m_stepCaptionTimer;
    std::atomic<bool> m_missed{false};
    audio::SpscRing<Pass> m_passes{kPassQueue}; // render thread → UI thread
    SpeedResume m_speedResume;                  // UI thread
    bool m_speedResumeOn = false;               // UI thread
};

} // namespace loopdeck
