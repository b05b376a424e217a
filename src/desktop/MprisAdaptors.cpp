// What the two MPRIS interfaces say and do: their properties read from the
// target, their methods checked and passed on to it. The service answers the
// bus and calls in here (MprisService.cpp).
#include "desktop/MprisAdaptors.h"

#include "desktop/FileAssociation.h"
#include "desktop/MprisService.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace loopdeck::desktop {

namespace {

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
    : QObject(service)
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
    : QObject(service)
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
    if (t.status() == MprisTarget::Status::Playing || canPlay())
        t.playPause();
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
    if (trackId.path() != m_service->trackId() || trackId.path() == QString::fromLatin1(MprisService::kNoTrackPath)) {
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

} // namespace loopdeck::desktop
