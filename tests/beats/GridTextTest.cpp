// What the player row says of a grid: the tempo at the current speed, the key
// through the pitch shift.

#include "beats/GridText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck::beats {
namespace {

// With a tempo the grid gets two beats 22050 frames apart whatever the tempo is, so a caption of
// 97.5 BPM can only come from the bpm field. At 0 the beats stay empty, which is the case with no
// steady beat.
BeatGrid gridOf(double bpm, std::string key, double keyCertainty = 0.9)
{
    BeatGrid g;
    g.sampleRate = 44100;
    g.lengthFrames = 44100 * 60;
    if (bpm > 0)
        g.beats = {Beat{0, 1, 1}, Beat{22050, 1, 2}};
    g.bpm = bpm;
    g.key = std::move(key);
    g.keyCertainty = keyCertainty;
    return g;
}

TEST(GridText, TempoAtTheCurrentSpeed)
{
    // The tempo is rounded to one decimal and a zero decimal is dropped: 119.98 reads 120, and
    // 97.5 * 1.5 = 146.25 reads 146.3.
    const struct
    {
        double bpm;
        double speed;
        QString text;
    } cases[] = {
        {120.0, 1.0, u"120 BPM"_s},
        {119.98, 1.0, u"120 BPM"_s},
        {120.0, 0.75, u"120 BPM · 90 at 75 %"_s},
        {97.5, 1.5, u"97.5 BPM · 146.3 at 150 %"_s},
        {0.0, 0.75, u"No steady beat found"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tempoCaption(gridOf(c.bpm, {}), c.speed), c.text) << c.bpm << " at " << c.speed;
}

TEST(GridText, KeyThroughThePitchShift)
{
    // A certainty of 0.3 puts a question mark after both the tracked and the shifted key, 0.9
    // after neither. An octave still gets its second part though the key is the same, and a grid
    // without a key gives an empty text even when shifted.
    const struct
    {
        std::string key;
        double certainty;
        double semitones;
        QString text;
    } cases[] = {
        {"A minor", 0.9, 0.0, u"A minor"_s},
        {"A minor", 0.9, 2.0, u"A minor · B minor at +2"_s},
        {"C major", 0.9, -1.0, u"C major · B major at -1"_s},
        {"Bb major", 0.9, 3.0, u"Bb major · Db major at +3"_s},
        {"F# minor", 0.9, 12.0, u"F# minor · F# minor at +12"_s},
        {"A minor", 0.9, 1.7, u"A minor · B minor at +1.70"_s}, // the nearest semitone names the key
        {"A minor", 0.3, 0.0, u"A minor?"_s},
        {"A minor", 0.3, 2.0, u"A minor? · B minor? at +2"_s},
        {"", 0.0, 2.0, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyCaption(gridOf(120, c.key, c.certainty), c.semitones), c.text) << c.key << " " << c.semitones;
}

} // namespace
} // namespace loopdeck::beats
