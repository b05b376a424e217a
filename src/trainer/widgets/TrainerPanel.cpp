/*
 * Builds the strip of trainer controls and keeps it in step with the Trainer. Both sections are
 * made and wired by the same two functions from a set of texts and a set of control pointers. A
 * menu choice or a plus or minus click stores a parameter in the Trainer and then calls refresh(),
 * which reads everything back into the captions; the Trainer's own signals lead to refresh() too.
 * Choosing a kind, opening a value menu and resetting are only signalled, for the owner of the
 * panel to carry out.
 */
#include "trainer/widgets/TrainerPanel.h"

#include "audio/TempoControl.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/GlyphButton.h"
#include "ui/Labels.h"
#include "ui/StepButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

QColor statusColour(const Trainer::Status &status)
{
    return status.running ? theme::kSlate : theme::kMutedText;
}

namespace {

// Labels on the light trainer panels are dark; those on the dark strip are light.
QLabel *smallLabel(const QString &text, const QString &hint, QWidget *parent, bool onLight = true)
{
    return ui::makeLabel(text, {10, true, onLight ? theme::kSlate : theme::kLightText}, parent, hint);
}

CaptionButton *caption(const QString &hint, int width, QWidget *parent)
{
    auto *b = new CaptionButton(parent);
    b->setHint(hint);
    // The height matches the 18 by 20 stepper buttons that stand beside a caption in the same row.
    b->setFixedSize(width, 20);
    return b;
}

StepButton *stepper(GlyphButton::Glyph glyph, const QString &hint, QWidget *parent)
{
    auto *b = new StepButton(glyph, parent);
    b->setHint(hint);
    b->setFixedSize(18, 20);
    return b;
}

// A labelled field: the label above a row of controls.
QWidget *field(QLabel *label, std::initializer_list<QWidget *> controls, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(1);
    for (QWidget *w : controls)
        row->addWidget(w);
    // The controls arrive as children of the section widget. Adding the row to the column of `box`
    // makes Qt move them under `box`, which from then on owns them and sets their coordinates.
    column->addLayout(row);
    return box;
}

// A label has no clicked signal, so whoever makes one must also install the event filter that
// handles its press, as buildSection() does.
QLabel *swapLabel(const QString &hint, QWidget *parent)
{
    QLabel *l = ui::makeLabel(u"\u21C4"_s, {16, true, theme::kAccent}, parent, hint);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

QList<ColumnMenu::Item> modeItems(const QString &heading, const QStringList &captions)
{
    // The heading carries no value, while each choice carries its index. That index is later cast
    // to Trainer::AtEnd, so the captions must come in the order continue, reverse, restart.
    QList<ColumnMenu::Item> items{{heading, QString(), QVariant(), false, false}};
    for (int i = 0; i < captions.size(); ++i)
        items.append({captions[i], QString(), i, true, false});
    return items;
}

// The adaptive choices share the speed mode menu: values from kAdaptiveFixed
// up, apart from the At end modes (0 … 2).
constexpr int kAdaptiveFixed = 100, kAdaptiveOn = 101;
// Choices are told apart by range alone: this group takes 201 to 210, and 200 itself stands for
// nothing.
constexpr int kCleanPasses = 200; // + 1 … 10
// This group takes 300 to 350, as kMaxBackOff is 50. Its top must stay below kResumeOff: a limit
// of 100 would make 300 + 100 mean two things.
constexpr int kBackOff = 300;     // + percent; kBackOff itself: by the step
constexpr int kResumeOff = 400, kResumeOn = 401;

QList<ColumnMenu::Item> adaptiveItems()
{
    // The values coded here are decoded in chooseAdaptive() and compared in markAdaptiveChoices();
    // a new choice needs all three. "The step" is kBackOff + 0, matching a stored back-off of 0.
    QList<ColumnMenu::Item> items{
        {u"How the speed moves on:"_s, QString(), QVariant(), false, true},
        {u"after Count passes, missed or not"_s, QString(), kAdaptiveFixed, true, false},
        {u"after clean passes; a missed pass (key N) steps back"_s, QString(), kAdaptiveOn, true, false},
        {u"Step back by:"_s, QString(), QVariant(), false, false},
        {u"the step"_s, QString(), kBackOff, true, false},
    };
    // Only four amounts are offered, though chooseAdaptive() accepts each value up to kMaxBackOff.
    for (int percent : {1, 2, 5, 10})
        items.append({QString::number(percent) + u'%', QString(), kBackOff + percent, true, false});
    items.append({u"Start the trainer at:"_s, QString(), QVariant(), false, false});
    items.append({u"Start speed"_s, QString(), kResumeOff, true, false});
    items.append({u"the last clean speed, less a step"_s,
                  u"Resume where you left off: the highest clean speed of your last practice of this loop, one step lower"_s,
                  kResumeOn, true, false});
    items.append({u"Clean passes before stepping up:"_s, QString(), QVariant(), false, true});
    for (int n = 1; n <= Trainer::kMaxCleanPasses; ++n)
        items.append({QString::number(n), QString(), kCleanPasses + n, true, false});
    return items;
}

} // namespace

// Runs each time the speed mode menu is about to open, so the marks follow the trainer's present
// state and need no update when a choice is stored.
void TrainerPanel::markAdaptiveChoices(QList<ColumnMenu::Item> &items) const
{
    // One value for each group, coded as in the menu. A stored value that has no entry, such as a
    // back-off of 7 giving 307, simply leaves its group without a mark.
    const int chosen[] = {
        m_trainer.speedAdaptive.load() ? kAdaptiveOn : kAdaptiveFixed,
        kBackOff + m_trainer.speedBackOff.load(),
        m_trainer.speedResumeOn() ? kResumeOn : kResumeOff,
        kCleanPasses + m_trainer.speedCleanPasses.load(),
    };
    const QString mark = u"\u2022 "_s;
    for (ColumnMenu::Item &item : items) {
        // Passes over the headings, which have no value, and the At end modes 0 to 2, whose choice
        // the mode button's caption shows.
        if (!item.value.isValid() || item.value.toInt() < kAdaptiveFixed)
            continue;
        // An old mark is taken off before a new one is put on, so marks do not pile up on items
        // that kept theirs from an earlier opening.
        if (item.caption.startsWith(mark))
            item.caption.remove(0, mark.size());
        if (std::find(std::begin(chosen), std::end(chosen), item.value.toInt()) != std::end(chosen))
            item.caption.prepend(mark);
    }
}

// Finds the group by range and takes off its base: 205 stores 5 clean passes, 305 a back-off of 5
// percent and 300 a back-off of 0. A value outside the ranges changes nothing. The caller
// refreshes the panel.
void TrainerPanel::chooseAdaptive(int value)
{
    if (value == kAdaptiveFixed || value == kAdaptiveOn)
        m_trainer.speedAdaptive.store(value == kAdaptiveOn);
    else if (value == kResumeOff || value == kResumeOn)
        m_trainer.setSpeedResumeOn(value == kResumeOn);
    else if (value > kCleanPasses && value <= kCleanPasses + Trainer::kMaxCleanPasses)
        m_trainer.speedCleanPasses.store(value - kCleanPasses);
    else if (value >= kBackOff && value <= kBackOff + Trainer::kMaxBackOff)
        m_trainer.speedBackOff.store(value - kBackOff);
}

// The order matters: buildSection() and buildStatusBox() create the controls that wireSection()
// connects and refresh() writes to, so both must have run first. The trainer is held by reference
// and has to outlive the panel.
TrainerPanel::TrainerPanel(Trainer &trainer, QWidget *parent)
    : QWidget(parent)
    , m_trainer(trainer)
    , m_speedKind(new GlyphButton(GlyphButton::Glyph::Toggle, this))
    , m_pitchKind(new GlyphButton(GlyphButton::Glyph::Toggle, this))
    , m_sections(new QStackedWidget(this))
    , m_countMenu(new ColumnMenu(this))
    , m_speedStepMenu(new ColumnMenu(this))
    , m_pitchStepMenu(new ColumnMenu(this))
    , m_speedModeMenu(new ColumnMenu(this))
    , m_pitchModeMenu(new ColumnMenu(this))
{
    setFixedHeight(kHeight);
    // Qt no longer clears the background with this set, so paintEvent() has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    const QString kindHint = ui::hintText(
        u"Choose Speed/Pitch trainer mode\r\n\r\n-in Speed mode speed (tempo) of the audio is automatically varied  "
        u"according to parameters\r\n-in Pitch mode pitch (key) of the audio is varied\r\n\r\nUse Speed trainer to "
        u"practice playing at different speeds (tempos). Most effectively used when speed is increased very gradually "
        u"from a lower value to the target value\r\n\r\nUse Pitch trainer to practice playing in different positions on "
        u"the instrument. Very effective in practicing scales which otherwise tends to be very mundane a task");
    auto *selector = new QWidget(this);
    auto *selectorColumn = new QVBoxLayout(selector);
    selectorColumn->setContentsMargins(0, 0, 0, 0);
    selectorColumn->setSpacing(2);
    // The button's hint is just its name; the long explanation hangs on the label beside it.
    for (auto [button, text] : {std::pair{m_speedKind, u"Speed trainer"_s}, std::pair{m_pitchKind, u"Pitch   trainer"_s}}) {
        button->setCheckable(true);
        button->setFixedSize(18, 18);
        button->setHint(text);
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(button);
        row->addWidget(smallLabel(text, kindHint, selector, false));
        selectorColumn->addLayout(row);
    }
    // Makes selectedKind() answer Speed until showKind() or a click changes it.
    m_speedKind->setChecked(true);
    // `clicked` comes from the user only, not from setChecked(), so showKind() can set these
    // buttons without causing another kindChosen.
    connect(m_speedKind, &QAbstractButton::clicked, this, [this] { Q_EMIT kindChosen(Trainer::Section::Speed); });
    connect(m_pitchKind, &QAbstractButton::clicked, this, [this] { Q_EMIT kindChosen(Trainer::Section::Pitch); });

    // The texts and the caption width are what differ between the two sections when they are
    // built; the layout itself is shared.
    SectionTexts speed;
    speed.active = u"Enable/disable Speed trainer"_s;
    speed.start = u"Click to choose a start speed value  from a popup menu"_s;
    speed.end = u"Click to choose an end speed value from a popup menu"_s;
    speed.step = u"Click to choose speed  step value from a popup menu"_s;
    speed.mode = u"Click to choose what happens when End speed is reached"_s;
    speed.startUp = u"Increase start speed value by 1%"_s;
    speed.startDown = u"Decrease start speed value by 1%"_s;
    speed.endUp = u"Increase end speed value by 1%"_s;
    speed.endDown = u"Decrease end sped value by 1%"_s;
    speed.stepDown = u"Decrease Speed step by 1%"_s;
    speed.stepUp = u"Increase Speed step by 1%"_s;
    speed.swap = u"Click to exchange  Start and End speeds"_s;
    speed.startLabel = u"Start speed"_s;
    speed.startLabelHint = u"Set start speed"_s;
    speed.endLabel = u"End  speed"_s;
    speed.endLabelHint = u"Set end speed"_s;
    speed.stepLabelHint = ui::hintText(
        u"Set amount by which speed will be changed starting at Start speed until End speed is reached\r\n\r\nCurrent "
        u"loop will be played a set number of times (Count parameter) at each speed\r\n\r\nAlthough step parameter "
        u"can be any of allowed values it will automatically adjust itself to fit Start and End speed\r\nFor example "
        u"if start speed is 75% and End speed is 100% than obliviously Step value of 7% will not fit because\r\n75% "
        u"+7%+7% ...will end up at 103% instead of 100%. So it will be adjusted to 5%");
    speed.countLabelHint = u"How many times to repeat current loop at each speed"_s;
    speed.modeLabelHint = ui::hintText(
        u"Choose what happens when End speed is reached:\r\n\r\n-continue (continue playing at End speed) \r\n"
        u"-reverse (continue process in the opposite direction until Start speed is reached again etc...)\r\n"
        u"-restart (set speed to Start speed and repeat the process)");
    speed.valueWidth = 46;

    SectionTexts pitch;
    pitch.active = u"Enable/disable Pitch trainer"_s;
    pitch.start = u"Click to choose Start pitch from a popup menu"_s;
    pitch.end = u"Click to choose End pitch from a popup menu"_s;
    pitch.step = u"Click to choose Pitch step from a popup menu"_s;
    pitch.mode = u"Click to choose what happens when End pitch is reached"_s;
    pitch.startDown = u"Decrease Start pitch by 1 semitone"_s;
    pitch.startUp = u"Increase Start pitch by 1 semitone"_s;
    pitch.endDown = u"Decrease End pitch by 1 semitone"_s;
    pitch.endUp = u"Increase End pitch by 1 semitone"_s;
    pitch.stepDown = u"Decrease Pitch step by 1 semitone"_s;
    pitch.stepUp = u"Increase Pitch step by 1 semitone"_s;
    pitch.swap = u"Exchange Start pitch and End pitch values"_s;
    pitch.startLabel = u"Start pitch"_s;
    pitch.startLabelHint = u"Set Start pitch"_s;
    pitch.endLabel = u"End  pitch"_s;
    pitch.endLabelHint = u"Set End pitch"_s;
    pitch.stepLabelHint = ui::hintText(
        u"Set amount by which pitch will be changed starting at Start pitch until End pitch is reached\r\n\r\nCurrent "
        u"loop will be played a set number of times (Count parameter) at each pitch\r\n\r\nAlthough step parameter "
        u"can be any of allowed values it will automatically adjust itself to fit Start and End pitch\r\nFor example "
        u"if start pitch is 0 and End speed is 6 than obliviously Step value of 4 will not fit because\r\n0+4+4 "
        u"...will end up at 8 instead of 6. So it will be adjusted to 3");
    pitch.countLabelHint = u"How many times to repeat current loop for each pitch"_s;
    pitch.modeLabelHint = ui::hintText(
        u"Choose what happens when End pitch reached:\r\n\r\n-continue (continue playing with End pitch)\r\n"
        u"-reverse (continue process in the opposite direction until Start pitch is reached again etc...)\r\n"
        u"-restart (set pitch to Start pitch and repeat the process)");
    pitch.valueWidth = 40;

    // The order fixes the page numbers that showKind() uses: 0 for speed, 1 for pitch.
    m_sections->addWidget(buildSection(speed, m_speed));
    m_sections->addWidget(buildSection(pitch, m_pitch));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 4);
    row->setSpacing(14);
    row->addWidget(selector);
    row->addWidget(m_sections);
    // The stretch of 1 gives the status box the width left over by the selector and the sections.
    row->addWidget(buildStatusBox(), 1);

    // Menus shared by both sections, with hints that name the section shown.
    QList<ColumnMenu::Item> counts;
    for (int i = 1; i <= 20; ++i)
        counts.append({QString::number(i), QString(), i, true, i == 11});
    m_countMenu->setItems(counts);
    // One menu serves both sections, so its hints are written anew at each opening from the
    // section shown at that moment.
    m_countMenu->setAboutToShow([this](QList<ColumnMenu::Item> &items) {
        const QString what = m_trainer.section() == Trainer::Section::Pitch ? u"Pitch"_s : u"Speed"_s;
        for (auto &item : items)
            item.hint = u"Repeat Loop "_s + item.caption + u" times before switching to new "_s + what;
    });
    // The section also decides where the count goes; with no section shown it goes to the speed
    // trainer. The conditional yields the parameter itself, not a copy, which Param does not
    // allow.
    connect(m_countMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) {
        (m_trainer.section() == Trainer::Section::Pitch ? m_trainer.pitchCount : m_trainer.speedCount).store(v.toInt());
        // Storing a parameter emits no signal, so each handler that stores one has to refresh the
        // captions itself.
        refresh();
    });

    // The value 0 is the "alter" choice that Trainer::speedStepCaption() names. The menu goes in
    // fives up to 30, while the plus and minus buttons reach each whole percent from 0 to 50.
    QList<ColumnMenu::Item> speedSteps{{u"only alter between start and end values"_s, QString(), 0, true, false}};
    for (int s = 5; s <= 30; s += 5)
        speedSteps.append({QString::number(s) + u'%', QString(), s, true, false});
    m_speedStepMenu->setItems(speedSteps);
    m_speedStepMenu->setAboutToShow([](QList<ColumnMenu::Item> &items) {
        for (auto &item : items)
            item.hint = item.value.toInt() == 0
                ? u"Choose this option to keep altering between the Start speed  and the End speed ignoring Step parameter"_s
                : u"Set step to "_s + item.caption;
    });
    // The step is stored as chosen, even if it does not fit. From 75% to 100%, a choice of 10%
    // shows as 10% until a running speed trainer fits it at a loop restart; then stepFitted brings
    // the caption to 5%.
    connect(m_speedStepMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) {
        m_trainer.speedStep.store(v.toInt());
        refresh();
    });

    // Unlike the speed steps, this menu lists the full range that the plus and minus buttons can
    // reach, 0 to 12.
    QList<ColumnMenu::Item> pitchSteps{{u"Only alter between start and end values"_s, QString(), 0, true, false}};
    for (int s = 1; s <= 12; ++s)
        pitchSteps.append({QString::number(s), QString(), s, true, false});
    m_pitchStepMenu->setItems(pitchSteps);
    m_pitchStepMenu->setAboutToShow([](QList<ColumnMenu::Item> &items) {
        for (auto &item : items)
            item.hint = item.value.toInt() == 0
                ? u"Choose this option to keep altering between the  Start pitch and the End pitch ignoring Step parameter"_s
                : u"Set step to "_s + item.caption + u" semitone"_s;
    });
    connect(m_pitchStepMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) {
        m_trainer.pitchStep.store(v.toInt());
        refresh();
    });

    // A single menu holds two kinds of choices, the At end modes with values 0 to 2 and the
    // adaptive ones from 100 up.
    m_speedModeMenu->setItems(modeItems(u"What to do upon reaching End speed:"_s,
                                        {u"continue playing at End speed"_s, u"reverse direction of speed change "_s,
                                         u"restart from start speed"_s})
                              + adaptiveItems());
    m_speedModeMenu->setAboutToShow([this](QList<ColumnMenu::Item> &items) { markAdaptiveChoices(items); });
    connect(m_speedModeMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) {
        const int value = v.toInt();
        // The cast to AtEnd is valid only for the small values, so the adaptive ones must be
        // turned aside first.
        if (value < kAdaptiveFixed)
            m_trainer.speedAtEnd.store(Trainer::AtEnd(value));
        else
            chooseAdaptive(value);
        refresh();
    });
    m_pitchModeMenu->setItems(modeItems(u"What to do upon reaching End pitch :"_s,
                                        {u"continue playing with End pitch"_s, u"reverse direction of pitch change"_s,
                                         u"restart from Start pitch"_s}));
    // This menu holds nothing but modes, so its value can be cast directly.
    connect(m_pitchModeMenu, &ColumnMenu::triggered, this, [this](const QVariant &v) {
        m_trainer.pitchAtEnd.store(Trainer::AtEnd(v.toInt()));
        refresh();
    });

    // Steps change a parameter within its limits; a running trainer takes the new
    // value at its next loop restart.
    wireSection(m_speed, m_speedStepMenu, m_speedModeMenu, [this](int which, int delta) {
        // Start, End and step are all Param<int> here, so one reference can serve the three cases.
        Trainer::Param<int> &value = which == 0 ? m_trainer.speedStart : which == 1 ? m_trainer.speedEnd : m_trainer.speedStep;
        // Start and End are offsets from 100%, so -50 to 100 means 50% to 200%. The step's lower
        // limit of 0 is reachable on purpose: it selects "alter".
        const int lo = which == 2 ? 0 : -50;
        const int hi = which == 2 ? 50 : 100;
        // Loading and storing separately is enough, because only the UI thread writes the
        // parameters. At a limit the clamp makes further clicks store the same value again.
        value.store(std::clamp(value.load() + delta, lo, hi));
        refresh();
    }, &TrainerPanel::speedValueMenuRequested);
    // Pitch needs two branches where speed needs one: its step is an int but Start and End are
    // floats, limited to one octave either way.
    wireSection(m_pitch, m_pitchStepMenu, m_pitchModeMenu, [this](int which, int delta) {
        if (which == 2) {
            m_trainer.pitchStep.store(std::clamp(m_trainer.pitchStep.load() + delta, 0, 12));
        } else {
            Trainer::Param<float> &value = which == 0 ? m_trainer.pitchStart : m_trainer.pitchEnd;
            value.store(std::clamp(value.load() + float(delta), -12.0f, 12.0f));
        }
        refresh();
    }, &TrainerPanel::pitchValueMenuRequested);

    // Covers changes made outside the panel's own handlers, such as the trainers being switched
    // off by a manual speed change.
    connect(&m_trainer, &Trainer::changed, this, &TrainerPanel::refresh);
    // The step caption has to follow when the trainer lowers the step to one that fits.
    connect(&m_trainer, &Trainer::stepFitted, this, &TrainerPanel::refresh);
    // The captions are created without text and get their first values here.
    refresh();
}

// Fills `c` with pointers to the new controls, which wireSection(), refresh() and eventFilter()
// use later. The widgets belong to the returned section, and the stacked widget takes that over,
// so nothing here is deleted by hand.
QWidget *TrainerPanel::buildSection(const SectionTexts &t, SectionControls &c)
{
    auto *w = new QWidget(this);
    // The panel makes no connection for the on-button; refresh() copies the trainer's state into
    // it.
    c.active = new GlyphButton(GlyphButton::Glyph::Toggle, w);
    c.active->setCheckable(true);
    c.active->setFixedSize(20, 20);
    c.active->setHint(t.active);
    c.start = caption(t.start, t.valueWidth, w);
    c.end = caption(t.end, t.valueWidth, w);
    c.step = caption(t.step, 40, w);
    c.count = caption(u"Click to choose Count parameter"_s, 30, w);
    c.mode = caption(t.mode, 62, w);
    c.startDown = stepper(GlyphButton::Glyph::Minus, t.startDown, w);
    c.startUp = stepper(GlyphButton::Glyph::Plus, t.startUp, w);
    c.endDown = stepper(GlyphButton::Glyph::Minus, t.endDown, w);
    c.endUp = stepper(GlyphButton::Glyph::Plus, t.endUp, w);
    c.stepDown = stepper(GlyphButton::Glyph::Minus, t.stepDown, w);
    c.stepUp = stepper(GlyphButton::Glyph::Plus, t.stepUp, w);
    c.swap = swapLabel(t.swap, w);
    // Sends the label's mouse events to eventFilter(), which knows the label by comparing this
    // pointer.
    c.swap->installEventFilter(this);

    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(field(smallLabel(u"Active"_s, QString(), w), {c.active}, w));
    // The value stands between its minus and plus buttons; End and Step follow the same pattern.
    row->addWidget(field(smallLabel(t.startLabel, t.startLabelHint, w), {c.startDown, c.start, c.startUp}, w));
    row->addWidget(c.swap);
    row->addWidget(field(smallLabel(t.endLabel, t.endLabelHint, w), {c.endDown, c.end, c.endUp}, w));
    row->addWidget(field(smallLabel(u"Step"_s, t.stepLabelHint, w), {c.stepDown, c.step, c.stepUp}, w));
    row->addWidget(field(smallLabel(u"Count"_s, t.countLabelHint, w), {c.count}, w));
    row->addWidget(field(smallLabel(u"At end:"_s, t.modeLabelHint, w), {c.mode}, w));
    return w;
}

// Connects one section's controls, with the differences between speed and pitch passed in: `bump`
// applies a change and its limits, `valueMenu` is the signal that asks for the value menu. The
// lambdas capture by copy, so each holds its own `bump` and does not depend on the caller's
// temporary.
void TrainerPanel::wireSection(SectionControls &c, ColumnMenu *stepMenu, ColumnMenu *modeMenu,
                               const std::function<void(int which, int delta)> &bump,
                               void (TrainerPanel::*valueMenu)(bool, QWidget *))
{
    // which: 0 start, 1 end, 2 step.
    connect(c.startUp, &StepButton::step, this, [=] { bump(0, +1); });
    connect(c.startDown, &StepButton::step, this, [=] { bump(0, -1); });
    connect(c.endUp, &StepButton::step, this, [=] { bump(1, +1); });
    connect(c.endDown, &StepButton::step, this, [=] { bump(1, -1); });
    connect(c.stepUp, &StepButton::step, this, [=] { bump(2, +1); });
    connect(c.stepDown, &StepButton::step, this, [=] { bump(2, -1); });
    // Plain pointers for the lambdas to copy; capturing `c` itself would copy the whole struct
    // into each of them.
    CaptionButton *start = c.start, *end = c.end, *step = c.step, *count = c.count, *mode = c.mode;
    // Calls the signal through the member pointer. The bool tells Start (false) from End (true),
    // and the button is what the menu opens below.
    connect(start, &QAbstractButton::clicked, this, [=, this] { Q_EMIT(this->*valueMenu)(false, start); });
    connect(end, &QAbstractButton::clicked, this, [=, this] { Q_EMIT(this->*valueMenu)(true, end); });
    connect(step, &QAbstractButton::clicked, this, [=] { stepMenu->popupBelow(step); });
    // The count menu is shared, so the button that was clicked decides where it opens.
    connect(count, &QAbstractButton::clicked, this, [=, this] { m_countMenu->popupBelow(count); });
    connect(mode, &QAbstractButton::clicked, this, [=] { modeMenu->popupBelow(mode); });
}

// The labels must stay direct children of this box: paintEvent() finds the box to draw its panel
// through the parent of m_current.
QWidget *TrainerPanel::buildStatusBox()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(0);
    // Made empty; refresh() writes the text once the trainer's status says that a section is
    // shown.
    m_current = smallLabel(QString(), u"Depending on Speed/Pitch trainer mode shows either current speed or current pitch "
                                      u"of the audio being played"_s, box);
    m_counter = smallLabel(u"Step count:"_s,
                           ui::hintText(u"Shows how many times to repeat each loop before switching to new Speed /Pitch\r\n\r\n"
                                 u"For example \r\n4 of 10 \r\nmeans that 4th repetition is in progress and that each "
                                 u"speed or pitch will be repeated 10 times before switching to next value"),
                           box);
    m_reset = smallLabel(u"reset"_s,
                         ui::hintText(u"Reset current Speed/Pitch to its Start value and start again (also rewinding to the "
                               u"beginning of the Loop)\r\n\r\nKey: 'R'"),
                         box);
    m_reset->setCursor(Qt::PointingHandCursor);
    // Presses on this label are handled in eventFilter(), like those on the swap labels.
    m_reset->installEventFilter(this);
    column->addWidget(m_current);
    column->addWidget(m_counter);
    column->addWidget(m_reset);
    return box;
}

bool TrainerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_speed.swap) {
            // The exchange and the store below each open an Edit of their own. Nested in this one
            // they only change the depth, so the sequence number stays odd until both values are
            // written.
            const Trainer::Edit swap(m_trainer); // a loop restart sees both or neither
            // Puts End into Start and gives back the old Start, which then goes into End: -25 and
            // 0 become 0 and -25. The step keeps its sign, since the trainer takes the direction
            // from the order of the two values.
            const int start = m_trainer.speedStart.exchange(m_trainer.speedEnd.load());
            m_trainer.speedEnd.store(start);
            // Allowed while the Edit is still open: refresh() reads single parameters and does not
            // wait for an even sequence number.
            refresh();
            return true;
        }
        if (watched == m_pitch.swap) {
            const Trainer::Edit swap(m_trainer); // a loop restart sees both or neither
            // The same exchange as for speed, with float values.
            const float start = m_trainer.pitchStart.exchange(m_trainer.pitchEnd.load());
            m_trainer.pitchEnd.store(start);
            refresh();
            return true;
        }
        if (watched == m_reset) {
            m_reset->move(m_reset->pos() + QPoint(1, 1));
            // Trainer::reset() needs the loop's start position, which the panel does not hold, so
            // it only passes on the request.
            Q_EMIT resetRequested();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && watched == m_reset) {
        m_reset->move(m_reset->pos() - QPoint(1, 1));
        return true;
    }
    // Events not dealt with above go on to their label as usual.
    return QWidget::eventFilter(watched, event);
}

// The pitch button alone decides, so the answer is Speed or Pitch and never None, even when
// neither button is checked.
Trainer::Section TrainerPanel::selectedKind() const
{
    return m_pitchKind->isChecked() ? Trainer::Section::Pitch : Trainer::Section::Speed;
}

// Sets both buttons, as a click has changed only the one that was clicked. Section::None would
// uncheck both and bring up the speed page.
void TrainerPanel::showKind(Trainer::Section kind)
{
    m_speedKind->setChecked(kind == Trainer::Section::Speed);
    m_pitchKind->setChecked(kind == Trainer::Section::Pitch);
    m_sections->setCurrentIndex(kind == Trainer::Section::Pitch ? 1 : 0);
    refresh();
}

// Reads from the trainer and writes to widgets only, so it can be called at any time after
// construction and as often as needed. No parameter changes here, and setChecked() emits no click.
void TrainerPanel::refresh()
{
    const Trainer &t = m_trainer;
    // Stored offsets are shown as a share of normal speed, so -25 reads 75%.
    m_speed.start->setText(QString::number(t.speedStart.load() + 100) + u'%');
    m_speed.end->setText(QString::number(t.speedEnd.load() + 100) + u'%');
    m_speed.step->setText(t.speedStepCaption());
    m_speed.count->setText(QString::number(t.speedCount.load()));
    m_speed.mode->setText(Trainer::atEndWord(t.speedAtEnd.load()));
    m_pitch.start->setText(TempoControl::formatShift(t.pitchStart.load()));
    m_pitch.end->setText(TempoControl::formatShift(t.pitchEnd.load()));
    m_pitch.step->setText(t.pitchStepCaption());
    m_pitch.count->setText(QString::number(t.pitchCount.load()));
    m_pitch.mode->setText(Trainer::atEndWord(t.pitchAtEnd.load()));
    // Both on-buttons are set whichever section is visible, so switching pages does not bring up
    // an outdated one.
    m_speed.active->setChecked(t.speedOn());
    m_pitch.active->setChecked(t.pitchOn());

    const Trainer::Status status = t.status();
    // With no section shown, the labels keep their last text and colour.
    if (status.shown) {
        // The status box is light: its text uses the trainer's dark or grey colour.
        const QString style = ui::textColourStyle(statusColour(status));
        m_current->setText(status.current);
        m_counter->setText(status.counter);
        m_current->setStyleSheet(style);
        m_counter->setStyleSheet(style);
        m_reset->setStyleSheet(style + u" text-decoration: underline;"_s);
    }
}

void TrainerPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Covers the full area first, as the opaque paint attribute requires; the rounded panels are
    // drawn over it.
    p.fillRect(rect(), theme::kStrip);
    // The section and the status box sit on light panels, as the status colours expect.
    const QRect section = m_sections->geometry().adjusted(-4, -3, 4, 3);
    // This pen and brush serve both panels.
    p.setPen(theme::kPanelEdge);
    p.setBrush(theme::kLightPanel);
    p.drawRoundedRect(section, 3, 3);
    // The box is a direct child of the panel widget, like m_sections, so its geometry is already
    // in the coordinates being painted in. The 14 pixels between the two lose 4 to the section's
    // panel and gain 2 from this one, which leaves a gap of 12.
    const QRect status(m_current->parentWidget()->geometry().adjusted(2, -3, 0, 3));
    p.drawRoundedRect(status, 3, 3);
}

} // namespace loopdeck
