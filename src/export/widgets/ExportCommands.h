#pragma once

#include "audio/engine/DecodeStream.h"
#include "common/Notifier.h"
#include "export/ExportJob.h"
#include "export/ExportSource.h"
#include "export/ExportSettings.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace loopdeck {

class ExportLoopWindow;
class ExportProgressWindow;
class ExportRun;
class ExportSettingsWindow;

// The export commands of the File menu: the whole file, the current loop N
// times (or the trainer's whole routine), every region as its own file, each in
// the four formats, and the export settings. A command asks what it needs (the
// count, the file name), lets the window let go of the open file when the job
// writes over it, runs the job on a worker thread behind the progress window,
// and hands the window back when the job has ended, whatever its end. A failure is told with the
// file and the reason; a cancel leaves every older file as it was.
//
// UI thread only; the job's own thread never calls back into the window.
class ExportCommands : public QObject
{
    Q_OBJECT

public:
    // What the commands learn from the session, and ask of the window.
    struct Window : ExportSource
    {
        // Before the job: the window disabled; when the job writes over the
        // open file (`replacing`), the file released by the player and the
        // scanners too.
        std::function<void(bool replacing)> suspend;
        // After the job: the window back; a released file reopened stopped,
        // markers kept. Any other export leaves the player as it was.
        std::function<void(bool replaced)> resume;
        Notifier notify;
        // Where a finished export went, for the status line (unset: not told).
        std::function<void(const QString &)> status;
    };

    // The save dialog, opened on the suggested path (the last folder and a name
    // for what is exported): the chosen path, empty when cancelled. Replaceable
    // (tests).
    using PathChooser = std::function<QString(ExportFormat format, const QString &suggestedPath)>;

    ExportCommands(Window window, QWidget *parent);
    ~ExportCommands() override;

    ExportSettings &settings() { return *m_settings; }

    // Adds "Save file as", "Save current loop as", "Save all regions as" and
    // "Export settings" to `menu` before `before` (null: at its end).
    void addToMenu(QMenu *menu, QAction *before);

    void exportWholeFile(ExportFormat format);
    void exportLoop(ExportFormat format);
    void exportRegions(ExportFormat format);
    void showSettingsWindow();

    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    // The title of the save dialog last asked for: what is exported, and how.
    const QString &saveDialogTitle() const { return m_dialogTitle; }
    bool isRunning() const;
    // Cancels a running job; `next` runs once the window has been handed back.
    void cancelThen(std::function<void()> next);
    // The window closes: a running job is cancelled and waited for, and the
    // window is asked for nothing more.
    void shutDown();

    ExportLoopWindow *loopWindow() const { return m_loopWindow; }
    ExportProgressWindow *progressWindow() const { return m_progress; }
    ExportSettingsWindow *settingsWindow() const { return m_settingsWindow; }
    QAction *settingsAction() const { return m_settingsAction; }

Q_SIGNALS:
    // The settings window changed a setting (the window saves them).
    void settingsChanged();
    // How much of the running job is done, 0 … 1 over all its outputs: 0 as it
    // starts, then as it goes.
    void progressed(double done);
    // A job ended, after the window was handed back.
    void finished(const loopdeck::ExportJob::Result &result);

private:
    using Kind = ExportKind;
    void run(Kind kind, ExportFormat format);
    QString defaultChoosePath(ExportFormat format, const QString &suggestedPath);
    // The file name the save dialog suggests, and what its title says is exported.
    QString suggestedName(Kind kind, ExportFormat format) const;
    QString dialogTitle(Kind kind, ExportFormat format, std::int64_t loops) const;
    // "Exported to …": where the last job's files went.
    QString doneText() const;
    QString loopLengthText(int repetitions, bool routine) const;
    void jobEnded(const ExportJob::Result &result);

    Window m_window;
    QWidget *m_parent;
    std::unique_ptr<ExportSettings> m_settings;
    PathChooser m_choosePath;
    QString m_lastFolder;
    QString m_dialogTitle;            // of the save dialog being shown
    QStringList m_targets;            // of the running job
    ExportLoopWindow *m_loopWindow;
    ExportProgressWindow *m_progress;
    ExportSettingsWindow *m_settingsWindow = nullptr;
    QAction *m_settingsAction = nullptr;
    std::unique_ptr<ExportRun> m_run;
    int m_passes = 1; // of a loop job, for the progress label
    bool m_shutDown = false;
    std::function<void()> m_afterJob;
};

} // namespace loopdeck
