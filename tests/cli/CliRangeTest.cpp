// decode and render ranges given as times, frames and stored markers: each must
// give exactly the bytes of the equivalent --start/--end, and each mistake a
// one-line message and exit status 2 (a failed run keeps 1).
#include "CliTestSupport.h"

#include "markers/MarkerCollection.h"
#include "markers/MarkerStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

// pcm16_44k_stereo.wav: 3 s at 44100 Hz stereo, a distinct tone per second.
constexpr qint64 kRate = 44100, kFrame = 4, kFrames = 3 * kRate, kLength = kFrames * kFrame;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CliRange : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const CliResult r = cli({u"decode"_s, m_in, u"-o"_s, path(u"all.raw"_s)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        m_all = readAll(path(u"all.raw"_s));
        ASSERT_EQ(m_all.size(), kLength);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A data folder whose store for the fixture is written by the player's own
    // store writer. Each marker: position in frames, name, loop flags.
    struct Marker
    {
        qint64 frame;
        QString name;
        bool loopStart = false, loopEnd = false;
    };
    QString dataWith(const QString &name, const std::vector<Marker> &markers) const
    {
        MarkerCollection collection;
        for (const Marker &m : markers) {
            const int k = collection.addMarker(m.frame * kFrame, false);
            collection.at(k).markerName = m.name;
            collection.at(k).isLoopStart = m.loopStart;
            collection.at(k).isLoopEnd = m.loopEnd;
        }
        const QString data = path(name);
        QString error;
        EXPECT_TRUE(MarkerStore(data + u"/markers/"_s).save(m_in, kLength, collection, &error)) << error.toStdString();
        return data;
    }

    QTemporaryDir m_dir;
    const QString m_in = fixture("pcm16_44k_stereo.wav");
    QByteArray m_all;
};

TEST_F(CliRange, TimesAndFramesDecodeTheNearestFrames)
{
    struct Row
    {
        QStringList args;
        qint64 startFrame, endFrame;
    };
    const Row rows[] = {
        {{u"--from"_s, u"0.5"_s}, 22050, kFrames},
        {{u"--from"_s, u"0:00.5"_s, u"--to"_s, u"0:01.25"_s}, 22050, 55125},
        {{u"--from"_s, u"0:00:01"_s, u"--to"_s, u"f66150"_s}, 44100, 66150},
        {{u"--from"_s, u"0"_s, u"--to"_s, u"3"_s}, 0, kFrames},         // exactly the end
        {{u"--to"_s, u"f132300"_s}, 0, kFrames},
        {{u"--to"_s, u"3.00001"_s}, 0, kFrames},                       // 0.44 frame past: the end
        {{u"--from"_s, u"f132299"_s}, kFrames - 1, kFrames},            // the last frame
        {{u"--from"_s, u"0.0000113"_s, u"--to"_s, u"1"_s}, 0, 44100},   // 0.498 frame
        {{u"--from"_s, u"0.0000114"_s, u"--to"_s, u"1"_s}, 1, 44100},   // 0.503 frame
        {{u"--start"_s, u"4000"_s, u"--to"_s, u"1"_s}, 1000, 44100},    // bytes for one end, time for the other
        {{u"--from"_s, u"2"_s, u"--end"_s, u"529200"_s}, 88200, kFrames},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        const QString out = path(u"part.raw"_s);
        const CliResult r = cli(QStringList{u"decode"_s, m_in, u"-o"_s, out} + row.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(readAll(out), m_all.mid(row.startFrame * kFrame, (row.endFrame - row.startFrame) * kFrame));
    }
}

TEST_F(CliRange, MistakesAreUsageErrorsWithOneLine)
{
    const QString store = dataWith(u"store"_s, {{44100, u"verse"_s}, {88200, u"Verse"_s}, {66150, u"twin"_s},
                                                {77175, u"twin"_s}});
    const QString empty = dataWith(u"empty"_s, {});
    struct Row
    {
        QStringList args;
        int code;
    };
    const Row rows[] = {
        {{u"--to"_s, u"f132301"_s}, 2},                 // one frame past the end
        {{u"--to"_s, u"3.0000114"_s}, 2},              // rounds to one frame past
        {{u"--from"_s, u"3:00"_s}, 2},
        {{u"--from"_s, u"-1"_s}, 2},
        {{u"--from"_s, u"-0:01"_s}, 2},
        {{u"--from"_s, u"2"_s, u"--to"_s, u"1"_s}, 2},
        {{u"--from"_s, u"1"_s, u"--to"_s, u"1"_s}, 2},
        {{u"--from"_s, u"3"_s}, 2},                     // from the end: nothing left
        {{u"--from"_s, u"1:2"_s}, 2},
        {{u"--from"_s, u"1,5"_s}, 2},
        {{u"--from"_s, u"f"_s}, 2},
        {{u"--from"_s, u"f1.5"_s}, 2},
        {{u"--from"_s, u"1"_s, u"--start"_s, u"0"_s}, 2},
        {{u"--to"_s, u"1"_s, u"--end"_s, u"100"_s}, 2},
        {{u"--loop"_s, u"--region"_s, u"1"_s}, 2},
        {{u"--loop"_s, u"--to"_s, u"1"_s}, 2},
        {{u"--marker"_s, u"verse"_s, u"--from"_s, u"1"_s}, 2},
        {{u"--region"_s, u"1"_s, u"--data-dir"_s, empty}, 2},       // an empty store
        {{u"--marker"_s, u"x"_s, u"--data-dir"_s, path(u"none"_s)}, 2}, // no store at all
        {{u"--region"_s, u"6"_s, u"--data-dir"_s, store}, 2},       // five regions
        {{u"--region"_s, u"0"_s, u"--data-dir"_s, store}, 2},
        {{u"--region"_s, u"chorus"_s, u"--data-dir"_s, store}, 2},
        {{u"--marker"_s, u"twin"_s, u"--data-dir"_s, store}, 2},    // two markers of that name
        {{u"--marker"_s, u"VERSE"_s, u"--data-dir"_s, store}, 2},   // two without letter case
        {{u"--loop"_s, u"--data-dir"_s, store}, 2},                 // markers, but no loop
        {{u"--start"_s, u"8"_s, u"--end"_s, u"4"_s}, 1},            // bytes alone fail the run, as before
        {{u"--end"_s, u"999999999"_s}, 1},
    };
    for (const char *command : {"decode", "render"}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(command + (u' ' + row.args.join(u' ')).toStdString());
            const CliResult r = cli(QStringList{QString::fromLatin1(command), m_in, u"-o"_s, path(u"out.wav"_s)} + row.args);
            EXPECT_EQ(r.code, row.code) << r.err.toStdString();
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
            EXPECT_FALSE(QFile::exists(path(u"out.wav"_s)));
        }
    }
    // A file that does not open is a failed run, whatever the range says.
    const CliResult r = cli({u"decode"_s, path(u"missing.wav"_s), u"--from"_s, u"1"_s, u"-o"_s, path(u"out.wav"_s)});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
}

TEST_F(CliRange, StoredRegionsLoopAndMarkersRenderAsTheirByteRanges)
{
    // Added out of time order, as a user may set them; the loop runs from
    // "verse" to "chorus". Regions: 0-1 s, 1-2 s (verse), 2-3 s (chorus).
    const QString data = dataWith(u"data"_s, {{88200, u"chorus"_s, false, true}, {44100, u"verse"_s, true, false}});
    struct Row
    {
        QStringList args;
        qint64 start, end; // bytes
    };
    const Row rows[] = {
        {{u"--region"_s, u"2"_s}, 44100 * kFrame, 88200 * kFrame},
        {{u"--region"_s, u"chorus"_s}, 88200 * kFrame, kLength},
        {{u"--region"_s, u"1"_s}, 0, 44100 * kFrame},
        {{u"--loop"_s}, 44100 * kFrame, 88200 * kFrame},
        {{u"--marker"_s, u"verse"_s, u"--to"_s, u"2.5"_s}, 44100 * kFrame, 110250 * kFrame},
        {{u"--marker"_s, u"Chorus"_s}, 88200 * kFrame, kLength},   // letter case as a last resort
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        const QString byName = path(u"stored.wav"_s), byBytes = path(u"bytes.wav"_s);
        const QStringList sound{u"--loops"_s, u"2"_s, u"--speed"_s, u"90"_s};
        CliResult r = cli(QStringList{u"render"_s, m_in, u"--data-dir"_s, data, u"-o"_s, byName} + row.args + sound);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        r = cli(QStringList{u"render"_s, m_in, u"--start"_s, QString::number(row.start), u"--end"_s,
                            QString::number(row.end), u"-o"_s, byBytes} + sound);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(readAll(byName), readAll(byBytes));
        EXPECT_GT(readAll(byName).size(), 44);

        r = cli(QStringList{u"decode"_s, m_in, u"--data-dir"_s, data, u"-o"_s, path(u"d.raw"_s)} + row.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(readAll(path(u"d.raw"_s)), m_all.mid(row.start, row.end - row.start));
    }
}

TEST_F(CliRange, AStoredLoopTooShortToLoopIsTheWholeFileAsInThePlayer)
{
    // 0.05 s: the player falls back to the whole file.
    const QString data = dataWith(u"short"_s, {{44100, u"a"_s, true, false}, {46305, u"b"_s, false, true}});
    const CliResult r = cli({u"decode"_s, m_in, u"--loop"_s, u"--data-dir"_s, data, u"-o"_s, path(u"d.raw"_s)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(path(u"d.raw"_s)), m_all);
}

} // namespace
