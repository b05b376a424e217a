/*
 * Turns durations into display text, and typed text into a frame number. On the way out, a byte
 * position becomes seconds, then a fraction of a day, which formatTime rounds to whole
 * milliseconds before it picks a form. The way in stays in integers: parseTime yields whole
 * seconds and nanoseconds, and nearestFrame rounds them once. No state is kept between calls.
 */
#include "common/TimeFormat.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QString twoDigits(std::int64_t v)
{
    return QString::number(v).rightJustified(2, u'0');
}

} // namespace

QString formatTime(bool withMilliseconds, double days, bool secondsForm)
{
    constexpr std::int64_t msPerSecond = 1000;
    constexpr std::int64_t msPerMinute = 60 * msPerSecond;
    constexpr std::int64_t msPerHour = 60 * msPerMinute;
    constexpr std::int64_t msPerDay = 24 * msPerHour;

    double totalMsF = days * kSecondsPerDay * 1000.0;
    // NaN and both infinities read as 0 too; the upper bound below only meets finite values.
    if (!std::isfinite(totalMsF) || totalMsF < 0)
        totalMsF = 0;
    // Bounded so the conversion below cannot overflow on absurd input.
    totalMsF = std::min(totalMsF, 1e15);
    const auto totalMs = static_cast<std::int64_t>(std::llround(totalMsF));

    const std::int64_t wholeDays = totalMs / msPerDay;
    const std::int64_t ofDay = totalMs % msPerDay;
    const std::int64_t hours = ofDay / msPerHour;
    const std::int64_t minutes = (ofDay % msPerHour) / msPerMinute;
    const std::int64_t seconds = (ofDay % msPerMinute) / msPerSecond;
    const std::int64_t millis = ofDay % msPerSecond;

    const QString suffix = withMilliseconds
        ? u"."_s + QString::number(millis).rightJustified(3, u'0')
        : QString();

    // The form is chosen from the rounded total, so 59.9996 s gives "1:00.000" even with
    // secondsForm. Without milliseconds the fraction is cut off, not rounded: 59.9 s reads "59
    // sec".
    if (totalMs < msPerMinute && secondsForm)
        return QString::number(seconds) + suffix + u" sec"_s;
    if (totalMs < msPerHour)
        return QString::number(minutes) + u':' + twoDigits(seconds) + suffix;

    QString text = QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds) + suffix;
    if (wholeDays > 0)
        text.prepend(QString::number(wholeDays) + u"Day:"_s);
    return text;
}

QString timeText(std::int64_t bytePosition, int sampleRate, int channels, bool secondsForm)
{
    // Two bytes per sample: 44100 Hz stereo is 176400 bytes a second, so position 264600 is 1.5 s.
    // A zero rate or channel count reads as time 0 instead of dividing by zero.
    const double bytesPerSecond = double(sampleRate) * channels * 2;
    const double seconds = bytesPerSecond > 0 ? double(bytePosition) / bytesPerSecond : 0.0;
    return formatTime(true, seconds / kSecondsPerDay, secondsForm);
}

namespace {

// Digits only, at least one; at most maxDigits of them.
std::optional<std::int64_t> digitsValue(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

std::optional<TypedTime> parseTime(std::string_view text)
{
    // Twelve digits of seconds are 31 000 years, and that times any sample rate
    // of audio (under 9 MHz) still fits 64 bits.
    constexpr std::size_t kMaxLeadingDigits = 12;
    constexpr std::int64_t kMaxSeconds = 999'999'999'999;
    constexpr std::size_t kMaxDecimals = 9;

    std::string_view fields[3];
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const std::size_t colon = text.find(':', from);
        // Tested before the store, so a fourth field is refused rather than written past the
        // array.
        if (count == 3)
            return std::nullopt;
        fields[count++] = text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }

    std::string_view last = fields[count - 1];
    std::int32_t nanoseconds = 0;
    if (const std::size_t dot = last.find('.'); dot != std::string_view::npos) {
        const std::string_view decimals = last.substr(dot + 1);
        const auto fraction = digitsValue(decimals, kMaxDecimals);
        if (!fraction)
            return std::nullopt;
        std::int64_t scaled = *fraction;
        // Pads to nine decimals: "25" becomes 250000000 nanoseconds.
        for (std::size_t k = decimals.size(); k < kMaxDecimals; ++k)
            scaled *= 10;
        nanoseconds = std::int32_t(scaled);
        // Without its decimals the field must still hold digits, so ".5" fails in the loop below.
        fields[count - 1] = last.substr(0, dot);
    }

    std::int64_t seconds = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // The leading field may be large ("90:00" is ninety minutes); the
        // others are the two digits formatTime writes.
        const auto v = digitsValue(fields[k], k == 0 ? kMaxLeadingDigits : 2);
        if (!v || (k > 0 && (fields[k].size() != 2 || *v >= 60)))
            return std::nullopt;
        // "1:02:03" runs 1, 62, 3723.
        seconds = seconds * (k == 0 ? 1 : 60) + *v;
    }
    // Later fields multiply the leading one by up to 3600, so twelve digits there can still exceed
    // the limit.
    if (seconds > kMaxSeconds)
        return std::nullopt;
    return TypedTime{seconds, nanoseconds};
}

std::int64_t nearestFrame(TypedTime time, int sampleRate)
{
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    const std::int64_t scaled = std::int64_t(time.nanoseconds) * sampleRate;
    std::int64_t frame = time.seconds * sampleRate + scaled / kNanosPerSecond;
    const std::int64_t rest = 2 * (scaled % kNanosPerSecond);
    // At rate 5, 0.5 s is 2.5 frames and stays at 2, while 0.7 s is 3.5 and goes to 4.
    if (rest > kNanosPerSecond || (rest == kNanosPerSecond && frame % 2 != 0))
        ++frame;
    return frame;
}

} // namespace loopdeck
