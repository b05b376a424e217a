#pragma once

#include "beats/BeatGrid.h"

#include <QString>

#include <cstdint>
#include <optional>

// The per-file grid cache: cache/<fileKey>.beats beside the file's peak cache
// (cache/<fileKey>), keyed the same way (file name and decoded length), so a
// file keeps its grid when it moves to another folder and loses it when its
// audio changes length.
//
// The file is a CBOR map with a magic word and a format version. Anything that
// does not hold together (another version, a length other than the audio's,
// beats out of order or outside the file, arrays of unequal length) loads as no
// cache: the caller analyses again and writes a new one. The file's size is
// checked before it is read, so a forged file cannot make us allocate more than
// a real grid of this length would need.
//
// Any thread; one writer per file at a time (the analysis of that file).

namespace loopdeck::beats::beatcache {

// Raised whenever what the analysis gives for the same audio changes, so
// grids of an earlier analysis are made again.
inline constexpr int kVersion = 1;

// cacheFolder + decimal fileKey(audioPath, streamLength) + ".beats".
QString pathFor(const QString &cacheFolder, const QString &audioPath, std::int64_t streamLength);

// The grid stored for audio of streamLength bytes and bytesPerFrame bytes a frame.
std::optional<BeatGrid> load(const QString &cachePath, std::int64_t streamLength, int bytesPerFrame);

// Writes the grid atomically, creating the cache folder when it is missing.
// False and *errorText (why, in words for the user) when it could not be written;
// the grid in memory is unaffected.
bool save(const QString &cachePath, std::int64_t streamLength, const BeatGrid &grid, QString *errorText = nullptr);

} // namespace loopdeck::beats::beatcache
