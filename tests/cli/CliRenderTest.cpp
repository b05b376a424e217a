// loopdeck-cli as a user runs it: real processes, real files.
#include "CliTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace loopdeck::test;

TEST(CliRender, LoopsTheRangeExactlyAtFullSpeed)
{
    // Renders a part of the file three times over and compares it, byte for byte, with a plain
    // decode of the same part.
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    ASSERT_TRUE(QFile::exists(in));
    const QString region = dir.filePath(u"region.wav"_s);
    const QString looped = dir.filePath(u"looped.wav"_s);
    // 0.5 s … 1.25 s of 44.1 kHz stereo, three passes.
    const qint64 start = 88200, end = 220500, bytes = end - start;
    // Positions are bytes, four to a stereo frame: 0.5 × 44100 × 4 = 88200, and the range is
    // 132300 bytes long. This decode is the reference for one pass.
    ASSERT_EQ(cli({u"decode"_s, in, u"--start"_s, QString::number(start), u"--end"_s, QString::number(end), u"-o"_s, region}).code, 0);
    const CliResult r = cli({u"render"_s, in, u"--start"_s, QString::number(start), u"--end"_s, QString::number(end),
                       u"--loops"_s, u"3"_s, u"-o"_s, looped});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray once = pcmOf(region);
    const QByteArray all = pcmOf(looped);
    ASSERT_EQ(all.size(), 3 * bytes);
    // 441 frames of four bytes make 1764 bytes, so the cut falls on a frame border.
    const qint64 seam = 44100 / 100 * 4; // the last 10 ms before a seam may differ
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(all.mid(pass * bytes, bytes - seam), once.left(bytes - seam)) << "pass " << pass;
    // No seam follows the last pass, so its tail must match the reference as well.
    EXPECT_EQ(all.right(seam), once.right(seam)) << "the last pass ends untouched";
}

// Renders the whole 3 s file and checks the length alone: 75 % stretches 132300 frames to 176400,
// 200 % halves them to 66150 despite the pitch change, and a rate of 1.5 leaves 88200.
TEST(CliRender, SpeedAndRateScaleTheLength)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    struct Case { QStringList args; double factor; };
    const Case cases[] = {
        {{u"--speed"_s, u"75"_s}, 1 / 0.75},
        {{u"--speed"_s, u"200"_s, u"--pitch"_s, u"-3.5"_s}, 0.5},
        {{u"--rpm"_s, u"1.5"_s}, 1 / 1.5},
    };
    for (const Case &c : cases) {
        const QString out = dir.filePath(u"o.wav"_s);
        const CliResult r = cli(QStringList{u"render"_s, in, u"-o"_s, out} + c.args);
        // The cases share one output path, so a failed run must stop the test here, or the
        // previous case's file could be measured.
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const double frames = double(pcmOf(out).size()) / 4;
        EXPECT_NEAR(frames, 3.0 * 44100 * c.factor, 1.0) << c.args.join(u' ').toStdString();
    }
}

TEST(CliRender, FailuresExitNonZeroWithOneLine)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    const QString out = dir.filePath(u"o.wav"_s);
    const QList<QStringList> bad = {
        {u"render"_s, in},
        {u"render"_s, in, u"--speed"_s, u"20"_s, u"-o"_s, out},
        {u"render"_s, in, u"--start"_s, u"1000"_s, u"--end"_s, u"10"_s, u"-o"_s, out},
        {u"render"_s, dir.filePath(u"missing.mp3"_s), u"-o"_s, out},
        {u"render"_s, in, u"-o"_s, dir.filePath(u"no/such/dir/o.wav"_s)},
        {u"frobnicate"_s},
    };
    for (const QStringList &args : bad) {
        const CliResult r = cli(args);
        // cli gives -1 for a crash, which is non-zero too; it is the line count below that asks
        // for an orderly message.
        EXPECT_NE(r.code, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}

namespace {

// A 16-bit mono WAV of `seconds` silence with a 5 ms 3 kHz burst at `burstAt` s.
QString writeBurst(const QString &path, double seconds, double burstAt)
{
    const int rate = 44100;
    QVector<qint16> s(int(seconds * rate), 0);
    // half is 44100 / 400 = 110 in whole numbers, so the burst covers 221 samples around c. The
    // loop writes on both sides of c, so burstAt must keep that distance from both ends.
    const int c = int(burstAt * rate), half = rate / 400;
    // Envelope and tone both reach 1 at k = 0, which makes sample c the one highest point, 28000,
    // for a peak search to find.
    for (int k = -half; k <= half; ++k)
        s[c + k] = qint16(28000 * (0.5 + 0.5 * std::cos(M_PI * k / half)) * std::cos(2 * M_PI * 3000.0 * k / rate));
    return writeMonoWav(path, s);
}

} // namespace

// The trainer climbs from 75 to 100 in steps of 5 with two passes at each speed, 12 passes in all.
// The distance from one burst to the next is the length of a pass.
TEST(CliRender, SpeedTrainerPassesLastWhatTheirSpeedsSay)
{
    QTemporaryDir dir;
    // The loop is 1 s … 3 s; its start carries the burst, so each pass begins with one.
    const QString in = writeBurst(dir.filePath(u"burst.wav"_s), 6.0, 1.0);
    const QString out = dir.filePath(u"trainer.wav"_s);
    // The input is mono with two bytes a sample, so 88200 and 264600 are 1 s and 3 s.
    const CliResult r = cli({u"render"_s, in, u"--start"_s, u"88200"_s, u"--end"_s, u"264600"_s, u"--loops"_s, u"12"_s,
                             u"--trainer"_s, u"speed,75,100,5,2,continue"_s, u"-o"_s, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray pcm = pcmOf(out);
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    QList<qsizetype> peaks;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 8000) {
            qsizetype best = i;
            // The first sample over the threshold need not be the peak, so the highest of the next
            // 800 samples is taken.
            for (qsizetype j = i; j < std::min(n, i + 800); ++j)
                if (std::abs(s[j]) > std::abs(s[best]))
                    best = j;
            peaks.append(best);
            // Skips a quarter of a second so that the rest of this burst is not counted again; the
            // shortest pass lasts 2 s, so the next burst is not missed.
            i = best + 44100 / 4;
        }
    }
    const int speeds[] = {75, 75, 80, 80, 85, 85, 90, 90, 95, 95, 100, 100};
    ASSERT_EQ(peaks.size(), 12);
    for (int k = 0; k + 1 < peaks.size(); ++k) {
        const double seconds = double(peaks[k + 1] - peaks[k]) / 44100;
        // At 75 % the 2 s range lasts 2.667 s, at 100 % 2 s; 5 ms either way is allowed.
        EXPECT_NEAR(seconds, 2.0 * 100 / speeds[k], 0.005) << "pass " << k << " at " << speeds[k] << " %";
    }
    EXPECT_NEAR(double(n - peaks.last()) / 44100, 2.0, 0.005) << "the last pass ends with the range";
}

TEST(CliRender, PitchTrainerPassesCarryTheirKey)
{
    QTemporaryDir dir;
    // A steady 440 Hz tone, 3 s, mono.
    QVector<qint16> tone(44100 * 3);
    for (int i = 0; i < tone.size(); ++i)
        tone[i] = qint16(16000 * std::sin(2 * M_PI * 440.0 * i / 44100));
    const QString in = writeMonoWav(dir.filePath(u"tone.wav"_s), tone);
    const QString out = dir.filePath(u"keys.wav"_s);
    // -2 … +2 semitones, one pass each, with a fine tune of +0.10.
    const CliResult r = cli({u"render"_s, in, u"--start"_s, u"44100"_s, u"--end"_s, u"220500"_s, u"--loops"_s, u"5"_s,
                             u"--trainer"_s, u"pitch,-2,2,1,1,continue"_s, u"--pitch"_s, u"0.1"_s, u"-o"_s, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray pcm = pcmOf(out);
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // The range is 176400 bytes, or 88200 mono samples. A key change must not alter the length, so
    // pass k starts at k × 88200.
    const qsizetype pass = 88200; // 2 s per pass at full speed
    ASSERT_EQ(pcm.size() / 2, 5 * pass);
    for (int k = 0; k < 5; ++k) {
        // Interpolated rising zero crossings over the middle of the pass.
        double first = -1, last = -1;
        int crossings = 0;
        // Only the middle half is measured, to stay clear of the seams.
        for (qsizetype i = k * pass + pass / 4; i < k * pass + 3 * pass / 4; ++i) {
            if (s[i - 1] < 0 && s[i] >= 0) {
                // A straight line between the two samples places the crossing: -300 followed by
                // 100 puts it 0.75 of a sample after i - 1. The divisor is above zero because the
                // signs differ.
                const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
                if (first < 0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        // N crossings enclose N - 1 periods.
        const double hz = (crossings - 1) * 44100.0 / (last - first);
        // Pass 0 is 1.9 semitones down, about 394.3 Hz; pass 2 has the fine tune alone, about
        // 442.5 Hz.
        const double expected = 440.0 * std::pow(2.0, (k - 2 + 0.1) / 12.0);
        // The difference is in cents, 100 to a semitone, so losing the 0.1 fine tune would show as
        // 10.
        EXPECT_NEAR(1200 * std::log2(hz / expected), 0.0, 1.0) << "pass " << k;
    }
}
