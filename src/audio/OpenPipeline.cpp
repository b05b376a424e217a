#include "audio/OpenPipeline.h"

#include "audio/Player.h"
#include "common/AudioFileTypes.h"

#include <QScopeGuard>

#include <utility>

namespace loopdeck {

OpenPipeline::OpenPipeline(Player &player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
}

OpenResult OpenPipeline::open(const QString &path, bool autoPlay, OpenFrom from)
{
    if (!isSupportedAudioFile(extensionOf(path)))
        return OpenResult::Unsupported;
    const OpenRequest request{path, autoPlay, from};
    // An open that comes while another one waits for the user's answer (a
    // hand-off, a click in a list) must not run inside it.
    if (m_current) {
        m_pending = request;
        return OpenResult::Deferred;
    }
    m_current = request;
    OpenResult result = OpenResult::Abandoned;
    QString reason;
    {
        const auto done = qScopeGuard([this] {
            m_current.reset();
            if (m_pending)
                QMetaObject::invokeMethod(this, &OpenPipeline::runPending, Qt::QueuedConnection);
        });
        result = run(request, reason);
    }
    Q_EMIT finished(request, result, reason);
    return result;
}

OpenResult OpenPipeline::run(const OpenRequest &request, QString &reason)
{
    m_abandon.store(false);
    Player::Load load = m_player.load(request.path, m_abandon);
    if (load.abandoned)
        return OpenResult::Abandoned;
    if (!load.file) {
        reason = load.failure;
        Q_EMIT failed(request.path, reason);
        return OpenResult::Failed;
    }
    if (!m_player.keepMarkersOnReopen() && m_player.playStream()) {
        for (const Confirm &confirm : m_confirm)
            if (!confirm(request))
                return OpenResult::Cancelled;
    }
    for (const Step &step : m_before)
        step(request);
    m_player.install(request.path, std::move(*load.file));
    for (const Step &step : m_installed)
        step(request);
    if (request.autoPlay)
        m_player.playFromStart();
    m_player.openScanStream();
    for (const Step &step : m_after)
        step(request);
    m_player.announceOpened();
    return OpenResult::Opened;
}

void OpenPipeline::runPending()
{
    if (m_current || !m_pending)
        return;
    open(*std::exchange(m_pending, std::nullopt));
}

} // namespace loopdeck
