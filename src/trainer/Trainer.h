#pragma once

#include "audio/engine/TempoStream.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

namespace loopdeck {

class TempoControl;

// The practice trainer: the loop plays Count times at one value; at the next loop
// restart the value moves by Step from Start towards End, and what happens at End
// is the mode's choice. The speed trainer moves the tempo in whole percent, the
// pitch trainer the key in whole semitones; only the trainer whose section is
// shown runs. They work through the stream's tempo and tempo-pitch attributes.
//
// Threads: step() runs on the render thread right after each loop restart and only
// reads and writes the atomic words below and the stream's attributes. Everything
// else runs on the UI thread. A fitted step is shown through a UI timer.
class Trainer : public QObject
{
    Q_OBJECT

public:
    enum class Section { None, Speed, Pitch };
    enum class AtEnd { Continue = 0, Reverse = 1, Restart = 2 };

    // stream: the stream the trainer drives (null while no file is open);
    // tempo: the manual speed and pitch, which a trainer switches off.
    Trainer(std::function<audio::TempoStream *()> stream, TempoControl &tempo, QObject *parent = nullptr);

    // Parameters (any thread may read; the UI writes). Speed values are offsets
    // from 100 %, pitch values semitones.
    std::atomic<int> speedStart{-25}, speedEnd{0}, speedStep{5}, speedCount{4};
    std::atomic<AtEnd> speedAtEnd{AtEnd::Continue};
    std::atomic<int> speedCurrent{0};
    std::atomic<float> pitchStart{-2}, pitchEnd{2};
    std::atomic<int> pitchStep{1}, pitchCount{4};
    std::atomic<AtEnd> pitchAtEnd{AtEnd::Continue};
    std::atomic<float> pitchCurrent{0};
    std::atomic<int> repetition{1};
    std::atomic<int> direction{0};

    // The section shown, and the on-buttons.
    void setSection(Section section) { m_section.store(section); }
    Section section() const { return m_section.load(); }
    bool speedOn() const { return m_speedOn.load(); }
    bool pitchOn() const { return m_pitchOn.load(); }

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

    // Render thread: one loop restart.
    void step(audio::TempoStream &stream);
    // The loop-restart handler's form of step().
    static void stepThunk(audio::TempoStream &stream, void *trainer);

    // Makes the step fit whole multiples between Start and End; returns true when
    // it changed. Static so the rule can be checked on its own.
    static int fittedStep(double start, double end, int step);

    struct Status
    {
        QString current;
        QString counter;
        QColor colour;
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
    void applySpeedCurrent(audio::TempoStream *s);
    void applyPitchCurrent(audio::TempoStream *s);

    std::function<audio::TempoStream *()> m_stream;
    TempoControl &m_tempo;
    std::atomic<Section> m_section{Section::None};
    std::atomic<bool> m_speedOn{false}, m_pitchOn{false};
    bool m_speedPressing = false, m_pitchPressing = false;
    std::atomic<float> m_fineTune{0};
    std::atomic<bool> m_fittedPosted{false};
    QTimer m_stepCaptionTimer;
};

} // namespace loopdeck
