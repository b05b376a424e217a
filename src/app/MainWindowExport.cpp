// The export commands in the window: what they read of the player, the
// markers, the sound and the trainer, and how the window lets go of the open
// file while an export runs and takes it back afterwards.
#include "app/MainWindow.h"
#include "app/MarkerFileCommands.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "export/widgets/ExportCommands.h"
#include "files/LengthScanner.h"
#include "files/widgets/FileBrowser.h"
#include "session/Session.h"
#include "waveform/WaveformScan.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::buildExport()
{
    ExportCommands::Window w;
    static_cast<ExportSource &>(w) = m_session->exportSource();
    // The export reads the file on its own. An export to another file leaves
    // the player alone: it plays on, with its loop, trainer and markers, and
    // only the window takes no input but CANCEL until the job has ended. An
    // export over the open file needs the file back from the player, the
    // waveform scan and the length scan, and a reopen of what it wrote.
    w.suspend = [this](bool replacing) {
        m_exportReleasedFile = replacing;
        m_exportStoppedListScan = replacing;
        centralWidget()->setEnabled(false);
        menuBar()->setEnabled(false);
        if (!replacing)
            return;
        m_exportKept = ExportKept{m_player->loopStart(), m_player->loopEnd(),
                                  m_player->playStream() ? m_player->playStream()->position() : 0,
                                  m_player->loopStart() == 0 && m_player->loopEnd() >= m_player->streamLength() - 1};
        m_session->stopRefresh();
        if (m_outputDisplay)
            m_outputDisplay->setSuspended(true);
        m_session->scan().cancel();
        m_player->closeStreams();
        m_fileBrowser->stopScan();
    };
    // A replaced file comes back stopped, with the markers as they are (no
    // question, no reload from the store), and with the loop and the position
    // where they were when they still fit in what was written.
    w.resume = [this](bool) {
        centralWidget()->setEnabled(true);
        menuBar()->setEnabled(true);
        if (!std::exchange(m_exportReleasedFile, false))
            return;
        if (m_outputDisplay)
            m_outputDisplay->setSuspended(false);
        const QString file = m_player->currentFile();
        m_player->setKeepMarkersOnReopen(true);
        if (m_session->open(file, false) != OpenResult::Opened) {
            m_player->setKeepMarkersOnReopen(false);
        } else {
            const std::int64_t last = m_player->streamLength() - 1;
            const int bpf = std::max(1, m_player->channelInfo().bytesPerFrame());
            const auto frame = [bpf](std::int64_t p) { return p - p % bpf; };
            // The whole file stays the whole file, however long it is now.
            if (!m_exportKept.wholeFile && m_exportKept.loopStart < m_exportKept.loopEnd
                && m_exportKept.loopEnd <= last) {
                m_session->loop().setRegion(frame(m_exportKept.loopStart),
                                            m_exportKept.loopEnd == last ? last : frame(m_exportKept.loopEnd));
            }
            if (m_exportKept.position > 0 && m_exportKept.position <= last)
                m_player->seek(frame(m_exportKept.position));
        }
        // A replaced file has another size and length: the list measures again.
        if (std::exchange(m_exportStoppedListScan, false)) {
            if (m_fileBrowser->recentFilesShown())
                m_fileBrowser->showRecentFiles();
            else if (!m_fileBrowser->shownFolder().isEmpty())
                m_fileBrowser->showFolder(m_fileBrowser->shownFolder());
        }
    };
    w.notify = [this](const QString &message) { notify(message); };
    w.status = [this](const QString &text) { m_fileBrowser->showStatus(text); };
    m_export = std::make_unique<ExportCommands>(std::move(w), this);

    // Beside the other file commands, above Exit.
    m_export->addToMenu(fileMenu(), fileMenuBeforeExit());
    m_markerFiles = new MarkerFileCommands(*m_session, this, [this](const QString &message) { notify(message); }, this);
    m_markerFiles->addToMenu(fileMenu(), fileMenuBeforeExit());
}

void MainWindow::exportSettingsInto(AppSettings &s) const
{
    const ExportSettings &e = m_export->settings();
    s.wavRate = e.rate(ExportFormat::Wav);
    s.wavChannels = e.channels(ExportFormat::Wav);
    s.mp3Rate = e.rate(ExportFormat::Mp3);
    s.mp3Channels = e.channels(ExportFormat::Mp3);
    s.mp3HighBitrate = e.mp3FamilyBitrate(true);
    s.mp3LowBitrate = e.mp3FamilyBitrate(false);
    s.wmaRate = e.rate(ExportFormat::Wma);
    s.wmaChannels = e.channels(ExportFormat::Wma);
    s.wmaBitrate = e.wmaBitrate();
    s.oggRate = e.rate(ExportFormat::Ogg);
    s.oggChannels = e.channels(ExportFormat::Ogg);
    s.oggQuality = e.oggQuality();
}

void MainWindow::applyExportSettings(const AppSettings &s)
{
    // The model's setters refuse what they do not offer; the rate goes first,
    // since it decides the channels and bitrates allowed.
    ExportSettings &e = m_export->settings();
    const struct
    {
        ExportFormat format;
        int rate, channels;
    } formats[] = {{ExportFormat::Wav, s.wavRate, s.wavChannels},
                   {ExportFormat::Mp3, s.mp3Rate, s.mp3Channels},
                   {ExportFormat::Wma, s.wmaRate, s.wmaChannels},
                   {ExportFormat::Ogg, s.oggRate, s.oggChannels}};
    for (const auto &f : formats) {
        e.setRate(f.format, f.rate);
        e.setChannels(f.format, f.channels);
    }
    e.setMp3FamilyBitrate(true, s.mp3HighBitrate);
    e.setMp3FamilyBitrate(false, s.mp3LowBitrate);
    if (s.wmaBitrate > 0)
        e.setWmaBitrate(s.wmaBitrate);
    e.setOggQuality(s.oggQuality);
}

} // namespace loopdeck
