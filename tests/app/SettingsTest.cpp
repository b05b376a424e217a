// The settings record: its fields, a round trip, and files that are partly or
// wholly unusable.
#include "app/Settings.h"
#include "common/RecordTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Sample record for the round trip. A field left at its default here would compare equal even if
// it were never written or read, so a new setting needs a value that differs from its default. The
// values include negative numbers, and the fractions -3.5 and 4.25 are exact in binary, so they
// can be compared without a tolerance.
AppSettings unusual()
{
    AppSettings s;
    s.browserHidden = true;
    s.fxHidden = true;
    s.top = -40;
    s.left = 2100;
    s.width = 1300;
    s.height = 700;
    s.maximized = true;
    s.alwaysOnTop = true;
    s.plainWaveform = true;
    s.oneClick = false;
    s.zoomInfo = false;
    s.overview = true;
    s.showHints = true;
    s.invert = true;
    s.hintTop = 11;
    s.hintLeft = 12;
    s.helpLeft = 13;
    s.helpTop = 14;
    s.hintWidth = 315;
    s.hintHeight = 316;
    s.waveformHeight = 480;
    s.nudgeMode = u"1px"_s;
    s.moveMode = u"1/3 len."_s;
    s.moveTag = 3;
    s.split = 7;
    s.startPitch = -3.5;
    s.endPitch = 4.25;
    s.stepPitch = 2;
    s.repeatPitch = 9;
    s.startTempo = 60;
    s.pitchTrainerMode = u"reverse"_s;
    s.endTempo = 120;
    s.stepTempo = 3;
    s.repeatTempo = 6;
    s.speedTrainer = false;
    s.pitchTrainer = true;
    s.showTrainer = true;
    s.tempoTrainerMode = u"restart"_s;
    s.wavRate = 8000;
    s.wavChannels = 1;
    s.mp3Rate = 22050;
    s.mp3Channels = 1;
    s.mp3HighBitrate = 256;
    s.mp3LowBitrate = 64;
    s.wmaRate = 11025;
    s.wmaChannels = 1;
    s.wmaBitrate = 32;
    s.oggRate = 16000;
    s.oggChannels = 1;
    s.oggQuality = -1;
    return s;
}

} // namespace

TEST(Settings, RoundTripKeepsEveryFieldUnderItsNameAndType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.dat"_s);
    ASSERT_TRUE(writeSettings(path, unusual()));
    // Starts from the defaults, so the sample values can only have come from the file.
    AppSettings read;
    ASSERT_TRUE(readSettings(path, read));
    EXPECT_EQ(read, unusual());

    // The record other versions read: these names, in this order, these types.
    RecordTable table;
    // Loads the same file as a plain table, because a name misspelt alike in writing and reading
    // would still pass the comparison above.
    ASSERT_EQ(table.load(path), RecordTable::LoadResult::Loaded);
    EXPECT_EQ(table.recordCount(), 1);
    QStringList names;
    for (const RecordTable::Field &f : table.fields())
        names.append(f.name);
    // Joining the names into one string checks spelling, order and number together: a missing,
    // extra or moved field changes the text. The space that ends each literal piece keeps the
    // names on either side of the break apart.
    EXPECT_EQ(names.join(u' '),
              u"browser fx top left width height maximized alwaysontop plainwaveform oneclick zoominfo overview "
              "showhints invert hinttop hintleft helpleft helptop hintwidth hintheight waveformheight nudgemode "
              "movemode movetag split startpitch endpitch steppitch repeatpitch starttempo pitchtrainermode "
              "endtempo steptempo repeattempo speedtrainer pitchtrainer showtrainer tempotrainermode wavrate wavchannels "
              "mp3rate mp3channels mp3highbitrate mp3lowbitrate wmarate wmachannels wmabitrate oggrate oggchannels "
              "oggquality"_s);
    using T = RecordTable::FieldType;
    // One field stands for each type. This one is set from a bool yet stored as an integer, unlike
    // maximized, so true has to come back as 1 below.
    EXPECT_EQ(table.fields().at(table.fieldIndex(u"browser"_s)).type, T::Integer);
    EXPECT_EQ(table.fields().at(table.fieldIndex(u"maximized"_s)).type, T::Boolean);
    EXPECT_EQ(table.fields().at(table.fieldIndex(u"startpitch"_s)).type, T::Double);
    EXPECT_EQ(table.fields().at(table.fieldIndex(u"nudgemode"_s)).type, T::Text);
    EXPECT_EQ(table.intValue(0, u"browser"_s), 1);
}

TEST(Settings, UnusableFilesChangeNothingAndPartialOnesOnlyTheirFields)
{
    QTemporaryDir dir;
    const AppSettings defaults;

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The name serves both as the file's name in the folder and as the label of a failure.
    for (const Case &c : {Case{"empty", QByteArray()}, Case{"garbage", QByteArray("not a table at all")}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        AppSettings s;
        EXPECT_FALSE(readSettings(path, s)) << c.name;
        EXPECT_EQ(s, defaults) << c.name;
    }
    AppSettings untouched;
    EXPECT_FALSE(readSettings(dir.filePath(u"missing.dat"_s), untouched));

    // A table without records is no settings either.
    RecordTable noRecord({{u"split"_s, RecordTable::FieldType::Integer}});
    ASSERT_TRUE(noRecord.save(dir.filePath(u"norecord.dat"_s)));
    // This record is used again for the partial file, so the final comparison also fails if the
    // refused read below changed a field.
    AppSettings s;
    EXPECT_FALSE(readSettings(dir.filePath(u"norecord.dat"_s), s));

    // Known fields are read; a field of another type and missing ones keep their
    // values; an overlong text is cut to 100 characters.
    RecordTable partial({{u"split"_s, RecordTable::FieldType::Integer},
                         {u"oneclick"_s, RecordTable::FieldType::Text},
                         {u"movemode"_s, RecordTable::FieldType::Text},
                         {u"unknown"_s, RecordTable::FieldType::Integer}});
    // The values below go into row 0, which exists only once a record has been appended.
    partial.appendRecord();
    partial.setValue(0, u"split"_s, 5);
    // Text that reads like a boolean: if it were converted, oneClick would turn false, while its
    // default is true.
    partial.setValue(0, u"oneclick"_s, u"False"_s);
    partial.setValue(0, u"movemode"_s, QString(150, u'x'));
    partial.setValue(0, u"unknown"_s, 9);
    ASSERT_TRUE(partial.save(dir.filePath(u"partial.dat"_s)));
    ASSERT_TRUE(readSettings(dir.filePath(u"partial.dat"_s), s));
    EXPECT_EQ(s.split, 5);
    EXPECT_TRUE(s.oneClick);
    EXPECT_EQ(s.moveMode, QString(100, u'x'));
    AppSettings expected;
    expected.split = 5;
    expected.moveMode = QString(100, u'x');
    // Comparing the whole record shows that nothing beyond split and moveMode moved, neither
    // through the unknown field nor through the missing ones.
    EXPECT_EQ(s, expected);
}
