/*
 * Carries the session's markers out to CUE sheets, label tracks and practice files, and back in,
 * behind three menu actions. The two "chosen" slots only ask for paths through m_dialogs and pass
 * them to exportTo() and importFrom(), which do the work and can be called with paths directly.
 * Saving beside the audio skips the dialog and ends in exportTo() as well. Everything depends on
 * the player having a stream, because its rate, frame size and length are handed to the reader and
 * writer. Failures are told through m_notify, and the bool results say whether the work was done.
 */
#include "app/MarkerFileCommands.h"

#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "common/AtomicFile.h"
#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "markers/MarkerDocument.h"
#include "markers/MarkerInterchange.h"
#include "session/PracticeFileOffer.h"
#include "session/Session.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// The filter picked in the dialog is not passed on: exportTo() takes the format from the path
// alone.
const QString kFilter = u"CUE sheet (*.cue);;Label track (*.txt);;Practice file (*.json)"_s;

// Taken from the player at the time of the call, so the numbers belong to the stream that is
// loaded then.
interchange::AudioShape shapeOf(const Player &player)
{
    return {player.channelInfo().rate, player.channelInfo().bytesPerFrame(), player.streamLength()};
}

} // namespace

MarkerFileCommands::MarkerFileCommands(Session &session, QWidget *window, Notifier notify, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_window(window)
    , m_notify(std::move(notify))
    , m_dialogs(defaultDialogs())
{
    m_export = new QAction(u"Export markers..."_s, this);
    m_export->setStatusTip(u"Write the markers as a CUE sheet, a label track or a practice file for other tools"_s);
    m_import = new QAction(u"Import markers..."_s, this);
    m_import->setStatusTip(u"Read markers from CUE sheets, label tracks or practice files"_s);
    m_practice = new QAction(u"Save practice file beside the audio"_s, this);
    m_practice->setStatusTip(u"Write the markers, the loop, speed and pitch into a file beside the audio file"_s);
    connect(m_export, &QAction::triggered, this, &MarkerFileCommands::exportChosen);
    connect(m_import, &QAction::triggered, this, &MarkerFileCommands::importChosen);
    connect(m_practice, &QAction::triggered, this, [this] { savePracticeFile(); });
}

// The lambdas capture this and read m_window and the session when they run, so they must not
// outlive this object.
MarkerFileCommands::Dialogs MarkerFileCommands::defaultDialogs()
{
    Dialogs d;
    d.saveFile = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(m_window, u"Export markers"_s, suggested, kFilter);
    };
    d.openFiles = [this] {
        const QString folder = QFileInfo(m_session.player().currentFile()).absolutePath();
        return QFileDialog::getOpenFileNames(m_window, u"Import markers"_s, folder,
                                             u"Marker files (*.cue *.txt *.json);;"_s + kFilter);
    };
    d.importMode = [this] {
        // Replace and Add share one role, so the answer is told apart by the button clicked.
        // Anything else, such as Cancel or Escape, falls through to ImportMode::Cancel.
        QMessageBox box(QMessageBox::Question, m_window ? m_window->windowTitle() : QString(),
                        u"The file has markers. Replace them with the imported ones, or add these to them?"_s,
                        QMessageBox::Cancel, m_window);
        QAbstractButton *replace = box.addButton(u"Replace"_s, QMessageBox::AcceptRole);
        QAbstractButton *add = box.addButton(u"Add"_s, QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() == replace)
            return ImportMode::Replace;
        if (box.clickedButton() == add)
            return ImportMode::Add;
        return ImportMode::Cancel;
    };
    return d;
}

// Each insertion lands directly before the same action, so the entries keep the order of these
// calls, with the separator last.
void MarkerFileCommands::addToMenu(QMenu *menu, QAction *before)
{
    menu->insertAction(before, m_export);
    menu->insertAction(before, m_import);
    menu->insertAction(before, m_practice);
    menu->insertSeparator(before);
}

void MarkerFileCommands::exportChosen()
{
    const Player &player = m_session.player();
    if (!player.playStream())
        return;
    const QFileInfo audio(player.currentFile());
    // completeBaseName() drops only the last suffix: "take.1.wav" suggests "take.1.cue" in the
    // same folder.
    const QString path = m_dialogs.saveFile(audio.dir().filePath(audio.completeBaseName() + u".cue"_s));
    if (!path.isEmpty())
        exportTo(path);
}

void MarkerFileCommands::importChosen()
{
    if (!m_session.player().playStream())
        return;
    const QStringList paths = m_dialogs.openFiles();
    if (!paths.isEmpty())
        importFrom(paths);
}

bool MarkerFileCommands::exportTo(const QString &path)
{
    const Player &player = m_session.player();
    const auto format = interchange::formatOfPath(path);
    if (!player.playStream() || !format) {
        m_notify(u"Markers are written as .cue (CUE sheet), .txt (label track) or .json (practice file):\r\n"_s
                 + displayPath(path));
        return false;
    }
    const auto &markers = m_session.markers().markers().markers();
    if (markers.empty()) {
        m_notify(u"There are no markers to export."_s);
        return false;
    }
    const TempoControl &tempo = m_session.tempo();
    interchange::PracticeExtras extras;
    // Speed is a percentage of the original: an offset of -20 is written as 80. With processing
    // off the offset is ignored and 100 is written, and pitch likewise becomes 0.
    extras.speed = 100.0 + (tempo.speedProcessing() ? tempo.speedOffset() : 0);
    extras.pitch = tempo.pitchProcessing() ? tempo.pitchSemitones() : 0.0;
    const QByteArray text = interchange::write(*format, markers, shapeOf(player), fileNameOf(player.currentFile()), extras);
    QString why;
    if (!writeFileAtomically(path, text, &why)) {
        m_notify(saveFailedMessage(u"The markers"_s, displayPath(path), why));
        return false;
    }
    return true;
}

bool MarkerFileCommands::savePracticeFile()
{
    // Checked here so that a missing stream ends quietly; exportTo() would answer it with its
    // message about file formats.
    if (!m_session.player().playStream())
        return false;
    return exportTo(PracticeFileOffer::pathBeside(m_session.player().currentFile()));
}

bool MarkerFileCommands::importFrom(const QStringList &paths)
{
    const Player &player = m_session.player();
    if (!player.playStream())
        return false;
    // Every file is read before anything changes: one refused file takes nothing.
    std::vector<MarkerRecord> markers;
    // Both counts are summed over all the files: 1 and 2 markers past the end are reported as 3.
    int pastEnd = 0, merged = 0;
    for (const QString &path : paths) {
        interchange::ImportResult read = interchange::importFile(path, shapeOf(player));
        if (read.error) {
            m_notify(u"No markers were imported. This file cannot be read:\r\n"_s + displayPath(*read.error));
            return false;
        }
        pastEnd += read.pastEnd;
        merged += read.merged;
        markers.insert(markers.end(), read.markers.begin(), read.markers.end());
    }
    MarkerDocument &doc = m_session.markers();
    // With no markers present there is nothing to lose, so the question is skipped and replace
    // stays true.
    bool replace = true;
    if (doc.markers().count() > 0) {
        switch (m_dialogs.importMode()) {
        case ImportMode::Replace: break;
        case ImportMode::Add: replace = false; break;
        // The document has not been touched yet, so cancelling here discards only what was read.
        case ImportMode::Cancel: return false;
        }
    }
    doc.importMarkers(markers, replace);
    // An import that dropped and merged nothing gives no message.
    if (pastEnd > 0 || merged > 0)
        m_notify(u"Markers imported. %1 past the end of the audio were left out; %2 on a position already taken were merged."_s
                     .arg(pastEnd)
                     .arg(merged));
    return true;
}

} // namespace loopdeck
