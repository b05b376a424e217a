#pragma once

#include "app/ActionRegistry.h"
#include "common/Notifier.h"
#include "control/Bindings.h"

#include <QObject>
#include <QString>

namespace loopdeck {

// The user's keys and MIDI bindings: read from the data folder at start (no
// file: today's keys), put into the action registry, and written back
// whenever they change. A write that fails is told (what and why) and the
// bindings stay in use as they are; lines of the file that cannot be read are
// told once and kept in the file.
//
// UI thread only.
class UserBindings : public QObject
{
    Q_OBJECT

public:
    UserBindings(ActionRegistry &registry, QString path, Notifier notifier, QObject *parent = nullptr);

    // Reads the file and applies it (once, at start).
    void load();
    const control::Bindings &bindings() const { return m_bindings; }
    const QString &path() const { return m_path; }
    // Puts these bindings in use and writes them. False when the write failed
    // (the user was told; the bindings are in use all the same).
    bool change(const control::Bindings &bindings);
    // Every key back to the default table, the MIDI bindings and the input
    // choice kept.
    bool resetKeys();
    // Another player owns the data folder: nothing is written.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

Q_SIGNALS:
    // The keys or the MIDI bindings changed (the menus and the card name keys).
    void changed();

private:
    ActionRegistry &m_registry;
    QString m_path;
    Notifier m_notifier;
    control::Bindings m_bindings;
    bool m_readOnly = false;
    bool m_keepAsideFirst = false;
    bool m_toldReadOnly = false;
};

} // namespace loopdeck
