#include "desktop/widgets/AssociationMenu.h"

using namespace Qt::StringLiterals;

namespace loopdeck::desktop {

AssociationMenu::AssociationMenu(Notifier notifier, std::function<AssociationPaths()> paths, QString executable,
                                 QWidget *parent)
    : QMenu(u"Set file association"_s, parent)
    , m_notifier(std::move(notifier))
    , m_paths(std::move(paths))
    , m_executable(std::move(executable))
{
    const QString hint = u"Set as default player for various audio files"_s;
    menuAction()->setStatusTip(hint);
    menuAction()->setToolTip(hint);
    for (const AssociationGroup &group : associationGroups()) {
        QAction *action = addAction(group.label);
        const QStringList extensions = group.extensions;
        connect(action, &QAction::triggered, this, [this, extensions] {
            QString why;
            if (!setFileAssociation(extensions, m_executable, m_paths(), &why)) {
                if (m_notifier)
                    m_notifier(u"The file association could not be set.\r\n"_s + why);
                return;
            }
            if (m_confirm)
                m_confirm(u"Loopdeck now opens ."_s + extensions.join(u" ."_s) + u" files for you."_s);
        });
    }
}

} // namespace loopdeck::desktop
