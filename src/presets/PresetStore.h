#pragma once

#include "audio/engine/StretchQuality.h"
#include "common/RecordTable.h"

#include <QString>

#include <array>
#include <optional>

namespace loopdeck {

class EffectsControl;
class TempoControl;

// One complete set of sound settings: the effects, speed, pitch and RPM, as the
// controls hold them (knob positions, on-flags).
struct PresetValues
{
    QString name;
    bool equalizer = false;
    std::array<int, 10> eq{};
    bool reverb = false;
    int time = 1000000, dump = -999, mix = 0;
    bool filter = false;
    int freq = 10, width = 10;
    bool lowPass = true, highPass = false, bandPass = false, bandStop = false;
    bool tempoed = false;
    int tempo = 0;
    bool pitched = false;
    double pitch = 0, fine = 0;
    bool mono = false;
    int left = 50, right = 50;
    bool lock = true;
    int pregain = 0;
    int rpm = 0;
    bool rpmActive = false;
    // Stored as a number; a file written before it existed reads as Fast.
    audio::StretchQuality quality = audio::StretchQuality::Fast;
    bool operator==(const PresetValues &) const = default;
};

// The effect presets: presets.dat in the data folder, a RecordTable of 22 records
// (1 … 21 behind the slot buttons, 22 the settings of the last run). Record
// numbers here are 1-based, as the user sees them.
//
// Threads: UI thread (or the command line's one thread).
class PresetStore
{
public:
    static constexpr int kRecords = 22;
    static constexpr int kSlots = 21;
    static constexpr int kCloseRecord = 22;

    // The 36 fields in their order (the last, "quality", added after the first 35).
    static QList<RecordTable::Field> fieldList();
    // The table written when presets.dat is missing.
    static RecordTable defaultTable();

    // Opens `path`. A missing file gets the defaults written (when `writeDefaults`);
    // a file that does not load is kept aside as path + ".bad" (earlier ones
    // numbered on, a few kept) and replaced by the defaults, so a damaged file
    // costs the presets but never the program start. Returns what the user should
    // be told about it (empty when all went well).
    QString createPresetTable(const QString &path, bool writeDefaults = true);

    // While another player owns the data folder, or a damaged file could not be
    // kept aside, nothing is written; `reason` says why for the user.
    void setReadOnly(bool readOnly, const QString &reason = {});
    bool isReadOnly() const { return m_readOnly; }

    const RecordTable &table() const { return m_table; }
    QString path() const { return m_path; }
    QString name(int record) const;

    // Writes record n from `values` (its name included) and saves the file. When
    // the file cannot be written the table stays as it was (the slot keeps its
    // old name) and errorText says why.
    bool savePreset(int record, const PresetValues &values, QString *errorText = nullptr);
    // The record's values; nothing for an empty name or a number out of range.
    std::optional<PresetValues> read(int record) const;

    static PresetValues capture(const EffectsControl &effects, const TempoControl &tempo);
    // The values as one record's bytes: equal values give equal bytes.
    static QByteArray bytesOf(const PresetValues &values);
    // Puts a preset's values on the controls and the play stream, in the order a
    // preset load has: everything taken off, the values read, RPM, the effects'
    // toggles, the speed and pitch toggles, the volume.
    static void apply(const PresetValues &values, EffectsControl &effects, TempoControl &tempo);

private:
    void ensureShape();

    RecordTable m_table;
    QString m_path;
    bool m_readOnly = false;
    QString m_readOnlyReason;
};

} // namespace loopdeck
