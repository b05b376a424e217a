#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace loopdeck::desktop {

// Making the player the default opener of file types for the current user, the
// freedesktop.org way: a desktop entry in the user's applications folder and a
// default per MIME type in the user's mimeapps.list. No root, no shell.
//
// Threads: any; nothing here keeps state.

// One command of the "Set file association" menu: its text and the extensions
// (without the dot) it associates, in order.
struct AssociationGroup
{
    QString label;
    QStringList extensions;
};

// The menu's commands, in menu order.
const QList<AssociationGroup> &associationGroups();

// The MIME types an extension is known under (the shared MIME database's main
// type first, then its common aliases); empty for an extension we do not open.
QStringList mimeTypesOfExtension(const QString &extension);
// Every MIME type of the extensions, each once, in order.
QStringList mimeTypesOfExtensions(const QStringList &extensions);
// Every type the player opens (the desktop entry's MimeType key).
QStringList allMimeTypes();

// One argument of an Exec key, quoted and escaped by the Desktop Entry rules:
// double quotes when it holds a reserved character, a backslash before the
// double quote, backtick, dollar and backslash inside them, "%%" for "%", and the string-value escape of the backslash on
// top. Empty when the argument cannot be written (a control character).
QString execArgument(const QString &argument);

// The desktop entry that starts executable with the chosen files (%F); empty
// when the path cannot be written into an Exec key.
QByteArray desktopEntry(const QString &executable);

// mimeapps.list with desktopId the default of every type: each type gets one
// line in [Default Applications] with desktopId first and the applications it
// named before kept after it; desktopId leaves [Removed Associations] for those
// types. Every other line stays as it was.
QString mergeMimeApps(const QString &existing, const QStringList &mimeTypes, const QString &desktopId);

struct AssociationPaths
{
    QString dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    QString configHome; // $XDG_CONFIG_HOME, else ~/.config
    // The program that refreshes the desktop database (empty: none found).
    QString updateDesktopDatabase;

    static AssociationPaths fromEnvironment();
    QString applicationsFolder() const { return dataHome + QStringLiteral("/applications"); }
    QString desktopFile() const { return applicationsFolder() + QStringLiteral("/loopdeck.desktop"); }
    QString mimeAppsList() const { return configHome + QStringLiteral("/mimeapps.list"); }
};

inline constexpr auto kDesktopId = "loopdeck.desktop";

// Writes the desktop entry for executable and makes it the default for the
// extensions' types, then refreshes the desktop database when there is a
// program for it. Each file is written whole or not at all. False with a
// sentence for the user in *errorText when a file could not be written.
bool setFileAssociation(const QStringList &extensions, const QString &executable, const AssociationPaths &paths,
                        QString *errorText = nullptr);

} // namespace loopdeck::desktop
