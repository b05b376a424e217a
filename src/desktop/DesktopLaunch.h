#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace loopdeck::desktoplaunch {

// An application of the desktop that opens a type of file.
struct Application
{
    QString id;   // its desktop entry, "vlc.desktop"
    QString name; // as menus show it
    QString exec; // its Exec= line
};

// The applications the desktop's MIME database names for the type of `file`:
// the user's and the system's default first, then the others the shared
// databases (mimeapps.list, mimeinfo.cache) list for the type or its parents,
// each once. Entries that are hidden or cannot open a file are left out.
QList<Application> applicationsFor(const QString &file);

// The program and arguments an application's Exec= line runs for one file, by
// the desktop entry rules: quoted arguments, %f %F %u %U the file, %% a "%",
// the other field codes dropped. Empty when the line cannot be read.
QStringList commandFor(const QString &exec, const QString &file);

// Starts `command` for the user, apart from the player (it lives on after the
// player closes). `failed` is told why, on the window's thread, when it cannot
// be started; and, when `waitForExit`, when it ends in failure (xdg-open's "no
// method available"), with what it wrote.
using Failed = std::function<void(const QString &why)>;
void launch(const QStringList &command, bool waitForExit, Failed failed);

// The desktop's opener (xdg-open) for a file or folder; what it says when it
// fails ("xdg-open: no method available") is told.
void openWithDefault(const QString &path, const Failed &failed);
// The file manager over D-Bus with the file selected, else the folder opened
// by the desktop's opener.
bool showInFileManager(const QString &file, const Failed &failed);

} // namespace loopdeck::desktoplaunch
