#pragma once

#include <QString>
#include <QStringList>

namespace loopdeck {

// What the player was started with:
//   loopdeck [FILE|FOLDER|PLAYLIST] [--data-dir DIR] [--audio null] [--no-single-instance]
//   loopdeck --help | -h | --version
// --no-single-instance starts a player of its own even when one is already
// running, without handing the target over (tests run several side by side).
// "--" ends the options: a file whose name starts with "-" follows it.

// The player's exit status.
enum ExitCode : int {
    kExitClosed = 0,    // the window was closed (or help or the version was printed)
    kExitHandedOff = 1, // the argument went to the running player
    kExitUsage = 2,     // the command line was not understood
    kExitNoSound = 3,   // no sound device could be opened
};

struct CommandLine
{
    QString target;       // the one optional file, folder or playlist; empty when none
    QString dataDir;      // --data-dir; empty for the default rule
    bool nullAudio = false; // --audio null: no sound device, positions still advance
    bool singleInstance = true; // false with --no-single-instance
    bool help = false;    // --help or -h: print the usage and exit
    bool version = false; // --version: print the version and exit
    QString error;        // set when the arguments could not be understood

    // The usage text that --help prints.
    static QString usage();

    // arguments excludes the program name.
    static CommandLine parse(const QStringList &arguments);
};

// argv[1] … argv[argc - 1] as text in which a name's bytes that are not UTF-8
// are kept (common/PathCodec.h), so a file whose name is not text is opened.
QStringList argumentsOf(int argc, const char *const *argv);

} // namespace loopdeck
