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
    explicit Player(audio::AudioEngine *engine, QObject *parent = nullptr);
    ~Player() override;

    // A file read far enough to be played, not yet put in place of the open one.
    struct LoadedFile
    {
        std::unique_ptr<audio::DecodeStream> stream;
        std::string notice;                  // for the status line (MIDI files)
        std::vector<audio::MidiText> lyrics; // in time order
    };
    struct Load
    {
        std::optional<LoadedFile> file; // empty: failed or abandoned
        QString failure;                // why it cannot be played, for the user
        bool abandoned = false;
    };
    // Reads the file off the UI thread, so a slow or hung mount keeps the window
    // alive; `abandon` set from the UI thread stops the wait (and the reading).
    // Changes nothing here.
    Load load(const QString &path, const std::atomic<bool> &abandon);
    // Puts a loaded file in place of the open one: both old streams go, the new
    // play stream (stopped) gets the whole file as its loop.
    void install(const QString &path, LoadedFile file);
    // The second stream of the file just installed, for the waveform scan.
    void openScanStream();
    // The open is complete: tells fileOpened and the load's notice.
    void announceOpened();
    // Frees both streams (at close).
    void closeStreams();

    // Transport buttons.
    void play();   // restarts when playing, else plays from where it stands
    void playFromStart() { if (m_playStream) startPlaying(true); }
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
    // Runs when play starts from a stop or a pause, before the stream plays
    // (the metronome's count-in).
    void setBeforePlay(std::function<void()> hook) { m_beforePlay = std::move(hook); }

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
    // Something the user should know about the file just opened (a MIDI file
    // without a soundfont, or one cut at the longest length), for the status line.
    void openNotice(const QString &text);
    // The sound device went away while playing (playback is paused and stays
    // where it was), or could not be opened again at Play. For the user.
    void outputProblem(const QString &text);

private:
    static void loopSyncProc(audio::SyncHandle, audio::TempoStream &stream, void *user);
    static void endSyncProc(audio::SyncHandle, audio::TempoStream &stream, void *user);
    // Touches no member: it also runs on the thread that opens a file off the UI thread.
    static audio::OpenedSource openDecoder(const QString &path, const std::atomic<bool> *cancel = nullptr);
    void deliverPosted();
    // Plays the stream, and has the mailbox look for what its render posts.
    void startPlaying(bool restart);
    void setLoopEndOn(audio::TempoStream *stream, std::int64_t position);
    std::int64_t bytesOf(double seconds) const;

    audio::AudioEngine *m_engine;
    std::unique_ptr<audio::TempoStream> m_playStream;
    std::function<void()> m_beforePlay;
    std::unique_ptr<audio::DecodeStream> m_scanStream;
    QString m_currentFile;
    QString m_previousFile;
    std::vector<audio::MidiText> m_lyrics; // the open file's, in time order
    std::string m_openNotice;              // the open file's, told once it is open
    std::int64_t m_streamLength = 0;
    std::int64_t m_frameCount = 0;
    audio::ChannelInfo m_channelInfo;
    double m_baseSampleRate = 0;
    bool m_keepMarkersOnReopen = false;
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
