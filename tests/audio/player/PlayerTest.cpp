#include "audio/LoopControl.h"
#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "audio/engine/PcmFileWriter.h"

#include "MidiWriter.h"
#include "SilentWav.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace Qt::StringLiterals;

namespace {

// A 16-bit PCM WAV file whose sample k (of the left channel) is k % 30000, so a
// sample's value tells where it came from.
QString writeRamp(const QString &path, int rate, int channels, double seconds)
{
    const auto frames = std::int32_t(std::lround(seconds * rate));
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t(frames) * std::size_t(channels));
    for (std::int32_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            samples.push_back(std::int16_t(k % 30000));
    std::string error;
    if (!writeWavFile(QFile::encodeName(path).toStdString(), {rate, channels}, samples.data(), frames, &error))
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << error;
    return path;
}

class PlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AudioEngine::Options o;
        o.output = AudioEngine::Output::Null;
        o.clock = AudioEngine::Clock::Manual;
        engine = AudioEngine::create(o);
        player = std::make_unique<Player>(engine.get());
        opener = std::make_unique<OpenPipeline>(*player);
    }

    // Plays `frames` output frames; returns the left channel as PCM values.
    std::vector<int> playFor(int frames)
    {
        std::vector<int> heard;
        float buffer[64 * 2];
        for (int done = 0; done < frames; done += 64) {
            engine->feedOnce();
            engine->pullOutput(buffer, 64);
            for (int i = 0; i < 64; ++i)
                heard.push_back(int(std::lrint(buffer[2 * i] * 32768.0f)));
        }
        return heard;
    }

    std::int64_t framePosition() const { return player->playStream()->position() / 4; }

    QTemporaryDir dir;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<Player> player;
    std::unique_ptr<OpenPipeline> opener;
};

} // namespace

TEST_F(PlayerTest, OpensAFileWithTheWholeFileAsLoop)
{
    const QString path = writeRamp(dir.filePath(u"a.wav"_s), 44100, 2, 1.0);
    int order = 0, before = 0, after = 0;
    opener->addBeforeStep([&](const OpenRequest &) { before = ++order; });
    opener->addAfterStep([&](const OpenRequest &) { after = ++order; });
    opener->open(path, false);
    ASSERT_NE(player->playStream(), nullptr);
    ASSERT_NE(player->scanStream(), nullptr);
    EXPECT_EQ(player->streamLength(), 44100 * 4);
    EXPECT_EQ(player->frameCount(), 44100);
    EXPECT_EQ(player->loopStart(), 0);
    EXPECT_EQ(player->loopEnd(), 44100 * 4 - 1);
    EXPECT_EQ(player->baseSampleRate(), 44100.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_LT(before, after);

    // Another kind of file changes nothing.
    EXPECT_EQ(opener->open(dir.filePath(u"notes.txt"_s), true), OpenResult::Unsupported);
    EXPECT_EQ(player->currentFile(), path);
}

// A file that cannot be played says why and leaves the open song playing,
// where it was, with its loop.
TEST_F(PlayerTest, FileThatCannotBeOpenedKeepsTheOpenOne)
{
    const QString path = writeRamp(dir.filePath(u"a.wav"_s), 44100, 2, 2.0);
    opener->open(path, true);
    player->setLoopStart(4000);
    player->setLoopEnd(44100 * 4);
    playFor(4410);
    const TempoStream *stream = player->playStream();

    QFile text(dir.filePath(u"text.mp3"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(5000, 'x'));
    text.close();
    QFile empty(dir.filePath(u"empty.wav"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    struct Case
    {
        QString path;
        const char *reason;
    };
    const Case cases[] = {
        {text.fileName(), "It holds no audio the player can decode."},
        {empty.fileName(), "The file is empty."},
        {dir.filePath(u"gone.mp3"_s), "The file does not exist."},
        {dir.path() + u"/folder.flac"_s, "It is not a regular file."},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.flac"_s));
    int asked = 0;
    opener->addConfirmStep([&](const OpenRequest &) { return ++asked > 0; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        QSignalSpy failed(opener.get(), &OpenPipeline::failed);
        EXPECT_EQ(opener->open(c.path, true), OpenResult::Failed);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), c.path);
        EXPECT_EQ(failed.at(0).at(1).toString(), QString::fromUtf8(c.reason));
        EXPECT_EQ(player->currentFile(), path);
        EXPECT_EQ(player->playStream(), stream);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_EQ(player->loopStart(), 4000);
        EXPECT_EQ(player->loopEnd(), 44100 * 4);
    }
    EXPECT_EQ(asked, 0) << "nothing asked about markers for a file that does not open";
}

// Cancel on the markers question keeps the song that is open; a request that
// arrives while the question is up waits for it and never nests inside it, and
// of several such requests the last one wins.
TEST_F(PlayerTest, OpensAreSerialisedAndCancelKeepsTheOpenFile)
{
    const QString first = writeRamp(dir.filePath(u"first.wav"_s), 44100, 2, 1.0);
    const QString second = writeRamp(dir.filePath(u"second.wav"_s), 44100, 2, 1.0);
    const QString third = writeRamp(dir.filePath(u"third.wav"_s), 44100, 2, 1.0);
    opener->open(first, true);

    std::vector<QString> questions;
    bool answer = false;
    int depth = 0;
    int deepest = 0;
    opener->addConfirmStep([&](const OpenRequest &request) {
        questions.push_back(request.path);
        deepest = std::max(deepest, ++depth);
        if (questions.size() == 1) {
            // Requests that come while the user looks at the question.
            EXPECT_EQ(opener->open(third, true), OpenResult::Deferred);
            EXPECT_EQ(opener->open(second, true), OpenResult::Deferred);
        }
        --depth;
        return answer;
    });

    EXPECT_EQ(opener->open(second, true), OpenResult::Cancelled);
    EXPECT_EQ(player->currentFile(), first);
    EXPECT_TRUE(player->isPlaying());

    // The last waiting request runs once the first one is done; Cancel drops it too.
    QCoreApplication::processEvents();
    EXPECT_EQ(questions, (std::vector<QString>{second, second}));
    EXPECT_EQ(player->currentFile(), first);

    answer = true;
    EXPECT_EQ(opener->open(third, false), OpenResult::Opened);
    EXPECT_EQ(player->currentFile(), third);
    EXPECT_EQ(deepest, 1) << "no open ran inside another";
}

// Recordings longer than 3 h 22 min have positions past 32 bits. A sparse
// silent WAV of four hours costs no disk.
TEST_F(PlayerTest, FourHourFileLoopsPast32BitPositions)
{
    const std::int64_t frames = 4LL * 3600 * 44100;
    const std::int64_t bytes = frames * 4;
    const QString path = dir.filePath(u"long.wav"_s);
    ASSERT_TRUE(writeSparseSilentWav(path, frames));

    ASSERT_EQ(opener->open(path, false), OpenResult::Opened);
    EXPECT_EQ(player->streamLength(), bytes);
    EXPECT_EQ(player->loopEnd(), bytes - 1);

    const std::int64_t start = 3LL * 3600 * 44100 * 4 + 1000 * 4; // 3 h in: past 2^31 bytes
    const std::int64_t end = start + 44100 * 4 / 2;
    player->setLoopStart(start);
    player->setLoopEnd(end);
    EXPECT_EQ(player->loopStart(), start);
    EXPECT_EQ(player->loopEnd(), end);
    int restarts = 0;
    player->setLoopRestartHandler([](TempoStream &, void *user) { ++*static_cast<int *>(user); }, &restarts);
    ASSERT_TRUE(player->seek(start));
    player->play();
    playFor(44100 * 2);
    EXPECT_GE(restarts, 3);
    EXPECT_GE(player->playStream()->position(), start);
    // Within the loop, give or take the seam's short crossfade.
    EXPECT_LT(player->playStream()->position(), end + 44100 * 4 / 100);
}

TEST_F(PlayerTest, TransportTable)
{
    opener->open(writeRamp(dir.filePath(u"t.wav"_s), 44100, 2, 3.0), true);
    playFor(4410 * 2);
    ASSERT_TRUE(player->isPlaying());

    // Play while playing restarts from 0.
    player->play();
    EXPECT_EQ(framePosition(), 0);
    playFor(4410);
    EXPECT_TRUE(player->isPlaying());

    // Play while paused resumes where it paused.
    player->pause();
    const std::int64_t paused = framePosition();
    EXPECT_GT(paused, 3000);
    player->play();
    EXPECT_EQ(framePosition(), paused);
    EXPECT_TRUE(player->isPlaying());

    // Pause while stopped plays.
    player->stop();
    EXPECT_EQ(framePosition(), 0);
    EXPECT_FALSE(player->isPlaying());
    player->pause();
    EXPECT_TRUE(player->isPlaying());
    playFor(4410);

    // X while playing restarts without a pause.
    player->restartOrRewind();
    EXPECT_EQ(framePosition(), 0);
    EXPECT_TRUE(player->isPlaying());

    // X while paused stops and rewinds.
    playFor(4410);
    player->pause();
    player->restartOrRewind();
    EXPECT_EQ(framePosition(), 0);
    EXPECT_EQ(player->playStream()->state(), ActiveState::Stopped);
}

TEST_F(PlayerTest, WholeFileLoopWrapsWithoutAGap)
{
    opener->open(writeRamp(dir.filePath(u"w.wav"_s), 44100, 2, 0.5), true);
    const auto heard = playFor(44100 * 2);
    // The ramp (0 … 22049) restarts at 0 after its last frame; the seam is a short
    // crossfade, so look for high values followed closely by the start.
    int wraps = 0;
    for (std::size_t i = 400; i < heard.size(); ++i) {
        if (heard[i] <= 2 && heard[i - 400] > 21000) {
            ++wraps;
            i += 1000;
        }
    }
    EXPECT_GE(wraps, 3);
    const auto silent = std::count(heard.begin() + 512, heard.end(), 0);
    EXPECT_LE(silent, 3 * wraps) << "no gap: only the frames around each seam touch zero";
}

TEST_F(PlayerTest, ShortOrReversedLoopsFallBackToTheWholeFile)
{
    opener->open(writeRamp(dir.filePath(u"l.wav"_s), 44100, 2, 2.0), false);
    QSignalSpy fallback(player.get(), &Player::loopFellBackToWholeFile);
    const std::int64_t whole = player->streamLength() - 1;

    struct Row { const char *what; std::int64_t start, end; bool kept; };
    const Row rows[] = {
        {"0.2 s loop", 44100 * 4 / 2, 44100 * 4 / 2 + 35280, true},
        {"0.05 s loop", 40000, 40000 + 8820, false},
        {"end before start", 100000, 40000, false},
        {"exactly 0.1 s", 40000, 40000 + 17640, true},
    };
    for (const Row &r : rows) {
        fallback.clear();
        player->setLoopStart(r.start);
        player->setLoopEnd(r.end);
        if (r.kept) {
            EXPECT_EQ(player->loopStart(), r.start) << r.what;
            EXPECT_EQ(player->loopEnd(), r.end) << r.what;
            EXPECT_EQ(fallback.count(), 0) << r.what;
        } else {
            EXPECT_EQ(player->loopStart(), 0) << r.what;
            EXPECT_EQ(player->loopEnd(), whole) << r.what;
            EXPECT_EQ(fallback.count(), 1) << r.what;
        }
    }
}

TEST_F(PlayerTest, LoopsTheRegionAndRunsTheRestartHandler)
{
    opener->open(writeRamp(dir.filePath(u"r.wav"_s), 44100, 2, 2.0), false);
    int restarts = 0;
    player->setLoopRestartHandler([](TempoStream &, void *user) { ++*static_cast<int *>(user); }, &restarts);
    player->setLoopStart(10000 * 4);
    player->setLoopEnd(20000 * 4);
    player->seek(10000 * 4);
    player->play();
    const auto heard = playFor(44100);
    EXPECT_GE(restarts, 3);
    for (std::size_t i = 2000; i < heard.size(); ++i)
        ASSERT_TRUE(heard[i] >= 10000 - 1000 && heard[i] < 20000) << i << ": " << heard[i];

    // Looping off: playback runs past the loop end.
    player->setLooping(false);
    const auto on = playFor(44100 / 2);
    EXPECT_GT(*std::max_element(on.begin(), on.end()), 20000);
}

TEST_F(PlayerTest, ShortFileNeverLoopsThroughTheSync)
{
    opener->open(writeRamp(dir.filePath(u"s.wav"_s), 44100, 1, 0.2), true);
    int restarts = 0;
    player->setLoopRestartHandler([](TempoStream &, void *user) { ++*static_cast<int *>(user); }, &restarts);
    playFor(44100);
    EXPECT_EQ(restarts, 0) << "a file of 0.3 s or less is not looped by the loop sync";
    EXPECT_TRUE(player->isPlaying()) << "the end handling loops it instead";

    // With looping off and the browser shown, the end stops and rewinds; in playlist
    // mode the window is asked for the next file.
    QSignalSpy advance(player.get(), &Player::playlistAdvanceRequested);
    player->setLooping(false);
    player->setPlaylistMode(true);
    playFor(44100 / 2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(framePosition(), 0);
    EXPECT_TRUE(advance.wait(1000));

    // With the browser hidden the stream stays at its end.
    player->setBrowserVisible(false);
    player->play();
    playFor(44100 / 2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->playStream()->position(), player->streamLength());
}

// A karaoke file: the status line follows the sung line, syllable by syllable;
// a file cut at the longest length says so when it opens.
TEST_F(PlayerTest, MidiFileSingsItsLyricsAndTellsWhenItWasCut)
{
    test::MidiTrack kar;
    kar.meta(0, 0x01, "@KMIDI KARAOKE FILE").noteOn(0, 0, 60).meta(480, 0x01, "\\Hel").meta(960, 0x01, "lo ")
        .meta(1440, 0x01, "/world").noteOff(1920, 0, 60).end(1920);
    const QString karaoke = QString::fromStdString(
        test::writeBytes(dir.filePath(u"song.kar"_s).toStdString(), test::midiFile({kar})));
    QSignalSpy notices(player.get(), &Player::openNotice);
    ASSERT_EQ(opener->open(karaoke, false), OpenResult::Opened);
    const std::int64_t beat = 22050 * 4; // bytes of half a second at 120 bpm
    struct { std::int64_t position; const char *line; } cases[] = {
        {0, ""}, {beat - 4, ""}, {beat, "Hel"}, {2 * beat - 4, "Hel"}, {2 * beat, "Hello"},
        {3 * beat, "world"}, {player->streamLength() - 4, "world"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(player->lyricAt(c.position).toStdString(), c.line) << c.position;
    EXPECT_EQ(notices.count(), 0);

    test::MidiTrack endless;
    endless.tempo(0, 0xFFFFFF).noteOn(0, 0, 60).noteOn(0x0FFFFFFF, 0, 62).noteOn(0x1FFFFFFE, 0, 64);
    const QString cut = QString::fromStdString(
        test::writeBytes(dir.filePath(u"endless.mid"_s).toStdString(), test::midiFile({endless}, 1, 0)));
    ASSERT_EQ(opener->open(cut, false), OpenResult::Opened);
    EXPECT_EQ(player->lyricAt(0), QString());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().contains(u"2 hours"_s));
}

// On the real-time output: the mailbox runs from Play and rests once nothing
// plays, and what the render thread posts as a file ends (the next playlist
// file) still arrives.
TEST(PlayerMailbox, RunsWhilePlayingAndDeliversTheEndsPost)
{
    QTemporaryDir dir;
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    auto engine = AudioEngine::create(o);
    Player player(engine.get());
    OpenPipeline opener(player);
    opener.open(writeRamp(dir.filePath(u"short.wav"_s), 44100, 2, 0.3), false);
    EXPECT_FALSE(player.mailboxRunning()) << "nothing plays yet";

    player.play();
    EXPECT_TRUE(player.mailboxRunning());
    player.pause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.mailboxRunning(); }, 5000)) << "paused: the mailbox rests";

    QSignalSpy advance(&player, &Player::playlistAdvanceRequested);
    player.setLooping(false);
    player.setPlaylistMode(true);
    player.play();
    EXPECT_TRUE(advance.wait(5000)) << "the end's post arrived";
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.mailboxRunning(); }, 5000));
}

// The loop control is the one way to change the loop: each write reaches the
// player and is told once by changed(), a write that changes nothing is not
// told, and the player's fall-back to the whole file is told too.
TEST_F(PlayerTest, LoopControlTellsEveryChangeOnce)
{
    ASSERT_EQ(opener->open(writeRamp(dir.filePath(u"c.wav"_s), 44100, 2, 2.0), false), OpenResult::Opened);
    LoopControl loop(*player);
    QSignalSpy changed(&loop, &LoopControl::changed);
    const std::int64_t last = 2 * 44100 * 4 - 1;

    loop.setRegion(44100, 88200);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(player->loopStart(), 44100);
    EXPECT_EQ(player->loopEnd(), 88200);
    loop.setEnd(132300);
    loop.setStart(4000);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(loop.start(), 4000);
    EXPECT_EQ(loop.end(), 132300);

    loop.setLooping(true); // already on
    loop.setHighlight(false); // already off
    EXPECT_EQ(changed.count(), 3);
    loop.setLooping(false);
    loop.setHighlight(true);
    EXPECT_EQ(changed.count(), 5);
    EXPECT_FALSE(player->looping());
    EXPECT_TRUE(loop.highlight());

    // Shorter than 0.1 s: the whole file, told by the write and by the fall-back.
    changed.clear();
    loop.setRegion(8000, 8400);
    EXPECT_EQ(loop.start(), 0);
    EXPECT_EQ(loop.end(), last);
    EXPECT_EQ(changed.count(), 2);
}
