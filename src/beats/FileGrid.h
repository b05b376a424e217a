#pragma once

#include "beats/BeatAnalysis.h"

#include <QString>

#include <atomic>

// The one way from a file to its grid, for the window's worker and the command
// line: the cached grid when the cache holds a valid one; else a MIDI file's
// own grid (its key from the sound when the file has no key signature); else
// the analysis of the sound. A grid that was made is written to the cache.
//
// Threads: any one thread (a worker below normal priority in the window);
// `cancel` may be set from any thread.

namespace loopdeck::beats {

enum class GridOrigin { Cache, Midi, Analysis };

struct FileGrid
{
    AnalysisStatus status = AnalysisStatus::Failed;
    QString error;       // why the file gave no grid (it did not open, did not decode)
    BeatGrid grid;       // no beats: no steady beat found
    GridOrigin origin = GridOrigin::Analysis;
    std::int64_t streamLength = 0; // bytes of the decoded stream the frames refer to
    int channels = 0;
    QString cacheError;  // the grid could not be cached: why (the grid itself is fine)

    bool ok() const { return status == AnalysisStatus::Done; }
};

// cacheFolder ends with a separator; empty: no cache is read or written.
FileGrid gridForFile(const QString &path, const QString &cacheFolder, const std::atomic<bool> *cancel = nullptr,
                     const AnalysisOptions &options = {});

} // namespace loopdeck::beats
