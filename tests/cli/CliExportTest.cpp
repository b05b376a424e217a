// The command line's export: the format from the output's name, the format
// options, and numbered region files from the file's marker store.
#include "CliTestSupport.h"

#include "audio/engine/SourceFactory.h"
#include "markers/MarkerStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

// Rate, channels and frames of a file as the player decodes it.
struct Shape
{
    int rate = 0, channels = 0;
    // -1 is a count no opened file has, so a file that could not be opened fails the frame checks
    // below.
    std::int64_t frames = -1;
    bool operator==(const Shape &) const = default;
};

Shape shapeOf(const QString &path)
{
    const audio::OpenedSource s = audio::openSource(path.toStdString());
    if (!s.ok())
        return {};
    const audio::ChannelInfo info = s.stream->info();
    // The stream's length is in bytes; dividing by the bytes of one frame makes it frames,
    // whatever the channel count.
    return {info.rate, info.channels, s.stream->length() / info.bytesPerFrame()};
}

} // namespace

TEST(CliExport, RenderWritesTheFormatItsNameAsksFor)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav"); // 3 s
    struct Case
    {
        QString out;
        QStringList options;
        Shape shape;
    };
    // Each case expects 3 s at its output rate, for example 3 * 22050 = 66150 frames for c.ogg.
    // The extension counts in either case, as b.MP3 shows. A frame count of -1 marks a format
    // whose exact length is not fixed.
    const Case cases[] = {
        {u"a.wav"_s, {}, {44100, 2, 3 * 44100}},
        {u"b.MP3"_s, {u"--bitrate"_s, u"192"_s}, {44100, 2, 3 * 44100}},
        {u"c.ogg"_s, {u"--rate"_s, u"22050"_s, u"--mono"_s, u"--quality"_s, u"-1"_s}, {22050, 1, 3 * 22050}},
        {u"d.mp3"_s, {u"--rate"_s, u"16000"_s, u"--bitrate"_s, u"8"_s}, {16000, 2, 3 * 16000}},
        {u"e.wav"_s, {u"--rate"_s, u"48000"_s, u"--mono"_s}, {48000, 1, 3 * 48000}},
        {u"f.wma"_s, {u"--rate"_s, u"11025"_s, u"--mono"_s, u"--bitrate"_s, u"32"_s}, {11025, 1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out.toStdString());
        const QString out = dir.filePath(c.out);
        const CliResult r = cli(QStringList{u"render"_s, in, u"-o"_s, out} + c.options);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const Shape got = shapeOf(out);
        EXPECT_EQ(got.rate, c.shape.rate);
        EXPECT_EQ(got.channels, c.shape.channels);
        // The WMA file may run longer than its source but not shorter: at least 3 * 11025 = 33075
        // frames.
        if (c.shape.frames >= 0)
            EXPECT_EQ(got.frames, c.shape.frames);
        else
            EXPECT_GE(got.frames, 3 * c.shape.rate);
    }
}

TEST(CliExport, OptionsThatDoNotFitTheFormatAreRefusedAndWriteNothing)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    // Each row breaks one rule: an output name that gives no known format, an option of another
    // format, a rate or quality out of range, or export options that do not go together. At 22050
    // Hz the MP3 standard ends at 160 kbit/s, so 320 is refused there. 11025 Hz is refused for WMA
    // here, though the test above renders it with --mono and --bitrate 32.
    const QList<QStringList> bad = {
        {u"render"_s, in, u"-o"_s, dir.filePath(u"out.flac"_s)},
        {u"render"_s, in, u"-o"_s, dir.filePath(u"noextension"_s)},
        {u"render"_s, in, u"--quality"_s, u"4"_s, u"-o"_s, dir.filePath(u"out.mp3"_s)},
        {u"render"_s, in, u"--bitrate"_s, u"128"_s, u"-o"_s, dir.filePath(u"out.ogg"_s)},
        {u"render"_s, in, u"--rate"_s, u"22050"_s, u"--bitrate"_s, u"320"_s, u"-o"_s, dir.filePath(u"out.mp3"_s)},
        {u"render"_s, in, u"--rate"_s, u"96000"_s, u"-o"_s, dir.filePath(u"out.wav"_s)},
        {u"render"_s, in, u"--rate"_s, u"11025"_s, u"-o"_s, dir.filePath(u"out.wma"_s)},
        {u"render"_s, in, u"--quality"_s, u"11"_s, u"-o"_s, dir.filePath(u"out.ogg"_s)},
        {u"export"_s, in, u"-o"_s, dir.filePath(u"out.mp3"_s)},
        {u"export"_s, in, u"--regions"_s, u"--loops"_s, u"2"_s, u"-o"_s, dir.filePath(u"out.mp3"_s)},
        {u"export"_s, dir.filePath(u"missing.wav"_s), u"--regions"_s, u"-o"_s, dir.filePath(u"out.mp3"_s)},
    };
    for (const QStringList &args : bad) {
        const CliResult r = cli(args);
        // A wrong command line (2), or for the missing file a failure (1).
        const bool missing = args.contains(dir.filePath(u"missing.wav"_s));
        EXPECT_EQ(r.code, missing ? 1 : 2) << args.join(u' ').toStdString();
        // The refusal is exactly one line, without a usage text after it.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        // All cases share the folder, so it must still be empty after each one; a file left behind
        // would also fail every later case.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << args.join(u' ').toStdString();
    }
}

TEST(CliExport, RegionsComeFromTheMarkerStore)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    // Markers and the stream length are byte positions, at 4 bytes a frame.
    const std::int64_t length = 3 * 44100 * 4;
    // Markers at 0 (no region), 1 s and 2.5 s, saved as the player saves them.
    MarkerCollection markers;
    // 44100 * 10 bytes are 110250 frames, which is 2.5 s. The casts give the braces one type, as
    // the loop over them needs.
    for (std::int64_t p : {std::int64_t(0), std::int64_t(44100 * 4), std::int64_t(44100 * 10)})
        markers.addMarker(p, false);
    const QString data = dir.filePath(u"data"_s);
    const MarkerStore store(data + u"/markers/"_s);
    QString error;
    ASSERT_TRUE(store.save(in, length, markers, &error)) << error.toStdString();

    const QString out = dir.filePath(u"out"_s);
    // The regions get a folder of their own, so the listing below holds nothing but what the
    // export wrote.
    ASSERT_TRUE(QDir().mkpath(out));
    const CliResult r = cli({u"export"_s, in, u"--regions"_s, u"--markers-from-store"_s, u"--data-dir"_s, data,
                             u"-o"_s, out + u"/take.ogg"_s});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{u"1-take.ogg"_s, u"2-take.ogg"_s, u"3-take.ogg"_s}));
    EXPECT_EQ(r.out.count('\n'), 3);
    // The cuts at 1 s and 2.5 s leave 1 s, 1.5 s and 0.5 s. Together that is 132300 frames, the
    // whole source, so no frame is lost or doubled at a cut.
    const std::int64_t frames[] = {44100, 44100 * 3 / 2, 44100 / 2};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(shapeOf(out + u"/%1-take.ogg"_s.arg(k + 1)).frames, frames[k]) << k;
}
