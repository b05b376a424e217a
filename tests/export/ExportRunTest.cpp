// The export on its worker thread as the window runs it: progress and the
// result arrive on the owning thread, a cancel from that thread stops the job
// and leaves the folder as it was, and a practice routine is as long as the
// length the window shows for it.
#include "ExportTestSupport.h"

#include "export/ExportRun.h"
#include "export/TrainerRoutine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr int kBpf = 4;

std::map<QString, QByteArray> folderContents(const QString &folder)
{
    std::map<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files[name] = fileBytes(dir.filePath(name));
    return files;
}

// Runs the event loop until the run has finished (at most 60 s).
ExportJob::Result waitFor(ExportRun &run)
{
    ExportJob::Result result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&run, &ExportRun::finished, &loop, [&](const ExportJob::Result &r) {
        result = r;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (run.isRunning())
        loop.exec();
    EXPECT_TRUE(done) << "the export did not finish within 60 s";
    return result;
}

class ExportRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        source = dir.filePath(u"song.wav"_s);
        writeClickWav(source, {kRate, 2}, 2 * kRate, {kRate / 4, kRate * 3 / 2});
        out = dir.filePath(u"out"_s);
        ASSERT_TRUE(QDir().mkpath(out));
    }

    ExportJob::Request request(ExportFormat format, std::vector<ExportJob::Target> targets) const
    {
        ExportJob::Request r;
        r.render.sourcePath = source.toStdString();
        r.encode.format = format;
        r.targets = std::move(targets);
        return r;
    }

    QTemporaryDir dir;
    QString source, out;
};

} // namespace

TEST_F(ExportRunTest, ProgressAndResultArriveOnTheOwningThreadInOrder)
{
    const std::int64_t length = 2 * kRate * kBpf;
    ExportRun run(request(ExportFormat::Ogg,
                          ExportJob::regions(out + u"/part.ogg"_s,
                                             ExportJob::regionBounds({length / 2}, length, kBpf))));
    std::vector<std::pair<int, int>> seen; // target, permille
    QObject::connect(&run, &ExportRun::progress, [&](int target, int targets, int permille) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_EQ(targets, 2);
        seen.emplace_back(target, permille);
    });
    run.start();
    EXPECT_TRUE(run.isRunning());
    const ExportJob::Result result = waitFor(run);
    EXPECT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
    EXPECT_FALSE(run.isRunning());
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i] > seen[i - 1]) << "progress went back at report " << i;
    EXPECT_EQ(seen.back(), std::make_pair(2, 1000));
    EXPECT_TRUE(QFile::exists(out + u"/1-part.ogg"_s));
    EXPECT_TRUE(QFile::exists(out + u"/2-part.ogg"_s));
}

TEST_F(ExportRunTest, CancelFromTheOwningThreadDuringTheSecondOutputLeavesTheFolderAsItWas)
{
    writeClickWav(out + u"/1-part.mp3"_s, {22050, 1}, 1000, {});
    const auto before = folderContents(out);
    const std::int64_t length = 2 * kRate * kBpf;
    // Many passes, so the second output is still under way when the cancel arrives.
    std::vector<ExportJob::Target> targets =
        ExportJob::regions(out + u"/part.mp3"_s, ExportJob::regionBounds({length / 2}, length, kBpf));
    targets[1].loops = 200;
    ExportRun run(request(ExportFormat::Mp3, targets));
    bool cancelled = false;
    QObject::connect(&run, &ExportRun::progress, [&](int target, int, int permille) {
        if (target == 2 && permille > 0 && !cancelled) {
            cancelled = true;
            run.cancel();
        }
    });
    run.start();
    const ExportJob::Result result = waitFor(run);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(result.status, ExportJob::Status::Cancelled);
    EXPECT_EQ(folderContents(out), before);
}

TEST_F(ExportRunTest, DestroyingARunningExportCancelsItAndRemovesItsTemporaryFiles)
{
    std::vector<ExportJob::Target> targets = ExportJob::loop(out + u"/long.wav"_s, 0, 2 * kRate * kBpf, 500);
    {
        ExportRun run(request(ExportFormat::Wav, targets));
        bool started = false;
        QEventLoop loop;
        QObject::connect(&run, &ExportRun::progress, &loop, [&] {
            started = true;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        run.start();
        loop.exec();
        EXPECT_TRUE(started);
    }
    EXPECT_TRUE(folderContents(out).empty());
}

TEST(TrainerRoutine, PassesRunFromStartToEndHoldingEachValueForItsCount)
{
    struct Case
    {
        Trainer::Section kind;
        double start, end;
        int step, count;
        std::vector<double> passes;
    };
    const Case cases[] = {
        {Trainer::Section::Speed, 75, 100, 5, 2, {75, 75, 80, 80, 85, 85, 90, 90, 95, 95, 100, 100}},
        {Trainer::Section::Speed, 100, 80, 10, 1, {100, 90, 80}},
        // A step that does not fit is made smaller until it does.
        {Trainer::Section::Speed, 70, 100, 7, 1, {70, 76, 82, 88, 94, 100}},
        {Trainer::Section::Pitch, -2, 2, 0, 2, {-2, -2, 2, 2}}, // step 0 alternates
        {Trainer::Section::Pitch, 3, 3, 1, 3, {3, 3, 3}},
        {Trainer::Section::None, 75, 100, 5, 2, {}},
    };
    for (const Case &c : cases) {
        RenderJob::TrainerPlan plan;
        plan.kind = c.kind;
        plan.start = c.start;
        plan.end = c.end;
        plan.step = c.step;
        plan.count = c.count;
        EXPECT_EQ(routinePasses(plan), c.passes) << c.start << " → " << c.end << " step " << c.step;
    }
}

TEST_F(ExportRunTest, ASpeedRoutineIsAsLongAsItsPassesAtTheirSpeeds)
{
    RenderJob::TrainerPlan plan;
    plan.kind = Trainer::Section::Speed;
    plan.start = 80;
    plan.end = 100;
    plan.step = 10;
    plan.count = 2;
    const std::vector<double> passes = routinePasses(plan);
    const std::int64_t start = kRate / 2 * kBpf, end = kRate * 3 / 2 * kBpf; // one second
    double expected = 0;
    for (double speed : passes)
        expected += double(kRate) / (speed / 100.0);

    ExportJob::Request r = request(ExportFormat::Wav, ExportJob::loop(out + u"/routine.wav"_s, start, end,
                                                                      std::int64_t(passes.size())));
    r.render.trainer = plan;
    ExportRun run(r);
    run.start();
    const ExportJob::Result result = waitFor(run);
    ASSERT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
    const Decoded d = decodeFile((out + u"/routine.wav"_s).toStdString());
    ASSERT_TRUE(d.ok);
    // Each pass may end up to one small block late or early.
    EXPECT_NEAR(double(d.frames()), expected, 256.0 * double(passes.size()));
}
