// The output through a private PulseAudio server, as a user hears it, against
// mpv in the same run:
//  - load: SECONDS (default 600) of a loop at 75 % with +2 semitones and every
//    effect on, while two CPU-bound processes run at our priority; underruns
//    counted from PortAudio's status flags and as gaps (runs of exact silence)
//    in the sink's recording; mpv (--ao=pulse, same speed and pitch through its
//    rubberband filter) plays into a second sink meanwhile and its recording is
//    counted the same way.
//  - latency at Normal: from Play to the first sound, and from a volume change
//    (as a key would make it) to the first changed sample, both found in the
//    recording. The recorder's own buffering (20 ms asked) is in both figures.
//
// Usage: bench_output_server [SECONDS [low|normal|safe]]
#include "EveryEffect.h"
#include "PulseServer.h"

#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/PcmFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;

QString writeMusic(const QString &path, int seconds)
{
    std::vector<std::int16_t> s(std::size_t(seconds) * kRate * 2);
    std::uint32_t x = 1;
    for (std::size_t f = 0; f < s.size() / 2; ++f) {
        const double t = double(f) / kRate;
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            const double partials[] = {196.0, 311.1, 523.3, 877.0, 1396.9};
            for (int k = 0; k < 5; ++k)
                v += std::sin(2 * M_PI * partials[k] * (1 + 0.01 * c) * t + k) * (0.6 + 0.4 * std::sin(2 * M_PI * (0.7 + 0.45 * k) * t)) / (k + 2);
            x = x * 1664525u + 1013904223u;
            v += (double(x >> 16) / 65535.0 - 0.5) * 0.02;
            s[2 * f + std::size_t(c)] = std::int16_t(std::lround(std::clamp(v * 0.5, -1.0, 1.0) * 32000));
        }
    }
    std::string error;
    audio::writeWavFile(QFile::encodeName(path).toStdString(), {kRate, 2}, s.data(), std::int64_t(s.size() / 2), &error);
    return path;
}

std::vector<float> readFloats(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray b = f.readAll();
    std::vector<float> v(std::size_t(b.size()) / 8 * 2);
    std::memcpy(v.data(), b.constData(), v.size() * 4);
    return v;
}

// Runs of at least 64 frames of exact silence between the first and the last
// sound: the player's signal is never exactly zero for that long.
int gaps(const std::vector<float> &r)
{
    const std::size_t frames = r.size() / 2;
    std::size_t first = 0, last = frames;
    while (first < frames && r[2 * first] == 0 && r[2 * first + 1] == 0)
        ++first;
    while (last > first && r[2 * (last - 1)] == 0 && r[2 * (last - 1) + 1] == 0)
        --last;
    int count = 0;
    std::size_t run = 0;
    for (std::size_t i = first; i < last; ++i) {
        run = (r[2 * i] == 0 && r[2 * i + 1] == 0) ? run + 1 : 0;
        if (run == 64)
            ++count;
    }
    return count;
}

QProcess *startProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                       const QString &out = {})
{
    auto *p = new QProcess;
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(program, args);
    p->waitForStarted(5000);
    return p;
}

void stopProcess(QProcess *p)
{
    p->terminate();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
    }
    delete p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    test::PulseServer server;
    if (!test::PulseServer::missingTools().isEmpty() || !server.start()) {
        std::fprintf(stderr, "no private sound server: %s\n", qPrintable(server.error() + test::PulseServer::missingTools()));
        return 1;
    }
    QTemporaryDir dir;
    const QString music = writeMusic(dir.filePath(u"music.wav"_s), 20);

    audio::AudioEngine::Options o;
    o.output = audio::AudioEngine::Output::Device;
    const QString latency = argc > 2 ? QString::fromLocal8Bit(argv[2]) : u"normal"_s;
    o.latency = latency == u"low"_s    ? audio::AudioEngine::Latency::Low
                : latency == u"safe"_s ? audio::AudioEngine::Latency::Safe
                                       : audio::AudioEngine::Latency::Normal;
    std::string error;
    auto engine = audio::AudioEngine::create(o, &error);
    if (!engine) {
        std::fprintf(stderr, "the device did not open: %s\n", error.c_str());
        return 1;
    }
    Player player(engine.get());
    const std::atomic<bool> abandon{false};
    Player::Load load = player.load(music, abandon);
    player.install(music, std::move(*load.file));
    std::printf("device latency %.1f ms, render ahead %d ms, real-time render thread: %s\n",
                engine->latencyFrames() * 1000.0 / kRate, engine->aheadMilliseconds(), engine->realtime() ? "yes" : "no");

    // Latency: Play to sound, then a volume change to the first changed sample.
    server.startRecording();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(500);
    const qint64 playAt = clock.elapsed();
    player.play();
    QTest::qWait(1000);
    const qint64 changeAt = clock.elapsed();
    player.playStream()->setAttribute(audio::Attribute::Volume, 0.0f);
    QTest::qWait(600);
    const std::vector<float> lat = server.stopRecording();
    player.pause();
    std::size_t onset = 0;
    while (onset < lat.size() / 2 && std::abs(lat[2 * onset]) < 1e-4f)
        ++onset;
    // The recording's start is not the clock's, so Play's own latency is not
    // measured here; what is: how much later than Play's the change of volume
    // (to 0, exact silence after its ramp) is heard, i.e. the sound already
    // rendered ahead when a key is pressed.
    std::size_t changed = onset + 4410;
    for (std::size_t run = 0; changed < lat.size() / 2 && run < 64; ++changed)
        run = (lat[2 * changed] == 0 && lat[2 * changed + 1] == 0) ? run + 1 : 0;
    changed -= 64;
    std::printf("a volume change is heard %.1f ms later than Play is (Play to sound: about the device latency)\n",
                (double(changed) - double(onset)) / kRate * 1000.0 - double(changeAt - playAt));
    player.playStream()->setAttribute(audio::Attribute::Volume, 1.0f);

    // Load.
    player.playStream()->setAttribute(audio::Attribute::Tempo, -25.0f);
    player.playStream()->setAttribute(audio::Attribute::TempoPitch, 2.0f);
    EffectsControl fx([&player] { return player.playStream(); });
    switchOnEveryEffect(fx);
    server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=mpv_out"_s, u"rate=44100"_s,
                  u"format=float32le"_s, u"channels=2"_s});
    const QProcessEnvironment env = server.environment();
    QProcess *mpvRecorder = startProcess(u"parec"_s, {u"--device=mpv_out.monitor"_s, u"--format=float32le"_s,
                                                      u"--rate=44100"_s, u"--channels=2"_s, u"--raw"_s,
                                                      u"--latency-msec=20"_s},
                                         env, dir.filePath(u"mpv.raw"_s));
    server.startRecording();
    QProcess *busy1 = startProcess(u"sh"_s, {u"-c"_s, u"while :; do :; done"_s}, env);
    QProcess *busy2 = startProcess(u"sh"_s, {u"-c"_s, u"while :; do :; done"_s}, env);
    const std::uint64_t underrunsBefore = engine->underruns();
    player.play();
    QProcess *mpv = startProcess(u"mpv"_s, {u"--no-video"_s, u"--no-config"_s, u"--ao=pulse"_s,
                                            u"--audio-device=pulse/mpv_out"_s, u"--speed=0.75"_s,
                                            u"--af=rubberband=pitch-scale=1.122462"_s, u"--loop-file=inf"_s, music},
                                 env);
    QTest::qWait(seconds * 1000);
    player.pause();
    stopProcess(mpv);
    stopProcess(busy1);
    stopProcess(busy2);
    const std::vector<float> ours = server.stopRecording();
    stopProcess(mpvRecorder);
    const std::vector<float> theirs = readFloats(dir.filePath(u"mpv.raw"_s));
    std::printf("%d s at 75 %%, +2 semitones, every effect, two busy loops:\n", seconds);
    std::printf("  loopdeck: %llu underruns reported, %d gaps in %.1f s recorded\n",
                static_cast<unsigned long long>(engine->underruns() - underrunsBefore), gaps(ours),
                double(ours.size()) / 2 / kRate);
    std::printf("  mpv:      %d gaps in %.1f s recorded\n", gaps(theirs), double(theirs.size()) / 2 / kRate);
    return 0;
}
