// loopdeck-cli with the effect presets: listing them and rendering with one.
#include "presets/PresetStore.h"

#include "CliTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;
using namespace loopdeck::test;

namespace {

// Runs the `presets` and `render` commands on temporary data folders and judges the sound by its
// PCM bytes, length or loudness. A plain decode or another render of the same fixture serves as
// the reference. Tests that need their own presets save them to presets.dat in the folder that
// later runs get as --data-dir; until then the runs see the defaults. The helper here measures one
// channel of interleaved 16-bit stereo: of samples 0 to 3, channel 1 takes 1 and 3.
double channelRms(const QByteArray &pcm, int channel)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = channel; i < n; i += 2, ++count)
        sum += double(s[i]) * s[i];
    // Without samples the divisor is 1, so the result is 0 and not 0 / 0.
    return std::sqrt(sum / double(std::max<qsizetype>(1, count)));
}

} // namespace

TEST(CliPresets, ListsTheDefaultsWhenTheDataFolderHasNone)
{
    QTemporaryDir dir;
    const CliResult r = cli({u"presets"_s, u"--data-dir"_s, dir.path()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Without trimming, the final newline would add an empty last item to the split.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 22);
    // The list counts from 0 and the records from 1, so item 1 is record 2. Record 5 is an empty
    // slot: its number and two tabs.
    EXPECT_EQ(lines.at(1), "2\tRock\tequalizer");
    EXPECT_EQ(lines.at(4), "5\t\t");
    EXPECT_EQ(lines.at(14), "15\t75%\tspeed 75%");
    EXPECT_TRUE(lines.at(21).startsWith("22\tsettings on close"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "the command line writes nothing";
}

TEST(CliPresets, RenderAppliesARecordInItsRenderForms)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    const QString plain = dir.filePath(u"plain.wav"_s);
    ASSERT_EQ(cli({u"decode"_s, in, u"-o"_s, plain}).code, 0);

    // "No FX": what the file holds, sample for sample.
    const QString out = dir.filePath(u"out.wav"_s);
    CliResult r = cli({u"render"_s, in, u"--preset"_s, u"No FX"_s, u"--data-dir"_s, dir.path(), u"-o"_s, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pcmOf(out), pcmOf(plain));

    // "75%" by number: a third longer.
    r = cli({u"render"_s, in, u"--preset"_s, u"15"_s, u"--data-dir"_s, dir.path(), u"-o"_s, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A stereo frame is 4 bytes, and 132300 / 0.75 is 176400 frames; one frame of rounding is
    // allowed.
    EXPECT_NEAR(double(pcmOf(out).size()) / 4, 3.0 * 44100 / 0.75, 1.0);

    // A saved slot: only the balance of the volume reaches the file, and its RPM
    // is heard although its speed is off.
    PresetStore store;
    store.createPresetTable(dir.filePath(u"presets.dat"_s));
    PresetValues v;
    v.name = u"Left soft"_s;
    v.lock = false;
    // The louder side counts as full: 30 / 60 puts the left channel at 0.5 and the right at 1.0,
    // as measured below.
    v.left = 30;
    v.right = 60;
    v.pregain = 100;
    // A change in percent: +50 plays 1.5 times as fast, so 132300 frames shrink to 88200.
    v.rpm = 50;
    v.rpmActive = true;
    ASSERT_TRUE(store.savePreset(6, v));
    // The name is found whatever its letter case.
    r = cli({u"render"_s, in, u"--preset"_s, u"left SOFT"_s, u"--data-dir"_s, dir.path(), u"-o"_s, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray pcm = pcmOf(out);
    EXPECT_NEAR(double(pcm.size()) / 4, 3.0 * 44100 / 1.5, 1.0);
    const QByteArray ref = pcmOf(plain);
    // The render is shorter than the reference, so samples cannot be compared one by one; a mean
    // level can, whatever the length.
    EXPECT_NEAR(channelRms(pcm, 0) / channelRms(ref, 0), 0.5, 0.03);
    EXPECT_NEAR(channelRms(pcm, 1) / channelRms(ref, 1), 1.0, 0.03);

    // An unknown name and the empty record 5 fail the run with 1, whereas the wrong command line
    // below gives 2.
    EXPECT_EQ(cli({u"render"_s, in, u"--preset"_s, u"nothing"_s, u"--data-dir"_s, dir.path(), u"-o"_s, out}).code, 1);
    EXPECT_EQ(cli({u"render"_s, in, u"--preset"_s, u"5"_s, u"--data-dir"_s, dir.path(), u"-o"_s, out}).code, 1);
    // A preset with --speed is a wrong command line.
    EXPECT_EQ(cli({u"render"_s, in, u"--preset"_s, u"1"_s, u"--speed"_s, u"80"_s, u"-o"_s, out}).code, 2);
}

TEST(CliRender, QualityChoosesTheStretcherAndAPresetCarriesIt)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    // Each call overwrites the same file, so the PCM is returned before the next run. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    const auto render = [&](const QStringList &args) {
        const QString out = dir.filePath(u"q.wav"_s);
        const CliResult r = cli(QStringList{u"render"_s, in, u"-o"_s, out} + args);
        EXPECT_EQ(r.code, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
        return pcmOf(out);
    };
    // Speed and pitch both change, so the stretcher has work to do and the qualities can differ.
    const QStringList slow{u"--speed"_s, u"75"_s, u"--pitch"_s, u"2"_s};
    const QByteArray plain = render(slow);
    const QByteArray fast = render(slow + QStringList{u"--quality"_s, u"fast"_s});
    const QByteArray best = render(slow + QStringList{u"--quality"_s, u"best"_s});
    const QByteArray voice = render(slow + QStringList{u"--quality"_s, u"voice"_s});
    EXPECT_EQ(fast, plain) << "fast is the default";
    // Another quality may change the samples but not the length.
    for (const QByteArray *other : {&best, &voice}) {
        EXPECT_EQ(other->size(), plain.size());
        EXPECT_NE(*other, plain);
    }
    EXPECT_NE(best, voice);

    // A preset keeps its quality; --quality given with it wins.
    PresetStore store;
    store.createPresetTable(dir.filePath(u"presets.dat"_s));
    PresetValues v;
    v.name = u"Sing slow"_s;
    v.tempoed = true;
    v.tempo = -25;
    v.pitched = true;
    v.pitch = 2;
    ASSERT_TRUE(store.savePreset(6, v));
    // Record 7 repeats record 6 except for the quality, so any difference between their renders
    // comes from that alone.
    v.quality = audio::StretchQuality::Voice;
    ASSERT_TRUE(store.savePreset(7, v));
    const auto preset = [&](const char *record) {
        return QStringList{u"--preset"_s, QString::fromLatin1(record), u"--data-dir"_s, dir.path()};
    };
    const QByteArray presetFast = render(preset("6"));
    const QByteArray presetVoice = render(preset("7"));
    EXPECT_NE(presetVoice, presetFast);
    // Checked both ways: each record, given the other's quality on the command line, must render
    // exactly as the other does. This also shows that record 6, saved with the quality left unset,
    // renders as fast.
    EXPECT_EQ(render(preset("7") + QStringList{u"--quality"_s, u"fast"_s}), presetFast);
    EXPECT_EQ(render(preset("6") + QStringList{u"--quality"_s, u"voice"_s}), presetVoice);

    // A word that is no quality is a wrong command line, told in one line.
    const CliResult bad = cli({u"render"_s, in, u"--quality"_s, u"superb"_s, u"-o"_s, dir.filePath(u"x.wav"_s)});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err.count('\n'), 1) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains("fast|best|voice")) << bad.err.toStdString();
    // The number keeps meaning the Ogg Vorbis quality, beside the word.
    const CliResult ogg = cli({u"render"_s, in, u"--quality"_s, u"best"_s, u"--quality"_s, u"6"_s, u"-o"_s,
                               dir.filePath(u"x.ogg"_s)});
    EXPECT_EQ(ogg.code, 0) << ogg.err.toStdString();
}
