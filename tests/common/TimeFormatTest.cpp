#include "common/TimeFormat.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

struct TimeCase
{
    double seconds;
    bool withMs;
    bool secondsForm;
    const char16_t *expected;
};

void PrintTo(const TimeCase &c, std::ostream *os)
{
    *os << c.seconds << " s" << (c.withMs ? " ms" : "") << (c.secondsForm ? " seconds-form" : "");
}

class FormatTimeTable : public testing::TestWithParam<TimeCase> {};

} // namespace

TEST_P(FormatTimeTable, Formats)
{
    const TimeCase c = GetParam();
    EXPECT_EQ(formatTime(c.withMs, c.seconds / kSecondsPerDay, c.secondsForm), QString::fromUtf16(c.expected))
        << c.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatTimeTable, testing::Values(
    TimeCase{75.5, true, false, u"1:15.500"},
    TimeCase{3725.042, true, false, u"1:02:05.042"},
    TimeCase{12.3, true, true, u"12.300 sec"},
    TimeCase{12.3, true, false, u"0:12.300"},
    TimeCase{200, false, false, u"3:20"},
    TimeCase{25 * 3600, true, false, u"1Day:1:00:00.000"},
    TimeCase{3600, true, false, u"1:00:00.000"},
    TimeCase{3599.999, true, false, u"59:59.999"},
    TimeCase{3599.9996, true, false, u"1:00:00.000"},   // rounds up, never "60:00.000"
    TimeCase{45, true, true, u"45.000 sec"},
    TimeCase{61, true, true, u"1:01.000"},              // a minute or more ignores the seconds form
    TimeCase{59.9996, true, true, u"1:00.000"},
    TimeCase{0, true, false, u"0:00.000"},
    TimeCase{-5, true, false, u"0:00.000"},
    TimeCase{2 * 86400 + 61, false, false, u"2Day:0:01:01"},
    TimeCase{5, false, true, u"5 sec"}));

TEST(TimeText, ConvertsBytesAtTheStreamFormat)
{
    // 44100 Hz stereo: 176400 bytes per second.
    EXPECT_EQ(timeText(176400 * 75 + 88200, 44100, 2), u"1:15.500"_s);
    // 22050 Hz mono: 44100 bytes per second.
    EXPECT_EQ(timeText(44100 * 12 + 13230, 22050, 1, true), u"12.300 sec"_s);
    EXPECT_EQ(timeText(1000, 0, 0), u"0:00.000"_s);
}

TEST(ParseTime, ReadsTheFormsTheFormatterWritesExactly)
{
    struct Row
    {
        const char *text;
        std::optional<TypedTime> time;
    };
    const Row rows[] = {
        {"83.5", TypedTime{83, 500'000'000}},
        {"0", TypedTime{0, 0}},
        {"1:23.5", TypedTime{83, 500'000'000}},
        {"1:02:03.25", TypedTime{3723, 250'000'000}},
        {"90:00", TypedTime{5400, 0}},               // the leading field may pass 59
        {"0.000000001", TypedTime{0, 1}},
        {"1:00:00.000", TypedTime{3600, 0}},         // what formatTime writes reads back
        {"999999999999", TypedTime{999'999'999'999, 0}},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1:2", std::nullopt},                       // a field after a colon is two digits
        {"1:60", std::nullopt},
        {"1.5:00", std::nullopt},                    // decimals on the last field only
        {"1:00:00:00", std::nullopt},
        {"1Day:0:00:00", std::nullopt},
        {"0.0000000001", std::nullopt},              // ten decimals
        {"1e3", std::nullopt},
        {"9999999999999", std::nullopt},             // thirteen digits
        {"999999999999:00", std::nullopt},           // too many seconds in all
    };
    for (const Row &r : rows)
        EXPECT_EQ(parseTime(r.text), r.time) << '"' << r.text << '"';
}

TEST(ParseTime, NearestFrameRoundsOnceWithTiesToEven)
{
    EXPECT_EQ(nearestFrame({83, 500'000'000}, 44100), 3682350);
    EXPECT_EQ(nearestFrame({0, 11'337}, 44100), 0);       // 0.49997 of a frame
    EXPECT_EQ(nearestFrame({0, 11'338}, 44100), 1);       // 0.50001 of a frame
    // Exactly half a frame at 2 Hz: ties go to the even frame.
    EXPECT_EQ(nearestFrame({0, 250'000'000}, 2), 0);
    EXPECT_EQ(nearestFrame({0, 750'000'000}, 2), 2);
    EXPECT_EQ(nearestFrame({999'999'999'999, 999'999'999}, 384000), 384'000'000'000'000'000);
}
