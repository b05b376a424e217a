/*
 * Lays out the speed, pitch, fine-tune, RPM and quality controls in one row and ties them to a
 * TempoControl, which holds the values. User input goes to the TempoControl, and its changed
 * signal brings refresh(), which copies the values back into the widgets, so the panel keeps no
 * value of its own. The fine-tune and quality menus are opened and answered here, while for speed
 * and pitch the panel fills the menus but asks its owner by signal to open them. Writing values
 * back must not look like user input, or the two directions would feed each other.
 */
#include "audio/widgets/TempoPanel.h"

#include "audio/TempoControl.h"
#include "audio/widgets/ShiftMenus.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/Knob.h"
#include "ui/Labels.h"
#include "ui/StepButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The tools share the player section's row with the transport, the level
// display and the loop tools, at the window's designed width: narrow buttons
// and value fields just wide enough for their widest value.
constexpr int kRowHeight = 22;
constexpr int kToggleWidth = 15;
constexpr int kStepWidth = 12;

// Hands back the same pointer with its own type, so a widget can be created and sized inside the
// constructor's initialiser list. Without a height it takes the row's: the knob, given kRowHeight
// as its width, becomes a 22 by 22 square.
template <typename W>
W *sized(W *widget, int w, int h = kRowHeight)
{
    widget->setFixedSize(w, h);
    return widget;
}

// The captions come from TempoControl::qualityCaption, which refresh() also uses for the button,
// so menu and button show the same names. The heading carries no value.
QList<ColumnMenu::Item> qualityMenuItems()
{
    using audio::StretchQuality;
    // The quality travels as an int in the item's value; the constructor's handler for the menu
    // turns it back with stretchQualityOf.
    const auto item = [](StretchQuality q, const QString &hint) {
        return ColumnMenu::Item{TempoControl::qualityCaption(q), hint, int(q), true, false};
    };
    return {
        {u"Speed and pitch quality"_s, QString(), QVariant(), false, false},
        item(StretchQuality::Fast, u"Light on the processor; what earlier versions played"_s),
        item(StretchQuality::Best, u"Cleaner tones and bass at slow speeds; several times the processing"_s),
        item(StretchQuality::Voice, u"As Best, and a transposed voice keeps its vowels instead of sounding "
                                    u"like a smaller or larger singer"_s),
    };
}

} // namespace

// The child widgets belong to the panel through Qt's parent chain, so there is nothing to delete
// by hand. Ranges and menus are set up before the signals are connected, and the first refresh()
// comes last, when all it writes to exists.
TempoPanel::TempoPanel(TempoControl &tempo, QWidget *parent)
    : QWidget(parent)
    , m_tempo(tempo)
    , m_speedToggle(sized(new GlyphButton(GlyphButton::Glyph::Toggle, this), kToggleWidth))
    , m_speedCaption(new CaptionButton(this))
    , m_speedUp(sized(new StepButton(GlyphButton::Glyph::Plus, this), kStepWidth))
    , m_speedDown(sized(new StepButton(GlyphButton::Glyph::Minus, this), kStepWidth))
    , m_pitchToggle(sized(new GlyphButton(GlyphButton::Glyph::Toggle, this), kToggleWidth))
    , m_pitchCaption(new CaptionButton(this))
    , m_pitchUp(sized(new StepButton(GlyphButton::Glyph::Plus, this), kStepWidth))
    , m_pitchDown(sized(new StepButton(GlyphButton::Glyph::Minus, this), kStepWidth))
    , m_fineCaption(new CaptionButton(this))
    , m_fineUp(sized(new StepButton(GlyphButton::Glyph::Plus, this), kStepWidth))
    , m_fineDown(sized(new StepButton(GlyphButton::Glyph::Minus, this), kStepWidth))
    , m_rpmKnob(sized(new Knob(this), kRowHeight))
    , m_rpmLabel(new QLabel(this))
    , m_rpmToggle(sized(new GlyphButton(GlyphButton::Glyph::Toggle, this), kToggleWidth))
    , m_speedMenu(new ColumnMenu(this))
    , m_pitchMenu(new ColumnMenu(this))
    , m_fineMenu(new ColumnMenu(this))
    , m_qualityCaption(new CaptionButton(this))
    , m_qualityMenu(new ColumnMenu(this))
{
    // A click flips a checkable button by itself, before the TempoControl has had its say;
    // refresh() then sets it to the actual state.
    m_speedToggle->setCheckable(true);
    m_pitchToggle->setCheckable(true);
    m_rpmToggle->setCheckable(true);
    m_speedToggle->setHint(ui::hintText(u"Enable/disable speed processing\r\n\r\nKey: 'T'"));
    m_speedCaption->setHint(ui::hintText(u"Current speed of the audio\r\n\r\nClick to choose from predefined speeds in a pop up menu"));
    m_speedUp->setHint(ui::hintText(u"Increase speed by 1% of the original speed\r\nHold it down for rapid change\r\n\r\nKey: 'Home'"));
    m_speedDown->setHint(ui::hintText(u"Decrease speed by 1% of the original speed\r\nHold it down for rapid change\r\n\r\nKey: 'End'"));
    m_pitchToggle->setHint(ui::hintText(u"Enable/disable  pitch processing\r\n\r\nKey: 'P'"));
    m_pitchCaption->setHint(ui::hintText(u"Click to choose new pitch value from a popup menu"));
    m_pitchUp->setHint(ui::hintText(u"Increase pitch of the audio by one semitone\r\n\r\nHold down for rapid change\r\n\r\nKey: 'Page up'"));
    m_pitchDown->setHint(ui::hintText(u"Decrease pitch of the audio by one semitone\r\n\r\nHold down for rapid change\r\n\r\nKey: 'Page down'"));
    m_fineCaption->setHint(ui::hintText(u"Click to choose a fine tuning value from a pop-up menu"));
    const QString cent = u"pitch by one cent. Cent is 1/100 of a semitone. Used to adjust tune for irregularly tuned "
                         "recordings (like old ones) or to adjust pitch of the audio to accommodate instruments which "
                         "are slightly out of tune"_s;
    m_fineUp->setHint(u"Increase "_s + cent);
    m_fineDown->setHint(u"Decrease "_s + cent);
    m_rpmKnob->setHint(ui::hintText(u"Speed of audio being played (affecting its pitch too)"));
    // This has to come before the first refresh(): a slider starts with the range 0 to 99 and
    // clamps what it is given, so a negative position would end up as 0.
    m_rpmKnob->setRange(-100, 100);
    m_rpmKnob->setSingleStep(1);
    m_rpmKnob->setPageStep(5);
    m_rpmToggle->setHint(ui::hintText(u"Enable/disable RPM effect"));
    const QFont valueFont = theme::labelFont(11, true);
    // The sample texts fix the room for the values: 200% is the top of the speed menu and 12
    // semitones the end of the pitch menu. Fine tuning gets two decimals although its menu goes in
    // tenths, because its buttons step by single cents.
    m_speedCaption->fitTo(valueFont, {u"200%"_s}, kRowHeight);
    m_pitchCaption->fitTo(valueFont, {u"+12"_s, u"-12"_s}, kRowHeight);
    m_fineCaption->fitTo(valueFont, {u"+0.99"_s, u"-0.99"_s}, kRowHeight);
    m_qualityCaption->setHint(ui::hintText(u"Quality of speed and pitch changes: Fast, Best or Voice\r\n\r\n"
                                           u"Click to choose from a pop up menu"));
    // This button sits in the speed group's title line, so it takes the height of a line of text
    // instead of kRowHeight.
    m_qualityCaption->fitTo(theme::labelFont(9, true), {u"Fast"_s, u"Best"_s, u"Voice"_s},
                            QFontMetrics(theme::labelFont(10, true)).height());
    m_rpmLabel->setFont(valueFont);
    m_rpmLabel->setStyleSheet(ui::textColourStyle(theme::kAccent));
    // Measured in the font set above, with two pixels to spare. A fixed width keeps the row from
    // shifting as the number changes.
    m_rpmLabel->setFixedWidth(QFontMetrics(valueFont).horizontalAdvance(u"2.00x"_s) + 2);
    m_rpmLabel->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter() picks up the press that resets the knob.
    m_rpmLabel->installEventFilter(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    QLabel *speedLabel = ui::toolLabel(u"Speed"_s, u"Decrease or increase the speed at which the audio file is played"_s, this);
    QWidget *speedGroup = ui::toolGroup(speedLabel, {m_speedToggle, m_speedDown, m_speedCaption, m_speedUp}, this, 1);
    // The quality of speed and pitch changes rides on the speed group's title
    // line: at the window's designed width the row has no room for a group more.
    auto *speedColumn = static_cast<QVBoxLayout *>(speedGroup->layout());
    // Taking the label out of the layout does not delete it, so it can go into the new title line.
    // The cast above relies on ui::toolGroup having built a QVBoxLayout; a change there must be
    // followed here.
    speedColumn->removeWidget(speedLabel);
    auto *speedTitle = new QHBoxLayout;
    speedTitle->setSpacing(4);
    speedTitle->addWidget(speedLabel);
    // The stretch takes up the spare width, which keeps the label at the left end and the quality
    // button at the right.
    speedTitle->addStretch(1);
    speedTitle->addWidget(m_qualityCaption);
    // Index 0 is the top of the group, above its controls. Inserting the line also makes the
    // quality button, created as a child of the panel, a child of the group.
    speedColumn->insertLayout(0, speedTitle);
    row->addWidget(speedGroup);
    row->addWidget(ui::toolGroup(ui::toolLabel(u"Pitch/Fine tune"_s, u"Change pitch(tune) of the audio"_s, this),
                         {m_pitchToggle, m_pitchDown, m_pitchCaption, m_pitchUp, nullptr, m_fineDown, m_fineCaption,
                          m_fineUp},
                         this, 1));
    row->addWidget(ui::toolGroup(ui::toolLabel(u"RPM"_s,
                                      ui::hintText(u"RPM- rotation per minute\r\nSimulates sound of a gramophone with rotation "
                                               u"set to a slower or faster speed\r\n\r\nActually it changes sample rate "
                                               u"of the audio being played thus achieving slower/faster speed effect but "
                                               u"in doing so pitch of the sound is changed too"),
                                      this),
                         {m_rpmToggle, m_rpmKnob, m_rpmLabel}, this, 1));
    row->addStretch(1);

    m_speedMenu->setItems(speedMenuItems());
    m_qualityMenu->setItems(qualityMenuItems());
    m_pitchMenu->setItems(pitchMenuItems());
    m_fineMenu->setItems(fineTuneMenuItems());
    m_fineMenu->setAboutToShow(&refreshFineTuneHints);

    // clicked comes from a click and not from setChecked(), so refresh() can set the toggles
    // without calling back into the TempoControl.
    connect(m_speedToggle, &QAbstractButton::clicked, this, [this] { m_tempo.toggleSpeed(); });
    connect(m_pitchToggle, &QAbstractButton::clicked, this, [this] { m_tempo.togglePitch(); });
    connect(m_rpmToggle, &QAbstractButton::clicked, this, [this](bool on) { m_tempo.setRpmActive(on); });
    connect(m_speedUp, &StepButton::step, this, [this] { m_tempo.stepSpeed(+1); });
    connect(m_speedDown, &StepButton::step, this, [this] { m_tempo.stepSpeed(-1); });
    connect(m_pitchUp, &StepButton::step, this, [this] { m_tempo.stepPitch(+1); });
    connect(m_pitchDown, &StepButton::step, this, [this] { m_tempo.stepPitch(-1); });
    connect(m_fineUp, &StepButton::step, this, [this] { m_tempo.stepFineTune(+1); });
    connect(m_fineDown, &StepButton::step, this, [this] { m_tempo.stepFineTune(-1); });
    // valueChanged also follows a setValue() from code. The reset in eventFilter() depends on
    // that, and refresh() has to block it.
    connect(m_rpmKnob, &QAbstractSlider::valueChanged, this, [this](int v) { m_tempo.setRpmPosition(v); });
    // The menu is not opened here because a choice may be meant for different targets (see
    // ShiftTarget). The button goes along as the place to open it below.
    connect(m_speedCaption, &QAbstractButton::clicked, this, [this] { Q_EMIT speedMenuRequested(m_speedCaption); });
    connect(m_pitchCaption, &QAbstractButton::clicked, this, [this] { Q_EMIT pitchMenuRequested(m_pitchCaption); });
    connect(m_fineCaption, &QAbstractButton::clicked, this, [this] { m_fineMenu->popupBelow(m_fineCaption); });
    // The item's value is already in semitones: the entry "0.3" passes about 0.3, not 30 cents.
    connect(m_fineMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) { m_tempo.chooseFineTune(v.toDouble()); });
    connect(m_qualityCaption, &QAbstractButton::clicked, this, [this] { m_qualityMenu->popupBelow(m_qualityCaption); });
    connect(m_qualityMenu, &ColumnMenu::triggered, this,
            [this](const QVariant &v) { m_tempo.setStretchQuality(audio::stretchQualityOf(v.toInt())); });
    connect(&m_tempo, &TempoControl::changed, this, &TempoPanel::refresh);
    // changed reports later changes only, so the starting values are fetched once by hand.
    refresh();
}

// Watches the RPM label: a press of any mouse button on it turns the knob back to 0. The signal is
// left unblocked, so the new position reaches the TempoControl through the knob's own connection;
// at 0 already, the knob sends nothing. The RPM toggle is not touched.
bool TempoPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rpmLabel && event->type() == QEvent::MouseButtonPress) {
        m_rpmKnob->setValue(0); // back to the own rate
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Pulls the state from the TempoControl and changes nothing there, so it may be called at any time
// and as often as wanted.
void TempoPanel::refresh()
{
    m_speedToggle->setChecked(m_tempo.speedProcessing());
    m_pitchToggle->setChecked(m_tempo.pitchProcessing());
    m_rpmToggle->setChecked(m_tempo.rpmActive());
    m_speedCaption->setText(m_tempo.speedCaption());
    m_pitchCaption->setText(m_tempo.pitchCaption());
    m_fineCaption->setText(m_tempo.fineTuneCaption());
    m_rpmLabel->setText(m_tempo.rpmCaption());
    m_qualityCaption->setText(TempoControl::qualityCaption(m_tempo.stretchQuality()));
    if (m_rpmKnob->value() != m_tempo.rpmPosition()) {
        // With the signal let through, the knob would send the position it has just been given
        // back to setRpmPosition(), as if the user had turned it. The blocker ends with this
        // scope, so the user's next turn is heard again.
        const QSignalBlocker block(m_rpmKnob);
        m_rpmKnob->setValue(m_tempo.rpmPosition());
    }
}

} // namespace loopdeck
