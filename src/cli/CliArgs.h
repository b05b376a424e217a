#pragma once

// The argument lists of loopdeck-cli's decode and render commands, read without
// touching any file, so that every list can be checked on its own.

#include "audio/engine/StretchQuality.h"
#include "cli/CliRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loopdeck::cli {

struct DecodeArgs
{
    const char *path = nullptr;
    const char *out = nullptr;
    RangeArgs range;
    const char *dataDir = nullptr; // where --loop, --region and --marker find the store
};

struct TrainerArgs
{
    enum class Kind { None, Speed, Pitch };
    enum class AtEnd { Continue, Reverse, Restart };
    Kind kind = Kind::None;
    double start = 0, end = 0;
    std::int64_t step = 0, count = 0;
    AtEnd mode = AtEnd::Continue;
};

struct RenderArgs
{
    const char *path = nullptr;
    const char *out = nullptr;
    RangeArgs range;
    std::int64_t loops = 1;
    double speed = 100, pitch = 0, rpm = 1;
    bool speedGiven = false;
    TrainerArgs trainer;
    const char *preset = nullptr;
    const char *dataDir = nullptr;
    // The written file's format: 0 keeps the rendered rate (WAV) or takes
    // 44100 Hz (MP3, Ogg, WMA); bitrate 0 and quality -2 take the format's default.
    int rate = 0;
    bool mono = false;
    int bitrate = 0;
    int quality = -2;
    // --quality fast|best|voice: how tempo and pitch are stretched; nothing: the
    // preset's, else fast. The words and the Ogg numbers never meet.
    std::optional<audio::StretchQuality> stretch;
    // A practice track: the click on the file's beat grid, a count-in of 1, 2
    // or 4 bars (0: none).
    bool click = false;
    int countInBars = 0;
};

// export FILE --regions [--markers-from-store] -o DIR/NAME.EXT and the sound and
// format options of render (no range, no loops).
struct ExportArgs
{
    RenderArgs render;
    bool regions = false;
};

struct ListArgs
{
    std::vector<const char *> paths; // files and folders, in the order given; at least one
    bool json = false;
    const char *dataDir = nullptr;
};

// The arguments after the command's name. On a bad list: nothing, and *error
// holds the one-line message.
std::optional<DecodeArgs> parseDecodeArgs(int argc, char *argv[], std::string *error);
std::optional<RenderArgs> parseRenderArgs(int argc, char *argv[], std::string *error);
std::optional<ExportArgs> parseExportArgs(int argc, char *argv[], std::string *error);
std::optional<ListArgs> parseListArgs(int argc, char *argv[], std::string *error);

// speed|pitch,START,END,STEP,COUNT,MODE: speeds in percent (50 … 200), pitches in
// semitones (-12 … 12), STEP 0 alters between Start and End.
bool parseTrainer(const char *text, TrainerArgs &t);

} // namespace loopdeck::cli
