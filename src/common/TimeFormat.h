#pragma once

#include <QString>
#include <cstdint>

// The one time formatter of the player: play positions, lengths, the zoom text and
// the file list all read the same way.

namespace loopdeck {

inline constexpr double kSecondsPerDay = 86400.0;

// Formats a time given in days (seconds / 86400):
//   under an hour  "n:ss"     (1:15)         with milliseconds "n:ss.zzz"
//   an hour or more "h:nn:ss" (1:02:05)      with milliseconds "h:nn:ss.zzz"
//   a day or more  "<days>Day:h:nn:ss"
// secondsForm asks for "s.zzz sec" (or "s sec") when the time is under a minute; the
// title bar asks for it once per frame for the zoom text.
// The time is first rounded to whole milliseconds, so 3599.9996 s reads 1:00:00.000,
// never 60:00.000. Negative times read as 0.
QString formatTime(bool withMilliseconds, double days, bool secondsForm = false);

// The time of a byte position of the decoded 16-bit interleaved audio of a stream of
// the given sample rate and channel count, with milliseconds.
QString timeText(std::int64_t bytePosition, int sampleRate, int channels, bool secondsForm = false);

} // namespace loopdeck
