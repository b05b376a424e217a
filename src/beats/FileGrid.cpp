/*
 * Fills one FileGrid step by step and returns at the first step that settles it: a failed open, a
 * cache hit, a failed analysis or a finished grid. The status starts as Failed, so an open error
 * only has to add its text. Length and channels are set as soon as the file opens, so the later
 * results carry them too.
 */
#include "beats/FileGrid.h"

#include "beats/BeatCache.h"
#include "beats/MidiGrid.h"

#include "audio/engine/MidiStream.h"
#include "audio/engine/SourceFactory.h"
#include "common/PathCodec.h"

using namespace Qt::StringLiterals;

namespace loopdeck::beats {

namespace {

// The stream's own reason wins over the general failure code. The caller must pass an opened
// source whose stream is not null, even though the open failed.
QString openFailureText(const audio::OpenedSource &opened)
{
    const std::string reason = opened.stream->failureReason();
    if (!reason.empty())
        return QString::fromStdString(reason);
    switch (opened.failure) {
    case audio::OpenFailure::Missing: return u"the file does not exist"_s;
    case audio::OpenFailure::NotRegularFile: return u"it is not a regular file"_s;
    case audio::OpenFailure::Unreadable: return u"the file cannot be read"_s;
    case audio::OpenFailure::Empty: return u"the file is empty"_s;
    default: return u"no audio was found in it"_s;
    }
}

} // namespace

FileGrid gridForFile(const QString &path, const QString &cacheFolder, const std::atomic<bool> *cancel,
                     const AnalysisOptions &options)
{
    FileGrid out;
    audio::OpenedSource opened = audio::openSource(encodePath(path).toStdString(), cancel);
    // Tested before ok(), so that a cancelled open is reported as Cancelled and not as a failure
    // with a message.
    if (opened.failure == audio::OpenFailure::Cancelled) {
        out.status = AnalysisStatus::Cancelled;
        return out;
    }
    if (!opened.ok()) {
        out.error = openFailureText(opened);
        return out;
    }
    audio::DecodeStream &stream = *opened.stream;
    stream.setInterrupt(cancel);
    out.streamLength = stream.length();
    out.channels = stream.info().channels;
    const int bytesPerFrame = stream.info().bytesPerFrame();
    // The cache holds the analysis with no hint; a tempo hint or another meter
    // asks for a tracking of their own.
    const bool useCache = !cacheFolder.isEmpty() && options.tempoHint <= 0 && options.beatsPerBar == AnalysisOptions{}.beatsPerBar;
    const QString cachePath = cacheFolder.isEmpty() ? QString() : beatcache::pathFor(cacheFolder, path, out.streamLength);
    if (useCache) {
        if (auto cached = beatcache::load(cachePath, out.streamLength, bytesPerFrame)) {
            out.grid = std::move(*cached);
            out.origin = GridOrigin::Cache;
            out.status = AnalysisStatus::Done;
            return out;
        }
    }

    std::optional<BeatGrid> grid;
    // The stream length is in bytes while midiGrid() wants frames: 400000 bytes at 4 bytes a frame
    // are 100000 frames.
    if (const auto *midi = dynamic_cast<const audio::MidiStream *>(&stream))
        grid = midiGrid(midi->song(), out.streamLength / bytesPerFrame);
    // A MIDI grid that has its key needs no decoding of the sound. Without a key the analysis runs
    // as well, and if it fails or is cancelled the call ends there, with no grid given.
    if (grid && !grid->key.empty()) {
        out.origin = GridOrigin::Midi;
    } else {
        AnalysisResult analysed = analyzeStream(stream, cancel, options);
        if (!analysed.ok()) {
            out.status = analysed.status;
            out.error = QString::fromStdString(analysed.error);
            return out;
        }
        if (grid) {
            // The MIDI file's own beats, with the key its sound has.
            grid->key = analysed.grid.key;
            grid->keyCertainty = analysed.grid.keyCertainty;
            out.origin = GridOrigin::Midi;
        } else {
            grid = std::move(analysed.grid);
            out.origin = GridOrigin::Analysis;
        }
    }
    out.grid = std::move(*grid);
    out.status = AnalysisStatus::Done;
    // Saving has the same condition as loading, so a grid made with a tempo hint or another meter
    // does not replace the default one. A failed save only sets cacheError; the status stays Done.
    if (useCache) {
        QString why;
        if (!beatcache::save(cachePath, out.streamLength, out.grid, &why))
            out.cacheError = u"The beat grid could not be cached in %1: %2"_s.arg(displayPath(cachePath), why);
    }
    return out;
}

} // namespace loopdeck::beats
