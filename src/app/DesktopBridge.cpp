/*
 * Answers the session bus from the window's live state and sends the bus's commands back as the
 * window's registered actions. The constructor builds the menu and the clock; connectToSessionBus
 * creates the launcher and service objects and, once registration succeeds, starts the timer that
 * drives refresh. refresh and setPositionUs share the seek detector: the first looks for jumps,
 * the second moves its reference point so that a seek from the bus is not found again.
 */
#include "app/DesktopBridge.h"
#include "common/PathCodec.h"

#include "app/MainWindow.h"
#include "app/PracticeControls.h"
#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "audio/widgets/EffectsSection.h"
#include "desktop/FileAssociation.h"
#include "desktop/LauncherProgress.h"
#include "desktop/MprisService.h"
#include "desktop/widgets/AssociationMenu.h"
#include "export/widgets/ExportCommands.h"
#include "files/FileList.h"
#include "files/widgets/FileBrowser.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

DesktopBridge::DesktopBridge(MainWindow &window)
    : QObject(&window)
    , m_window(window)
{
    addAssociationMenu();
    // The timer starts at the first reading, so times count from there and not from construction.
    // It is held by shared pointer so that copies of the function keep one common start.
    m_clock = [steady = std::make_shared<QElapsedTimer>()] {
        if (!steady->isValid())
            steady->start();
        return steady->nsecsElapsed() / 1000;
    };
    m_updateTimer.setInterval(200);
    connect(&m_updateTimer, &QTimer::timeout, this, &DesktopBridge::refresh);
}

DesktopBridge::~DesktopBridge() = default;

void DesktopBridge::addAssociationMenu()
{
    // Into the File menu, right after its opening commands.
    QMenu *file = m_window.fileMenu();
    // Stays null when the menu has no separator; Qt then appends the new items at the end.
    QAction *firstSeparator = nullptr;
    for (QAction *a : file->actions()) {
        if (a->isSeparator()) {
            firstSeparator = a;
            break;
        }
    }
    auto *menu = new desktop::AssociationMenu([this](const QString &message) { m_window.notify(message); },
                                              [] { return desktop::AssociationPaths::fromEnvironment(); },
                                              QCoreApplication::applicationFilePath(), file);
    menu->setConfirmation([this](const QString &text) { m_window.fileBrowser()->showStatus(text); });
    // Both inserts go before the same action, so the order becomes opening commands, new
    // separator, submenu, old separator.
    file->insertSeparator(firstSeparator);
    file->insertMenu(firstSeparator, menu);
}

bool DesktopBridge::connectToSessionBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // An export's progress on the launcher, taken away when it ends however it
    // ends (and by the launcher object itself when the window goes first).
    m_launcher = std::make_unique<desktop::LauncherProgress>(bus);
    // Connected before the registration below, so export progress reaches the launcher object even
    // when registerOn fails. Call this method once: another call would add a second pair of
    // connections.
    if (ExportCommands *exports = m_window.exportCommands()) {
        connect(exports, &ExportCommands::progressed, this, [this](double done) { m_launcher->show(done); });
        connect(exports, &ExportCommands::finished, this, [this] { m_launcher->hide(); });
    }
    // The object is kept when registration fails, so a non-null mpris() does not prove that the
    // player is on the bus.
    m_mpris = std::make_unique<desktop::MprisService>(*this);
    if (!m_mpris->registerOn(bus))
        return false;
    if (!m_byHand)
        m_updateTimer.start();
    return true;
}

void DesktopBridge::refreshByHand(Clock clock)
{
    // Works before or after connectToSessionBus: the flag keeps a later connect from starting the
    // timer, and stop() ends one already running.
    m_clock = std::move(clock);
    m_byHand = true;
    m_updateTimer.stop();
}

void DesktopBridge::refresh()
{
    if (!m_mpris)
        return;
    const QString path = m_window.player()->currentFile();
    if (path != m_seeksPath) {
        // Another file starts where it starts: that is no seek.
        m_seeks.reset();
        m_seeksPath = path;
    }
    // With no file open the detector is not asked at all, and the bus just gets the plain update.
    if (!path.isEmpty() && m_seeks.jumped(positionUs(), m_clock(), playingRate()))
        m_mpris->notifySeeked(); // tells the other changes too
    else
        m_mpris->update();
}

// Combines both speed factors so that the detector can predict the position. With a speed offset
// of 50, rate() is 1.5; with RPM active and TempoFreq at 48510 on a 44100 Hz file, rpm is 1.1, and
// the result is 1.65 microseconds of file per microsecond of clock.
double DesktopBridge::playingRate() const
{
    const Player *p = m_window.player();
    const audio::TempoStream *s = p->playStream();
    if (!s || !p->isPlaying())
        return 0.0;
    // The clock is in microseconds, as the position is.
    double rpm = 1.0;
    const int sourceRate = p->channelInfo().rate;
    if (m_window.practice()->tempo().rpmActive() && sourceRate > 0)
        rpm = double(s->attribute(audio::Attribute::TempoFreq)) / sourceRate;
    return rate() * rpm;
}

// Paused is told from Stopped by the position alone, so an open file that is not playing and
// stands at 0 reports Stopped however it got there.
DesktopBridge::Status DesktopBridge::status() const
{
    const Player *p = m_window.player();
    if (p->currentFile().isEmpty() || !p->playStream())
        return Status::Stopped;
    if (p->isPlaying())
        return Status::Playing;
    // Stop rewinds to the start; a pause keeps its place.
    return p->playStream()->position() == 0 ? Status::Stopped : Status::Paused;
}

DesktopBridge::Track DesktopBridge::track() const
{
    const Player *p = m_window.player();
    Track t;
    t.path = p->currentFile();
    if (t.path.isEmpty())
        return t;
    // The path is the cache's one key: repeated calls for the same file do not read it again, and
    // tags changed on disk show after another file's tags have been read.
    if (m_tagsPath != t.path) {
        m_tags = audio::readFileTags(encodePath(t.path).toStdString());
        m_tagsPath = t.path;
    }
    t.title = QString::fromStdString(m_tags.title);
    t.artist = QString::fromStdString(m_tags.artist);
    t.album = QString::fromStdString(m_tags.album);
    const audio::ChannelInfo info = p->channelInfo();
    // Bytes become frames, then microseconds. At 4 bytes per frame and 44100 Hz, 1764000 bytes are
    // 441000 frames, or 10000000 microseconds. Without a known format the length keeps its
    // default, which also avoids dividing by zero.
    if (info.rate > 0 && info.channels > 0)
        t.lengthUs = std::int64_t(double(p->streamLength() / info.bytesPerFrame()) * 1e6 / info.rate);
    return t;
}

// The same conversion as for the length in track(), so the two can be compared. Returns 0 without
// a stream or a known format.
std::int64_t DesktopBridge::positionUs() const
{
    const Player *p = m_window.player();
    const audio::ChannelInfo info = p->channelInfo();
    if (!p->playStream() || info.rate <= 0 || info.channels <= 0)
        return 0;
    return std::int64_t(double(p->playStream()->position() / info.bytesPerFrame()) * 1e6 / info.rate);
}

double DesktopBridge::rate() const
{
    // The speed knob's factor; switched off, the file plays as recorded.
    const TempoControl &t = m_window.practice()->tempo();
    // The offset is in percent: -25 gives 0.75. The RPM factor is left out here and added in
    // playingRate().
    return t.speedProcessing() ? (100.0 + t.speedOffset()) / 100.0 : 1.0;
}

void DesktopBridge::setRate(double rate)
{
    // The value is passed on as given, with no limit to minimumRate() or maximumRate() at this
    // point.
    m_window.actions().triggerValue(u"tempo.set-speed"_s, rate);
}

double DesktopBridge::volume() const
{
    const EffectsControl &fx = m_window.effects()->effects();
    // Two channel volumes in percent become one number, the louder side: left 80 and right 50 give
    // 0.8.
    return std::max(fx.left(), fx.right()) / 100.0;
}

void DesktopBridge::setVolume(double volume)
{
    m_window.actions().triggerValue(u"effects.set-volume"_s, volume);
}

bool DesktopBridge::canGoNext() const
{
    FileBrowser *b = m_window.fileBrowser();
    // A current row of -1 counts as standing before the list: next is then offered as soon as
    // there is one entry, and previous is not.
    return b->currentRow() + 1 < b->list().rowCount();
}

bool DesktopBridge::canGoPrevious() const
{
    return m_window.fileBrowser()->currentRow() > 0;
}

void DesktopBridge::play()
{
    m_window.actions().trigger(u"transport.play"_s);
}

void DesktopBridge::pause()
{
    m_window.actions().trigger(u"transport.pause"_s);
}

void DesktopBridge::playPause()
{
    m_window.actions().trigger(u"transport.play-pause"_s);
}

void DesktopBridge::stop()
{
    m_window.actions().trigger(u"transport.stop"_s);
}

void DesktopBridge::next()
{
    m_window.actions().trigger(u"files.next"_s);
}

void DesktopBridge::previous()
{
    m_window.actions().trigger(u"files.previous"_s);
}

void DesktopBridge::setPositionUs(std::int64_t positionUs)
{
    // A double holds whole microseconds exactly up to 2^53, about 285 years, so nothing is lost on
    // the way. The position is then read back through this->, since the parameter hides the
    // method, and the detector starts from where the player is, not from what was asked for.
    m_window.actions().triggerValue(u"transport.set-position"_s, double(positionUs));
    // The service tells this seek itself; the next look starts from here.
    m_seeks.rebase(this->positionUs(), m_clock(), playingRate());
}

void DesktopBridge::raise()
{
    // After the call has been answered: the window may ask its user something.
    QMetaObject::invokeMethod(&m_window, [this] { m_window.actions().trigger(u"window.raise"_s); }, Qt::QueuedConnection);
}

void DesktopBridge::quit()
{
    // Queued like raise(), so the caller has its answer before the program begins to close. The
    // window is the call's context, so Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(&m_window, [this] { m_window.actions().trigger(u"app.quit"_s); }, Qt::QueuedConnection);
}

} // namespace loopdeck
