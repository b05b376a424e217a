// The practice window over a month recorded through the recorder: the open
// file's passages in the table, the chosen passage's days and the minutes of
// all files on the charts, a row that asks for its passage, and the export.
#include "practice/PracticeCsv.h"
#include "practice/PracticeRecorder.h"
#include "practice/widgets/PracticeWindow.h"

#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kSecond = std::int64_t(kRate) * 4;

Passage passage(const QString &file, std::int64_t start, std::int64_t end, const QString &name)
{
    Passage p;
    p.fileName = file;
    p.streamLength = 240 * kSecond;
    p.rate = kRate;
    p.channels = 2;
    p.start = start * kSecond;
    p.end = end * kSecond;
    p.name = name;
    return p;
}

// A month as a player might practise: most days the verse, climbing from 70 %
// with the odd miss and a bad day; the solo on weekends; another song some days.
struct Month
{
    QTemporaryDir dir;
    QDateTime now{QDate(2026, 5, 1), QTime(19, 0), Qt::UTC};
    PracticeRecorder recorder{dir.filePath(u"practice.txt"_s), [this] { return now; }};
    const Passage verse = passage(u"Blue in Green.flac"_s, 12, 24, u"Verse"_s);
    const Passage solo = passage(u"Blue in Green.flac"_s, 95, 103, u"Solo"_s);
    const Passage intro = passage(u"Blue in Green.flac"_s, 0, 8, QString());
    const Passage other = passage(u"So What.mp3"_s, 30, 46, u"Head"_s);
    int practisedDays = 0;

    void play(const Passage &p, int speed, int passes, int missEvery)
    {
        const double seconds = double(p.end - p.start) / p.bytesPerSecond() * 100.0 / speed;
        for (int i = 1; i <= passes; ++i) {
            now = now.addMSecs(qint64(seconds * 1000));
            recorder.passEnded(p, speed, missEvery > 0 && i % missEvery == 0);
        }
    }

    Month()
    {
        const QDateTime first = now;
        for (int day = 0; day < 30; ++day) {
            if (day % 7 == 3)
                continue; // a day off each week
            ++practisedDays;
            now = first.addDays(day);
            const int speed = std::min(100, 70 + day + (day == 12 ? -8 : 0));
            play(intro, 100, 2, 0);
            play(verse, speed - 5, 4, 0);
            play(verse, speed, 6 + day % 4, day % 5 == 0 ? 3 : 0);
            if (day % 7 >= 5)
                play(solo, 60 + day, 8, 4);
            recorder.endSitting();
            if (day % 3 == 0) {
                now = now.addSecs(3 * 3600);
                play(other, 90, 10 + day % 6, 5);
                recorder.endSitting();
            }
        }
    }
};

} // namespace

TEST(PracticeWindow, TableAndChartsShowTheOpenFilesMonth)
{
    Month month;
    PracticeWindow window(month.recorder, [&] { return month.verse; });
    window.resize(900, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The open file's three passages, in the order of their place in the file.
    QTableWidget *table = window.table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), u"0:00.000 \u2013 0:08.000"_s) << "a loop without a name by its bounds";
    EXPECT_EQ(table->item(1, 0)->text(), u"Verse"_s);
    EXPECT_EQ(table->item(1, 2)->text(), u"99 %"_s);
    EXPECT_EQ(table->item(2, 0)->text(), u"Solo"_s);
    EXPECT_EQ(table->currentRow(), 1) << "the loop now playing is chosen";

    // The chosen passage: a point a day, best clean speed and minutes.
    const auto series = window.passageChart()->series();
    ASSERT_EQ(series.size(), 2);
    const auto speeds = static_cast<QLineSeries *>(series[0])->points();
    ASSERT_EQ(speeds.size(), month.practisedDays);
    EXPECT_EQ(speeds.front().y(), 70);
    EXPECT_EQ(speeds.back().y(), 99);
    const auto all = static_cast<QLineSeries *>(window.allFilesChart()->series().at(0))->points();
    EXPECT_EQ(all.size(), month.practisedDays);

    // A picture to look at (the charts lay their axes out on the next passes of the event loop).
    if (const QByteArray shots = qgetenv("LOOPDECK_SCREENSHOTS"); !shots.isEmpty()) {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        window.grab().save(QString::fromLocal8Bit(shots) + u"/practice-window.png"_s);
    }

    // Choosing another row charts it; activating it asks for its loop.
    table->setCurrentCell(2, 0);
    EXPECT_EQ(static_cast<QLineSeries *>(window.passageChart()->series().at(1))->points().size(), 8);
    QSignalSpy chosen(&window, &PracticeWindow::passageChosen);
    Q_EMIT table->cellActivated(2, 0);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_TRUE(chosen.at(0).at(0).value<Passage>().samePassage(month.solo));

    // The export reads back as the whole history.
    const QString csv = month.dir.filePath(u"out.csv"_s);
    ASSERT_TRUE(window.exportCsv(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto back = practicecsv::read(f.readAll());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, month.recorder.history().sessions());
}

TEST(PracticeWindow, NoFileOrNoHistory)
{
    QTemporaryDir dir;
    PracticeRecorder recorder(dir.filePath(u"practice.txt"_s));
    PracticeWindow window(recorder, [] { return Passage(); });
    EXPECT_EQ(window.table()->rowCount(), 0);
    EXPECT_TRUE(window.passageChart()->series().isEmpty());
}
