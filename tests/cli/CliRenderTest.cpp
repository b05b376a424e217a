// loopdeck-cli as a user runs it: real processes, real files.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString fixture(const char *name)
{
    return qEnvironmentVariable("LOOPDECK_FIXTURES") + u'/' + QString::fromLatin1(name);
}

struct CliResult { int code; QByteArray out, err; };

CliResult cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LOOPDECK_CLI), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray pcmOf(const QString &wav)
{
    QFile f(wav);
    f.open(QIODevice::ReadOnly);
    return f.readAll().mid(44);
}

} // namespace

TEST(CliRender, LoopsTheRangeExactlyAtFullSpeed)
{
    QTemporaryDir dir;
    const QString in = fixture("pcm16_44k_stereo.wav");
    ASSERT_TRUE(QFile::exists(in));
    const QString region = dir.filePath(u"region.wav"_s);
    const QString looped = dir.filePath(u"looped.wav"_s);
    // 0.5 s … 1.25 s of 44.1 kHz stereo, three passes.
    const qint64 start = 88200, end = 220500, bytes = end - start;
    ASSERT_EQ(cli({u"decode"_s, in, u"--start"_s, QString::number(start), u"--end"_s, QString::number(end), u"-o"_s, region}).code, 0);
    const CliResult r = cli({u"render"_s, in, u"--start"_s, QString::number(start), u"--end"_s, QString::number(end),
                       u"--loops"_s, u"3"_s, u"-o"_s, looped});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray once = pcmOf(region);
    const QByteArray all = pcmOf(looped);
    ASSERT_EQ(all.size(), 3 * bytes);
    const qint64 seam = 44100 / 100 * 4; // the last 10 ms before a seam may differ
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(all.mid(pass * bytes, bytes - seam), once.left(bytes - seam)) << "pass " << pass;
    EXPECT_EQ(all.right(seam), once.right(seam)) << "the last pass ends untouched";
}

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
        EXPECT_NE(r.code, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}
