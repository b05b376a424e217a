// The actions: every command of the registry given what it does, the keys
// that run them, the menu items that name a key and the window's own menus
// reaching their commands through the registry.
#include "app/MainWindow.h"

#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "audio/widgets/EffectsSection.h"
#include "audio/TempoControl.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "markers/MarkerDocument.h"
#include "waveform/tools/MarkerEditor.h"
#include "ui/AboutWindow.h"
#include "ui/GlyphButton.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformRenderer.h"
#include "practice/PracticeRecorder.h"
#include "practice/widgets/PracticeWindow.h"
#include "session/Session.h"
#include "waveform/widgets/WaveformView.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Keys typed into a text box belong to the box: the window runs none of its
// commands for them, not even for the keys the box leaves alone.
bool isEditBox(const QWidget *widget)
{
    // qobject_cast gives null for a null pointer, so a window without a focus widget counts as not
    // typing. A spin box is listed beside QLineEdit because the focus sits on the spin box itself
    // while its inner line edit takes the text.
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// Press and release are both reduced to these three values, so the dispatcher judges them alike.
// The auto-repeat flag goes along because a held key sends further events that look like new
// strokes otherwise.
KeyDispatcher::Stroke strokeOf(const QKeyEvent *event)
{
    return {event->key(), event->modifiers(), event->isAutoRepeat()};
}

} // namespace

// The player section, marker editor, waveform, marker document, practice controls and file browser
// must exist before this runs. Many actions keep bare pointers taken here, so replacing one of
// those objects later would leave its keys pointing at the old one.
void MainWindow::bindKeys()
{
    using C = KeyCommand;
    PlayerSection *s = m_playerSection;
    // The actions capture this reference by reference, which binds them to the editor's own object
    // and not to the local name. They therefore stay valid after this method returns, for as long
    // as the editor keeps that object.
    LoopOperations &loops = m_markerEditor->loops();
    const auto bind = [this](C command, std::function<void()> action) { m_keys.bind(command, std::move(action)); };

    bind(C::HintsWindow, [this] { toggleHintsWindow(); });
    // The item's check says whether the card is open; closing the card clears it.
    bind(C::ShortcutsWindow, [this] {
        // The check must still show the state before the command. From the menu, addMenuItem has
        // already taken back the click's own flip: with the card open the item reads checked, show
        // becomes false and the card closes.
        const bool show = !m_shortcutsAction->isChecked();
        m_shortcutsAction->setChecked(show);
        setShortcutsShown(show);
    });

    // The button the key will press shows pressed while the key is down.
    bind(C::ShowPlayPressed, [this, s] { (m_player->isPlaying() ? s->pauseButton() : s->playButton())->showPressed(true); });
    bind(C::PlayPause, [this] {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    bind(C::ShowStopPressed, [s] { s->stopButton()->showPressed(true); });
    bind(C::Restart, [this] { m_player->restartOrRewind(); });
    // The look a key gave its button goes once the key's command ran.
    m_keys.setAfterKey([this](const QString &action) {
        // The hook is told about other keys' actions too. Just these two are paired with a command
        // that draws a button pressed, so the rest leave the release timer alone.
        if (action == ActionRegistry::idOf(C::PlayPause) || action == ActionRegistry::idOf(C::Restart))
            m_releaseTimer.start();
    });
    bind(C::JumpForward, [this] { m_markerEditor->jumpSeconds(3.0); });
    bind(C::JumpBackward, [this] { m_markerEditor->jumpSeconds(-3.0); });
    // The focus stays on the view.
    bind(C::NextMarker, [&loops] { loops.jumpToNextMarker(); });
    bind(C::PreviousMarker, [&loops] { loops.jumpToPreviousMarker(); });
    bind(C::LoopHere, [this] { m_markerEditor->loopAtPlayPosition(); });

    WaveformController *waveform = m_waveform.get();
    bind(C::ZoomOutFull, [waveform] { waveform->zoomOutFull(); });
    bind(C::RebuildWaveform, [waveform] { waveform->rebuildWaveform(); });
    // The present state is asked for at each run and not remembered here, so the key flips
    // correctly after the setting was changed from a menu or from the stored settings.
    bind(C::InvertColors, [waveform] { waveform->setInvertSelection(!waveform->invertSelection()); });
    bind(C::SimpleWaveform, [waveform] { waveform->setSimpleWaveform(!waveform->renderer().simple()); });
    // Markers, their tags and the loop lines hide while Q is down.
    bind(C::HideMarkers, [waveform] { waveform->setHideMarkers(true); });
    // Hiding and showing are two commands with fixed values, not one toggle: a repeated press
    // while the key is held sets the same value again and cannot bring the markers back early.
    bind(C::ShowMarkers, [waveform] { waveform->setHideMarkers(false); });
    bind(C::Overview, [waveform] { waveform->toggleOverview(); });

    MarkerDocument *markers = m_markers;
    bind(C::InsertMarker, [this] { m_markerEditor->insertMarkerAtPlayPosition(); });
    bind(C::RenameMarker, [this] { m_markerEditor->renameFrontMarker(); });
    bind(C::DeleteMarkers, [markers] { markers->deleteSelectedMarkers(); });
    bind(C::SelectAllMarkers, [markers] { markers->selectAllMarkers(); });
    bind(C::DeselectAllMarkers, [markers] { markers->deselectAllMarkers(); });
    bind(C::InvertMarkerSelection, [markers] { markers->invertMarkerSelection(); });
    bind(C::UndoMarkers, [markers] { markers->undoMarkers(); });
    bind(C::RedoMarkers, [markers] { markers->redoMarkers(); });
    // The asker is read through the window at each run, so one that is set after the keys were
    // bound is still the one used.
    bind(C::StoreMarkers, [this, markers] { markers->storeMarkers(m_markerAsker); });

    PracticeControls *practice = m_practice.get();
    bind(C::SpeedProcessing, [practice] { practice->clickSpeedProcessing(); });
    bind(C::PitchProcessing, [practice] { practice->clickPitchProcessing(); });
    bind(C::PitchUp, [practice] { practice->tempo().stepPitch(+1); });
    bind(C::PitchDown, [practice] { practice->tempo().stepPitch(-1); });
    bind(C::SpeedUp, [practice] { practice->tempo().stepSpeed(+1); });
    bind(C::SpeedDown, [practice] { practice->tempo().stepSpeed(-1); });
    bind(C::ResetTrainer, [practice] { practice->restartTrainer(); });

    // click() and not setChecked(): it emits clicked, the signal buildFileSection uses to turn
    // playlist mode off when looping is chosen. Setting the check alone would leave both on.
    bind(C::Looping, [s] { s->loopButton()->click(); });
    bind(C::MoveLoopRight, [&loops] { loops.moveLoop(loops.moveStep()); });
    bind(C::MoveLoopLeft, [&loops] { loops.moveLoop(-loops.moveStep()); });
    bind(C::DoubleLoop, [&loops] { loops.doubleLoop(); });
    bind(C::HalveLoop, [&loops] { loops.halveLoop(); });
    // The file list: Up and Down move its row from elsewhere (while the
    // section shows), the marks when it has the keys.
    FileBrowser *files = m_fileBrowser;
    bind(C::NextSong, [this, files] {
        if (!m_browserHidden)
            files->step(+1);
    });
    bind(C::PreviousSong, [this, files] {
        if (!m_browserHidden)
            files->step(-1);
    });
    bind(C::RemoveRecentFiles, [files] { files->removeSelectedRecentFiles(); });
    bind(C::SelectAllFiles, [files] { files->markAll(); });
    bind(C::DeselectAllFiles, [files] { files->clearMarks(); });
    bind(C::InvertFileSelection, [files] { files->invertMarks(); });

    // These captions name the key of a command. The zoom-length and one-click items are left out
    // because they have no KeyCommand, only the ids that routeToolItems gives them.
    for (auto [action, command] : {std::pair{waveform->rebuildAction(), C::RebuildWaveform},
                                   std::pair{waveform->overviewAction(), C::Overview},
                                   std::pair{waveform->simpleAction(), C::SimpleWaveform},
                                   std::pair{waveform->invertAction(), C::InvertColors},
                                   std::pair{m_markerEditor->deleteAction(), C::DeleteMarkers},
                                   std::pair{m_markerEditor->renameAction(), C::RenameMarker}})
        action->setText(menuCaption(m_actions, command));
    routeToolItems();

    // Tab, Left and Right on the view, before the view itself sees them.
    m_waveformView->installEventFilter(this);
}

void MainWindow::routeToolItems()
{
    WaveformController *waveform = m_waveform.get();
    MarkerEditor *editor = m_markerEditor.get();
    // The new value is the opposite of the item's check, so the check must still show the old
    // state when this handler runs.
    m_actions.setHandler(u"waveform.zoom-length"_s,
                         [waveform] { waveform->setShowZoomLength(!waveform->zoomLengthAction()->isChecked()); });
    m_actions.setHandler(u"marker.one-click-loop"_s,
                         [editor] { editor->setOneClickLoopSelection(!editor->oneClickLoopSelection()); });
    // The menu item renames the marker that was clicked, while the RenameMarker key takes the
    // front one. That is why the rename item has its own id in the table below, though its caption
    // shows the key's command.
    m_actions.setHandler(u"marker.rename-clicked"_s, [editor] { editor->renameClickedMarker(); });
    // The tools' menu items give their commands through the registry, to the
    // handlers their keys run.
    const QHash<QAction *, QString> ids{
        {waveform->rebuildAction(), ActionRegistry::idOf(KeyCommand::RebuildWaveform)},
        {waveform->overviewAction(), ActionRegistry::idOf(KeyCommand::Overview)},
        {waveform->simpleAction(), ActionRegistry::idOf(KeyCommand::SimpleWaveform)},
        {waveform->invertAction(), ActionRegistry::idOf(KeyCommand::InvertColors)},
        {waveform->zoomLengthAction(), u"waveform.zoom-length"_s},
        {editor->deleteAction(), ActionRegistry::idOf(KeyCommand::DeleteMarkers)},
        {editor->renameAction(), u"marker.rename-clicked"_s},
        {editor->oneClickAction(), u"marker.one-click-loop"_s},
    };
    // The table is captured by value because both tools keep the route after this method has
    // returned. An item without a row yields an empty id, so a new tool item needs its row here as
    // well.
    const auto route = [this, ids](QAction *item) { m_actions.trigger(ids.value(item)); };
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        it.key()->setProperty(kActionIdProperty, it.value());
    waveform->setItemRoute(route);
    editor->setItemRoute(route);
}

// These handlers go to the registry under plain ids, without a KeyCommand. They reach the window's
// members when they run, not when they are set, so the parts they use need to exist only by the
// first trigger.
void MainWindow::bindMenuAndDesktopActions()
{
    const auto handle = [this](const QString &id, ActionRegistry::Handler handler) {
        m_actions.setHandler(id, std::move(handler));
    };
    handle(u"file.open"_s, [this] { showOpenDialog(); });
    // Quitting goes through close(), so the window can still ask its question or put the close
    // off.
    handle(u"app.quit"_s, [this] { close(); });
    handle(u"view.trainer-area"_s, [this] { m_practice->toggleTrainerArea(); });
    // Passing the hidden flag as the wanted state makes this a toggle: hidden is true, so shown
    // becomes true, and the other way round.
    handle(u"view.effects-section"_s, [this] { setEffectsSectionShown(m_fxHidden); });
    handle(u"view.file-section"_s, [this] { setFileSectionShown(m_browserHidden); });
    handle(u"view.always-on-top"_s, [this] { setAlwaysOnTop(!m_alwaysOnTopAction->isChecked()); });
    handle(u"view.restore-default"_s, [this] { restoreDefaultView(); });
    handle(u"help.about"_s, [this] { m_about->showCentredOver(this); });
    // What the desktop's media-player interface asks for.
    handle(u"transport.play"_s, [this] { m_player->play(); });
    handle(u"transport.pause"_s, [this] {
        if (m_player->isPlaying())
            m_player->pause();
    });
    handle(u"transport.stop"_s, [this] { m_player->stop(); });
    // Unlike the NextSong and PreviousSong keys, these two step through the list even while the
    // file section is hidden.
    handle(u"files.next"_s, [this] { m_fileBrowser->step(+1); });
    handle(u"files.previous"_s, [this] { m_fileBrowser->step(-1); });
    // handOff shows, restores and raises the window before it looks at the path; the path is empty
    // because nothing is to be opened.
    handle(u"window.raise"_s, [this] { handOff(QString()); });
    handle(u"trainer.missed-it"_s, [this] { m_practice->trainer().markMissed(); });
    // The values the media-player interface sets (its callers checked the ranges).
    m_actions.setValueHandler(u"transport.set-position"_s, [this](double positionUs) {
        const audio::ChannelInfo info = m_player->channelInfo();
        if (info.rate <= 0)
            return;
        // Microseconds become whole frames first and bytes after that, so the position falls on a
        // frame boundary. At 44100 Hz with 4 bytes a frame, 2500000 gives frame 110250 and byte
        // 441000.
        const auto frame = std::int64_t(positionUs * info.rate / 1e6);
        // The last byte is the upper limit. The inner max keeps that limit at 0 when the stream
        // length is 0, where it would be -1.
        m_player->seek(std::min(frame * info.bytesPerFrame(), std::max<std::int64_t>(0, m_player->streamLength() - 1)));
    });
    m_actions.setValueHandler(u"tempo.set-speed"_s, [this](double rate) {
        // A rate of 1.0 is a change of 0 percent, and 1.25 is +25. Rounding matters: 0.8 comes out
        // a hair above -20 in floating point, and a plain cast would make it -19.
        m_practice->tempo().chooseSpeed(int(std::lround((rate - 1.0) * 100.0)));
    });
    m_actions.setValueHandler(u"effects.set-volume"_s, [this](double volume) {
        EffectsControl &fx = m_effects->effects();
        // Rounded for the same reason: 0.29 times 100 falls just short of 29. Both sides get this
        // one position, so a difference set between left and right is gone afterwards.
        const int position = int(std::lround(volume * 100.0));
        fx.setLeft(position);
        fx.setRight(position);
    });
    handle(u"view.practice-history"_s, [this] {
        // The window is made on first use and shown again later. The connection belongs inside
        // this branch: made on every call, it would play a chosen passage several times.
        if (!m_practiceWindow) {
            Session *session = m_session.get();
            m_practiceWindow = new PracticeWindow(session->practice(), [session] { return session->currentPassage(); }, this);
            connect(m_practiceWindow, &PracticeWindow::passageChosen, this,
                    [session](const Passage &passage) { session->playPassage(passage); });
        }
        m_practiceWindow->show();
        m_practiceWindow->raise();
        m_practiceWindow->activateWindow();
    });
}

QAction *MainWindow::addMenuItem(QMenu *menu, const QString &id, const QString &text)
{
    QAction *item = menu->addAction(text);
    item->setProperty(kActionIdProperty, id);
    connect(item, &QAction::triggered, this, [this, item, id] {
        // A checkable item's check is the command's to set (it follows what the
        // command shows, however it is given), not the click's.
        if (item->isCheckable()) {
            // Qt flips the check before it emits triggered. Flipping it back silently keeps
            // listeners from seeing a change that did not happen, and the blocker ends with this
            // block, so the check the command sets afterwards is announced as usual.
            const QSignalBlocker quiet(item);
            item->setChecked(!item->isChecked());
        }
        m_actions.trigger(id);
    });
    return item;
}

KeyFocus MainWindow::keyFocus() const
{
    // The edit box test comes first, so the browser's filter box counts as a text box and not as
    // the file list. With no focus widget the answer is Other.
    const QWidget *focus = focusWidget();
    if (isEditBox(focus))
        return KeyFocus::EditBox;
    if (focus == m_waveformView)
        return KeyFocus::Waveform;
    if (m_fileBrowser && focus == m_fileBrowser->grid())
        return KeyFocus::FileList;
    return KeyFocus::Other;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt uses Tab to move the focus before a widget's keyPressEvent is called, so it has to be
    // caught here. Returning true keeps the stroke from the view; a stroke not taken goes on to
    // the view, and reaches keyPressEvent below if the view ignores it.
    if (m_player && watched == m_waveformView && event->type() == QEvent::KeyPress
        && m_keys.press(strokeOf(static_cast<QKeyEvent *>(event)), KeyFocus::Waveform,
                        KeyDispatcher::Stage::BeforeView))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // The bound commands use the player without checking it, so no stroke is dispatched before
    // there is one. What the dispatcher does not take goes to the base class.
    if (!m_player || !m_keys.press(strokeOf(event), keyFocus()))
        QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    // Releases are dispatched too, for commands that end something a held key began, such as
    // showing the markers again. The focus is read anew and may differ from the one at the press.
    if (!m_player || !m_keys.release(strokeOf(event), keyFocus()))
        QMainWindow::keyReleaseEvent(event);
}

} // namespace loopdeck
