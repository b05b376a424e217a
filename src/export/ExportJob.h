#pragma once

#include "export/ExportFormat.h"
#include "export/RenderJob.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace loopdeck {

// One export as the user asks for it: the whole file, the current loop played N
// times, or every region between markers as a numbered file of its own, in one
// format. Each output is rendered by a RenderJob (the player's own chain) into a
// temporary file in the output's folder; only when every output is complete are
// they renamed into place. A cancel or a failure removes the temporary files and
// nothing else, so a file that was there before keeps its bytes, and nothing
// half-written ever carries an output's name.
//
// An output that names the source itself (after resolving links) is safe: the
// source is read to the end before the rename replaces it; result.replacedSource
// tells the caller to reopen it. An output that is a link is written through it.
//
// Threads: run() on any one thread; cancel() from any thread. The progress
// callback is called on the thread of run().
class ExportJob
{
public:
    struct Target
    {
        QString path;             // the file to write
        std::int64_t start = 0;   // bytes of the decoded source, end exclusive
        std::int64_t end = -1;    // -1: the end of the file
        std::int64_t loops = 1;   // passes of the range, joined as the player loops
    };

    struct Request
    {
        // The source and the sound (speed, pitch, RPM, trainer or preset); the
        // range and the passes come from each target.
        RenderJob::Settings render;
        EncodeSettings encode;
        std::vector<Target> targets;
    };

    enum class Status { Done, Cancelled, Failed };

    struct Result
    {
        Status status = Status::Done;
        QString message;          // for the user: the file and the reason
        QString failedPath;       // the output (or the source) that failed
        bool replacedSource = false;
    };

    // Output k (1-based) of n, and the frames done of that output's total.
    using Progress = std::function<void(int target, int targets, std::int64_t done, std::int64_t total)>;

    // The targets of the three kinds of export.
    static std::vector<Target> wholeFile(const QString &path);
    static std::vector<Target> loop(const QString &path, std::int64_t start, std::int64_t end, std::int64_t loops);
    // The region boundaries: 0, every marker position (aligned down to a frame)
    // and the end, ascending and distinct. A marker at 0 or within the last frame
    // makes no region of its own.
    static std::vector<std::int64_t> regionBounds(const std::vector<std::int64_t> &markerPositions,
                                                  std::int64_t streamLength, int bytesPerFrame);
    // Region k of R is written to the chosen file's folder as "k-name.ext", k
    // zero-padded to the digits of R ("01-song.mp3" … "12-song.mp3").
    static std::vector<Target> regions(const QString &chosenPath, const std::vector<std::int64_t> &bounds);

    explicit ExportJob(Request request);

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Stops the output under way after its current block; run() then removes its
    // temporary files and returns Cancelled. Has no effect once the outputs are
    // being renamed into place.
    void cancel() { m_cancel.store(true); }

    Result run();

private:
    Request m_request;
    Progress m_progress;
    std::atomic<bool> m_cancel{false};
};

} // namespace loopdeck
