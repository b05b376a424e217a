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
    const double bytesPerSecond = double(sampleRate) * channels * 2;
    const double seconds = bytesPerSecond > 0 ? double(bytePosition) / bytesPerSecond : 0.0;
    return formatTime(true, seconds / kSecondsPerDay, secondsForm);
}

} // namespace loopdeck
