#include "audio/widgets/EffectsSection.h"

#include "audio/EffectsControl.h"
#include "audio/TempoControl.h"
#include "audio/widgets/EffectsPanel.h"
#include "presets/widgets/PresetPanel.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

EffectsSection::EffectsSection(EffectsControl &effects, TempoControl &tempo, QWidget &area, QObject *parent)
    : QObject(parent)
    , m_tempo(tempo)
    , m_effects(&effects)
{
    m_panel = new EffectsPanel(*m_effects, &area);
    auto *row = new QHBoxLayout(&area);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_panel);
    connect(m_panel->presets(), &PresetPanel::loadRequested, this, [this](int k) {
        loadPreset(k);
        m_panel->refreshEqPresetName();
    });
    connect(m_panel->presets(), &PresetPanel::saveRequested, this, &EffectsSection::savePreset);
}

EffectsSection::~EffectsSection() = default;

void EffectsSection::setReporting(Notifier notify, WriteReport report)
{
    m_notify = std::move(notify);
    m_report = std::move(report);
}

void EffectsSection::setReadOnly(bool readOnly, const QString &reason)
{
    m_store.setReadOnly(readOnly, reason);
}

void EffectsSection::start(const QString &presetsPath)
{
    const QString notice = m_store.createPresetTable(presetsPath);
    if (!notice.isEmpty() && m_notify)
        m_notify(notice);
    loadPreset(PresetStore::kCloseRecord);
    QStringList names;
    for (int k = 1; k <= PresetStore::kSlots; ++k)
        names.append(m_store.name(k));
    m_panel->presets()->setNames(names);
}

bool EffectsSection::saveOnClose()
{
    if (m_store.isReadOnly())
        return true;
    PresetValues values = PresetStore::capture(*m_effects, m_tempo);
    values.name = u"settings on close"_s;
    QString why;
    const bool ok = m_store.savePreset(PresetStore::kCloseRecord, values, &why);
    if (m_report)
        m_report(u"The current sound settings"_s, m_store.path(), ok, why);
    return ok;
}

QByteArray EffectsSection::closeState() const
{
    PresetValues values = PresetStore::capture(*m_effects, m_tempo);
    values.name = u"settings on close"_s;
    return PresetStore::bytesOf(values);
}

void EffectsSection::loadPreset(int record)
{
    if (record < PresetStore::kCloseRecord)
        m_panel->presets()->showLoaded(record);
    if (const auto values = m_store.read(record))
        PresetStore::apply(*values, *m_effects, m_tempo);
    m_panel->refreshEqPresetName();
}

void EffectsSection::savePreset(int record, const QString &name)
{
    PresetValues values = PresetStore::capture(*m_effects, m_tempo);
    values.name = name;
    QString why;
    if (!m_store.savePreset(record, values, &why)) {
        // The slot shows what the file holds, never a name that was not written.
        m_panel->presets()->setName(record, m_store.name(record));
        if (m_notify)
            m_notify(saveFailedMessage(u"The preset"_s, m_store.path(), why));
        return;
    }
    m_panel->presets()->setName(record, name);
    loadPreset(record);
}

} // namespace loopdeck
