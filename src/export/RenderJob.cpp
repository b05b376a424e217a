#include "export/RenderJob.h"

#include "audio/EffectsControl.h"
#include "audio/LoopRestart.h"
#include "audio/TempoControl.h"
#include "audio/engine/TempoStream.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace loopdeck {

namespace {

// The loop's sync: the player's restart rule for every pass but the last,
// which runs on and is cut at its end.
struct Passes
{
    LoopRestart restart;
    std::int64_t left = 0; // restarts still to make
};

void loopBack(audio::SyncHandle, audio::TempoStream &stream, void *user)
{
    auto *passes = static_cast<Passes *>(user);
    if (passes->left <= 0)
        return;
    --passes->left;
    passes->restart.run(stream);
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

// The trainer switched on as its on-button does, ready for its first step at
// the first restart. Its parameters are written as one group, as its panel does.
void startTrainer(const RenderJob::TrainerPlan &plan, double fineTune, Trainer &trainer, TempoControl &tempo)
{
    trainer.setSection(plan.kind);
    if (plan.kind == Trainer::Section::Speed) {
        {
            const Trainer::Edit group(trainer);
            trainer.speedStart = int(plan.start) - 100;
            trainer.speedEnd = int(plan.end) - 100;
            trainer.speedStep = plan.step;
            trainer.speedCount = plan.count;
            trainer.speedAtEnd = plan.mode;
        }
        trainer.pressSpeed();
        trainer.releaseSpeed(true);
    } else {
        tempo.setValues(0, false, 0, fineTune, false, 0, false);
        {
            const Trainer::Edit group(trainer);
            trainer.pitchStart = float(plan.start);
            trainer.pitchEnd = float(plan.end);
            trainer.pitchStep = plan.step;
            trainer.pitchCount = plan.count;
            trainer.pitchAtEnd = plan.mode;
        }
        trainer.pressPitch();
        trainer.releasePitch(true);
    }
}

} // namespace

RenderJob::RenderJob(Settings settings)
    : m_settings(std::move(settings))
{
}

RenderJob::Result RenderJob::run(audio::PcmSink &sink)
{
    const Settings &s = m_settings;
    Result result;
    auto finished = [&result](Status status, std::string reason = {}) {
        result.status = status;
        result.reason = std::move(reason);
        return result;
    };

    audio::OpenedSource opened;
    std::int64_t endLimit = -1; // where a source without its tail ends; -1: no cut
    if (!s.midiDecayTail && audio::isMidiPath(s.sourcePath)) {
        audio::SourceOptions cut;
        cut.midiDecayTail = false;
        opened = audio::openSource(s.sourcePath, nullptr, cut);
        const int bpf = opened.ok() ? opened.stream->info().bytesPerFrame() : 0;
        if (opened.ok() && s.start - s.start % bpf < opened.stream->length())
            endLimit = opened.stream->length();
        else
            opened = {}; // nothing of the range before the tail: it is rendered as played
    }
    if (!opened.stream)
        opened = audio::openSource(s.sourcePath);
    if (!opened.ok()) {
        result.openFailure = opened.failure;
        return finished(Status::OpenFailed, opened.stream->failureReason());
    }
    audio::TempoStream stream(std::move(opened.stream), nullptr);
    stream.setSourceInterrupt(&m_cancel); // a MIDI render running behind keeps no cancel waiting
    const audio::ChannelInfo info = stream.info();
    const int bpf = info.bytesPerFrame();
    result.length = stream.length();
    result.start = s.start - s.start % bpf;
    result.end = s.end < 0 ? stream.length() : s.end;
    if (endLimit >= 0)
        result.end = std::min(result.end, endLimit);
    result.end -= result.end % bpf;
    const std::int64_t start = result.start, end = result.end;
    if (start >= end || end > stream.length())
        return finished(Status::BadRange);
    if (s.loops > 1 && !LoopRestart::loops(stream, start, end, stream.length()))
        return finished(Status::RangeTooShort);

    stream.setStretchQuality(s.quality.value_or(audio::StretchQuality::Fast));
    stream.setAttribute(audio::Attribute::Tempo, float(s.speed - 100));
    stream.setAttribute(audio::Attribute::TempoPitch, float(s.pitch));
    stream.setAttribute(audio::Attribute::TempoFreq, float(info.rate * s.rpm));

    // The trainer and the preset drive the stream through the player's own
    // controls, so they do here what they do there.
    TempoControl tempo([&stream] { return &stream; });
    Trainer trainer([&stream] { return &stream; }, tempo);
    EffectsControl effects([&stream] { return &stream; });
    double rpm = s.rpm;
    if (s.preset) {
        applyPreset(*s.preset, stream, effects, tempo);
        if (s.quality)
            tempo.setStretchQuality(*s.quality);
        rpm = stream.attribute(audio::Attribute::TempoFreq) / info.rate;
    }
    Passes passes;
    passes.left = s.loops - 1;
    passes.restart.setStart(start);
    passes.restart.setEnd(end);
    passes.restart.setLength(stream.length());
    if (s.trainer.kind != Trainer::Section::None) {
        startTrainer(s.trainer, s.pitch, trainer, tempo);
        passes.restart.setHandler(&Trainer::stepThunk, &trainer);
    }
    if (end < stream.length())
        stream.setSync(audio::SyncType::Position, end, &loopBack, &passes);
    else
        stream.setSync(audio::SyncType::End, end, &loopBack, &passes, true);
    stream.setPosition(start);

    // What a listener hears: every pass of the range at its speed. Without a
    // speed trainer every pass has the same length; with one, the last pass ends
    // where the stream reaches the end of the range (the total is then only an
    // upper bound, the slowest speed throughout).
    const bool passesVary = s.trainer.kind == Trainer::Section::Speed;
    const double framesPerPass = double(end - start) / bpf / (s.speed / 100.0 * rpm);
    std::int64_t totalFrames = std::int64_t(std::llround(framesPerPass * double(s.loops)));
    if (passesVary)
        totalFrames = std::int64_t(std::llround(double(end - start) / bpf / (0.5 * 0.5) * double(s.loops)));
    const Metronome &metronome = s.metronome;
    if (metronome.click && !metronome.beats.empty()) {
        stream.click().setBeats(metronome.beats);
        stream.click().setEnabled(true);
    }
    if (metronome.countInBars > 0 && metronome.bpm > 0) {
        const int beats = metronome.countInBars * std::max(1, metronome.beatsPerBar);
        totalFrames += stream.countInFrames(beats, 60.0 / metronome.bpm);
        stream.countIn(beats, metronome.beatsPerBar, 60.0 / metronome.bpm);
    }
    if (totalFrames > sink.frameLimit(info))
        return finished(Status::TooLong);

    if (!sink.open(info))
        return finished(Status::SinkFailed, sink.error());
    // Small blocks with a speed trainer so the cut at the last pass's end is close.
    const int block = passesVary ? 256 : 8192;
    std::vector<std::int16_t> buffer(std::size_t(block) * info.channels);
    std::int64_t &written = result.frames;
    while (written < totalFrames) {
        if (m_cancel.load())
            return finished(Status::Cancelled);
        const int want = int(std::min<std::int64_t>(block, totalFrames - written));
        int got = stream.read(buffer.data(), want * bpf) / bpf;
        if (got <= 0) {
            // A range that runs to the end of the file ends its last pass where
            // the stream ends: the length estimated above is the exact one
            // rounded, and the stream's own may fall a frame below it. The
            // stream has ended there when what is left of the source is less
            // than one output frame stands for.
            const double perOutput = (1.0 + stream.attribute(audio::Attribute::Tempo) / 100.0) * rpm;
            if (passes.left == 0 && end == stream.length()
                && double(end - stream.position()) <= std::ceil(perOutput) * bpf)
                break;
            result.missing = totalFrames - written;
            return finished(Status::StoppedEarly);
        }
        bool last = false;
        if (passesVary && passes.left == 0 && stream.position() >= end) {
            // Past the end of the last pass: keep only the output up to it.
            const double speedNow = (1.0 + stream.attribute(audio::Attribute::Tempo) / 100.0) * rpm;
            const double over = double(stream.position() - end) / bpf / speedNow;
            got = std::max(0, got - int(std::llround(over)));
            last = true;
        }
        if (!sink.write(buffer.data(), got))
            return finished(Status::SinkFailed, sink.error());
        written += got;
        if (m_progress)
            m_progress(written, totalFrames);
        if (last)
            break;
    }
    if (!sink.finish())
        return finished(Status::SinkFailed, sink.error());
    return finished(Status::Done);
}

} // namespace loopdeck
