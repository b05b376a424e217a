#pragma once

#include "common/Notifier.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace loopdeck {

class Session;

// The File menu's marker files: export the open file's markers for other tools
// (a CUE sheet, a label track or our JSON practice file, by the chosen name's
// extension), import them from such files (Replace or Add when markers are
// shown; a file that cannot be read is refused with its line and reason and
// nothing is taken), and save the practice file beside the audio, which the
// next open of a file without markers offers.
//
// UI thread only.
class MarkerFileCommands : public QObject
{
    Q_OBJECT

public:
    enum class ImportMode { Replace, Add, Cancel };
    // The dialogs, replaceable for tests: a file to write (empty: cancelled),
    // files to read, and Replace/Add/Cancel for an import over shown markers.
    struct Dialogs
    {
        std::function<QString(const QString &suggested)> saveFile;
        std::function<QStringList()> openFiles;
        std::function<ImportMode()> importMode;
    };

    MarkerFileCommands(Session &session, QWidget *window, Notifier notify, QObject *parent = nullptr);
    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }
    void addToMenu(QMenu *menu, QAction *before);

    // The commands with their files given; true when something was written or taken.
    bool exportTo(const QString &path);
    bool importFrom(const QStringList &paths);
    bool savePracticeFile();

    QAction *exportAction() const { return m_export; }
    QAction *importAction() const { return m_import; }
    QAction *practiceAction() const { return m_practice; }

private:
    void exportChosen();
    void importChosen();
    Dialogs defaultDialogs();

    Session &m_session;
    QWidget *m_window;
    Notifier m_notify;
    Dialogs m_dialogs;
    QAction *m_export = nullptr;
    QAction *m_import = nullptr;
    QAction *m_practice = nullptr;
};

} // namespace loopdeck
