// loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] [--preset N|NAME [--data-dir DIR]] -o OUT.wav
// Reads the arguments into a RenderJob, which plays the range as the player's
// loop for N passes, and writes what it renders: WAV for a .wav name, bare
// samples otherwise.

#include "cli/CliArgs.h"
#include "cli/CliPresets.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/PcmFileWriter.h"
#include "export/RenderJob.h"

#include <cinttypes>
#include <optional>
#include <string>
#include <utility>

namespace loopdeck::cli {

namespace {

// The command line's trainer in the forms the trainer panel sets.
RenderJob::TrainerPlan trainerPlanOf(const TrainerArgs &args)
{
    RenderJob::TrainerPlan plan;
    switch (args.kind) {
    case TrainerArgs::Kind::None: plan.kind = Trainer::Section::None; break;
    case TrainerArgs::Kind::Speed: plan.kind = Trainer::Section::Speed; break;
    case TrainerArgs::Kind::Pitch: plan.kind = Trainer::Section::Pitch; break;
    }
    switch (args.mode) {
    case TrainerArgs::AtEnd::Continue: plan.mode = Trainer::AtEnd::Continue; break;
    case TrainerArgs::AtEnd::Reverse: plan.mode = Trainer::AtEnd::Reverse; break;
    case TrainerArgs::AtEnd::Restart: plan.mode = Trainer::AtEnd::Restart; break;
    }
    plan.start = args.start;
    plan.end = args.end;
    // The parser bounds both: step at most 50, count 1 … 20.
    plan.step = int(args.step);
    plan.count = int(args.count);
    return plan;
}

} // namespace

int runRender(int argc, char *argv[])
{
    std::string error;
    const std::optional<RenderArgs> args = parseRenderArgs(argc, argv, &error);
    if (!args)
        return fail("%s", error.c_str());
    const char *path = args->path;
    const char *out = args->out;
    std::optional<PresetValues> preset;
    if (args->preset) {
        const PresetStore store = openPresets(args->dataDir);
        const auto record = findPreset(store, args->preset);
        if (!record)
            return fail("no preset '%s' (a record number 1..22 or a slot name; see 'loopdeck-cli presets')", args->preset);
        preset = store.read(*record);
        if (!preset)
            return fail("preset %d is empty", *record);
    }

    RenderJob::Settings settings;
    settings.sourcePath = path;
    settings.start = args->start;
    settings.end = args->end;
    settings.loops = args->loops;
    settings.speed = args->speed;
    settings.pitch = args->pitch;
    settings.rpm = args->rpm;
    settings.trainer = trainerPlanOf(args->trainer);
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
