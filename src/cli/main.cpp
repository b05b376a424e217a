// loopdeck-cli: the player's core without its window, for batch work and benchmarks.
// This file only dispatches; each command lives in its own Command*.cpp.

#include "cli/Commands.h"
#include "audio/engine/MidiSoundfont.h"
#include "common/AtomicFile.h"
#include "common/DataFolder.h"
#include "common/StagedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a command line into a call of one command function and supplies what the commands share:
// the help text, the error printers and the process-wide setup. main answers the help and version
// options itself, then strips --soundfont from argv, sets up the journal of staged files and looks
// the command word up in a table. The command sees only the arguments after its name, and its
// return value becomes the exit status. Errors go through fail or usageError, which print alike
// and differ in the status they return. This text goes to stdout when asked for and to stderr when
// no command is given.
constexpr char kUsage[] =
    "Usage: loopdeck-cli COMMAND [ARGS]\n"
    "       loopdeck-cli --help | --version\n"
    "\n"
    "Commands:\n"
    "  info FILE [--json]             decoded format and length as JSON (with or without\n"
    "                                 --json): rate, channels, streamLength (bytes),\n"
    "                                 frameCount, seconds, fileKey\n"
    "  decode FILE [RANGE] -o OUT.wav|OUT.raw\n"
    "                                 write decoded 16-bit PCM of the range as WAV or bare\n"
    "                                 samples; any other output name, e.g. /dev/null, gets\n"
    "                                 bare samples\n"
    "  render FILE [RANGE] [--loops N] [--speed PERCENT]\n"
    "              [--pitch SEMITONES] [--rpm FACTOR] -o OUT.wav|.mp3|.ogg|.wma|.raw\n"
    "                                 play the range as a gapless loop N times (default 1)\n"
    "                                 at speed 50..200 %, pitch -12.99..12.99 semitones (cents\n"
    "                                 as decimals) and rpm 0.5..2 (a rate change: speed and\n"
    "                                 pitch together); writes what a listener hears, at 100 %\n"
    "                                 N x (end - start) bytes\n"
    "              [--trainer speed|pitch,START,END,STEP,COUNT,continue|reverse|restart]\n"
    "                                 step the loop passes through the practice trainer:\n"
    "                                 COUNT passes at each speed (percent) or key (semitones)\n"
    "                                 from START towards END by STEP (0: alternate the two);\n"
    "                                 the whole practice routine in one file\n"
    "              [--preset N|NAME [--data-dir DIR]]\n"
    "                                 with the sound settings of a record of presets.dat\n"
    "                                 (1..22 or a slot name; the default presets when the data\n"
    "                                 folder has none); excludes --speed, --pitch, --rpm, --trainer\n"
    "              [--quality fast|best|voice]\n"
    "                                 how speed and pitch changes are made: fast (the\n"
    "                                 default), best (cleaner at slow speeds, several times\n"
    "                                 the work) or voice (best, and a transposed voice keeps\n"
    "                                 its vowels); with --preset, the preset's unless given\n"
    "              [--rate HZ] [--mono] [--bitrate KBPS] [--quality -1..10]\n"
    "                                 the output's format comes from its extension: WAV (the\n"
    "                                 rendered rate and channels unless --rate/--mono), MP3 (CBR,\n"
    "                                 default 128), Ogg Vorbis (--quality, default 3) or WMA\n"
    "                                 (default 128); these three default to 44100 Hz stereo.\n"
    "                                 HZ: 48000 44100 32000 22050 16000 11025 8000. The file\n"
    "                                 appears only when complete; .raw writes bare samples\n"
    "              [--click] [--count-in 1|2|4]\n"
    "                                 a practice track: a metronome click on the file's beat\n"
    "                                 grid (cached, else analysed), and that many bars of\n"
    "                                 clicks before the music at the render's speed\n"
    "  export FILE --regions [--markers-from-store] [--data-dir DIR] [sound and format\n"
    "              options of render] -o DIR/NAME.EXT\n"
    "                                 every region between the file's stored markers as\n"
    "                                 DIR/1-NAME.EXT, 2-NAME.EXT ... (01-, 001- as the count\n"
    "                                 needs); all files or none; prints the names written\n"
    "  presets [--data-dir DIR]       list the records of presets.dat: number, name, what is on\n"
    "  list FILE_FOLDER_OR_PLAYLIST... [--json] [--data-dir DIR]\n"
    "                                 the rows of the file list: a folder's audio files in\n"
    "                                 natural order, files as given; per row the name, full\n"
    "                                 path, size (bytes), type, exact length in frames, rate\n"
    "                                 and seconds, tab-separated (--json: an array of objects\n"
    "                                 name, path, size, type, frames, rate, seconds); a file\n"
    "                                 that does not open has length 0. Folder lengths are\n"
    "                                 cached in the data folder, as in the window. In the\n"
    "                                 rows a backslash is \\\\, TAB \\t, LF \\n, CR \\r, and\n"
    "                                 other control characters and bytes of a name that are\n"
    "                                 not UTF-8 are \\xHH, one per byte\n"
    "  beats FILE [--json] [--data-dir DIR]\n"
    "                                 the beat grid and key: tempo (BPM), beats per bar, key\n"
    "                                 (\"unsure\" when the analysis is not), confidence 0..1,\n"
    "                                 then every beat: seconds, frame, bar, beat in the bar,\n"
    "                                 whether it starts a bar (--json: one object, beats an\n"
    "                                 array). MIDI files take theirs from the tempo map. With\n"
    "                                 no steady beat (silence, speech, rubato, under 5 s) the\n"
    "                                 tempo reads \"No steady beat found\" and no beat follows\n"
    "                                 (--json: steady false, bpm null, beats []); that is a\n"
    "                                 result, exit status 0. Grids are cached in the data\n"
    "                                 folder when it exists\n"
    "  markers FILE [--json] [--data-dir DIR]\n"
    "                                 the file's stored markers in time order: name,\n"
    "                                 seconds, frame and the region each starts (as --region\n"
    "                                 numbers them), tab-separated (--json: an array of objects)\n"
    "          [--export OUT.cue|OUT.txt|OUT.json]\n"
    "                                 write them as a CUE sheet, a label track (start, end,\n"
    "                                 name; seconds with six decimals) or a JSON practice file\n"
    "          [--import IN... [--replace|--add]]\n"
    "                                 store the markers of such files for FILE; a file that\n"
    "                                 has markers needs --replace or --add. Positions go to the\n"
    "                                 nearest frame; markers past the end are left out and\n"
    "                                 duplicates merged, both counted; a malformed file is\n"
    "                                 refused with its line and nothing is stored\n"
    "  history [FILE] [--json|--csv] [--data-dir DIR]\n"
    "                                 the practice the player recorded, per passage of FILE\n"
    "                                 (of every file without one): file, name, start and end\n"
    "                                 seconds, last practised (UTC), best clean speed in\n"
    "                                 percent (\"-\": none), seconds practised, passes, misses,\n"
    "                                 tab-separated (--json: an array of objects, positions as\n"
    "                                 seconds and frame, each with its sittings; --csv: every\n"
    "                                 sitting as a row under a header row)\n"
    "\n"
    "RANGE of decode and render (the whole file when left out; the end is exclusive):\n"
    "  --start BYTES, --end BYTES     byte offsets of the decoded 16-bit stream (a frame is\n"
    "                                 channels x 2 bytes), aligned down to a whole frame\n"
    "  --from TIME, --to TIME         a time: 83.5 (seconds), 1:23.5 (m:ss), 1:02:03.25\n"
    "                                 (h:mm:ss), taken to the nearest frame at the decoded\n"
    "                                 rate; or a frame: f3682350. --to may be exactly the\n"
    "                                 end of the file\n"
    "  --loop                         the file's stored loop, as the player opens it\n"
    "  --region N|NAME                a stored region: N counts the regions between the\n"
    "                                 file's stored markers as export --regions numbers its\n"
    "                                 files (1 from the start; digits are always N); any\n"
    "                                 other text names the marker the region begins at\n"
    "  --marker NAME                  start at the stored marker of that name\n"
    "  --data-dir DIR                 the data folder whose markers/ holds the store\n"
    "  Each end is given once: --start, --from, --marker, --loop and --region give the\n"
    "  start; --end, --to, --loop and --region give the end. A marker name matches\n"
    "  exactly, else ignoring letter case, and must name one marker. A time or frame\n"
    "  past the end, a negative time, a start not before the end, an unknown region or\n"
    "  marker, a file without stored markers (or, for --loop, without a stored loop) is\n"
    "  a wrong command line (status 2); a byte range outside the file fails the run (1).\n"
    "\n"
    "MIDI files (.mid .midi .kar) are rendered at 44100 Hz stereo through a General MIDI\n"
    "soundfont: the data folder's gm.snd (with --data-dir), else the system's; any\n"
    "command takes --soundfont PATH to use another one for this run.\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line;\n"
    "on failure a one-line message goes to stderr.\n";

// Pairs the word typed after the program name with the function that runs it.
struct Command
{
    const char *name;
    // Called with argc - 2 and argv + 2, so index 0 is the first argument after the command name
    // and argc may be 0.
    int (*run)(int argc, char *argv[]);
};

// Searched from the top with an exact, case-sensitive comparison. A command that has no row here
// is answered as unknown, even if it is declared in Commands.h and described in the help text.
constexpr Command kCommands[] = {
    {"info", loopdeck::cli::runInfo},
    {"decode", loopdeck::cli::runDecode},
    {"render", loopdeck::cli::runRender},
    {"presets", loopdeck::cli::runPresets},
    {"export", loopdeck::cli::runExport},
    {"list", loopdeck::cli::runList},
    {"beats", loopdeck::cli::runBeats},
    {"markers", loopdeck::cli::runMarkers},
    {"history", loopdeck::cli::runHistory},
};

// Takes --soundfont PATH out of the arguments (any command accepts it) and
// chooses the soundfont MIDI files render with: that one, else the --data-dir
// folder's, else the system's (chosen at the first MIDI file). Returns the new
// argument count.
int chooseSoundfont(int argc, char *argv[])
{
    // Both pointers are borrowed from argv. If an option is repeated, its last value counts.
    const char *soundfont = nullptr;
    const char *dataDir = nullptr;
    // Writing starts at 2 because the program name and the command word stay where they are. main
    // has already returned for argc below 2, so both exist.
    int out = 2;
    // Compacts argv in place. out never gets ahead of i, so an argument is not overwritten before
    // it has been read. For "loopdeck-cli info --soundfont my.sf2 song.mid" argc goes from 5 to 3
    // and song.mid moves from index 4 to index 2.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--soundfont") == 0 && i + 1 < argc) {
            // Skips the value as well, so neither word reaches the command, whose own parser need
            // not know the option. A --soundfont at the very end has no value, fails the test
            // above and is passed on to the command like an ordinary argument.
            soundfont = argv[++i];
            continue;
        }
        // --data-dir is only looked at here and stays in argv, because the commands read it
        // themselves. Its value is copied by the next round of the loop.
        if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc)
            dataDir = argv[i + 1];
        argv[out++] = argv[i];
    }
    // Keeps argv null-terminated at its new length. If nothing was removed, out equals argc and
    // this is the slot that held the null pointer already.
    argv[out] = nullptr;
    // An explicit soundfont wins over the data folder's. With neither option no call is made and
    // the choice is left to the first MIDI file.
    if (soundfont)
        loopdeck::audio::useSoundfont(soundfont);
    else if (dataDir)
        loopdeck::audio::useSoundfontFromDataFolder(dataDir);
    return out;
}

// Named temporary files (on file systems without unnamed ones) are written down
// in the data folder while they exist, and what a killed run left is removed.
// Only an existing data folder is used: a plain decode creates none.
void useStagingJournal(int argc, char *argv[])
{
    // Stays null without the option; resolve then gets an empty string and has the program's
    // folder and the user's data location to go by.
    const char *dataDir = nullptr;
    // The bound i + 1 < argc guarantees that a value follows, so a --data-dir standing last is
    // ignored here and left for the command to report. Of several, the last one counts.
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--data-dir") == 0)
            dataDir = argv[i + 1];
    }
    const QString folder = loopdeck::DataFolder::resolve(
        dataDir ? QFile::decodeName(dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Loopdeck"));
    // Returning here leaves the journal unset, and the command runs on without one.
    if (!QFileInfo(folder).isDir())
        return;
    // The clean-up comes before the journal folder is set, so this run has not yet written down a
    // staged file of its own when the leftovers are removed.
    loopdeck::removeAbandonedStagedFiles(folder);
    loopdeck::setStagingJournalFolder(folder);
}

} // namespace

namespace loopdeck::cli {

namespace {
// Shared body of fail and usageError. It takes a va_list because a variadic function cannot pass
// its "..." on to another one. The newline is added here, so message formats end without one.
// Everything goes to stderr, which keeps rows and JSON on stdout fit for piping.
void say(const char *format, va_list args)
{
    std::fputs("loopdeck-cli: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}
} // namespace

// Returns the status instead of exiting, so a command can write "return fail(...)" and its local
// objects are still destroyed on the way out. The format attribute on the declaration lets the
// compiler check the arguments against the format string.
int fail(const char *format, ...)
{
    va_list args;
    // va_start and va_end have to be paired in the same function, so say leaves the list open.
    // After say has used it the list must not be read again, only ended.
    va_start(args, format);
    say(format, args);
    va_end(args);
    return kExitFailed;
}

// Differs from fail only in the status, 2 instead of 1, by which a script can tell a command line
// to correct from work that failed. Commands also use it for some findings made after parsing,
// such as an export of markers when none are stored.
int usageError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
    return kExitUsage;
}

} // namespace loopdeck::cli

// The order of the steps matters: the application object comes before anything that asks for its
// folder, and --soundfont is taken out before a command parses its arguments.
int main(int argc, char *argv[])
{
    // A file-size limit makes a write fail (and the command say so), not kill it.
    loopdeck::ignoreFileSizeSignal();
    // Has to exist before applicationDirPath is called, which useStagingJournal does below and
    // openPresets does later. It keeps referring to argc and argv, so both must outlive it, as
    // main's own parameters do.
    QCoreApplication app(argc, argv);
    // Without a command the full help goes to stderr with the usage status, so a script that
    // forgot the command does not take the help for output.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Recognised only in the place of the command word; after a command, --help is passed on to
    // that command like its other arguments. This answer and the version return before a data
    // folder is looked for or cleaned up.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("loopdeck-cli %s\n", LOOPDECK_VERSION);
        return 0;
    }
    // argc has to be replaced by the returned count. The slots past the new end may still hold old
    // pointers, and a command given the old count would read the null pointer or stale arguments.
    argc = chooseSoundfont(argc, argv);
    // Runs before the dispatch, so the journal is in place when a command prepares its first
    // output file.
    useStagingJournal(argc, argv);
    for (const Command &command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            // Kept in a variable because the soundfont notice has to be fetched after the command
            // has run and before main returns.
            const int status = command.run(argc - 2, argv + 2);
            // A MIDI file rendered without its soundfont is silent: say why once.
            const std::string notice = loopdeck::audio::takeMidiSoundfontNotice();
            // The notice goes to stderr and leaves the status alone: a command that succeeded
            // still returns 0.
            if (!notice.empty())
                std::fprintf(stderr, "loopdeck-cli: %s\n", notice.c_str());
            return status;
        }
    }
    // Reached when no row of the table matched. The soundfont choice and the clean-up of staged
    // files have been made by then, even though no command runs.
    return loopdeck::cli::usageError("unknown command '%s' (see --help)", argv[1]);
}
