/*
 * Turns a menu choice or a direct call into one export job and follows it to its end. run()
 * gathers the loop count and the path, builds the request, suspends the window, shows the progress
 * window and starts an ExportRun, whose signals feed the gauge and, at the end, jobEnded(). That
 * releases the run, resumes the window, reports the outcome and then calls what cancelThen()
 * stored. m_run doubles as the busy state, so one job runs at a time, while m_shutDown bars new
 * jobs and keeps a late ending away from the window.
 */
#include "export/widgets/ExportCommands.h"

#include "common/PathCodec.h"
#include "common/TimeFormat.h"
#include "export/ExportRun.h"
#include "export/TrainerRoutine.h"
#include "export/widgets/ExportLoopWindow.h"
#include "export/widgets/ExportProgressWindow.h"
#include "export/widgets/ExportSettingsWindow.h"
#include "ui/Labels.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

constexpr ExportFormat kFormats[] = {ExportFormat::Wav, ExportFormat::Mp3, ExportFormat::Ogg, ExportFormat::Wma};

QString formatWord(ExportFormat format)
{
    const QString ext = QString::fromLatin1(extensionOf(format));
    return ext.left(1).toUpper() + ext.mid(1);
}

// Whether an output would replace the open file: the same file after links
// are resolved; letter case counts, as it does in the file system.
bool replacesFile(const std::vector<ExportJob::Target> &targets, const QString &source)
{
    const QString real = realPathAt(source);
    // Without this exit, an output path that also resolves to nothing would compare equal to the
    // source.
    if (real.isEmpty())
        return false;
    for (const ExportJob::Target &t : targets)
        if (realPathAt(t.path) == real)
            return true;
    return false;
}

} // namespace

ExportCommands::ExportCommands(Window window, QWidget *parent)
    : QObject(parent)
    , m_window(std::move(window))
    , m_parent(parent)
    , m_settings(std::make_unique<ExportSettings>())
    , m_loopWindow(new ExportLoopWindow(parent))
    , m_progress(new ExportProgressWindow(parent))
{
    m_choosePath = [this](ExportFormat format, const QString &startFolder) {
        return defaultChoosePath(format, startFolder);
    };
    connect(m_progress, &ExportProgressWindow::cancelRequested, this, [this] {
        // m_run is null before the first job and after each one has ended, hence the test.
        if (m_run)
            m_run->cancel();
    });
}

ExportCommands::~ExportCommands()
{
    shutDown();
}

void ExportCommands::addToMenu(QMenu *menu, QAction *before)
{
    struct Submenu
    {
        QString title;
        QString hint;
        Kind kind;
    };
    const Submenu submenus[] = {
        {u"Save file as"_s,
         u"Export current audio file as one of supported file formats (including FX and tempo/pitch adjustments)"_s,
         Kind::WholeFile},
        {u"Save current loop as"_s, u"Export the current loop, repeated as many times as you like"_s, Kind::Loop},
        {u"Save all regions as"_s,
         u"Export all regions  to a separate file (a region is piece of audio between two adjacent markers)"_s,
         Kind::Regions},
    };
    QList<QAction *> added;
    QList<QMenu *> formatMenus;
    for (const Submenu &sub : submenus) {
        auto *formats = new QMenu(sub.title, menu);
        formats->menuAction()->setStatusTip(ui::hintText(sub.hint));
        formats->menuAction()->setToolTip(ui::hintText(sub.hint));
        for (ExportFormat format : kFormats) {
            QAction *item = formats->addAction(QString::fromLatin1(extensionOf(format)));
            const Kind kind = sub.kind;
            connect(item, &QAction::triggered, this, [this, kind, format] { run(kind, format); });
        }
        added.append(formats->menuAction());
        formatMenus.append(formats);
    }
    m_settingsAction = new QAction(u"Export settings"_s, menu);
    m_settingsAction->setStatusTip(u"Sample rate, channels, bitrate and quality of the exported files"_s);
    connect(m_settingsAction, &QAction::triggered, this, &ExportCommands::showSettingsWindow);
    added.append(m_settingsAction);
    menu->insertActions(before, added);
    menu->insertSeparator(added.first());
    // The export commands need an open file and no other export under way.
    connect(menu, &QMenu::aboutToShow, this, [this, formatMenus] {
        // Worked out at each opening of the menu, so no other code has to keep the submenus up to
        // date; the settings action is left enabled. run() makes the same checks again for calls
        // that bypass the menu.
        const bool can = !isRunning() && !m_window.currentFile().isEmpty();
        for (QMenu *m : formatMenus)
            m->menuAction()->setEnabled(can);
    });
}

void ExportCommands::exportWholeFile(ExportFormat format)
{
    run(Kind::WholeFile, format);
}

void ExportCommands::exportLoop(ExportFormat format)
{
    run(Kind::Loop, format);
}

void ExportCommands::exportRegions(ExportFormat format)
{
    run(Kind::Regions, format);
}

void ExportCommands::showSettingsWindow()
{
    // Built at first use and kept; showSettings() then reloads the stored settings, so a draft
    // dropped with Cancel does not come back.
    if (!m_settingsWindow) {
        m_settingsWindow = new ExportSettingsWindow(*m_settings, m_parent);
        connect(m_settingsWindow, &ExportSettingsWindow::settingsChanged, this, &ExportCommands::settingsChanged);
    }
    m_settingsWindow->showSettings();
    m_settingsWindow->open();
}

bool ExportCommands::isRunning() const
{
    return m_run && m_run->isRunning();
}

// Only stores `next`; jobEnded() calls it. It is stored before the cancel so that it is in place
// however soon the job ends, and a second call before then replaces the first callback.
void ExportCommands::cancelThen(std::function<void()> next)
{
    m_afterJob = std::move(next);
    if (m_run)
        m_run->cancel();
}

void ExportCommands::shutDown()
{
    // Set before the run is destroyed: jobEnded() then returns before it touches the window, and
    // run() refuses to start.
    m_shutDown = true;
    // Cancels and waits for the worker, which removes its temporary files.
    m_run.reset();
}

// For a file "song.flac" and a loop named "Verse 1/2", the suggestion is "song Verse 1-2" plus the
// format's extension; a blank or unset loop name gives "song loop". Only the last suffix is cut,
// so "a.b.flac" keeps "a.b".
QString ExportCommands::suggestedName(Kind kind, ExportFormat format) const
{
    // A name that is not text is shown, and the new file named, with U+FFFD.
    const QString song = displayPath(QFileInfo(m_window.currentFile()).completeBaseName());
    QString name = song;
    if (kind == Kind::Loop) {
        const QString region = m_window.loopName ? m_window.loopName().trimmed() : QString();
        name = song + u' ' + (region.isEmpty() ? u"loop"_s : region);
    }
    // A marker's name may hold what a file name cannot.
    name.replace(u'/', u'-');
    return name + u'.' + QString::fromLatin1(extensionOf(format));
}

// A count of 0 or 1 leaves out the ", N times" part; run() passes 0 for a trainer routine, whose
// passes are not plain repetitions.
QString ExportCommands::dialogTitle(Kind kind, ExportFormat format, std::int64_t loops) const
{
    const QString as = u" as "_s + formatWord(format);
    switch (kind) {
    case Kind::WholeFile: return u"Export the whole file"_s + as;
    case Kind::Loop:
        return u"Export the current loop"_s + (loops > 1 ? u", %1 times"_s.arg(loops) : QString()) + as;
    case Kind::Regions: break;
    }
    return u"Export all regions"_s + as + u", one numbered file each"_s;
}

// Needs at least one path in m_targets, which jobEnded() checks first. With several files, the
// folder shown is that of the first.
QString ExportCommands::doneText() const
{
    if (m_targets.size() == 1)
        return u"Exported to "_s + QDir::toNativeSeparators(m_targets.first());
    return u"Exported %1 files to %2: %3 … %4"_s.arg(m_targets.size())
        .arg(QDir::toNativeSeparators(QFileInfo(m_targets.first()).absolutePath()),
             QFileInfo(m_targets.first()).fileName(), QFileInfo(m_targets.last()).fileName());
}

QString ExportCommands::defaultChoosePath(ExportFormat format, const QString &suggestedPath)
{
    const QString ext = QString::fromLatin1(extensionOf(format));
    QFileDialog dialog(m_parent, m_dialogTitle, QFileInfo(suggestedPath).absolutePath());
    dialog.selectFile(QFileInfo(suggestedPath).fileName());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(u"%1 files (*.%2)"_s.arg(formatWord(format), ext));
    dialog.setDefaultSuffix(ext);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Lengths are summed as bytes of audio in the window's format, and slower playing makes more of
// them. For a speed routine of 50 % and 100 % at an rpm ratio of 1, the passes add up to 2 + 1 = 3
// loop lengths.
QString ExportCommands::loopLengthText(int repetitions, bool routine) const
{
    const audio::ChannelInfo info = m_window.format();
    const auto [start, end] = m_window.loop();
    const double pass = double(end - start);
    double bytes = 0;
    if (routine) {
        const std::optional<RenderJob::TrainerPlan> plan = m_window.trainer();
        if (plan) {
            // A speed trainer sets the speed of each pass; a pitch trainer
            // plays every pass at 100 %.
            for (double value : routinePasses(*plan))
                bytes += plan->kind == Trainer::Section::Speed ? pass / (value / 100.0 * m_window.rpmRatio()) : pass;
        }
    } else {
        // Three repetitions at a speed ratio of 1.5 and an rpm ratio of 1 last as long as two loop
        // lengths.
        bytes = repetitions * pass / (m_window.speedRatio() * m_window.rpmRatio());
    }
    const int bpf = info.bytesPerFrame();
    // Rounded to whole frames: at 4 bytes per frame, 1001 bytes become 250 frames, or 1000 bytes.
    // A frame size of 0 gives a length of zero instead of a division by zero.
    const std::int64_t whole = bpf > 0 ? std::int64_t(std::llround(bytes / bpf)) * bpf : 0;
    return timeText(whole, info.rate, info.channels);
}

void ExportCommands::run(Kind kind, ExportFormat format)
{
    const QString source = m_window.currentFile();
    if (isRunning() || m_shutDown || source.isEmpty())
        return;

    std::int64_t loops = 1;
    std::optional<RenderJob::TrainerPlan> routine;
    if (kind == Kind::Loop) {
        const std::optional<RenderJob::TrainerPlan> plan = m_window.trainer();
        m_loopWindow->prepare([this](int n, bool whole) { return loopLengthText(n, whole); }, plan.has_value());
        if (m_parent)
            m_loopWindow->move(m_parent->frameGeometry().center() - m_loopWindow->rect().center());
        if (m_loopWindow->exec() != QDialog::Accepted)
            return;
        // The plan taken before the dialog opened is the one exported, and its number of passes
        // serves as the loop count.
        if (m_loopWindow->wholeRoutine() && plan) {
            routine = plan;
            loops = std::int64_t(routinePasses(*plan).size());
        } else {
            loops = m_loopWindow->repetitions();
        }
    }

    // The first export starts in the source's folder, later ones where the last file was chosen.
    if (m_lastFolder.isEmpty())
        m_lastFolder = QFileInfo(source).absolutePath();
    m_dialogTitle = dialogTitle(kind, format, routine ? 0 : loops);
    const QString chosen = m_choosePath(format, QDir(m_lastFolder).filePath(suggestedName(kind, format)));
    if (chosen.isEmpty())
        return;
    m_lastFolder = QFileInfo(chosen).absolutePath();

    ExportJob::Request request =
        exportRequest(m_window, kind, chosen, loops, routine, m_settings->encodeSettings(format));
    if (request.targets.empty())
        return;
    // Kept apart because the request is moved into the run below, while doneText() needs the paths
    // at the end; the output count is taken before that move for the same reason.
    m_targets.clear();
    for (const ExportJob::Target &t : request.targets)
        m_targets.append(t.path);
    m_passes = kind == Kind::Loop ? int(loops) : 1;
    const int outputs = int(request.targets.size());

    // Comes before the run starts, because a job that replaces the open file needs it released
    // first.
    m_window.suspend(replacesFile(request.targets, source));
    m_progress->start(m_passes > 1 ? m_passes : outputs);
    if (m_parent)
        m_progress->move(m_parent->frameGeometry().center() - m_progress->rect().center());
    // Modal but not blocking: the window takes no input but CANCEL, and
    // paints on while the job runs.
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->show();
    m_progress->raise();

    m_run = std::make_unique<ExportRun>(std::move(request));
    connect(m_run.get(), &ExportRun::progress, this, [this](int target, int targets, int permille) {
        if (m_passes > 1) {
            // A loop: the pass under way and how far it is.
            const std::int64_t scaled = std::int64_t(permille) * m_passes;
            // With 4 passes and 625 permille, scaled is 2500: pass 3, 50 % done. At 1000 permille,
            // scaled / 1000 + 1 would be 5, so the pass is held at 4, and the percentage is set to
            // 100 outright because the remainder of 4000 / 1000 is 0.
            const int pass = int(std::min<std::int64_t>(m_passes, scaled / 1000 + 1));
            const int percent = pass == m_passes && permille == 1000 ? 100 : int(scaled % 1000 / 10);
            m_progress->showProgress(pass, m_passes, percent);
        } else {
            m_progress->showProgress(target, targets, permille / 10);
        }
        // Target 2 of 4 at 500 permille gives (1 + 0.5) / 4 = 0.375.
        if (targets > 0)
            Q_EMIT progressed((target - 1 + permille / 1000.0) / targets);
    });
    connect(m_run.get(), &ExportRun::finished, this, &ExportCommands::jobEnded);
    m_run->start();
    Q_EMIT progressed(0.0);
}

void ExportCommands::jobEnded(const ExportJob::Result &result)
{
    m_progress->hide();
    // The run object is done; it goes once this signal has returned.
    if (ExportRun *done = m_run.release())
        done->deleteLater();
    if (m_shutDown)
        return;
    m_window.resume(result.replacedSource);
    // A cancelled job matches neither branch and ends without a message.
    if (result.status == ExportJob::Status::Failed)
        m_window.notify(result.message);
    else if (result.status == ExportJob::Status::Done && m_window.status && !m_targets.isEmpty())
        m_window.status(doneText());
    // m_run is already empty here, so a listener or the stored callback may start another export.
    Q_EMIT finished(result);
    // exchange() empties m_afterJob before the call, so the callback runs once and may itself
    // register a new one.
    if (auto next = std::exchange(m_afterJob, nullptr))
        next();
}

} // namespace loopdeck
