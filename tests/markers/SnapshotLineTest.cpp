/*
 * Checks the text form of markers in both directions: one record to a line and back, and a whole
 * collection to lines and back. A line has five fields parted by byte 1: position, name, selected,
 * loop start, loop end. Single lines are parsed strictly for position and field count, while the
 * snapshot parser drops bad lines and counts them.
 */
#include "markers/SnapshotLine.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(SnapshotLine, WritesTheFiveFieldsJoinedByTheSeparatorByte)
{
    MarkerRecord m;
    m.position = 176400;
    m.markerName = u"Refrain ü"_s;
    m.selected = true;
    m.isLoopEnd = true;
    // The literal is split before "False" because a hex escape takes in every hex digit after it,
    // so F would become part of the separator.
    EXPECT_EQ(snapshotLine(m), QByteArray("176400\x01Refrain \xC3\xBC\x01True\x01" "False\x01True"));

    MarkerCollection c;
    c.addMarker(5, false);
    c.addMarker(3, true);
    // Position 5 stays ahead of 3, so lines follow the order of adding, not of position. Markers
    // added without a name appear as "1" and "2".
    EXPECT_EQ(snapshotOf(c), QByteArray("5\x01" "1\x01" "False\x01" "False\x01" "False\r\n"
                                        "3\x01" "2\x01" "True\x01" "False\x01" "False\r\n"));
}

TEST(SnapshotLine, ParseTable)
{
    struct Case
    {
        QByteArray line;
        bool valid;
        std::int64_t position = 0;
        QString name = {};
        bool selected = false, start = false, end = false;
    };
    // Rows marked false need no expected fields. The position limit lies between 18 nines,
    // accepted, and a one with 18 zeros, refused although it would fit in 64 bits.
    const Case cases[] = {
        {"12\x01" "A\x01True\x01" "False\x01True", true, 12, u"A"_s, true, false, true},
        {"12\x01\x01" "False\x01" "False\x01" "False", true, 12, u""_s},                       // empty name
        {"7\x01n\x01TRUE\x01true\x01tRuE", true, 7, u"n"_s, true, true, true},                 // any ASCII case
        {"7\x01n\x01yes\x01" "1\x01True ", true, 7, u"n"_s, false, false, false},               // only "True" is true
        {"2147483647\x01n\x01" "False\x01" "False\x01" "False", true, 2147483647, u"n"_s},
        {"0\x01\xE6\x97\xA5\xE6\x9C\xAC\x01" "False\x01" "False\x01" "False", true, 0, u"日本"_s},
        {"12\x01" "A\x01True\x01" "False", false},                                               // four fields
        {"12\x01" "A\x01True\x01" "False\x01True\x01", false},                                   // six fields
        {"x12\x01" "A\x01True\x01" "False\x01True", false},
        {"-12\x01" "A\x01True\x01" "False\x01True", false},
        {"+12\x01" "A\x01True\x01" "False\x01True", false},
        {" 12\x01" "A\x01True\x01" "False\x01True", false},
        {"\x01" "A\x01True\x01" "False\x01True", false},                                         // no position
        {"2147483648\x01n\x01" "False\x01" "False\x01" "False", true, 2147483648, u"n"_s},        // a 4-hour file
        {"999999999999999999\x01n\x01" "False\x01" "False\x01" "False", true, 999999999999999999, u"n"_s},
        {"1000000000000000000\x01n\x01" "False\x01" "False\x01" "False", false},                 // 19 digits
        {"99999999999999999999\x01n\x01" "False\x01" "False\x01" "False", false},
        {"just text", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line.toStdString());
        const auto m = parseSnapshotLine(k.line);
        // Stops at a mismatch, so the code below never reads an empty result.
        ASSERT_EQ(m.has_value(), k.valid);
        if (!m)
            continue;
        EXPECT_EQ(m->position, k.position);
        EXPECT_EQ(m->markerName, k.name);
        EXPECT_EQ(m->selected, k.selected);
        EXPECT_EQ(m->isLoopStart, k.start);
        EXPECT_EQ(m->isLoopEnd, k.end);
    }
}

TEST(SnapshotLine, NamesThatWouldBreakTheLineStillRoundTripAsOneMarker)
{
    MarkerRecord m;
    m.position = 40;
    m.markerName = u"a\u0001b\r\nc"_s;
    m.isLoopStart = true;
    // Starts at -1 so that a 0 afterwards proves the parser wrote the count.
    int malformed = -1;
    const auto back = parseSnapshot(snapshotLine(m) + "\r\n", &malformed);
    EXPECT_EQ(malformed, 0);
    ASSERT_EQ(back.size(), 1u);
    // Byte 1, the carriage return and the line feed each turn into one space, hence two spaces
    // before c.
    EXPECT_EQ(back[0].markerName, u"a b  c"_s);
    EXPECT_EQ(back[0].position, 40);
    EXPECT_TRUE(back[0].isLoopStart);
}

TEST(SnapshotLine, ParseSnapshotSkipsMalformedLinesAndAcceptsAnyLineEnd)
{
    const QByteArray text = "1\x01" "a\x01" "False\x01" "False\x01" "False\r\n"
                            "garbage\n"
                            "\r\n"
                            "2\x01" "b\x01" "False\x01" "False\x01" "False\r"
                            "3\x01" "c\x01" "False\x01" "False"; // last line short, no end
    int malformed = 0;
    const auto markers = parseSnapshot(text, &malformed);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].markerName, u"a"_s);
    EXPECT_EQ(markers[1].markerName, u"b"_s);
    // Counts "garbage" and the last line, which has four fields. The blank line is skipped without
    // being counted.
    EXPECT_EQ(malformed, 2);
}
