#pragma once

#include "markers/MarkerRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Markers to and from the files other tools read: CUE sheets, label tracks in
// the tab-separated text form of a common audio editor, and our own JSON
// practice file. QtCore only, no file open here but in importFile().
//
// Positions are whole frames of the decoded stream. Times written as text are
// chosen so that reading them back at the same rate gives the same frame:
// labels and JSON carry seconds with at least six decimals (a microsecond is
// far below half a frame at any rate we decode); a CUE sheet's INDEX only has
// 1/75 s, so each track also carries its exact time in a REM line that other
// readers skip and ours prefers when it agrees with the INDEX.

namespace loopdeck::interchange {

enum class Format { Cue, Labels, Json };

// By the name's extension, letter case ignored: .cue, .txt, .json.
std::optional<Format> formatOfPath(const QString &path);

// The decoded stream the positions belong to.
struct AudioShape
{
    int rate = 0;
    int bytesPerFrame = 0;
    std::int64_t streamLength = 0; // bytes
    std::int64_t frames() const { return bytesPerFrame > 0 ? streamLength / bytesPerFrame : 0; }
};

// What the JSON practice file carries beside the markers; absent when unknown.
struct PracticeExtras
{
    std::optional<double> speed; // percent
    std::optional<double> pitch; // semitones
};

// The file's text. Markers may come in any order (the collection's z-order);
// they are written in time order, one per distinct frame. audioFileName names
// the audio in the CUE sheet's FILE line and the JSON's "audio" object.
QByteArray write(Format format, const std::vector<MarkerRecord> &markers, const AudioShape &shape,
                 const QString &audioFileName, const PracticeExtras &extras = {});

struct ImportResult
{
    // Set when the file was refused: then nothing else is filled in.
    std::optional<QString> error; // "FILE:LINE: reason"
    // Time order, one per position (byte offsets, frame-aligned); names and
    // loop flags as the file gave them; selected is false.
    std::vector<MarkerRecord> markers;
    int pastEnd = 0; // markers at or past the end of the audio, left out
    int merged = 0;  // markers that fell on a position already taken
    PracticeExtras extras;
};

// fileName is only for messages.
ImportResult read(Format format, const QByteArray &bytes, const AudioShape &shape, const QString &fileName);
// Reads the file (format from its name); an unreadable or unknown file is
// refused too.
ImportResult importFile(const QString &path, const AudioShape &shape);

// Exact text conversions, exposed for the tests and the CLI's listing.
// Seconds of a frame with six decimals, rounded to the nearest microsecond.
QString secondsText(std::int64_t frame, int rate);

} // namespace loopdeck::interchange
