// The command line's practice history: rows per passage, the JSON form with
// seconds and frames, and every sitting as CSV that reads back to the same
// history. The data folder is written by the player's own recorder.
#include "CliTestSupport.h"

#include "practice/PracticeCsv.h"
#include "practice/PracticeRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kFrames = 10 * 44100; // the audio: 10 s, mono, 2 bytes a frame

// SetUp writes a silent take. Each test calls record() to fill the data folder, which also keeps
// the recorder's sittings in sessions as the history to compare with.
class CliHistory : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The comma in the file name makes the CSV test depend on quoting.
        audio = writeMonoWav(dir.filePath(u"take, 3.wav"_s), QVector<qint16>(kFrames, 0));
        data = dir.filePath(u"data"_s);
    }

    // Takes frames and stores bytes: mono 16-bit audio has 2 bytes a frame, so frame 44100 becomes
    // byte 88200.
    Passage passage(const QString &file, std::int64_t startFrame, std::int64_t endFrame, const QString &name) const
    {
        Passage p;
        p.fileName = file;
        p.streamLength = kFrames * 2;
        p.rate = 44100;
        p.channels = 1;
        p.start = startFrame * 2;
        p.end = endFrame * 2;
        p.name = name;
        return p;
    }

    // Two days on two passages of the take, one sitting on another file.
    void record()
    {
        // The recorder's clock reads this variable through a reference, so moving it is how time
        // passes. It is declared before the recorder because it has to outlive it.
        QDateTime now(QDate(2026, 4, 1), QTime(18, 0), Qt::UTC);
        PracticeRecorder recorder(data + u"/practice.txt"_s, [&now] { return now; });
        const Passage riff = passage(u"take, 3.wav"_s, 44100, 3 * 44100, u"Riff \"A\""_s);
        const Passage unnamed = passage(u"take, 3.wav"_s, 5 * 44100, 6 * 44100, QString());
        for (int day = 0; day < 2; ++day) {
            now = QDateTime(QDate(2026, 4, 1 + day), QTime(18, 0), Qt::UTC);
            const int speed = day == 0 ? 80 : 100; // a 2 s riff: 2.5 s, then 2 s a pass
            for (int i = 0; i < 4; ++i) {
                // The clock moves before the call because passEnded reports a pass that is over.
                // At 80 % the 2 s riff takes 2000 * 100 / 80 = 2500 ms, at 100 % 2000 ms.
                now = now.addMSecs(2000 * 100 / speed);
                recorder.passEnded(riff, speed, i == 3);
            }
            // The unnamed passage is 1 s long and played at full speed, so on the second day its
            // pass runs from 18:00:08 to 18:00:09, after the riff's four passes.
            now = now.addSecs(1);
            recorder.passEnded(unnamed, 100, true);
            // Ending the sitting each day is what gives each passage two sittings rather than one
            // long one.
            recorder.endSitting();
        }
        recorder.passEnded(passage(u"other.wav"_s, 0, 44100, u"Intro"_s), 100, false);
        recorder.endSitting();
        // The command reads the file, not this recorder, so everything must be on disk before a
        // test runs it.
        ASSERT_FALSE(recorder.unsaved());
        // Five sittings: two passages on each of two days, and one on the other file.
        sessions = recorder.history().sessions();
    }

    QTemporaryDir dir;
    QString audio, data;
    std::vector<PracticeSession> sessions;
};

} // namespace

TEST_F(CliHistory, RowsPerPassageOfTheFileOrOfEveryFile)
{
    record();
    const CliResult r = cli({u"history"_s, audio, u"--data-dir"_s, data});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList rows = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    // The riff's time is 4 * 2.5 s + 4 * 2 s = 18 s over 8 passes in 2 sittings. The time of day
    // is the start of the latest sitting, and 100 is the best clean speed.
    EXPECT_EQ(rows[0].toStdString(), "take, 3.wav\tRiff \"A\"\t1.000000\t3.000000\t2026-04-02T18:00:00Z\t100\t18.000\t8\t2");
    // A dash stands for no clean speed, and a passage without a name keeps its empty field so that
    // the columns stay in place.
    EXPECT_EQ(rows[1].toStdString(), "take, 3.wav\t\t5.000000\t6.000000\t2026-04-02T18:00:08Z\t-\t2.000\t2\t2");

    const CliResult all = cli({u"history"_s, u"--data-dir"_s, data});
    ASSERT_EQ(all.code, 0);
    EXPECT_EQ(QString::fromUtf8(all.out).split(u'\n', Qt::SkipEmptyParts).size(), 3) << "every file's passages";

    // A data folder that does not exist is an empty history, not an error.
    const CliResult none = cli({u"history"_s, audio, u"--data-dir"_s, dir.filePath(u"empty"_s)});
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(cli({u"history"_s, audio, u"--json"_s, u"--csv"_s}).code, 2);
    // A missing audio file fails even though the data folder holds a history.
    EXPECT_EQ(cli({u"history"_s, dir.filePath(u"missing.wav"_s), u"--data-dir"_s, data}).code, 1);
}

TEST_F(CliHistory, JsonGivesSecondsFramesAndSittings)
{
    record();
    const CliResult r = cli({u"history"_s, audio, u"--json"_s, u"--data-dir"_s, data});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject riff = rows[0].toObject();
    EXPECT_EQ(riff[u"name"_s].toString(), u"Riff \"A\""_s);
    EXPECT_EQ(riff[u"start"_s].toObject()[u"seconds"_s].toDouble(), 1.0);
    EXPECT_EQ(riff[u"start"_s].toObject()[u"frame"_s].toInteger(), 44100);
    EXPECT_EQ(riff[u"end"_s].toObject()[u"frame"_s].toInteger(), 3 * 44100);
    EXPECT_EQ(riff[u"bestCleanSpeed"_s].toInt(), 100);
    EXPECT_EQ(riff[u"passes"_s].toInt(), 8);
    const QJsonArray sittings = riff[u"sittings"_s].toArray();
    ASSERT_EQ(sittings.size(), 2);
    // Sittings come oldest first. The first pass was reported at 18:00:02.5, yet the sitting
    // starts at 18:00:00, because the pass's own duration is counted back.
    EXPECT_EQ(sittings[0].toObject()[u"when"_s].toString().toStdString(), "2026-04-01T18:00:00.000Z");
    EXPECT_EQ(sittings[0].toObject()[u"bestCleanSpeed"_s].toInt(), 80);
    // The speeds object is keyed by the percentage as text and holds the number of passes at it.
    EXPECT_EQ(sittings[1].toObject()[u"speeds"_s].toObject()[u"100"_s].toInt(), 4);
    // isNull is false for a key that is absent, so the field must be there and hold null.
    EXPECT_TRUE(rows[1].toObject()[u"bestCleanSpeed"_s].isNull()) << "no clean pass";
}

// Exported, then read back: the same sittings, names with commas and quotes
// included.
TEST_F(CliHistory, CsvReadsBackToTheSameHistory)
{
    record();
    const CliResult r = cli({u"history"_s, u"--csv"_s, u"--data-dir"_s, data});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("file,stream_bytes,rate,channels,start_byte,end_byte,start_frame,end_frame,"));
    // Starts at -1 so that the 0 below can only have come from read().
    int skipped = -1;
    const auto back = practicecsv::read(r.out, &skipped);
    ASSERT_TRUE(back);
    EXPECT_EQ(skipped, 0);
    // Compared with the recorder's own sittings, so a change of order fails as well as a changed
    // field.
    EXPECT_EQ(*back, sessions);

    const CliResult one = cli({u"history"_s, audio, u"--csv"_s, u"--data-dir"_s, data});
    const auto mine = practicecsv::read(one.out);
    ASSERT_TRUE(mine);
    // Two passages on two days; the fifth sitting belongs to other.wav and is left out.
    EXPECT_EQ(mine->size(), 4u) << "the take's sittings only";
    EXPECT_FALSE(practicecsv::read("file,name\r\nx,y\r\n")) << "a header without the needed columns";
}
