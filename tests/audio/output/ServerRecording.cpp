/*
 * Builds both sides of a listening test and measures how far they differ. One synthesized WAV
 * feeds the command-line render, which gives the reference samples, and a live Player whose sound
 * is recorded from the server; the comparison then lines the two up. Positions are bytes of 16-bit
 * stereo, four to a frame, while sample vectors hold interleaved floats, two to a frame. Both
 * sides must get the same fixture, range, speed and pitch, or the comparison means nothing.
 */
#include "ServerRecording.h"

#include "WaveTestSupport.h"

#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace loopdeck::test {

void SoundServerTest::SetUp()
{
    // The skip and the assertions return from this function only, so an overriding SetUp has to
    // check IsSkipped() and HasFatalFailure() before it goes on.
    const QString missing = PulseServer::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << "no sound server to test with: " << missing.toStdString();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.start()) << server.error().toStdString();
}

void SoundServerTest::TearDown()
{
    // GoogleTest calls TearDown after a skipped or failed SetUp too, so this also runs for a
    // server that never started.
    server.stop();
}

QString writeMusicLikeWav(const QString &path, double seconds)
{
    const int rate = 44100;
    return writeWav(path, rate, 2, std::int64_t(seconds * rate), [rate](std::int64_t frame, int channel) {
        const double t = double(frame) / rate;
        double v = 0;
        // The right channel is tuned 1 % higher (196 Hz against 197.96 Hz), so swapped channels
        // would show. The weights 1/2 to 1/6 add up to 1.45; with 0.01 of noise and the factor 0.6
        // the peak stays below 0.88, so the clamp never cuts.
        const double partials[] = {196.0, 311.1, 523.3, 877.0, 1396.9};
        for (int k = 0; k < 5; ++k)
            v += std::sin(2 * M_PI * (partials[k] * (1 + 0.01 * channel)) * t + k)
                 * (0.5 + 0.5 * std::sin(2 * M_PI * (0.7 + 0.45 * k) * t)) / (k + 2);
        // Noise from the frame number alone, the same in every run.
        std::uint32_t x = std::uint32_t(frame) * 2654435761u + std::uint32_t(channel) * 40503u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        v += (double(x & 0xffff) / 65535.0 - 0.5) * 0.02;
        return std::int16_t(std::lround(std::clamp(v * 0.6, -1.0, 1.0) * 32000));
    });
}

std::vector<float> renderWithCli(const QString &fixture, std::int64_t start, std::int64_t end, int loops,
                                 double speed, double pitch)
{
    const QString out = fixture + u".render.raw"_s;
    QProcess cli;
    cli.start(QStringLiteral(LOOPDECK_CLI),
              {QStringLiteral("render"), fixture, QStringLiteral("--start"), QString::number(start),
               QStringLiteral("--end"), QString::number(end), QStringLiteral("--loops"), QString::number(loops),
               QStringLiteral("--speed"), QString::number(speed), QStringLiteral("--pitch"), QString::number(pitch),
               QStringLiteral("-o"), out});
    // A render that fails marks the test as failed here, and the empty result lets the caller
    // stop.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        ADD_FAILURE() << "loopdeck-cli render failed: " << cli.readAllStandardError().toStdString();
        return {};
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        // Full scale becomes 1.0, as in the recording: 16384 gives 0.5.
        samples[i] = float(v) / 32768.0f;
    }
    return samples;
}

bool playLoop(PulseServer &server, const QString &fixture, std::int64_t start, std::int64_t end, int passes,
              double speed, double pitch, float volume, PlayedLoop &played)
{
    audio::AudioEngine::Options o;
    o.output = audio::AudioEngine::Output::Device;
    // This test is about what arrives, not how soon: a buffer no busy machine
    // outruns.
    o.latency = audio::AudioEngine::Latency::Safe;
    std::string error;
    const auto engine = audio::AudioEngine::create(o, &error);
    if (!engine) {
        played.failure = QStringLiteral("the server's default device did not open: ") + QString::fromStdString(error);
        return false;
    }
    // Declared after the engine, so it is destroyed first, while the engine pointer it was given
    // is still valid.
    Player player(engine.get());
    const std::atomic<bool> abandon{false};
    Player::Load load = player.load(fixture, abandon);
    if (!load.file) {
        played.failure = load.failure;
        return false;
    }
    player.install(fixture, std::move(*load.file));
    player.setLoopStart(start);
    player.setLoopEnd(end);
    audio::TempoStream *stream = player.playStream();
    // Tempo is the change from normal speed in percent: 75 gives -25, and 100 gives 0.
    stream->setAttribute(audio::Attribute::Tempo, float(speed - 100));
    stream->setAttribute(audio::Attribute::TempoPitch, float(pitch));
    stream->setAttribute(audio::Attribute::Volume, volume);
    stream->setPosition(start);
    if (!server.startRecording()) {
        played.failure = QStringLiteral("parec did not start");
        return false;
    }
    player.play();
    // Until the passes have left the output, gone through the device and a
    // little more has reached the recorder.
    const double framesPerPass = double(end - start) / 4 / (speed / 100.0);
    // At 50 % a loop of 35280 bytes is 8820 source frames and 17640 output frames; 11 passes make
    // 194040, plus the latency and half a second.
    const auto needed = std::int64_t(framesPerPass * passes) + engine->latencyFrames() + engine->rate() / 2;
    const int patienceMs = int(needed * 1000 / engine->rate()) * 3 + 5000;
    const bool heard = QTest::qWaitFor([&] { return stream->monitor().framesPublished() >= needed; }, patienceMs);
    // Taken before the player stops, so stopping is not part of the recording, and also after a
    // timeout.
    played.recording = server.stopRecording();
    played.underruns = long(engine->underruns());
    played.realtime = engine->realtime();
    player.stop();
    if (!heard)
        played.failure = QStringLiteral("the output did not play the passes within %1 ms").arg(patienceMs);
    return heard;
}

Comparison compareHeard(const std::vector<float> &recording, const std::vector<float> &reference, std::size_t frames)
{
    Comparison c;
    const std::size_t recFrames = recording.size() / 2;
    std::size_t onset = 0;
    while (onset < recFrames && std::abs(recording[2 * onset]) < 1e-3f && std::abs(recording[2 * onset + 1]) < 1e-3f)
        ++onset;
    const std::size_t window = 2048, search = 2048;
    // Keeps every lag tried below inside the recording; an entirely silent recording ends here
    // too, with found still false.
    if (onset + search + window >= recFrames || window >= reference.size() / 2)
        return c;
    double best = -1;
    // The offset is unsigned and would wrap below zero for an early onset.
    const std::size_t from = onset > search ? onset - search : 0;
    for (std::size_t lag = from; lag <= onset + search; ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < window; ++i) {
            dot += double(recording[2 * (lag + i)]) * reference[2 * i];
            energy += double(recording[2 * (lag + i)]) * recording[2 * (lag + i)];
        }
        // Dividing by the recording's own energy keeps a louder stretch from beating the true
        // match. The reference's energy is the same at each lag, so it can be left out.
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            c.offset = lag;
        }
    }
    if (c.offset + frames > recFrames || frames * 2 > reference.size())
        return c;
    double dot = 0, energy = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        dot += double(recording[2 * c.offset + i]) * reference[i];
        energy += double(reference[i]) * reference[i];
    }
    c.gain = energy > 0 ? dot / energy : 0;
    c.found = true;
    // The value `frames` means that no frame was bad.
    c.firstBadFrame = frames;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        const double e = std::abs(recording[2 * c.offset + i] - c.gain * reference[i]);
        if (e > c.worstError)
            c.worstError = e;
        if (e > 2e-3 && c.firstBadFrame == frames)
            c.firstBadFrame = i / 2;
    }
    return c;
}

} // namespace loopdeck::test
