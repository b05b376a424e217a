// The sound device going away while playing, through the real server: the sink
// unloaded (a headset unplugged) or the server stopped. The player pauses and
// says so, keeps where it was, and plays on from there once the device is back.
#include "ServerRecording.h"

#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace loopdeck;
using namespace loopdeck::test;

namespace {

class DeviceLoss : public SoundServerTest
{
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Device;
        std::string error;
        engine = audio::AudioEngine::create(o, &error);
        ASSERT_TRUE(engine) << error;
        player = std::make_unique<Player>(engine.get());
        const QString fixture = writeMusicLikeWav(dir.filePath(QStringLiteral("fixture.wav")), 4.0);
        const std::atomic<bool> abandon{false};
        Player::Load load = player->load(fixture, abandon);
        ASSERT_TRUE(load.file);
        player->install(fixture, std::move(*load.file));
        player->setLoopStart(4 * 44100);
        player->setLoopEnd(4 * 3 * 44100);
        player->playStream()->setPosition(4 * 44100);
    }

    void TearDown() override
    {
        player.reset();
        engine.reset();
        SoundServerTest::TearDown();
    }

    // Waits until `frames` more frames have left the output.
    bool plays(std::int64_t frames)
    {
        const std::int64_t from = player->playStream()->monitor().framesPublished();
        return QTest::qWaitFor([&] { return player->playStream()->monitor().framesPublished() >= from + frames; }, 5000);
    }

    // What reached the sink since the recorder (re)started: the peak of it,
    // once a fifth of a second more has left the output.
    float heardPeak()
    {
        plays(44100 / 5 + engine->latencyFrames());
        const std::vector<float> r = server.stopRecording();
        float peak = 0;
        for (float v : r)
            peak = std::max(peak, std::abs(v));
        return peak;
    }

    // Loses the device with `lose`, checks what the user is told and what
    // stays, brings it back with `restore` and plays on.
    void loseAndReturn(const std::function<bool()> &lose, const std::function<bool()> &restore)
    {
        QSignalSpy told(player.get(), &Player::outputProblem);
        player->play();
        ASSERT_TRUE(plays(44100 / 2));
        ASSERT_TRUE(lose());

        ASSERT_TRUE(QTest::qWaitFor([&] { return told.count() > 0; }, 10000)) << "the loss was never told";
        EXPECT_TRUE(told.first().first().toString().startsWith(QStringLiteral("The sound device was lost")))
            << told.first().first().toString().toStdString();
        EXPECT_FALSE(player->isPlaying());
        const std::int64_t pausedAt = player->playStream()->position();
        EXPECT_GT(pausedAt, 4 * 44100 + 4 * 44100 / 4) << "the position went back";
        EXPECT_EQ(player->loopStart(), 4 * 44100);
        EXPECT_EQ(player->loopEnd(), 4 * 3 * 44100);

        ASSERT_TRUE(restore());
        ASSERT_TRUE(server.startRecording());
        const qsizetype toldBefore = told.count();
        player->play();
        ASSERT_TRUE(player->isPlaying());
        EXPECT_GE(player->playStream()->position(), pausedAt) << "Play did not go on from where it stopped";
        EXPECT_GT(heardPeak(), 0.05f) << "nothing reached the device after it came back";
        EXPECT_EQ(told.count(), toldBefore) << told.last().first().toString().toStdString();
    }

    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Player> player;
};

} // namespace

TEST_F(DeviceLoss, UnloadedSinkPausesAndPlayGoesOnWhenItIsBack)
{
    loseAndReturn([&] { return server.unloadSink(); }, [&] { return server.loadSink(); });
}

TEST_F(DeviceLoss, StoppedServerPausesAndPlayGoesOnWhenItIsBack)
{
    loseAndReturn(
        [&] {
            server.stop();
            return true;
        },
        [&] {
            // Play while the server is away is refused with the reason; nothing
            // claims to play.
            QSignalSpy told(player.get(), &Player::outputProblem);
            player->play();
            const bool refused = !player->isPlaying() && told.count() == 1
                                 && told.first().first().toString().startsWith(QStringLiteral("The sound device could not be opened"));
            EXPECT_TRUE(refused);
            return refused && server.start();
        });
}
