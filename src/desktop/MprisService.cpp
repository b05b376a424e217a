// The service on the bus: its names, the calls answered (types checked
// before the adaptors see them), the properties read and set, and what changed
// told as PropertiesChanged.
#include "desktop/MprisService.h"

#include "common/PathCodec.h"

#include "desktop/MprisAdaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMetaProperty>
#include <QUrl>


using namespace Qt::StringLiterals;

namespace loopdeck::desktop {

namespace {

const QString kNoTrack = QString::fromLatin1(MprisService::kNoTrackPath);
const QString kPropertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString kIntrospectableInterface = u"org.freedesktop.DBus.Introspectable"_s;
const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;

QString interfaceName(const QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    return QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value());
}

QString signatureOf(QMetaType type)
{
    const char *signature = QDBusMetaType::typeToSignature(type);
    return signature ? QString::fromLatin1(signature) : QString();
}

// The D-Bus signature of a method's parameters, for the error that names them.
QString signatureOf(const QMetaMethod &method)
{
    QString signature;
    for (int i = 0; i < method.parameterCount(); ++i)
        signature += signatureOf(method.parameterMetaType(i));
    return signature;
}

} // namespace

MprisService::MprisService(MprisTarget &target, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_target(target)
    , m_root(new MprisRootAdaptor(this))
    , m_player(new MprisPlayerAdaptor(this))
    , m_connection(u"none"_s)
{
}

MprisService::~MprisService()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        if (!m_serviceName.isEmpty())
            m_connection.unregisterService(m_serviceName);
    }
}

bool MprisService::registerOn(QDBusConnection connection)
{
    if (!connection.isConnected())
        return false;
    if (!connection.registerVirtualObject(QString::fromLatin1(kObjectPath), this))
        return false;
    m_connection = connection;
    QString name = QString::fromLatin1(kServiceName);
    if (!connection.registerService(name)) {
        name += u".instance"_s + QString::number(QCoreApplication::applicationPid());
        if (!connection.registerService(name)) {
            connection.unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
    }
    m_serviceName = name;
    m_told = playerProperties();
    return true;
}

QString MprisService::trackId() const
{
    // The number is taken when the open file changes (update() notices it).
    const QString path = m_target.track().path;
    if (path.isEmpty())
        return kNoTrack;
    if (path != m_trackPath) {
        auto *self = const_cast<MprisService *>(this);
        self->m_trackPath = path;
        ++self->m_trackNumber;
    }
    return u"/org/loopdeck/track/"_s + QString::number(m_trackNumber);
}

QVariantMap MprisService::metadata() const
{
    const MprisTarget::Track track = m_target.track();
    QVariantMap map;
    map.insert(u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(trackId())));
    if (track.path.isEmpty())
        return map;
    map.insert(u"mpris:length"_s, qlonglong(track.lengthUs));
    // Untagged files show their name, as the title bar does.
    map.insert(u"xesam:title"_s, track.title.isEmpty() ? displayPath(QFileInfo(track.path).completeBaseName()) : track.title);
    if (!track.artist.isEmpty())
        map.insert(u"xesam:artist"_s, QStringList{track.artist});
    if (!track.album.isEmpty())
        map.insert(u"xesam:album"_s, track.album);
    map.insert(u"xesam:url"_s, fileUrlOf(track.path).toString(QUrl::FullyEncoded)); // a name's own bytes
    return map;
}

QVariantMap MprisService::playerProperties() const
{
    return {
        {u"PlaybackStatus"_s, m_player->playbackStatus()},
        {u"Rate"_s, m_player->rate()},
        {u"Metadata"_s, metadata()},
        {u"Volume"_s, m_player->volume()},
        {u"CanGoNext"_s, m_player->canGoNext()},
        {u"CanGoPrevious"_s, m_player->canGoPrevious()},
        {u"CanPlay"_s, m_player->canPlay()},
        {u"CanPause"_s, m_player->canPause()},
        {u"CanSeek"_s, m_player->canSeek()},
    };
}

void MprisService::update()
{
    if (m_serviceName.isEmpty())
        return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_told.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_told = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << u"org.mpris.MediaPlayer2.Player"_s << changed << QStringList();
    m_connection.send(signal);
}

void MprisService::refuseCall(QDBusError::ErrorType type, const QString &why)
{
    if (!m_call || m_answered)
        return;
    reply(m_call->createErrorReply(type, why));
}

void MprisService::reply(const QDBusMessage &answer)
{
    m_answered = true;
    if (m_call && !m_call->isReplyRequired())
        return;
    m_connection.send(answer);
}

void MprisService::notifySeeked()
{
    if (m_serviceName.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), kPlayerInterface, u"Seeked"_s);
    signal << qlonglong(m_target.positionUs());
    m_connection.send(signal);
    update();
}

QObject *MprisService::interfaceObject(const QString &interface) const
{
    for (QObject *object : {static_cast<QObject *>(m_root), static_cast<QObject *>(m_player)})
        if (interfaceName(object) == interface)
            return object;
    return nullptr;
}

QString MprisService::introspect(const QString &) const
{
    // From the interfaces' meta-objects, so the description and the answers
    // cannot drift apart.
    QString xml;
    for (const QObject *object : {static_cast<const QObject *>(m_root), static_cast<const QObject *>(m_player)}) {
        const QMetaObject *meta = object->metaObject();
        xml += u"  <interface name=\"%1\">\n"_s.arg(interfaceName(object));
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            xml += u"    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n"_s.arg(
                QString::fromLatin1(p.name()), signatureOf(p.metaType()),
                p.isWritable() ? u"readwrite"_s : u"read"_s);
        }
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.access() != QMetaMethod::Public
                || (m.methodType() != QMetaMethod::Slot && m.methodType() != QMetaMethod::Signal))
                continue;
            const bool isSignal = m.methodType() == QMetaMethod::Signal;
            const QString tag = isSignal ? u"signal"_s : u"method"_s;
            xml += u"    <%1 name=\"%2\">\n"_s.arg(tag, QString::fromLatin1(m.name()));
            const QList<QByteArray> names = m.parameterNames();
            for (int a = 0; a < m.parameterCount(); ++a)
                xml += u"      <arg name=\"%1\" type=\"%2\"%3/>\n"_s.arg(
                    QString::fromLatin1(names.value(a)), signatureOf(m.parameterMetaType(a)),
                    isSignal ? QString() : u" direction=\"in\""_s);
            xml += u"    </%1>\n"_s.arg(tag);
        }
        xml += u"  </interface>\n"_s;
    }
    return xml;
}

bool MprisService::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    // QtDBus describes the object from introspect() itself.
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() == kIntrospectableInterface)
        return false;

    m_call = &message;
    m_answered = false;
    if (message.interface() == kPropertiesInterface) {
        answerProperties(message);
    } else {
        // An interface of ours, or none named: the first method of that name.
        QObject *target = nullptr;
        QMetaMethod method;
        for (QObject *object : {static_cast<QObject *>(m_root), static_cast<QObject *>(m_player)}) {
            if (!message.interface().isEmpty() && interfaceName(object) != message.interface())
                continue;
            const QMetaObject *meta = object->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount() && !target; ++i) {
                const QMetaMethod m = meta->method(i);
                if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public
                    && QString::fromLatin1(m.name()) == message.member()) {
                    target = object;
                    method = m;
                }
            }
        }
        if (target)
            answerMethod(target, method, message);
        else
            refuseCall(QDBusError::UnknownMethod,
                       u"No method %1 in %2."_s.arg(message.member(), message.interface()));
    }
    if (!m_answered)
        reply(message.createReply());
    m_call = nullptr;
    return true;
}

void MprisService::answerMethod(QObject *target, const QMetaMethod &method, const QDBusMessage &message)
{
    // The types must be the method's own: QtDBus would turn a text into a number.
    const QVariantList args = message.arguments();
    bool fits = args.size() == method.parameterCount() && args.size() <= 2;
    for (qsizetype i = 0; fits && i < args.size(); ++i)
        fits = args[i].metaType() == method.parameterMetaType(int(i));
    if (!fits) {
        refuseCall(QDBusError::InvalidArgs, u"%1 takes (%2), not (%3)."_s.arg(message.member(), signatureOf(method),
                                                                             message.signature()));
        return;
    }
    const QList<QByteArray> types = method.parameterTypes();
    QGenericArgument given[2];
    for (qsizetype i = 0; i < args.size(); ++i)
        given[i] = QGenericArgument(types[i].constData(), args[i].constData());
    method.invoke(target, Qt::DirectConnection, given[0], given[1]);
}

void MprisService::answerProperties(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    const QString member = message.member();
    const QString signature = message.signature();
    const bool get = member == u"Get"_s && signature == u"ss"_s;
    const bool set = member == u"Set"_s && signature == u"ssv"_s;
    const bool getAll = member == u"GetAll"_s && signature == u"s"_s;
    if (!get && !set && !getAll) {
        refuseCall(QDBusError::UnknownMethod, u"No method %1(%2) in %3."_s.arg(member, signature, kPropertiesInterface));
        return;
    }
    QObject *object = interfaceObject(args[0].toString());
    if (!object) {
        refuseCall(QDBusError::UnknownInterface, u"No interface %1 here."_s.arg(args[0].toString()));
        return;
    }
    const QMetaObject *meta = object->metaObject();
    if (getAll) {
        QVariantMap all;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(object));
        reply(message.createReply(QVariant::fromValue(all)));
        return;
    }
    const QString name = args[1].toString();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < meta->propertyOffset()) {
        refuseCall(QDBusError::UnknownProperty, u"No property %1 in %2."_s.arg(name, args[0].toString()));
        return;
    }
    const QMetaProperty property = meta->property(index);
    if (get) {
        reply(message.createReply(QVariant::fromValue(QDBusVariant(property.read(object)))));
        return;
    }
    if (!property.isWritable()) {
        refuseCall(QDBusError::PropertyReadOnly, u"The property %1 cannot be set."_s.arg(name));
        return;
    }
    const QVariant value = args[2].value<QDBusVariant>().variant();
    if (value.metaType() != property.metaType()) {
        refuseCall(QDBusError::InvalidArgs,
                   u"The property %1 is of type %2."_s.arg(name, signatureOf(property.metaType())));
        return;
    }
    // The setter refuses a value out of range itself (refuseCall()).
    property.write(object, value);
}

} // namespace loopdeck::desktop
