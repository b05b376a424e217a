#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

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

// A time as a user types it, in the forms formatTime writes: seconds ("83.5"),
// minutes and seconds ("1:23.5") or hours, minutes and seconds ("1:02:03.25").
// The first field may be any size; a field after a colon is two digits below 60;
// only the last field takes decimals (up to nine). Kept exact, whole seconds and
// nanoseconds, so that turning it into frames rounds once.
struct TypedTime
{
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0; // 0 … 999 999 999

    friend bool operator==(const TypedTime &, const TypedTime &) = default;
};

// Nothing for any other text: a sign (so a negative time), blanks, a day prefix,
// more than twelve digits of whole seconds.
std::optional<TypedTime> parseTime(std::string_view text);

// The frame of a stream of the given rate nearest to the time (ties to even).
std::int64_t nearestFrame(TypedTime time, int sampleRate);

} // namespace loopdeck
