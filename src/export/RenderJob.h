#pragma once

#include "audio/engine/ClickMixer.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/PcmSink.h"
#include "audio/engine/SourceFactory.h"
#include "presets/PresetStore.h"
#include "trainer/Trainer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace loopdeck {

// Renders a loop headless as the player plays it: the range from start to end
// (bytes of the decoded audio) through the tempo stream, restarted by the
// player's own loop rule (LoopRestart) for `loops` passes, with the speed,
// pitch, RPM, trainer or preset the player would use. The sink gets exactly
// what a listener hears: at 100 % that is loops x (end - start) bytes.
//
// Threads: run() on any one thread (the command line's, or the window's worker
// thread); cancel() from any thread. The progress callback is called on the
// thread of run().
class RenderJob
{
public:
    // A trainer as its panel sets it: speeds in percent (50 … 200), pitches in
    // semitones (-12 … 12); step 0 alternates between start and end.
    struct TrainerPlan
    {
        Trainer::Section kind = Trainer::Section::None;
        double start = 0, end = 0;
        int step = 0, count = 1;
        Trainer::AtEnd mode = Trainer::AtEnd::Continue;
    };

    // The metronome over the render (a practice track): the click on the
    // grid's beats, and a count-in of whole bars before the first pass at the
    // render's speed. Neither: the output is what it always was.
    struct Metronome
    {
        std::vector<audio::ClickBeat> beats; // source frames, ascending
        int beatsPerBar = 4;
        double bpm = 0;                      // the grid's tempo at 100 %
        bool click = false;
        int countInBars = 0;                 // 0: none
    };

    struct Settings
    {
        std::string sourcePath;    // in the file system's encoding
        std::int64_t start = 0;    // bytes; aligned down to a whole frame
        std::int64_t end = -1;     // bytes; -1: the end of the file
        std::int64_t loops = 1;    // passes, 1 or more
        double speed = 100;        // percent
        double pitch = 0;          // semitones; with a pitch trainer, the fine tune added to each step
        double rpm = 1;            // rate factor
        TrainerPlan trainer;       // a speed trainer sets the speed itself (leave speed at 100)
        std::optional<PresetValues> preset; // replaces speed, pitch, RPM and the effects
        // The stretcher's quality; nothing: the preset's, else Fast.
        std::optional<audio::StretchQuality> quality;
        // A MIDI source keeps its decay tail after the last event. false (a loop
        // export while the player loops): it ends at the last event, and a range
        // chosen up to the end of the tail is cut there; a range that lies wholly
        // in the tail keeps it.
        bool midiDecayTail = true;
        Metronome metronome;
    };

    enum class Status {
        Done,
        OpenFailed,     // the source did not open: result.openFailure, result.reason
        BadRange,       // start … end empty or outside 0 … length
        RangeTooShort,  // more than one pass of a range the player would not loop
        TooLong,        // more frames than the sink can hold
        SinkFailed,     // the sink refused to open, write or finish: result.reason
        StoppedEarly,   // the stream ended or failed before the whole result
        Cancelled,
    };

    struct Result
    {
        Status status = Status::Done;
        std::string reason;        // the source's or the sink's words
        audio::OpenFailure openFailure = audio::OpenFailure::None;
        std::int64_t start = 0, end = 0, length = 0; // the range used, the source's length (bytes)
        std::int64_t frames = 0;   // frames written
        std::int64_t missing = 0;  // frames that did not come (StoppedEarly)
    };

    // Frames written so far and the frames expected in all (an upper bound with
    // a speed trainer, whose passes vary).
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    explicit RenderJob(Settings settings);

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Asks run() to stop after the block under way; it returns Cancelled. The
    // sink is left unfinished: the caller removes what it wrote.
    void cancel() { m_cancel.store(true); }

    // Renders into the sink, which it opens and, on success, finishes.
    Result run(audio::PcmSink &sink);

private:
    Settings m_settings;
    Progress m_progress;
    std::atomic<bool> m_cancel{false};
};

} // namespace loopdeck
