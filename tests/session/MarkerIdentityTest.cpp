#include "session/MarkerIdentity.h"
#include "session/Session.h"

#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/SourceFactory.h"
#include "identity/FingerprintIndex.h"
#include "markers/MarkerDocument.h"
#include "waveform/WaveformScan.h"

#include "WaveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A piece of music made up from a seed: a melody of quarter-second notes with
// overtones over a bass that changes every second, and a noise hit every half
// second. Notes from `sharedUntil` seconds on come from `laterSeed`, so two
// pieces can share their first seconds and nothing after.
std::int16_t piece(std::uint32_t seed, std::uint32_t laterSeed, double sharedUntil, std::int64_t frame, int channel)
{
    static const double scale[] = {220.0, 246.9, 277.2, 329.6, 370.0, 440.0, 493.9, 554.4, 659.3, 740.0};
    const double t = double(frame) / kRate;
    const std::uint32_t s = t < sharedUntil ? seed : laterSeed;
    const auto note = std::uint32_t(t * 4);
    const double inNote = t - note / 4.0;
    const double f = scale[mix(s * 7919U + note) % 10];
    const double bass = scale[mix(s * 104729U + std::uint32_t(t)) % 5] / 2;
    double v = 0;
    for (int k = 1; k <= 3; ++k)
        v += std::sin(2 * kPi * f * k * t) / k;
    v *= 0.35 * std::exp(-inNote * 5);
    v += 0.25 * std::sin(2 * kPi * bass * t);
    const double inHit = t - std::floor(t * 2) / 2;
    if (inHit < 0.03)
        v += 0.3 * (double(mix(std::uint32_t(frame) ^ s) % 2001) / 1000.0 - 1.0) * (1 - inHit / 0.03);
    return std::int16_t(std::lround(std::clamp(v * (channel ? 0.9 : 1.0), -1.0, 1.0) * 20000));
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-nostdin"_s, u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class MarkerIdentityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        auto engine = audio::AudioEngine::create(o);
        ASSERT_TRUE(engine);
        data = DataFolder(dir.filePath(u"data/"_s));
        ASSERT_TRUE(data.create());
        session = std::make_unique<Session>(std::move(engine), data);
        session->setAsker([this](const QString &question, Choices) {
            asked.append(question);
            return answer;
        });
        original = test::writeWav(dir.filePath(u"take 3.wav"_s), kRate, 2, std::int64_t(kRate) * 30,
                                  [](std::int64_t f, int c) { return piece(3, 3, 1e9, f, c); });
    }

    // Opens the file and waits until its scan has ended (and anything it offers was asked).
    void openAndScan(const QString &path)
    {
        QSignalSpy finished(&session->scan(), &WaveformScan::finished);
        ASSERT_EQ(session->open(path, false), OpenResult::Opened);
        ASSERT_TRUE(finished.wait(60000)) << qPrintable(path);
    }

    // The original with markers at these seconds, stored.
    void storeOriginal()
    {
        openAndScan(original);
        for (const double s : kMarkerSeconds)
            session->markers().addMarker(std::int64_t(std::llround(s * kRate)) * 4, false, true);
        ASSERT_TRUE(session->markers().storeMarkers(session->asker()));
        asked.clear();
    }

    // Where the shown markers are, in seconds of the open file.
    std::vector<double> shownSeconds() const
    {
        const Player &player = session->player();
        std::vector<double> out;
        for (const std::int64_t p : session->markers().markers().sortedMarkerPositions())
            out.push_back(double(p / player.channelInfo().bytesPerFrame()) / player.channelInfo().rate);
        return out;
    }

    QString offer() const { return MarkerIdentity::offerQuestion(u"take 3.wav"_s); }
    QStringList storesIn() const { return QDir(data.markersFolder()).entryList({u"*.owner"_s}, QDir::Files); }

    static constexpr double kMarkerSeconds[] = {3.0, 10.5, 22.25};

    QTemporaryDir dir;
    DataFolder data;
    std::unique_ptr<Session> session;
    QStringList asked;
    Answer answer = Answer::Yes;
    QString original;
};

} // namespace

// A renamed and a moved copy are the same sound: the offer names the file the
// markers came from, Yes puts them where they were, to the byte, into this
// file's own store; the old store stays as it was. No leaves this file without.
// The sound is known from the scan's one decode, or from its cache record.
TEST_F(MarkerIdentityTest, RenamedOrMovedCopyIsOfferedTheMarkers)
{
    int decodes = 0;
    session->scan().setStreamFactory([&](const QString &path) {
        ++decodes;
        return audio::openDecodeStream(QFile::encodeName(path).toStdString());
    });
    storeOriginal();
    EXPECT_EQ(decodes, 1);
    const std::vector<std::int64_t> positions = session->markers().markers().sortedMarkerPositions();
    const QString oldStore = session->markers().store().pathFor(original, session->player().streamLength());
    const QByteArray oldBytes = [&] { QFile f(oldStore); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    ASSERT_FALSE(oldBytes.isEmpty());

    ASSERT_TRUE(QDir(dir.path()).mkpath(u"moved"_s));
    const QString renamed = dir.filePath(u"Solo - take 3.wav"_s);
    const QString moved = dir.filePath(u"moved/Solo - take 3 (2).wav"_s);
    ASSERT_TRUE(QFile::copy(original, renamed));
    ASSERT_TRUE(QFile::copy(original, moved));

    answer = Answer::No;
    openAndScan(renamed);
    EXPECT_EQ(decodes, 2) << "one decode: the scan's";
    EXPECT_EQ(asked, QStringList{offer()});
    EXPECT_TRUE(session->markers().markers().markers().empty());
    EXPECT_EQ(storesIn().size(), 1) << "nothing copied on No";

    answer = Answer::Yes;
    for (const QString &copy : {renamed, moved}) {
        SCOPED_TRACE(copy.toStdString());
        asked.clear();
        openAndScan(copy);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(decodes, copy == renamed ? 2 : 3) << "the renamed file's peaks and sound come from its cache";
        EXPECT_FALSE(session->markers().hasUnsavedChanges()) << "read from this file's own store";
        EXPECT_EQ(session->markers().markers().sortedMarkerPositions(), positions);
        EXPECT_TRUE(QFile::exists(session->markers().store().pathFor(copy, session->player().streamLength())));
    }
    QFile f(oldStore);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), oldBytes) << "the old store stays";

    // A file whose store exists is not asked about again.
    asked.clear();
    openAndScan(original);
    EXPECT_TRUE(asked.isEmpty());
}

// Re-encoded copies (other formats, bitrates and rates; one with a pause added
// before the music) are offered the markers, and they land within 5 ms of the
// same music.
TEST_F(MarkerIdentityTest, ReEncodedCopiesGetTheMarkersAtTheSameMusic)
{
    storeOriginal();
    const QString snapshot = dir.filePath(u"markers-after-store"_s);
    ASSERT_TRUE(QDir().mkpath(snapshot));
    for (const QString &name : QDir(data.markersFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(data.markersFolder() + name, snapshot + u'/' + name));

    struct Case
    {
        const char *file;
        QStringList args;
        double pause; // seconds of silence before the music in the decoded copy
    };
    const QString in = original;
    const Case cases[] = {
        {"copy.flac", {u"-i"_s, in, u"-c:a"_s, u"flac"_s}, 0},
        {"copy48k.flac", {u"-i"_s, in, u"-ar"_s, u"48000"_s, u"-c:a"_s, u"flac"_s}, 0},
        {"copy128.mp3", {u"-i"_s, in, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s}, 0},
        // Without the encoder's header its delay (1105 samples) cannot be
        // trimmed: the music starts that much later in the decoded copy.
        {"copy64.mp3", {u"-i"_s, in, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"64k"_s, u"-write_xing"_s, u"0"_s},
         1105.0 / kRate},
        {"copy.ogg", {u"-i"_s, in, u"-c:a"_s, u"libvorbis"_s, u"-q:a"_s, u"3"_s}, 0},
        {"copy.m4a", {u"-i"_s, in, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"128k"_s}, 0},
        {"paused.mp3", {u"-i"_s, in, u"-af"_s, u"adelay=137:all=1"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"160k"_s}, 0.137},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString copy = dir.filePath(QString::fromUtf8(c.file));
        ASSERT_TRUE(ffmpeg(c.args + QStringList{copy}));
        // Every copy meets the original's store alone.
        QDir(data.markersFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data.markersFolder()));
        for (const QString &name : QDir(snapshot).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(snapshot + u'/' + name, data.markersFolder() + name));
        asked.clear();
        openAndScan(copy);
        EXPECT_EQ(asked, QStringList{offer()});
        const std::vector<double> shown = shownSeconds();
        ASSERT_EQ(shown.size(), std::size(kMarkerSeconds));
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR(shown[i], kMarkerSeconds[i] + c.pause, 0.005) << "marker " << i;
    }
}

// Another recording is not offered the markers: another piece of the same
// length, and a take that shares only its first eight seconds.
TEST_F(MarkerIdentityTest, DifferentRecordingsAreNotOffered)
{
    storeOriginal();
    const QString other = test::writeWav(dir.filePath(u"other.wav"_s), kRate, 2, std::int64_t(kRate) * 30,
                                         [](std::int64_t f, int c) { return piece(11, 11, 1e9, f, c); });
    const QString take = test::writeWav(dir.filePath(u"take 4.wav"_s), kRate, 2, std::int64_t(kRate) * 30,
                                        [](std::int64_t f, int c) { return piece(3, 4, 8, f, c); });
    for (const QString &file : {other, take}) {
        SCOPED_TRACE(file.toStdString());
        openAndScan(file);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_TRUE(session->markers().markers().markers().empty());
    }
}

// An index that is not one is ignored and made anew from the fingerprints
// beside the stores; a line it cannot read is kept when it is written again.
TEST_F(MarkerIdentityTest, DamagedIndexIsRebuiltAndDamagedLinesKept)
{
    storeOriginal();
    FingerprintIndex index(data.markersFolder());
    const QString renamed = dir.filePath(u"renamed.wav"_s);
    ASSERT_TRUE(QFile::copy(original, renamed));
    {
        QFile f(index.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\x00\xff garbage, not an index\r\n", 26);
    }
    openAndScan(renamed);
    EXPECT_EQ(asked, QStringList{offer()});
    EXPECT_EQ(session->markers().markers().count(), int(std::size(kMarkerSeconds)));

    QFile f(index.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    EXPECT_TRUE(text.startsWith("loopdeck-fingerprint-index 1\r\n"));
    EXPECT_EQ(text.count('\n'), 3) << "the header and both stores";

    // A line of another kind stays through the next write.
    text += "a line from elsewhere\twith\tfields\r\n";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    const QString again = dir.filePath(u"again.wav"_s);
    ASSERT_TRUE(QFile::copy(original, again));
    asked.clear();
    openAndScan(again);
    EXPECT_EQ(asked.size(), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    text = f.readAll();
    EXPECT_TRUE(text.contains("a line from elsewhere\twith\tfields\r\n"));
    EXPECT_EQ(text.count('\n'), 5);
}
