#include "audio/Player.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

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
    QByteArray data;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { data.append(char(v)); data.append(char(v >> 8)); };
    const std::uint32_t bytes = std::uint32_t(frames) * std::uint32_t(channels) * 2;
    data.append("RIFF"); u32(36 + bytes); data.append("WAVEfmt "); u32(16); u16(1); u16(std::uint16_t(channels));
    u32(std::uint32_t(rate)); u32(std::uint32_t(rate * channels * 2)); u16(std::uint16_t(channels * 2)); u16(16);
    data.append("data"); u32(bytes);
    for (std::int32_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            u16(std::uint16_t(std::int16_t(k % 30000)));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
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
};

} // namespace

TEST_F(PlayerTest, OpensAFileWithTheWholeFileAsLoop)
{
    const QString path = writeRamp(dir.filePath(u"a.wav"_s), 44100, 2, 1.0);
    int order = 0, before = 0, after = 0;
    Player::Hooks hooks;
    hooks.beforeOpen = [&](const QString &) { before = ++order; };
    hooks.afterOpen = [&] { after = ++order; };
    player->setHooks(hooks);
    player->openFile(path, false);
    ASSERT_NE(player->playStream(), nullptr);
    ASSERT_NE(player->scanStream(), nullptr);
    EXPECT_EQ(player->streamLength(), 44100 * 4);
    EXPECT_EQ(player->frameCount(), 44100);
    EXPECT_EQ(player->loopStart(), 0u);
    EXPECT_EQ(player->loopEnd(), std::uint32_t(44100 * 4 - 1));
    EXPECT_EQ(player->baseSampleRate(), 44100.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_LT(before, after);

    // Another kind of file changes nothing; a file that cannot be decoded opens nothing.
    player->openFile(dir.filePath(u"notes.txt"_s), true);
    EXPECT_EQ(player->currentFile(), path);
    QFile junk(dir.filePath(u"broken.mp3"_s));
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    player->openFile(junk.fileName(), true);
    EXPECT_EQ(player->playStream(), nullptr);
    EXPECT_EQ(player->previousFile(), path);
    player->play(); // harmless with nothing open
}

TEST_F(PlayerTest, TransportTable)
{
    player->openFile(writeRamp(dir.filePath(u"t.wav"_s), 44100, 2, 3.0), true);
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
    player->openFile(writeRamp(dir.filePath(u"w.wav"_s), 44100, 2, 0.5), true);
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
    player->openFile(writeRamp(dir.filePath(u"l.wav"_s), 44100, 2, 2.0), false);
    QSignalSpy fallback(player.get(), &Player::loopFellBackToWholeFile);
    const std::uint32_t whole = std::uint32_t(player->streamLength() - 1);

    struct Row { const char *what; std::uint32_t start, end; bool kept; };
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
            EXPECT_EQ(player->loopStart(), 0u) << r.what;
            EXPECT_EQ(player->loopEnd(), whole) << r.what;
            EXPECT_EQ(fallback.count(), 1) << r.what;
        }
    }
}

TEST_F(PlayerTest, LoopsTheRegionAndRunsTheRestartHandler)
{
    player->openFile(writeRamp(dir.filePath(u"r.wav"_s), 44100, 2, 2.0), false);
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
    player->openFile(writeRamp(dir.filePath(u"s.wav"_s), 44100, 1, 0.2), true);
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
