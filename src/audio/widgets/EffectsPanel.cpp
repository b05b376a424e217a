/*
 * Builds one row of sound effect controls and ties it to a single EffectsControl, which holds the
 * settings; the widgets merely show them. A user's move travels from a slider or button signal
 * into that object, whose changed signal then runs refresh(), and this reads the state back into
 * the widgets. The way back must not set off the way in, so refresh() blocks slider signals, and
 * the buttons are wired to signals that setChecked() does not emit. The name of the equalizer
 * preset takes its own path, through bandsChanged. The small helper functions before the
 * constructor give the groups a common look.
 */
#include "audio/widgets/EffectsPanel.h"

#include "presets/EqPresets.h"
#include "presets/widgets/PresetPanel.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/Fader.h"
#include "ui/GlyphButton.h"
#include "ui/Knob.h"
#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using Kind = EffectsControl::FilterKind;

// Centres the text; a caller wanting another alignment sets it afterwards, as the equalizer's
// decibel scale does.
QLabel *label(const QString &text, QWidget *parent, int size = 10, bool bold = false,
              const QColor &colour = theme::kLightText)
{
    QLabel *l = ui::makeLabel(text, {size, bold, colour}, parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel *title(const QString &text, const QString &hint, QWidget *parent)
{
    QLabel *l = ui::makeLabel(text, {11, true, theme::kLightText}, parent, hint);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Starts out empty: refresh() fills in the text, first at the end of the constructor.
QLabel *value(QWidget *parent) { return label(QString(), parent, 11, true, theme::kAccent); }

GlyphButton *toggle(const QString &hint, QWidget *parent)
{
    // Being checkable, the button flips itself on a click before anyone is told; refresh() later
    // sets it to what the state object says.
    auto *b = new GlyphButton(GlyphButton::Glyph::Toggle, parent);
    b->setCheckable(true);
    b->setFixedSize(22, 22);
    b->setHint(hint);
    return b;
}

// A knob over the range of the setting it turns.
Knob *knob(const BoundedControl &setting, int step, const QString &hint, QWidget *parent)
{
    auto *k = new Knob(parent);
    // Set before the knob is connected to anything. Setting a range can move the value into it and
    // signal that, which after connecting would count as a change by the user.
    k->setRange(setting.minimum(), setting.maximum());
    k->setSingleStep(step);
    k->setFixedSize(34, 34);
    k->setHint(hint);
    return k;
}

// A knob with its value above and its caption below.
QWidget *knobColumn(Knob *k, QLabel *shown, const QString &caption, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(1);
    // A fixed width keeps the column from growing and shrinking as the value's text changes length
    // while the knob turns.
    shown->setFixedWidth(46);
    c->addWidget(shown, 0, Qt::AlignHCenter);
    c->addWidget(k, 0, Qt::AlignHCenter);
    c->addWidget(label(caption, box), 0, Qt::AlignHCenter);
    return box;
}

// The row comes back without a parent, so the caller has to add it to a layout. Until then it can
// be extended: the equalizer puts its preset button behind the "On" caption.
QHBoxLayout *onRow(GlyphButton *t, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(t);
    row->addWidget(label(u"On"_s, parent, 10, true));
    return row;
}

// A flat text button of the filter's four kinds; the chosen one is lit.
class KindButton : public QAbstractButton
{
public:
    KindButton(const QString &text, const QString &hint, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        // Exclusive among the auto-exclusive buttons of the same parent, so the four kinds must be
        // created with one common parent. Plain toggles under that parent are not affected.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFont(theme::labelFont(10, true));
        setToolTip(hint);
        setStatusTip(hint);
        setFixedSize(58, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and is not
        // cut off at the edge: 58 pixels of width give a rectangle from 0.5 to 57.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(isChecked() ? theme::kAccentStrong : theme::kPanelEdge);
        p.setBrush(isChecked() ? theme::kSunken : theme::kButton);
        p.drawRoundedRect(r, 3, 3);
        // Text is drawn with the pen, so the outline's colour has to be replaced first.
        p.setPen(isChecked() ? theme::kAccent : theme::kLightText);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// 500 gives "500" and 2000 gives "2k". The integer division drops the remainder, so a centre from
// 1000 up should be a whole number of thousands to be shown exactly.
QString bandLabel(int hz) { return hz >= 1000 ? QString::number(hz / 1000) + u'k' : QString::number(hz); }

} // namespace

// Maps a click's distance from the top to a band value, the top being the highest. With limits of
// -100 and 100 and a height of 100, the travel is 90 pixels: y = 0 gives 200 - 100 = 100, y = 45
// gives 100 - 100 = 0, and y = 95 gives -11 - 100 = -111, clamped to -100. Subtracting kMax puts
// the middle at zero only for a range symmetric about zero.
int EffectsPanel::bandFromClick(double y, int height, bool ctrl)
{
    // Ctrl resets the band wherever the click lands, so the position is not looked at.
    if (ctrl)
        return 0;
    constexpr int kMin = EffectsControl::kBandMin, kMax = EffectsControl::kBandMax;
    const double span = kMax - kMin;
    // The travel is 10 pixels shorter than the widget; the lower bound of 1 avoids a division by
    // zero, or by a negative number, for a height of 10 or less.
    const int v = int(std::nearbyint((1.0 - y / double(std::max(1, height - 10))) * span)) - kMax;
    return std::clamp(v, kMin, kMax);
}

// Same mapping for a volume fader, on a fixed scale of 0 to 100: with a height of 100, y = 0 gives
// 100, y = 45 gives 50, and from y = 90 down it is 0. The scale is not read from the setting, so
// the fader's range has to agree with it.
int EffectsPanel::volumeFromClick(double y, int height)
{
    return std::clamp(int(std::nearbyint((1.0 - y / double(std::max(1, height - 10))) * 100.0)), 0, 100);
}

// Keeps a reference to `effects`, which must therefore outlive the panel's use of it. Widgets get
// their ranges before their signals are connected, and refresh() comes last because it touches
// nearly all the members set up here.
EffectsPanel::EffectsPanel(EffectsControl &effects, QWidget *parent)
    : QWidget(parent)
    , m_fx(effects)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(12);

    // ---- equalizer
    auto *eq = new QWidget(this);
    auto *eqColumn = new QVBoxLayout(eq);
    eqColumn->setContentsMargins(0, 0, 0, 0);
    eqColumn->setSpacing(3);
    eqColumn->addWidget(title(u"EQUALIZER"_s, QString(), eq));
    auto *bands = new QGridLayout;
    bands->setHorizontalSpacing(3);
    bands->setVerticalSpacing(1);
    auto *scale = new QVBoxLayout;
    scale->setSpacing(0);
    QLabel *top = label(u"10db"_s, eq, 9);
    QLabel *mid = label(u"0"_s, eq, 9);
    QLabel *bottom = label(u"-10db"_s, eq, 9);
    for (QLabel *l : {top, mid, bottom})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scale->addWidget(top);
    // The two stretches spread the captions over the height of the grid row shared with the
    // faders: top, middle and bottom of their travel.
    scale->addStretch(1);
    scale->addWidget(mid);
    scale->addStretch(1);
    scale->addWidget(bottom);
    bands->addLayout(scale, 0, 0);
    for (int i = 0; i < EffectsControl::kBands; ++i) {
        const int hz = EffectsControl::kBandCentres[std::size_t(i)];
        auto *f = new Fader(eq);
        f->setRange(EffectsControl::kBandMin, EffectsControl::kBandMax);
        f->setFixedSize(18, 100);
        f->setOrigin(0);
        f->setProperty("centre", hz);
        f->setHint(ui::hintText(u"Increase/decrease the volume of  ") + QString::number(hz) + u"Hz band"_s
                   + u"\nCtrl-click to reset the band to zero"_s);
        f->setClickMap([](double y, int h, Qt::KeyboardModifiers m) {
            return bandFromClick(y, h, m & Qt::ControlModifier);
        });
        m_bands[std::size_t(i)] = f;
        // Column 0 holds the scale, so band i sits in column i + 1, with its caption in the row
        // below.
        bands->addWidget(f, 0, i + 1, Qt::AlignHCenter);
        bands->addWidget(label(bandLabel(hz), eq, 9), 1, i + 1, Qt::AlignHCenter);
        // The same index picks the fader in m_bands and the band in the state object; it is
        // captured by value because the loop goes on changing i.
        connect(f, &QAbstractSlider::valueChanged, this, [this, i](int v) { m_fx.setBand(i, v); });
    }
    eqColumn->addLayout(bands);
    m_eqToggle = toggle(u"Enable/disable equalizer effect"_s, eq);
    m_eqPreset = new CaptionButton(eq);
    m_eqPreset->setFixedSize(132, 20);
    m_eqPreset->setHint(u"Choose an EQ preset"_s);
    m_eqPreset->setText(u"Flat"_s);
    m_eqMenu = new ColumnMenu(this);
    QList<ColumnMenu::Item> items;
    // The third value, the preset's index, is what the menu hands back when an item is chosen, and
    // chooseEqPreset() takes it from there.
    for (int i = 0; i < EqPresets::lines().size(); ++i)
        items.append({EqPresets::caption(i), EqPresets::hint(i), i});
    m_eqMenu->setItems(items);
    QHBoxLayout *eqOn = onRow(m_eqToggle, eq);
    eqOn->addSpacing(12);
    eqOn->addWidget(m_eqPreset);
    eqOn->addStretch(1);
    eqColumn->addLayout(eqOn);
    row->addWidget(eq);

    // ---- reverb
    auto *reverb = new QWidget(this);
    auto *reverbColumn = new QVBoxLayout(reverb);
    reverbColumn->setContentsMargins(0, 0, 0, 0);
    reverbColumn->setSpacing(3);
    reverbColumn->addWidget(title(u"REVERB"_s, u"Reverb effect"_s, reverb));
    using Setting = EffectsControl::Setting;
    // The number after the control is the knob's single step, in the setting's own units, so it
    // has to suit that setting's range.
    m_reverbTime = knob(m_fx.control(Setting::ReverbTime), 3000,
                        ui::hintText(u"Set reverberation time parameter in msec.\r\nSmaller the value -smaller the space "
                                 u"being simulated\r\nLarger the value - larger the space"),
                        reverb);
    m_reverbDamp = knob(m_fx.control(Setting::ReverbDamp), 10, u"Attenuates high frequencies in reverb- more obvious for large 'time' parameter"_s,
                        reverb);
    m_reverbMix = knob(m_fx.control(Setting::ReverbMix), 1,
                       ui::hintText(u"Am mount of original and reverberated sound mixed together\r\n-min means no reverb "
                                u"at all\r\n-max means only reverberated sound is heard"),
                       reverb);
    // QAbstractSlider's default page step is 10; with 1, a page step moves the mix as finely as a
    // single step.
    m_reverbMix->setPageStep(1);
    m_reverbTimeLabel = value(reverb);
    m_reverbDampLabel = value(reverb);
    m_reverbMixLabel = value(reverb);
    auto *reverbKnobs = new QHBoxLayout;
    reverbKnobs->setSpacing(2);
    reverbKnobs->addWidget(knobColumn(m_reverbTime, m_reverbTimeLabel, u"time"_s, reverb));
    reverbKnobs->addWidget(knobColumn(m_reverbDamp, m_reverbDampLabel, u"dump"_s, reverb));
    reverbKnobs->addWidget(knobColumn(m_reverbMix, m_reverbMixLabel, u"mix"_s, reverb));
    reverbColumn->addLayout(reverbKnobs);
    reverbColumn->addStretch(1);
    m_reverbToggle = toggle(u"Enable/disable Reverb effect"_s, reverb);
    QHBoxLayout *reverbOn = onRow(m_reverbToggle, reverb);
    reverbOn->addStretch(1);
    reverbColumn->addLayout(reverbOn);
    row->addWidget(reverb);

    // ---- filter
    auto *filter = new QWidget(this);
    auto *filterColumn = new QVBoxLayout(filter);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(3);
    filterColumn->addWidget(title(u"FILTER"_s, u"Filter -parametric equalizer effect"_s, filter));
    m_filterFreq = knob(m_fx.control(Setting::FilterFreq), 1, u"Center frequency around which the effect will be applied"_s, filter);
    m_filterWidth = knob(m_fx.control(Setting::FilterWidth), 1,
                         ui::hintText(u"Width of the area around the center frequency which will be affected most (width "
                                  u"in semitones)\r\n\r\nMost useful in combination with band pass"),
                         filter);
    m_filterFreqLabel = value(filter);
    m_filterFreqLabel->setFixedWidth(64);
    m_filterWidthLabel = value(filter);
    auto *filterTop = new QHBoxLayout;
    filterTop->setSpacing(2);
    filterTop->addWidget(knobColumn(m_filterFreq, m_filterFreqLabel, u"freq."_s, filter));
    filterTop->addWidget(knobColumn(m_filterWidth, m_filterWidthLabel, u"width"_s, filter));
    filterColumn->addLayout(filterTop);
    auto *kinds = new QGridLayout;
    kinds->setSpacing(3);
    // The order matters: the position in this table is cast to a FilterKind when a button is
    // pressed, and refresh() uses the kind as an index into the buttons. It has to follow the
    // enumeration's values.
    const std::pair<const char16_t *, const char16_t *> kindTexts[] = {
        {u"Low pass", u"Low pass mode\r\n\r\nFrequencies higher than the center frequency are attenuated"},
        {u"High pass", u"High pass mode\r\n\r\nFrequencies lower than the center frequency are attenuated"},
        {u"Band pass", u"Band pass mode\r\n\r\nOnly frequencies around the center frequency are passed other are "
                       u"attenuated"},
        {u"Band stop", u"Band pass mode\r\n\r\nOnly frequencies around the center frequency are attenuated others "
                       u"pass freely"},
    };
    for (int k = 0; k < 4; ++k) {
        auto *b = new KindButton(QString::fromUtf16(kindTexts[k].first), ui::hintText(kindTexts[k].second), filter);
        m_kinds[std::size_t(k)] = b;
        // Two by two: k = 2 goes to row 1, column 0.
        kinds->addWidget(b, k / 2, k % 2);
        // Reacts to the press, so the filter kind is passed on when the mouse button goes down,
        // before the release that checks the button.
        connect(b, &QAbstractButton::pressed, this, [this, k] { m_fx.chooseFilterKind(Kind(k)); });
    }
    filterColumn->addLayout(kinds);
    filterColumn->addStretch(1);
    m_filterToggle = toggle(ui::hintText(u"Enable/disable Filter (parametric equalizer) effect\r\n\r\nThis is different "
                                     u"from Equalizer in this allows for more radical and more precise equalization "
                                     u"and hence is better suited for isolating particular instruments"),
                            filter);
    QHBoxLayout *filterOn = onRow(m_filterToggle, filter);
    filterOn->addStretch(1);
    filterColumn->addLayout(filterOn);
    row->addWidget(filter);

    // ---- volume and mono
    auto *volume = new QWidget(this);
    auto *volumeColumn = new QVBoxLayout(volume);
    volumeColumn->setContentsMargins(0, 0, 0, 0);
    volumeColumn->setSpacing(3);
    volumeColumn->addWidget(title(u"VOLUME"_s, u"Volume control"_s, volume));
    // The left channel's limits serve both faders. The reference is captured by a lambda that is
    // used up within this constructor.
    const BoundedControl &level = m_fx.control(Setting::Left);
    const auto volumeFader = [volume, &level](const QString &hint) {
        auto *f = new Fader(volume);
        f->setRange(level.minimum(), level.maximum());
        f->setFixedSize(18, 100);
        f->setHint(hint);
        // Modifiers are ignored here, so unlike on the equalizer's faders a Ctrl-click sets a
        // value by position.
        f->setClickMap([](double y, int h, Qt::KeyboardModifiers) { return volumeFromClick(y, h); });
        return f;
    };
    m_left = volumeFader(u"Adjust global volume or the left channel volume if unlocked"_s);
    m_right = volumeFader(u"Adjust global volume or the right channel volume if unlocked"_s);
    m_lock = toggle(u"Unlock too enable separate voulme adjustment for the left and the right audio channel"_s, volume);
    m_pregain = knob(m_fx.control(Setting::Pregain), 1,
                     ui::hintText(u"Allows for adding more volume to output.\r\n\r\nRegular volume control should be "
                              u"enough, but after applying equalization sound may become too weak and regular volume "
                              u"control may not be sufficient\r\nUse carefully because it can cause clipping "
                              u"(distortion of sound)"),
                     volume);
    m_pregainLabel = value(volume);
    auto *volumeGrid = new QGridLayout;
    volumeGrid->setHorizontalSpacing(4);
    volumeGrid->setVerticalSpacing(1);
    volumeGrid->addWidget(m_left, 0, 0, Qt::AlignHCenter);
    volumeGrid->addWidget(m_right, 0, 1, Qt::AlignHCenter);
    volumeGrid->addWidget(label(u"L - R"_s, volume, 9), 1, 0, 1, 2, Qt::AlignHCenter);
    auto *pregainColumn = new QVBoxLayout;
    pregainColumn->setSpacing(2);
    pregainColumn->addWidget(knobColumn(m_pregain, m_pregainLabel, u"pregain"_s, volume));
    pregainColumn->addStretch(1);
    pregainColumn->addWidget(m_lock, 0, Qt::AlignHCenter);
    volumeGrid->addLayout(pregainColumn, 0, 2);
    volumeColumn->addLayout(volumeGrid);
    volumeColumn->addSpacing(4);
    m_monoToggle = toggle(u"Enable/disable mono output"_s, volume);
    auto *monoRow = new QHBoxLayout;
    monoRow->setSpacing(4);
    monoRow->addWidget(m_monoToggle);
    monoRow->addWidget(label(u"Mono"_s, volume, 11, true));
    monoRow->addWidget(label(u"On"_s, volume, 10, true));
    monoRow->addStretch(1);
    volumeColumn->addLayout(monoRow);
    volumeColumn->addStretch(1);
    row->addWidget(volume);

    // ---- presets
    m_presets = new PresetPanel(this);
    // The one group with a stretch factor: extra width goes to the presets rather than to the
    // control groups.
    row->addWidget(m_presets, 1);

    // Knobs forward their changes; the state object decides what follows.
    connect(m_eqToggle, &QAbstractButton::clicked, this, [this] { m_fx.toggleEq(); });
    // clicked comes from a user's click but not from setChecked(), so refresh() can set these
    // buttons without toggling the effect again.
    connect(m_reverbToggle, &QAbstractButton::clicked, this, [this] { m_fx.toggleReverb(); });
    connect(m_filterToggle, &QAbstractButton::clicked, this, [this] { m_fx.toggleFilter(); });
    connect(m_monoToggle, &QAbstractButton::clicked, this, [this] { m_fx.toggleMono(); });
    // Hands over the button's new state instead of asking for a flip as the effect toggles do.
    connect(m_lock, &QAbstractButton::clicked, this, [this](bool down) { m_fx.setLocked(down); });
    const std::pair<QAbstractSlider *, Setting> settings[] = {
        {m_reverbTime, Setting::ReverbTime}, {m_reverbDamp, Setting::ReverbDamp}, {m_reverbMix, Setting::ReverbMix},
        {m_filterFreq, Setting::FilterFreq}, {m_filterWidth, Setting::FilterWidth}, {m_left, Setting::Left},
        {m_right, Setting::Right},           {m_pregain, Setting::Pregain}};
    // `which` is copied into the lambda, which outlives the local table.
    for (const auto &[slider, which] : settings)
        connect(slider, &QAbstractSlider::valueChanged, this, [this, which = which](int v) { m_fx.set(which, v); });
    connect(m_eqPreset, &QAbstractButton::pressed, this, [this] { m_eqMenu->popupBelow(m_eqPreset); });
    connect(m_eqMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) { chooseEqPreset(v.toInt()); });
    connect(&m_fx, &EffectsControl::changed, this, &EffectsPanel::refresh);
    connect(&m_fx, &EffectsControl::bandsChanged, this, &EffectsPanel::refreshEqPresetName);
    // Shows the settings as they already are, without waiting for a first change.
    refresh();
}

void EffectsPanel::chooseEqPreset(int index)
{
    // No bands for this index: leave the settings, the caption and the equalizer's on/off state as
    // they are.
    const auto positions = EqPresets::bands(index);
    if (!positions)
        return;
    for (int i = 0; i < EffectsControl::kBands; ++i)
        m_fx.setBand(i, (*positions)[std::size_t(i)]);
    // Written after the loop, so it replaces any name that refreshEqPresetName() put there while
    // the bands were only partly changed.
    m_eqPreset->setText(EqPresets::caption(index));
    // Switched on (or built again) with the new gains.
    m_fx.setFlags(false, m_fx.reverbOn(), m_fx.filterOn(), m_fx.monoOn());
    // The flags were just set with the equalizer off and the other three unchanged, so this toggle
    // ends at on whatever the state was before. Without that step, choosing a preset while the
    // equalizer is on would switch it off.
    m_fx.toggleEq();
}

void EffectsPanel::refreshEqPresetName() { m_eqPreset->setText(EqPresets::nameFor(m_fx.bands())); }

// Copies the whole state into the widgets, except for the preset's name, which follows the bands
// alone.
void EffectsPanel::refresh()
{
    const auto set = [](QAbstractSlider *s, int v) {
        // Without the block, setValue() would emit valueChanged and write the value back into the
        // state object in the middle of a refresh. The slider still repaints, as that does not
        // depend on its signals.
        const QSignalBlocker block(s);
        s->setValue(v);
    };
    for (int i = 0; i < EffectsControl::kBands; ++i)
        set(m_bands[std::size_t(i)], m_fx.band(i));
    set(m_reverbTime, m_fx.reverbTime());
    set(m_reverbDamp, m_fx.reverbDamp());
    set(m_reverbMix, m_fx.reverbMix());
    set(m_filterFreq, m_fx.filterFreq());
    set(m_filterWidth, m_fx.filterWidth());
    set(m_left, m_fx.left());
    set(m_right, m_fx.right());
    set(m_pregain, m_fx.pregain());
    m_eqToggle->setChecked(m_fx.eqOn());
    m_reverbToggle->setChecked(m_fx.reverbOn());
    m_filterToggle->setChecked(m_fx.filterOn());
    m_monoToggle->setChecked(m_fx.monoOn());
    m_lock->setChecked(m_fx.locked());
    // Checking one button unchecks the other three through their exclusivity, so none has to be
    // cleared here.
    m_kinds[std::size_t(m_fx.filterKind())]->setChecked(true);
    // The value texts come ready-made from the state object; the panel does no formatting of units
    // itself.
    m_reverbTimeLabel->setText(m_fx.reverbTimeLabel());
    m_reverbDampLabel->setText(m_fx.reverbDampLabel());
    m_reverbMixLabel->setText(m_fx.reverbMixLabel());
    m_filterFreqLabel->setText(m_fx.filterFreqLabel());
    m_filterWidthLabel->setText(m_fx.filterWidthLabel());
    m_pregainLabel->setText(m_fx.pregainLabel());
}

} // namespace loopdeck
