// The practice record through its recorder, with an injected wall clock: what a
// month of sittings leaves on disk and in the summaries, a write that fails, a
// save killed half-way, and a passage whose marker was renamed.
#include "practice/PracticeRecorder.h"
#include "practice/PracticeSummary.h"

#include "common/TextFile.h"

#include "KilledSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <ostream>

#include <sys/stat.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kSecond = std::int64_t(kRate) * 4; // bytes of one second, 16-bit stereo

Passage passage(std::int64_t startSeconds, std::int64_t endSeconds, const QString &name)
{
    Passage p;
    p.fileName = u"Étude in E.flac"_s;
    p.streamLength = 180 * kSecond;
    p.rate = kRate;
    p.channels = 2;
    p.start = startSeconds * kSecond;
    p.end = endSeconds * kSecond;
    p.name = name;
    return p;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A wall clock the test moves.
struct TestClock
{
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    PracticeRecorder::Clock clock()
    {
        return [this] { return now; };
    }
};

// Plays `passes` passes of the passage at `speed`, the passes numbered in
// `missed` marked missed, moving the clock by each pass's length.
void play(PracticeRecorder &recorder, TestClock &clock, const Passage &p, int speed, int passes,
          std::initializer_list<int> missed = {})
{
    const double seconds = double(p.end - p.start) / p.bytesPerSecond() * 100.0 / speed;
    for (int i = 0; i < passes; ++i) {
        clock.now = clock.now.addMSecs(qint64(seconds * 1000));
        recorder.passEnded(p, speed, std::find(missed.begin(), missed.end(), i) != missed.end());
    }
}

} // namespace

namespace loopdeck {
// A sitting in a failure message: its line in the file.
void PrintTo(const PracticeSession &s, std::ostream *os)
{
    *os << PracticeHistory::lineOf(s).toStdString();
}
} // namespace loopdeck

// Thirty days: each day the verse (10 s) at a speed that climbs by day, with
// one miss, and on even days the solo (4 s) at 80 %; then the records, the
// summaries and the chart points are what was played, in memory and on disk.
TEST(PracticeRecorder, AMonthOfSittingsGivesItsRecordsSummariesAndDays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"practice.txt"_s);
    TestClock clock;
    PracticeRecorder recorder(path, clock.clock());
    const Passage verse = passage(20, 30, u"Verse"_s), solo = passage(60, 64, u"Solo"_s);
    const QDateTime first = clock.now;
    for (int day = 0; day < 30; ++day) {
        clock.now = first.addDays(day);
        const int speed = 70 + day; // 70 … 99
        play(recorder, clock, verse, speed - 5, 4);
        play(recorder, clock, verse, speed, 6, {5});
        if (day % 2 == 0)
            play(recorder, clock, solo, 80, 3);
        recorder.endSitting();
    }
    EXPECT_FALSE(recorder.unsaved());

    const auto &sessions = recorder.history().sessions();
    ASSERT_EQ(sessions.size(), 45u); // 30 on the verse, 15 on the solo
    const PracticeSession &lastVerse = sessions.back(); // day 29: no solo
    EXPECT_EQ(lastVerse.passage.name, u"Verse"_s);
    EXPECT_EQ(lastVerse.passes, 10);
    EXPECT_EQ(lastVerse.misses, 1);
    EXPECT_EQ(lastVerse.bestClean, 99);
    EXPECT_EQ(lastVerse.speeds, (std::map<int, int>{{94, 4}, {99, 6}}));
    EXPECT_NEAR(lastVerse.seconds, 4 * 10 * 100.0 / 94 + 6 * 10 * 100.0 / 99, 0.01);
    EXPECT_EQ(lastVerse.when, first.addDays(29)) << "the sitting began with its first pass";

    // What was written reads back as it is in memory.
    PracticeHistory reread;
    ASSERT_TRUE(reread.load(path));
    EXPECT_EQ(reread.sessions(), sessions);
    EXPECT_TRUE(reread.keptLines().isEmpty());

    const std::vector<PassageSummary> table = summarizePassages(sessions, verse.fileName, verse.streamLength);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].passage.name, u"Verse"_s);
    EXPECT_EQ(table[0].passes, 300);
    EXPECT_EQ(table[0].misses, 30);
    EXPECT_EQ(table[0].bestClean, 99);
    EXPECT_EQ(table[0].lastPractised, first.addDays(29));
    EXPECT_EQ(table[1].passage.name, u"Solo"_s);
    EXPECT_EQ(table[1].passes, 45);
    EXPECT_NEAR(table[1].seconds, 45 * 4 * 100.0 / 80, 0.01);

    const auto verseDays = practiceByDay(sessions, [&](const PracticeSession &s) {
        return s.passage.samePassage(verse);
    });
    ASSERT_EQ(verseDays.size(), 30u);
    for (int day = 0; day < 30; ++day) {
        EXPECT_EQ(verseDays[std::size_t(day)].bestClean, 70 + day) << day;
        EXPECT_EQ(verseDays[std::size_t(day)].day, first.addDays(day).toLocalTime().date());
    }
    const auto allDays = practiceByDay(sessions);
    ASSERT_EQ(allDays.size(), 30u);
    EXPECT_NEAR(allDays[0].minutes, verseDays[0].minutes + 3 * 4 * 100.0 / 80 / 60, 1e-3);
    EXPECT_NEAR(allDays[1].minutes, verseDays[1].minutes, 1e-6) << "no solo on odd days";

    // Resuming the verse begins from the latest clean speed.
    EXPECT_EQ(recorder.lastCleanSpeed(verse), 99);
    EXPECT_EQ(recorder.lastCleanSpeed(passage(0, 5, {})), std::nullopt);
}

// A sitting ends on a long pause and on another passage; a long sitting is
// written while it goes on.
TEST(PracticeRecorder, SittingsEndOnPausesAndAreWrittenWhileTheyLast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"practice.txt"_s);
    TestClock clock;
    PracticeRecorder recorder(path, clock.clock());
    const Passage verse = passage(20, 30, u"Verse"_s);
    play(recorder, clock, verse, 100, 8); // 80 s: written once a minute had passed
    PracticeHistory onDisk;
    ASSERT_TRUE(onDisk.load(path));
    ASSERT_EQ(onDisk.sessions().size(), 1u);
    EXPECT_EQ(onDisk.sessions()[0].passes, 7) << "written at the pass that reached a minute";
    clock.now = clock.now.addSecs(PracticeRecorder::kNewSittingAfterSecs + 1);
    play(recorder, clock, verse, 100, 1);
    EXPECT_EQ(recorder.history().sessions().size(), 2u);
}

// A write that fails is told once, what is in memory stays, and the next
// write that can succeed saves all of it.
TEST(PracticeRecorder, AFailedWriteIsToldAndNothingIsLost)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/practice.txt"_s;
    TestClock clock;
    PracticeRecorder recorder(path, clock.clock());
    QStringList told;
    recorder.setNotifier([&](const QString &message) { told << message; });
    play(recorder, clock, passage(20, 30, u"Verse"_s), 90, 3);
    recorder.endSitting();
    const QByteArray before = contentOf(path);
    ASSERT_FALSE(before.isEmpty());

    // A read-only folder. A user that permissions do not stop (root) meets
    // the refusal such a folder gives through the write's fault hook.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    testhooks::setFileFaultHook([](testhooks::FileStep step, const QString &) {
        return step == testhooks::FileStep::Create ? EACCES : 0;
    });
    play(recorder, clock, passage(40, 50, u"Bridge"_s), 85, 2);
    recorder.endSitting();
    play(recorder, clock, passage(40, 50, u"Bridge"_s), 85, 2);
    recorder.endSitting();
    ASSERT_EQ(told.size(), 1) << "told once, not at every try";
    EXPECT_TRUE(told[0].startsWith(u"The practice history could not be saved."_s)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(path));
    EXPECT_TRUE(recorder.unsaved());
    EXPECT_EQ(recorder.history().sessions().size(), 3u);
    EXPECT_EQ(contentOf(path), before) << "the old file stays as it was";

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    testhooks::setFileFaultHook({});
    EXPECT_TRUE(recorder.save());
    PracticeHistory reread;
    ASSERT_TRUE(reread.load(path));
    EXPECT_EQ(reread.sessions(), recorder.history().sessions());
}

// Lines it cannot read stay in the file through later saves; a file it cannot
// read at all is kept aside before the first save replaces it.
TEST(PracticeRecorder, UnreadableLinesAndFilesAreKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"practice.txt"_s);
    const Passage verse = passage(20, 30, u"Verse\twith a tab"_s);
    PracticeSession good;
    good.passage = verse;
    good.when = QDateTime(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC);
    good.seconds = 40;
    good.passes = 4;
    good.bestClean = 90;
    good.speeds = {{90, 4}};
    const QStringList lines{PracticeHistory::kHeader, PracticeHistory::lineOf(good), u"damaged\tline"_s,
                            PracticeHistory::lineOf(good).replace(u"\t4\t0\t90\t"_s, u"\t4\t9\t90\t"_s)};
    ASSERT_TRUE(writeTextLines(path, lines));

    TestClock clock;
    PracticeRecorder recorder(path, clock.clock());
    ASSERT_EQ(recorder.history().sessions().size(), 1u);
    EXPECT_EQ(recorder.history().sessions()[0], good) << "a name with a tab survives";
    EXPECT_EQ(recorder.history().keptLines().size(), 2) << "unreadable, and more misses than passes";
    play(recorder, clock, verse, 95, 2);
    recorder.endSitting();
    const auto reread = readTextLines(path);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->contains(lines[2]));
    EXPECT_TRUE(reread->contains(lines[3]));
}

// The passage is known by its bounds: a renamed marker keeps its history,
// and the summary shows the new name.
TEST(PracticeRecorder, HistoryFollowsARenamedMarker)
{
    QTemporaryDir dir;
    TestClock clock;
    PracticeRecorder recorder(dir.filePath(u"practice.txt"_s), clock.clock());
    play(recorder, clock, passage(20, 30, u"Verse"_s), 90, 3);
    recorder.endSitting();
    clock.now = clock.now.addDays(1);
    play(recorder, clock, passage(20, 30, u"Verse 1"_s), 95, 2, {1});
    play(recorder, clock, passage(20, 31, u"Verse 1"_s), 95, 1); // the end marker moved: another passage
    recorder.endSitting();

    const auto table = summarizePassages(recorder.history().sessions());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].passage.name, u"Verse 1"_s);
    EXPECT_EQ(table[0].passes, 5);
    EXPECT_EQ(table[0].misses, 1);
    EXPECT_EQ(table[0].bestClean, 95);
    EXPECT_EQ(recorder.lastCleanSpeed(passage(20, 30, u"Chorus"_s)), 95);
}

// A save killed at any moment leaves the old history or the new one.
TEST(PracticeRecorder, AKilledSaveLeavesTheOldOrTheNewHistory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"practice.txt"_s);
    TestClock clock;
    PracticeHistory a, b;
    PracticeSession s;
    s.passage = passage(20, 30, u"Verse"_s);
    s.when = clock.now;
    s.seconds = 10;
    s.passes = 1;
    s.bestClean = 100;
    s.speeds = {{100, 1}};
    for (int i = 0; i < 3000; ++i) {
        s.when = s.when.addSecs(60);
        a.add(s);
        if (i % 2 == 0)
            b.add(s);
    }
    ASSERT_TRUE(a.save(path));
    test::killDuringSaves(
        40, 7, 20000, [&](int i) { (i % 2 ? a : b).save(path); },
        [&](int round) {
            PracticeHistory loaded;
            ASSERT_TRUE(loaded.load(path)) << "round " << round;
            EXPECT_TRUE(loaded.sessions() == a.sessions() || loaded.sessions() == b.sessions()) << "round " << round;
            EXPECT_TRUE(loaded.keptLines().isEmpty()) << "round " << round;
        });
}
