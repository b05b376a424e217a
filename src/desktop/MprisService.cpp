#include "desktop/MprisService.h"

#include "desktop/FileAssociation.h"
#include "desktop/MprisAdaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace loopdeck::desktop {

namespace {

const QString kNoTrack = u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;

QString statusText(MprisTarget::Status status)
{
    switch (status) {
    case MprisTarget::Status::Playing: return u"Playing"_s;
    case MprisTarget::Status::Paused: return u"Paused"_s;
    case MprisTarget::Status::Stopped: break;
    }
    return u"Stopped"_s;
}

} // namespace

// ---------------------------------------------------------------- root

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

QString MprisRootAdaptor::identity() const
{
    return u"Loopdeck"_s;
}

QString MprisRootAdaptor::desktopEntry() const
{
    return u"loopdeck"_s;
}

QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    return {u"file"_s};
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return allMimeTypes();
}

void MprisRootAdaptor::Raise()
{
    m_service->target().raise();
}

void MprisRootAdaptor::Quit()
{
    m_service->target().quit();
}

// ---------------------------------------------------------------- player

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

void MprisPlayerAdaptor::refuse(const QString &why)
{
    m_service->refuseCall(QDBusError::InvalidArgs, why);
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return statusText(m_service->target().status());
}

double MprisPlayerAdaptor::rate() const
{
    return m_service->target().rate();
}

void MprisPlayerAdaptor::setRate(double rate)
{
    MprisTarget &t = m_service->target();
    if (!std::isfinite(rate) || rate < t.minimumRate() || rate > t.maximumRate()) {
        refuse(u"The rate must lie between %1 and %2."_s.arg(t.minimumRate()).arg(t.maximumRate()));
        return;
    }
    t.setRate(rate);
    m_service->update();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_service->target().volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    if (std::isnan(volume)) {
        refuse(u"The volume is not a number."_s);
        return;
    }
    // Below zero means silent; the player's volume ends at its full level.
    m_service->target().setVolume(std::clamp(volume, 0.0, 1.0));
    m_service->update();
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_service->target().positionUs();
}

double MprisPlayerAdaptor::minimumRate() const
{
    return m_service->target().minimumRate();
}

double MprisPlayerAdaptor::maximumRate() const
{
    return m_service->target().maximumRate();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_service->target().canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_service->target().canGoPrevious();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return !m_service->target().track().path.isEmpty();
}

void MprisPlayerAdaptor::Next()
{
    if (canGoNext())
        m_service->target().next();
    m_service->update();
}

void MprisPlayerAdaptor::Previous()
{
    if (canGoPrevious())
        m_service->target().previous();
    m_service->update();
}

void MprisPlayerAdaptor::Pause()
{
    if (m_service->target().status() == MprisTarget::Status::Playing)
        m_service->target().pause();
    m_service->update();
}

void MprisPlayerAdaptor::PlayPause()
{
    MprisTarget &t = m_service->target();
    if (t.status() == MprisTarget::Status::Playing)
        t.pause();
    else if (canPlay())
        t.play();
    m_service->update();
}

void MprisPlayerAdaptor::Stop()
{
    m_service->target().stop();
    m_service->update();
}

void MprisPlayerAdaptor::Play()
{
    MprisTarget &t = m_service->target();
    if (t.status() != MprisTarget::Status::Playing && canPlay())
        t.play();
    m_service->update();
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    MprisTarget &t = m_service->target();
    if (!canSeek())
        return;
    const std::int64_t length = t.track().lengthUs;
    const std::int64_t now = t.positionUs();
    // Saturating: a huge offset must not wrap around.
    const std::int64_t target = offset > 0 && now > std::numeric_limits<std::int64_t>::max() - offset
        ? std::numeric_limits<std::int64_t>::max()
        : now + offset;
    if (target >= length) {
        // Past the end: on to the next file, as the media keys expect.
        Next();
        return;
    }
    t.setPositionUs(std::max<std::int64_t>(0, target));
    m_service->notifySeeked();
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    MprisTarget &t = m_service->target();
    if (trackId.path() != m_service->trackId() || trackId.path() == kNoTrack) {
        refuse(u"The track %1 is not the open one."_s.arg(trackId.path()));
        return;
    }
    if (position < 0 || position > t.track().lengthUs) {
        refuse(u"The position %1 lies outside the track."_s.arg(position));
        return;
    }
    t.setPositionUs(position);
    m_service->notifySeeked();
}

void MprisPlayerAdaptor::OpenUri(const QString &uri)
{
    m_service->refuseCall(QDBusError::NotSupported, u"Opening addresses is not supported: "_s + uri);
}

// ---------------------------------------------------------------- service

MprisService::MprisService(MprisTarget &target, QObject *parent)
    : QObject(parent)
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
    if (!connection.registerObject(QString::fromLatin1(kObjectPath), this))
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
    map.insert(u"xesam:title"_s, track.title.isEmpty() ? QFileInfo(track.path).completeBaseName() : track.title);
    if (!track.artist.isEmpty())
        map.insert(u"xesam:artist"_s, QStringList{track.artist});
    if (!track.album.isEmpty())
        map.insert(u"xesam:album"_s, track.album);
    map.insert(u"xesam:url"_s, QUrl::fromLocalFile(track.path).toString(QUrl::FullyEncoded));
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
    // QtDBus puts an adaptor's call context on the adaptor's parent: this object.
    if (calledFromDBus())
        sendErrorReply(type, why);
}

void MprisService::notifySeeked()
{
    Q_EMIT m_player->Seeked(m_target.positionUs());
    update();
}

} // namespace loopdeck::desktop
