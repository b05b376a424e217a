// loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] [--speed PERCENT]
//                          [--pitch SEMITONES] [--rpm FACTOR] -o OUT.wav
// Plays the range as the player's loop (a mix-time sync at the end jumps back to
// the start) for N passes through the tempo stream, so the file holds exactly what
// a listener hears: at 100 % it is N x (end - start) bytes of audio.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/engine/TempoStream.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace loopdeck::cli {

namespace {

constexpr char kUsage[] = "usage: loopdeck-cli render FILE [--start BYTES --end BYTES] [--loops N] "
                          "[--speed PERCENT] [--pitch SEMITONES] [--rpm FACTOR] -o OUT.wav";

struct LoopState
{
    std::int64_t start = 0;
    std::int64_t passesLeft = 0; // jumps still to make
};

void loopBack(audio::SyncHandle, audio::TempoStream &stream, void *user)
{
    auto *loop = static_cast<LoopState *>(user);
    if (loop->passesLeft <= 0)
        return; // the last pass runs on; the output is cut at its end
    --loop->passesLeft;
    if (!stream.setPosition(loop->start))
        stream.setPosition(0);
}

} // namespace

int runRender(int argc, char *argv[])
{
    const char *path = nullptr;
    const char *out = nullptr;
    std::int64_t start = 0, end = -1, loops = 1;
    double speed = 100, pitch = 0, rpm = 1;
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
            ok = parseNumber(argv[++i], speed) && speed >= 50 && speed <= 200;
        else if (std::strcmp(a, "--pitch") == 0 && hasValue)
            ok = parseNumber(argv[++i], pitch) && pitch >= -12.99 && pitch <= 12.99;
        else if (std::strcmp(a, "--rpm") == 0 && hasValue)
            ok = parseNumber(argv[++i], rpm) && rpm >= 0.5 && rpm <= 2.0;
        else if (std::strcmp(a, "-o") == 0 && hasValue)
            out = argv[++i];
        else if (a[0] != '-' && !path)
            path = a;
        else
            return fail("%s", kUsage);
        if (!ok)
            return fail("bad value for %s: '%s' (speed 50..200, pitch -12.99..12.99, rpm 0.5..2, loops 1..100000)", a,
                        argv[i]);
    }
    if (!path || !out)
        return fail("%s", kUsage);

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
    LoopState loop{start, loops - 1};
    if (end < stream.length())
        stream.setSync(audio::SyncType::Position, end, &loopBack, &loop);
    else
        stream.setSync(audio::SyncType::End, end, &loopBack, &loop, true);
    stream.setPosition(start);

    // What a listener hears: every pass of the range at the speed asked for.
    const double framesPerPass = double(end - start) / bpf / (speed / 100.0 * rpm);
    const auto totalFrames = std::int64_t(std::llround(framesPerPass * double(loops)));
    const std::int64_t dataBytes = totalFrames * bpf;
    const bool wav = endsWith(out, ".wav");
    if (wav && dataBytes > 0xFFFFFFFFLL - 36)
        return fail("the result is too long for a WAV file");

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(out, "wb"));
    if (!file)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    if (wav) {
        std::uint8_t header[44];
        wavHeader(header, info, std::uint32_t(dataBytes));
        if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
            return fail("cannot write '%s': %s", out, std::strerror(errno));
    }
    constexpr int kBlock = 8192;
    std::vector<std::int16_t> buffer(std::size_t(kBlock) * info.channels);
    std::int64_t left = totalFrames;
    while (left > 0) {
        const int want = int(std::min<std::int64_t>(kBlock, left));
        const int got = stream.read(buffer.data(), want * bpf) / bpf;
        if (got <= 0)
            return fail("rendering '%s' stopped %" PRId64 " frames early", path, left);
        if (std::fwrite(buffer.data(), std::size_t(bpf), std::size_t(got), file.get()) != std::size_t(got))
            return fail("cannot write '%s': %s", out, std::strerror(errno));
        left -= got;
    }
    if (std::fclose(file.release()) != 0)
        return fail("cannot write '%s': %s", out, std::strerror(errno));
    return 0;
}

} // namespace loopdeck::cli
