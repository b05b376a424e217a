// The whole window on a private session bus (the program runs under
// dbus-run-session): a window on the silent output, its file list on a folder
// of three files, driven from outside by playerctl and by raw calls; the seeks
// made in the window and an export's progress as other programs hear them.
#include "app/DesktopBridge.h"
#include "app/ActionRegistry.h"
#include "app/KeyCommands.h"
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "desktop/MprisService.h"
#include "export/widgets/ExportCommands.h"
#include "files/FileList.h"
#include "files/widgets/FileBrowser.h"
#include "waveform/widgets/WaveformView.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "BusTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace loopdeck;
using testbus::playerctl;
using testbus::kPath;
using testbus::kPlayer;
using testbus::kProperties;

namespace {

class DesktopWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        const QString music = dir.filePath(u"music"_s);
        ASSERT_TRUE(QDir().mkpath(music));
        files = {writeSilentWav(music + u"/a.wav"_s, 10.0), writeSilentWav(music + u"/b.wav"_s, 8.0),
                 writeSilentWav(music + u"/c.wav"_s, 6.0)};
        window = openQuietWindow(dir.filePath(u"d"_s));
        browser = window->fileBrowser();
        browser->showFolder(music);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !browser->list().scanning(); }, 10000));
        ASSERT_TRUE(openRow(0));

        bridge = new DesktopBridge(*window); // the window's child, as in the program
        bridge->refreshByHand([this] { return nowUs; });
        ASSERT_TRUE(bridge->connectToSessionBus());
        ASSERT_EQ(bridge->mpris()->serviceName(), u"org.mpris.MediaPlayer2.loopdeck"_s);
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override
    {
        if (window) {
            EXPECT_TRUE(closeWindow(*window));
        }
    }

    // The row chosen in the list as a click would, opened once its wait is over.
    bool openRow(int row)
    {
        browser->pressRow(row, Qt::LeftButton, {});
        browser->runDelayedOpen();
        return window->player()->currentFile() == files.value(row);
    }

    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(bridge->mpris()->serviceName(), kPath, interface, method);
        m.setArguments(args);
        return testbus::callAndWait(client, m);
    }
    QDBusMessage setProperty(const QString &name, const QVariant &value)
    {
        return call(kProperties, u"Set"_s, {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    // Everything the window sent so far has reached `log`.
    void sync(testbus::SignalLog &log)
    {
        log.sync(bridge->mpris()->serviceName(), kPath, kPlayer, u"PlaybackStatus"_s);
    }

    QTemporaryDir dir;
    QStringList files;
    std::unique_ptr<MainWindow> window;
    FileBrowser *browser = nullptr;
    DesktopBridge *bridge = nullptr;
    std::int64_t nowUs = 1'000'000;
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"desktop-window-client"_s);
};

// A frame of 44.1 kHz in microseconds, rounded up.
constexpr std::int64_t kFrameUs = 23;
// Two blocks of output of 512 frames.
constexpr std::int64_t kOutputBlocksUs = 2 * 512 * kFrameUs;

} // namespace

TEST_F(DesktopWindow, PlayerctlDrivesThePlayingWindow)
{
    if (!testbus::playerctlInstalled())
        GTEST_SKIP() << "playerctl is not installed";
    // The row opened from the list plays at once, on the silent output.
    Player *player = window->player();
    EXPECT_EQ(playerctl({u"status"_s}), std::optional<QString>(u"Playing"_s));
    const std::int64_t started = bridge->positionUs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->positionUs() >= started + 200'000; }, 10000))
        << "the playing window's position did not move";
    const std::int64_t before = bridge->positionUs();
    const std::optional<QString> position = playerctl({u"position"_s});
    ASSERT_TRUE(position);
    EXPECT_GE(std::llround(position->toDouble() * 1e6), before - kFrameUs);
    // While playing, playerctl moves the position it read on by its own clock, and
    // the window's moves a block of output (512 frames) at a time: it may be up to
    // a couple of blocks ahead.
    EXPECT_LE(std::llround(position->toDouble() * 1e6), bridge->positionUs() + kOutputBlocksUs);

    EXPECT_TRUE(playerctl({u"play-pause"_s}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(playerctl({u"status"_s}), std::optional<QString>(u"Paused"_s));
    EXPECT_TRUE(playerctl({u"position"_s, u"4.5"_s}));
    EXPECT_NEAR(double(bridge->positionUs()), 4'500'000.0, double(kFrameUs));
    EXPECT_EQ(playerctl({u"position"_s}), std::optional<QString>(u"4.500000"_s));
    EXPECT_TRUE(playerctl({u"play-pause"_s}));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_GE(bridge->positionUs(), 4'500'000 - kFrameUs) << "playing on from where it was put";

    const QString format = u"{{title}}|{{xesam:url}}|{{mpris:length}}"_s;
    EXPECT_EQ(playerctl({u"metadata"_s, u"--format"_s, format}),
              std::optional<QString>(u"a|%1|10000000"_s.arg(QUrl::fromLocalFile(files[0]).toString())));

    EXPECT_TRUE(playerctl({u"next"_s}));
    EXPECT_EQ(browser->currentRow(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFile() == files[1]; }, 10000));
    EXPECT_EQ(playerctl({u"metadata"_s, u"--format"_s, format}),
              std::optional<QString>(u"b|%1|8000000"_s.arg(QUrl::fromLocalFile(files[1]).toString())));
    EXPECT_TRUE(playerctl({u"previous"_s}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentFile() == files[0]; }, 10000));
}

// The interface's commands are the window's actions: a media key's PlayPause
// runs the handler Space runs, and a handler put in their place is the one
// both reach.
TEST_F(DesktopWindow, BusCommandsReachTheActionsTheKeysRun)
{
    Player *player = window->player();
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(call(kPlayer, u"PlayPause"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(player->isPlaying());
    KeyDispatcher &keys = window->keyDispatcher();
    keys.release({Qt::Key_Space, {}, false}, KeyFocus::Waveform);
    EXPECT_TRUE(player->isPlaying());

    QStringList ran;
    for (const QString &id : window->actions().ids())
        window->actions().setHandler(id, [&ran, id] { ran << id; });
    keys.release({Qt::Key_Space, {}, false}, KeyFocus::Waveform);
    struct Case
    {
        QString method;
        QString action;
    };
    const Case cases[] = {
        {u"PlayPause"_s, u"transport.play-pause"_s}, {u"Pause"_s, u"transport.pause"_s},
        {u"Stop"_s, u"transport.stop"_s},            {u"Next"_s, u"files.next"_s},
    };
    QStringList expected{u"transport.play-pause"_s};
    for (const Case &c : cases) {
        EXPECT_EQ(call(kPlayer, c.method).type(), QDBusMessage::ReplyMessage) << c.method.toStdString();
        expected << c.action;
    }
    EXPECT_EQ(ran.join(u", "_s), expected.join(u", "_s));
    EXPECT_TRUE(player->isPlaying()) << "only the handlers put in place ran";
}

// Every action of the registry is given by something the user can reach: a
// key of the default bindings, an item of one of the window's menus (the menu
// bar's, the marker menu, the overview's) or the media-player interface. An
// action no one can give is a command wired nowhere.
TEST_F(DesktopWindow, EveryActionIsReachedByAKeyAMenuItemOrTheBus)
{
    ActionRegistry &actions = window->actions();
    QStringList ran;
    for (const QString &id : actions.ids()) {
        actions.setHandler(id, [&ran, id] { ran << id; });
        actions.setValueHandler(id, [&ran, id](double) { ran << id; });
    }
    QSet<QString> reached;
    auto take = [&](const QString &how) {
        for (const QString &id : std::as_const(ran))
            reached.insert(id);
        EXPECT_FALSE(ran.isEmpty()) << how.toStdString() << " gave no action";
        ran.clear();
    };

    // Keys: each binding's key, with the focus and the modifiers its row wants.
    KeyDispatcher &keys = window->keyDispatcher();
    std::int64_t nowMs = 0;
    keys.setClock([&nowMs] { return nowMs += 100; });
    for (const KeyBinding &b : actions.keyBindings()) {
        const KeyRow &row = b.when;
        Qt::KeyboardModifiers mods;
        if (row.mods == KeyRow::Mods::CtrlOnly || row.mods == KeyRow::Mods::WithCtrl)
            mods |= Qt::ControlModifier;
        if (row.keys[0].keypad)
            mods |= Qt::KeypadModifier;
        const KeyFocus focus = row.focus == KeyRow::Focus::FileList ? KeyFocus::FileList : KeyFocus::Waveform;
        const KeyDispatcher::Stroke stroke{row.keys[0].key, mods, false};
        if (row.event == KeyRow::Event::Down) {
            keys.press(stroke, focus, row.beforeView ? KeyDispatcher::Stage::BeforeView : KeyDispatcher::Stage::Window);
        } else {
            // A key acts when let go only if it was pressed so.
            keys.press(stroke, focus);
            keys.release(stroke, focus);
        }
        take(u"key of "_s + b.action);
    }
    // Menu items that name the action they give.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        for (QAction *item : menu->actions()) {
            const QString id = item->property(MainWindow::kActionIdProperty).toString();
            if (id.isEmpty())
                continue;
            if (!item->isEnabled()) {
                // In the menu, given when it applies (the beat grid's items
                // wait for a grid): reachable all the same.
                reached.insert(id);
                continue;
            }
            item->trigger();
            EXPECT_TRUE(ran.contains(id)) << "menu item " << item->text().toStdString();
            take(item->text());
        }
    }
    // The media-player interface, its calls and its values. The handlers put
    // in place change nothing: the state each call wants is made here.
    const QVariant track = QVariant::fromValue(QDBusObjectPath(bridge->mpris()->trackId()));
    for (const QString &method : {u"Pause"_s, u"PlayPause"_s, u"Stop"_s, u"Next"_s}) {
        EXPECT_EQ(call(kPlayer, method).type(), QDBusMessage::ReplyMessage) << method.toStdString();
        take(method);
    }
    EXPECT_EQ(call(kPlayer, u"SetPosition"_s, {track, qlonglong(1'000'000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(kPlayer, u"Seek"_s, {qlonglong(1'000'000)}).type(), QDBusMessage::ReplyMessage);
    take(u"SetPosition, Seek"_s);
    EXPECT_EQ(setProperty(u"Rate"_s, 0.75).type(), QDBusMessage::ReplyMessage);
    take(u"Rate"_s);
    EXPECT_EQ(setProperty(u"Volume"_s, 0.5).type(), QDBusMessage::ReplyMessage);
    take(u"Volume"_s);
    window->player()->pause();
    EXPECT_EQ(call(kPlayer, u"Play"_s).type(), QDBusMessage::ReplyMessage);
    take(u"Play"_s);
    ASSERT_TRUE(openRow(1));
    EXPECT_EQ(call(kPlayer, u"Previous"_s).type(), QDBusMessage::ReplyMessage);
    take(u"Previous"_s);
    for (const QString &method : {u"Raise"_s, u"Quit"_s}) {
        EXPECT_EQ(call(u"org.mpris.MediaPlayer2"_s, method).type(), QDBusMessage::ReplyMessage) << method.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 5000)) << method.toStdString();
        take(method);
    }

    QStringList unreached;
    for (const QString &id : actions.ids())
        if (!reached.contains(id))
            unreached << id;
    EXPECT_EQ(unreached.join(u", "_s), QString());
}

// The values the interface sets go through the registry's value actions: a
// handler put in their place is the one the bus reaches, with the value asked.
TEST_F(DesktopWindow, BusValuesReachTheRegistrysValueActions)
{
    ActionRegistry &actions = window->actions();
    QList<std::pair<QString, double>> given;
    for (const QString &id : actions.ids())
        actions.setValueHandler(id, [&given, id](double v) { given.append({id, v}); });
    const QVariant track = QVariant::fromValue(QDBusObjectPath(bridge->mpris()->trackId()));
    EXPECT_EQ(call(kPlayer, u"SetPosition"_s, {track, qlonglong(2'000'000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setProperty(u"Rate"_s, 1.25).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setProperty(u"Volume"_s, 0.25).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(given.size(), 3);
    EXPECT_EQ(given[0], std::make_pair(u"transport.set-position"_s, 2'000'000.0));
    EXPECT_EQ(given[1], std::make_pair(u"tempo.set-speed"_s, 1.25));
    EXPECT_EQ(given[2], std::make_pair(u"effects.set-volume"_s, 0.25));
    EXPECT_NE(bridge->positionUs(), 2'000'000) << "only the handler put in place ran";
}

TEST_F(DesktopWindow, BadValuesAreRefusedWithAnErrorAndChangeNothing)
{
    Player *player = window->player();
    player->pause();
    bridge->setPositionUs(4'000'000);
    const QVariant track = QVariant::fromValue(QDBusObjectPath(bridge->mpris()->trackId()));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *what;
        QString interface;
        QString method;
        QVariantList args;
    } cases[] = {
        {"negative position", kPlayer, u"SetPosition"_s, {track, qlonglong(-1)}},
        {"position past the end", kPlayer, u"SetPosition"_s, {track, qlonglong(10'000'001)}},
        {"unknown track id", kPlayer, u"SetPosition"_s,
         {QVariant::fromValue(QDBusObjectPath(u"/org/loopdeck/track/12345"_s)), qlonglong(1'000'000)}},
        {"no track", kPlayer, u"SetPosition"_s,
         {QVariant::fromValue(QDBusObjectPath(u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s)), qlonglong(0)}},
        {"position as text", kPlayer, u"SetPosition"_s, {track, u"1000000"_s}},
        {"seek by text", kPlayer, u"Seek"_s, {u"ten"_s}},
        {"seek without its argument", kPlayer, u"Seek"_s, {}},
        {"NaN rate", kProperties, u"Set"_s, {kPlayer, u"Rate"_s, QVariant::fromValue(QDBusVariant(nan))}},
        {"rate below the minimum", kProperties, u"Set"_s, {kPlayer, u"Rate"_s, QVariant::fromValue(QDBusVariant(0.25))}},
        {"infinite rate", kProperties, u"Set"_s,
         {kPlayer, u"Rate"_s, QVariant::fromValue(QDBusVariant(std::numeric_limits<double>::infinity()))}},
        {"rate as text", kProperties, u"Set"_s, {kPlayer, u"Rate"_s, QVariant::fromValue(QDBusVariant(u"1.5"_s))}},
        {"NaN volume", kProperties, u"Set"_s, {kPlayer, u"Volume"_s, QVariant::fromValue(QDBusVariant(nan))}},
        {"read-only position", kProperties, u"Set"_s,
         {kPlayer, u"Position"_s, QVariant::fromValue(QDBusVariant(qlonglong(0)))}},
    };
    const double rate = bridge->rate();
    const double volume = bridge->volume();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusMessage reply = call(c.interface, c.method, c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_FALSE(reply.errorName().isEmpty());
        EXPECT_EQ(bridge->positionUs(), 4'000'000);
        EXPECT_EQ(player->currentFile(), files[0]);
        EXPECT_EQ(bridge->rate(), rate);
        EXPECT_EQ(bridge->volume(), volume);
        EXPECT_FALSE(player->isPlaying());
    }
    // The same calls with good values do what they say.
    EXPECT_EQ(call(kPlayer, u"SetPosition"_s, {track, qlonglong(2'000'000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(bridge->positionUs(), 2'000'000);
    EXPECT_EQ(setProperty(u"Rate"_s, 0.75).type(), QDBusMessage::ReplyMessage);
    EXPECT_DOUBLE_EQ(bridge->rate(), 0.75);
}

TEST_F(DesktopWindow, SeekedIsToldForJumpsInTheWindowNotForPlayingOn)
{
    testbus::SignalLog seeked(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"seeked-listener"_s), kPlayer,
                              u"Seeked"_s);
    auto heard = [&] {
        sync(seeked);
        QList<qlonglong> positions;
        for (const QVariantList &args : std::as_const(seeked.heard))
            positions.append(args.value(0).toLongLong());
        return positions;
    };
    window->player()->pause();
    bridge->refresh();
    nowUs += 200'000;
    bridge->refresh();
    const QList<qlonglong> before = heard(); // the pause may have stopped short of where the last look was
    nowUs += 200'000;
    bridge->refresh();
    EXPECT_EQ(heard(), before) << "standing still";
    QList<qlonglong> told = before;

    // A key that seeks three seconds on.
    const std::int64_t paused = bridge->positionUs();
    window->keyDispatcher().action(KeyCommand::JumpForward)();
    ASSERT_GT(bridge->positionUs(), paused + 2'900'000);
    told.append(bridge->positionUs());
    nowUs += 200'000;
    bridge->refresh();
    EXPECT_EQ(heard(), told);

    // A click in the waveform, below the marker strip.
    auto *view = window->findChild<WaveformView *>();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() * 3 / 4, view->height() - 5));
    ASSERT_NE(bridge->positionUs(), told.last()) << "the click did not move the position";
    told.append(bridge->positionUs());
    nowUs += 200'000;
    bridge->refresh();
    EXPECT_EQ(heard(), told);

    // Playing on, the clock moving as the sound does: nothing more told.
    window->player()->pause(); // goes on from where it stands
    EXPECT_TRUE(window->player()->isPlaying());
    bridge->refresh();
    const std::int64_t from = bridge->positionUs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->positionUs() >= from + 400'000; }, 10000));
    nowUs += bridge->positionUs() - from;
    bridge->refresh();
    EXPECT_EQ(heard(), told);

    // The loop starting over (1 s to 5 s, from just before its end): the clock
    // moves as time does; the position goes back by nearly four seconds.
    Player *player = window->player();
    player->setLoopStart(44100 * 4);
    player->setLoopEnd(5 * 44100 * 4);
    player->setLooping(true);
    player->seek(std::int64_t(4.9 * 44100) * 4);
    bridge->refresh();
    told = heard(); // the seek to 4.9 s
    QElapsedTimer playing;
    playing.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->positionUs() < 4'900'000; }, 10000))
        << "the loop did not start over";
    nowUs += playing.nsecsElapsed() / 1000;
    const std::int64_t wrapped = bridge->positionUs();
    bridge->refresh();
    const QList<qlonglong> afterWrap = heard();
    ASSERT_EQ(afterWrap.size(), told.size() + 1);
    EXPECT_GE(afterWrap.last(), 1'000'000);
    EXPECT_GE(afterWrap.last(), wrapped);
    told = afterWrap;

    // A seek from the bus is told once, by the call itself.
    window->player()->pause();
    bridge->refresh();
    const QVariant track = QVariant::fromValue(QDBusObjectPath(bridge->mpris()->trackId()));
    told = heard();
    call(kPlayer, u"SetPosition"_s, {track, qlonglong(1'000'000)});
    nowUs += 200'000;
    bridge->refresh();
    told.append(1'000'000);
    EXPECT_EQ(heard(), told);
}

TEST_F(DesktopWindow, AnExportShowsItsProgressOnTheLauncherUntilItEnds)
{
    testbus::SignalLog dock(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"dock"_s),
                            u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    ExportCommands *commands = window->exportCommands();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to the end");
        dock.heard.clear();
        const QString out = dir.filePath(cancel ? u"cancelled.wav"_s : u"whole.wav"_s);
        commands->setPathChooser([&](ExportFormat, const QString &) { return out; });
        bool ended = false;
        QEventLoop loop;
        const auto connection = QObject::connect(commands, &ExportCommands::finished, &loop, [&] {
            ended = true;
            loop.quit();
        });
        commands->exportWholeFile(ExportFormat::Wav);
        ASSERT_TRUE(commands->isRunning());
        if (cancel)
            commands->cancelThen(nullptr);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!ended)
            loop.exec();
        QObject::disconnect(connection);
        ASSERT_TRUE(ended);

        sync(dock);
        ASSERT_GE(dock.heard.size(), 2);
        double last = -1;
        for (qsizetype i = 0; i < dock.heard.size(); ++i) {
            const QVariantList &args = dock.heard[i];
            ASSERT_EQ(args.size(), 2);
            EXPECT_EQ(args[0].toString(), u"application://loopdeck.desktop"_s);
            const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
            const bool visible = properties.value(u"progress-visible"_s).toBool();
            const double progress = properties.value(u"progress"_s).toDouble();
            EXPECT_EQ(visible, i + 1 < dock.heard.size()) << "shown while it runs, hidden at its end: " << i;
            if (i == 0) {
                EXPECT_EQ(progress, 0.0);
            }
            if (visible) {
                EXPECT_GT(progress, last) << "rising: " << i;
                EXPECT_LE(progress, 1.0);
                last = progress;
            }
        }
    }
}
