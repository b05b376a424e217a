#pragma once

#include "export/ExportJob.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace loopdeck {

// What an export reads of the practice session as it stands when the command
// runs: the open file, its loop and markers, and the sound the player makes.
struct ExportSource
{
    // The open file (empty: none), its format and length in bytes.
    std::function<QString()> currentFile;
    std::function<audio::ChannelInfo()> format;
    std::function<std::int64_t()> streamLength;
    // The loop, bytes, end exclusive (the pass the player plays).
    std::function<std::pair<std::int64_t, std::int64_t>()> loop;
    std::function<std::vector<std::int64_t>()> markerPositions;
    // The sound as the player plays it now (the source path and the preset
    // of the current settings; no range, no trainer).
    std::function<RenderJob::Settings()> sound;
    // Source seconds per second heard, for the length shown: the speed
    // (1 at 100 %) and the RPM rate factor.
    std::function<double()> speedRatio;
    std::function<double()> rpmRatio;
    // The trainer's plan while a trainer is on.
    std::function<std::optional<RenderJob::TrainerPlan>()> trainer;
    // Whether the player loops now: a loop export of a MIDI file then ends
    // each pass at the last event, without the decay tail. Unset: not looping.
    std::function<bool()> looping;
    // The name of the marker that starts the loop, if it has one (unset:
    // none); the loop's file is named after it.
    std::function<QString()> loopName;
};

enum class ExportKind { WholeFile, Loop, Regions };

// The job for one export command: the whole file, the loop `loops` times (a
// trainer's whole routine when `routine` is given), or every region between
// markers next to `chosen`. No targets when there is nothing to write.
ExportJob::Request exportRequest(const ExportSource &source, ExportKind kind, const QString &chosen,
                                 std::int64_t loops, const std::optional<RenderJob::TrainerPlan> &routine,
                                 const EncodeSettings &encode);

} // namespace loopdeck
