// loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] [--preset N|NAME [--data-dir DIR]] -o OUT.wav
// Plays the range as the player's loop (a mix-time sync at the end jumps back to
// the start) for N passes through the tempo stream, so the file holds exactly what
// a listener hears: at 100 % it is N x (end - start) bytes of audio.

#include "cli/CliArgs.h"
#include "cli/CliPresets.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/EffectsControl.h"
#include "audio/TempoControl.h"
#include "audio/engine/TempoStream.h"
#include "trainer/Trainer.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace loopdeck::cli {

namespace {

struct LoopState
{
    std::int64_t start = 0;
    std::int64_t passesLeft = 0; // jumps still to make
    Trainer *trainer = nullptr;
};

// The player's loop restart: back to the start, then the trainer's step.
void loopBack(audio::SyncHandle, audio::TempoStream &stream, void *user)
{
    auto *loop = static_cast<LoopState *>(user);
    if (loop->passesLeft <= 0)
        return; // the last pass runs on; the output is cut at its end
    --loop->passesLeft;
    if (!stream.setPosition(loop->start))
        stream.setPosition(0);
    if (loop->trainer)
        loop->trainer->step(stream);
}

Trainer::AtEnd atEndOf(TrainerArgs::AtEnd mode)
{
    switch (mode) {
    case TrainerArgs::AtEnd::Reverse: return Trainer::AtEnd::Reverse;
    case TrainerArgs::AtEnd::Restart: return Trainer::AtEnd::Restart;
    case TrainerArgs::AtEnd::Continue: break;
    }
    return Trainer::AtEnd::Continue;
}

// A preset as the player loads it, in the render's forms: the rate through the
// tempo stream's own rate attribute, the volume as balance only.
void applyPreset(const PresetValues &values, audio::TempoStream &stream, EffectsControl &effects, TempoControl &tempo)
{
    const int rate = stream.info().rate;
    tempo.setOfflineRender(true);
    tempo.setBaseSampleRate(rate);
    effects.setOfflineRender(true);
    effects.reapply();
    tempo.reapply();
    PresetStore::apply(values, effects, tempo);
    // The render has one rate attribute for speed and RPM. The speed toggle of
    // the load sets it back to the stream's own rate when speed is off, which
    // would drop the preset's RPM: it is put on again.
    if (!tempo.speedProcessing())
        tempo.applyRpm();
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
    std::int64_t start = args->start, end = args->end;
    const std::int64_t loops = args->loops;
    const double speed = args->speed, pitch = args->pitch;
    double rpm = args->rpm;
    const TrainerArgs &trainerArgs = args->trainer;
    const char *presetArg = args->preset;
    const char *dataDir = args->dataDir;
    std::optional<PresetValues> preset;
    if (presetArg) {
        const PresetStore store = openPresets(dataDir);
        const auto record = findPreset(store, presetArg);
        if (!record)
            return fail("no preset '%s' (a record number 1..22 or a slot name; see 'loopdeck-cli presets')", presetArg);
        preset = store.read(*record);
        if (!preset)
            return fail("preset %d is empty", *record);
    }

    auto source = audio::openDecodeStream(path);
    if (!source->isValid())
        return fail("cannot open '%s' as audio", path);
    audio::TempoStream stream(std::move(source), nullptr);
    const audio::ChannelInfo info = stream.info();
    const int bpf = info.bytesPerFrame();
    if (end < 0)
        end = stream.length();
    start -= start % bpf;
    end -= end % bpf;
    if (start >= end || end > stream.length())
        return fail("range %" PRId64 "..%" PRId64 " is empty or outside 0..%" PRId64, start, end, stream.length());

    stream.setAttribute(audio::Attribute::Tempo, float(speed - 100));
    stream.setAttribute(audio::Attribute::TempoPitch, float(pitch));
    stream.setAttribute(audio::Attribute::TempoFreq, float(info.rate * rpm));

    // The trainer drives the stream as in the player; with a pitch trainer the
    // pitch given stands for the fine tune added to every step.
    TempoControl tempo([&stream] { return &stream; });
    Trainer trainer([&stream] { return &stream; }, tempo);
    EffectsControl effects([&stream] { return &stream; });
    if (preset) {
        applyPreset(*preset, stream, effects, tempo);
        rpm = stream.attribute(audio::Attribute::TempoFreq) / info.rate;
    }
    LoopState loop{start, loops - 1, nullptr};
    if (trainerArgs.kind != TrainerArgs::Kind::None) {
        const bool speedTrainer = trainerArgs.kind == TrainerArgs::Kind::Speed;
        trainer.setSection(speedTrainer ? Trainer::Section::Speed : Trainer::Section::Pitch);
        if (speedTrainer) {
            trainer.speedStart.store(int(trainerArgs.start) - 100);
            trainer.speedEnd.store(int(trainerArgs.end) - 100);
            trainer.speedStep.store(int(trainerArgs.step));
            trainer.speedCount.store(int(trainerArgs.count));
            trainer.speedAtEnd.store(atEndOf(trainerArgs.mode));
            trainer.pressSpeed();
            trainer.releaseSpeed(true);
        } else {
            tempo.setValues(0, false, 0, pitch, false, 0, false);
            trainer.pitchStart.store(float(trainerArgs.start));
            trainer.pitchEnd.store(float(trainerArgs.end));
            trainer.pitchStep.store(int(trainerArgs.step));
            trainer.pitchCount.store(int(trainerArgs.count));
            trainer.pitchAtEnd.store(atEndOf(trainerArgs.mode));
            trainer.pressPitch();
            trainer.releasePitch(true);
        }
        loop.trainer = &trainer;
    }
    if (end < stream.length())
        stream.setSync(audio::SyncType::Position, end, &loopBack, &loop);
    else
        stream.setSync(audio::SyncType::End, end, &loopBack, &loop, true);
    stream.setPosition(start);

    // What a listener hears: every pass of the range at its speed. Without a
    // speed trainer every pass has the same length; with one, the last pass ends
    // where the stream reaches the end of the range.
    const bool passesVary = trainerArgs.kind == TrainerArgs::Kind::Speed;
    const double framesPerPass = double(end - start) / bpf / (speed / 100.0 * rpm);
    std::int64_t totalFrames = std::int64_t(std::llround(framesPerPass * double(loops)));
    if (passesVary)
        totalFrames = std::int64_t(std::llround(double(end - start) / bpf / (0.5 * 0.5) * double(loops)));
    const bool wav = endsWith(out, ".wav");
    if (wav && totalFrames * bpf > 0xFFFFFFFFLL - 36)
        return fail("the result is too long for a WAV file");

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(out, "wb"));
    if (!file)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    std::uint8_t header[44] = {};
    if (wav && std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
        return fail("cannot write '%s': %s", out, std::strerror(errno));

    const int block = passesVary ? 256 : 8192;
    std::vector<std::int16_t> buffer(std::size_t(block) * info.channels);
    std::int64_t written = 0;
    while (written < totalFrames) {
        const int want = int(std::min<std::int64_t>(block, totalFrames - written));
        int got = stream.read(buffer.data(), want * bpf) / bpf;
        if (got <= 0)
            return fail("rendering '%s' stopped %" PRId64 " frames early", path, totalFrames - written);
        bool last = false;
        if (passesVary && loop.passesLeft == 0 && stream.position() >= end) {
            // Past the end of the last pass: keep only the output up to it.
            const double speedNow = (1.0 + stream.attribute(audio::Attribute::Tempo) / 100.0) * rpm;
            const double over = double(stream.position() - end) / bpf / speedNow;
            got = std::max(0, got - int(std::llround(over)));
            last = true;
        }
        if (std::fwrite(buffer.data(), std::size_t(bpf), std::size_t(got), file.get()) != std::size_t(got))
            return fail("cannot write '%s': %s", out, std::strerror(errno));
        written += got;
        if (last)
            break;
    }
    if (wav) {
        wavHeader(header, info, std::uint32_t(written * bpf));
        if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
            return fail("cannot write '%s': %s", out, std::strerror(errno));
    }
    if (std::fclose(file.release()) != 0)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    return 0;
}

} // namespace loopdeck::cli
