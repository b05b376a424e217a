// loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] [--preset N|NAME [--data-dir DIR]] -o OUT.wav
// Reads the arguments into a RenderJob, which plays the range as the player's
// loop for N passes, and writes what it renders: WAV for a .wav name, bare
// samples otherwise.

#include "cli/CliPresets.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/PcmFileWriter.h"
#include "export/RenderJob.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace loopdeck::cli {

namespace {

constexpr char kUsage[] = "usage: loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] "
                          "[--speed PERCENT] [--pitch SEMITONES] [--rpm FACTOR] "
                          "[--trainer speed|pitch,START,END,STEP,COUNT,MODE] [--preset N|NAME [--data-dir DIR]] -o OUT.wav";

// speed|pitch,START,END,STEP,COUNT,MODE: speeds in percent (50 … 200), pitches in
// semitones (-12 … 12), STEP 0 alters between Start and End.
bool parseTrainer(const char *text, RenderJob::TrainerPlan &t)
{
    const std::string all(text);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t comma; (comma = all.find(',', from)) != std::string::npos; from = comma + 1)
        parts.push_back(all.substr(from, comma - from));
    parts.push_back(all.substr(from));
    if (parts.size() != 6)
        return false;
    if (parts[0] == "speed")
        t.kind = Trainer::Section::Speed;
    else if (parts[0] == "pitch")
        t.kind = Trainer::Section::Pitch;
    else
        return false;
    std::int64_t step = 0, count = 0;
    if (!parseNumber(parts[1].c_str(), t.start) || !parseNumber(parts[2].c_str(), t.end)
        || !parseBytes(parts[3].c_str(), step) || !parseBytes(parts[4].c_str(), count))
        return false;
    if (parts[5] == "continue")
        t.mode = Trainer::AtEnd::Continue;
    else if (parts[5] == "reverse")
        t.mode = Trainer::AtEnd::Reverse;
    else if (parts[5] == "restart")
        t.mode = Trainer::AtEnd::Restart;
    else
        return false;
    if (count < 1 || count > 20 || step > 50)
        return false;
    t.step = int(step);
    t.count = int(count);
    if (t.kind == Trainer::Section::Speed)
        return t.start >= 50 && t.start <= 200 && t.end >= 50 && t.end <= 200
            && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
    return t.start >= -12 && t.start <= 12 && t.end >= -12 && t.end <= 12 && t.step <= 12
        && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
}

} // namespace

int runRender(int argc, char *argv[])
{
    const char *path = nullptr;
    const char *out = nullptr;
    std::int64_t start = 0, end = -1, loops = 1;
    double speed = 100, pitch = 0, rpm = 1;
    bool speedGiven = false;
    RenderJob::TrainerPlan trainerArgs;
    const char *presetArg = nullptr;
    const char *dataDir = nullptr;
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        const char *a = argv[i];
        bool ok = true;
        if (std::strcmp(a, "--start") == 0 && hasValue)
            ok = parseBytes(argv[++i], start);
        else if (std::strcmp(a, "--end") == 0 && hasValue)
            ok = parseBytes(argv[++i], end);
        else if (std::strcmp(a, "--loops") == 0 && hasValue)
            ok = parseBytes(argv[++i], loops) && loops >= 1 && loops <= 100000;
        else if (std::strcmp(a, "--speed") == 0 && hasValue)
            ok = parseNumber(argv[++i], speed) && speed >= 50 && speed <= 200 && (speedGiven = true);
        else if (std::strcmp(a, "--trainer") == 0 && hasValue)
            ok = parseTrainer(argv[++i], trainerArgs);
        else if (std::strcmp(a, "--pitch") == 0 && hasValue)
            ok = parseNumber(argv[++i], pitch) && pitch >= -12.99 && pitch <= 12.99;
        else if (std::strcmp(a, "--rpm") == 0 && hasValue)
            ok = parseNumber(argv[++i], rpm) && rpm >= 0.5 && rpm <= 2.0;
        else if (std::strcmp(a, "--preset") == 0 && hasValue)
            presetArg = argv[++i];
        else if (std::strcmp(a, "--data-dir") == 0 && hasValue)
            dataDir = argv[++i];
        else if (std::strcmp(a, "-o") == 0 && hasValue)
            out = argv[++i];
        else if (a[0] != '-' && !path)
            path = a;
        else
            return fail("%s", kUsage);
        if (!ok)
            return fail("bad value for %s: '%s' (speed 50..200, pitch -12.99..12.99, rpm 0.5..2, loops 1..100000, "
                        "trainer speed|pitch,START,END,STEP,COUNT,continue|reverse|restart)",
                        a, argv[i]);
    }
    if (!path || !out)
        return fail("%s", kUsage);
    if (trainerArgs.kind == Trainer::Section::Speed && speedGiven)
        return fail("--speed and a speed trainer exclude each other: the trainer sets the speed");
    std::optional<PresetValues> preset;
    if (presetArg) {
        if (speed != 100 || pitch != 0 || rpm != 1 || trainerArgs.kind != Trainer::Section::None)
            return fail("--preset sets speed, pitch and rpm itself: it excludes --speed, --pitch, --rpm and --trainer");
        const PresetStore store = openPresets(dataDir);
        const auto record = findPreset(store, presetArg);
        if (!record)
            return fail("no preset '%s' (a record number 1..22 or a slot name; see 'loopdeck-cli presets')", presetArg);
        preset = store.read(*record);
        if (!preset)
            return fail("preset %d is empty", *record);
    }

    RenderJob::Settings settings;
    settings.sourcePath = path;
    settings.start = start;
    settings.end = end;
    settings.loops = loops;
    settings.speed = speed;
    settings.pitch = pitch;
    settings.rpm = rpm;
    settings.trainer = trainerArgs;
    settings.preset = std::move(preset);
    const bool wav = endsWith(out, ".wav");
    audio::PcmFileWriter writer(out, wav ? audio::PcmFileWriter::Container::Wav : audio::PcmFileWriter::Container::Raw);
    RenderJob job(std::move(settings));
    const RenderJob::Result r = job.run(writer);
    switch (r.status) {
    case RenderJob::Status::Done:
        return 0;
    case RenderJob::Status::OpenFailed:
        return fail("cannot open '%s' as audio", path);
    case RenderJob::Status::BadRange:
        return fail("range %" PRId64 "..%" PRId64 " is empty or outside 0..%" PRId64, r.start, r.end, r.length);
    case RenderJob::Status::RangeTooShort:
        return fail("range %" PRId64 "..%" PRId64 " is too short to loop (the player loops 0.1 s at least, "
                    "in a file longer than 0.3 s)",
                    r.start, r.end);
    case RenderJob::Status::TooLong:
        return fail("the result is too long for a WAV file");
    case RenderJob::Status::SinkFailed:
        return fail("cannot write '%s': %s", out, r.reason.c_str());
    case RenderJob::Status::StoppedEarly:
        return fail("rendering '%s' stopped %" PRId64 " frames early", path, r.missing);
    case RenderJob::Status::Cancelled:
        break;
    }
    return fail("rendering '%s' was cancelled", path);
}

} // namespace loopdeck::cli
