/*
 * Turns the program's arguments into text and then into one CommandLine record, and holds the text
 * for --help. argumentsOf decodes argv without the program name; parse walks that list once, left
 * to right, and returns the record by value. It prints nothing and never exits, so acting on help,
 * version or error is up to the caller.
 */
#include "app/CommandLine.h"

#include "common/PathCodec.h"

using namespace Qt::StringLiterals;

namespace loopdeck {

QString CommandLine::usage()
{
    return u"Usage: loopdeck [FILE|FOLDER|PLAYLIST] [--data-dir DIR] [--audio null|default]\n"
           "                [--no-single-instance]\n"
           "       loopdeck --help | -h | --version\n"
           "\n"
           "Opens and plays an audio file, fills the file list with a folder's audio files or a\n"
           "playlist's entries. A player already running for this user and data folder gets\n"
           "the argument instead, and this start exits.\n"
           "\n"
           "  --data-dir DIR          keep settings, presets, markers and caches in DIR\n"
           "  --audio null            play without a sound device\n"
           "  --audio default         the system's default sound device (the default)\n"
           "  --no-single-instance    start a player of its own even when one runs\n"
           "  --                      what follows is the file, even when it starts with -\n"
           "\n"
           "Exit status: 0 when the window was closed, or after --help or --version; 1 when the\n"
           "argument was handed to the running player; 2 for a wrong command line; 3 when no\n"
           "sound device could be opened.\n"_s;
}

QStringList argumentsOf(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << decodePath(argv[i]);
    return arguments;
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cl;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (optionsEnded) {
            // The first plain argument wins. An empty one leaves target empty, so a later argument
            // can still fill it.
            if (cl.target.isEmpty())
                cl.target = a;
        } else if (a == u"--"_s) {
            optionsEnded = true;
        } else if (a == u"--help"_s || a == u"-h"_s) {
            cl.help = true;
        } else if (a == u"--version"_s) {
            cl.version = true;
        } else if (a == u"--data-dir"_s || a == u"--audio"_s) {
            // A missing value ends the parse at once with what was read so far.
            if (i + 1 >= arguments.size()) {
                cl.error = a + u" needs a value"_s;
                return cl;
            }
            // Takes the next argument whatever it looks like and steps past it: "--data-dir
            // --help" sets dataDir to "--help" and leaves help false.
            const QString v = arguments[++i];
            if (a == u"--data-dir"_s) {
                cl.dataDir = v;
            } else if (v == u"null"_s) {
                cl.nullAudio = true;
            } else if (v != u"default"_s) {
                cl.error = u"unknown audio output: "_s + v;
                return cl;
            }
        } else if (a == u"--no-single-instance"_s) {
            cl.singleInstance = false;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            // Further arguments are still read: a --help among them wins.
            if (cl.error.isEmpty())
                cl.error = u"unknown option: "_s + a + u" (see --help)"_s;
        } else if (cl.target.isEmpty()) {
            // A lone "-" ends up here as the target, because the option branch above asks for more
            // than one character.
            cl.target = a;
        }
        // Further plain arguments are ignored: the player takes one file.
    }
    return cl;
}

} // namespace loopdeck
