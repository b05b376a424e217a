// Markers to and from CUE sheets, label tracks and the JSON practice file.
#include "markers/MarkerInterchange.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace loopdeck;
using namespace loopdeck::interchange;
using namespace Qt::StringLiterals;

namespace {

constexpr Format kFormats[] = {Format::Cue, Format::Labels, Format::Json};

const char *nameOf(Format f)
{
    return f == Format::Cue ? "cue" : f == Format::Labels ? "labels" : "json";
}

// The product is cut to whole frames before it is multiplied by 4, so the byte length does not end
// inside a frame: stereo(44100, 10) is 441000 frames in 1764000 bytes.
AudioShape stereo(int rate, double seconds)
{
    return {rate, 4, std::int64_t(seconds * rate) * 4};
}

// The tests count in frames while a record stores a byte offset: frame 1000 becomes 4000 in
// stereo, and 2000 when a mono test passes 2.
MarkerRecord marker(std::int64_t frame, const QString &name, int bytesPerFrame = 4)
{
    MarkerRecord m;
    m.position = frame * bytesPerFrame;
    m.markerName = name;
    return m;
}

// Undoes the scaling of marker(), so it needs the same bytesPerFrame. The order is left as read,
// which lets a test check sorting too.
std::vector<std::int64_t> framesOf(const ImportResult &r, int bytesPerFrame = 4)
{
    std::vector<std::int64_t> frames;
    for (const MarkerRecord &m : r.markers)
        frames.push_back(m.position / bytesPerFrame);
    return frames;
}

QStringList namesOf(const ImportResult &r)
{
    QStringList names;
    for (const MarkerRecord &m : r.markers)
        names << m.markerName;
    return names;
}

} // namespace

// Wants the very same frame numbers back, so the times in each text must be precise enough to
// round to the frame they came from.
TEST(MarkerInterchange, EveryFormatRoundTripsToTheSameFramesAtEveryRate)
{
    for (const int rate : {22050, 44100, 48000}) {
        const AudioShape shape = stereo(rate, 4000); // over an hour: minutes past 60 in a CUE
        const std::int64_t last = shape.frames() - 1;
        // Tricky frames: the ends, neighbours of whole seconds, frames whose time
        // lies halfway between two microseconds or two CD frames, far minutes.
        std::vector<std::int64_t> frames = {
            0,       1,        std::int64_t(rate) - 1,        rate,     rate + 1, rate / 150,
            441 * 3, 12345677, std::int64_t(rate) * 3599 + 7, last - 1, last};
        // The list is not in time order as written (at 44100, rate / 150 is 294 and follows
        // 44101), and it is compared below with markers that come back sorted.
        std::sort(frames.begin(), frames.end());
        std::vector<MarkerRecord> markers;
        // Name 0 goes to the last frame, name 1 to the one before it, and so on. The writer has to
        // sort them, and frame i must come back with the name of markers[size - 1 - i].
        for (std::size_t i = 0; i < frames.size(); ++i)
            markers.push_back(marker(frames[frames.size() - 1 - i], u"Bar %1 – Ünïcode"_s.arg(i)));
        for (const Format f : kFormats) {
            SCOPED_TRACE(std::string(nameOf(f)) + " at " + std::to_string(rate));
            const QByteArray text = write(f, markers, shape, u"take 3.flac"_s);
            const ImportResult back = read(f, text, shape, u"x"_s);
            ASSERT_FALSE(back.error) << back.error->toStdString();
            EXPECT_EQ(framesOf(back), frames);
            ASSERT_EQ(back.markers.size(), markers.size());
            // Written in time order: the markers were given backwards.
            for (std::size_t i = 0; i < markers.size(); ++i)
                EXPECT_EQ(back.markers[i].markerName, markers[markers.size() - 1 - i].markerName);
            // The frames are distinct and inside the file, so a count here would mean that
            // rounding moved one onto its neighbour or over the end.
            EXPECT_EQ(back.pastEnd, 0);
            EXPECT_EQ(back.merged, 0);
        }
    }
}

// A frame has 2 bytes here, so code that assumed 4 would move the positions. The markers are given
// in time order already, which lets the whole records be compared at once.
TEST(MarkerInterchange, MonoPositionsAndTheLoopSurviveTheJsonFile)
{
    const AudioShape mono{44100, 2, 44100 * 2 * 10};
    std::vector<MarkerRecord> markers = {marker(1000, u"a"_s, 2), marker(50000, u"b"_s, 2), marker(90000, u""_s, 2)};
    markers[0].isLoopStart = true;
    markers[1].isLoopEnd = true;
    const ImportResult back =
        read(Format::Json, write(Format::Json, markers, mono, u"a.wav"_s, {95.5, -2}), mono, u"x"_s);
    ASSERT_FALSE(back.error);
    ASSERT_EQ(back.markers.size(), 3u);
    EXPECT_EQ(back.markers, markers);
    EXPECT_EQ(back.extras.speed, 95.5);
    EXPECT_EQ(back.extras.pitch, -2);
}

// The frame field counts at the file's own rate, 48000, where 2.5 s is frame 120000. The audio
// runs at 44100, so the position has to come from the seconds: 2.5 * 44100 = 110250.
TEST(MarkerInterchange, JsonTakesSecondsWhenTheFileWasWrittenAtAnotherRateAndIgnoresUnknownFields)
{
    const QByteArray text =
        R"({"version": 1, "audio": {"rate": 48000}, "future": [1, {"x": 2}],
        "markers": [{"name": "Solo", "seconds": 2.5, "frame": 120000, "colour": "red"},
                    {"seconds": 1.0}]})";
    const ImportResult r = read(Format::Json, text, stereo(44100, 10), u"p.json"_s);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(framesOf(r), (std::vector<std::int64_t>{44100, 110250}));
    EXPECT_EQ(namesOf(r), (QStringList{u""_s, u"Solo"_s}));
    EXPECT_FALSE(r.extras.speed);
}

TEST(MarkerInterchange, AHandWrittenLabelTrackImports)
{
    // As the editor writes it: point and range labels, a spectral line under a
    // label, LF line ends, a label without a name.
    const QByteArray text = "1.500000\t1.500000\tIntro\n"
                            "3.250000\t5.000000\tVerse\n"
                            "\\\t100.000000\t2000.000000\n"
                            "5.000000\t5.000000\tChorus\n"
                            "7.000000\t7.000000\t\n"
                            "8.5\t8.5\tno six decimals\n"
                            "9.000000\t12.000000\tOutro\n";
    // A point gives one position, a range its start and its end: Verse gives 143325 and 220500,
    // the latter being Chorus. The line that begins with a backslash adds nothing.
    const ImportResult r = read(Format::Labels, text, stereo(44100, 10), u"labels.txt"_s);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(framesOf(r), (std::vector<std::int64_t>{66150, 143325, 220500, 308700, 374850, 396900}));
    // The point label names the position the range ends at.
    EXPECT_EQ(namesOf(r), (QStringList{u"Intro"_s, u"Verse"_s, u"Chorus"_s, u""_s, u"no six decimals"_s, u"Outro"_s}));
    EXPECT_EQ(r.merged, 0);  // Verse's end meets Chorus: no duplicate
    EXPECT_EQ(r.pastEnd, 1); // Outro's end at 12 s of 10
}

TEST(MarkerInterchange, LabelFilesCarryRegionsBetweenMarkersOnly)
{
    const AudioShape shape = stereo(44100, 10);
    const QByteArray text =
        write(Format::Labels, {marker(44100, u"A"_s), marker(88200, u"B"_s), marker(132300, u"C"_s)}, shape, {});
    // Ranges join neighbours only: three markers give two, with none before A or after C although
    // the audio runs to 10 s. Each carries the number of the marker it ends at. Comparing the
    // whole text also fixes the order, points before ranges, and the six decimals.
    EXPECT_EQ(text, "1.000000\t1.000000\tA\n2.000000\t2.000000\tB\n3.000000\t3.000000\tC\n"
                    "1.000000\t2.000000\t2\n2.000000\t3.000000\t3\n");
}

TEST(MarkerInterchange, AForeignCueSheetImportsItsIndexOnes)
{
    const QByteArray text = "REM GENRE Rock\r\nPERFORMER \"Band\"\r\nTITLE \"Album\"\r\nFILE "
                            "\"song.wav\" WAVE\r\n"
                            "  TRACK 01 AUDIO\r\n    TITLE \"Intro\"\r\n    INDEX 01 00:00:00\r\n"
                            "  TRACK 02 AUDIO\r\n    PERFORMER \"X\"\r\n    INDEX 00 00:09:00\r\n"
                            "    INDEX 01 00:10:37\r\n"
                            "  TRACK 3 AUDIO\r\n    TITLE \"Late\"\r\n    INDEX 01 01:10:00\r\n";
    // The TITLE above the first TRACK names no marker, track 2 has no TITLE and takes its number
    // as name, and its INDEX 00 is passed over. Track 3 starts at 70 s of 60, so it only raises
    // pastEnd.
    const ImportResult r = read(Format::Cue, text, stereo(44100, 60), u"a.cue"_s);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // 10 s and 37/75 s to the nearest frame: 441000 + 21756.
    EXPECT_EQ(framesOf(r), (std::vector<std::int64_t>{0, 462756}));
    EXPECT_EQ(namesOf(r), (QStringList{u"Intro"_s, u"2"_s}));
    EXPECT_EQ(r.pastEnd, 1);
}

TEST(MarkerInterchange, AnExactTimeThatNoLongerFitsTheCueIndexIsIgnored)
{
    // An index counts in 75ths of a second, so the exact time may differ from it by a fraction of
    // that step. 3.001 s agrees with 00:03:00 and is used: 3.001 * 44100 rounds to 132344.
    // 3.000011 s is two seconds away from 00:05:00, so the index decides and gives 220500.
    const QByteArray text = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nREM LOOPDECK_TIME 3.001000\nINDEX "
                            "01 00:03:00\n"
                            "TRACK 02 AUDIO\nREM LOOPDECK_TIME 3.000011\nINDEX 01 00:05:00\n";
    const ImportResult r = read(Format::Cue, text, stereo(44100, 10), u"a.cue"_s);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(framesOf(r), (std::vector<std::int64_t>{132344, 220500}));
}

TEST(MarkerInterchange, MalformedFilesAreRefusedWithTheirLine)
{
    struct Case
    {
        Format format;
        QByteArray text;
        // Counted from 1; the message has to start with the file name and this number.
        int line;
        const char *reason;
    };
    // Blank lines count. A track without INDEX 01 is reported at its TRACK line, not where the
    // sheet ends, and a missing comma at the brace that follows it. The frame part of an index
    // runs from 0 to 74, so 75 is refused. JSON markers are numbered from 1, and the list nested
    // in marker 2 must not shift that count.
    const Case cases[] = {
        {Format::Cue, "", 1, "no TRACK"},
        {Format::Cue, "just some notes\n", 1, "not a CUE sheet command"},
        {Format::Cue, "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", 3, "no time mm:ss:ff"},
        {Format::Cue, "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:01:75\n", 3, "no time mm:ss:ff"},
        {Format::Cue, "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 1:02\n", 3, "no time mm:ss:ff"},
        {Format::Cue, "FILE \"a.wav\" WAVE\nINDEX 01 00:01:00\n", 2, "before the first TRACK"},
        {Format::Cue, "TRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nTITLE \"x\"\n", 3, "track 2 has no INDEX 01"},
        {Format::Cue, "TRACK 01 AUDIO\nINDEX 01 00:01:00\nINDEX 01 00:02:00\n", 3, "second INDEX 01"},
        {Format::Cue, "TRACK AUDIO\n", 1, "track number"},
        {Format::Cue, "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nFILE \"b.wav\" WAVE\n", 4,
         "second FILE"},
        {Format::Labels, "1.0\t1.0\ta\n2,5\t2,5\tb\n", 2, "no time in seconds"},
        {Format::Labels, "1.0\t1.0\ta\n\n3.0 3.0 b\n", 3, "start TAB end TAB name"},
        {Format::Labels, "-1.0\t1.0\ta\n", 1, "no time in seconds"},
        {Format::Labels, "1.0\t1e3\ta\n", 1, "no time in seconds"},
        {Format::Labels, "5.0\t4.0\tbackwards\n", 1, "ends before it starts"},
        {Format::Json,
         "{\"version\": 1,\n \"markers\": [\n  {\"seconds\": 1}\n  {\"seconds\": "
         "2}]}",
         4, ""},
        {Format::Json, "[1, 2]", 1, "no object"},
        {Format::Json, "{\"markers\": []}", 1, "no \"version\""},
        {Format::Json, "{\"version\": 9, \"markers\": []}", 1, "newer version"},
        {Format::Json, "{\"version\": 1, \"markers\": {}}", 1, "no list"},
        {Format::Json,
         "{\"version\": 1,\n\"markers\": [\n{\"seconds\": 1},\n{\"name\": \"no "
         "time\"}\n]}",
         4, "marker 2 has no valid"},
        {Format::Json,
         "{\"version\": 1,\n\"markers\": [{\"seconds\": 1}, {\"seconds\": 2, "
         "\"x\": [1, 2]},\n\n{\"seconds\": -3}]}",
         4, "marker 3 has no valid"},
        {Format::Json, "{\"version\": 1, \"markers\": [\n\"a\"]}", 2, "marker 1 is no object"},
        {Format::Json, "{\"version\": 1, \"markers\": [\n{\"seconds\": 1, \"name\": 7}]}", 2, "\"name\" is no text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ImportResult r = read(c.format, c.text, stereo(44100, 10), u"in.x"_s);
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(r.error->startsWith(u"in.x:%1: "_s.arg(c.line))) << r.error->toStdString();
        EXPECT_TRUE(r.error->contains(QString::fromUtf8(c.reason))) << r.error->toStdString();
        // A refusal is total: the valid label before the bad "2,5" line is not handed over either.
        EXPECT_TRUE(r.markers.empty());
    }
}

TEST(MarkerInterchange, PositionsPastTheEndAreCountedAndDuplicatesMerged)
{
    const AudioShape shape = stereo(44100, 10);
    const QByteArray text = "2.000000\t2.000000\tfirst\n2.000001\t2.000001\tsame frame\n"
                            "10.000000\t10.000000\tat the end\n11.000000\t11.000000\tpast\n";
    // 2.000001 s is frame 88200.04 and rounds to 88200, where "first" already stands, so the
    // earlier name stays and merged counts one. 10 s would be frame 441000, one after the last, so
    // a time exactly at the end counts as past it.
    const ImportResult r = read(Format::Labels, text, shape, u"l.txt"_s);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(framesOf(r), (std::vector<std::int64_t>{88200}));
    EXPECT_EQ(namesOf(r), (QStringList{u"first"_s}));
    EXPECT_EQ(r.merged, 1);
    EXPECT_EQ(r.pastEnd, 2);
}

// The case of the extension does not matter, and an unknown one gives no format instead of a
// default. A file that cannot be read is reported by its name without the folder, and with no line
// number.
TEST(MarkerInterchange, FilesAreKnownByTheirExtensionAndUnreadableOnesRefused)
{
    EXPECT_EQ(formatOfPath(u"/a/b.CUE"_s), Format::Cue);
    EXPECT_EQ(formatOfPath(u"b.txt"_s), Format::Labels);
    EXPECT_EQ(formatOfPath(u"song.loopdeck.json"_s), Format::Json);
    EXPECT_FALSE(formatOfPath(u"b.csv"_s));
    const ImportResult r = importFile(u"/nonexistent/folder/m.cue"_s, stereo(44100, 1));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->startsWith(u"m.cue: cannot be read"_s)) << r.error->toStdString();
}
