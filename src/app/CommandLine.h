#pragma once

#include <QString>
#include <QStringList>

namespace loopdeck {

// What the player was started with:
//   loopdeck [FILE|FOLDER|PLAYLIST] [--data-dir DIR] [--audio null] [--no-single-instance]
// --no-single-instance starts a player of its own even when one is already
// running, without handing the target over (tests run several side by side).
struct CommandLine
{
    QString target;       // the one optional file, folder or playlist; empty when none
    QString dataDir;      // --data-dir; empty for the default rule
    bool nullAudio = false; // --audio null: no sound device, positions still advance
    bool singleInstance = true; // false with --no-single-instance
    QString error;        // set when the arguments could not be understood

    // arguments excludes the program name.
    static CommandLine parse(const QStringList &arguments);
};

} // namespace loopdeck
