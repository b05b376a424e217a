/*
 * Turns the argument lists of the decode, render, export and list commands into structs, or into
 * an error message. Each list is read in one pass from left to right that steps the index past the
 * value of an option that takes one; in decode and render, takeRangeOption sees each argument
 * first. Checks that span several options run after the pass, so the order on the command line
 * does not matter to them. Export removes its own flags and hands the remainder to the render
 * parser. The structs keep pointers into argv, so argv must outlive them.
 */
#include "cli/CliArgs.h"

#include "cli/CliSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace loopdeck::cli {

namespace {

// A macro rather than a constant: adjacent string literals join at compile time, which a char
// array cannot do, and both usage texts below embed this piece.
#define LOOPDECK_RANGE_USAGE                                                                                  \
    "[--start BYTES|--from TIME|--marker NAME] [--end BYTES|--to TIME] [--loop|--region N|NAME] "
constexpr char kDecodeUsage[] = "usage: loopdeck-cli decode FILE " LOOPDECK_RANGE_USAGE "[--data-dir DIR] -o OUT.wav|OUT.raw";
constexpr char kRenderUsage[] = "usage: loopdeck-cli render FILE " LOOPDECK_RANGE_USAGE "[--loops N] "
                                "[--speed PERCENT] [--pitch SEMITONES] [--rpm FACTOR] "
                                "[--trainer speed|pitch,START,END,STEP,COUNT,MODE] [--preset N|NAME [--data-dir DIR]] "
                                "[--quality fast|best|voice] [--rate HZ] [--mono] [--bitrate KBPS] [--quality -1..10] "
                                "[--click] [--count-in 1|2|4] -o OUT.wav|OUT.mp3|OUT.ogg|OUT.wma|OUT.raw";
constexpr char kExportUsage[] = "usage: loopdeck-cli export FILE --regions [--markers-from-store] [--data-dir DIR] "
                                "[sound and format options of render] -o DIR/NAME.wav|.mp3|.ogg|.wma";
constexpr char kListUsage[] = "usage: loopdeck-cli list FILE_FOLDER_OR_PLAYLIST... [--json] [--data-dir DIR]";

} // namespace

std::optional<DecodeArgs> parseDecodeArgs(int argc, char *argv[], std::string *error)
{
    DecodeArgs args;
    for (int i = 0; i < argc; ++i) {
        // An option in last place has no value: its branch is passed over, the leading '-' keeps
        // it from being taken as the path, and the usage error results.
        const bool hasValue = i + 1 < argc;
        bool bad = false;
        // True means that the argument was a range option; bad then tells that it was refused, and
        // *error is returned as takeRangeOption left it.
        if (takeRangeOption(argc, argv, i, args.range, &bad, error)) {
            if (bad)
                return std::nullopt;
        } else if (std::strcmp(argv[i], "--data-dir") == 0 && hasValue) {
            args.dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0 && hasValue) {
            args.out = argv[++i];
        } else if (argv[i][0] != '-' && !args.path) {
            // Only the first bare argument becomes the path; a second one falls through to the
            // usage error.
            args.path = argv[i];
        } else {
            *error = kDecodeUsage;
            return std::nullopt;
        }
    }
    if (!args.path || !args.out) {
        *error = kDecodeUsage;
        return std::nullopt;
    }
    if (!checkRangeOptions(args.range, error))
        return std::nullopt;
    return args;
}

// Splits at the commas, then checks words, numbers and limits in turn. Fields are written into t
// as they are read, so after false t may be half filled and must not be used. For example,
// "speed,80,120,5,4,reverse" gives kind Speed, start 80, end 120, step 5, count 4 and mode
// Reverse, and passes.
bool parseTrainer(const char *text, TrainerArgs &t)
{
    const std::string all(text);
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Empty fields count as parts: "pitch,0,,1,4,restart" still splits into six, and the empty one
    // is left to parseNumber.
    for (std::size_t comma; (comma = all.find(',', from)) != std::string::npos; from = comma + 1)
        parts.push_back(all.substr(from, comma - from));
    // The text behind the last comma has no comma to end it, so the loop leaves it over.
    parts.push_back(all.substr(from));
    if (parts.size() != 6)
        return false;
    if (parts[0] == "speed")
        t.kind = TrainerArgs::Kind::Speed;
    else if (parts[0] == "pitch")
        t.kind = TrainerArgs::Kind::Pitch;
    else
        return false;
    if (!parseNumber(parts[1].c_str(), t.start) || !parseNumber(parts[2].c_str(), t.end)
        || !parseBytes(parts[3].c_str(), t.step) || !parseBytes(parts[4].c_str(), t.count))
        return false;
    if (parts[5] == "continue")
        t.mode = TrainerArgs::AtEnd::Continue;
    else if (parts[5] == "reverse")
        t.mode = TrainerArgs::AtEnd::Reverse;
    else if (parts[5] == "restart")
        t.mode = TrainerArgs::AtEnd::Restart;
    else
        return false;
    if (t.count < 1 || t.count > 20)
        return false;
    // Start and end are doubles, but the trunc comparison lets only whole numbers through: 80
    // passes, 80.5 does not.
    if (t.kind == TrainerArgs::Kind::Speed)
        return t.start >= 50 && t.start <= 200 && t.end >= 50 && t.end <= 200 && t.step <= 50
            && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
    return t.start >= -12 && t.start <= 12 && t.end >= -12 && t.end <= 12 && t.step <= 12
        && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
}

// Branches with a checked value fold parsing and limits into ok, and one place after the chain
// turns a false ok into the message. A refused value may already stand in args, which is then
// thrown away.
std::optional<RenderArgs> parseRenderArgs(int argc, char *argv[], std::string *error)
{
    RenderArgs args;
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        // Kept before a branch steps i, so in the error message a is still the option and argv[i]
        // its value. As values are stepped over, the -3 of "--pitch -3" is not read as an option.
        const char *a = argv[i];
        bool ok = true;
        bool bad = false;
        if (takeRangeOption(argc, argv, i, args.range, &bad, error)) {
            if (bad)
                return std::nullopt;
        } else if (std::strcmp(a, "--loops") == 0 && hasValue)
            ok = parseBytes(argv[++i], args.loops) && args.loops >= 1 && args.loops <= 100000;
        else if (std::strcmp(a, "--speed") == 0 && hasValue)
            ok = parseNumber(argv[++i], args.speed) && args.speed >= 50 && args.speed <= 200
              && (args.speedGiven = true);
        else if (std::strcmp(a, "--trainer") == 0 && hasValue)
            ok = parseTrainer(argv[++i], args.trainer);
        else if (std::strcmp(a, "--pitch") == 0 && hasValue)
            ok = parseNumber(argv[++i], args.pitch) && args.pitch >= -12.99 && args.pitch <= 12.99;
        else if (std::strcmp(a, "--rpm") == 0 && hasValue)
            ok = parseNumber(argv[++i], args.rpm) && args.rpm >= 0.5 && args.rpm <= 2.0;
        else if (std::strcmp(a, "--preset") == 0 && hasValue)
            args.preset = argv[++i];
        else if (std::strcmp(a, "--data-dir") == 0 && hasValue)
            args.dataDir = argv[++i];
        else if (std::strcmp(a, "--rate") == 0 && hasValue) {
            // Read as a double so that a fraction such as 44100.5 is refused by the trunc
            // comparison instead of being cut off.
            double rate = 0;
            ok = parseNumber(argv[++i], rate) && rate >= 1 && rate <= 384000 && rate == std::trunc(rate);
            if (ok) // out of range, the value would not fit an int
                args.rate = int(rate);
        } else if (std::strcmp(a, "--mono") == 0)
            args.mono = true;
        else if (std::strcmp(a, "--click") == 0)
            args.click = true;
        else if (std::strcmp(a, "--count-in") == 0 && hasValue) {
            std::int64_t bars = 0;
            ok = parseBytes(argv[++i], bars) && (bars == 1 || bars == 2 || bars == 4);
            if (ok)
                args.countInBars = int(bars);
        }
        else if (std::strcmp(a, "--bitrate") == 0 && hasValue) {
            std::int64_t kbps = 0;
            ok = parseBytes(argv[++i], kbps) && kbps >= 1 && kbps <= 1000;
            if (ok)
                args.bitrate = int(kbps);
        } else if (std::strcmp(a, "--quality") == 0 && hasValue) {
            // A word is the stretcher's quality, a number the Ogg Vorbis quality.
            if (const auto stretch = audio::stretchQualityFromName(argv[++i])) {
                args.stretch = stretch;
            } else {
                // The condition above has already stepped i to the value, so this branch reads
                // argv[i] without stepping again.
                double q = 0;
                ok = parseNumber(argv[i], q) && q >= -1 && q <= 10 && q == std::trunc(q);
                if (ok)
                    args.quality = int(q);
            }
        } else if (std::strcmp(a, "-o") == 0 && hasValue)
            args.out = argv[++i];
        else if (a[0] != '-' && !args.path)
            args.path = a;
        else {
            *error = kRenderUsage;
            return std::nullopt;
        }
        if (!ok) {
            *error = std::string("bad value for ") + a + ": '" + argv[i]
                   + "' (speed 50..200, pitch -12.99..12.99, rpm 0.5..2, loops 1..100000, "
                     "trainer speed|pitch,START,END,STEP,COUNT,continue|reverse|restart, rate in Hz, "
                     "bitrate in kbps, quality fast|best|voice or -1..10 for Ogg, count-in 1, 2 or 4 bars)";
            return std::nullopt;
        }
    }
    if (!args.path || !args.out) {
        *error = kRenderUsage;
        return std::nullopt;
    }
    if (!checkRangeOptions(args.range, error))
        return std::nullopt;
    // speedGiven is set as the last term of the --speed test, so only after an accepted value. It
    // tells "--speed 100" from no --speed at all, which comparing with the default could not.
    if (args.trainer.kind == TrainerArgs::Kind::Speed && args.speedGiven) {
        *error = "--speed and a speed trainer exclude each other: the trainer sets the speed";
        return std::nullopt;
    }
    // Compares values, not which options were given: 100, 0 and 1 are the defaults of speed, pitch
    // and rpm.
    if (args.preset && (args.speed != 100 || args.pitch != 0 || args.rpm != 1 || args.trainer.kind != TrainerArgs::Kind::None)) {
        *error = "--preset sets speed, pitch and rpm itself: it excludes --speed, --pitch, --rpm and --trainer";
        return std::nullopt;
    }
    return args;
}

// The sound and format options follow render's rules because the same parser reads them. rest
// holds copies of the argv pointers, so the result does not depend on rest once the function
// returns.
std::optional<ExportArgs> parseExportArgs(int argc, char *argv[], std::string *error)
{
    ExportArgs args;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--regions") == 0)
            args.regions = true;
        else if (std::strcmp(argv[i], "--markers-from-store") == 0)
            continue; // the only place the command line has markers from
        else
            rest.push_back(argv[i]);
    }
    const std::optional<RenderArgs> render = parseRenderArgs(int(rest.size()), rest.data(), error);
    if (!render) {
        // A usage text from the render parser would name the wrong command; other messages, such
        // as one about a bad value, pass unchanged.
        if (error->rfind("usage:", 0) == 0)
            *error = kExportUsage;
        return std::nullopt;
    }
    // Ranges and loop counts get through the render parser, so they are turned away here; "--loops
    // 1" equals the default and passes.
    if (!args.regions || render->range.given() || render->loops != 1) {
        *error = kExportUsage;
        return std::nullopt;
    }
    args.render = *render;
    return args;
}

std::optional<ListArgs> parseListArgs(int argc, char *argv[], std::string *error)
{
    ListArgs args;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        // After the first "--" options are no longer recognised, so files named "-take.wav" or
        // "--json" can be listed.
        if (!optionsEnded && std::strcmp(a, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(a, "--json") == 0) {
            args.json = true;
        } else if (!optionsEnded && std::strcmp(a, "--data-dir") == 0 && i + 1 < argc) {
            args.dataDir = argv[++i];
        } else if ((optionsEnded || a[0] != '-') && a[0] != '\0') {
            // An empty argument is no path, even after "--", and ends in the usage error.
            args.paths.push_back(a);
        } else {
            *error = kListUsage;
            return std::nullopt;
        }
    }
    if (args.paths.empty()) {
        *error = kListUsage;
        return std::nullopt;
    }
    return args;
}

} // namespace loopdeck::cli
