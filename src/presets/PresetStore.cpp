#include "presets/PresetStore.h"

#include "audio/EffectsControl.h"
#include "audio/TempoControl.h"
#include "common/AtomicFile.h"
#include "common/Notifier.h"


using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using Type = RecordTable::FieldType;

QString eqField(int band) { return u"eq"_s + QString::number(band + 1); }

void writeValues(RecordTable &t, int r, const PresetValues &v)
{
    t.setValue(r, u"name"_s, v.name);
    t.setValue(r, u"equalizer"_s, v.equalizer);
    for (int i = 0; i < 10; ++i)
        t.setValue(r, eqField(i), v.eq[std::size_t(i)]);
    t.setValue(r, u"reverb"_s, v.reverb);
    t.setValue(r, u"time"_s, v.time);
    t.setValue(r, u"dump"_s, v.dump);
    t.setValue(r, u"mix"_s, v.mix);
    t.setValue(r, u"filter"_s, v.filter);
    t.setValue(r, u"freq"_s, v.freq);
    t.setValue(r, u"width"_s, v.width);
    t.setValue(r, u"low pass"_s, v.lowPass);
    t.setValue(r, u"high pass"_s, v.highPass);
    t.setValue(r, u"band pass"_s, v.bandPass);
    t.setValue(r, u"band stop"_s, v.bandStop);
    t.setValue(r, u"tempoed"_s, v.tempoed);
    t.setValue(r, u"tempo"_s, v.tempo);
    t.setValue(r, u"pitched"_s, v.pitched);
    t.setValue(r, u"pitch"_s, v.pitch);
    t.setValue(r, u"fine"_s, v.fine);
    t.setValue(r, u"mono"_s, v.mono);
    t.setValue(r, u"left"_s, v.left);
    t.setValue(r, u"right"_s, v.right);
    t.setValue(r, u"lock"_s, v.lock);
    t.setValue(r, u"pregain"_s, v.pregain);
    t.setValue(r, u"rpm"_s, v.rpm);
    t.setValue(r, u"rpmactive"_s, v.rpmActive);
    t.setValue(r, u"quality"_s, int(v.quality));
}

} // namespace

QList<RecordTable::Field> PresetStore::fieldList()
{
    QList<RecordTable::Field> f{{u"name"_s, Type::Text}, {u"equalizer"_s, Type::Boolean}};
    for (int i = 0; i < 10; ++i)
        f.append({eqField(i), Type::Integer});
    f.append({{u"reverb"_s, Type::Boolean}, {u"time"_s, Type::Integer}, {u"dump"_s, Type::Integer},
              {u"mix"_s, Type::Integer}, {u"filter"_s, Type::Boolean}, {u"freq"_s, Type::Integer},
              {u"width"_s, Type::Integer}, {u"low pass"_s, Type::Boolean}, {u"high pass"_s, Type::Boolean},
              {u"band pass"_s, Type::Boolean}, {u"band stop"_s, Type::Boolean}, {u"tempoed"_s, Type::Boolean},
              {u"tempo"_s, Type::Integer}, {u"pitched"_s, Type::Boolean}, {u"pitch"_s, Type::Double},
              {u"fine"_s, Type::Double}, {u"mono"_s, Type::Boolean}, {u"left"_s, Type::Integer},
              {u"right"_s, Type::Integer}, {u"lock"_s, Type::Boolean}, {u"pregain"_s, Type::Integer},
              {u"rpm"_s, Type::Integer}, {u"rpmactive"_s, Type::Boolean}, {u"quality"_s, Type::Integer}});
    return f;
}

RecordTable PresetStore::defaultTable()
{
    RecordTable t(fieldList());
    for (int i = 0; i < kRecords; ++i)
        t.appendRecord();
    const auto put = [&t](int record, const QString &name, auto change) {
        PresetValues v;
        v.name = name;
        change(v);
        writeValues(t, record - 1, v);
    };
    put(1, u"No FX"_s, [](PresetValues &) {});
    put(2, u"Rock"_s, [](PresetValues &v) {
        v.equalizer = true;
        v.eq = {11, 6, -6, -15, -8, 4, 12, 17, 17, 19};
    });
    put(3, u"Room"_s, [](PresetValues &v) {
        v.reverb = true;
        v.time = 61000;
    });
    put(4, u"Hall"_s, [](PresetValues &v) {
        v.reverb = true;
        v.time = 1243000;
    });
    put(8, u"Bass"_s, [](PresetValues &v) {
        v.filter = true;
        v.pregain = 28;
    });
    put(9, u"-BASS"_s, [](PresetValues &v) {
        v.filter = true;
        v.freq = 88;
        v.lowPass = false;
        v.highPass = true;
        v.pregain = 16;
    });
    put(15, u"75%"_s, [](PresetValues &v) {
        v.tempoed = true;
        v.tempo = -25;
    });
    put(16, u"120%"_s, [](PresetValues &v) {
        v.tempoed = true;
        v.tempo = 20;
    });
    put(22, u"settings on close"_s, [](PresetValues &) {});
    return t;
}

QString PresetStore::createPresetTable(const QString &path, bool writeDefaults)
{
    m_path = path;
    const RecordTable::LoadResult result = m_table.load(path);
    if (result == RecordTable::LoadResult::Loaded) {
        ensureShape();
        return {};
    }
    m_table = defaultTable();
    if (!writeDefaults || m_readOnly)
        return {};
    QString notice;
    if (result == RecordTable::LoadResult::Corrupt) {
        // Keep the damaged file for the user rather than overwrite it unseen.
        QString why;
        const QString kept = keepAside(path, true, &why);
        if (kept.isEmpty()) {
            setReadOnly(true, u"the damaged presets file could not be kept aside: "_s + why);
            return u"The presets file could not be read, nor kept aside (%1).\r\nFile: %2\r\n"
                   "The default presets are used and nothing is saved over it."_s.arg(why, path);
        }
        notice = u"The presets file could not be read. It is kept as:\r\n%1\r\nThe default presets are used."_s.arg(kept);
    }
    QString why;
    if (!m_table.save(path, &why)) {
        // Could not write the defaults: an empty table, as a fresh file would have.
        m_table = RecordTable(fieldList());
        for (int i = 0; i < kRecords; ++i)
            m_table.appendRecord();
        if (!notice.isEmpty())
            notice += u"\r\n\r\n"_s;
        notice += saveFailedMessage(u"The default presets"_s, path, why);
    }
    return notice;
}

void PresetStore::setReadOnly(bool readOnly, const QString &reason)
{
    m_readOnly = readOnly;
    m_readOnlyReason = reason;
}

void PresetStore::ensureShape()
{
    // A file from an older or foreign writer may lack fields or records; what it
    // has is kept, the rest reads as empty.
    for (const RecordTable::Field &f : fieldList())
        m_table.addField(f.name, f.type);
    while (m_table.recordCount() < kRecords)
        m_table.appendRecord();
}

QString PresetStore::name(int record) const
{
    if (record < 1 || record > m_table.recordCount())
        return {};
    return m_table.textValue(record - 1, u"name"_s);
}

bool PresetStore::savePreset(int record, const PresetValues &values, QString *errorText)
{
    if (record < 1 || record > kRecords)
        return false;
    if (m_readOnly) {
        if (errorText)
            *errorText = m_readOnlyReason;
        return false;
    }
    // The table changes only once the file holds the change: a slot never shows a
    // name that was not written.
    RecordTable before = m_table;
    ensureShape();
    writeValues(m_table, record - 1, values);
    if (!m_table.save(m_path, errorText)) {
        m_table = std::move(before);
        return false;
    }
    return true;
}

std::optional<PresetValues> PresetStore::read(int record) const
{
    if (record < 1 || record > m_table.recordCount())
        return std::nullopt;
    const int r = record - 1;
    const RecordTable &t = m_table;
    PresetValues v;
    v.name = t.textValue(r, u"name"_s);
    if (v.name.isEmpty())
        return std::nullopt;
    v.equalizer = t.boolValue(r, u"equalizer"_s);
    for (int i = 0; i < 10; ++i)
        v.eq[std::size_t(i)] = t.intValue(r, eqField(i));
    v.reverb = t.boolValue(r, u"reverb"_s);
    v.time = t.intValue(r, u"time"_s);
    v.dump = t.intValue(r, u"dump"_s);
    v.mix = t.intValue(r, u"mix"_s);
    v.filter = t.boolValue(r, u"filter"_s);
    v.freq = t.intValue(r, u"freq"_s);
    v.width = t.intValue(r, u"width"_s);
    v.lowPass = t.boolValue(r, u"low pass"_s);
    v.highPass = t.boolValue(r, u"high pass"_s);
    v.bandPass = t.boolValue(r, u"band pass"_s);
    v.bandStop = t.boolValue(r, u"band stop"_s);
    v.tempoed = t.boolValue(r, u"tempoed"_s);
    v.tempo = t.intValue(r, u"tempo"_s);
    v.pitched = t.boolValue(r, u"pitched"_s);
    v.pitch = t.doubleValue(r, u"pitch"_s);
    v.fine = t.doubleValue(r, u"fine"_s);
    v.mono = t.boolValue(r, u"mono"_s);
    v.left = t.intValue(r, u"left"_s);
    v.right = t.intValue(r, u"right"_s);
    v.lock = t.boolValue(r, u"lock"_s);
    v.pregain = t.intValue(r, u"pregain"_s);
    v.rpm = t.intValue(r, u"rpm"_s);
    v.rpmActive = t.boolValue(r, u"rpmactive"_s);
    v.quality = audio::stretchQualityOf(t.intValue(r, u"quality"_s));
    return v;
}

QByteArray PresetStore::bytesOf(const PresetValues &values)
{
    RecordTable t(fieldList());
    writeValues(t, t.appendRecord(), values);
    return t.toBytes();
}

PresetValues PresetStore::capture(const EffectsControl &e, const TempoControl &t)
{
    using Kind = EffectsControl::FilterKind;
    PresetValues v;
    v.equalizer = e.eqOn();
    v.eq = e.bands();
    v.reverb = e.reverbOn();
    v.time = e.reverbTime();
    v.dump = e.reverbDamp();
    v.mix = e.reverbMix();
    v.filter = e.filterOn();
    v.freq = e.filterFreq();
    v.width = e.filterWidth();
    v.lowPass = e.filterKind() == Kind::LowPass;
    v.highPass = e.filterKind() == Kind::HighPass;
    v.bandPass = e.filterKind() == Kind::BandPass;
    v.bandStop = e.filterKind() == Kind::BandStop;
    v.tempoed = t.speedProcessing();
    v.tempo = t.speedOffset();
    v.pitched = t.pitchProcessing();
    v.pitch = t.pitchSemitones();
    v.fine = t.fineTune();
    v.mono = e.monoOn();
    v.left = e.left();
    v.right = e.right();
    v.lock = e.locked();
    v.pregain = e.pregain();
    v.rpm = t.rpmPosition();
    v.rpmActive = t.rpmActive();
    v.quality = t.stretchQuality();
    return v;
}

void PresetStore::apply(const PresetValues &v, EffectsControl &e, TempoControl &t)
{
    using Kind = EffectsControl::FilterKind;
    if (audio::TempoStream *s = e.stream()) {
        s->setAttribute(audio::Attribute::Tempo, 0);
        s->setAttribute(audio::Attribute::TempoPitch, 0);
    }
    e.removeAll();

    // The values, in the order of the record. A knob that moves runs its change
    // handler; the effects are off the stream now, so only the values change.
    e.setFlags(v.equalizer, v.reverb, v.filter, v.mono);
    for (int i = 0; i < EffectsControl::kBands; ++i)
        e.setBand(i, v.eq[std::size_t(i)]);
    e.setReverbTime(v.time);
    e.setReverbDamp(v.dump);
    e.setReverbMix(v.mix);
    e.setFilterFreq(v.freq);
    e.setFilterWidth(v.width);
    // The last kind that is down wins, as with four buttons shown from four fields.
    Kind kind = Kind::LowPass;
    if (v.lowPass) kind = Kind::LowPass;
    if (v.highPass) kind = Kind::HighPass;
    if (v.bandPass) kind = Kind::BandPass;
    if (v.bandStop) kind = Kind::BandStop;
    e.showFilterKind(kind);
    // Speed and pitch flags go in flipped: their toggles below flip them back and act.
    t.setValues(v.tempo, !v.tempoed, v.pitch, v.fine, !v.pitched, v.rpm, v.rpmActive);
    e.showLocked(v.lock);
    e.setLeft(v.left);
    e.setRight(v.right);
    e.setPregain(v.pregain);

    // Before the speed and pitch go on, so the stretcher they start is the right one.
    t.setStretchQuality(v.quality);
    t.applyRpm();
    e.setFlags(!v.equalizer, !v.reverb, !v.filter, !v.mono);
    e.toggleEq();
    e.toggleReverb();
    e.toggleFilter();
    e.toggleMono();
    t.toggleSpeed();
    t.togglePitch();
    e.applyVolume();
}

} // namespace loopdeck
