/*
 * Exercises the preset table from its file on disk to the effects on a stream. The tests write a
 * table through a store, read slots back as values, and apply those values to real tempo and
 * effects controls. They also cover damaged files, tables with a missing or unknown quality,
 * failed saves and the naming of equalizer settings. A store must be given its file with
 * createPresetTable before slots are read or saved. Slots count from 1, while the rows of the raw
 * table count from 0.
 */
#include "Signals.h"

#include "audio/EffectsControl.h"
#include "audio/TempoControl.h"
#include "common/AtomicFile.h"
#include "presets/EqPresets.h"
#include "presets/PresetStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace loopdeck::audio::test;
using namespace Qt::StringLiterals;

namespace {

// A stream of one second of stereo sine with both controls attached. The stream is declared first,
// so it is destroyed after the controls that look it up.
struct Controls
{
    std::unique_ptr<TempoStream> stream;
    // The lambda looks the stream up at each call, so the control can be built while the pointer
    // is still null.
    TempoControl tempo{[this] { return stream.get(); }};
    EffectsControl fx{[this] { return stream.get(); }};
    Controls()
    {
        stream = std::make_unique<TempoStream>(memory(sine(440, 44100, 2, 1.0), 44100, 2), nullptr);
        tempo.setBaseSampleRate(44100);
        // Reapplied only now, because no stream existed when the controls were constructed.
        fx.reapply();
        tempo.reapply();
    }
};

} // namespace

TEST(PresetStore, AMissingFileGetsTheDefaultPresetsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    PresetStore store;
    store.createPresetTable(path);
    ASSERT_TRUE(QFile::exists(path));

    RecordTable onDisk;
    ASSERT_EQ(onDisk.load(path), RecordTable::LoadResult::Loaded);
    ASSERT_EQ(onDisk.fields().size(), 36);
    EXPECT_EQ(onDisk.fields(), PresetStore::fieldList());
    // Fields are checked by index as well as by name, so moving one in the list fails here.
    EXPECT_EQ(onDisk.fields().at(0), (RecordTable::Field{u"name"_s, RecordTable::FieldType::Text}));
    EXPECT_EQ(onDisk.fields().at(26), (RecordTable::Field{u"pitch"_s, RecordTable::FieldType::Double}));
    EXPECT_EQ(onDisk.fields().at(34), (RecordTable::Field{u"rpmactive"_s, RecordTable::FieldType::Boolean}));
    EXPECT_EQ(onDisk.fields().at(35), (RecordTable::Field{u"quality"_s, RecordTable::FieldType::Integer}));
    ASSERT_EQ(onDisk.recordCount(), 22);

    const QStringList names{u"No FX"_s, u"Rock"_s, u"Room"_s, u"Hall"_s, {}, {}, {}, u"Bass"_s, u"-BASS"_s,
                            {}, {}, {}, {}, {}, u"75%"_s, u"120%"_s, {}, {}, {}, {}, {}, u"settings on close"_s};
    // Row r is slot r + 1: row 1 holds "Rock", which the store reads as slot 2. The message prints
    // the slot number.
    for (int r = 0; r < 22; ++r)
        EXPECT_EQ(onDisk.textValue(r, u"name"_s), names.at(r)) << r + 1;
    // Empty records are empty in every field, defaults included.
    EXPECT_FALSE(onDisk.value(4, u"left"_s).isValid() && onDisk.value(4, u"left"_s).toInt() != 0);
    // Row 4 is slot 5, the first of the unnamed ones.
    EXPECT_EQ(onDisk.intValue(4, u"time"_s), 0);

    const auto rock = store.read(2);
    ASSERT_TRUE(rock);
    EXPECT_TRUE(rock->equalizer);
    EXPECT_EQ(rock->eq, (std::array<int, 10>{11, 6, -6, -15, -8, 4, 12, 17, 17, 19}));
    EXPECT_EQ(store.read(3)->time, 61000);
    EXPECT_EQ(store.read(4)->time, 1243000);
    const auto minusBass = store.read(9);
    EXPECT_TRUE(minusBass->filter && minusBass->highPass && !minusBass->lowPass);
    EXPECT_EQ(minusBass->freq, 88);
    EXPECT_EQ(minusBass->pregain, 16);
    EXPECT_EQ(store.read(8)->pregain, 28);
    // Tempo is kept as an offset from normal speed, so the preset "120%" holds 20.
    EXPECT_EQ(store.read(16)->tempo, 20);
    PresetValues plain;
    plain.name = u"No FX"_s;
    // Comparing with a default-constructed value covers the fields that are not checked one by
    // one.
    EXPECT_EQ(*store.read(1), plain) << "every other field at its default";
    EXPECT_FALSE(store.read(5)) << "an empty slot loads nothing";
}

TEST(PresetStore, ACorruptFileIsKeptAsideAndTheDefaultsServe)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a table at all");
    // Closing flushes the buffered bytes, so the store finds the damaged content on disk.
    f.close();
    PresetStore store;
    store.createPresetTable(path);
    // The store answers from the defaults at once, and the checks below show that the damaged
    // bytes moved to the .bad file while a loadable table took their place.
    EXPECT_EQ(store.name(2), u"Rock"_s);
    QFile bad(path + u".bad"_s);
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("not a table at all"));
    RecordTable onDisk;
    EXPECT_EQ(onDisk.load(path), RecordTable::LoadResult::Loaded);
}

TEST(PresetStore, SavedSettingsLoadBackExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    PresetValues saved;
    {
        // These controls and their store live only in this block, so what is read below can come
        // only from the file.
        Controls c;
        c.fx.setBand(2, -7);
        c.fx.toggleEq();
        c.fx.setReverbTime(250000);
        c.fx.setReverbDamp(-500);
        c.fx.setReverbMix(-40);
        c.fx.toggleReverb();
        c.fx.chooseFilterKind(EffectsControl::FilterKind::BandStop);
        c.fx.setFilterFreq(440);
        c.fx.toggleFilter();
        c.fx.setLocked(false);
        c.fx.setLeft(70);
        c.fx.setRight(35);
        c.fx.setPregain(12);
        c.fx.toggleMono();
        c.tempo.chooseSpeed(-20);
        c.tempo.choosePitch(3);
        c.tempo.chooseFineTune(-0.25);
        c.tempo.setRpmPosition(40);
        c.tempo.setRpmActive(true);
        c.tempo.setStretchQuality(StretchQuality::Voice);
        PresetStore store;
        store.createPresetTable(path);
        // Taken from the controls after the changes, this is the reference for both later
        // comparisons: the slot as read back, and the second set of controls after applying it.
        saved = PresetStore::capture(c.fx, c.tempo);
        saved.name = u"A long name of 25 letters"_s;
        ASSERT_TRUE(store.savePreset(7, saved));
    }
    Controls c;
    PresetStore store;
    store.createPresetTable(path);
    const auto read = store.read(7);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, saved);
    PresetStore::apply(*read, c.fx, c.tempo);
    PresetValues now = PresetStore::capture(c.fx, c.tempo);
    // The name belongs to the preset and not to the controls, so it is copied over before the
    // whole values are compared.
    now.name = saved.name;
    EXPECT_EQ(now, saved);
    // And the effects are on the stream with those values.
    ASSERT_NE(c.fx.filterFx(), 0u);
    // The control's band stop kind arrives on the stream as a notch filter.
    EXPECT_EQ(std::get<BiquadParams>(*c.stream->effectParams(c.fx.filterFx())).filter, BiquadKind::Notch);
    // The control counts the mix in tenths: -40 becomes -4.0 on the stream.
    EXPECT_FLOAT_EQ(std::get<ReverbParams>(*c.stream->effectParams(c.fx.reverbFx())).reverbMix, -4.0f);
    // Right volume 35 plus pregain 12 gives 47, which is 0.47 as a factor.
    EXPECT_FLOAT_EQ(std::get<VolumeParams>(*c.stream->effectParams(c.fx.volumeFx(1))).volume, 0.47f);
    EXPECT_NE(c.tempo.pitchShiftFx(), 0u);
    EXPECT_FLOAT_EQ(c.stream->attribute(Attribute::Freq), float(44100 / TempoControl::speedFactorOf(-20)));
    EXPECT_EQ(c.stream->stretchQuality(), StretchQuality::Voice);
}

TEST(PresetStore, PresetsWithoutAKnownQualityLoadAsFast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    // A file from before the quality was kept: the first 35 fields only.
    QList<RecordTable::Field> oldFields = PresetStore::fieldList();
    // The quality is the last of the 36 fields, so dropping it leaves the older layout.
    oldFields.removeLast();
    RecordTable old(oldFields);
    // The table gets its full number of rows, so that the missing field is the only difference
    // from a current one.
    for (int i = 0; i < PresetStore::kRecords; ++i)
        old.appendRecord();
    old.setValue(0, u"name"_s, u"Slow"_s);
    old.setValue(0, u"tempoed"_s, true);
    old.setValue(0, u"tempo"_s, -25);
    ASSERT_TRUE(old.save(path));
    {
        PresetStore store;
        store.createPresetTable(path);
        Controls c;
        // Set to something other than Fast first; otherwise the checks after apply would pass even
        // if the preset left the quality alone.
        c.tempo.setStretchQuality(StretchQuality::Best);
        const auto slow = store.read(1);
        ASSERT_TRUE(slow);
        EXPECT_EQ(slow->quality, StretchQuality::Fast);
        PresetStore::apply(*slow, c.fx, c.tempo);
        EXPECT_EQ(c.tempo.stretchQuality(), StretchQuality::Fast);
        EXPECT_EQ(c.stream->stretchQuality(), StretchQuality::Fast);
        EXPECT_EQ(c.tempo.speedOffset(), -25) << "the rest of the old preset as before";
    }
    // A number this version does not know (a newer or damaged file).
    RecordTable later(PresetStore::fieldList());
    for (int i = 0; i < PresetStore::kRecords; ++i)
        later.appendRecord();
    later.setValue(0, u"name"_s, u"Later"_s);
    // The field exists this time but holds a number with no matching quality, and it has to end as
    // Fast just like a missing field.
    later.setValue(0, u"quality"_s, 7);
    ASSERT_TRUE(later.save(path));
    PresetStore store;
    store.createPresetTable(path);
    ASSERT_TRUE(store.read(1));
    EXPECT_EQ(store.read(1)->quality, StretchQuality::Fast);
}

TEST(PresetStore, LoadingSpeedPresetsAndNoFx)
{
    QTemporaryDir dir;
    PresetStore store;
    store.createPresetTable(dir.filePath(u"presets.dat"_s));
    Controls c;
    // Pitch, reverb, equalizer and left volume are moved off their defaults, so a preset that
    // merely skipped its unset fields would fail below.
    c.tempo.choosePitch(-2);
    c.fx.toggleReverb();
    c.fx.toggleEq();
    c.fx.setLeft(80);

    PresetStore::apply(*store.read(15), c.fx, c.tempo); // "75%"
    EXPECT_TRUE(c.tempo.speedProcessing());
    EXPECT_EQ(c.tempo.speedOffset(), -25);
    EXPECT_NE(c.tempo.speedShiftFx(), 0u);
    EXPECT_FALSE(c.tempo.pitchProcessing()) << "the preset stores pitch processing off";
    EXPECT_FALSE(c.fx.reverbOn() || c.fx.eqOn());

    // Filter and mono are switched on so that "No FX" has something to switch off.
    c.fx.toggleFilter();
    c.fx.toggleMono();
    PresetStore::apply(*store.read(1), c.fx, c.tempo); // "No FX"
    EXPECT_FALSE(c.tempo.speedProcessing() || c.tempo.pitchProcessing() || c.tempo.rpmActive());
    EXPECT_FALSE(c.fx.eqOn() || c.fx.reverbOn() || c.fx.filterOn() || c.fx.monoOn());
    EXPECT_EQ(c.tempo.speedShiftFx(), 0u);
    EXPECT_EQ(c.fx.left(), 50);
    EXPECT_EQ(c.fx.right(), 50);
    EXPECT_EQ(c.stream->attribute(Attribute::Freq), 44100.0f);
    QTest::qWait(450); // the speed toggle's short mute ends
    const auto out = readAll(*c.stream, 44100);
    std::vector<std::int16_t> half = sine(440, 44100, 2, 1.0);
    // The expected output is the source sine at half level, since a volume of 50 is a factor of
    // 0.5.
    for (auto &v : half)
        v = std::int16_t(std::lrint(v * 0.5));
    // Equal length also shows that no speed change is left in the stream.
    ASSERT_EQ(out.size(), half.size());
    int worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - half[i]));
    // One step of difference is allowed for rounding to 16 bits.
    EXPECT_LE(worst, 1) << "nothing but the volume at 50";
}

// A name is found by comparing all ten bands, so one band off by 1 turns "Rock" into "User", and
// putting it back restores the name.
TEST(EqPresets, NamesFollowTheBands)
{
    ASSERT_EQ(EqPresets::lines().size(), 14);
    EXPECT_EQ(EqPresets::nameFor({}), u"Flat"_s);
    auto rock = *EqPresets::bands(11);
    EXPECT_EQ(EqPresets::nameFor(rock), u"Rock"_s);
    rock[3] += 1;
    EXPECT_EQ(EqPresets::nameFor(rock), u"User"_s);
    rock[3] -= 1;
    EXPECT_EQ(EqPresets::nameFor(rock), u"Rock"_s);
    // Not a mere tail of a line: 1 against Rock's 11 with the rest equal.
    rock[0] = 1;
    EXPECT_EQ(EqPresets::nameFor(rock), u"User"_s);
    // The stored name doubles the ampersand, as Qt menu texts need to show a single one. The
    // caption, the hint and the name found from the bands use the single form.
    EXPECT_EQ(EqPresets::name(5), u"Full Bass && Treble"_s);
    EXPECT_EQ(EqPresets::caption(5), u"Full Bass & Treble"_s);
    EXPECT_EQ(EqPresets::nameFor(*EqPresets::bands(5)), u"Full Bass & Treble"_s);
    EXPECT_EQ(EqPresets::hint(5), u"Load \"Full Bass & Treble\" equalizer preset"_s);
    EXPECT_EQ(*EqPresets::bands(1), (std::array<int, 10>{0, 0, 0, 0, 0, 0, -10, -10, -10, -18}));
}

namespace {

// Gives a marker text when the file cannot be opened, so a missing file is not mistaken for an
// empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(PresetStore, AFailedSaveLeavesTheTableAndTheFileAsTheyWere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    PresetStore store;
    // An empty notice means there was nothing to tell: creating the file for the first time is not
    // reported as damage.
    EXPECT_TRUE(store.createPresetTable(path).isEmpty());
    const QByteArray before = fileBytes(path);
    PresetValues v;
    v.name = u"Never written"_s;
    QString why;
    // The hook returns an error number to make a step fail and 0 to let it pass. Here only the
    // sync step fails, so the save breaks after it has begun.
    loopdeck::testhooks::setFileFaultHook([](loopdeck::testhooks::FileStep step, const QString &) {
        return step == loopdeck::testhooks::FileStep::Sync ? EIO : 0;
    });
    const bool saved = store.savePreset(5, v, &why);
    // Cleared straight after the save, because the hook is not tied to this store and would also
    // fail later writes.
    loopdeck::testhooks::setFileFaultHook({});
    EXPECT_FALSE(saved);
    EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(EIO)))) << why.toStdString();
    EXPECT_EQ(store.name(5), QString()) << "the slot keeps the name the file has";
    EXPECT_EQ(fileBytes(path), before);

    // A read-only store refuses the save and hands back the given reason word for word, replacing
    // the earlier error text.
    store.setReadOnly(true, u"another window owns the folder"_s);
    EXPECT_FALSE(store.savePreset(5, v, &why));
    EXPECT_EQ(why, u"another window owns the folder"_s);
    EXPECT_EQ(fileBytes(path), before);
}

TEST(PresetStore, EveryDamagedFileIsKeptAsideAndTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    // Each round overwrites the good table that the round before left behind, then starts a new
    // store on it.
    for (const QByteArray &damage : {QByteArray("first damaged"), QByteArray("second damaged")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damage);
        f.close();
        PresetStore store;
        const QString notice = store.createPresetTable(path);
        EXPECT_TRUE(notice.contains(path + u".bad"_s)) << notice.toStdString();
        EXPECT_EQ(store.name(1), u"No FX"_s);
    }
    // The newest damaged file takes the plain .bad name and the earlier one is found under .bad.1.
    EXPECT_EQ(fileBytes(path + u".bad"_s), "second damaged");
    EXPECT_EQ(fileBytes(path + u".bad.1"_s), "first damaged") << "the first one is not replaced";
}
