#pragma once

#include "audio/EffectsControl.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QLabel;

namespace loopdeck {

class CaptionButton;
class ColumnMenu;
class Fader;
class GlyphButton;
class Knob;
class PresetPanel;

// The effects section of the main window: equalizer with its preset menu, reverb,
// filter, volume, mono, and the preset slots. It shows the state of an
// EffectsControl and forwards the user's changes to it.
class EffectsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit EffectsPanel(EffectsControl &effects, QWidget *parent = nullptr);

    // The position a press at height y (0 = top) of a fader `height` pixels high
    // gives a band (Ctrl resets it) and a volume fader.
    static int bandFromClick(double y, int height, bool ctrl);
    static int volumeFromClick(double y, int height);

    Fader *band(int index) const { return m_bands[std::size_t(index)]; }
    GlyphButton *eqToggle() const { return m_eqToggle; }
    CaptionButton *eqPresetButton() const { return m_eqPreset; }
    ColumnMenu *eqPresetMenu() const { return m_eqMenu; }
    Knob *reverbTime() const { return m_reverbTime; }
    Knob *reverbDamp() const { return m_reverbDamp; }
    Knob *reverbMix() const { return m_reverbMix; }
    GlyphButton *reverbToggle() const { return m_reverbToggle; }
    Knob *filterFreq() const { return m_filterFreq; }
    Knob *filterWidth() const { return m_filterWidth; }
    QAbstractButton *filterKindButton(EffectsControl::FilterKind kind) const { return m_kinds[std::size_t(kind)]; }
    GlyphButton *filterToggle() const { return m_filterToggle; }
    Fader *leftFader() const { return m_left; }
    Fader *rightFader() const { return m_right; }
    GlyphButton *lockToggle() const { return m_lock; }
    Knob *pregain() const { return m_pregain; }
    GlyphButton *monoToggle() const { return m_monoToggle; }
    QLabel *reverbTimeLabel() const { return m_reverbTimeLabel; }
    QLabel *reverbDampLabel() const { return m_reverbDampLabel; }
    QLabel *reverbMixLabel() const { return m_reverbMixLabel; }
    QLabel *filterFreqLabel() const { return m_filterFreqLabel; }
    QLabel *filterWidthLabel() const { return m_filterWidthLabel; }
    QLabel *pregainLabel() const { return m_pregainLabel; }
    PresetPanel *presets() const { return m_presets; }

    // The equalizer preset caption: the built-in setting the bands match, or "User".
    void refreshEqPresetName();
    // Controls follow the state of the effects.
    void refresh();

private:
    void chooseEqPreset(int index);

    EffectsControl &m_fx;
    std::array<Fader *, EffectsControl::kBands> m_bands{};
    GlyphButton *m_eqToggle;
    CaptionButton *m_eqPreset;
    ColumnMenu *m_eqMenu;
    Knob *m_reverbTime, *m_reverbDamp, *m_reverbMix;
    QLabel *m_reverbTimeLabel, *m_reverbDampLabel, *m_reverbMixLabel;
    GlyphButton *m_reverbToggle;
    Knob *m_filterFreq, *m_filterWidth;
    QLabel *m_filterFreqLabel, *m_filterWidthLabel;
    std::array<QAbstractButton *, 4> m_kinds{};
    GlyphButton *m_filterToggle;
    Fader *m_left, *m_right;
    GlyphButton *m_lock;
    Knob *m_pregain;
    QLabel *m_pregainLabel;
    GlyphButton *m_monoToggle;
    PresetPanel *m_presets;
};

} // namespace loopdeck
