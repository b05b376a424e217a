// The main window's part in keeping the user's files: the data folder at start,
// writing soon after a change, and telling the user when a write fails.
#include "app/MainWindow.h"

#include "session/Session.h"
#include "app/Settings.h"
#include "audio/widgets/EffectsSection.h"
#include "common/AtomicFile.h"
#include "common/AutoSaver.h"
#include "markers/MarkerDocument.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::prepareDataFolder()
{
    m_notifier = [this](const QString &message) {
        QMessageBox::warning(this, applicationTitle(), message);
    };
    QString why;
    if (!m_dataFolder.create(&why))
        notify(u"The data folder could not be created: %1\r\nSettings, presets, markers and lists cannot be saved."_s.arg(why));
    if (m_folderLock.acquire()) {
        // Only the owner may: another player could be in the middle of a write.
        m_dataFolder.removeStaleTemporaryFiles();
    } else if (m_folderLock.refusal() == DataFolderLock::Refusal::HeldByOther) {
        notify(u"Another Loopdeck window uses the data folder\r\n%1\r\n(it holds the lock file %2)\r\n"
               "This window keeps its settings, presets and recent lists to itself and does not save them."_s
                   .arg(m_dataFolder.path(), m_folderLock.lockFilePath()));
    } else {
        // Not another window: a folder that cannot be written (full, read-only,
        // not ours). Saying so points the user at the real fault.
        notify(u"The data folder\r\n%1\r\ncannot be claimed by this window: %2\r\n"
               "This window keeps its settings, presets and recent lists to itself and does not save them."_s
                   .arg(m_dataFolder.path(), m_folderLock.failure()));
    }
}

bool MainWindow::readSettingsAtStart()
{
    const QString path = m_dataFolder.filePath(u"settings.dat"_s);
    const SettingsFile result = readSettingsFile(path, m_settings);
    // The owner of the folder keeps a damaged file for the user before its
    // first save replaces it; another window leaves it to the owner.
    if (result == SettingsFile::Damaged && !sharedFilesReadOnly()) {
        QString why;
        const QString kept = keepAside(path, true, &why);
        if (kept.isEmpty())
            notify(u"The settings file could not be read, nor kept aside (%1).\r\nFile: %2\r\n"
                   "The default settings are used."_s.arg(why, path));
        else
            notify(u"The settings file could not be read. It is kept as:\r\n%1\r\nThe default settings are used."_s
                       .arg(kept));
    }
    return result == SettingsFile::Read;
}

void MainWindow::startAutoSave()
{
    m_autoSaver = std::make_unique<AutoSaver>();
    if (sharedFilesReadOnly() || !m_player)
        return;
    const QString settingsPath = m_dataFolder.filePath(u"settings.dat"_s);
    m_autoSaver->add([this] { return settingsBytes(currentSettings()); },
                     [this, settingsPath] {
                         QString why;
                         const bool ok = writeSettings(settingsPath, currentSettings(), &why);
                         reportWrite(u"The settings"_s, settingsPath, ok, why);
                         return ok;
                     });
    m_autoSaver->add([this] { return m_effects->closeState(); }, [this] { return m_effects->saveOnClose(); });
    RecentLists *recent = &m_session->recent();
    m_autoSaver->add([recent] { return (recent->files().join(u'\n') + u'\0' + recent->folders().join(u'\n')).toUtf8(); },
                     [recent] {
                         const bool files = recent->saveFiles();
                         return recent->saveFolders() && files;
                     });
    m_autoSaver->start();
}

void MainWindow::saveSharedFiles()
{
    if (m_autoSaver)
        m_autoSaver->stop();
    if (m_session) {
        m_session->recent().saveFiles();
        m_session->recent().saveFolders();
    }
    if (m_effects)
        m_effects->saveOnClose();
    if (m_player && !sharedFilesReadOnly()) {
        const QString path = m_dataFolder.filePath(u"settings.dat"_s);
        QString why;
        const bool ok = writeSettings(path, currentSettings(), &why);
        reportWrite(u"The settings"_s, path, ok, why);
    }
}

void MainWindow::endBySignal()
{
    if (m_endingBySignal)
        return;
    m_endingBySignal = true;
    // First, while nothing has been torn down; the close then skips the question.
    if (m_markers)
        m_markers->keepRecoveryCopy();
    // The close writes the shared files and says endedBySignal(). One that is
    // put off (an open under way, maybe with a question up; an export being
    // cancelled) or one already asking its own question would keep the player
    // waiting for the user: then the shared files are written here and the
    // application leaves now (a question that was up answers Cancel).
    close();
    if (isVisible()) {
        saveSharedFiles();
        Q_EMIT endedBySignal();
    }
}

void MainWindow::notify(const QString &message)
{
    if (!m_shownOnce) {
        m_pendingNotices.append(message);
        return;
    }
    if (m_notifier)
        m_notifier(message);
}

void MainWindow::reportWrite(const QString &what, const QString &path, bool ok, const QString &reason)
{
    if (ok) {
        m_failingWrites.remove(path);
        return;
    }
    if (m_failingWrites.contains(path))
        return;
    m_failingWrites.insert(path);
    notify(saveFailedMessage(what, path, reason));
}

} // namespace loopdeck
