#pragma once

#include "audio/engine/TempoStream.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace loopdeck {

// Manual speed, pitch, fine tune and RPM. Speed is a rate change undone in pitch
// by a pitch-shift effect; pitch and fine tune are a second pitch-shift effect;
// RPM is a plain rate change. The engine folds all of them into one stretcher.
// The values outlive the stream: reapply() puts them on a new one.
//
// Threads: UI thread only.
class TempoControl : public QObject
{
    Q_OBJECT

public:
    // stream: the stream the settings go to (null while no file is open).
    explicit TempoControl(std::function<audio::TempoStream *()> stream, QObject *parent = nullptr);

    // Called first by every manual speed or pitch change: the trainers' on-buttons
    // go up (unless being pressed) and their changes are undone.
    void setStopTrainers(std::function<void()> stopTrainers) { m_stopTrainers = std::move(stopTrainers); }

    static double speedFactorOf(int offset) { return 100.0 / (100.0 + offset); }
    static QString formatShift(double value);

    void applySpeed(double factor);
    void applyPitch(double semitones);
    void applyRpm();

    // Step buttons and keys: one step each (the repeat timing is the button's).
    void stepSpeed(int delta);
    void stepPitch(int delta);
    void stepFineTune(int cents);

    // Toggles flip their flag, then act on the new value.
    void toggleSpeed();
    void togglePitch();
    void setRpmActive(bool active);
    void setRpmPosition(int position); // the knob, -100 … +100

    // The speed and pitch menus for the current value (target 0); the trainer's
    // start and end (targets 1, 2) are handled by the trainer.
    void chooseSpeed(int offset);
    void choosePitch(double semitones);
    void chooseFineTune(double semitones);

    // A new stream: drop the old effect handles and apply everything again.
    void reapply();
    // Runs both toggles as if pressed twice: the manual settings stay and are
    // applied again, which also stops any trainer.
    void reapplyToggles();

    int speedOffset() const { return m_speedOffset; }
    bool speedProcessing() const { return m_speedProcessing; }
    double pitchSemitones() const { return m_pitchSemitones; }
    double fineTune() const { return m_fineTune; }
    bool pitchProcessing() const { return m_pitchProcessing; }
    int rpmPosition() const { return m_rpmPosition; }
    bool rpmActive() const { return m_rpmActive; }
    bool muted() const { return m_rateChangeMute; }
    void setOfflineRender(bool on) { m_offlineRender = on; }
    void setBaseSampleRate(double rate) { m_baseSampleRate = rate; }
    double baseSampleRate() const { return m_baseSampleRate; }
    audio::EffectHandle speedShiftFx() const { return m_speedShiftFx; }
    audio::EffectHandle pitchShiftFx() const { return m_pitchShiftFx; }

    // How tempo and pitch are made (Fast, Best, Voice): on the stream at once and
    // on every new one. Not a speed or pitch change: a running trainer goes on.
    void setStretchQuality(audio::StretchQuality quality);
    audio::StretchQuality stretchQuality() const { return m_quality; }
    // "Fast", "Best", "Voice": what the tempo tools show.
    static QString qualityCaption(audio::StretchQuality quality);

    // Values set without acting (a preset being loaded); apply with reapply().
    void setValues(int speedOffset, bool speedOn, double pitch, double fine, bool pitchOn, int rpm, bool rpmOn);

    QString speedCaption() const { return QString::number(100 + m_speedOffset) + u'%'; }
    QString pitchCaption() const { return formatShift(m_pitchSemitones); }
    QString fineTuneCaption() const;
    QString rpmCaption() const;

Q_SIGNALS:
    void changed();

private:
    void writeShift(audio::EffectHandle &handle, double pitchShift, double semitones, bool keep);
    double rpmRate() const;

    std::function<audio::TempoStream *()> m_stream;
    std::function<void()> m_stopTrainers;
    int m_speedOffset = 0;
    bool m_speedProcessing = false;
    double m_pitchSemitones = 0;
    double m_fineTune = 0;
    bool m_pitchProcessing = false;
    int m_rpmPosition = 0;
    bool m_rpmActive = false;
    audio::StretchQuality m_quality = audio::StretchQuality::Fast;
    audio::EffectHandle m_speedShiftFx = 0;
    audio::EffectHandle m_pitchShiftFx = 0;
    bool m_rateChangeMute = false;
    bool m_offlineRender = false;
    double m_baseSampleRate = 44100;
    QTimer m_unmuteTimer; // a muted rate change is heard again 400 ms later
};

} // namespace loopdeck
