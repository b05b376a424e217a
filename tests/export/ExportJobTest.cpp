// Export jobs on real files: what lands on disk, under which names, cut where;
// and that a cancel or a failure leaves the folder exactly as it was.
#include "ByteNames.h"
#include "ExportTestSupport.h"

#include "common/AtomicFile.h"
#include "common/PathCodec.h"
#include "export/ExportJob.h"
#include "export/WavExportSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <thread>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr int kBpf = 4;

EncodeSettings encodeAs(ExportFormat format)
{
    EncodeSettings s;
    s.format = format;
    return s;
}

// Name → bytes of every file in the folder, hidden ones included.
std::map<QString, QByteArray> folderContents(const QString &folder)
{
    std::map<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files[name] = fileBytes(dir.filePath(name));
    return files;
}

class ExportJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Two seconds of 44.1 kHz stereo, clicks at 0.25 s, 0.6 s and 1.5 s.
        source = dir.filePath(u"song.wav"_s);
        writeClickWav(source, {kRate, 2}, 2 * kRate, {kRate / 4, kRate * 6 / 10, kRate * 3 / 2});
        out = dir.filePath(u"out"_s);
        ASSERT_TRUE(QDir().mkpath(out));
    }

    ExportJob::Request request(ExportFormat format, std::vector<ExportJob::Target> targets) const
    {
        ExportJob::Request r;
        r.render.sourcePath = source.toStdString();
        r.encode = encodeAs(format);
        r.targets = std::move(targets);
        return r;
    }

    QTemporaryDir dir;
    QString source, out;
};

} // namespace

TEST(ExportTargets, RegionsAreNumberedWithTheDigitsTheirCountNeeds)
{
    struct Case
    {
        int markers;
        const char *first, *last;
    };
    const Case cases[] = {
        {0, "1-song.mp3", "1-song.mp3"},
        {9, "01-song.mp3", "10-song.mp3"},
        {99, "001-song.mp3", "100-song.mp3"},
    };
    for (const Case &c : cases) {
        std::vector<std::int64_t> markers;
        for (int k = 1; k <= c.markers; ++k)
            markers.push_back(std::int64_t(k) * 4000);
        const auto bounds = ExportJob::regionBounds(markers, 4000 * 200, kBpf);
        const auto targets = ExportJob::regions(u"/music/out/song.mp3"_s, bounds);
        ASSERT_EQ(int(targets.size()), c.markers + 1);
        EXPECT_EQ(targets.front().path, u"/music/out/"_s + QString::fromLatin1(c.first));
        EXPECT_EQ(targets.back().path, u"/music/out/"_s + QString::fromLatin1(c.last));
        EXPECT_EQ(targets.back().end, 4000 * 200);
    }
}

TEST(ExportTargets, MarkersAtTheEndsOrTwiceMakeNoRegion)
{
    const std::int64_t length = 400000;
    // 0, the last byte, a duplicate, one off the frame grid, one in the last frame.
    const auto bounds = ExportJob::regionBounds({0, length - 1, 1000, 1000, 2002, length - 3}, length, kBpf);
    EXPECT_EQ(bounds, (std::vector<std::int64_t>{0, 1000, 2000, length}));
}

TEST_F(ExportJobTest, LoopExportRepeatsTheRangeWithEachClickInEachPass)
{
    struct Case
    {
        ExportFormat format;
        double speed;
        int tolerance;
    };
    // The loop is 0.4 s … 0.9 s with its click at 0.6 s. Stretched, a click
    // lands within a few milliseconds (the stretcher's phase).
    const Case cases[] = {{ExportFormat::Wav, 100, 0}, {ExportFormat::Ogg, 100, 2}, {ExportFormat::Mp3, 100, 2}, {ExportFormat::Wav, 125, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(extensionOf(c.format));
        const QString path = dir.filePath(u"loop.%1"_s.arg(QString::fromLatin1(extensionOf(c.format))));
        ExportJob::Request r = request(c.format, ExportJob::loop(path, kRate * 4 / 10 * kBpf, kRate * 9 / 10 * kBpf, 3));
        r.render.speed = c.speed;
        ExportJob job(r);
        const ExportJob::Result result = job.run();
        ASSERT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
        const Decoded d = decodeFile(path.toStdString());
        const double pass = 0.5 * kRate * 100 / c.speed;
        EXPECT_EQ(d.frames(), std::llround(3 * pass));
        // The stretcher spreads a click over a few frames: its peak is lower.
        const auto clicks = c.speed == 100 ? findClicks(d) : findClicks(d, 512, 32768 / 6);
        ASSERT_EQ(clicks.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const auto want = std::llround(k * pass + 0.2 * kRate * 100 / c.speed);
            EXPECT_LE(std::abs(clicks[std::size_t(k)] - want), c.tolerance) << "pass " << k << " at " << clicks[std::size_t(k)];
        }
    }
}

TEST_F(ExportJobTest, RegionFilesAreCutAtTheMarkers)
{
    const std::int64_t length = 2 * kRate * kBpf;
    const auto bounds = ExportJob::regionBounds({kRate / 2 * kBpf, kRate * 12 / 10 * kBpf, length - 1}, length, kBpf);
    ExportJob job(request(ExportFormat::Wav, ExportJob::regions(out + u"/part.wav"_s, bounds)));
    const ExportJob::Result result = job.run();
    ASSERT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
    const Decoded whole = decodeFile(source.toStdString());
    const std::int64_t cuts[] = {0, kRate / 2, kRate * 12 / 10, 2 * kRate};
    const auto files = folderContents(out);
    ASSERT_EQ(files.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const Decoded part = decodeFile((out + u"/%1-part.wav"_s.arg(k)).toStdString());
        ASSERT_TRUE(part.ok) << k;
        const auto from = whole.pcm.begin() + cuts[k - 1] * 2, to = whole.pcm.begin() + cuts[k] * 2;
        EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), from, to)) << "region " << k;
    }
}

TEST_F(ExportJobTest, CancelDuringTheSecondRegionLeavesOnlyWhatWasThere)
{
    // The first region's name is taken by an older file the user agreed to replace.
    writeClickWav(out + u"/1-part.mp3"_s, {22050, 1}, 1000, {});
    QFile note(out + u"/notes.txt"_s);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("keep me");
    note.close();
    const auto before = folderContents(out);

    const std::int64_t length = 2 * kRate * kBpf;
    const auto bounds = ExportJob::regionBounds({kRate / 2 * kBpf, kRate * 12 / 10 * kBpf}, length, kBpf);
    ExportJob job(request(ExportFormat::Mp3, ExportJob::regions(out + u"/part.mp3"_s, bounds)));
    bool cancelledInSecond = false;
    job.setProgress([&](int target, int targets, std::int64_t done, std::int64_t total) {
        EXPECT_EQ(targets, 3);
        if (target == 2 && done > 0 && done < total && !cancelledInSecond) {
            cancelledInSecond = true;
            // As the window's CANCEL does: from another thread.
            std::thread([&job] { job.cancel(); }).join();
        }
    });
    const ExportJob::Result result = job.run();
    EXPECT_TRUE(cancelledInSecond);
    EXPECT_EQ(result.status, ExportJob::Status::Cancelled);
    EXPECT_EQ(folderContents(out), before);
}

TEST_F(ExportJobTest, FailuresNameTheFileAndLeaveTheFolderAsItWas)
{
    writeClickWav(out + u"/old.wav"_s, {kRate, 2}, 100, {});
    QFile text(out + u"/notes.txt"_s);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    const auto before = folderContents(out);
    struct Case
    {
        const char *what;
        ExportFormat format;
        QString target;
        testhooks::FileStep faultStep;
        int fault;
        rlim_t sizeLimit;
        QString says;
        QString source = {}; // another source than the song
    };
    const rlim_t none = RLIM_INFINITY;
    const auto create = testhooks::FileStep::Create;
    const Case cases[] = {
        {"unwritable folder", ExportFormat::Wav, out + u"/old.wav"_s, create, EACCES, none, u"Permission denied"_s},
        {"full disk, wav", ExportFormat::Wav, out + u"/old.wav"_s, create, 0, 64 * 1024, u"File too large"_s},
        {"full disk, mp3", ExportFormat::Mp3, out + u"/new.mp3"_s, create, 0, 8 * 1024, u"File too large"_s},
        {"sync fails", ExportFormat::Ogg, out + u"/new.ogg"_s, testhooks::FileStep::Sync, EIO, none,
         u"Input/output error"_s},
        {"rename fails", ExportFormat::Wma, out + u"/new.wma"_s, testhooks::FileStep::Rename, ENOSPC, none,
         u"No space left"_s},
        {"missing folder", ExportFormat::Wav, out + u"/gone/x.wav"_s, create, 0, none, u"folder does not exist"_s},
        {"source does not decode", ExportFormat::Mp3, out + u"/old.mp3"_s, create, 0, none, u"notes.txt"_s,
         out + u"/notes.txt"_s},
    };
    ignoreFileSizeSignal();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testhooks::setFileFaultHook([&c](testhooks::FileStep step, const QString &) {
            return step == c.faultStep ? c.fault : 0;
        });
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = c.sizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        ExportJob::Request r = request(c.format, ExportJob::wholeFile(c.target));
        if (!c.source.isEmpty())
            r.render.sourcePath = c.source.toStdString();
        ExportJob job(r);
        const ExportJob::Result result = job.run();
        setrlimit(RLIMIT_FSIZE, &old);
        testhooks::setFileFaultHook({});
        EXPECT_EQ(result.status, ExportJob::Status::Failed);
        const QString named = QFileInfo(c.source.isEmpty() ? c.target : c.source).fileName();
        EXPECT_TRUE(result.message.contains(named)) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(c.says)) << result.message.toStdString();
        EXPECT_EQ(folderContents(out), before);
    }
    // A real read-only folder where permissions bind (not for root).
    if (geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ExportJob job(request(ExportFormat::Wav, ExportJob::wholeFile(out + u"/old.wav"_s)));
        const ExportJob::Result result = job.run();
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(result.status, ExportJob::Status::Failed);
        EXPECT_TRUE(result.message.contains(u"old.wav"_s)) << result.message.toStdString();
        EXPECT_EQ(folderContents(out), before);
    }
}

TEST_F(ExportJobTest, ExportOverTheSourceThroughALinkReplacesItAfterTheRender)
{
    const QString link = out + u"/link.wav"_s;
    ASSERT_TRUE(QFile::link(source, link));
    const Decoded original = decodeFile(source.toStdString());
    ExportJob::Request r = request(ExportFormat::Wav, ExportJob::wholeFile(link));
    r.render.speed = 50;
    ExportJob job(r);
    const ExportJob::Result result = job.run();
    ASSERT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
    EXPECT_TRUE(result.replacedSource);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const Decoded slowed = decodeFile(source.toStdString());
    EXPECT_EQ(slowed.frames(), 2 * original.frames()) << "the whole source was read before it was replaced";

    // Letter case counts: another name is another file.
    ExportJob other(request(ExportFormat::Wav, ExportJob::wholeFile(dir.filePath(u"Song.wav"_s))));
    const ExportJob::Result second = other.run();
    ASSERT_EQ(second.status, ExportJob::Status::Done);
    EXPECT_FALSE(second.replacedSource);
}

// A song whose folder and name are not text (Latin-1 from an old archive): its
// loop exports next to it, and an export over it is known to replace it.
TEST_F(ExportJobTest, ANameThatIsNotTextExportsNextToItself)
{
    const QByteArray folder = encodePath(dir.path()) + "/d\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray songBytes = folder + "/caf\xe9.wav";
    ASSERT_EQ(::rename(encodePath(source).constData(), songBytes.constData()), 0);
    source = decodePath(songBytes);
    const auto requestOf = [this](std::vector<ExportJob::Target> targets) {
        ExportJob::Request r = request(ExportFormat::Wav, std::move(targets));
        r.render.sourcePath = encodePath(source).toStdString();
        return r;
    };

    const QString next = decodePath(folder + "/caf\xe9 loop.wav");
    ExportJob loop(requestOf(ExportJob::loop(next, 0, std::int64_t(kRate) * kBpf, 2)));
    const ExportJob::Result looped = loop.run();
    ASSERT_EQ(looped.status, ExportJob::Status::Done) << looped.message.toStdString();
    EXPECT_FALSE(looped.replacedSource);
    struct stat st{};
    ASSERT_EQ(::stat(encodePath(next).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 44 + 2 * kRate * kBpf);

    ExportJob over(requestOf(ExportJob::wholeFile(source)));
    const ExportJob::Result replaced = over.run();
    ASSERT_EQ(replaced.status, ExportJob::Status::Done) << replaced.message.toStdString();
    EXPECT_TRUE(replaced.replacedSource);
    test::removeTreeByBytes(dir.path());
}

TEST_F(ExportJobTest, WavAtFullSpeedIsTheDecodedSourceBitForBit)
{
    // An MP3 source, made by the export itself.
    const QString mp3 = dir.filePath(u"song.mp3"_s);
    ExportJob encode(request(ExportFormat::Mp3, ExportJob::wholeFile(mp3)));
    ASSERT_EQ(encode.run().status, ExportJob::Status::Done);
    ExportJob::Request r = request(ExportFormat::Wav, ExportJob::wholeFile(dir.filePath(u"back.wav"_s)));
    r.render.sourcePath = mp3.toStdString();
    ExportJob job(r);
    ASSERT_EQ(job.run().status, ExportJob::Status::Done);
    const Decoded a = decodeFile(mp3.toStdString()), b = decodeFile(dir.filePath(u"back.wav"_s).toStdString());
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.pcm, b.pcm);
}
