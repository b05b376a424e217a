#include "audio/Player.h"
#include "common/PathCodec.h"

#include "audio/engine/MidiSoundfont.h"
#include "audio/engine/MidiStream.h"

#include "common/AudioFileTypes.h"
#include "common/OffThread.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace loopdeck {

using audio::ActiveState;
using audio::SyncType;
using audio::TempoStream;

Player::Player(audio::AudioEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_mailbox.setInterval(10);
    connect(&m_mailbox, &QTimer::timeout, this, &Player::deliverPosted);
}

Player::~Player()
{
    closeStreams();
}

void Player::closeStreams()
{
    m_playStream.reset();
    m_scanStream.reset();
    m_loopSync.store(0);
}

audio::OpenedSource Player::openDecoder(const QString &path, const std::atomic<bool> *cancel)
{
    return audio::openSource(encodePath(path).toStdString(), cancel);
}

std::int64_t Player::bytesOf(double seconds) const
{
    if (m_playStream)
        return m_playStream->secondsToBytes(seconds);
    return std::int64_t(seconds * m_channelInfo.rate) * m_channelInfo.bytesPerFrame();
}

namespace {

// Why a file the source factory refused cannot be played, in the user's words.
QString openFailureReason(audio::OpenFailure failure)
{
    switch (failure) {
    case audio::OpenFailure::Missing:
        return QStringLiteral("The file does not exist.");
    case audio::OpenFailure::NotRegularFile:
        return QStringLiteral("It is not a regular file.");
    case audio::OpenFailure::Unreadable:
        return QStringLiteral("The file cannot be read (permission denied).");
    case audio::OpenFailure::Empty:
        return QStringLiteral("The file is empty.");
    case audio::OpenFailure::Cancelled:
        return QStringLiteral("Opening it was cancelled.");
    case audio::OpenFailure::NoAudio:
    case audio::OpenFailure::None:
        break;
    }
    return QStringLiteral("It holds no audio the player can decode.");
}

} // namespace

QString Player::lyricAt(std::int64_t bytePosition) const
{
    // Frames of MIDI audio are 4 bytes (44100 Hz stereo).
    const std::int64_t frame = bytePosition / 4;
    const auto after = std::upper_bound(m_lyrics.begin(), m_lyrics.end(), frame,
                                        [](std::int64_t f, const audio::MidiText &t) { return f < t.frame; });
    if (after == m_lyrics.begin())
        return {};
    // Back to the syllable that starts the line: "/" or "\" before it, or a line
    // end after the one before.
    // A file without line breaks would make the whole song one line: what was
    // sung long before is left out, so the line stays short and cheap.
    constexpr std::size_t kMaxLineBytes = 240;
    auto first = after - 1;
    std::size_t kept = first->text.size();
    while (first != m_lyrics.begin()) {
        const std::string &text = first->text;
        if (!text.empty() && (text.front() == '/' || text.front() == '\\'))
            break;
        const std::string &previous = (first - 1)->text;
        if (!previous.empty() && (previous.back() == '\r' || previous.back() == '\n'))
            break;
        if (kept + previous.size() > kMaxLineBytes)
            break;
        kept += previous.size();
        --first;
    }
    QString line;
    for (auto it = first; it != after; ++it)
        line += QString::fromUtf8(it->text.data(), qsizetype(it->text.size()));
    line.remove(u'/').remove(u'\\').remove(u'\r').replace(u'\n', u' ');
    return line.trimmed();
}

Player::Load Player::load(const QString &path, const std::atomic<bool> &abandon)
{
    // The first MIDI file loads the soundfont, and a synthesizer is kept ready
    // for the next one from then on.
    if (isMidiFile(extensionOf(path)))
        audio::prepareMidiSoundfont();
    // An open given up on is told to stop too, so its thread does not go on
    // reading a large file for nothing; the flag lives as long as that thread.
    const auto stopOpening = std::make_shared<std::atomic<bool>>(false);
    const auto opened = runOffThread<audio::OpenedSource>(
        [path, stopOpening] { return std::make_unique<audio::OpenedSource>(openDecoder(path, stopOpening.get())); },
        abandon);
    Load result;
    if (!opened) {
        stopOpening->store(true);
        result.abandoned = true;
        return result;
    }
    if (!opened->ok()) {
        result.failure = openFailureReason(opened->failure);
        return result;
    }
    LoadedFile file;
    file.stream = std::move(opened->stream);
    file.notice = audio::midiOpenNotice(*file.stream);
    file.lyrics = audio::midiLyricsOf(*file.stream);
    result.file = std::move(file);
    return result;
}

void Player::install(const QString &path, LoadedFile file)
{
    closeStreams();
    m_previousFile = m_currentFile;
    m_currentFile = path;
    m_lyrics = std::move(file.lyrics);
    m_openNotice = std::move(file.notice);

    std::unique_ptr<audio::DecodeStream> decoder = std::move(file.stream);
    m_channelInfo = decoder->info();
    m_streamLength = decoder->length();
    m_frameCount = (m_streamLength + m_channelInfo.bytesPerFrame() / 2) / m_channelInfo.bytesPerFrame();
    m_loop.setLength(m_streamLength);

    decoder->prepareSeeks();
    m_playStream = std::make_unique<TempoStream>(std::move(decoder), m_engine);
    m_loop.setStart(0);
    setLoopEnd(m_streamLength - 1);
    m_baseSampleRate = m_channelInfo.rate;
    m_playStream->setSync(SyncType::End, 0, &Player::endSyncProc, this, false);
}

void Player::openScanStream()
{
    m_scanStream = openDecoder(m_currentFile).stream;
}

void Player::announceOpened()
{
    Q_EMIT fileOpened(m_currentFile);
    if (!m_openNotice.empty())
        Q_EMIT openNotice(QString::fromStdString(std::exchange(m_openNotice, {})));
}

// ---------------------------------------------------------------- transport

bool Player::isPlaying() const
{
    // A stalled stream is playing and only waiting for sound (right after Play,
    // before the first block is rendered): Pause must pause it, Play restart it.
    if (!m_playStream)
        return false;
    const ActiveState state = m_playStream->state();
    return state == ActiveState::Playing || state == ActiveState::Stalled;
}

void Player::play()
{
    if (m_playStream)
        startPlaying(isPlaying());
    Q_EMIT transportPressed();
}

void Player::pause()
{
    if (m_playStream) {
        if (isPlaying())
            m_playStream->pause();
        else
            startPlaying(false);
    }
    Q_EMIT transportPressed();
}

void Player::startPlaying(bool restart)
{
    // After a loss, Play is the moment to look for the device again (it may be
    // back, or another one chosen); while none opens, nothing claims to play.
    if (m_engine && m_engine->deviceLost()) {
        std::string error;
        if (!m_engine->reopenDevice(&error)) {
            Q_EMIT outputProblem(tr("The sound device could not be opened: %1").arg(QString::fromStdString(error)));
            return;
        }
    }
    if (m_beforePlay && !isPlaying())
        m_beforePlay();
    m_playStream->play(restart);
    m_idleFromPass.reset();
    m_mailbox.start();
}

void Player::stop()
{
    if (!m_playStream)
        return;
    m_playStream->stop();
    m_playStream->setPosition(0);
}

void Player::restartOrRewind()
{
    if (!m_playStream)
        return;
    if (!isPlaying())
        m_playStream->stop();
    m_playStream->setPosition(0);
}

bool Player::seek(std::int64_t bytePosition)
{
    return m_playStream && m_playStream->setPosition(bytePosition);
}

// ---------------------------------------------------------------- loop

void Player::setLoopStart(std::int64_t position)
{
    m_loop.setStart(position);
}

void Player::setLoopEnd(std::int64_t position)
{
    setLoopEndOn(m_playStream.get(), position);
}

void Player::setLoopEndOn(TempoStream *stream, std::int64_t position)
{
    const std::int64_t length = m_loop.length();
    const std::int64_t minimum =
        stream ? stream->secondsToBytes(LoopRestart::kShortest) : bytesOf(LoopRestart::kShortest);
    if (position - m_loop.start() < minimum) {
        m_loop.setStart(0);
        position = std::max<std::int64_t>(0, length - 1);
        if (QThread::currentThread() == thread())
            Q_EMIT loopFellBackToWholeFile();
        else
            m_postedFallback.store(true);
    }
    m_loop.setEnd(position);
    // Moved in place: the render thread never finds the loop without its sync.
    if (stream && !stream->moveSync(m_loopSync.load(), position))
        m_loopSync.store(stream->setSync(SyncType::Position, position, &Player::loopSyncProc, this));
}

void Player::setLoopRestartHandler(LoopRestart::Handler handler, void *user)
{
    m_loop.setHandler(handler, user);
}

void Player::loopSyncProc(audio::SyncHandle, TempoStream &stream, void *user)
{
    auto *self = static_cast<Player *>(user);
    if (self->m_suppressLoopSync.load() || !self->m_looping.load())
        return;
    if (self->m_loop.run(stream) == LoopRestart::Outcome::FellBack) {
        self->setLoopEndOn(&stream, self->m_loop.end());
        self->m_postedFallback.store(true);
    }
}

void Player::endSyncProc(audio::SyncHandle, TempoStream &stream, void *user)
{
    auto *self = static_cast<Player *>(user);
    if (self->m_looping.load()) {
        stream.setPosition(self->m_loop.start());
        return;
    }
    if (self->m_browserVisible.load()) {
        stream.stop();
        stream.setPosition(0);
        if (self->m_playlistMode.load())
            self->m_postedAdvance.store(true);
    }
}

void Player::deliverPosted()
{
    // Once nothing plays, the mailbox stops when the render thread has finished
    // two passes since: the one that may still have been rendering (and posting)
    // as the stream stopped, and one that saw it stopped. The passes are read
    // before the posts, so that what those passes posted is delivered first.
    if (m_engine && isPlaying() && m_engine->checkDevice(std::chrono::steady_clock::now())) {
        // Paused, not stopped: the position, the loop and the rest stay for
        // when the device is back.
        m_playStream->pause();
        Q_EMIT outputProblem(tr("The sound device was lost (%1). Press Play when it is back.")
                                 .arg(QString::fromStdString(m_engine->lostReason())));
    }
    const bool playing = isPlaying();
    const std::uint64_t passes = m_engine ? m_engine->feederPasses() : 0;
    if (m_postedFallback.exchange(false))
        Q_EMIT loopFellBackToWholeFile();
    if (m_postedAdvance.exchange(false))
        Q_EMIT playlistAdvanceRequested();
    if (playing || isPlaying() || !m_engine) {
        m_idleFromPass.reset();
        return;
    }
    if (!m_idleFromPass)
        m_idleFromPass = passes;
    else if (passes >= *m_idleFromPass + 2)
        m_mailbox.stop();
}

} // namespace loopdeck
