#include "app/UserBindings.h"

#include "app/UserKeys.h"
#include "common/AtomicFile.h"

using namespace Qt::StringLiterals;

namespace loopdeck {

UserBindings::UserBindings(ActionRegistry &registry, QString path, Notifier notifier, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_path(std::move(path))
    , m_notifier(std::move(notifier))
{
}

void UserBindings::load()
{
    const control::BindingsLoad load = control::loadBindings(m_path);
    if (!load.readable) {
        // The defaults apply for now; the file stays as it is until the user
        // changes a binding.
        m_notifier(u"The keys and controllers could not be read; the default keys are used.\r\nFile: %1\r\n%2"_s.arg(
            m_path, load.error));
        m_keepAsideFirst = true;
    }
    m_bindings = load.bindings;
    if (!m_bindings.unreadLines.isEmpty())
        m_notifier(u"%1 line(s) of the keys and controllers could not be read and are left out. They are kept in "
                   "the file as they are.\r\nFile: %2"_s.arg(m_bindings.unreadLines.size())
                       .arg(m_path));
    applyUserKeys(m_registry, m_bindings);
    Q_EMIT changed();
}

bool UserBindings::change(const control::Bindings &bindings)
{
    m_bindings = bindings;
    applyUserKeys(m_registry, m_bindings);
    Q_EMIT changed();
    if (m_readOnly) {
        // Told once: the keys work in this window, the data folder is another's.
        if (!m_toldReadOnly)
            m_notifier(u"The keys and controllers are in use in this window but not kept: another Loopdeck window "
                       "owns the data folder.\r\nFile: "_s + m_path);
        m_toldReadOnly = true;
        return true;
    }
    QString why;
    // A file that could not be read at all is kept beside itself before it is replaced.
    if (m_keepAsideFirst) {
        if (keepAside(m_path, false, &why).isEmpty()) {
            m_notifier(saveFailedMessage(u"The keys and controllers"_s, m_path,
                                         u"the file that could not be read could not be kept: "_s + why));
            return false;
        }
        m_keepAsideFirst = false;
    }
    if (!control::saveBindings(m_path, m_bindings, &why)) {
        m_notifier(saveFailedMessage(u"The keys and controllers"_s, m_path, why));
        return false;
    }
    return true;
}

bool UserBindings::resetKeys()
{
    control::Bindings b = m_bindings;
    b.keys.clear();
    return change(b);
}

} // namespace loopdeck
