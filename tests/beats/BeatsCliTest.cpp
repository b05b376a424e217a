// loopdeck-cli beats: the output's shape, text and JSON, for a file with a
// steady beat and one without, and the exit statuses.

#include "CliTestSupport.h"
#include "WaveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck::test {
namespace {

// 15 s of clicks at 100 BPM (26460 frames apart), stereo.
QString clickWav(const QString &path) { return test::writeClickTrackWav(path, 2, 15, 26460); }

// Runs the command twice on one file, first as JSON, then as text, and compares the two row by
// row. The JSON values are checked against the known clicks, so the text needs only to agree with
// them.
TEST(BeatsCli, JsonAndTextGiveTheSameGrid)
{
    QTemporaryDir dir;
    const QString wav = clickWav(dir.filePath(u"clicks.wav"_s));
    // The data folder has to exist before the run, or the grid is not cached.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"data"_s)));

    const CliResult json = cli({u"beats"_s, wav, u"--json"_s, u"--data-dir"_s, dir.filePath(u"data"_s)});
    ASSERT_EQ(json.code, 0) << json.err.constData();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    EXPECT_TRUE(o.value(u"steady"_s).toBool());
    EXPECT_NEAR(o.value(u"bpm"_s).toDouble(), 100.0, 0.5);
    EXPECT_EQ(o.value(u"beatsPerBar"_s).toInt(), 4);
    EXPECT_EQ(o.value(u"rate"_s).toInt(), 44100);
    EXPECT_EQ(o.value(u"source"_s).toString(), u"analysis"_s);
    const QJsonArray beats = o.value(u"beats"_s).toArray();
    // 15 s hold 25 clicks 0.6 s apart; two may be missed. The assertion also keeps the loop below
    // from passing on an empty list.
    ASSERT_GE(beats.size(), 23);
    // Below 0, the number of a pickup bar, so the first beat passes whichever bar it is in.
    int lastBar = -1;
    for (const QJsonValue &v : beats) {
        const QJsonObject b = v.toObject();
        EXPECT_DOUBLE_EQ(b.value(u"seconds"_s).toDouble(), b.value(u"frame"_s).toDouble() / 44100);
        EXPECT_EQ(b.value(u"barStart"_s).toBool(), b.value(u"beat"_s).toInt() == 1);
        EXPECT_GE(b.value(u"bar"_s).toInt(), lastBar);
        lastBar = b.value(u"bar"_s).toInt();
        // On a click: within 20 ms of a multiple of 26460 frames.
        const double frame = b.value(u"frame"_s).toDouble();
        // Distance to the nearest click: frame 53000 rounds to click 2 at 52920, which is 80
        // frames off, within the 882 allowed.
        EXPECT_NEAR(frame - 26460 * std::round(frame / 26460), 0.0, 0.020 * 44100);
    }
    // The grid was cached in the data folder's cache.
    EXPECT_FALSE(QDir(dir.filePath(u"data/cache"_s)).entryList({u"*.beats"_s}).isEmpty());

    const CliResult text = cli({u"beats"_s, wav, u"--data-dir"_s, dir.filePath(u"data"_s)});
    ASSERT_EQ(text.code, 0);
    const QList<QByteArray> lines = text.out.split('\n');
    // The text goes to one or more decimals, so only the whole number is fixed here.
    EXPECT_TRUE(lines[0].startsWith("tempo: 100.") && lines[0].endsWith(" BPM")) << lines[0].constData();
    EXPECT_EQ(lines[1], "beats per bar: 4");
    EXPECT_TRUE(lines[2].startsWith("key: "));
    EXPECT_TRUE(lines[3].startsWith("confidence: "));
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "seconds\tframe\tbar\tbeat\tbar start");
    // One row of five fields per beat, as in the JSON.
    ASSERT_EQ(lines.size(), 8 + beats.size() + 1); // and the final newline
    for (qsizetype i = 0; i < beats.size(); ++i) {
        const QList<QByteArray> fields = lines[8 + i].split('\t');
        // Stops here if a row is short, since the fields are read by index below.
        ASSERT_EQ(fields.size(), 5);
        const QJsonObject b = beats[i].toObject();
        EXPECT_EQ(fields[1].toLongLong(), b.value(u"frame"_s).toInteger());
        EXPECT_EQ(fields[2].toInt(), b.value(u"bar"_s).toInt());
        EXPECT_EQ(fields[4], b.value(u"barStart"_s).toBool() ? "yes" : "no");
    }
}

TEST(BeatsCli, NoSteadyBeatIsAResultNotAFailure)
{
    QTemporaryDir dir;
    // Eight seconds of mono silence.
    const QString wav = writeWav(dir.filePath(u"quiet.wav"_s), 44100, 1, 8 * 44100,
                                 [](std::int64_t, int) -> std::int16_t { return 0; });
    // A data folder that does not exist: nothing is cached, and none is made.
    const QString noData = dir.filePath(u"none"_s);
    const CliResult text = cli({u"beats"_s, wav, u"--data-dir"_s, noData});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.startsWith("tempo: No steady beat found\n")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("\nbeats: 0\n"));

    // The option stands before the file this time; either order has to work.
    const CliResult json = cli({u"beats"_s, u"--json"_s, wav, u"--data-dir"_s, noData});
    EXPECT_EQ(json.code, 0);
    EXPECT_FALSE(QDir(noData).exists());
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    // The default is true, so a missing "steady" fails instead of passing for false.
    EXPECT_FALSE(o.value(u"steady"_s).toBool(true));
    // A missing key would be undefined, not null, so the key has to be there with an explicit
    // null.
    EXPECT_TRUE(o.value(u"bpm"_s).isNull());
    EXPECT_TRUE(o.value(u"beats"_s).toArray().isEmpty());
    EXPECT_EQ(o.value(u"message"_s).toString(), u"No steady beat found"_s);
}

TEST(BeatsCli, RenderAddsTheClickAndTheCountInOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString wav = clickWav(dir.filePath(u"clicks.wav"_s));
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    // Renders at 75 % speed and returns the raw output bytes. The checks inside are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    const auto render = [&](const QString &name, QStringList extra) {
        const QString out = dir.filePath(name);
        const CliResult r = cli(QStringList{u"render"_s, wav, u"--speed"_s, u"75"_s, u"--data-dir"_s, data, u"-o"_s, out}
                                + extra);
        EXPECT_EQ(r.code, 0) << r.err.constData();
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray plain = render(u"plain.raw"_s, {});
    const QByteArray clicked = render(u"click.raw"_s, {u"--click"_s});
    const QByteArray counted = render(u"counted.raw"_s, {u"--count-in"_s, u"2"_s});
    ASSERT_FALSE(plain.isEmpty());
    // The click is mixed into the music: the samples change, the length does not.
    EXPECT_EQ(clicked.size(), plain.size());
    EXPECT_NE(clicked, plain);
    // Two bars of four at 100 BPM and 75 %: 8 x 60 / 75 s, the music after it
    // exactly as without.
    const qsizetype countIn = counted.size() - plain.size();
    // Four bytes make a stereo frame. 8 x 60 / 75 is 6.4 s or 282240 frames; the 0.5 % margin,
    // about 1411 frames, leaves room for a tracked tempo slightly off 100 BPM.
    EXPECT_NEAR(double(countIn) / 4, 8 * 60.0 / 75.0 * 44100, 0.005 * 8 * 60.0 / 75.0 * 44100);
    // Skipping exactly the extra bytes must give the plain render, byte for byte.
    EXPECT_EQ(counted.mid(countIn), plain);

    // Without a beat there is nothing to click on: the render says so.
    const QString quiet = writeWav(dir.filePath(u"quiet.wav"_s), 44100, 1, 8 * 44100,
                                   [](std::int64_t, int) -> std::int16_t { return 0; });
    // The command line is valid and the sound is what rules the click out, so the status is 1.
    const CliResult none = cli({u"render"_s, quiet, u"--click"_s, u"-o"_s, dir.filePath(u"quiet.raw"_s)});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains("no steady beat")) << none.err.constData();
    // A count-in of 3 bars is not on offer. That is an error in the arguments, status 2, although
    // this file does have a beat.
    EXPECT_EQ(cli({u"render"_s, wav, u"--count-in"_s, u"3"_s, u"-o"_s, dir.filePath(u"x.raw"_s)}).code, 2);
}

TEST(BeatsCli, ExitStatuses)
{
    QTemporaryDir dir;
    // Status 2 is for a wrong command line: no file, two files, or --bpm with nothing after it.
    // Status 1 is for a well-formed one whose file cannot be used. The test makes no a.wav or
    // b.wav, so 2 also shows that the arguments are judged before a file is opened.
    const struct
    {
        QStringList args;
        int code;
    } cases[] = {
        {{u"beats"_s}, 2},
        {{u"beats"_s, u"a.wav"_s, u"b.wav"_s}, 2},
        {{u"beats"_s, u"a.wav"_s, u"--bpm"_s}, 2},
        {{u"beats"_s, dir.filePath(u"missing.wav"_s)}, 1},
        {{u"beats"_s, dir.path()}, 1}, // a folder
    };
    for (const auto &c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        // Errors stay off standard output, so a script reading it gets nothing instead of half a
        // result.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData(); // one line says why
    }
}

} // namespace
} // namespace loopdeck::test
