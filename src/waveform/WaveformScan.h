#pragma once

#include "audio/engine/DecodeStream.h"
#include "common/DataFolder.h"
#include "waveform/PeakStore.h"
#include "waveform/ScanThread.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace loopdeck {

// The background peak scan of the open file, owned by the session: started once
// a file has opened, cancelled before another opens and when the session
// closes. Only the most recent scanner of the open file may publish; a
// cancelled or stale scanner ends without a trace (no peaks, no cache record).
// Whatever shows the waveform listens to peaksReady() and, while a scan runs,
// reads its progress through withProgress().
//
// UI thread only; the scanners' results arrive through queued signals.
class WaveformScan : public QObject
{
    Q_OBJECT

public:
    using StreamFactory = std::function<std::unique_ptr<audio::DecodeStream>(const QString &path)>;

    // The open file as the scan needs it.
    struct File
    {
        QString path;
        std::int64_t streamLength = 0; // bytes of decoded audio
        std::int64_t frameCount = 0;
        audio::ChannelInfo info;
    };

    explicit WaveformScan(DataFolder dataFolder, QObject *parent = nullptr);
    // Cancels every scanner still running and waits for it (one block at most).
    ~WaveformScan() override;

    // How a scanner opens its own decode stream (the player's decoder by default).
    void setStreamFactory(StreamFactory factory) { m_streamFactory = std::move(factory); }
    // Columns of the main view: a short file gets at least one peak per column.
    void setViewWidth(int columns) { m_viewWidth = columns; }

    // Before another file opens: the running scan stops and publishes nothing.
    void cancel();
    // The file has opened: its cache record is read, else it is decoded.
    void start(const File &file);
    // The session is closing: a scan that ends now is ignored, none starts.
    void setClosing();
    // Drops the open file's cache record (the file must be opened again to be
    // scanned); false when there is no open file.
    bool dropCache();

    bool building() const { return m_current && m_current->building(); }
    // Scanners not yet finished: the current one and cancelled or stale ones.
    int liveScanners() const { return int(m_live.size()); }
    const File &file() const { return m_file; }
    // The cache record of the open file.
    QString cachePath() const;

    // Calls f(left, right, count) with the running scan's working arrays under
    // its lock; false (f not called) when no scan of the open file runs.
    template <typename F>
    bool withProgress(F &&f) const
    {
        if (!building())
            return false;
        m_current->withProgress(std::forward<F>(f));
        return true;
    }

Q_SIGNALS:
    // The scan (or cache load) of the open file completed; fromCache tells
    // which. Peaks may be null or empty when nothing could be decoded.
    void finished(std::shared_ptr<const loopdeck::PeakStore> peaks, bool fromCache);
    // The sound of the open file `path`, found by its scan or kept with its
    // cache record; before finished().
    void fingerprinted(const QString &path, const loopdeck::AudioFingerprint &print);
    // The scan found parts of the open file that cannot be decoded; they play
    // as silence of their length.
    void damageFound(double seconds);

private:
    void scannerEnded(ScanThread *thread);

    DataFolder m_dataFolder;
    StreamFactory m_streamFactory;
    int m_viewWidth = 0;
    File m_file;
    ScanThread *m_current = nullptr; // the scanner whose result counts
    std::vector<ScanThread *> m_live; // every scanner not yet finished
    bool m_closing = false;
    // Counts opens (and the close); a scanner writes its cache record only while
    // the count is the one it started under.
    std::shared_ptr<std::atomic<std::uint64_t>> m_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace loopdeck
