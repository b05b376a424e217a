#pragma once

#include "app/ActionRegistry.h"
#include "app/CommandLine.h"
#include "app/KeyCommands.h"
#include "app/Settings.h"
#include "files/RecentLists.h"
#include "audio/OpenPipeline.h"
#include "common/DataFolder.h"
#include "common/DataFolderLock.h"
#include "common/Notifier.h"
#include "markers/Asker.h"
#include "waveform/widgets/TitleBar.h"

#include <QMainWindow>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace loopdeck {

namespace audio {
enum class ActiveState;
} // namespace audio
class AboutWindow;
class AutoSaver;
class BeatCommands;
class EffectsSection;
class ExportCommands;
class MarkerFileCommands;
class FileBrowser;
class HintsWindow;
class PracticeWindow;
class LoopTools;
class MarkerDocument;
class MarkerEditor;
class OutputDisplaySection;
class Player;
class PlayerSection;
class PracticeControls;
class KeysWindow;
namespace control {
class MidiControl;
class MidiInput;
} // namespace control
class Session;
class ShortcutsWindow;
class UserBindings;
class WaveformView;
class WaveformController;
class WaveformPanel;

// The one window of the player. It owns the application state and wires the
// controls to the operations of the subsystems.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The property of a menu item that names the registry action it gives.
    static constexpr const char *kActionIdProperty = "loopdeckAction";
    // Also the minimum width: the player section's one row (the transport, the
    // level display, the speed, pitch and loop tools) is laid out to fit it.
    static constexpr int kDefaultWidth = 1074;
    static constexpr int kDefaultHeight = 898;
    static constexpr int kWaveformSectionHeight = 240;
    static constexpr int kEffectsSectionHeight = 194;
    static constexpr int kMinWaveformHeight = 150;
    static constexpr int kMaxWaveformHeight = 500;

    // Starts the audio output; when the sound device (or, with --audio null, the
    // silent output) cannot start, says so and the application quits
    // (audioFailed() is then true).
    MainWindow(DataFolder dataFolder, const CommandLine &commandLine, QWidget *parent = nullptr);
    ~MainWindow() override;

    const DataFolder &dataFolder() const { return m_dataFolder; }
    bool audioFailed() const { return m_session == nullptr; }
    // What the window shows and drives: the practice session (null when the
    // sound output could not start).
    Session *session() const { return m_session.get(); }
    Player *player() const { return m_player; }
    PracticeControls *practice() const { return m_practice.get(); }
    EffectsSection *effects() const { return m_effects.get(); }
    const RecentLists &recentLists() const;

    // The effects and file sections can be hidden; the window's height follows the
    // sections shown, and only a shown file section lets it grow taller.
    bool effectsSectionShown() const { return !m_fxHidden; }
    bool fileSectionShown() const { return !m_browserHidden; }
    void setEffectsSectionShown(bool shown);
    void setFileSectionShown(bool shown);
    int waveformSectionHeight() const { return m_waveformHeight; }
    // Sets the waveform section's height (150 … 500) and arranges the sections.
    void setWaveformSectionHeight(int height);
    // "Restore default view": the designed size, place, sections and view options.
    void restoreDefaultView();
    PlayerSection *playerSection() const { return m_playerSection; }
    // The browser section: the file list, the recent files and folders.
    FileBrowser *fileBrowser() const { return m_fileBrowser; }
    // The file the start-up opens, and whether it plays at once.
    const QString &startupFile() const { return m_startupFile; }
    bool startupAutoPlay() const { return m_startupAutoPlay; }

    // A path handed over by a second start of the player (empty: only come
    // forward). Raises the window, then asks for the path to be opened when it
    // names an audio file, shown when it names a playlist or a folder; any other
    // path is ignored.
    void handOff(const QString &path);
    // The player is ended by a signal (a logout, a shutdown, kill): unsaved
    // markers are kept as a recovery copy that the next open of their file
    // offers, then the window closes without asking, writing the settings and
    // lists, and says endedBySignal() (MainWindowData.cpp).
    void endBySignal();
    // What the open dialog does with its choice: an audio file opens and plays
    // and the list shows the recent files; a playlist is loaded when the user
    // says so (MainWindowFiles.cpp).
    void openChosenFile(const QString &path);

    // Runs one refresh tick now (the refresh timer's work).
    void refreshTick();
    TitleBar *titleBar() const { return m_titleBar; }
    WaveformController *waveform() const { return m_waveform.get(); }
    MarkerDocument *markers() const { return m_markers; }
    MarkerEditor *markerEditor() const { return m_markerEditor.get(); }
    LoopTools *loopTools() const { return m_loopTools; }
    // The File menu, and its separator above Exit: the sections put their
    // commands there (above it) or after "Open file" (above the first separator).
    QMenu *fileMenu() const { return m_fileMenu; }
    QAction *fileMenuBeforeExit() const { return m_beforeExit; }
    // The level meters and spectrum; an export suspends them while it runs.
    OutputDisplaySection *outputDisplay() const { return m_outputDisplay; }
    // Who answers the markers' questions and the open dialog's playlist
    // question (a message box unless replaced).
    void setMarkerAsker(Asker asker) { m_markerAsker = std::move(asker); }
    // Who is told about failed saves and the like (a message box unless
    // replaced). What comes up before the first show is told at the first show.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    // Another player owns the data folder: the settings, the presets and the
    // recent lists are read but never written by this one.
    bool sharedFilesReadOnly() const { return !m_folderLock.isOwner(); }
    // Writes the settings, the settings on close and the recent lists soon after
    // they change (not in a read-only window).
    AutoSaver *autoSaver() const { return m_autoSaver.get(); }

    // The Help menu's windows. They appear only once the main window has been
    // shown, and they never keep the keyboard: the waveform view does.
    HintsWindow *hintsWindow() const { return m_hints; }
    ShortcutsWindow *shortcutsWindow() const { return m_shortcuts; }
    AboutWindow *aboutWindow() const { return m_about; }
    QAction *hintsAction() const { return m_hintsAction; }
    QAction *shortcutsAction() const { return m_shortcutsAction; }
    QAction *aboutAction() const { return m_aboutAction; }
    // The File menu's export commands and the export settings.
    ExportCommands *exportCommands() const { return m_export.get(); }
    MarkerFileCommands *markerFiles() const { return m_markerFiles; }
    // Every command the keys, the menus and the media-player interface give.
    ActionRegistry &actions() { return m_actions; }
    // Runs the actions of the keys the window sees.
    KeyDispatcher &keyDispatcher() { return m_keys; }
    // The user's keys and MIDI bindings, and their window (made when first
    // shown) (MainWindowBindings.cpp).
    UserBindings *userBindings() const { return m_userBindings.get(); }
    KeysWindow *keysWindow();
    // MIDI: the bindings at work, and the inputs, opened once a MIDI binding
    // exists or the keys window shows (null before).
    control::MidiControl *midiControl() const { return m_midiControl.get(); }
    control::MidiInput *midiInput() const { return m_midiInput.get(); }
    control::MidiInput *startMidiInput();
    // F1 and "Show hints window": hides the hints window when it shows, else shows
    // it; the waveform view gets the focus.
    void toggleHintsWindow();

Q_SIGNALS:
    void openRequested(const QString &path);
    void playlistRequested(const QString &path);
    void folderRequested(const QString &path);
    // The close that endBySignal() started is done: the application may leave.
    void endedBySignal();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    friend class DesktopBridge; // tells the user through notify()
    void buildSections();
    void buildMenus();
    void wireTransport();
    void chooseStartupFile(const QString &target);
    void openStartupFile();
    void showOpenDialog();
    void toggleLooping();
    void releaseTransportLook();
    // Settings: the look and the tools' last choices as they stand now, and
    // putting read ones into effect (the window's bounds only when not maximized).
    AppSettings currentSettings() const;
    void applySettings(const AppSettings &settings);
    void setAlwaysOnTop(bool on);
    // Lays the column out again and fits the window's height to the shown sections.
    void arrangeSections();
    // Puts the window's frame in the middle of the primary screen.
    void centreOnScreen();
    // Makes the window, its menu and title bar included, fit the screen it is on:
    // the waveform gives up height first, then the file section; then the frame
    // is pulled inside the screen's available area.
    void fitIntoScreen();
    void wireViewToggles();
    // The browser section and its wiring to the player (MainWindowFiles.cpp).
    void buildFileSection();
    // The outcome of an open, told where it was asked for: a row of the list
    // says so under the list, other opens in a message.
    void routeOpenOutcome(const OpenRequest &request, OpenResult result, const QString &reason);
    // The window's own steps of the session's open pipeline.
    void addOpenSteps();
    // What the file list shows at start: the folder or playlist named on the
    // command line (whose first file is then opened, not played), else the
    // recent files.
    void showStartupSource(const QString &target);
    // Files, folders and playlists dropped on the window.
    void wireDrops();
    // The export commands of the File menu and their settings (MainWindowExport.cpp).
    void buildExport();
    // The export settings into the record and back; values the settings do not
    // offer are left at what they were.
    void exportSettingsInto(AppSettings &settings) const;
    void applyExportSettings(const AppSettings &settings);
    // The key table's commands bound to what they do, the menu captions that
    // name their keys, and the waveform view's own keys (MainWindowKeys.cpp).
    void bindKeys();
    // The handlers of the actions no key runs by default: the window's menus'
    // and the media-player interface's.
    void bindMenuAndDesktopActions();
    // The waveform tools' menu items given their commands through the registry.
    void routeToolItems();
    // Reads the user's bindings and keeps the menus and the card naming their keys.
    void startUserBindings();
    // The menu items and the card name the keys bound now.
    void showBoundKeys();
    // A menu item that triggers the action `id`.
    QAction *addMenuItem(QMenu *menu, const QString &id, const QString &text);
    KeyFocus keyFocus() const;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void buildHelpMenu();
    void setHintsWindowShown(bool shown);
    // Shows or closes the shortcuts card as its menu item's new check says.
    void setShortcutsShown(bool shown);
    // Puts the Help windows where the settings say (before the first show).
    void placeHelpWindows(const AppSettings &settings);
    // The hints window's place on a first start and in the designed view: beside
    // the main window inside the screen, else over the corner of its file section.
    QRect hintsHome() const;
    // Where the shortcuts card stands when centred on the main window.
    QPoint centredShortcutsPos() const;
    // After this window came to the front: the Help windows stay on top of it
    // even where no window manager keeps them there.
    void keepHelpWindowsAbove();
    // The data folder at start: created private, locked, cleared of what
    // interrupted writes left (MainWindowData.cpp).
    void prepareDataFolder();
    void startAutoSave();
    // The settings, the settings on close and the recent lists, as at close.
    void saveSharedFiles();
    // settings.dat into m_settings; a damaged one is kept aside and told. True when read.
    bool readSettingsAtStart();
    void notify(const QString &message);
    // A write the user did not ask for: a failure is told once until the same
    // file is written again successfully.
    void reportWrite(const QString &what, const QString &path, bool ok, const QString &reason);

    DataFolder m_dataFolder;
    DataFolderLock m_folderLock;
    Notifier m_notifier;
    QStringList m_pendingNotices; // told at the first show
    QSet<QString> m_failingWrites; // files whose last write failed and was told
    std::unique_ptr<AutoSaver> m_autoSaver;
    std::unique_ptr<Session> m_session;
    Player *m_player = nullptr;          // the session's
    MarkerDocument *m_markers = nullptr; // the session's

    QMenu *m_viewMenu = nullptr;
    QMenu *m_fileMenu = nullptr;
    QAction *m_beforeExit = nullptr; // the File menu's separator above Exit
    QAction *m_alwaysOnTopAction = nullptr;
    QAction *m_fxAction = nullptr;
    QAction *m_browserAction = nullptr;
    QWidget *m_waveformSection = nullptr;
    QWidget *m_fxSection = nullptr;
    QWidget *m_browserSection = nullptr;
    bool m_fxHidden = false;
    bool m_browserHidden = false;
    int m_waveformHeight = kWaveformSectionHeight;
    int m_browserHeight = 0; // the file section's height when last shown
    // Read at start-up; fields nothing here shows yet are written back as read.
    AppSettings m_settings;
    TitleBar *m_titleBar = nullptr;
    WaveformView *m_waveformView = nullptr;
    WaveformPanel *m_waveformPanel = nullptr;
    std::unique_ptr<WaveformController> m_waveform; // before m_player goes
    PlayerSection *m_playerSection = nullptr;
    QWidget *m_playerArea = nullptr;
    std::unique_ptr<PracticeControls> m_practice;
    std::unique_ptr<EffectsSection> m_effects;
    std::unique_ptr<MarkerEditor> m_markerEditor; // goes first
    Asker m_markerAsker;
    LoopTools *m_loopTools = nullptr; // in the player section
    OutputDisplaySection *m_outputDisplay = nullptr; // in the player section
    FileBrowser *m_fileBrowser = nullptr;
    std::unique_ptr<ExportCommands> m_export; // goes first
    std::unique_ptr<BeatCommands> m_beatCommands; // before the waveform goes
    MarkerFileCommands *m_markerFiles = nullptr; // a child of the window
    bool m_exportStoppedListScan = false;
    bool m_exportReleasedFile = false; // the running export writes over the open file
    // What a reopen after an export over the open file puts back when it fits.
    struct ExportKept
    {
        std::int64_t loopStart = 0;
        std::int64_t loopEnd = 0;
        std::int64_t position = 0;
        bool wholeFile = true;
    };
    ExportKept m_exportKept;

    // Top-level windows owned by this one.
    HintsWindow *m_hints = nullptr;
    PracticeWindow *m_practiceWindow = nullptr; // made when first shown
    ShortcutsWindow *m_shortcuts = nullptr;
    AboutWindow *m_about = nullptr;
    QAction *m_hintsAction = nullptr;     // checked while the hints window shows
    QAction *m_shortcutsAction = nullptr; // checked while the shortcuts card is open
    QAction *m_aboutAction = nullptr;
    // Without a settings record the card centres itself on the main window the
    // first time it opens; with one it keeps the place it was given.
    bool m_centreShortcuts = true;
    // The hints window goes home once the main window has its place.
    bool m_hintsGoHome = false;

    QString m_lastOpenFolder; // where the open dialog's last choice was made
    QString m_startupFile;
    bool m_startupAutoPlay = false;
    bool m_shownOnce = false;
    bool m_endingBySignal = false; // no question may hold up this close

    ActionRegistry m_actions = ActionRegistry::withDefaults();
    KeyDispatcher m_keys{m_actions};
    std::unique_ptr<UserBindings> m_userBindings;
    KeysWindow *m_keysWindow = nullptr;
    std::unique_ptr<control::MidiControl> m_midiControl;
    std::unique_ptr<control::MidiInput> m_midiInput; // goes before m_midiControl
    QString m_shownLyric;    // the lyric line last put in the status line
    QTimer m_releaseTimer;   // releases the pressed look of the transport after a key
    QTimer m_startupTimer;   // opens the start-up file right after the first show
};

// The caption of the main window, and the application title used for the
// player's message boxes.
QString windowCaption();
QString applicationTitle();
// What the title bar says of the play stream's state; `midi`: the open file is
// a MIDI file.
TitleBar::State titleStateOf(audio::ActiveState state, bool midi);

} // namespace loopdeck
