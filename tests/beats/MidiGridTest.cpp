// A MIDI file's grid is its tempo map: every beat lands on the frame where a
// note written on that beat sounds.

#include "beats/MidiGrid.h"

#include "MidiWriter.h"

#include <gtest/gtest.h>

namespace loopdeck::beats {
namespace {

using test::MidiTrack;

std::string bytesOf(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

audio::MidiSong parse(const std::vector<std::uint8_t> &file)
{
    audio::MidiParseResult result = audio::parseMidi(file.data(), file.size());
    EXPECT_TRUE(result.ok()) << result.error;
    return result.song;
}

TEST(MidiGrid, BeatsFollowTheTempoMapAndTimeSignatures)
{
    // 2 bars of 4/4 at 120 BPM, 2 bars at 150 BPM, then 3/4 for 2 bars, then
    // 6/8 (two dotted quarters a bar) for 2 bars; a drum hit on every beat.
    constexpr int kQ = 480;
    MidiTrack meter;
    meter.tempo(0, 500000).meta(0, 0x58, bytesOf({4, 2, 24, 8})).meta(0, 0x59, bytesOf({2, 1}));
    meter.tempo(8 * kQ, 400000);
    meter.meta(16 * kQ, 0x58, bytesOf({3, 2, 24, 8}));
    meter.meta(22 * kQ, 0x58, bytesOf({6, 3, 24, 8}));
    meter.end(28 * kQ);
    std::vector<std::uint32_t> beatTicks;
    for (int b = 0; b < 22; ++b)
        beatTicks.push_back(std::uint32_t(b * kQ));
    for (int b = 0; b < 4; ++b)
        beatTicks.push_back(std::uint32_t(22 * kQ + b * kQ * 3 / 2));
    MidiTrack drums;
    for (std::uint32_t t : beatTicks)
        drums.noteOn(t, 9, 36).noteOff(t + 60, 9, 36);
    drums.end(28 * kQ);
    const audio::MidiSong song = parse(test::midiFile({meter, drums}, kQ));

    const auto grid = midiGrid(song, song.endFrame + 44100);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->source, GridSource::Midi);
    ASSERT_EQ(grid->beats.size(), beatTicks.size());
    // The note-ons, in order, are where the beats must be.
    std::vector<std::int64_t> noteFrames;
    for (const audio::MidiEvent &e : song.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
            noteFrames.push_back(e.frame);
    ASSERT_EQ(noteFrames.size(), beatTicks.size());
    for (std::size_t i = 0; i < beatTicks.size(); ++i)
        EXPECT_EQ(grid->beats[i].frame, noteFrames[i]) << "beat " << i;
    // And worked out by hand: 22050 frames a beat at 120 BPM, 17640 at 150.
    EXPECT_EQ(grid->beats[1].frame, 22050);
    EXPECT_EQ(grid->beats[9].frame, 8 * 22050 + 17640);

    struct BarCase
    {
        std::size_t beat;
        int bar;
        int beatInBar;
    };
    const BarCase bars[] = {{0, 1, 1}, {3, 1, 4}, {4, 2, 1}, {15, 4, 4}, {16, 5, 1}, {18, 5, 3},
                            {19, 6, 1}, {22, 7, 1}, {23, 7, 2}, {24, 8, 1}};
    for (const BarCase &c : bars) {
        SCOPED_TRACE(testing::Message() << "beat " << c.beat);
        EXPECT_EQ(grid->beats[c.beat].bar, c.bar);
        EXPECT_EQ(grid->beats[c.beat].beatInBar, c.beatInBar);
    }
    EXPECT_EQ(grid->beatsPerBar, 4); // four of the seven whole bars are 4/4
    EXPECT_EQ(grid->key, "B minor");
    EXPECT_DOUBLE_EQ(grid->keyCertainty, 1.0);
}

TEST(MidiGrid, KeySignaturesNameTheirKeys)
{
    const struct
    {
        int sharps;
        bool minor;
        const char *key;
    } cases[] = {{0, false, "C major"}, {0, true, "A minor"}, {-1, false, "F major"}, {-3, true, "C minor"},
                 {5, false, "B major"}, {-6, false, "F# major"}, {4, true, "C# minor"}, {-7, false, "B major"}};
    for (const auto &c : cases)
        EXPECT_EQ(keyOfSignature({0, c.sharps, c.minor}), c.key) << c.sharps << (c.minor ? " minor" : " major");
}

TEST(MidiGrid, FilesWithoutAnOwnBeatGiveNone)
{
    MidiTrack notes;
    notes.noteOn(0, 0, 60).noteOff(100, 0, 60).end(100);
    // SMPTE timing: 25 frames of 40 ticks a second.
    std::vector<std::uint8_t> smpte = test::midiFile({notes}, 0xE728);
    EXPECT_FALSE(midiGrid(parse(smpte), 44100 * 10).has_value());

    // A tempo of 1 microsecond a quarter note: far past any beat a grid can hold.
    MidiTrack fast;
    fast.tempo(0, 1).noteOn(0, 0, 60).noteOff(480 * 100000, 0, 60).end(480 * 100000);
    const audio::MidiSong song = parse(test::midiFile({fast}, 480));
    EXPECT_FALSE(midiGrid(song, song.endFrame).has_value());
}

} // namespace
} // namespace loopdeck::beats
