#pragma once

#include "common/Notifier.h"
#include "presets/PresetStore.h"

#include <QObject>

#include <memory>

class QWidget;

namespace loopdeck {

class EffectsControl;
class EffectsPanel;
class TempoControl;

// The effects and the effect presets, wired to the effects section of the window.
// Owns presets.dat; the effects it shows and the speed, pitch and RPM that
// presets also carry belong to the controls it is given.
class EffectsSection : public QObject
{
    Q_OBJECT

public:
    // Fills `area` (the window's effects section) with its panel.
    EffectsSection(EffectsControl &effects, TempoControl &tempo, QWidget &area, QObject *parent = nullptr);
    ~EffectsSection() override;

    EffectsControl &effects() { return *m_effects; }
    EffectsPanel *panel() const { return m_panel; }
    PresetStore &store() { return m_store; }

    // Who is told: `notify` about a preset the user saved that could not be
    // written and about a damaged presets file, `report` about every write of the
    // settings on close.
    void setReporting(Notifier notify, WriteReport report);
    // Set before start() while another player owns the data folder: presets.dat
    // is read but never written.
    void setReadOnly(bool readOnly, const QString &reason);

    // Start: presets.dat opened (the defaults written when missing), the settings
    // of the last run applied, the slots named.
    void start(const QString &presetsPath);
    // Close (and soon after a change): the current settings kept as the last
    // record. False when they could not be written.
    bool saveOnClose();
    // What saveOnClose would write now, to tell whether anything changed.
    QByteArray closeState() const;

    // A slot click, or the start with the last record.
    void loadPreset(int record);
    void savePreset(int record, const QString &name);

private:
    TempoControl &m_tempo;
    EffectsControl *m_effects;
    EffectsPanel *m_panel;
    PresetStore m_store;
    Notifier m_notify;
    WriteReport m_report;
};

} // namespace loopdeck
