#pragma once

#include "audio/LoopRestart.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/MidiSong.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>
#include <memory>
#include <optional>

namespace loopdeck {

// Opening a file, the transport, and the gapless loop: the part of the player that
// decides what is played and where it loops.
//
// Threads: everything here runs on the UI thread except loopSyncProc and
// endSyncProc, which the engine calls on its render thread. Those two read only
// the atomic words below and call the stream; what the screen must learn from
// them is left in atomic flags that a UI timer picks up (no allocation, no lock
// on the render thread).
class Player : public QObject
{
    Q_OBJECT

public:
    // What opening a file asks of the rest of the window, in the order it asks.
    struct Hooks
    {
        // The new file has been found decodable; the file still open may have
        // unsaved markers: offer to save them. False (Cancel, or a save that
        // failed) drops the open and keeps everything as it is.
        std::function<bool(const QString &newPath)> confirmOpen;
        // The open goes ahead: switch the trainers off, cancel the scanner and
        // end forced loop highlights.
        std::function<void(const QString &newPath)> beforeOpen;
        std::function<void(const QString &path)> addToRecent;
        std::function<void()> raiseWindow;
        // The view shows the whole new file; the peaks are emptied.
        std::function<void()> resetView;
        // The current sound settings go onto the new stream.
        std::function<void()> reapplyEffects;
        // The scan stream exists: start the waveform scan, the refresh timer, and
        // load the stored markers and loop.
        std::function<void()> afterOpen;
    };

    explicit Player(audio::AudioEngine *engine, QObject *parent = nullptr);
    ~Player() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    enum class OpenResult {
        Opened,
        Unsupported, // an extension the player does not open: nothing changed
        Failed,      // the file cannot be played: openFailed() says why, nothing changed
        Cancelled,   // the user kept the open file (its unsaved markers)
        Deferred,    // another open is under way; this one runs right after it
    };

    // Who asked for an open, for the window to tell its outcome in the right
    // place (a list's status line, a message).
    enum class OpenFrom { Elsewhere, FileList, HandOff };

    // Opens a file: both streams, the whole-file loop, the sound settings; plays
    // from the start when autoPlay. Only a file that decodes replaces the open
    // one. Opens never nest: one that arrives while another is still under way
    // (inside its question to the user) waits, and a later one replaces it.
    OpenResult openFile(const QString &path, bool autoPlay, OpenFrom from = OpenFrom::Elsewhere);
    // Who asked for the open under way (its hooks and signals run inside it),
    // also when it waited for another; Elsewhere between opens.
    OpenFrom openFrom() const { return m_openFrom; }
    // Frees both streams (at close).
    void closeStreams();
    // True while openFile waits for a slow file (the window's events go on meanwhile).
    bool isOpening() const { return m_opening; }
    // The window closes while an open waits: stop waiting; the open changes nothing.
    void abandonOpen() { m_abandonOpen.store(true); }

    // Transport buttons.
    void play();   // restarts when playing, else plays from where it stands
    void pause();  // pauses when playing, else plays
    void stop();   // stops and rewinds to the start
    // X on key up: stops only when not playing, then rewinds (so while playing it
    // restarts from the start without a pause).
    void restartOrRewind();
    bool seek(std::int64_t bytePosition);
    bool isPlaying() const;

    // Loop region, bytes of the decoded audio. setLoopStart stores the start only;
    // setLoopEnd checks the region (0.1 s at least, else the whole file) and puts the
    // one loop sync at the end. May also be called from a sync callback.
    void setLoopStart(std::int64_t position);
    void setLoopEnd(std::int64_t position);
    std::int64_t loopStart() const { return m_loop.start(); }
    std::int64_t loopEnd() const { return m_loop.end(); }

    void setLooping(bool on) { m_looping.store(on); }
    bool looping() const { return m_looping.load(); }
    void setPlaylistMode(bool on) { m_playlistMode.store(on); }
    bool playlistMode() const { return m_playlistMode.load(); }
    void setBrowserVisible(bool on) { m_browserVisible.store(on); }
    bool browserVisible() const { return m_browserVisible.load(); }
    void setSuppressLoopSync(bool on) { m_suppressLoopSync.store(on); }
    bool suppressLoopSync() const { return m_suppressLoopSync.load(); }
    void setKeepMarkersOnReopen(bool on) { m_keepMarkersOnReopen = on; }
    bool keepMarkersOnReopen() const { return m_keepMarkersOnReopen; }

    // Runs on the render thread right after each loop restart (the trainer step).
    void setLoopRestartHandler(LoopRestart::Handler handler, void *user);

    audio::TempoStream *playStream() const { return m_playStream.get(); }
    audio::DecodeStream *scanStream() const { return m_scanStream.get(); }
    audio::AudioEngine *engine() const { return m_engine; }
    // The UI thread looks for what the render thread posts (every 10 ms) from
    // Play until nothing plays any more.
    bool mailboxRunning() const { return m_mailbox.isActive(); }
    const QString &currentFile() const { return m_currentFile; }
    // A karaoke or lyrics MIDI file: the line sung at a source byte position, up
    // to and including the syllable there (of a long line, only its last few
    // words); empty before the first syllable and for every other file.
    QString lyricAt(std::int64_t bytePosition) const;
    const QString &previousFile() const { return m_previousFile; }
    std::int64_t streamLength() const { return m_streamLength; }
    std::int64_t frameCount() const { return m_frameCount; }
    audio::ChannelInfo channelInfo() const { return m_channelInfo; }
    double baseSampleRate() const { return m_baseSampleRate; }

Q_SIGNALS:
    // The loop fell back to the whole file on the render thread: the markers' loop
    // flags must be recomputed.
    void loopFellBackToWholeFile();
    // The file ended with looping off, the browser shown and playlist mode on.
    void playlistAdvanceRequested();
    // Play or pause was pressed: the title bar restarts its blink.
    void transportPressed();
    void fileOpened(const QString &path);
    // path could not be opened; reason is a sentence for the user.
    void openFailed(const QString &path, const QString &reason);
    // Something the user should know about the file just opened (a MIDI file
    // without a soundfont, or one cut at the longest length), for the status line.
    void openNotice(const QString &text);

private:
    static void loopSyncProc(audio::SyncHandle, audio::TempoStream &stream, void *user);
    static void endSyncProc(audio::SyncHandle, audio::TempoStream &stream, void *user);
    // Touches no member: it also runs on the thread that opens a file off the UI thread.
    static audio::OpenedSource openDecoder(const QString &path, const std::atomic<bool> *cancel = nullptr);
    void deliverPosted();
    // Plays the stream, and has the mailbox look for what its render posts.
    void startPlaying(bool restart);
    void setLoopEndOn(audio::TempoStream *stream, std::int64_t position);
    void runPendingOpen();
    std::int64_t bytesOf(double seconds) const;

    audio::AudioEngine *m_engine;
    Hooks m_hooks;
    std::unique_ptr<audio::TempoStream> m_playStream;
    std::unique_ptr<audio::DecodeStream> m_scanStream;
    QString m_currentFile;
    QString m_previousFile;
    std::vector<audio::MidiText> m_lyrics; // the open file's, in time order
    std::int64_t m_streamLength = 0;
    std::int64_t m_frameCount = 0;
    audio::ChannelInfo m_channelInfo;
    double m_baseSampleRate = 0;
    bool m_keepMarkersOnReopen = false;
    bool m_opening = false;
    OpenFrom m_openFrom = OpenFrom::Elsewhere;
    std::atomic<bool> m_abandonOpen{false};
    struct PendingOpen
    {
        QString path;
        bool autoPlay = false;
        OpenFrom from = OpenFrom::Elsewhere;
    };
    std::optional<PendingOpen> m_pendingOpen;

    // Shared with the render thread.
    LoopRestart m_loop; // start, end, file length, restart handler
    std::atomic<audio::SyncHandle> m_loopSync{0};
    std::atomic<bool> m_looping{true};
    std::atomic<bool> m_playlistMode{false};
    std::atomic<bool> m_browserVisible{true};
    std::atomic<bool> m_suppressLoopSync{false};

    // Posted from the render thread, picked up by m_mailbox on the UI thread. The
    // render thread posts only while it renders a playing stream, so the mailbox
    // runs from Play until the render thread is done with the stream stopped.
    std::atomic<bool> m_postedFallback{false};
    std::atomic<bool> m_postedAdvance{false};
    QTimer m_mailbox;
    std::optional<std::uint64_t> m_idleFromPass; // the render thread's passes when the mailbox found nothing playing
};

} // namespace loopdeck
