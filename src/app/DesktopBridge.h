#pragma once

#include "audio/engine/FileTags.h"
#include "desktop/MprisTarget.h"
#include "desktop/SeekDetector.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace loopdeck {

class MainWindow;

namespace desktop {
class LauncherProgress;
class MprisService;
}

// The window on the desktop: the File menu's "Set file association" submenu
// and the media-player interface on the session bus, both driving the window's
// own player, speed, volume and file list; and an export's progress on the
// launcher. The interface's commands are the window's actions (the same ones
// the keys run), and so are its values (position, speed, volume).
//
// Threads: UI thread only.
class DesktopBridge : public QObject, public desktop::MprisTarget
{
    Q_OBJECT

public:
    explicit DesktopBridge(MainWindow &window);
    ~DesktopBridge() override;

    // Puts the player on the session bus; false (and nothing else happens)
    // when there is no session bus.
    bool connectToSessionBus();
    desktop::MprisService *mpris() const { return m_mpris.get(); }

    // What the refresh timer does every 200 ms: tells the bus what changed,
    // and a jump of the position (a seek in the window, the loop starting over)
    // as Seeked.
    void refresh();
    // Microseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;
    // Tests: the clock is stepped by hand and refresh() called by hand; the
    // refresh timer stays off.
    void refreshByHand(Clock clock);

    // MprisTarget
    Status status() const override;
    Track track() const override;
    std::int64_t positionUs() const override;
    double rate() const override;
    double minimumRate() const override { return 0.5; }
    double maximumRate() const override { return 2.0; }
    double volume() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void setPositionUs(std::int64_t positionUs) override;
    void setRate(double rate) override;
    void setVolume(double volume) override;
    void raise() override;
    void quit() override;

private:
    void addAssociationMenu();
    // Source time per unit of clock time while playing (the speed and the RPM
    // factor); 0 when not playing.
    double playingRate() const;

    MainWindow &m_window;
    std::unique_ptr<desktop::MprisService> m_mpris;
    std::unique_ptr<desktop::LauncherProgress> m_launcher;
    Clock m_clock;
    desktop::SeekDetector m_seeks;
    QString m_seeksPath; // the file m_seeks watches
    // The open file's tags, read once per file.
    mutable QString m_tagsPath;
    mutable audio::FileTags m_tags;
    // Changes the bus is told about are looked for this often.
    QTimer m_updateTimer;
    bool m_byHand = false;
};

} // namespace loopdeck
