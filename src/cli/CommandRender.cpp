// loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] [--preset N|NAME [--data-dir DIR]] -o OUT.wav
// Plays the range as the player's loop (a mix-time sync at the end jumps back to
// the start) for N passes through the tempo stream, so the file holds exactly what
// a listener hears: at 100 % it is N x (end - start) bytes of audio.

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

constexpr char kUsage[] = "usage: loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] "
                          "[--speed PERCENT] [--pitch SEMITONES] [--rpm FACTOR] "
                          "[--trainer speed|pitch,START,END,STEP,COUNT,MODE] [--preset N|NAME [--data-dir DIR]] -o OUT.wav";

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

struct TrainerArgs
{
    Trainer::Section kind = Trainer::Section::None;
    double start = 0, end = 0;
    std::int64_t step = 0, count = 0;
    Trainer::AtEnd mode = Trainer::AtEnd::Continue;
};

// speed|pitch,START,END,STEP,COUNT,MODE: speeds in percent (50 … 200), pitches in
// semitones (-12 … 12), STEP 0 alters between Start and End.
bool parseTrainer(const char *text, TrainerArgs &t)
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
    if (!parseNumber(parts[1].c_str(), t.start) || !parseNumber(parts[2].c_str(), t.end)
        || !parseBytes(parts[3].c_str(), t.step) || !parseBytes(parts[4].c_str(), t.count))
        return false;
    if (parts[5] == "continue")
        t.mode = Trainer::AtEnd::Continue;
    else if (parts[5] == "reverse")
        t.mode = Trainer::AtEnd::Reverse;
    else if (parts[5] == "restart")
        t.mode = Trainer::AtEnd::Restart;
    else
        return false;
    if (t.count < 1 || t.count > 20)
        return false;
    if (t.kind == Trainer::Section::Speed)
        return t.start >= 50 && t.start <= 200 && t.end >= 50 && t.end <= 200 && t.step <= 50
            && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
    return t.start >= -12 && t.start <= 12 && t.end >= -12 && t.end <= 12 && t.step <= 12
        && t.start == std::trunc(t.start) && t.end == std::trunc(t.end);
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
    const char *path = nullptr;
    const char *out = nullptr;
    std::int64_t start = 0, end = -1, loops = 1;
    double speed = 100, pitch = 0, rpm = 1;
    bool speedGiven = false;
    TrainerArgs trainerArgs;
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
    if (trainerArgs.kind != Trainer::Section::None) {
        trainer.setSection(trainerArgs.kind);
        if (trainerArgs.kind == Trainer::Section::Speed) {
            trainer.speedStart.store(int(trainerArgs.start) - 100);
            trainer.speedEnd.store(int(trainerArgs.end) - 100);
            trainer.speedStep.store(int(trainerArgs.step));
            trainer.speedCount.store(int(trainerArgs.count));
            trainer.speedAtEnd.store(trainerArgs.mode);
            trainer.pressSpeed();
            trainer.releaseSpeed(true);
        } else {
            tempo.setValues(0, false, 0, pitch, false, 0, false);
            trainer.pitchStart.store(float(trainerArgs.start));
            trainer.pitchEnd.store(float(trainerArgs.end));
            trainer.pitchStep.store(int(trainerArgs.step));
            trainer.pitchCount.store(int(trainerArgs.count));
            trainer.pitchAtEnd.store(trainerArgs.mode);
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
    const bool passesVary = trainerArgs.kind == Trainer::Section::Speed;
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
