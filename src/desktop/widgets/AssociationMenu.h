#pragma once

#include "common/Notifier.h"
#include "desktop/FileAssociation.h"

#include <QMenu>

#include <functional>

namespace loopdeck::desktop {

// The File menu's "Set file association" submenu: one command per group of
// extensions, each making the running program their opener for this user.
// A failure is told through the notifier, a success through the confirmation.
class AssociationMenu : public QMenu
{
    Q_OBJECT

public:
    // paths: where the association goes (the environment's folders unless a
    // test gives its own); executable: the program the desktop entry starts.
    AssociationMenu(Notifier notifier, std::function<AssociationPaths()> paths, QString executable,
                    QWidget *parent = nullptr);

    // Told what was set ("Loopdeck now opens .mp3 files for you."); unset: nothing.
    void setConfirmation(Notifier confirm) { m_confirm = std::move(confirm); }

private:
    Notifier m_notifier;
    Notifier m_confirm;
    std::function<AssociationPaths()> m_paths;
    QString m_executable;
};

} // namespace loopdeck::desktop
