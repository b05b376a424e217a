#pragma once

#include "desktop/MprisTarget.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QMetaMethod>
#include <QVariantMap>

namespace loopdeck::desktop {

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// The player on the session bus as an MPRIS media player
// (org.mpris.MediaPlayer2.loopdeck at /org/mpris/MediaPlayer2): the desktop's
// sound menu and the keyboard's media keys drive the target through it.
//
// Calls from the bus arrive on the UI thread; the target is read and driven
// there. The properties are read from the target when asked; update() compares
// them with what the bus was last told and sends PropertiesChanged for the
// ones that changed (the window calls it on its refresh timer).
//
// The service answers every call itself rather than through QtDBus's adaptors,
// so that a call or a property write with an argument of the wrong type or a
// value out of range is answered with an error (QtDBus would convert the type,
// and answers a property write before its setter can refuse it).
class MprisService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    static constexpr auto kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr auto kServiceName = "org.mpris.MediaPlayer2.loopdeck";
    // The track id while no file is open.
    static constexpr auto kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    explicit MprisService(MprisTarget &target, QObject *parent = nullptr);
    ~MprisService() override;

    // Puts the player on the bus. Without a bus (no desktop session) it returns
    // false and the player simply runs without one: that is not an error. A
    // second player under the same name takes a name of its own
    // (…loopdeck.instance<pid>).
    bool registerOn(QDBusConnection connection);
    QString serviceName() const { return m_serviceName; }

    // Sends PropertiesChanged for what changed since the last call.
    void update();
    // The position jumped other than by playing (a seek in the window).
    void notifySeeked();

    MprisTarget &target() const { return m_target; }
    // The object path naming the open file (NoTrack when none); a new one per opened file.
    QString trackId() const;
    QVariantMap metadata() const;
    QVariantMap playerProperties() const;

    // Inside a call from the bus: answers it with an error instead (the call
    // changes nothing). Outside one it does nothing.
    void refuseCall(QDBusError::ErrorType type, const QString &why);

    // QDBusVirtualObject: the two interfaces and their properties.
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QObject *interfaceObject(const QString &interface) const;
    void answerProperties(const QDBusMessage &message);
    void answerMethod(QObject *target, const QMetaMethod &method, const QDBusMessage &message);
    void reply(const QDBusMessage &answer);

    MprisTarget &m_target;
    MprisRootAdaptor *m_root;
    MprisPlayerAdaptor *m_player;
    QDBusConnection m_connection;
    QString m_serviceName;
    QVariantMap m_told;
    // The call being answered, and whether it has been answered yet.
    const QDBusMessage *m_call = nullptr;
    bool m_answered = false;
    QString m_trackPath;
    quint64 m_trackNumber = 0;
};

} // namespace loopdeck::desktop
