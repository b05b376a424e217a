// MIDI files: the tempo map walk, broken files, the render through the system's
// General MIDI soundfont (fluid-soundfont-gm), seeks, spilling, the soundfont choice.
#include "audio/engine/AudioEngine.h"
#include "audio/engine/MemoryStream.h"
#include "audio/engine/MidiRender.h"
#include "audio/engine/MidiSong.h"
#include "audio/engine/MidiSoundfont.h"
#include "audio/engine/MidiStream.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"

#include "MidiWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace loopdeck::audio;
using loopdeck::test::midiFile;
using loopdeck::test::MidiTrack;
using loopdeck::test::writeBytes;
namespace fs = std::filesystem;

namespace {

class MidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "loopdeck-midi-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file(const std::string &name) const { return (dir / name).string(); }

    fs::path dir;
};

MidiParseResult parse(const std::vector<std::uint8_t> &bytes)
{
    return parseMidi(bytes.data(), bytes.size());
}

std::vector<std::int64_t> noteOnFrames(const MidiSong &song)
{
    std::vector<std::int64_t> frames;
    for (const MidiEvent &ev : song.events) {
        if ((ev.status & 0xF0) == 0x90 && ev.data2 > 0)
            frames.push_back(ev.frame);
    }
    return frames;
}

// Two piano notes one second apart at 120 bpm, then the tempo doubles: a note at
// 1.25 s and 2.5 s ... each held for a tenth of a beat.
std::vector<std::uint8_t> tempoChangeSong()
{
    MidiTrack conductor;
    conductor.tempo(0, 500000).tempo(1920, 250000).end(1920);
    MidiTrack piano;
    piano.program(0, 0, 0);
    for (std::uint32_t tick : {0u, 960u, 1920u + 480u, 1920u + 1920u})
        piano.noteOn(tick, 0, 60).noteOff(tick + 48, 0, 60);
    piano.end(1920 + 2400);
    return midiFile({conductor, piano});
}

std::vector<std::int16_t> readAll(DecodeStream &stream)
{
    std::vector<std::int16_t> all(std::size_t(stream.length() / 2));
    std::size_t at = 0;
    while (at < all.size()) {
        const int n = stream.read(all.data() + at, 4096);
        if (n <= 0)
            break;
        at += std::size_t(n) * 2;
    }
    all.resize(at);
    return all;
}

std::string systemFont()
{
    for (const std::string &path : systemSoundfontCandidates()) {
        if (fs::is_regular_file(path))
            return path;
    }
    return {};
}

} // namespace

TEST_F(MidiTest, TempoMapPlacesEveryEventAtItsFrame)
{
    const MidiParseResult metrical = parse(tempoChangeSong());
    ASSERT_TRUE(metrical.ok()) << metrical.error;
    // 0, 1 s at 120 bpm; after the change at 2 s a beat is 0.25 s.
    EXPECT_EQ(noteOnFrames(metrical.song), (std::vector<std::int64_t>{0, 44100, 88200 + 11025, 88200 + 44100}));
    EXPECT_EQ(metrical.song.endFrame, 88200 + 55125);
    EXPECT_FALSE(metrical.song.capped);

    // SMPTE timing: 25 frames of 40 ticks, 1000 ticks a second; tempo does not apply.
    MidiTrack track;
    track.tempo(0, 1000000).noteOn(500, 0, 60).noteOff(1500, 0, 60).end(2000);
    const MidiParseResult smpte = parse(midiFile({track}, std::uint16_t(0xE728), 0));
    ASSERT_TRUE(smpte.ok()) << smpte.error;
    EXPECT_EQ(noteOnFrames(smpte.song), std::vector<std::int64_t>{22050});
    EXPECT_EQ(smpte.song.endFrame, 88200);
    // 29.97 frames a second.
    const MidiParseResult drop = parse(midiFile({track}, std::uint16_t(0xE301), 0));
    ASSERT_TRUE(drop.ok()) << drop.error;
    EXPECT_EQ(drop.song.endFrame, 2000LL * 44100 * 1001 / 30000);
}

TEST_F(MidiTest, BrokenFilesGiveAReasonOrWhatCanBeRead)
{
    MidiTrack notes;
    notes.noteOn(0, 0, 60).noteOn(480, 0, 64).noteOn(960, 0, 67).end(1440);
    const std::vector<std::uint8_t> good = midiFile({notes});

    std::vector<std::uint8_t> lengthPastEnd = good; // the track says it is far longer than the file
    lengthPastEnd[18] = 0x7F;
    std::vector<std::uint8_t> cutInEvent(good.begin(), good.end() - 6); // ends inside the third note
    std::vector<std::uint8_t> zeroTracks = good;
    zeroTracks[11] = 0;
    std::vector<std::uint8_t> zeroDivision = good;
    zeroDivision[12] = zeroDivision[13] = 0;
    std::vector<std::uint8_t> badSmpte = good;
    badSmpte[12] = 0xE5; // -27 frames per second
    // Running status must not carry into the next track: its data bytes are unreadable.
    MidiTrack first;
    first.noteOn(0, 0, 60).end(10);
    MidiTrack runningOnly;
    runningOnly.event(0, {62, 100}).event(10, {64, 100}).end(20);
    MidiTrack controls;
    controls.program(0, 0, 5).end(100);
    MidiTrack overMeta; // running status carried over a lyric, as many files do
    overMeta.noteOn(0, 0, 60).meta(10, 0x05, "la").event(20, {62, 100}).end(30);
    MidiTrack systemCommon;
    systemCommon.noteOn(0, 0, 60).event(10, {0xF2, 0, 0}).noteOn(20, 0, 62).end(30);

    struct Case
    {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::string error;  // part of the reason; empty when it reads
        std::size_t notes;  // note-ons read
    } cases[] = {
        {"good", good, "", 3},
        {"track length past the end", lengthPastEnd, "", 3},
        {"cut inside an event", cutInEvent, "", 2},
        {"running status across tracks", midiFile({first, runningOnly}), "", 1},
        {"running status over a meta event", midiFile({overMeta}), "", 2},
        {"system common status in a track", midiFile({systemCommon}), "", 1},
        {"zero tracks", zeroTracks, "no tracks", 0},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 14), "no tracks", 0},
        {"0 ticks per quarter note", zeroDivision, "0 ticks", 0},
        {"SMPTE rate that does not exist", badSmpte, "SMPTE", 0},
        {"no notes", midiFile({controls}), "no notes", 0},
        {"not MIDI", std::vector<std::uint8_t>(64, 'x'), "not a MIDI file", 0},
        {"empty", {}, "not a MIDI file", 0},
    };
    for (const Case &c : cases) {
        const MidiParseResult r = parse(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << r.error;
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
        }
        EXPECT_EQ(noteOnFrames(r.song).size(), c.notes) << c.what;
    }
}

TEST_F(MidiTest, EndlessFileIsCutAtTwoHours)
{
    // The slowest tempo and the longest deltas: far beyond any practice piece.
    MidiTrack track;
    track.tempo(0, 0xFFFFFF).noteOn(0, 0, 60);
    std::uint32_t tick = 0;
    for (int i = 0; i < 1000; ++i) {
        tick += 0x0FFFFFFF;
        track.noteOn(tick, 0, 60);
    }
    const MidiParseResult r = parse(midiFile({track}, 1, 0));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.song.capped);
    EXPECT_EQ(r.song.endFrame, kMaxSongFrames);
    EXPECT_EQ(r.song.events.size(), 1u);
}

TEST_F(MidiTest, TracksMergeInTimeAndEqualTimesInFileOrder)
{
    // Two tracks with events at the same ticks, system exclusive messages in
    // both: equal ticks keep the earlier track first, and each message keeps
    // its own body.
    MidiTrack first;
    first.event(0, {0xF0, 0x02, 0x11, 0xF7}).noteOn(0, 0, 60).noteOn(480, 0, 62).end(960);
    MidiTrack second;
    second.noteOn(0, 1, 70).event(240, {0xF0, 0x03, 0x22, 0x33, 0xF7}).noteOn(480, 1, 72).end(960);
    const MidiParseResult r = parse(midiFile({first, second}));
    ASSERT_TRUE(r.ok()) << r.error;
    std::vector<std::pair<std::uint32_t, int>> order; // frame, status | key << 8
    for (const MidiEvent &ev : r.song.events)
        order.emplace_back(ev.frame, ev.status | ev.data1 << 8);
    const std::vector<std::pair<std::uint32_t, int>> expected{
        {0, 0xF0}, {0, 0x90 | 60 << 8}, {0, 0x91 | 70 << 8}, {11025, 0xF0}, {22050, 0x90 | 62 << 8}, {22050, 0x91 | 72 << 8}};
    EXPECT_EQ(order, expected);
    ASSERT_EQ(r.song.sysex.size(), 2u);
    const auto body = [&](std::size_t i) {
        const MidiSysex s = r.song.sysex[i];
        return std::vector<std::uint8_t>(r.song.sysexData.begin() + s.offset, r.song.sysexData.begin() + s.offset + s.length);
    };
    EXPECT_EQ(body(0), std::vector<std::uint8_t>{0x11});
    EXPECT_EQ(body(1), (std::vector<std::uint8_t>{0x22, 0x33}));
}

TEST_F(MidiTest, LeavingAPlayingMidiFileWhoseRenderLagsWaitsForTheFeederOnly)
{
    // Tens of thousands of notes at the very start: the synthesizer needs far
    // longer for the first block than playing allows, so the feeder thread waits
    // inside the source. Destroying the stream then must end that wait and let
    // the feeder go before anything is freed; it used to give up after half a
    // second and free the stream under the feeder (a crash as the render moved).
    const std::string font = systemFont();
    ASSERT_FALSE(font.empty());
    useSoundfont(font);
    MidiTrack dense;
    dense.program(0, 0, 0);
    for (int i = 0; i < 200000; ++i)
        dense.noteOn(0, i % 16, 24 + i % 80, 1 + i % 127);
    dense.end(480);
    const std::string path = writeBytes(file("dense.mid"), midiFile({dense}));
    AudioEngine::Options options;
    options.output = AudioEngine::Output::Null;
    const std::unique_ptr<AudioEngine> engine = AudioEngine::create(options);
    ASSERT_NE(engine, nullptr);

    for (int round = 0; round < 2; ++round) {
        OpenedSource opened = openSource(path);
        ASSERT_TRUE(opened.ok());
        auto stream = std::make_unique<TempoStream>(std::move(opened.stream), engine.get());
        ASSERT_TRUE(stream->play(true));
        // Let the feeder reach the source's wait (the first block is far off).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stream.reset();
    }

    // The feeder still feeds: another stream plays on.
    std::vector<std::int16_t> tone(44100 * 2, 1000);
    auto other = std::make_unique<TempoStream>(std::make_unique<MemoryStream>(ChannelInfo{44100, 2}, std::move(tone)), engine.get());
    ASSERT_TRUE(other->play(true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (other->position() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(other->position(), 0);
}

TEST_F(MidiTest, DenseLoudChordsStayBelowTheCeiling)
{
    // Every channel plays a loud cluster at once, again and again: raised to
    // the level of recordings, this would clip; the limiter keeps its samples
    // at -1.6 dBFS at most (so the peaks between them stay below -1 dBFS) and
    // does not squash it far below.
    const std::string font = systemFont();
    ASSERT_FALSE(font.empty());
    useSoundfont(font);
    MidiTrack loud;
    for (int channel = 0; channel < 16; ++channel)
        loud.program(0, channel, channel * 8);
    for (std::uint32_t beat = 0; beat < 8; ++beat)
        for (int channel = 0; channel < 16; ++channel)
            for (int key : {48, 52, 55, 60, 64})
                loud.noteOn(beat * 480, channel, key + channel % 3, 127);
    loud.end(8 * 480);
    OpenedSource opened = openSource(writeBytes(file("loud.mid"), midiFile({loud})));
    ASSERT_TRUE(opened.ok());
    const std::vector<std::int16_t> pcm = readAll(*opened.stream);
    ASSERT_FALSE(pcm.empty());
    int peak = 0;
    for (std::int16_t v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, int(0.832 * 32768) + 1);
    EXPECT_GE(peak, int(0.7 * 32768));
}

TEST_F(MidiTest, KaraokeTextAndLyricEventsBecomeLyrics)
{
    MidiTrack kar;
    kar.meta(0, 0x01, "@KMIDI KARAOKE FILE").meta(0, 0x01, "@TTitle").meta(480, 0x01, "Hel").noteOn(480, 0, 60)
        .meta(720, 0x01, "lo").end(960);
    const MidiParseResult karaoke = parse(midiFile({kar}));
    ASSERT_TRUE(karaoke.ok());
    ASSERT_EQ(karaoke.song.lyrics.size(), 2u);
    EXPECT_EQ(karaoke.song.lyrics[0].text, "Hel");
    EXPECT_EQ(karaoke.song.lyrics[1].frame, 33075);

    MidiTrack plain; // text events of an ordinary file are comments, not lyrics
    plain.meta(0, 0x01, "made by hand").meta(0, 0x05, "La").noteOn(0, 0, 60).end(10);
    const MidiParseResult lyric = parse(midiFile({plain}));
    ASSERT_EQ(lyric.song.lyrics.size(), 1u);
    EXPECT_EQ(lyric.song.lyrics[0].text, "La");

    // The words are one track's: a stray second lyric track (a few syllables
    // of a backing voice) does not land in the middle of the song's words.
    MidiTrack words;
    words.meta(0, 0x05, "ci").noteOn(0, 0, 60).meta(240, 0x05, "ty ").meta(480, 0x05, "blues").end(960);
    MidiTrack echo;
    echo.meta(120, 0x05, "y ").noteOn(120, 1, 64).end(960);
    const MidiParseResult two = parse(midiFile({echo, words}));
    std::string sung;
    for (const MidiText &t : two.song.lyrics)
        sung += t.text;
    EXPECT_EQ(sung, "city blues");
}

TEST_F(MidiTest, RenderSoundsEachNoteAtItsFrameWithTheExactLength)
{
    const std::string font = systemFont();
    ASSERT_FALSE(font.empty()) << "the General MIDI soundfont package is missing (scripts/setup installs it)";
    useSoundfont(font);
    const std::string path = writeBytes(file("tempo.mid"), tempoChangeSong());
    OpenedSource opened = openSource(path);
    ASSERT_TRUE(opened.ok()) << opened.stream->failureReason();
    EXPECT_EQ(opened.stream->info(), (ChannelInfo{44100, 2}));
    EXPECT_EQ(opened.stream->length(), (88200 + 55125 + kDecayTailFrames) * 4);
    EXPECT_EQ(measureLength(path).frames, 88200 + 55125 + kDecayTailFrames);

    const std::vector<std::int16_t> pcm = readAll(*opened.stream);
    ASSERT_EQ(std::int64_t(pcm.size()), opened.stream->length() / 2);
    const auto level = [&](std::int64_t frame) { return std::max(std::abs(pcm[2 * frame]), std::abs(pcm[2 * frame + 1])); };
    // Each note's onset: the first sound after silence (the notes are far enough
    // apart for the one before to have died away), within a millisecond (plus the
    // synthesizer's block rounding) of the tempo map's frame.
    for (std::int64_t expected : {0LL, 44100LL, 88200LL + 11025, 88200LL + 44100}) {
        for (std::int64_t f = std::max<std::int64_t>(0, expected - 441); f < expected - 76; ++f)
            ASSERT_LT(level(f), 4) << "before the note at " << expected;
        std::int64_t onset = -1;
        for (std::int64_t f = std::max<std::int64_t>(0, expected - 76); f < expected + 441 && onset < 0; ++f)
            onset = level(f) >= 4 ? f : -1;
        EXPECT_NEAR(double(onset), double(expected), 32 + 44) << "note at " << expected;
    }
    // The tail rings out and ends quiet.
    int tailEnd = 0;
    for (std::int64_t f = std::int64_t(pcm.size() / 2) - 441; f < std::int64_t(pcm.size() / 2); ++f)
        tailEnd = std::max(tailEnd, level(f));
    EXPECT_LT(tailEnd, 200);
}

TEST_F(MidiTest, SeeksAndSecondRendersGiveTheSameSamples)
{
    const std::string font = systemFont();
    ASSERT_FALSE(font.empty());
    useSoundfont(font);
    const std::vector<std::uint8_t> bytes = tempoChangeSong();
    const std::string path = writeBytes(file("seek.mid"), bytes);
    OpenedSource straight = openSource(path);
    ASSERT_TRUE(straight.ok());
    const std::vector<std::int16_t> reference = readAll(*straight.stream);

    // A render of its own (not the shared one), spilling all but its first 64 Ki
    // frames to a file, with the synthesizer made in the background: the same samples.
    prepareMidiSoundfont();
    auto song = std::make_shared<const MidiSong>(parse(bytes).song);
    MidiRender spilling(song, font, dir.string(), 1);
    std::vector<std::int16_t> again(reference.size());
    for (std::int64_t frame = 0; frame < spilling.frames(); frame += 10000)
        ASSERT_GT(spilling.read(frame, again.data() + frame * 2, 10000), 0);
    EXPECT_TRUE(again == reference);

    // Seeks of a second stream, forwards and back, read what the straight decode read.
    OpenedSource seeking = openSource(path);
    ASSERT_TRUE(seeking.ok());
    std::vector<std::int16_t> block(2 * 3000);
    for (std::int64_t frame : {120000LL, 7LL, 44100LL - 31, 99225LL, 0LL, 150000LL}) {
        ASSERT_TRUE(seeking.stream->seek(frame * 4 + 2)); // aligned down to the frame
        const int n = seeking.stream->read(block.data(), 3000);
        const std::int64_t expect = std::min<std::int64_t>(3000, std::int64_t(reference.size() / 2) - frame);
        ASSERT_EQ(n, expect) << frame;
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + n * 2, reference.begin() + frame * 2)) << frame;
    }
    EXPECT_FALSE(seeking.stream->seek(seeking.stream->length() + 4));

    // Without the decay tail the stream ends at the last event with the same samples.
    SourceOptions cut;
    cut.midiDecayTail = false;
    OpenedSource untailed = openSource(path, nullptr, cut);
    ASSERT_TRUE(untailed.ok());
    EXPECT_EQ(untailed.stream->length(), (88200 + 55125) * 4);
    const std::vector<std::int16_t> head = readAll(*untailed.stream);
    ASSERT_EQ(std::int64_t(head.size()), untailed.stream->length() / 2);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), reference.begin()));
}

TEST_F(MidiTest, MissingSoundfontIsToldOnceAndMidiPlaysSilent)
{
    useSoundfont(file("nowhere.sf2"));
    const std::string path = writeBytes(file("quiet.mid"), tempoChangeSong());
    OpenedSource opened = openSource(path);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.stream->length(), (88200 + 55125 + kDecayTailFrames) * 4);
    const std::string notice = midiOpenNotice(*opened.stream);
    EXPECT_EQ(notice.rfind("MIDI files need a General MIDI soundfont: ", 0), 0u) << notice;
    EXPECT_NE(notice.find("nowhere.sf2"), std::string::npos) << notice;
    const std::vector<std::int16_t> pcm = readAll(*opened.stream);
    EXPECT_EQ(std::int64_t(pcm.size()), opened.stream->length() / 2);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(midiOpenNotice(*openSource(path).stream), ""); // said once
}

TEST_F(MidiTest, CancelledOpenSaysSo)
{
    const std::string path = writeBytes(file("cancel.mid"), tempoChangeSong());
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(openSource(path, &cancel).failure, OpenFailure::Cancelled);
    EXPECT_EQ(measureLength(path, &cancel).failure, OpenFailure::Cancelled);
}

TEST_F(MidiTest, PackedSoundfontIsUnpackedOnceAtFirstStart)
{
    const std::string font = systemFont();
    ASSERT_FALSE(font.empty());
    // A small soundfont: the system font's first 64 KiB pass FluidSynth's header test.
    std::vector<char> head(65536);
    std::ifstream(font, std::ios::binary).read(head.data(), std::streamsize(head.size()));
    gzFile gz = gzopen(file("gm.dat").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, head.data(), unsigned(head.size())), int(head.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);

    EXPECT_EQ(useSoundfontFromDataFolder(dir.string()), file("gm.snd"));
    std::ifstream unpacked(file("gm.snd"), std::ios::binary);
    EXPECT_TRUE(std::vector<char>(std::istreambuf_iterator<char>(unpacked), {}) == head);
    struct stat first{};
    ASSERT_EQ(::stat(file("gm.snd").c_str(), &first), 0);

    // The second start uses gm.snd and does not read gm.dat (now unreadable).
    writeBytes(file("gm.dat"), {1, 2, 3});
    EXPECT_EQ(useSoundfontFromDataFolder(dir.string() + "/"), file("gm.snd"));
    struct stat second{};
    ASSERT_EQ(::stat(file("gm.snd").c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);

    // A damaged gm.dat leaves no gm.snd and no temporary file, and falls back.
    fs::remove(file("gm.snd"));
    writeBytes(file("gm.dat"), {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xAB});
    std::string why;
    EXPECT_FALSE(unpackSoundfont(file("gm.dat"), file("gm.snd"), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1); // gm.dat alone
    EXPECT_EQ(useSoundfontFromDataFolder(dir.string()), font);

    // A packed form that is the soundfont itself is copied.
    writeBytes(file("gm.dat"), std::vector<std::uint8_t>(head.begin(), head.end()));
    EXPECT_TRUE(unpackSoundfont(file("gm.dat"), file("gm.snd"), &why)) << why;
    EXPECT_EQ(fs::file_size(file("gm.snd")), head.size());
}
