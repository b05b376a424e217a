/*
 * Adds the beat, bar loop and metronome commands to the registry, with default keys, handlers, a
 * Beats menu and a label for tempo and key. A menu item only triggers its id; the handler then
 * calls the session's beat grid, click or markers. Checks and captions are read back from the
 * session's state, by updateLabel() when the grid or tempo changes and by updateMetronomeItems()
 * after a metronome command. Actions must be declared before their handlers are set, since the
 * registry refuses a handler for an unknown id.
 */
#include "app/BeatCommands.h"

#include "app/ActionRegistry.h"
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "beats/ClickControl.h"
#include "beats/GridCorrections.h"
#include "beats/GridText.h"
#include "session/BeatGridControl.h"
#include "session/BeatLoops.h"
#include "session/Session.h"
#include "ui/Labels.h"
#include "ui/Theme.h"
#include "waveform/widgets/WaveformController.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QSignalBlocker>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using M = KeyRow::Mods;
using E = KeyRow::Event;
using F = KeyRow::Focus;
using P = KeyRow::Repeat;

struct BeatAction
{
    const char16_t *id;
    const char16_t *caption;
    int key;     // 0: no default key
    M mods;
    P repeat;
};

// The ids are stored by whoever keeps bindings: never rename one.
// clang-format off
constexpr BeatAction kBeatActions[] = {
    {u"view.beat-grid", u"Beat grid", Qt::Key_G, M::None, P::No},
    {u"beats.tap-tempo", u"Tap tempo", Qt::Key_K, M::None, P::No},
    {u"beats.halve-tempo", u"Halve the tempo", Qt::Key_BracketLeft, M::None, P::No},
    {u"beats.double-tempo", u"Double the tempo", Qt::Key_BracketRight, M::None, P::No},
    {u"beats.downbeat-earlier", u"Bars start one beat earlier", Qt::Key_BracketLeft, M::CtrlOnly, P::No},
    {u"beats.downbeat-later", u"Bars start one beat later", Qt::Key_BracketRight, M::CtrlOnly, P::No},
    {u"beats.bar-starts-here", u"Bar starts here", Qt::Key_1, M::CtrlOnly, P::No},
    {u"beats.nudge-earlier", u"Move the grid 5 ms earlier", Qt::Key_Comma, M::None, P::Yes},
    {u"beats.nudge-later", u"Move the grid 5 ms later", Qt::Key_Period, M::None, P::Yes},
    {u"beats.fewer-beats-per-bar", u"One beat fewer per bar", Qt::Key_Semicolon, M::None, P::No},
    {u"beats.more-beats-per-bar", u"One beat more per bar", Qt::Key_Apostrophe, M::None, P::No},
    {u"beats.reset", u"Undo the grid corrections", 0, M::None, P::No},
    {u"beats.loop-1-bar", u"Loop 1 bar from here", Qt::Key_1, M::None, P::No},
    {u"beats.loop-2-bars", u"Loop 2 bars from here", Qt::Key_2, M::None, P::No},
    {u"beats.loop-4-bars", u"Loop 4 bars from here", Qt::Key_4, M::None, P::No},
    {u"beats.loop-8-bars", u"Loop 8 bars from here", Qt::Key_8, M::None, P::No},
    {u"beats.loop-bar-later", u"Move the loop one bar later", Qt::Key_F, M::CtrlOnly, P::Yes},
    {u"beats.loop-bar-earlier", u"Move the loop one bar earlier", Qt::Key_B, M::CtrlOnly, P::Yes},
    {u"beats.loop-beat-later", u"Move the loop one beat later", Qt::Key_Period, M::CtrlOnly, P::Yes},
    {u"beats.loop-beat-earlier", u"Move the loop one beat earlier", Qt::Key_Comma, M::CtrlOnly, P::Yes},
    {u"beats.click", u"Click on the beats", Qt::Key_C, M::None, P::No},
    {u"beats.click-louder", u"Click louder", 0, M::None, P::No},
    {u"beats.click-softer", u"Click softer", 0, M::None, P::No},
    {u"beats.count-in-each-pass", u"Count in before each loop pass", 0, M::None, P::No},
};
constexpr int kClickVolumeStep = 10;
// The captions of the two nudge actions say 5 ms, so change them together with this value.
constexpr double kNudgeMs = 5.0;
// clang-format on

// A key row of these actions' own; `command` means nothing for a row that is
// not the key table's (the card and the table never list it).
KeyRow rowFor(const BeatAction &a)
{
    KeyRow row{};
    row.keys = {KeyRow::Key{a.key, false, true}, KeyRow::Key{}};
    row.mods = a.mods;
    row.event = E::Down;
    row.focus = F::Any;
    row.repeat = a.repeat;
    row.beforeView = false;
    row.section = KeyRow::Section::None;
    row.cardText = nullptr;
    row.menuText = nullptr;
    row.menuGap = 0;
    return row;
}

} // namespace

// bar and row may be null, which leaves out the Beats menu or the placing of the label; viewMenu
// must be there. The handlers capture this object and the session's controls, so nothing may
// trigger them once either is gone.
BeatCommands::BeatCommands(Session &session, WaveformController &waveform, ActionRegistry &actions, QMenuBar *bar,
                           QMenu *viewMenu, QBoxLayout *row, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_waveform(waveform)
    , m_actions(actions)
    , m_clock(steadyClock())
{
    declareActions();

    m_label = new QLabel;
    m_label->setObjectName(u"beatLabel"_s);
    m_label->setStyleSheet(u"color: #C0C0C0;"_s);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Two short lines beside the level display: the tempo over the key.
    // Its full width when the row has room; a narrow window clips it rather
    // than pushing the transport's buttons over each other.
    m_label->setMaximumWidth(QFontMetrics(m_label->font()).horizontalAdvance(u"120.5 BPM · 240.5 at 200 %"_s));
    m_label->setMinimumWidth(1);
    m_label->setStatusTip(ui::hintText(u"The tempo of the open file and at the current speed, and its key as it is "
                                       u"and through the pitch shift ('?': the key is a guess)"));
    m_label->setToolTip(m_label->statusTip());
    if (row)
        row->addWidget(m_label);

    BeatGridControl &beats = m_session.beats();
    // The result of setHandler() is dropped, so an id that differs from its row in kBeatActions
    // leaves the command silently without effect.
    const auto set = [this](const char16_t *id, std::function<void()> handler) {
        m_actions.setHandler(QString::fromUtf16(id), std::move(handler));
    };
    set(u"beats.tap-tempo", [this, &beats] { beats.tap(m_clock()); });
    set(u"beats.halve-tempo", [&beats] { beats.halveTempo(); });
    set(u"beats.double-tempo", [&beats] { beats.doubleTempo(); });
    set(u"beats.downbeat-earlier", [&beats] { beats.shiftDownbeat(-1); });
    set(u"beats.downbeat-later", [&beats] { beats.shiftDownbeat(1); });
    set(u"beats.bar-starts-here", [this, &beats] { beats.barStartsAt(playFrame()); });
    set(u"beats.nudge-earlier", [&beats] { beats.nudge(-kNudgeMs); });
    set(u"beats.nudge-later", [&beats] { beats.nudge(kNudgeMs); });
    set(u"beats.fewer-beats-per-bar", [&beats] { beats.setBeatsPerBar(beats.grid().beatsPerBar - 1); });
    set(u"beats.more-beats-per-bar", [&beats] { beats.setBeatsPerBar(beats.grid().beatsPerBar + 1); });
    set(u"beats.reset", [&beats] { beats.resetCorrections(); });
    // Turns the step into beats with the meter at the time of the command: with 4 beats per bar,
    // one bar later is 1 * 4 + 0 = 4 beats; with 3 beats per bar it is 3.
    const auto shiftLoop = [this](int bars, int beatCount) {
        const beats::BeatGrid &grid = m_session.beatGrid();
        shiftLoopByBeats(m_session.markers(), grid, bars * grid.beatsPerBar + beatCount);
    };
    set(u"beats.loop-bar-later", [shiftLoop] { shiftLoop(1, 0); });
    set(u"beats.loop-bar-earlier", [shiftLoop] { shiftLoop(-1, 0); });
    set(u"beats.loop-beat-later", [shiftLoop] { shiftLoop(0, 1); });
    set(u"beats.loop-beat-earlier", [shiftLoop] { shiftLoop(0, -1); });
    beats::ClickControl &click = m_session.click();
    // Wraps a change so that the menu is brought up to date whichever way the command came.
    // addItem() undoes the check a click makes, so without this the item would go on showing the
    // old state.
    const auto metronome = [this](std::function<void()> change) {
        return [this, change = std::move(change)] {
            change();
            updateMetronomeItems();
        };
    };
    set(u"beats.click", metronome([&click] { click.setClickOn(!click.clickOn()); }));
    set(u"beats.click-louder", metronome([&click] { click.setVolume(click.volume() + kClickVolumeStep); }));
    set(u"beats.click-softer", metronome([&click] { click.setVolume(click.volume() - kClickVolumeStep); }));
    set(u"beats.count-in-each-pass", metronome([&click] { click.setCountInEachPass(!click.countInEachPass()); }));
    // These ids are not in kBeatActions, so they get no default key and must be added before their
    // handlers. The same four lengths, in the same order, appear where the items are made and in
    // updateMetronomeItems(); change all three together.
    for (int bars : {0, 1, 2, 4}) {
        const QString id = u"beats.count-in-%1"_s.arg(bars);
        m_actions.add(id, bars == 0   ? u"No count-in"_s
                          : bars == 1 ? u"Count-in of 1 bar"_s
                                      : u"Count-in of %1 bars"_s.arg(bars));
        m_actions.setHandler(id, metronome([&click, bars] { click.setCountInBars(bars); }));
    }
    // The id for one bar is singular, "beats.loop-1-bar", the others plural, as in
    // "beats.loop-4-bars". kBeatActions has declared them already, so only the handlers are set
    // here.
    for (int bars : {1, 2, 4, 8}) {
        const QString id = bars == 1 ? u"beats.loop-1-bar"_s : u"beats.loop-%1-bars"_s.arg(bars);
        m_actions.setHandler(id, [this, bars] {
            // Does nothing without a play stream. The position is handed on in the stream's own
            // unit, not as a frame number like the one playFrame() gives.
            const Player &player = m_session.player();
            if (player.playStream())
                loopBarsFrom(m_session.markers(), m_session.beatGrid(), player.playStream()->position(), bars);
        });
    }

    if (bar) {
        m_menu = new QMenu(u"&Beats"_s, bar);
        const QList<QAction *> menus = bar->actions();
        // Before Help, which stays last.
        bar->insertMenu(menus.isEmpty() ? nullptr : menus.last(), m_menu);
        for (const BeatAction &a : kBeatActions) {
            const QString id = QString::fromUtf16(a.id);
            if (id.startsWith(u"beats.click"_s) || id.startsWith(u"beats.count-in"_s))
                continue; // the Metronome menu's
            if (id.startsWith(u"beats."_s))
                addItem(m_menu, id, QString::fromUtf16(a.caption));
            if (id == u"beats.reset"_s)
                m_menu->addSeparator();
            if (id == u"beats.more-beats-per-bar"_s) {
                QMenu *meter = m_menu->addMenu(u"Beats per bar"_s);
                for (int n = beats::kFewestBeatsPerBar; n <= beats::kMostBeatsPerBar; ++n) {
                    // The meter ids exist only when there is a menu bar, since they are declared
                    // while the submenu is built.
                    const QString meterId = u"beats.meter-"_s + QString::number(n);
                    m_actions.add(meterId, u"%1 beats per bar"_s.arg(n));
                    m_actions.setHandler(meterId, [&beats, n] { beats.setBeatsPerBar(n); });
                    QAction *item = addItem(meter, meterId, QString::number(n));
                    item->setCheckable(true);
                    // updateLabel() relies on this order: item 0 stands for kFewestBeatsPerBar,
                    // item 1 for one beat more.
                    m_meterItems.append(item);
                }
                m_menu->addSeparator();
            }
        }
    }

    if (m_menu) {
        m_menu->addSeparator();
        QMenu *metronomeMenu = m_menu->addMenu(u"Metronome"_s);
        m_clickItem = addItem(metronomeMenu, u"beats.click"_s, u"Click on the beats"_s);
        m_clickItem->setCheckable(true);
        addItem(metronomeMenu, u"beats.click-louder"_s, u"Click louder"_s);
        addItem(metronomeMenu, u"beats.click-softer"_s, u"Click softer"_s);
        metronomeMenu->addSeparator();
        for (int bars : {0, 1, 2, 4}) {
            const QString id = u"beats.count-in-%1"_s.arg(bars);
            QAction *item = addItem(metronomeMenu, id, m_actions.find(id)->caption);
            item->setCheckable(true);
            m_countInItems.append(item);
        }
        m_eachPassItem = addItem(metronomeMenu, u"beats.count-in-each-pass"_s, u"Count in before each loop pass"_s);
        m_eachPassItem->setCheckable(true);
        updateMetronomeItems();
    }

    viewMenu->addSeparator();
    m_gridAction = addItem(viewMenu, u"view.beat-grid"_s, u"Beat grid"_s);
    m_gridAction->setCheckable(true);
    m_gridAction->setChecked(m_gridShown);
    m_actions.setHandler(u"view.beat-grid"_s, [this] { setGridShown(!m_gridShown); });

    connect(&m_session, &Session::beatGridChanged, this, &BeatCommands::updateLabel);
    connect(&m_session.tempo(), &TempoControl::changed, this, &BeatCommands::updateLabel);
    // Hands the grid to the waveform for the first time; the setChecked() above only touched the
    // menu item.
    setGridShown(true);
    updateLabel();
}

// The waveform has been given a pointer to the session's grid. It is taken back here, so the
// waveform must outlive this object.
BeatCommands::~BeatCommands()
{
    m_waveform.setBeatGrid(nullptr);
}

void BeatCommands::declareActions()
{
    for (const BeatAction &a : kBeatActions) {
        const QString id = QString::fromUtf16(a.id);
        m_actions.add(id, QString::fromUtf16(a.caption));
        if (a.key)
            m_actions.bindKey(rowFor(a), id);
    }
}

// Reads the state from the session, so the result is the same after a key, a menu click or the
// call at construction. setChecked() does not emit triggered, so no command runs again. Without a
// menu there are no items to update.
void BeatCommands::updateMetronomeItems()
{
    const beats::ClickControl &click = m_session.click();
    if (m_clickItem) {
        m_clickItem->setChecked(click.clickOn());
        m_clickItem->setText(menuCaption(m_actions, u"beats.click"_s,
                                         u"Click on the beats (volume %1 %)"_s.arg(click.volume()), 4));
    }
    // Matched by index with m_countInItems. A count-in of another length, such as 3, would leave
    // all four unchecked.
    const int bars[] = {0, 1, 2, 4};
    for (qsizetype i = 0; i < m_countInItems.size(); ++i)
        m_countInItems[i]->setChecked(click.countInBars() == bars[i]);
    if (m_eachPassItem)
        m_eachPassItem->setChecked(click.countInEachPass());
}

// The caption takes the keys bound at this moment. The id is also stored as data because
// updateLabel() recognises the tap item by it.
QAction *BeatCommands::addItem(QMenu *menu, const QString &id, const QString &text)
{
    QAction *item = menu->addAction(menuCaption(m_actions, id, text, 4));
    item->setData(id);
    item->setProperty(MainWindow::kActionIdProperty, id);
    connect(item, &QAction::triggered, this, [this, item, id] {
        // A checkable item's check follows what its command does, not the click.
        if (item->isCheckable()) {
            // Qt has flipped the check before this signal arrives, so it is flipped back and left
            // to the command. With the metronome off, choosing its item checks it, this unchecks
            // it, and updateMetronomeItems() checks it again once the handler has turned the click
            // on.
            const QSignalBlocker quiet(item);
            item->setChecked(!item->isChecked());
        }
        m_actions.trigger(id);
    });
    return item;
}

void BeatCommands::setGridShown(bool shown)
{
    m_gridShown = shown;
    if (m_gridAction) {
        const QSignalBlocker quiet(m_gridAction);
        m_gridAction->setChecked(shown);
    }
    m_waveform.setBeatGrid(shown ? &m_session.beatGrid() : nullptr);
}

QString BeatCommands::caption() const
{
    const BeatGridControl &beats = m_session.beats();
    switch (beats.state()) {
    case BeatGridControl::State::NoFile:
        return {};
    case BeatGridControl::State::Analysing:
        return u"Finding the beat…"_s;
    case BeatGridControl::State::Failed:
        return u"No beat grid: "_s + beats.failure();
    case BeatGridControl::State::Ready:
        break;
    }
    const TempoControl &t = m_session.tempo();
    // RPM changes speed and pitch together; speed and pitch change one each.
    double rpm = 1.0;
    // Positions from -5 to 5 count as no change. Above that, 50 gives 150 / 100 = 1.5; below, -50
    // gives 100 / 150 = 0.667, so equal positions on the two sides are inverse factors.
    if (t.rpmActive() && t.rpmPosition() > 5)
        rpm = (t.rpmPosition() + 100) / 100.0;
    else if (t.rpmActive() && t.rpmPosition() < -5)
        rpm = 100.0 / (100.0 - t.rpmPosition());
    // With an offset of -25 and an rpm of 1.5 the speed is 0.75 * 1.5 = 1.125. When speed
    // processing is off its offset is ignored and the factor is 1.
    const double speed = (t.speedProcessing() ? (100.0 + t.speedOffset()) / 100.0 : 1.0) * rpm;
    // The rpm factor becomes semitones as 12 * log2: 2 gives 12, 0.5 gives -12 and 1 adds nothing.
    // Both branches above give a positive rpm, so the logarithm is defined.
    const double semitones
        = (t.pitchProcessing() ? t.pitchSemitones() + t.fineTune() : 0.0) + 12.0 * std::log2(rpm);
    const beats::BeatGrid &grid = beats.grid();
    QString text = beats::tempoCaption(grid, speed);
    const QString key = beats::keyCaption(grid, semitones);
    if (!key.isEmpty())
        text += u"\n"_s + key;
    return text;
}

void BeatCommands::updateLabel()
{
    m_label->setText(caption());
    const beats::BeatGrid &grid = m_session.beatGrid();
    for (int i = 0; i < m_meterItems.size(); ++i) {
        const QSignalBlocker quiet(m_meterItems[i]);
        m_meterItems[i]->setChecked(grid.hasBeats() && grid.beatsPerBar == beats::kFewestBeatsPerBar + i);
    }
    // Submenus stay enabled, so the metronome can be set without a grid. This greys menu items
    // only; trigger() does not look at them, so a command can still be run by its id.
    if (m_menu)
        for (QAction *item : m_menu->actions())
            // Taps can give a grid to a file where none was found.
            item->setEnabled(grid.hasBeats() || item->menu() || item->data().toString() == u"beats.tap-tempo"_s);
}

// Byte position divided by frame size: 176400 at 4 bytes per frame is frame 44100. Without a
// stream or a usable frame size the result is 0, which also keeps the division from a zero
// divisor.
std::int64_t BeatCommands::playFrame() const
{
    const Player &player = m_session.player();
    const int bytesPerFrame = player.channelInfo().bytesPerFrame();
    if (!player.playStream() || bytesPerFrame <= 0)
        return 0;
    return player.playStream()->position() / bytesPerFrame;
}

} // namespace loopdeck
