#pragma once

#include "audio/BoundedControl.h"
#include "audio/engine/TempoStream.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace loopdeck {

// The effects of the player: a ten-band equalizer, a reverb, a filter, volume with
// separate left and right levels and a pregain, and mono output. It holds the
// knob positions and on-flags and puts them on the play stream. The knobs keep
// their values while an effect is off; switching it on uses them.
//
// Toggles flip their flag first and then act on the new value, so a caller can
// re-create an effect on a new stream by clearing the flag and toggling.
//
// Threads: UI thread only, except monoDsp(), which runs on the render thread.
class EffectsControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBands = 10;
    static constexpr std::array<int, kBands> kBandCentres = {80, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
    static constexpr int kBandMin = -30, kBandMax = 30;
    static constexpr int kEqPriority = 1, kReverbPriority = 1, kFilterPriority = 0, kMonoPriority = 0;
    static constexpr int kVolumePriority = 10;

    enum class FilterKind { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    explicit EffectsControl(std::function<audio::TempoStream *()> stream, QObject *parent = nullptr);

    audio::TempoStream *stream() const { return m_stream(); }

    // The export render wants the balance only: level and pregain stay out of it.
    void setOfflineRender(bool on) { m_offlineRender = on; }
    bool offlineRender() const { return m_offlineRender; }

    // ---- equalizer: band positions are thirds of a decibel, -30 … +30.
    bool eqOn() const { return m_eqOn; }
    void toggleEq();
    int band(int index) const { return m_bands[std::size_t(index)].value(); }
    std::array<int, kBands> bands() const;
    // A knob change: nothing happens when the position stays.
    void setBand(int index, int position);

    // ---- reverb: time in microseconds (1 … 3000000), damping ("dump", -999 … -1),
    // mix (-100 … 0, tenths of a decibel).
    bool reverbOn() const { return m_reverbOn; }
    void toggleReverb();
    int reverbTime() const { return m_reverbTime.value(); }
    int reverbDamp() const { return m_reverbDamp.value(); }
    int reverbMix() const { return m_reverbMix.value(); }
    void setReverbTime(int position);
    void setReverbDamp(int position);
    void setReverbMix(int position);
    const audio::ReverbParams &reverbParams() const { return m_reverbParams; }
    QString reverbTimeLabel() const;
    QString reverbDampLabel() const;
    QString reverbMixLabel() const { return QString::number(m_reverbMix.value() + 100); }

    // ---- filter: centre in tens of hertz (8 … 2000), width in tenths (10 … 100).
    bool filterOn() const { return m_filterOn; }
    void toggleFilter();
    FilterKind filterKind() const { return m_filterKind; }
    // The kind buttons: the pressed one goes down and the filter follows.
    void chooseFilterKind(FilterKind kind);
    // Shows a kind without applying it (a preset being read).
    void showFilterKind(FilterKind kind) { m_filterKind = kind; }
    int filterFreq() const { return m_filterFreq.value(); }
    int filterWidth() const { return m_filterWidth.value(); }
    void setFilterFreq(int position);
    void setFilterWidth(int position);
    void applyFilter();
    QString filterFreqLabel() const;
    QString filterWidthLabel() const;

    // ---- volume: left and right 0 … 100, pregain 0 … 200 (percent).
    int left() const { return m_left.value(); }
    int right() const { return m_right.value(); }
    bool locked() const { return m_locked; }
    int pregain() const { return m_pregain.value(); }
    void setLeft(int position);
    void setRight(int position);
    // The lock button after its look changed: the knob nearer to 50 gives its
    // position to the other.
    void setLocked(bool down);
    // Shows the lock without acting (a preset being read).
    void showLocked(bool down) { m_locked = down; }
    void setPregain(int position);
    void applyVolume();
    QString pregainLabel() const { return QString::number(m_pregain.value()); }
    // The gains applyVolume writes, left and right.
    std::pair<float, float> channelGains() const;

    // ---- mono
    bool monoOn() const { return m_monoOn; }
    void toggleMono();
    // Sample callback: each stereo frame becomes (mid, mid) with mid = (L + R) / 2
    // rounded to nearest, halves to even. Other channel counts pass unchanged.
    // Render thread; reads nothing but the block.
    static void monoDsp(audio::DspHandle, std::int16_t *samples, int sampleCount, int channels, void *user);

    // The knobs by name, for a view to take their ranges from and to set
    // (through the setters above: the same clamping, applying and signalling).
    enum class Setting { ReverbTime, ReverbDamp, ReverbMix, FilterFreq, FilterWidth, Left, Right, Pregain };
    const BoundedControl &control(Setting which) const;
    void set(Setting which, int position) { controlOf(which).set(position); }

    // Puts every effect on a newly created stream (volume, then reverb,
    // equalizer, mono and filter when on). Speed, pitch and RPM follow through
    // the tempo control.
    void reapply();
    // Takes mono, the filter, the reverb and the bands off the stream (a preset
    // load re-creates them).
    void removeAll();
    // Flag setters that do not act; a preset load runs the toggles after them.
    void setFlags(bool eq, bool reverb, bool filter, bool mono);

    audio::EffectHandle volumeFx(int channel) const { return m_volumeFx[std::size_t(channel)]; }
    audio::EffectHandle filterFx() const { return m_filterFx; }
    audio::EffectHandle reverbFx() const { return m_reverbFx; }
    audio::DspHandle monoHandle() const { return m_monoDsp; }

Q_SIGNALS:
    // Any knob, toggle or label changed; the view redraws from this object.
    void changed();
    // A band position changed (the equalizer preset caption follows).
    void bandsChanged();

private:
    void addEqBands();
    void removeEqBands();
    void updateEqGains();
    BoundedControl &controlOf(Setting which);
    void applyBands();
    // The reverb's record from its three knobs, then onto the stream.
    void writeReverb();
    // A knob changed: put it on the stream, then tell the view.
    BoundedControl knob(int minimum, int maximum, int value, void (EffectsControl::*apply)());
    void leftChanged();
    void rightChanged();

    std::function<audio::TempoStream *()> m_stream;
    bool m_offlineRender = false;

    bool m_eqOn = false;
    // Every knob is a BoundedControl whose change applies it and signals.
    std::vector<BoundedControl> m_bands; // kBands of them
    std::array<audio::EffectHandle, kBands> m_eqFx{};

    bool m_reverbOn = false;
    BoundedControl m_reverbTime;
    BoundedControl m_reverbDamp;
    BoundedControl m_reverbMix;
    audio::ReverbParams m_reverbParams;
    audio::EffectHandle m_reverbFx = 0;

    bool m_filterOn = false;
    FilterKind m_filterKind = FilterKind::LowPass;
    BoundedControl m_filterFreq;
    BoundedControl m_filterWidth;
    audio::EffectHandle m_filterFx = 0;

    BoundedControl m_left;
    BoundedControl m_right;
    bool m_locked = true;
    BoundedControl m_pregain;
    bool m_leftFollows = false;  // the change comes from the lock, not the user
    bool m_rightFollows = false;
    std::array<audio::EffectHandle, 2> m_volumeFx{};

    bool m_monoOn = false;
    audio::DspHandle m_monoDsp = 0;
};

} // namespace loopdeck
